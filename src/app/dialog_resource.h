// Dialog 101 of the converter: its control ids, its texts and the template
// every window implementation lays the controls out from. Positions and sizes
// are dialog units (a quarter of the font's average character width
// horizontally, an eighth of its height vertically).
#pragma once

#include <span>

namespace marivent {

// Control ids.
constexpr int kIdEntryProgress = 1000;
constexpr int kIdArchiveProgress = 1001;
constexpr int kIdConvert = 1002;
constexpr int kIdAbort = 1003;
constexpr int kIdSaveLog = 1004;
constexpr int kIdFilesWritten = 1005;
constexpr int kIdArchiveCount = 1006;
constexpr int kIdClearLog = 1007;
constexpr int kIdDestination = 1009;
constexpr int kIdSource = 1010;
constexpr int kIdFormatBmp = 1011;
constexpr int kIdFormatPng = 1012;
constexpr int kIdFormatPngForAlpha = 1013;
constexpr int kIdMessageList = 1014;
constexpr int kIdPause = 1020;
constexpr int kIdPrompt = 1021;
constexpr int kIdCompressionLevel = 1026;
constexpr int kIdBatchConvert = 1027;
constexpr int kIdIncludeSubfolders = 1028;
constexpr int kIdNone = -1;  // labels and group boxes nobody addresses

inline constexpr char kDialogTitle[] = "「Marivent」変換ツール";
inline constexpr char kIdlePrompt[] = "変換ボタンを押してファイルを選択して下さい";
inline constexpr char kBusyPrompt[] = "変換しています";
inline constexpr char kErrorCaption[] = "エラー";

constexpr int kDialogWidth = 273;
constexpr int kDialogHeight = 341;
inline constexpr char kDialogFontName[] = "ＭＳ Ｐゴシック";
constexpr int kDialogFontPoints = 9;

enum class ControlKind {
  kDefaultPushButton,
  kPushButton,
  kPushLikeCheckBox,  // not automatic: the dialog sets its check state itself
  kAutoRadioButton,
  kAutoCheckBox,
  kGroupBox,
  kDropDownList,
  kListBox,  // neither sorted nor selectable
  kProgressBar,
  kStaticLeft,
  kStaticCenter,
};

// Style bits besides the kind.
constexpr unsigned kStyleTabStop = 1u << 0;
constexpr unsigned kStyleGroup = 1u << 1;  // starts a group (radio buttons: the exclusive set)
constexpr unsigned kStyleBorder = 1u << 2;
constexpr unsigned kStyleVScroll = 1u << 3;
constexpr unsigned kStyleHScroll = 1u << 4;
constexpr unsigned kStyleNoPrefix = 1u << 5;  // "&" is shown, not taken for a mnemonic

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* text;  // null: none
  int x;
  int y;
  int width;
  int height;
  unsigned styles;
};

// The controls in template order, which is also the tab order.
std::span<const ControlTemplate> DialogTemplate();

}  // namespace marivent
