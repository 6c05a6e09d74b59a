/*
 * Checks the Win32 dialog at two levels. The first test reads the compiled dialog resource field
 * by field and compares it with DialogTemplate(), so that the two descriptions of the same layout
 * cannot drift apart. The others create the window with a MainDialog behind it, send it the
 * messages a user's actions would cause and read the result back from the controls. Sent messages
 * are handled before the call returns, but a job's end is awaited by pumping messages with
 * PumpUntil. Choosers and message boxes are scripted, so nothing waits for a person.
 */
#include "gui/win32/dialog_window.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_resource.h"
#include "app/main_dialog.h"
#include "core/platform.h"
#include "core/wide_text_win32.h"
#include "fixtures/temp_dir.h"
#include "job/job_fixtures.h"

namespace marivent {
namespace {

using platform::Utf8ToWide;
using platform::WideToUtf8;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::Utf8Path;
using testing::WriteFileBytes;

// Answers the choosers from a script and records message boxes.
class ScriptedDialogs : public Win32StandardDialogs {
 public:
  // The owner handle is reduced to whether there was one, which is what the test for a box without
  // owner asks.
  struct Box {
    bool owned;
    std::string text;
    std::string caption;
  };

  void ShowMessage(HWND owner, const std::string& text, const std::string& caption) override {
    boxes.push_back({owner != nullptr, text, caption});
  }
  ChooserAnswer ChooseFiles(HWND, const FileChooserSettings&,
                            std::vector<std::string>* paths) override {
    // With no files scripted, fileAnswer decides and *paths stays untouched; it is a cancel unless
    // a test changes it.
    if (files.empty()) return fileAnswer;
    *paths = files;
    return ChooserAnswer::kChosen;
  }
  ChooserAnswer ChooseFolder(HWND, const std::string&, std::string*) override {
    return ChooserAnswer::kCancelled;
  }

  std::vector<std::string> files;
  ChooserAnswer fileAnswer = ChooserAnswer::kCancelled;
  std::vector<Box> boxes;
};

// --- The resource ----------------------------------------------------------

// Reads the fields of a DLGTEMPLATE resource in order.
class TemplateReader {
 public:
  // The reader holds a bare position and no end, so the caller must ask for exactly the fields the
  // template has, in their order.
  explicit TemplateReader(const void* data) : at_(static_cast<const std::uint8_t*>(data)) {}

  std::uint16_t Word() {
    std::uint16_t value;
    // Copied byte by byte, so the read does not depend on how the position is aligned.
    std::memcpy(&value, at_, 2);
    at_ += 2;
    return value;
  }
  std::uint32_t Dword() {
    // The low word is read in a statement of its own because the two sides of | may be evaluated
    // in either order. The words 0x5678 and 0x1234 give 0x12345678.
    const std::uint32_t low = Word();
    return low | std::uint32_t{Word()} << 16;
  }
  // Coordinates are signed 16-bit values: the word 0xFFFF is read as -1.
  std::int16_t Short() { return static_cast<std::int16_t>(Word()); }
  // A zero-terminated UTF-16 text as UTF-8.
  std::string Text() {
    // The loop also consumes the closing zero, so the position ends on the field after the text.
    std::wstring text;
    while (const std::uint16_t c = Word()) text += static_cast<wchar_t>(c);
    return WideToUtf8(text);
  }
  // An ordinal (0xFFFF and a number) as "#number", or a text.
  std::string OrdinalOrText() {
    // Looks at the first word without moving on, because a text needs that word as its first
    // character. An empty field is a single zero word, which Text() turns into "".
    std::uint16_t first;
    std::memcpy(&first, at_, 2);
    if (first != 0xFFFF) return Text();
    // Skips the 0xFFFF marker; the word after it is the number, so 0xFFFF, 0x0080 gives "#128".
    Word();
    return "#" + std::to_string(Word());
  }
  // The distance is measured from the start of the template, so base must be the pointer the
  // reader began with. An offset of 30 moves to 32, and 32 stays.
  void AlignToDword(const void* base) {
    while ((at_ - static_cast<const std::uint8_t*>(base)) % 4 != 0) ++at_;
  }

