// The page's start and its frame: the session, opening archives (by path, by
// the chooser, by dropping a file), the path above the list, the counts, the
// notices, the language switch and Quit.
import { ApiError, archivePath, getJson, postBytes, postJson } from "./api.js";
import { ask } from "./ask.js";
import { choose } from "./chooser.js";
import { isImageFile, setLimits } from "./edit.js";
import { setDefaultOutput } from "./extract.js";
import { el, formatBytes } from "./format.js";
import { applyTexts, language, onLanguageChange, setLanguage, t } from "./i18n.js";
import { focusGrid } from "./grid.js";
import "./thumbs.js";
import "./tree.js";
import {
  addArchive, currentArchive, events, loadListing, replacedCount, reportError, setFilterIndices,
  setLocation, state, trail,
} from "./store.js";

const notices = document.getElementById("notices");
const openForm = document.getElementById("open-form");
const openPath = document.getElementById("open-path");
const crumbs = document.getElementById("crumbs");
const counts = document.getElementById("counts");
const filter = document.getElementById("filter");
const filterError = document.getElementById("filter-error");
const dropHint = document.getElementById("drop-hint");
let session = null;

// action: { label, run } for a button that does what the notice offers.
function notice(text, kind = "info", action = null) {
  const close = el("button", { type: "button", class: "notice-close", "aria-label": t("dismiss") }, "×");
  const item = el("div", { class: `notice ${kind}`, role: kind === "error" ? "alert" : "status" },
      el("span", { class: "notice-text" }, text));
  if (action) {
    const button = el("button", { type: "button", class: "notice-action" }, action.label);
    button.addEventListener("click", () => {
      item.remove();
      action.run();
    });
    item.append(button);
  }
  item.append(close);
  close.addEventListener("click", () => item.remove());
  notices.append(item);
  while (notices.children.length > 4) notices.firstChild.remove();
  if (kind !== "error") setTimeout(() => item.remove(), 6000);
}

events.addEventListener("error", (event) => notice(event.detail.message, "error"));
events.addEventListener("notice", (event) => notice(event.detail));

// --- Opening -------------------------------------------------------------

async function opened(answer) {
  const refs = answer.archives ?? [answer];
  let first = null;
  for (const ref of refs) {
    const archive = addArchive(ref);
    first ??= archive;
    loadListing(archive.id).catch(reportError);
  }
  if (first) {
    setLocation(first.id, "");
    notice(t("opened", refs.length === 1 ? first.name : `${refs.length} × .arc`));
  }
}

// A damaged archive's refusal offers to open the entries that are whole, as
// `extract --salvage` takes them; open(true) does so.
function reportOpenError(error, open) {
  if (!error.salvage) {
    reportError(error);
    return;
  }
  notice(error.message, "error", {
    label: t("openSalvaged", error.salvage.whole, error.salvage.entries),
    run: () => open(true),
  });
}

async function openPathOnServer(path, salvage = false) {
  try {
    await opened(await postJson("/api/open", salvage ? { path, salvage } : { path }));
    return true;
  } catch (error) {
    reportOpenError(error, async () => {
      if (await openPathOnServer(path, true)) focusGrid();
    });
    return false;
  }
}

openForm.addEventListener("submit", async (event) => {
  event.preventDefault();
  const path = openPath.value.trim();
  if (path && await openPathOnServer(path)) focusGrid();
});

document.getElementById("open-browse").addEventListener("click", async () => {
  const path = await choose("archive", openPath.value.trim() ? folderOfPath(openPath.value.trim()) : session?.home);
  if (!path) return;
  openPath.value = path;
  if (await openPathOnServer(path)) focusGrid();
});

function folderOfPath(path) {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut > 0 ? path.slice(0, cut) : path;
}

// A file dropped anywhere but onto an entry: an archive to open.
let dragDepth = 0;
document.addEventListener("dragenter", (event) => {
  if (!event.dataTransfer?.types.includes("Files")) return;
  dragDepth++;
  dropHint.hidden = false;
});
document.addEventListener("dragleave", () => {
  dragDepth = Math.max(0, dragDepth - 1);
  if (!dragDepth) dropHint.hidden = true;
});
document.addEventListener("dragover", (event) => {
  if (!event.dataTransfer?.types.includes("Files")) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = "copy";
});
document.addEventListener("drop", async (event) => {
  dragDepth = 0;
  dropHint.hidden = true;
  if (!event.dataTransfer?.files.length) return;
  event.preventDefault();
  for (const file of event.dataTransfer.files) await upload(file);
});

export async function upload(file, salvage = false) {
  if (isImageFile(file)) {
    notice(t("dropImageOnEntry"), "error");
    return;
  }
  const limit = session?.limits?.maxUpload;
  if (limit && file.size > limit) {
    notice(t("tooLarge", formatBytes(limit)), "error");
    return;
  }
  notice(t("upload"));
  try {
    await opened(await postBytes(`/api/open-upload?name=${encodeURIComponent(file.name)}` +
        (salvage ? "&salvage=1" : ""), file, "application/octet-stream"));
    focusGrid();
  } catch (error) {
    reportOpenError(error, () => upload(file, true));
  }
}

