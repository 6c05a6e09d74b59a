/*
 * Shows the system's message box, open-file dialog and folder browser, turning text into wide
 * characters on the way in and chosen paths into UTF-8 on the way out. SystemDialogs keeps no
 * state: each call owns its buffers until the modal dialog returns. The choosers write their
 * result only when they answer kChosen.
 */
#include "gui/win32/standard_dialogs.h"

#include "core/path_rules.h"
#include "core/wide_text_win32.h"

namespace marivent {
namespace {

using platform::WideToUtf8;

// The result buffer of the open-file dialog, in characters.
constexpr DWORD kFileBufferLength = 32768;
// The folder browser's display-name buffer, which also receives the path.
constexpr std::size_t kFolderBufferLength = 32769;

std::wstring Wide(const std::string& text) { return platform::DisplayText(text.c_str()); }

// The "description\0pattern\0...\0" list the open-file dialog takes.
std::wstring FilterList(const std::vector<FileFilter>& filters) {
  // A description "Arc" with the pattern "*.arc" becomes "Arc\0*.arc\0\0". An empty description or
  // pattern would put its zero where the dialog expects the end of the list.
  std::wstring list;
  for (const FileFilter& filter : filters) {
    list += Wide(filter.description);
    list += L'\0';
    list += Wide(filter.pattern);
    list += L'\0';
  }
  list += L'\0';
  return list;
}

// One chosen file is its full path; several are the folder followed by their
// names, each closed by a zero.
std::vector<std::string> ChosenPaths(const wchar_t* buffer) {
  std::vector<std::wstring> texts;
  for (const wchar_t* text = buffer; *text != L'\0'; text += std::wcslen(text) + 1)
    texts.emplace_back(text);
  if (texts.size() <= 1)
    return texts.empty() ? std::vector<std::string>{} : std::vector{WideToUtf8(texts[0])};
  // The folder C:\in followed by a.arc and b.arc gives two full paths. A drive root already ends
  // in a separator, so none is added there.
  std::string folder = WideToUtf8(texts[0]);
  if (!EndsWithSeparator(folder)) folder += kPathSeparator;
  std::vector<std::string> paths;
  for (std::size_t i = 1; i < texts.size(); ++i) paths.push_back(folder + WideToUtf8(texts[i]));
  return paths;
}

class SystemDialogs final : public Win32StandardDialogs {
 public:
  void ShowMessage(HWND owner, const std::string& text, const std::string& caption) override {
    ::MessageBoxW(owner, Wide(text).c_str(), Wide(caption).c_str(), MB_OK);
  }

  ChooserAnswer ChooseFiles(HWND owner, const FileChooserSettings& settings,
                            std::vector<std::string>* paths) override {
    std::vector<wchar_t> buffer(kFileBufferLength, L'\0');
    // Named variables, because the structure holds bare pointers to this text until
    // GetOpenFileNameW returns.
    const std::wstring filters = FilterList(settings.filters);
    const std::wstring title = Wide(settings.title);
    OPENFILENAMEW dialog = {};
    // The structure as it was before the places bar.
    dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    dialog.hwndOwner = owner;
    dialog.hInstance = ::GetModuleHandleW(nullptr);
    dialog.lpstrFilter = filters.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = buffer.data();
    // One less than the buffer, so its last character stays zero.
    dialog.nMaxFile = kFileBufferLength - 1;
    dialog.lpstrInitialDir = L"";
    dialog.lpstrTitle = title.c_str();
    // With OFN_EXPLORER a multiple selection comes back separated by zeros, the form ChosenPaths
    // splits; the old style uses spaces.
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT;
    if (!::GetOpenFileNameW(&dialog)) {
      // Zero means that the user closed or cancelled the dialog. Other codes are real failures,
      // such as a selection too long for the buffer.
      return ::CommDlgExtendedError() == 0 ? ChooserAnswer::kCancelled : ChooserAnswer::kFailed;
    }
    *paths = ChosenPaths(buffer.data());
    return ChooserAnswer::kChosen;
  }

  ChooserAnswer ChooseFolder(HWND owner, const std::string& title, std::string* folder) override {
    std::vector<wchar_t> buffer(kFolderBufferLength, L'\0');
    const std::wstring wideTitle = Wide(title);
    BROWSEINFOW browse = {};
    browse.hwndOwner = owner;
    browse.pidlRoot = nullptr;  // the whole shell namespace
    browse.pszDisplayName = buffer.data();
    browse.lpszTitle = wideTitle.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE item = ::SHBrowseForFolderW(&browse);
    if (item == nullptr) return ChooserAnswer::kCancelled;
    // The path overwrites the display name, which is not used. The result is kept so that the item
    // is freed on failure too.
    const bool found = ::SHGetPathFromIDListW(item, buffer.data()) != 0;
    ::CoTaskMemFree(item);  // the shell's allocator
    if (!found) return ChooserAnswer::kFailed;
    *folder = WideToUtf8(buffer.data());
    return ChooserAnswer::kChosen;
  }
};

}  // namespace

std::unique_ptr<Win32StandardDialogs> CreateWin32StandardDialogs() {
  return std::make_unique<SystemDialogs>();
}

}  // namespace marivent