 private:
  const std::uint8_t* at_;
};

std::string ExpectedClass(ControlKind kind) {
  switch (kind) {
    case ControlKind::kDropDownList:
      return "combobox";
    case ControlKind::kListBox:
      return "listbox";
    case ControlKind::kProgressBar:
      return "msctls_progress32";
    case ControlKind::kStaticLeft:
    case ControlKind::kStaticCenter:
      return "static";
    // Push buttons, check boxes, radio buttons and the group box are all of the one Windows class
    // "button"; their style tells them apart.
    default:
      return "button";
  }
}

// A template names a predefined class by its name or by its ordinal.
std::string ClassName(std::string name) {
  if (name == "#128") return "button";
  if (name == "#130") return "static";
  if (name == "#131") return "listbox";
  if (name == "#133") return "combobox";
  // Class names are compared without regard to case, so both sides use lower case. The cast to
  // unsigned char is needed because tolower is undefined for negative values.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

DWORD ExpectedStyle(const ControlTemplate& control) {
  DWORD style = WS_CHILD | WS_VISIBLE;
  switch (control.kind) {
    case ControlKind::kDefaultPushButton:
      style |= BS_DEFPUSHBUTTON;
      break;
    case ControlKind::kPushButton:
      style |= BS_PUSHBUTTON;
      break;
    case ControlKind::kPushLikeCheckBox:
      // BS_CHECKBOX, not the AUTO form: Windows does not toggle it on a click, so its state
      // changes only when the program sets it. The pause button test relies on this kind of
      // behaviour.
      style |= BS_CHECKBOX | BS_PUSHLIKE;
      break;
    case ControlKind::kAutoRadioButton:
      style |= BS_AUTORADIOBUTTON;
      break;
    case ControlKind::kAutoCheckBox:
      style |= BS_AUTOCHECKBOX;
      break;
    case ControlKind::kGroupBox:
      style |= BS_GROUPBOX;
      break;
    case ControlKind::kDropDownList:
      style |= CBS_DROPDOWNLIST;
      break;
    case ControlKind::kListBox:
      // Without LBS_NOINTEGRALHEIGHT Windows shrinks a list box to a whole number of lines, and
      // its size would differ from the template's.
      style |= LBS_NOSEL | LBS_NOINTEGRALHEIGHT;
      break;
    case ControlKind::kProgressBar:
      style |= PBS_SMOOTH;
      break;
    case ControlKind::kStaticLeft:
      style |= SS_LEFT | SS_CENTERIMAGE;
      break;
    case ControlKind::kStaticCenter:
      style |= SS_CENTER | SS_CENTERIMAGE;
      break;
  }
  // These flags are independent of the kind and are added on top of the class style chosen above.
  if (control.styles & kStyleTabStop) style |= WS_TABSTOP;
  if (control.styles & kStyleGroup) style |= WS_GROUP;
  if (control.styles & kStyleBorder) style |= WS_BORDER;
  if (control.styles & kStyleVScroll) style |= WS_VSCROLL;
  if (control.styles & kStyleHScroll) style |= WS_HSCROLL;
  // Makes a static control draw "&" as it is instead of underlining the next letter, which matters
  // for shown file names.
  if (control.styles & kStyleNoPrefix) style |= SS_NOPREFIX;
  return style;
}

TEST(Win32DialogResourceTest, MatchesTheDialogTemplate) {
  // A null name means the running program, so the dialog resource has to be linked into this test
  // executable.
  const HMODULE module = ::GetModuleHandleW(nullptr);
  const HRSRC found = ::FindResourceExW(module, MAKEINTRESOURCEW(5) /* RT_DIALOG */,
                                        MAKEINTRESOURCEW(kDialogResourceId),
                                        MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN));
  ASSERT_NE(found, nullptr) << "no Japanese dialog 101";
  // Resource memory belongs to the loaded module and needs no release.
  const void* data = ::LockResource(::LoadResource(module, found));
  ASSERT_NE(data, nullptr);

  // Each check below also moves the reader on by one field. Leaving one out or swapping two would
  // make the following comparisons read the wrong bytes.
  TemplateReader reader(data);
  EXPECT_EQ(reader.Dword(), DWORD{WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX |
                                  DS_MODALFRAME | DS_CENTER | DS_SETFONT});
  EXPECT_EQ(reader.Dword(), 0u);  // extended style
  const std::span<const ControlTemplate> controls = DialogTemplate();
  EXPECT_EQ(reader.Word(), controls.size());
  EXPECT_EQ(reader.Short(), 0);
  EXPECT_EQ(reader.Short(), 0);
  EXPECT_EQ(reader.Short(), kDialogWidth);
  EXPECT_EQ(reader.Short(), kDialogHeight);
  EXPECT_EQ(reader.OrdinalOrText(), "");  // no menu
  EXPECT_EQ(reader.OrdinalOrText(), "");  // the standard dialog class
  EXPECT_EQ(reader.Text(), "");           // no caption
  // The font size and name are present in the template because its style contains DS_SETFONT;
  // without that flag the controls would begin here.
  EXPECT_EQ(reader.Word(), kDialogFontPoints);
  EXPECT_EQ(reader.Text(), kDialogFontName);

  for (const ControlTemplate& control : controls) {
    SCOPED_TRACE(control.id);
    // Every control entry starts on a 4-byte boundary, while the texts before it may end between
    // two.
    reader.AlignToDword(data);
    EXPECT_EQ(reader.Dword(), ExpectedStyle(control));
    EXPECT_EQ(reader.Dword(), 0u);
    EXPECT_EQ(reader.Short(), control.x);
    EXPECT_EQ(reader.Short(), control.y);
    EXPECT_EQ(reader.Short(), control.width);
    EXPECT_EQ(reader.Short(), control.height);
    // Ids are stored in 16 bits; the signed cast lets a stored 0xFFFF compare equal to -1.
    EXPECT_EQ(static_cast<std::int16_t>(reader.Word()), control.id);
    EXPECT_EQ(ClassName(reader.OrdinalOrText()), ExpectedClass(control.kind));
    // A null text in the table matches an empty field in the resource.
    EXPECT_EQ(reader.OrdinalOrText(), control.text == nullptr ? "" : control.text);
    EXPECT_EQ(reader.Word(), 0u);  // no creation data
  }
}

// --- The window ------------------------------------------------------------

class Win32DialogWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto scripted = std::make_unique<ScriptedDialogs>();
    dialogs_ = scripted.get();
    window_ = std::make_unique<Win32DialogWindow>(std::move(scripted));
    dialog_ = std::make_unique<MainDialog>(
        *window_, MainDialogOptions{dir_.str() + "out\\", dir_.str() + "log.txt"});
    // Creation is given the init handler, which uses dialog_, so the MainDialog has to exist by
    // then. It in turn refers to the window object, which is therefore made before it.
    ASSERT_TRUE(window_->Create(
        ::GetModuleHandleW(nullptr),
        {[this] { dialog_->OnInitDialog(); }, [this](int id) { dialog_->OnCommand(id); },
         [this] { dialog_->OnClose(); },
         [this](const std::vector<std::string>& paths) { dialog_->ConvertGivenPaths(paths); }}));
    // Kept separately because the window object's own handle becomes null on closing, and the last
    // test still asks Windows about the old one.
    hwnd_ = window_->GetHandle();
  }

