// Editing in place: an image file replaces an entry (chosen, or dropped onto its
// row), a replacement can be undone, and "Save as" writes the edited archive.
// The server turns the image into the entry's own bitmap form or refuses with
// its reason; the page only shows what it answered.
import { ApiError, entryPath, postBytes, postJson } from "./api.js";
import { ask } from "./ask.js";
import { formatBytes } from "./format.js";
import { onLanguageChange, t } from "./i18n.js";
import { onEntryDrop } from "./grid.js";
import { currentPreview } from "./preview.js";
import { currentArchive, entryOf, events, notify, replacedCount, reportError, rootOf, state, updateEntry }
  from "./store.js";

const replaceButton = document.getElementById("replace");
const replaceFile = document.getElementById("replace-file");
const allowResize = document.getElementById("allow-resize");
const undoButton = document.getElementById("undo");
const saveButton = document.getElementById("save-as");
const saveDialog = document.getElementById("save-dialog");
const saveForm = document.getElementById("save-form");
const savePath = document.getElementById("save-path");
const saveError = document.getElementById("save-error");

let limits = {};

export function setLimits(sessionLimits) {
  limits = sessionLimits ?? {};
}

function imageType(file) {
  const name = file.name.toLowerCase();
  if (file.type === "image/png" || name.endsWith(".png")) return "image/png";
  if (file.type === "image/bmp" || file.type === "image/x-ms-bmp" || name.endsWith(".bmp")) return "image/bmp";
  return null;
}

export function isImageFile(file) {
  return imageType(file) !== null;
}

export async function replaceEntry(archive, index, file) {
  const type = imageType(file);
  const entry = entryOf(archive, index);
  if (!type) {
    reportError(new ApiError(415, "not-image", t("notImage")));
    return;
  }
  if (limits.maxUpload && file.size > limits.maxUpload) {
    reportError(new ApiError(413, "too-large", t("tooLarge", formatBytes(limits.maxUpload))));
    return;
  }
  try {
    const info = await postBytes(`${entryPath(archive, index, "replace")}?allowResize=${allowResize.checked ? 1 : 0}`,
        file, type);
    updateEntry(archive, { index, ...info, replaced: info.replaced ?? true });
    notify(t("replaced", entry?.name ?? String(index)));
  } catch (error) {
    // A refusal may have several lines (one per problem): each is shown.
    reportError(error);
  }
  updateSave();
}

replaceButton.addEventListener("click", () => replaceFile.click());
replaceFile.addEventListener("change", () => {
  const shown = currentPreview();
  const file = replaceFile.files[0];
  replaceFile.value = "";
  if (shown && file) replaceEntry(shown.archive, shown.index, file);
});

undoButton.addEventListener("click", async () => {
  const shown = currentPreview();
  if (!shown) return;
  try {
    const info = await postJson(entryPath(shown.archive, shown.index, "undo"), {});
    updateEntry(shown.archive, { index: shown.index, ...info, replaced: info.replaced ?? false });
    notify(t("undone", entryOf(shown.archive, shown.index)?.name ?? String(shown.index)));
  } catch (error) {
    reportError(error);
  }
  updateSave();
});

onEntryDrop((archive, entry, file) => {
  if (entry.kind !== "bmp" && entry.kind !== "png") {
    reportError(new ApiError(415, "not-image", t("notImage")));
    return;
  }
  replaceEntry(archive, entry.index, file);
});

function suggestedPath(archive) {
  const path = archive.path ?? archive.name;
  const cut = path.toLowerCase().endsWith(".arc") ? path.length - 4 : path.length;
  return `${path.slice(0, cut)}-edited.arc`;
}

function updateSave() {
  const root = rootOf(state.location?.archive);
  const changes = root ? replacedCount(root.id) : 0;
  saveButton.disabled = !root;
  saveButton.textContent = changes ? t("saveAsChanges", changes) : t("saveAs");
}

saveButton.addEventListener("click", () => {
  const root = rootOf(currentArchive()?.id);
  if (!root) return;
  saveError.textContent = "";
  savePath.value = suggestedPath(root);
  saveDialog.showModal();
  savePath.focus();
  savePath.select();
});
document.getElementById("save-cancel").addEventListener("click", () => saveDialog.close());

async function save(root, path, overwrite) {
  return postJson(`/api/archives/${encodeURIComponent(root.id)}/save`, { path, overwrite });
}

saveForm.addEventListener("submit", async (event) => {
  event.preventDefault();
  const root = rootOf(currentArchive()?.id);
  const path = savePath.value.trim();
  if (!root || !path) return;
  saveError.textContent = "";
  try {
    let answer;
    try {
      answer = await save(root, path, false);
    } catch (error) {
      if (!(error instanceof ApiError) || error.status !== 409) throw error;
      // Writing over the archive that is open is asked twice; any other file once.
      const sure = error.id === "same-archive"
          ? await ask(t("overwriteOpen"), t("writeOver")) && await ask(t("overwriteOpenAgain"), t("writeOver"))
          : await ask(t("overwriteOther", path), t("replaceIt"));
      if (!sure) {
        saveError.textContent = error.message;
        return;
      }
      answer = await save(root, path, true);
    }
    saveDialog.close();
    state.unsaved.delete(root.id);
    notify(t("saved", answer.path ?? path));
  } catch (error) {
    saveError.textContent = error.message;
  }
});

for (const name of ["location", "entry", "archives"]) events.addEventListener(name, updateSave);
onLanguageChange(updateSave);
