// A DialogWindow that records what is done to each control, for the dialog
// logic's tests. Safe to call from the worker thread: every member takes the
// lock. Posted commands and closes wait in a queue until the test, playing
// the dialog's thread, runs them.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/dialog_resource.h"
#include "app/dialog_window.h"
#include "app/main_dialog.h"

namespace marivent::testing {

// One MessageBox call, with its strings copied so that they outlast the caller's pointers.
struct RecordedMessageBox {
  std::string text;
  std::string caption;
  bool owned;
};

// Controls need no setup: the maps create an entry at its first use, so an untouched control has
// an empty text, is unchecked and enabled, and its bar stands at 0.
class FakeDialogWindow : public DialogWindow {
 private:
  std::mutex mutex_;

  // Runs f under the lock and returns its result. The lambdas that name no return type return by
  // value, so a list or string is copied before the lock is released. The mutex is not recursive:
  // f must not call a member that locks it again.
  template <class F>
  decltype(auto) With(F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return f();
  }

 public:
  using FileChooser =
      std::function<ChooserAnswer(const FileChooserSettings&, std::vector<std::string>*)>;
  using FolderChooser = std::function<ChooserAnswer(std::string*)>;

  // --- DialogWindow ---

  void SetTitle(const char* text) override {
    With([&] { title_ = text; });
  }
  void SetItemText(int id, const char* text) override {
    // Copied under the lock and run after it, so the hook may itself call this window without a
    // deadlock.
    std::function<void()> hook;
    With([&] {
      texts_[id] = text;
      auto found = textHooks_.find(id);
      if (found != textHooks_.end()) hook = found->second;
    });
    // Outside the lock, as a worker blocked in a window call would be.
    if (hook) hook();
  }
  void CheckButton(int id, bool checked) override {
    With([&] { checked_[id] = checked; });
  }
  bool IsButtonChecked(int id) override {
    return With([&] { return checked_[id]; });
  }
  void EnableItem(int id, bool enabled) override {
    // Stored negated, so that the map's default of false means enabled.
    With([&] { disabled_[id] = !enabled; });
  }
  void SetProgressRange(int id, int low, int high) override {
    With([&] { ranges_[id] = {low, high}; });
  }
  void SetProgressPosition(int id, int position) override {
    With([&] { positions_[id] = position; });
  }

  int ListBoxCount(int id) override {
    // The scripted failure touches only the count; inserting, deleting and reading lines go on
    // working.
    return With(
        [&] { return failListCount_ ? kControlError : static_cast<int>(lists_[id].size()); });
  }
  int ListBoxInsert(int id, int index, const char* text) override {
    return With([&] {
      auto& list = lists_[id];
      // An index equal to the length appends: with 3 lines, 0 to 3 are accepted, and -1 or 4 gives
      // kControlError.
      if (index < 0 || index > static_cast<int>(list.size())) return kControlError;
      list.insert(list.begin() + index, text);
      return index;
    });
  }
  int ListBoxDelete(int id, int index) override {
    return With([&] {
      auto& list = lists_[id];
      // One tighter than for an insert: with 3 lines only 0 to 2 exist. Success returns the number
      // of lines left.
      if (index < 0 || index >= static_cast<int>(list.size())) return kControlError;
      list.erase(list.begin() + index);
      return static_cast<int>(list.size());
    });
  }
  void ListBoxReset(int id) override {
    With([&] { lists_[id].clear(); });
  }
  std::optional<std::string> ListBoxText(int id, int index) override {
    return With([&]() -> std::optional<std::string> {
      const auto& list = lists_[id];
      // Tells a line that does not exist from one that is empty.
      if (index < 0 || index >= static_cast<int>(list.size())) return std::nullopt;
      return list[index];
    });
  }

  int ComboBoxAdd(int id, const char* text) override {
    return With([&] {
      auto& items = combos_[id];
      // A refused item takes no index, so the next one added gets the place it would have had. The
      // refusal goes by text alone and holds for every combo box.
      if (failComboAdds_.contains(text)) return kControlError;
      items.push_back(text);
      return static_cast<int>(items.size()) - 1;
    });
  }
  bool ComboBoxSelect(int id, int index) override {
    return With([&] {
      // A failed selection leaves the earlier one in place.
      if (failComboSelect_ || index < 0 || index >= static_cast<int>(combos_[id].size()))
        return false;
      selections_[id] = index;
      return true;
    });
  }
  int ComboBoxSelection(int id) override {
    return With([&] {
      auto found = selections_.find(id);
      // Adding items selects nothing, so this stays kControlError until a ComboBoxSelect succeeds.
      return found == selections_.end() ? kControlError : found->second;
    });
  }

  void MessageBox(const char* text, const char* caption, bool owned) override {
    // Returns at once, without waiting for an answer as a real box would.
    With([&] { messageBoxes_.push_back({text, caption, owned}); });
  }
  void PostCommand(int id) override {
    With([&] { posted_.push_back(id); });
  }
  void PostClose() override {
    // Shares the queue with the commands, so a close keeps its place among them.
    With([&] { posted_.push_back(kPostedClose); });
  }
  void Destroy() override {
    // Only noted; the recorded state can still be read afterwards.
    With([&] { destroyed_ = true; });
  }

