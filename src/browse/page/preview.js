// The preview of one entry: a picture (fit or zoomed, over a checkerboard), the
// browser's own audio player, text, a hex view, a nested archive's listing, or a
// damaged entry's message. Whatever one entry does, the page goes on.
import { ApiError, entryPath, failureOf, getJson, request } from "./api.js";
import { el, formatBytes, formatExact, formatSeconds } from "./format.js";
import { kindName, onLanguageChange, t } from "./i18n.js";
import { entryOf, events, loadListing, setLocation, state } from "./store.js";

const body = document.getElementById("preview-body");
const facts = document.getElementById("preview-facts");
const nameLabel = document.getElementById("preview-name");
const imageTools = document.querySelector(".image-tools");
const editTools = document.querySelector(".edit-tools");
const hexToggle = document.getElementById("hex-toggle");
const download = document.getElementById("download");
const undoButton = document.getElementById("undo");
const zoomFit = document.getElementById("zoom-fit");
const zoomActual = document.getElementById("zoom-actual");
const zoomValue = document.getElementById("zoom-value");
const hexLimit = 64 * 1024;
const zoomSteps = [0.125, 0.25, 0.5, 1, 2, 3, 4, 6, 8, 12, 16];

let generation = 0;
let controller = null;
let hexOn = false;
let zoom = { fit: true, scale: 1 };
let shown = null; // { archive, index, info }

function fact(key, label, value) {
  return [el("dt", {}, label), el("dd", { dataset: { fact: key } }, value)];
}

function showFacts(list) {
  facts.replaceChildren(...list.flat());
}

function message(text, role = "status") {
  return el("p", { class: role === "alert" ? "entry-error" : "empty", role }, text);
}

function downloadHref(archive, index) {
  const format = document.getElementById("format").value;
  const level = document.getElementById("level").value;
  return `${entryPath(archive, index, "download")}?format=${format}&level=${level}`;
}

function updateDownload() {
  if (!shown || shown.info?.error) {
    download.setAttribute("aria-disabled", "true");
    download.removeAttribute("href");
    return;
  }
  download.removeAttribute("aria-disabled");
  download.href = downloadHref(shown.archive, shown.index);
}

function applyZoom() {
  const img = body.querySelector("img.picture");
  zoomFit.setAttribute("aria-pressed", String(zoom.fit));
  zoomActual.setAttribute("aria-pressed", String(!zoom.fit && zoom.scale === 1));
  if (!img) return;
  const frame = img.parentElement;
  frame.classList.toggle("fit", zoom.fit);
  if (zoom.fit || !img.naturalWidth) {
    img.style.width = "";
    img.style.height = "";
  } else {
    img.style.width = `${img.naturalWidth * zoom.scale}px`;
    img.style.height = `${img.naturalHeight * zoom.scale}px`;
  }
  // Fit shows the scale the pane gives the picture.
  const scale = zoom.fit && img.naturalWidth ? img.clientWidth / img.naturalWidth : zoom.scale;
  zoomValue.value = `${Math.round(scale * 100)} %`;
}

function stepZoom(direction) {
  const img = body.querySelector("img.picture");
  let scale = zoom.scale;
  if (zoom.fit && img?.naturalWidth) scale = img.clientWidth / img.naturalWidth;
  const next = direction > 0 ? zoomSteps.find((step) => step > scale + 1e-6) ?? zoomSteps.at(-1)
                             : [...zoomSteps].reverse().find((step) => step < scale - 1e-6) ?? zoomSteps[0];
  zoom = { fit: false, scale: next };
  applyZoom();
}

zoomFit.addEventListener("click", () => {
  zoom = { fit: true, scale: 1 };
  applyZoom();
});
zoomActual.addEventListener("click", () => {
  zoom = { fit: false, scale: 1 };
  applyZoom();
});
document.getElementById("zoom-in").addEventListener("click", () => stepZoom(1));
document.getElementById("zoom-out").addEventListener("click", () => stepZoom(-1));
body.addEventListener("wheel", (event) => {
  if (!event.ctrlKey || !body.querySelector("img.picture")) return;
  event.preventDefault();
  stepZoom(event.deltaY < 0 ? 1 : -1);
}, { passive: false });
body.addEventListener("keydown", (event) => {
  if (!body.querySelector("img.picture")) return;
  if (event.key === "+" || event.key === "=") stepZoom(1);
  else if (event.key === "-") stepZoom(-1);
  else if (event.key === "0") zoomActual.click();
  else if (event.key === "f") zoomFit.click();
  else return;
  event.preventDefault();
});