  void TearDown() override {
    // Let a job end before the window goes: its callbacks need the window.
    if (dialog_->IsPaused()) dialog_->OnCommand(kIdPause);
    EXPECT_TRUE(PumpUntil([this] { return !dialog_->IsBusy(); }));
    // The dialog refers to the window, so it goes first.
    dialog_.reset();
    window_.reset();
    MSG message;
    // Empties the thread's queue, which all tests share: a leftover WM_QUIT would otherwise be
    // picked up by the next test's pump.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  // Runs the dialog's messages, as the program's loop does, until done
  // answers true; false after 20 s.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      MSG message;
      while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // PeekMessage hands out WM_QUIT like any other message. It is recorded and the loop goes
        // on, since done alone decides when the wait is over.
        if (message.message == WM_QUIT) quitCode_ = static_cast<int>(message.wParam);
        // IsDialogMessageW dispatches what it handles, so only messages it declines are dispatched
        // here. Once the window is closed there is no handle to ask with, and every message takes
        // the plain way.
        if (window_->GetHandle() == nullptr ||
            !::IsDialogMessageW(window_->GetHandle(), &message)) {
          ::TranslateMessage(&message);
          ::DispatchMessageW(&message);
        }
      }
      // Asked after the queue is drained and before the clock, so a condition that already holds
      // succeeds even at the deadline. Otherwise the loop waits at most 10 ms at a time, and so
      // also notices a change that came without a message.
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }

  HWND Item(int id) {
    const HWND item = ::GetDlgItem(hwnd_, id);
    EXPECT_NE(item, nullptr) << id;
    return item;
  }
  std::string Text(HWND window) {
    // Room for 1023 characters and the closing zero; a longer text would come back cut off.
    wchar_t text[1024] = {};
    ::GetWindowTextW(window, text, 1024);
    return WideToUtf8(text);
  }
  std::string Text(int id) { return Text(Item(id)); }
  LRESULT Send(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::SendMessageW(Item(id), message, wParam, lParam);
  }
  // BM_CLICK makes the button act as if pressed and released, so its parent gets the usual
  // WM_COMMAND before this returns.
  void Click(int id) { Send(id, BM_CLICK); }

  TempDir dir_;
  ScriptedDialogs* dialogs_ = nullptr;
  std::unique_ptr<Win32DialogWindow> window_;
  std::unique_ptr<MainDialog> dialog_;
  HWND hwnd_ = nullptr;
  // -1 means that no WM_QUIT has been seen.
  int quitCode_ = -1;
};

