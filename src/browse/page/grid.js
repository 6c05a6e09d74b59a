// The entry list: a grid that renders only the rows in sight, so that an archive
// of thousands of entries scrolls as one of ten. Focus stays on the grid itself
// and aria-activedescendant names the keyboard's row, which is always rendered.
import { formatBytes, formatExact, el } from "./format.js";
import { kindName, t } from "./i18n.js";
import {
  currentEntries, events, select, selectRange, setFocus, setLocation, setSort, showPreview, state, toggle,
} from "./store.js";

const grid = document.getElementById("entries");
const scroller = grid.querySelector(".grid-scroll");
const spacer = grid.querySelector(".grid-spacer");
const rows = grid.querySelector(".grid-rows");
const empty = document.getElementById("grid-empty");
const overscan = 8;
let rowHeight = 28;
let dropHandler = null;

export function onEntryDrop(handler) {
  dropHandler = handler;
}

function measure() {
  const value = parseFloat(getComputedStyle(grid).getPropertyValue("--row-height"));
  if (value > 0) rowHeight = value;
}

function rowId(entry) {
  return `entry-${state.location.archive}-${entry.index}`;
}

function renderRow(entry, position) {
  const selected = state.selection.has(entry.index);
  const kind = entry.error ? "error" : entry.kind;
  const name = el("div", { role: "gridcell", class: "c-name" },
      el("span", { class: `kind-icon kind-${kind}`, "aria-hidden": "true" }),
      el("span", { class: "name-text" }, entry.name),
      entry.replaced ? el("span", { class: "badge replaced" }, t("replacedMark")) : null,
      entry.error ? el("span", { class: "badge damaged", title: entry.error }, t("damagedMark")) : null);
  const row = el("div", {
    id: rowId(entry),
    class: "grid-row" + (selected ? " selected" : "") + (position === state.focus ? " focused" : "") +
        (entry.replaced ? " is-replaced" : ""),
    role: "row",
    "aria-rowindex": String(position + 2),
    "aria-selected": selected ? "true" : "false",
    dataset: { position: String(position), index: String(entry.index) },
  },
      el("div", { role: "gridcell", class: "c-index" }, entry.index),
      name,
      el("div", { role: "gridcell", class: "c-kind" }, kindName(kind)),
      el("div", { role: "gridcell", class: "c-size", title: formatExact(entry.size) }, formatBytes(entry.size)),
      el("div", { role: "gridcell", class: "c-stored", title: formatExact(entry.stored) },
          formatBytes(entry.stored)));
  row.style.transform = `translateY(${position * rowHeight}px)`;
  return row;
}

export function render() {
  const count = state.view.length;
  // The index column as wide as the archive's last index (10,000 entries and more too).
  grid.style.setProperty("--index-digits", String(Math.max(3, String(currentEntries().length - 1).length)));
  spacer.style.height = `${count * rowHeight}px`;
  grid.setAttribute("aria-rowcount", String(count + 1));
  empty.hidden = count > 0 || !state.location;
  const first = Math.max(0, Math.floor(scroller.scrollTop / rowHeight) - overscan);
  const last = Math.min(count, Math.ceil((scroller.scrollTop + scroller.clientHeight) / rowHeight) + overscan);
  const fragment = document.createDocumentFragment();
  for (let position = first; position < last; position++) fragment.append(renderRow(state.view[position], position));
  // The keyboard's row is kept in the document even when scrolled away, so that
  // aria-activedescendant always names an element.
  if (count && (state.focus < first || state.focus >= last))
    fragment.append(renderRow(state.view[state.focus], state.focus));
  rows.replaceChildren(fragment);
  const focused = state.view[state.focus];
  if (focused) grid.setAttribute("aria-activedescendant", rowId(focused));
  else grid.removeAttribute("aria-activedescendant");
  for (const header of grid.querySelectorAll("[role=columnheader]")) {
    const sorted = header.dataset.sort === state.sort.key;
    header.setAttribute("aria-sort", sorted ? (state.sort.dir > 0 ? "ascending" : "descending") : "none");
  }
}

function scrollToFocus() {
  const top = state.focus * rowHeight;
  if (top < scroller.scrollTop) scroller.scrollTop = top;
  else if (top + rowHeight > scroller.scrollTop + scroller.clientHeight)
    scroller.scrollTop = top + rowHeight - scroller.clientHeight;
}

let previewTimer = 0;
// Walking the list by keyboard should not start a preview for every row passed.
function previewFocused(delay = 0) {
  clearTimeout(previewTimer);
  const entry = state.view[state.focus];
  if (!entry) return;
  const archive = state.location.archive;
  previewTimer = setTimeout(() => showPreview(archive, entry.index), delay);
}

