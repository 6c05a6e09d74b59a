// The thumbnail grid of the images shown in the list (the place's, after the
// filter). A thumbnail is asked of the server only once its tile comes near the
// screen, so a folder of thousands of pictures costs what is in sight.
import { entryPath, failureOf } from "./api.js";
import { el } from "./format.js";
import { t } from "./i18n.js";
import { events, select, setFocus, setMode, showPreview, state } from "./store.js";

const view = document.getElementById("thumbs-view");
const list = document.getElementById("thumbs");
const empty = document.getElementById("thumbs-empty");
const listView = document.getElementById("list-view");
const tabs = [document.getElementById("tab-list"), document.getElementById("tab-thumbs")];

const observer = new IntersectionObserver((seen) => {
  for (const item of seen) {
    if (!item.isIntersecting) continue;
    const img = item.target;
    img.src = img.dataset.src;
    observer.unobserve(img);
  }
}, { root: view, rootMargin: "200px" });

function isImage(entry) {
  return !entry.error && (entry.kind === "bmp" || entry.kind === "png");
}

function render() {
  observer.disconnect();
  if (state.mode !== "thumbs") {
    list.replaceChildren();
    return;
  }
  const archive = state.location?.archive;
  const images = state.view.filter(isImage);
  empty.hidden = images.length > 0;
  list.replaceChildren(...images.map((entry) => {
    const img = el("img", {
      alt: "",
      width: "160",
      height: "160",
      decoding: "async",
      dataset: { src: `${entryPath(archive, entry.index, "thumb")}?v=${entry.version ?? 0}` },
    });
    observer.observe(img);
    // A picture that cannot be made: the server's reason in its place.
    img.addEventListener("error", async () => {
      const reason = await failureOf(img.src) || t("cannotShowImage");
      if (img.isConnected) img.replaceWith(el("span", { class: "thumb-fault", title: reason }, reason));
    });
    const selected = state.selection.has(entry.index);
    return el("li", {},
        el("button", {
          type: "button",
          class: "thumb" + (selected ? " selected" : "") + (entry.replaced ? " is-replaced" : ""),
          "aria-pressed": selected ? "true" : "false",
          dataset: { index: String(entry.index) },
        },
            el("span", { class: "thumb-picture checker" }, img),
            el("span", { class: "thumb-name" }, entry.name),
            entry.replaced ? el("span", { class: "badge replaced" }, t("replacedMark")) : null));
  }));
}

list.addEventListener("click", (event) => {
  const button = event.target.closest(".thumb");
  if (!button) return;
  const index = Number(button.dataset.index);
  if (event.ctrlKey || event.metaKey) {
    if (state.selection.has(index)) state.selection.delete(index);
    else state.selection.add(index);
    select([], { add: true });
  } else {
    select([index]);
  }
  state.anchor = index;
  setFocus(state.view.findIndex((entry) => entry.index === index));
  showPreview(state.location.archive, index);
});

function choose(mode) {
  setMode(mode);
  tabs.forEach((tab) => {
    const on = tab.id === (mode === "list" ? "tab-list" : "tab-thumbs");
    tab.setAttribute("aria-selected", String(on));
    tab.tabIndex = on ? 0 : -1;
  });
  listView.hidden = mode !== "list";
  view.hidden = mode !== "thumbs";
  render();
}

tabs[0].addEventListener("click", () => choose("list"));
tabs[1].addEventListener("click", () => choose("thumbs"));
for (const tab of tabs) {
  tab.addEventListener("keydown", (event) => {
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
    const next = tab === tabs[0] ? tabs[1] : tabs[0];
    next.focus();
    next.click();
    event.preventDefault();
  });
}

events.addEventListener("view", render);
events.addEventListener("selection", () => {
  for (const button of list.querySelectorAll(".thumb")) {
    const selected = state.selection.has(Number(button.dataset.index));
    button.classList.toggle("selected", selected);
    button.setAttribute("aria-pressed", String(selected));
  }
});