hexToggle.addEventListener("click", () => {
  hexOn = !hexOn;
  hexToggle.setAttribute("aria-pressed", String(hexOn));
  if (shown) render(shown.archive, shown.index, { keepFacts: true });
});

function hexDump(bytes) {
  const lines = [];
  for (let offset = 0; offset < bytes.length; offset += 16) {
    const row = bytes.subarray(offset, offset + 16);
    let hex = "";
    let text = "";
    for (let i = 0; i < 16; i++) {
      if (i === 8) hex += " ";
      if (i < row.length) {
        hex += row[i].toString(16).padStart(2, "0") + " ";
        text += row[i] >= 0x20 && row[i] < 0x7f ? String.fromCharCode(row[i]) : ".";
      } else {
        hex += "   ";
      }
    }
    lines.push(`${offset.toString(16).padStart(8, "0")}  ${hex} ${text}`);
  }
  return lines.join("\n");
}

async function showHex(archive, index, info, signal) {
  const response = await request("GET", entryPath(archive, index, "raw"),
      { signal, headers: { Range: `bytes=0-${hexLimit - 1}` } });
  let bytes = new Uint8Array(await response.arrayBuffer());
  if (bytes.length > hexLimit) bytes = bytes.subarray(0, hexLimit);
  const nodes = [];
  if (info.size > bytes.length) nodes.push(el("p", { class: "note" }, t("hexShown", formatExact(bytes.length), formatExact(info.size))));
  nodes.push(el("pre", { class: "hex", tabindex: "0" }, hexDump(bytes)));
  return nodes;
}

function showImage(archive, index, info, entry) {
  const version = entry?.version ?? 0;
  const img = el("img", {
    class: "picture",
    alt: info.name,
    src: `${entryPath(archive, index, "preview")}?v=${version}`,
    decoding: "async",
  });
  const frame = el("div", { class: "picture-frame checker" + (zoom.fit ? " fit" : "") }, img);
  img.addEventListener("load", applyZoom);
  img.addEventListener("error", async () => {
    const reason = info.error || await failureOf(img.src) || t("cannotShowImage");
    if (img.isConnected) frame.replaceWith(message(reason, "alert"));
  });
  const image = info.image;
  const list = [];
  if (image) {
    list.push(
        fact("width", t("width"), `${image.width} px`),
        fact("height", t("height"), `${image.height} px`),
        fact("bitDepth", t("bitDepth"), String(image.bitDepth)),
        fact("compression", t("compression"), image.compression),
        fact("paletteSize", t("paletteSize"), image.paletteSize ? String(image.paletteSize) : t("none")),
        fact("alpha", t("alpha"), image.alpha ? t("yes") : t("no")));
  }
  return { nodes: [frame], facts: list };
}

function showAudio(archive, index, info) {
  const audio = el("audio", { controls: true, preload: "metadata", src: entryPath(archive, index, "raw") });
  const player = el("dd", { dataset: { fact: "playerDuration" } }, "—");
  const note = el("p", { class: "note", role: "status" });
  audio.addEventListener("loadedmetadata", () => {
    player.textContent = formatSeconds(audio.duration);
    player.dataset.seconds = String(audio.duration);
  });
  audio.addEventListener("error", () => {
    note.textContent = t("cannotPlay");
  });
  const list = [];
  if (info.audio) {
    const duration = fact("duration", t("duration"), formatSeconds(info.audio.duration));
    duration[1].dataset.seconds = String(info.audio.duration);
    list.push(duration, fact("channels", t("channels"), String(info.audio.channels)),
        fact("rate", t("rate"), `${info.audio.rate} Hz`));
  }
  list.push([el("dt", {}, t("playerDuration")), player]);
  return { nodes: [el("div", { class: "audio-frame" }, audio), note], facts: list };
}

async function showText(archive, index, signal) {
  try {
    const text = await getJson(entryPath(archive, index, "text"), { signal });
    return { nodes: [el("pre", { class: "text", tabindex: "0" }, text.text)],
      facts: [fact("encoding", t("encoding"), text.encoding.toUpperCase())] };
  } catch (error) {
    if (error instanceof ApiError && error.status === 415) return null;
    throw error;
  }
}