TEST_F(Win32DialogWindowTest, OpensInTheDefaultState) {
  EXPECT_EQ(Text(hwnd_), "「Marivent」変換ツール");
  EXPECT_EQ(Text(kIdPrompt), "変換ボタンを押してファイルを選択して下さい");
  EXPECT_EQ(Send(kIdFormatBmp, BM_GETCHECK), BST_CHECKED);
  EXPECT_EQ(Send(kIdFormatPng, BM_GETCHECK), BST_UNCHECKED);
  EXPECT_EQ(Send(kIdIncludeSubfolders, BM_GETCHECK), BST_CHECKED);
  EXPECT_EQ(Text(kIdIncludeSubfolders), "下位フォルダを含む");
  EXPECT_EQ(Send(kIdCompressionLevel, CB_GETCOUNT), 10);
  // CB_GETCURSEL answers an index. The text at index 9 is read as well, to show that here index
  // and compression level are the same number.
  EXPECT_EQ(Send(kIdCompressionLevel, CB_GETCURSEL), 9);
  wchar_t level[4] = {};
  Send(kIdCompressionLevel, CB_GETLBTEXT, 9, reinterpret_cast<LPARAM>(level));
  EXPECT_EQ(WideToUtf8(level), "9");
  EXPECT_FALSE(::IsWindowEnabled(Item(kIdAbort)));
  EXPECT_TRUE(::IsWindowEnabled(Item(kIdConvert)));
  for (int id : {kIdEntryProgress, kIdArchiveProgress}) {
    EXPECT_EQ(Send(id, PBM_GETPOS), 0);
    // PBM_GETRANGE answers the upper limit for FALSE and the lower one for TRUE.
    EXPECT_EQ(Send(id, PBM_GETRANGE, FALSE), 100);
    EXPECT_EQ(Send(id, PBM_GETRANGE, TRUE), 0);
  }
  EXPECT_EQ(Text(kIdFilesWritten), "0");
  EXPECT_EQ(Text(kIdArchiveCount), "0/0");
  EXPECT_TRUE(::IsWindowVisible(hwnd_));
}

