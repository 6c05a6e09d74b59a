// Extraction through the server's job: what is selected (or, with nothing
// selected, what the list shows; the whole archive when that is everything),
// the format, the level and the output folder; then the job's progress, every
// message it reports and its summary, until it ends or Stop is pressed.
import { getJson, postJson } from "./api.js";
import { choose } from "./chooser.js";
import { el } from "./format.js";
import { onLanguageChange, t } from "./i18n.js";
import { currentEntries, events, reportError, state } from "./store.js";

const form = document.getElementById("extract-form");
const startButton = document.getElementById("extract-start");
const stopButton = document.getElementById("extract-stop");
const output = document.getElementById("output");
const jobBox = document.getElementById("job"); // the progress, shown from a job's start
const progress = document.getElementById("job-progress");
const status = document.getElementById("job-status");
const summary = document.getElementById("job-summary");
const log = document.getElementById("job-log");
const logBox = document.getElementById("job-log-box");
const logCount = document.getElementById("job-log-count");
const pollMilliseconds = 250;

let job = null; // { id, seen, timer }

// The entries a click of the button takes: undefined for the whole archive.
function targets() {
  if (state.selection.size) return { indices: [...state.selection].sort((a, b) => a - b), label: "selected" };
  const all = currentEntries().length;
  if (state.view.length && state.view.length < all)
    return { indices: state.view.map((entry) => entry.index), label: "shown" };
  return { indices: undefined, label: "all" };
}

function updateButton() {
  const { indices, label } = targets();
  startButton.textContent = label === "selected" ? t("extractSelected", indices.length)
      : label === "shown" ? t("extractShown", indices.length) : t("extractAll");
  startButton.disabled = !!job || !state.location || !currentEntries().length;
}

function addMessages(messages) {
  for (const item of messages) {
    log.append(el("li", {}, item.text));
    job.seen = Math.max(job.seen, item.seq);
  }
  logCount.textContent = log.children.length ? `(${log.children.length})` : "";
  if (messages.length) logBox.open = true;
}

function finish() {
  clearTimeout(job?.timer);
  job = null;
  stopButton.disabled = true;
  updateButton();
}

async function poll() {
  if (!job) return;
  let answer;
  try {
    answer = await getJson(`/api/jobs/${encodeURIComponent(job.id)}?since=${job.seen}`);
  } catch (error) {
    reportError(error);
    finish();
    return;
  }
  if (!job) return;
  progress.max = Math.max(1, answer.total);
  progress.value = answer.done;
  status.textContent = t("progressText", answer.done, answer.total, answer.current);
  addMessages(answer.messages ?? []);
  if (answer.state === "running") {
    job.timer = setTimeout(poll, pollMilliseconds);
    return;
  }
  summary.textContent = answer.summary?.text ?? (answer.state === "stopped" ? t("jobStopped") : "");
  summary.dataset.state = answer.state;
  if (answer.summary) {
    for (const key of ["files", "renamed", "failed", "skipped"]) summary.dataset[key] = String(answer.summary[key]);
  }
  finish();
}

form.addEventListener("submit", async (event) => {
  event.preventDefault();
  if (job || !state.location) return;
  const { indices } = targets();
  const request = {
    archive: state.location.archive,
    format: document.getElementById("format").value,
    level: Number(document.getElementById("level").value),
    output: output.value.trim(),
  };
  if (indices) request.indices = indices;
  log.replaceChildren();
  logCount.textContent = "";
  summary.textContent = "";
  delete summary.dataset.state;
  progress.value = 0;
  status.textContent = "";
  startButton.disabled = true;
  try {
    const answer = await postJson("/api/extract", request);
    job = { id: answer.job, seen: 0, timer: 0 };
  } catch (error) {
    jobBox.hidden = true;
    summary.textContent = error.message;
    summary.dataset.state = "refused";
    updateButton();
    return;
  }
  jobBox.hidden = false;
  stopButton.disabled = false;
  poll();
});

stopButton.addEventListener("click", async () => {
  if (!job) return;
  stopButton.disabled = true;
  try {
    await postJson(`/api/jobs/${encodeURIComponent(job.id)}/stop`, {});
  } catch (error) {
    reportError(error);
  }
});

document.getElementById("output-choose").addEventListener("click", async () => {
  const path = await choose("folder", output.value.trim());
  if (path) output.value = path;
  output.focus();
});

export function setDefaultOutput(path) {
  if (!output.value) output.value = path ?? "";
}

for (const name of ["view", "selection", "location"]) events.addEventListener(name, updateButton);
onLanguageChange(updateButton);
updateButton();