  ChooserAnswer ChooseFiles(const FileChooserSettings& settings,
                            std::vector<std::string>* paths) override {
    // Counted before the answer, so a cancelled choice counts too. Without a scripted chooser the
    // answer is kCancelled and paths is left alone.
    ++fileChooserCalls_;
    return fileChooser_ ? fileChooser_(settings, paths) : ChooserAnswer::kCancelled;
  }
  ChooserAnswer ChooseFolder(const char*, std::string* folder) override {
    ++folderChooserCalls_;
    return folderChooser_ ? folderChooser_(folder) : ChooserAnswer::kCancelled;
  }
  std::optional<std::string> DocumentsFolder() override { return documents_; }

  // --- Scripting ---

  void AnswerFiles(std::vector<std::string> paths) {
    // The lambda keeps its own copy of the paths and gives the same answer at every call until
    // another chooser is set.
    fileChooser_ = [paths](const FileChooserSettings&, std::vector<std::string>* out) {
      *out = paths;
      return ChooserAnswer::kChosen;
    };
  }
  void AnswerFolder(std::string folder) {
    folderChooser_ = [folder](std::string* out) {
      *out = folder;
      return ChooserAnswer::kChosen;
    };
  }
  void SetDocumentsFolder(std::optional<std::string> folder) { documents_ = std::move(folder); }
  void SetFileChooser(FileChooser chooser) { fileChooser_ = std::move(chooser); }
  void SetFolderChooser(FolderChooser chooser) { folderChooser_ = std::move(chooser); }
  // Runs hook (on the calling thread, outside the lock) each time a text of
  // id is set.
  void OnTextSet(int id, std::function<void()> hook) {
    // One hook per control: a new one replaces the old, and an empty function turns it off.
    With([&] { textHooks_[id] = std::move(hook); });
  }
  void FailComboAdd(const std::string& item) { failComboAdds_.insert(item); }
  void FailComboSelect() { failComboSelect_ = true; }
  void FailListCount() { failListCount_ = true; }

  // --- The dialog's thread ---

  // Runs every posted item queued so far; false when there was none.
  bool RunPosted(MainDialog& dialog) {
    std::deque<int> queued;
    // Takes the whole queue under the lock but runs the items outside it, since the dialog's
    // handlers may call back into this window. What they post meanwhile waits for the next call,
    // so one call cannot go on forever.
    With([&] { queued.swap(posted_); });
    for (int item : queued) {
      if (item == kPostedClose) {
        dialog.OnClose();
      } else {
        dialog.OnCommand(item);
      }
    }
    return !queued.empty();
  }

  // Runs posted items until done() holds or the deadline passes.
  bool PumpUntil(MainDialog& dialog, const std::function<bool()>& done,
                 std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    // The deadline is looked at only between rounds: a handler that is running is not interrupted,
    // and a condition that already holds succeeds even with a deadline of 0.
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      // Sleeps only when nothing was queued, which gives a worker time to post without spinning.
      if (!RunPosted(dialog)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // --- Observations ---

  std::string title() {
    return With([&] { return title_; });
  }
  std::string text(int id) {
    return With([&] { return texts_[id]; });
  }
  bool checked(int id) {
    return With([&] { return checked_[id]; });
  }
  bool enabled(int id) {
    return With([&] { return !disabled_[id]; });
  }
  std::pair<int, int> range(int id) {
    return With([&] { return ranges_[id]; });
  }
  int position(int id) {
    // Gives 0 for a bar that was never moved as well as for one set to 0.
    return With([&] { return positions_[id]; });
  }
  std::vector<std::string> lines() {
    return With([&] { return lists_[kIdMessageList]; });
  }
  std::vector<std::string> comboItems(int id) {
    return With([&] { return combos_[id]; });
  }
  std::vector<RecordedMessageBox> messageBoxes() {
    return With([&] { return messageBoxes_; });
  }
  std::deque<int> posted() {
    // A copy: the items stay queued for RunPosted, and a waiting close appears as kPostedClose.
    return With([&] { return posted_; });
  }
  bool destroyed() {
    return With([&] { return destroyed_; });
  }
  int fileChooserCalls() const { return fileChooserCalls_; }
  int folderChooserCalls() const { return folderChooserCalls_; }

  void SetLines(const std::vector<std::string>& lines) {
    // Replaces the whole list directly, without passing through ListBoxInsert.
    With([&] { lists_[kIdMessageList] = lines; });
  }

 private:
  // Must differ from every command id that is posted, because RunPosted tells a close from a
  // command by this value alone.
  static constexpr int kPostedClose = -1000;

  std::string title_;
  std::map<int, std::string> texts_;
  std::map<int, bool> checked_;
  std::map<int, bool> disabled_;
  std::map<int, std::pair<int, int>> ranges_;
  std::map<int, int> positions_;
  std::map<int, std::vector<std::string>> lists_;
  std::map<int, std::vector<std::string>> combos_;
  // A missing entry means no selection; a default of 0 would look like the first item.
  std::map<int, int> selections_;
  std::vector<RecordedMessageBox> messageBoxes_;
  std::deque<int> posted_;
  std::map<int, std::function<void()>> textHooks_;
  std::set<std::string> failComboAdds_;
  bool failComboSelect_ = false;
  bool failListCount_ = false;
  bool destroyed_ = false;
  FileChooser fileChooser_;
  FolderChooser folderChooser_;
  std::optional<std::string> documents_;
  int fileChooserCalls_ = 0;
  int folderChooserCalls_ = 0;
};

}  // namespace marivent::testing
