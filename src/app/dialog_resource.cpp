/*
 * Holds the dialog's layout as a constant table and hands it out as a view, which stays valid for
 * the whole run because the table has static storage.
 */
#include "app/dialog_resource.h"

namespace marivent {
namespace {

using K = ControlKind;

// Each row gives id, kind, text, left, top, width, height and styles. A group box only frames its
// controls by position, so moving one means moving both: the format box spans 122 to 185, and its
// last button ends at 184. kStyleGroup on the first format button starts the set in which checking
// one clears the others; the two after it must stay without it. kStyleNoPrefix keeps an & in a
// path visible. The drop-down list's height of 71 includes its opened part, so it reaches past its
// box. Rows with kIdNone cannot be addressed by an id of their own.
constexpr ControlTemplate kControls[] = {
    {kIdConvert, K::kDefaultPushButton, "変換", 43, 95, 39, 19, kStyleTabStop},
    {kIdBatchConvert, K::kPushButton, "一括変換", 92, 95, 39, 19, kStyleTabStop},
    {kIdPause, K::kPushLikeCheckBox, "一時停止", 190, 95, 39, 19, kStyleTabStop},
    {kIdAbort, K::kPushButton, "中止", 141, 95, 39, 19, kStyleTabStop},
    {kIdFormatBmp, K::kAutoRadioButton, "全てBMPで出力", 13, 134, 181, 14,
     kStyleGroup | kStyleTabStop},
    {kIdFormatPng, K::kAutoRadioButton, "全てPNGで出力", 13, 151, 180, 16, 0},
    {kIdFormatPngForAlpha, K::kAutoRadioButton, "αチャンネル付きはPNGで出力(他はBMPで出力)", 13,
     168, 180, 16, 0},
    {kIdCompressionLevel, K::kDropDownList, nullptr, 227, 201, 33, 71,
     kStyleVScroll | kStyleTabStop},
    {kIdSaveLog, K::kPushButton, "ログ保存", 77, 314, 39, 19, kStyleTabStop},
    {kIdClearLog, K::kPushButton, "ログ消去", 155, 314, 39, 19, kStyleTabStop},
    {kIdMessageList, K::kListBox, nullptr, 7, 259, 259, 52,
     kStyleBorder | kStyleVScroll | kStyleHScroll | kStyleTabStop},
    {kIdEntryProgress, K::kProgressBar, "Progress1", 46, 47, 218, 8, kStyleBorder | kStyleGroup},
    {kIdArchiveProgress, K::kProgressBar, "Progress1", 46, 81, 218, 8, kStyleBorder},
    {kIdDestination, K::kStaticLeft, "", 47, 28, 218, 14, kStyleNoPrefix | kStyleGroup},
    {kIdSource, K::kStaticLeft, "", 47, 62, 218, 14, kStyleNoPrefix | kStyleGroup},
    {kIdFilesWritten, K::kStaticCenter, "0", 7, 44, 38, 13, kStyleGroup},
    {kIdArchiveCount, K::kStaticCenter, "0/0", 7, 78, 38, 13, kStyleGroup},
    {kIdNone, K::kStaticCenter, "変換先", 7, 28, 38, 13, kStyleGroup},
    {kIdNone, K::kStaticCenter, "変換元", 7, 62, 38, 13, kStyleGroup},
    {kIdNone, K::kGroupBox, "画像の出力フォーマット指定", 7, 122, 259, 63, 0},
    {kIdPrompt, K::kStaticCenter, "変換ボタンを押してファイルを選択してください", 53, 7, 165, 16,
     kStyleNoPrefix | kStyleGroup},
    {kIdNone, K::kGroupBox, "PNG圧縮の指定", 7, 189, 259, 31, 0},
    {kIdNone, K::kStaticLeft, "圧縮レベルの設定", 13, 199, 103, 17, kStyleGroup},
    {kIdNone, K::kGroupBox, "一括変換のオプション", 7, 225, 259, 31, 0},
    {kIdIncludeSubfolders, K::kAutoCheckBox, "下位フォルダを含む", 14, 237, 102, 14, kStyleTabStop},
};

}  // namespace

std::span<const ControlTemplate> DialogTemplate() { return kControls; }

}  // namespace marivent
