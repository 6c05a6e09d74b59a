// The tree of places: each open archive, its folders (from the entries' names)
// and its nested archives as folders of their own. Choosing a place shows its
// entries in the list. Keys as in a file manager's tree: arrows, Home/End,
// Right/Left to open and close, Enter or Space to go there.
import { el } from "./format.js";
import { onLanguageChange, t } from "./i18n.js";
import { events, loadListing, reportError, setLocation, splitName, state } from "./store.js";

const tree = document.getElementById("tree");
const emptyNote = document.getElementById("tree-empty");
const expanded = new Set(); // keys of open nodes
let activeKey = null;

function key(archive, folder) {
  return `${archive}\u0000${folder}`;
}

const collator = new Intl.Collator(undefined, { numeric: true });

// Every place of an archive with its children (sub-folders, then nested
// archives, each sorted by name), made in one pass over the listing and kept
// until the listing changes: the tree is drawn again on every change.
function placesOf(archive) {
  if (archive.places) return archive.places;
  const places = new Map();
  const placeAt = (folder) => {
    let place = places.get(folder);
    if (!place) places.set(folder, place = { folders: new Map(), nested: [] });
    return place;
  };
  for (const entry of archive.listing.entries) {
    const parts = splitName(entry.name);
    for (let depth = 0; depth < parts.length - 1; depth++)
      placeAt(parts.slice(0, depth).join("/")).folders.set(parts[depth], parts.slice(0, depth + 1).join("/"));
    if (entry.archive != null)
      placeAt(parts.slice(0, -1).join("/")).nested.push({ id: entry.archive, name: parts.at(-1) });
  }
  for (const [folder, place] of places) {
    places.set(folder, [
      ...[...place.folders].sort((a, b) => collator.compare(a[0], b[0]))
          .map(([name, path]) => ({ archive: archive.id, folder: path, name, kind: "folder" })),
      ...place.nested.sort((a, b) => collator.compare(a.name, b.name))
          .map(({ id, name }) => ({ archive: id, folder: "", name, kind: "arc" })),
    ]);
  }
  archive.places = places;
  return places;
}

function childrenOf(archiveId, folder) {
  const archive = state.archives.get(archiveId);
  if (!archive?.listing) return [];
  return placesOf(archive).get(folder) ?? [];
}

function hasChildren(node) {
  const archive = state.archives.get(node.archive);
  if (node.folder === "" && !archive?.listing) return true; // not loaded yet: may have some
  return childrenOf(node.archive, node.folder).length > 0;
}

function renderNode(node, level, position, size) {
  const nodeKey = key(node.archive, node.folder);
  const open = expanded.has(nodeKey);
  const current = state.location && state.location.archive === node.archive && state.location.folder === node.folder;
  const branch = hasChildren(node);
  const item = el("li", {
    role: "treeitem",
    "aria-level": String(level),
    "aria-setsize": String(size),
    "aria-posinset": String(position),
    "aria-selected": current ? "true" : "false",
    "aria-expanded": branch ? String(open) : null,
    tabindex: nodeKey === activeKey ? "0" : "-1",
    class: current ? "current" : "",
    dataset: { key: nodeKey },
  },
      el("span", { class: "place" },
          el("span", { class: "twisty", "aria-hidden": "true" }),
          el("span", { class: `kind-icon kind-${node.kind}`, "aria-hidden": "true" }),
          el("span", { class: "place-name" }, node.name),
          node.salvaged ? el("span", { class: "badge salvaged", title: t("salvagedHint") }, t("salvagedMark")) : null));
  item.firstChild.style.setProperty("--level", String(level));
  item.node = node;
  if (branch && open) {
    const children = childrenOf(node.archive, node.folder);
    const group = el("ul", { role: "group" });
    children.forEach((child, i) => group.append(renderNode(child, level + 1, i + 1, children.length)));
    item.append(group);
  }
  return item;
}

