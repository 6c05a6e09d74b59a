// A question with two answers in a modal dialog of the page's own (the
// browser's confirm() blocks the page and cannot be styled or translated).
const dialog = document.getElementById("ask");
const text = document.getElementById("ask-text");
const yes = document.getElementById("ask-yes");
const no = document.getElementById("ask-no");

// Closed by script rather than by the form's own submission, which a strict
// form-action policy may refuse.
for (const [button, answer] of [[yes, "yes"], [no, "no"]]) {
  button.addEventListener("click", (event) => {
    event.preventDefault();
    dialog.close(answer);
  });
}

export function ask(question, yesLabel) {
  text.textContent = question;
  yes.textContent = yesLabel;
  dialog.returnValue = "";
  dialog.showModal();
  // The safe answer has the focus: Enter alone never writes over anything.
  no.focus();
  return new Promise((resolve) => {
    dialog.addEventListener("close", () => resolve(dialog.returnValue === "yes"), { once: true });
  });
}