async function showNested(entry, signal) {
  const listing = await loadListing(entry.archive);
  if (signal.aborted) return { nodes: [], facts: [] };
  const items = listing.entries.slice(0, 200).map((child) =>
    el("li", {}, el("span", { class: `kind-icon kind-${child.error ? "error" : child.kind}`, "aria-hidden": "true" }),
        child.name, " ", el("span", { class: "muted" }, formatBytes(child.size))));
  const open = el("button", { type: "button", onclick: () => setLocation(entry.archive, "") }, t("openNested"));
  return {
    nodes: [el("p", {}, t("nestedEntries", listing.count ?? listing.entries.length), " ", open),
      el("ul", { class: "nested-list" }, items)],
    facts: [],
  };
}

async function render(archive, index, { keepFacts = false } = {}) {
  const mine = ++generation;
  controller?.abort();
  controller = new AbortController();
  const { signal } = controller;
  const entry = entryOf(archive, index);
  nameLabel.textContent = entry?.name ?? "";
  if (!keepFacts) body.replaceChildren(message(t("loading")));
  let info;
  try {
    info = await getJson(entryPath(archive, index, "info"), { signal });
  } catch (error) {
    if (error.name === "AbortError" || mine !== generation) return;
    info = { ...(entry ?? { index }), error: error.message };
  }
  if (mine !== generation) return;
  shown = { archive, index, info };
  const kind = info.kind ?? entry?.kind;
  const basics = [
    fact("kind", t("kind"), kindName(info.error ? "error" : kind)),
    fact("size", t("size"), formatExact(info.size ?? 0)),
    fact("stored", t("stored"), formatExact(info.stored ?? 0)),
  ];
  const image = !info.error && (kind === "bmp" || kind === "png");
  imageTools.hidden = !image || hexOn;
  editTools.hidden = !(kind === "bmp" || kind === "png");
  undoButton.hidden = !info.replaced;
  hexToggle.disabled = !!info.error || kind === "arc";
  updateDownload();

  let result;
  try {
    if (info.error) {
      result = { nodes: [message(info.error, "alert")], facts: [] };
    } else if (kind === "arc" && entry?.archive != null) {
      result = await showNested(entry, signal);
    } else if (hexOn) {
      result = { nodes: await showHex(archive, index, info, signal), facts: [] };
    } else if (image) {
      result = showImage(archive, index, info, entry);
    } else if (kind === "ogg" || kind === "wav") {
      result = showAudio(archive, index, info);
    } else if (kind === "text" || kind === "data") {
      // Anything that is not a known kind may still be text; the server says.
      result = await showText(archive, index, signal);
    }
    if (!result) result = { nodes: await showHex(archive, index, info, signal), facts: [] };
  } catch (error) {
    if (error.name === "AbortError" || mine !== generation) return;
    result = { nodes: [message(error.message, "alert")], facts: [] };
  }
  if (mine !== generation) return;
  if (info.replaced) result.nodes.unshift(el("p", { class: "note replaced-note" }, t("replacedNote")));
  body.replaceChildren(...result.nodes);
  showFacts([...result.facts, ...basics]);
  body.dataset.kind = info.error ? "error" : hexOn ? "hex" : kind;
  body.dataset.entry = `${archive}:${index}`;
  applyZoom();
}

function clear() {
  generation++;
  controller?.abort();
  shown = null;
  nameLabel.textContent = "";
  imageTools.hidden = true;
  editTools.hidden = true;
  hexToggle.disabled = true;
  updateDownload();
  body.replaceChildren(message(t("noPreview")));
  delete body.dataset.kind;
  delete body.dataset.entry;
  facts.replaceChildren();
}

export function currentPreview() {
  return shown;
}

events.addEventListener("preview", () => {
  if (state.preview) render(state.preview.archive, state.preview.index);
  else clear();
});
events.addEventListener("entry", (event) => {
  const { archive, index } = event.detail;
  if (shown && shown.archive === archive && shown.index === index) render(archive, index);
});
events.addEventListener("location", (event) => {
  if (event.detail.changed) clear();
});
for (const id of ["format", "level"]) document.getElementById(id).addEventListener("change", updateDownload);
onLanguageChange(() => {
  if (shown) render(shown.archive, shown.index);
  else clear();
});

clear();
