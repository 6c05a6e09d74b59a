// The server-side chooser: the folders and .arc files of the user's machine, as
// the server lists them (a page cannot see paths of its own). choose("archive")
// answers the path of an archive or of a folder to open whole; choose("folder")
// an output folder; null when cancelled.
import { getJson } from "./api.js";
import { el } from "./format.js";
import { t } from "./i18n.js";

const dialog = document.getElementById("chooser");
const title = document.getElementById("chooser-title");
const where = document.getElementById("chooser-where");
const items = document.getElementById("chooser-items");
const upButton = document.getElementById("chooser-up");
const folderButton = document.getElementById("chooser-folder");
const errorLine = document.getElementById("chooser-error");

let mode = "archive";
let listing = null;
let resolveChoice = null;
let active = 0;

function finish(path) {
  const resolve = resolveChoice;
  resolveChoice = null;
  if (dialog.open) dialog.close();
  resolve?.(path);
}

function setActive(position) {
  const options = [...items.children];
  if (!options.length) return;
  active = Math.max(0, Math.min(options.length - 1, position));
  options.forEach((option, i) => {
    option.setAttribute("aria-selected", String(i === active));
    option.classList.toggle("active", i === active);
  });
  items.setAttribute("aria-activedescendant", options[active].id);
  options[active].scrollIntoView({ block: "nearest" });
}

async function show(path) {
  errorLine.textContent = "";
  try {
    listing = await getJson("/api/files" + (path ? `?path=${encodeURIComponent(path)}` : ""));
  } catch (error) {
    errorLine.textContent = error.message;
    return;
  }
  where.textContent = listing.path;
  upButton.disabled = !listing.parent;
  const shown = listing.items.filter((item) => mode === "archive" || item.kind === "folder");
  items.replaceChildren(...shown.map((item, i) =>
    el("li", { role: "option", id: `chooser-item-${i}`, dataset: { path: item.path, kind: item.kind } },
        el("span", { class: `kind-icon kind-${item.kind === "folder" ? "folder" : "arc"}`, "aria-hidden": "true" }),
        item.name)));
  if (!shown.length) items.append(el("li", { class: "empty", role: "presentation" }, t("emptyChooser")));
  active = 0;
  setActive(0);
}

function pick(option) {
  if (!option?.dataset.path) return;
  if (option.dataset.kind === "folder") show(option.dataset.path);
  else finish(option.dataset.path);
}

items.addEventListener("click", (event) => {
  const option = event.target.closest("[role=option]");
  if (!option) return;
  setActive([...items.children].indexOf(option));
});
items.addEventListener("dblclick", (event) => pick(event.target.closest("[role=option]")));
items.addEventListener("keydown", (event) => {
  const options = [...items.querySelectorAll("[role=option]")];
  switch (event.key) {
    case "ArrowDown": setActive(active + 1); break;
    case "ArrowUp": setActive(active - 1); break;
    case "Home": setActive(0); break;
    case "End": setActive(options.length - 1); break;
    case "Enter": pick(options[active]); break;
    case "Backspace": if (listing?.parent) show(listing.parent); break;
    default: return;
  }
  event.preventDefault();
});
upButton.addEventListener("click", () => {
  if (listing?.parent) show(listing.parent);
});
folderButton.addEventListener("click", () => {
  if (listing) finish(listing.path);
});
document.getElementById("chooser-cancel").addEventListener("click", () => finish(null));
dialog.addEventListener("close", () => finish(null));

export async function choose(chooserMode, start) {
  mode = chooserMode;
  title.textContent = t(mode === "folder" ? "chooserFolderTitle" : "chooserTitle");
  folderButton.textContent = t(mode === "folder" ? "chooseFolder" : "openFolder");
  const choice = new Promise((resolve) => {
    resolveChoice = resolve;
  });
  dialog.showModal();
  await show(start || "");
  // A start that no longer exists: begin at home.
  if (!listing && start) await show("");
  items.focus();
  return choice;
}