// --- The path above the list, the counts ------------------------------------

function renderCrumbs() {
  const archive = currentArchive();
  if (!archive) {
    crumbs.replaceChildren();
    return;
  }
  const parts = [];
  for (const step of trail(archive.id)) {
    parts.push({ label: step.name, archive: step.id, folder: "" });
  }
  const folder = state.location.folder;
  if (folder) {
    const names = folder.split("/");
    names.forEach((name, i) => parts.push({ label: name, archive: archive.id, folder: names.slice(0, i + 1).join("/") }));
  }
  const list = el("ol", {}, parts.map((part, i) => {
    const last = i === parts.length - 1;
    return el("li", {}, last
        ? el("span", { "aria-current": "location" }, part.label)
        : el("button", { type: "button", class: "link", onclick: () => setLocation(part.archive, part.folder) },
            part.label));
  }));
  crumbs.replaceChildren(list);
}

function renderCounts() {
  const listing = currentArchive()?.listing;
  if (!listing) {
    counts.textContent = state.location ? t("loading") : "";
    return;
  }
  const sum = (entries, key) => entries.reduce((total, entry) => total + (entry[key] ?? 0), 0);
  let text = t("counts", state.view.length, listing.entries.length, formatBytes(sum(state.view, "size")),
      formatBytes(sum(state.view, "stored")));
  if (state.selection.size) {
    const chosen = listing.entries.filter((entry) => state.selection.has(entry.index));
    text += " · " + t("selectedCount", chosen.length, formatBytes(sum(chosen, "size")));
  }
  counts.textContent = text;
  counts.dataset.shown = String(state.view.length);
  counts.dataset.total = String(listing.entries.length);
  counts.dataset.selected = String(state.selection.size);
}

for (const name of ["view", "selection", "location"]) events.addEventListener(name, renderCounts);
events.addEventListener("location", renderCrumbs);
events.addEventListener("archives", renderCrumbs);

// --- The filter: the server applies the --include rules ----------------------

let filterTimer = 0;
let filterAsked = 0;

function patternsOf(text) {
  const include = [];
  const exclude = [];
  for (const word of text.split(/\s+/).filter(Boolean)) {
    if (word.startsWith("!") && word.length > 1) exclude.push(word.slice(1));
    else include.push(word);
  }
  return { include, exclude };
}

async function applyFilter() {
  const text = filter.value.trim();
  const asked = ++filterAsked;
  filterError.textContent = "";
  filter.removeAttribute("aria-invalid");
  if (!text || !state.location) {
    setFilterIndices(null);
    return;
  }
  const { include, exclude } = patternsOf(text);
  const query = new URLSearchParams();
  for (const pattern of include) query.append("include", pattern);
  for (const pattern of exclude) query.append("exclude", pattern);
  try {
    const answer = await getJson(`${archivePath(state.location.archive, "match")}?${query}`);
    if (asked === filterAsked) setFilterIndices(new Set(answer.indices));
  } catch (error) {
    if (asked !== filterAsked) return;
    filterError.textContent = error.message;
    filter.setAttribute("aria-invalid", "true");
  }
}

filter.addEventListener("input", () => {
  clearTimeout(filterTimer);
  filterTimer = setTimeout(applyFilter, 150);
});
filter.addEventListener("keydown", (event) => {
  if (event.key === "Enter") {
    clearTimeout(filterTimer);
    applyFilter();
    focusGrid();
    event.preventDefault();
  } else if (event.key === "Escape" && filter.value) {
    filter.value = "";
    applyFilter();
    event.preventDefault();
  }
});
events.addEventListener("location", (event) => {
  if (event.detail.changed && filter.value.trim()) applyFilter();
});

// --- Language and Quit ---------------------------------------------------------

const languageSelect = document.getElementById("language");
languageSelect.value = language();
languageSelect.addEventListener("change", () => setLanguage(languageSelect.value));
onLanguageChange(() => {
  renderCounts();
  renderCrumbs();
});

document.getElementById("quit").addEventListener("click", async () => {
  let unsaved = 0;
  for (const id of state.unsaved) unsaved += replacedCount(id);
  if (unsaved && !await ask(t("quitUnsaved", unsaved), t("quit"))) return;
  try {
    await postJson("/api/quit", {});
  } catch (error) {
    if (!(error instanceof ApiError) || error.status !== 0) {
      reportError(error);
      return;
    }
  }
  document.body.replaceChildren(el("main", { class: "ended" }, el("h1", {}, t("title")),
      el("p", { role: "status" }, t("quitDone"))));
});

// --- Start -----------------------------------------------------------------------

async function start() {
  applyTexts();
  try {
    session = await getJson("/api/session");
  } catch (error) {
    notice(error.status === 403 ? t("noSession") : error.message, "error");
    return;
  }
  setLimits(session.limits);
  setDefaultOutput(session.defaultOutput);
  const refs = session.archives ?? [];
  for (const ref of refs) addArchive(ref);
  const first = refs.find((ref) => !ref.parent);
  if (first) setLocation(first.id, "");
  for (const ref of refs) if (!ref.parent) loadListing(ref.id).catch(reportError);
  document.body.dataset.ready = "true";
}

start();