export function render() {
  const hadFocus = tree.contains(document.activeElement);
  const tops = state.order.map((id) => state.archives.get(id)).filter(Boolean)
      .map((archive) => ({ archive: archive.id, folder: "", name: archive.name, kind: "arc",
        salvaged: !!archive.salvaged }));
  emptyNote.hidden = tops.length > 0;
  if (state.location) {
    // The place on show is always visible in the tree.
    activeKey ??= key(state.location.archive, state.location.folder);
  } else if (!activeKey && tops.length) {
    activeKey = key(tops[0].archive, "");
  }
  tree.replaceChildren(...tops.map((node, i) => renderNode(node, 1, i + 1, tops.length)));
  if (!tree.querySelector('[tabindex="0"]')) tree.querySelector("[role=treeitem]")?.setAttribute("tabindex", "0");
  if (hadFocus) tree.querySelector('[tabindex="0"]')?.focus();
}

function visibleItems() {
  return [...tree.querySelectorAll("[role=treeitem]")].filter((item) => !item.parentElement.closest('[aria-expanded="false"]'));
}

function activate(item, focus = true) {
  activeKey = item.dataset.key;
  for (const other of tree.querySelectorAll('[tabindex="0"]')) other.tabIndex = -1;
  item.tabIndex = 0;
  if (focus) item.focus();
}

function expand(item, open) {
  const nodeKey = item.dataset.key;
  if (open) {
    expanded.add(nodeKey);
    if (item.node.folder === "") loadListing(item.node.archive).catch(reportError);
  } else {
    expanded.delete(nodeKey);
  }
  render();
}

function go(item) {
  activeKey = item.dataset.key;
  expanded.add(item.dataset.key);
  setLocation(item.node.archive, item.node.folder);
}

tree.addEventListener("click", (event) => {
  const item = event.target.closest("[role=treeitem]");
  if (!item) return;
  event.stopPropagation();
  activate(item);
  if (event.target.closest(".twisty")) expand(item, item.getAttribute("aria-expanded") !== "true");
  else go(item);
});

tree.addEventListener("keydown", (event) => {
  const item = event.target.closest("[role=treeitem]");
  if (!item) return;
  const items = visibleItems();
  const position = items.indexOf(item);
  switch (event.key) {
    case "ArrowDown": if (items[position + 1]) activate(items[position + 1]); break;
    case "ArrowUp": if (items[position - 1]) activate(items[position - 1]); break;
    case "Home": activate(items[0]); break;
    case "End": activate(items[items.length - 1]); break;
    case "ArrowRight":
      if (item.getAttribute("aria-expanded") === "false") expand(item, true);
      else if (item.getAttribute("aria-expanded") === "true") {
        const child = item.querySelector("[role=treeitem]");
        if (child) activate(child);
      }
      break;
    case "ArrowLeft":
      if (item.getAttribute("aria-expanded") === "true") expand(item, false);
      else {
        const parent = item.parentElement.closest("[role=treeitem]");
        if (parent) activate(parent);
      }
      break;
    case "Enter":
    case " ":
      go(item);
      break;
    default:
      return;
  }
  event.preventDefault();
});

export function reveal(archiveId, folder) {
  // Open every place above it.
  let archive = state.archives.get(archiveId);
  const parts = folder ? folder.split("/") : [];
  for (let i = 0; i < parts.length; i++) expanded.add(key(archiveId, parts.slice(0, i).join("/")));
  while (archive) {
    expanded.add(key(archive.id, ""));
    if (!archive.parent) break;
    const parentEntry = state.archives.get(archive.parent.archive)?.listing?.entries
        .find((entry) => entry.index === archive.parent.index);
    const parentParts = parentEntry ? splitName(parentEntry.name).slice(0, -1) : [];
    for (let i = 0; i <= parentParts.length; i++)
      expanded.add(key(archive.parent.archive, parentParts.slice(0, i).join("/")));
    archive = state.archives.get(archive.parent.archive);
  }
  activeKey = key(archiveId, folder);
}

events.addEventListener("archives", render);
onLanguageChange(render);
events.addEventListener("location", () => {
  reveal(state.location.archive, state.location.folder);
  render();
});