TEST_F(Win32DialogWindowTest, ConvertsTheChosenFilesAndSavesTheLogInCodePage932) {
  const std::filesystem::path in = dir_.path() / "in";
  std::filesystem::create_directories(in);
  WriteFileBytes(in / "data.arc",
                 testing::MakeArchive({{"readme.txt", testing::ToBytes("converted by the dialog")},
                                       {"notes.dat", testing::ToBytes("second entry")}}));
  // A name outside the system's narrow code page, shown and logged intact.
  const std::filesystem::path odd = in / std::filesystem::path(u8"表-\u00E9.txt");
  WriteFileBytes(odd, {'n', 'o'});
  const std::string notArchive = Utf8Path(odd);
  dialogs_->files = {Utf8Path(in / "data.arc"), notArchive};

  Click(kIdConvert);
  ASSERT_TRUE(PumpUntil([this] { return !dialog_->IsBusy(); }));

  const std::vector<std::uint8_t> written =
      ReadFileBytes(dir_.path() / "out" / "data_arc" / "readme.txt");
  EXPECT_EQ(std::string(written.begin(), written.end()), "converted by the dialog");
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "out" / "data_arc" / "notes.dat"));
  const std::string line = "対応していないファイルです(" + notArchive + ")";
  ASSERT_EQ(Send(kIdMessageList, LB_GETCOUNT), 1);
  EXPECT_EQ(window_->ListBoxText(kIdMessageList, 0), line);
  // Two files from data.arc; the file that is no archive adds to the archive count below but not
  // to this one.
  EXPECT_EQ(Text(kIdFilesWritten), "2");
  EXPECT_EQ(Text(kIdArchiveCount), "2/2");
  EXPECT_EQ(Send(kIdArchiveProgress, PBM_GETPOS), 100);
  EXPECT_EQ(Send(kIdEntryProgress, PBM_GETPOS), 100);
  EXPECT_EQ(Text(kIdSource), notArchive);
  EXPECT_EQ(Text(kIdDestination), dir_.str() + "out\\data_arc\\notes.dat");
  EXPECT_EQ(Text(kIdPrompt), "変換ボタンを押してファイルを選択して下さい");
  EXPECT_TRUE(::IsWindowEnabled(Item(kIdConvert)));
  EXPECT_FALSE(::IsWindowEnabled(Item(kIdAbort)));
  EXPECT_TRUE(dialogs_->boxes.empty());

  Click(kIdSaveLog);
  // The file can be read at once, because the click is a sent message and returns after its
  // handler has run.
  const std::vector<std::uint8_t> log = ReadFileBytes(dir_.path() / "log.txt");
  // é has no CP932 form: the system's stand-in takes its place.
  const std::optional<std::string> expected =
      platform::Utf8ToCp932("対応していないファイルです(" + dir_.str() + "in\\表-?.txt)\r\n");
  ASSERT_TRUE(expected);
  EXPECT_EQ(std::string(log.begin(), log.end()), *expected);
}

// A drop of paths as the shell hands it to a window: a DROPFILES block with
// the paths after it, each ending in a zero, the list in one more. The
// window frees it (DragFinish).
HGLOBAL MakeDrop(const std::vector<std::string>& paths) {
  // For the paths "a" and "b" the list is a, 0, b, 0, 0; the second zero in a row marks its end.
  std::wstring list;
  for (const std::string& path : paths) {
    list += Utf8ToWide(path).value();
    list += L'\0';
  }
  list += L'\0';
  // GHND gives movable memory filled with zeros, so the fields not set below, the drop point among
  // them, are zero. The size counts list's characters, zeros included, times the width of one.
  const HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
  // An offset from the start of the block, not a pointer: the list begins right behind the
  // structure.
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(),
              list.size() * sizeof(wchar_t));
  ::GlobalUnlock(memory);
  return memory;
}

