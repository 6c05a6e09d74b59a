// A question with two answers in a modal dialog of the page's own (the
// browser's confirm() blocks the page and cannot be styled or translated).
const dialog = document.getElementById("ask");
const text = document.getElementById("ask-text");
const yes = document.getElementById("ask-yes");

export function ask(question, yesLabel) {
  text.textContent = question;
  yes.textContent = yesLabel;
  dialog.returnValue = "";
  dialog.showModal();
  // The safe answer has the focus: Enter alone never writes over anything.
  document.getElementById("ask-no").focus();
  return new Promise((resolve) => {
    dialog.addEventListener("close", () => resolve(dialog.returnValue === "yes"), { once: true });
  });
}
