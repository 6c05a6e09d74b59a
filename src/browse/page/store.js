// What is on screen: the open archives and their listings (as the server gave
// them), where the user is, the filter, the sort order, the selection and the
// entry in the preview. The server owns the archives and their edits; this is
// only the page's copy, told to its views by events.
import { archivePath, getJson } from "./api.js";

export const events = new EventTarget();

function emit(name, detail) {
  events.dispatchEvent(new CustomEvent(name, { detail }));
}

export const state = {
  archives: new Map(), // id -> { id, name, path, parent, listing, loading }
  order: [], // ids of the archives opened at the top, in the order they came
  location: null, // { archive, folder } ; folder "" is the archive's top
  filter: { text: "", indices: null }, // indices: Set of entry indices, or null for all
  sort: { key: "index", dir: 1 },
  view: [], // the entries shown, in order
  selection: new Set(), // entry indices of the location's archive
  anchor: null, // entry index the next Shift-click extends from
  focus: 0, // position in view of the keyboard's row
  preview: null, // { archive, index }
  unsaved: new Set(), // ids of top archives edited since they were last saved
  mode: "list",
};

export function addArchive(ref) {
  let archive = state.archives.get(ref.id);
  if (!archive) {
    archive = { ...ref, listing: null, loading: null };
    state.archives.set(ref.id, archive);
    if (!ref.parent) state.order.push(ref.id);
  } else {
    Object.assign(archive, ref);
  }
  emit("archives");
  return archive;
}

export function loadListing(id, { reload = false } = {}) {
  const archive = state.archives.get(id);
  if (!archive) return Promise.reject(new Error("unknown archive " + id));
  if (archive.listing && !reload) return Promise.resolve(archive.listing);
  if (!archive.loading || reload) {
    archive.loading = getJson(archivePath(id)).then(
      (listing) => {
        archive.listing = listing;
        archive.loading = null;
        archive.places = null;
        for (const entry of listing.entries) {
          entry.path = splitName(entry.name).join("/");
          if (entry.archive != null)
            addArchive({
              id: entry.archive,
              name: entry.name,
              path: archive.path,
              parent: { archive: id, index: entry.index },
            });
        }
        emit("archives");
        if (state.location?.archive === id) computeView();
        return listing;
      },
      (error) => {
        archive.loading = null;
        throw error;
      });
  }
  return archive.loading;
}

// The archive at the top of the nesting that holds id: the one that is saved.
export function rootOf(id) {
  let archive = state.archives.get(id);
  while (archive?.parent) archive = state.archives.get(archive.parent.archive);
  return archive;
}

export function trail(id) {
  const chain = [];
  for (let archive = state.archives.get(id); archive;
       archive = archive.parent ? state.archives.get(archive.parent.archive) : null)
    chain.unshift(archive);
  return chain;
}

export function currentArchive() {
  return state.location ? state.archives.get(state.location.archive) : null;
}

export function currentEntries() {
  return currentArchive()?.listing?.entries ?? [];
}

export function splitName(name) {
  return name.split(/[\\/]/);
}

export function folderOf(name) {
  const parts = splitName(name);
  parts.pop();
  return parts.join("/");
}

function inFolder(entry, folder) {
  return !folder || entry.path.startsWith(folder + "/");
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

function compareBy(key) {
  switch (key) {
    case "name":
      return (a, b) => collator.compare(a.name, b.name) || a.index - b.index;
    case "kind":
      return (a, b) => collator.compare(a.error ? "~" : a.kind, b.error ? "~" : b.kind) || a.index - b.index;
    case "size":
    case "stored":
      return (a, b) => a[key] - b[key] || a.index - b.index;
    default:
      return (a, b) => a.index - b.index;
  }
}

export function computeView() {
  const focused = state.view[state.focus]?.index;
  const { folder } = state.location ?? {};
  const indices = state.filter.indices;
  const compare = compareBy(state.sort.key);
  state.view = currentEntries()
      .filter((entry) => inFolder(entry, folder) && (!indices || indices.has(entry.index)))
      .sort((a, b) => state.sort.dir * compare(a, b));
  const position = state.view.findIndex((entry) => entry.index === focused);
  state.focus = position >= 0 ? position : Math.min(state.focus, Math.max(0, state.view.length - 1));
  emit("view");
}

export function setLocation(archive, folder = "") {
  const changed = state.location?.archive !== archive;
  state.location = { archive, folder };
  if (changed) {
    state.selection.clear();
    state.anchor = null;
    state.filter.indices = null;
    state.focus = 0;
  }
  emit("location", { changed });
  computeView();
  if (changed) emit("selection");
  loadListing(archive).catch((error) => emit("error", error));
}

export function setFilterIndices(indices) {
  state.filter.indices = indices;
  computeView();
}

export function setSort(key) {
  state.sort = { key, dir: state.sort.key === key ? -state.sort.dir : 1 };
  computeView();
}

export function setFocus(position) {
  if (!state.view.length) return;
  state.focus = Math.max(0, Math.min(state.view.length - 1, position));
  emit("focus");
}

export function select(indices, { add = false } = {}) {
  if (!add) state.selection.clear();
  for (const index of indices) state.selection.add(index);
  emit("selection");
}

export function toggle(index) {
  if (state.selection.has(index)) state.selection.delete(index);
  else state.selection.add(index);
  emit("selection");
}

export function selectRange(fromIndex, toPosition, { add = false } = {}) {
  let from = state.view.findIndex((entry) => entry.index === fromIndex);
  if (from < 0) from = toPosition;
  const [low, high] = from <= toPosition ? [from, toPosition] : [toPosition, from];
  select(state.view.slice(low, high + 1).map((entry) => entry.index), { add });
}

export function showPreview(archive, index) {
  state.preview = archive == null ? null : { archive, index };
  emit("preview");
}

export function entryOf(archive, index) {
  return state.archives.get(archive)?.listing?.entries.find((entry) => entry.index === index) ?? null;
}

// The server answered an entry's new state (after replace or undo).
export function updateEntry(archive, info) {
  const entry = entryOf(archive, info.index);
  if (!entry) return;
  for (const key of ["name", "kind", "size", "stored", "replaced", "error"])
    if (key in info) entry[key] = info[key];
  entry.version = (entry.version ?? 0) + 1;
  const root = rootOf(archive);
  if (root) state.unsaved.add(root.id);
  emit("entry", { archive, index: info.index });
  if (state.location?.archive === archive) computeView();
}

export function replacedCount(rootId) {
  let count = 0;
  for (const archive of state.archives.values())
    if (rootOf(archive.id)?.id === rootId && archive.listing)
      count += archive.listing.entries.filter((entry) => entry.replaced).length;
  return count;
}

export function setMode(mode) {
  state.mode = mode;
  emit("mode");
}

export function reportError(error) {
  emit("error", error);
}

export function notify(message) {
  emit("notice", message);
}