TEST_F(Win32DialogWindowTest, DroppedFilesConvertWhenIdleAndAreIgnoredWhileAJobRuns) {
  const std::filesystem::path in = dir_.path() / "in";
  std::filesystem::create_directories(in);
  const std::vector<std::uint8_t> archive =
      testing::MakeArchive({{"readme.txt", testing::ToBytes("dropped")}});
  WriteFileBytes(in / "data.arc", archive);
  WriteFileBytes(in / "more.arc", archive);
  // Windows lets a user drop files only on a window with this style. The test sends WM_DROPFILES
  // directly and would not notice if it were missing.
  EXPECT_NE(::GetWindowLongW(hwnd_, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);

  // Held by the pause button, the first drop's job is still running when the
  // second drop comes.
  Click(kIdPause);
  ::SendMessageW(hwnd_, WM_DROPFILES,
                 reinterpret_cast<WPARAM>(MakeDrop({Utf8Path(in / "data.arc")})), 0);
  // WM_DROPFILES was sent, not posted, so the handler has already started the job; the pause keeps
  // it from finishing.
  ASSERT_TRUE(dialog_->IsBusy());
  ::SendMessageW(hwnd_, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({Utf8Path(in)})), 0);
  Click(kIdPause);
  ASSERT_TRUE(PumpUntil([this] { return !dialog_->IsBusy(); }));

  const std::vector<std::uint8_t> written =
      ReadFileBytes(dir_.path() / "out" / "data_arc" / "readme.txt");
  EXPECT_EQ(std::string(written.begin(), written.end()), "dropped");
  // more.arc was part of the second drop alone, so its folder would show that this drop had not
  // been ignored.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "out" / "more_arc"));
  EXPECT_EQ(Text(kIdArchiveCount), "1/1");

  // Idle again: a dropped folder is converted as the batch button converts it.
  ::SendMessageW(hwnd_, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({Utf8Path(in)})), 0);
  ASSERT_TRUE(PumpUntil([this] { return !dialog_->IsBusy(); }));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "out" / "more_arc" / "readme.txt"));
  // data.arc is now converted for the second time, and the existing readme.txt makes the new one
  // take an underscore.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "out" / "data_arc" / "_readme.txt"));
  EXPECT_TRUE(dialogs_->boxes.empty());
}

TEST_F(Win32DialogWindowTest, PauseButtonChangesOnlyThroughTheDialog) {
  Click(kIdPause);
  // The button does not toggle by itself, so a checked state shows that the command reached
  // MainDialog and that it set the button.
  EXPECT_EQ(Send(kIdPause, BM_GETCHECK), BST_CHECKED);
  EXPECT_TRUE(dialog_->IsPaused());
  Click(kIdPause);
  EXPECT_EQ(Send(kIdPause, BM_GETCHECK), BST_UNCHECKED);
  EXPECT_FALSE(dialog_->IsPaused());
}

TEST_F(Win32DialogWindowTest, FailedChooserShowsABoxWithoutOwner) {
  dialogs_->fileAnswer = ChooserAnswer::kFailed;
  Click(kIdConvert);
  ASSERT_EQ(dialogs_->boxes.size(), 1u);
  // With no files scripted the chooser reports failure, and the resulting box must have been given
  // a null owner.
  EXPECT_FALSE(dialogs_->boxes.front().owned);
  EXPECT_EQ(dialogs_->boxes.front().text, "GetOpenFileNameがエラーを起こしました。");
  EXPECT_EQ(dialogs_->boxes.front().caption, "エラー");
}

TEST_F(Win32DialogWindowTest, CancelDoesNothingAndClosingWhenIdleEndsTheLoop) {
  // Escape reaches a dialog as the command IDCANCEL, which this one ignores.
  ::SendMessageW(hwnd_, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(::IsWindow(hwnd_));
  ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  // WM_CLOSE was posted, so it is handled inside this pump, which then runs on until WM_QUIT has
  // come.
  ASSERT_TRUE(PumpUntil([this] { return quitCode_ != -1; }));
  EXPECT_EQ(quitCode_, 0);
  EXPECT_FALSE(::IsWindow(hwnd_));
  EXPECT_EQ(window_->GetHandle(), nullptr);
}

}  // namespace
}  // namespace marivent