export function openEntry(entry) {
  if (entry?.archive != null) setLocation(entry.archive, "");
}

function pageRows() {
  return Math.max(1, Math.floor(scroller.clientHeight / rowHeight) - 1);
}

function move(position, event) {
  if (!state.view.length) return;
  const target = Math.max(0, Math.min(state.view.length - 1, position));
  setFocus(target);
  const entry = state.view[target];
  if (event.shiftKey) selectRange(state.anchor ?? entry.index, target);
  else if (!event.ctrlKey && !event.metaKey) {
    select([entry.index]);
    state.anchor = entry.index;
  }
  scrollToFocus();
  renderSoon();
  previewFocused(120);
}

grid.addEventListener("keydown", (event) => {
  const entry = state.view[state.focus];
  switch (event.key) {
    case "ArrowDown": move(state.focus + 1, event); break;
    case "ArrowUp": move(state.focus - 1, event); break;
    case "PageDown": move(state.focus + pageRows(), event); break;
    case "PageUp": move(state.focus - pageRows(), event); break;
    case "Home": move(0, event); break;
    case "End": move(state.view.length - 1, event); break;
    case "Enter":
      if (!entry) return;
      if (entry.archive != null) openEntry(entry);
      else {
        showPreview(state.location.archive, entry.index);
        document.getElementById("preview-body").focus();
      }
      break;
    case " ":
      if (!entry) return;
      toggle(entry.index);
      state.anchor = entry.index;
      break;
    case "Backspace": {
      const archive = state.archives.get(state.location?.archive);
      if (archive?.parent) setLocation(archive.parent.archive, "");
      else return;
      break;
    }
    case "a":
    case "A":
      if (!(event.ctrlKey || event.metaKey)) return;
      select(state.view.map((item) => item.index));
      break;
    default:
      return;
  }
  event.preventDefault();
});

rows.addEventListener("click", (event) => {
  const row = event.target.closest(".grid-row");
  if (!row) return;
  const position = Number(row.dataset.position);
  const index = Number(row.dataset.index);
  setFocus(position);
  if (event.shiftKey) selectRange(state.anchor ?? index, position, { add: event.ctrlKey || event.metaKey });
  else if (event.ctrlKey || event.metaKey) {
    toggle(index);
    state.anchor = index;
  } else {
    select([index]);
    state.anchor = index;
  }
  grid.focus({ preventScroll: true });
  previewFocused();
});

rows.addEventListener("dblclick", (event) => {
  const row = event.target.closest(".grid-row");
  if (row) openEntry(state.view[Number(row.dataset.position)]);
});

grid.querySelector(".grid-head").addEventListener("click", (event) => {
  const header = event.target.closest("[data-sort]");
  if (header) setSort(header.dataset.sort);
});

// An image file dropped onto a row replaces that entry.
rows.addEventListener("dragover", (event) => {
  const row = event.target.closest(".grid-row");
  if (!row || !event.dataTransfer?.types.includes("Files")) return;
  event.preventDefault();
  event.stopPropagation();
  event.dataTransfer.dropEffect = "copy";
  for (const other of rows.querySelectorAll(".drop-target")) if (other !== row) other.classList.remove("drop-target");
  row.classList.add("drop-target");
});
rows.addEventListener("dragleave", (event) => {
  event.target.closest?.(".grid-row")?.classList.remove("drop-target");
});
rows.addEventListener("drop", (event) => {
  const row = event.target.closest(".grid-row");
  if (!row || !event.dataTransfer?.files.length) return;
  event.preventDefault();
  event.stopPropagation();
  row.classList.remove("drop-target");
  const entry = state.view[Number(row.dataset.position)];
  if (entry && dropHandler) dropHandler(state.location.archive, entry, event.dataTransfer.files[0]);
});

let frame = 0;
scroller.addEventListener("scroll", () => {
  cancelAnimationFrame(frame);
  frame = requestAnimationFrame(render);
});
new ResizeObserver(() => {
  measure();
  render();
}).observe(scroller);

// One key press changes the focus, the selection and the preview: the rows are
// drawn once for all of them, before the browser paints.
let pending = false;
function renderSoon() {
  if (pending) return;
  pending = true;
  queueMicrotask(() => {
    pending = false;
    render();
  });
}

for (const name of ["view", "selection", "focus", "entry"]) events.addEventListener(name, renderSoon);
events.addEventListener("location", (event) => {
  if (event.detail.changed) scroller.scrollTop = 0;
});

export function focusGrid() {
  grid.focus();
}

measure();
