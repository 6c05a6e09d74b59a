/*
 * Keeps the program's messages in Japanese and English and turns a message with its arguments into
 * text for one kind of front end. The table is indexed by message id, and a check made while
 * compiling holds its order and its argument counts, so a lookup needs no search. FormatMessage
 * and DialogText both go through AppendText, which walks a row's text once, fills its holes from
 * the arguments and treats the place tag as the front end needs. DescribeMessage skips the wording
 * and builds on the rows' keys. The table is constant, so the functions share no changing state
 * and may be called in any order.
 */
#include "core/messages.h"

#include <array>
#include <cstddef>
#include <ostream>
#include <string_view>

namespace marivent {
namespace {

// Where in the program a message of the dialog says it was raised: the
// dialog shows the tag as it always did; the command line and the browser
// show the message without it (what stands for the tag there is second).
struct Place {
  // Has to stand in the row's Japanese text exactly once, character for character, or TableIsWhole
  // stops the build. The parentheses are part of it: they keep "(ARC展開)" from being found inside
  // "(ARC展開オブジェクト作成)". It may not contain %s, because leaving the tag out would then leave out an
  // argument's hole too.
  const char* tag;
  // Written where the tag stood, in Japanese text outside the dialog; an empty string simply takes
  // the tag out. It is copied as it is and not scanned, so a %s put here would be shown and not
  // filled, and TableIsWhole does not look at it.
  const char* instead;
};
// For kCannotOpenInput the dialog shows "ファイルが開けませんでした(抽出スレッド最上位)", while FormatMessage in
// Japanese gives "ファイルが開けませんでした". The English text has no tag to take out, so this constant has no
// effect on it.
constexpr Place kAtJob{"(抽出スレッド最上位)", ""};
// Its row, kPurposeWalk, is a noun phrase and not a sentence, because it fills the purpose of
// kOutOfMemoryFor. The tag then ends up in the middle of the outer message and is kept or dropped
// there by the same rule, as AppendText calls itself for such an argument.
constexpr Place kAtWalkCreation{"(ARC展開オブジェクト作成)", ""};
// With the tag taken out, kEntryNotWritten reads "データの出力エラー" in a Japanese line. Only the tag
// goes: a space or a mark written beside it in a row's text would stay behind, which is why the
// rows put the tag straight after the words.
constexpr Place kAtWalk{"(ARC展開)", ""};
// Shared by errors and by kPurposeReader. That row's words, "ARCデコーダオブジェクト領域", begin like the tag
// without its opening parenthesis, and the parenthesis is what lets the check find the tag just
// once in it.
constexpr Place kAtReaderCreation{"(ARCデコーダオブジェクト作成)", ""};
// Three rows say in English that the stream position cannot be restored:
// kStreamNotRestoredOpening, kStreamNotRestoredClosing and kStreamNotRestoredIndex. In the dialog
// their tags tell them apart, and this one marks the closing. Where the tag is dropped, the keys
// that DescribeMessage shows still differ.
constexpr Place kAtReaderDeletion{"(ARCデコーダ削除)", ""};
// Used by the errors of reading the index and by kPurposeIndex. A request for 4096 bytes that
// failed there reads "out of memory (for the index, 4096 bytes)" in English, and in the dialog the
// purpose carries this tag inside the outer parentheses.
constexpr Place kAtIndex{"(ARCインデックス読み込み)", ""};
// Two purposes use it, kPurposeStoredData and kPurposeDecodedData, so a memory message tells which
// of the two buffers could not be had. Their words differ in both languages, and the difference
// therefore survives where the tag is dropped.
constexpr Place kAtEntryDecoding{"(ARCデータ展開)", ""};
// For rows whose Japanese text ends with the tag. A row that goes on with "/" and a path needs the
// constant below instead: with this one, kOutputNotCreated would read "出力ファイル作成エラー/" and then the
// path, as if the slash belonged to the path.
constexpr Place kAtFileOutput{"(ファイル出力)", ""};
// Before the path the dialog writes "/": a path of its own begins with one.
constexpr Place kAtFileOutputBeforePath{"(ファイル出力)/", ": "};
// Some rows go on after this tag with ": %s". The colon is in the text and not in the tag, so it
// remains when the tag is taken out, and kImageNotCreated reads "出力ファイルストリームのオープンエラー: " followed
// by the path. That is why nothing has to be put in the tag's place here.
constexpr Place kAtImageOutput{"(画像出力)", ""};
// Begins with the same words as the next tag, but the text before the closing parenthesis is
// longer, so neither is found inside the other. A row given the wrong one of the two does not
// compile, since its text then lacks the tag.
constexpr Place kAtListingCall{"(ディレクトリリスティング呼び出し)", ""};
// Also used by the two rows that have a separate wording for lines, kListingCannotRead and
// kListingCannotReadOn. For them the tag matters only to the check of the dialog's text: outside
// the dialog AppendText takes the other wording, which has no tag to replace.
constexpr Place kAtListing{"(ディレクトリリスティング)", ""};

// A row without a place. The key is the id's own spelling without its first letter: #name makes
// "kStoppedByUser" and the address of its character 1 gives "StoppedByUser". Renaming an id thus
// changes what DescribeMessage returns. The empty place strings turn the tag test in AppendText
// off, and the null pointer means that there is no separate wording for lines. The values must
// follow the order of the fields of MessageText, as they are not named.
#define MARIVENT_MESSAGE(name, arguments, japanese, english) \
  MessageText { MessageId::name, &#name[1], arguments, japanese, english, "", "", nullptr }
// A row with a place. The macro does not add the tag to the text: japanese is written in full with
// the tag in it, just as the dialog shows it, and the tag is given again so that AppendText can
// find it. place has to be a constexpr Place, because its pointers go into a constexpr table.
#define MARIVENT_PLACED(name, arguments, place, japanese, english)                          \
  MessageText {                                                                             \
    MessageId::name, &#name[1], arguments, japanese, english, (place).tag, (place).instead, \
        nullptr                                                                             \
  }
// A placed message whose dialog text names system calls: japaneseInLine is
// what a user of another front end reads instead.
#define MARIVENT_PLACED_WORDED(name, arguments, place, japanese, japaneseInLine, english)   \
  MessageText {                                                                             \
    MessageId::name, &#name[1], arguments, japanese, english, (place).tag, (place).instead, \
        japaneseInLine                                                                      \
  }

// To add a message, put its id and its row at the same position: TableIsWhole compares the two
// orders. The third value names the arguments, separated by commas, and both texts need one %s for
// each name. Only the number of holes is compared, not their meaning. Holes are filled from left
// to right in both languages, so a translation must take its arguments in the same order as the
// other one. The row of kNone stays first, because MessageRow falls back on it for a number
// outside the table.
constexpr MessageText kTable[] =
    {
        MARIVENT_MESSAGE(kNone, "", "", ""),
        // The job's thread.
        MARIVENT_MESSAGE(kStoppedByUser, "", "ユーザによる中断が発生しました",
                         "stopped by the user"),
        MARIVENT_PLACED(kCannotInitPaths, "", kAtJob,
                        "パス管理オブジェクトの初期化に失敗しました(抽出スレッド最上位)",
                        "cannot set up the output paths"),
        MARIVENT_PLACED(
            kNoExeFolder, "", kAtJob,
            "実行ファイルの置かれているディレクトリの取得に失敗しました(抽出スレッド最上位)",
            "cannot find the program's folder"),
        MARIVENT_PLACED(kCannotSetOutputRoot, "", kAtJob,
                        "出力先ディレクトリの設定に失敗しました(抽出スレッド最上位)",
                        "cannot use the output folder"),
        MARIVENT_PLACED(kNoInputPathMemory, "", kAtJob,
                        "入力ファイルパス用のメモリが確保できませんでした(抽出スレッド最上位)",
                        "out of memory for an input path"),
        MARIVENT_PLACED(kCannotCreateFileStream, "", kAtJob,
                        "ファイルストリームが作成できませんでした(抽出スレッド最上位)",
                        "cannot create a file stream"),
        MARIVENT_PLACED(kCannotOpenInput, "", kAtJob,
                        "ファイルが開けませんでした(抽出スレッド最上位)", "cannot open the file"),
        MARIVENT_PLACED(kCannotRecordFileName, "", kAtJob,
                        "エラーファイル名の設定に失敗しました(抽出スレッド最上位)",
                        "cannot record the file's name"),
        MARIVENT_PLACED(kCannotSetArchiveFolder, "", kAtJob,
                        "アーカイブ用相対ディレクトリの設定に失敗しました(抽出スレッド最上位)",
                        "cannot set the archive's output folder"),
        MARIVENT_MESSAGE(kNotAnArchive, "", "対応していないファイルです",
                         "not an archive this program reads"),
        MARIVENT_PLACED(kJobOutOfMemory, "", kAtJob,
                        "メモリが足りないため変換を続けられません(抽出スレッド最上位)",
                        "out of memory; the job cannot go on"),
        // The archive walk.
        MARIVENT_PLACED(kPurposeWalk, "", kAtWalkCreation,
                        "展開オブジェクト領域(ARC展開オブジェクト作成)", "the archive walk"),
        MARIVENT_PLACED(kNoEntryName, "", kAtWalk, "ファイル名が取得できません(ARC展開)",
                        "cannot read the entry's name"),
        MARIVENT_PLACED(kCannotRecordEntryName, "", kAtWalk, "エラーファイル名設定エラー(ARC展開)",
                        "cannot record the entry's name"),
        MARIVENT_PLACED(kCannotSetNestedFolder, "", kAtWalk,
                        "追加相対ディレクトリ設定エラー(ARC展開)",
                        "cannot set the nested archive's folder"),
        MARIVENT_PLACED(kEntryNotWritten, "", kAtWalk, "データの出力エラー(ARC展開)",
                        "cannot write the entry"),
        MARIVENT_PLACED(kNestedTooDeep, "", kAtWalk, "アーカイブの入れ子が深すぎます(ARC展開)",
                        "archives nested too deeply"),
        MARIVENT_PLACED(kEntryOutOfMemory, "", kAtWalk,
                        "メモリが足りないためエントリを処理できません(ARC展開)",
                        "out of memory for the entry"),
        // The limits.
        MARIVENT_MESSAGE(kPixelLimit, "limit", "画像の画素数が上限(%s画素)を超えるため出力しません",
                         "more pixels than the limit of %s (--max-pixels); not converted"),
        MARIVENT_MESSAGE(
            kFileLimit, "limit",
            "出力ファイル数が上限(%s個)に達したため、このアーカイブの残りは出力しません",
            "the file limit (--max-files %s) is reached; the rest of the archive is not written"),
        MARIVENT_MESSAGE(
            kByteLimit, "limit",
            "出力サイズが上限(%sバイト)に達したため、このアーカイブの残りは出力しません",
            "the byte limit (--max-bytes %s) is reached; the rest of the archive is not written"),
        // The archive reader.
        MARIVENT_PLACED(kStreamSizeUnreadable, "", kAtReaderCreation,
                        "ストリームからのサイズ、 位置取得エラー(ARCデコーダオブジェクト作成)",
                        "cannot read the size or position of the stream"),
        MARIVENT_PLACED(kStreamPositionInvalid, "", kAtReaderCreation,
                        "ストリーム位置が不正(ARCデコーダオブジェクト作成)",
                        "invalid stream position"),
        MARIVENT_PLACED(kPurposeReader, "", kAtReaderCreation,
                        "ARCデコーダオブジェクト領域(ARCデコーダオブジェクト作成)",
                        "the archive reader"),
        MARIVENT_PLACED(kStreamNotRestoredOpening, "", kAtReaderCreation,
                        "ストリーム位置復元エラー(ARCデコーダオブジェクト作成)",
                        "cannot restore the stream position"),
        MARIVENT_PLACED(kStreamNotRestoredClosing, "", kAtReaderDeletion,
                        "ストリーム位置の復元に失敗(ARCデコーダ削除)",
                        "cannot restore the stream position"),
        MARIVENT_PLACED(kCannotSeekIndex, "", kAtIndex,
                        "ストリーム位置初期化エラー(ARCインデックス読み込み)",
                        "cannot seek to the index"),
        MARIVENT_PLACED(kCannotReadHeader, "", kAtIndex,
                        "ヘッダが読み込めない(ARCインデックス読み込み)", "cannot read the header"),
        MARIVENT_PLACED(kPurposeIndex, "", kAtIndex, "インデックス領域(ARCインデックス読み込み)",
                        "the index"),
        MARIVENT_PLACED(kCannotReadIndex, "", kAtIndex,
                        "インデックスが読み込めない(ARCインデックス読み込み)",
                        "cannot read the index"),
        MARIVENT_PLACED(kStreamNotRestoredIndex, "", kAtIndex,
                        "ストリーム位置復元エラー(ARCインデックス読み込み)",
                        "cannot restore the stream position"),
        MARIVENT_PLACED(kNoSuchEntryNumber, "", kAtEntryDecoding,
                        "指定されたファイル番号は無効です(ARCデータ展開)",
                        "no entry of that number"),
        MARIVENT_PLACED(kCannotSeekEntry, "", kAtEntryDecoding,
                        "データ位置までシークできない(ARCデータ展開)",
                        "cannot seek to the entry's data"),
        MARIVENT_PLACED(kPurposeStoredData, "", kAtEntryDecoding, "展開元データ領域(ARCデータ展開)",
                        "the stored data"),
        MARIVENT_PLACED(kPurposeDecodedData, "", kAtEntryDecoding,
                        "展開先データ領域(ARCデータ展開)", "the decoded data"),
        MARIVENT_PLACED(kCannotReadStored, "", kAtEntryDecoding,
                        "展開元データ読み込みに失敗(ARCデータ展開)", "cannot read the stored data"),
        MARIVENT_PLACED(kDecodingFailed, "", kAtEntryDecoding, "lzデコードに失敗(ARCデータ展開)",
                        "LZSS decoding failed"),
        MARIVENT_PLACED(kCannotCreateEntryStream, "", kAtEntryDecoding,
                        "出力ストリームの作成エラー(ARCデータ展開)",
                        "cannot create the output stream"),
        // The entry writer.
        MARIVENT_PLACED(kEntrySizeUnreadable, "", kAtFileOutput,
                        "入力ストリームからサイズ、 位置の取得エラー(ファイル出力)",
                        "cannot read the size or position of the entry"),
        MARIVENT_PLACED(kEntryOffsetBeyondSize, "", kAtFileOutput,
                        "入力ストリームのオフセットがサイズを超えている(ファイル出力)",
                        "the entry's offset is beyond its size"),
        MARIVENT_PLACED(kOutputStreamNotBuilt, "", kAtFileOutput,
                        "出力ストリームの構築エラー(ファイル出力)",
                        "cannot create the output stream"),
        MARIVENT_PLACED(kPngTestFailed, "", kAtFileOutput, "PNGチェック時のエラー(ファイル出力)",
                        "error while testing for PNG"),
        MARIVENT_PLACED(kOggTestFailed, "", kAtFileOutput, "Oggチェック時のエラー(ファイル出力)",
                        "error while testing for Ogg"),
        MARIVENT_PLACED(kWaveTestFailed, "", kAtFileOutput,
                        "RIFF-WAVEチェック時のエラー(ファイル出力)",
                        "error while testing for RIFF-WAVE"),
        MARIVENT_PLACED(kBitmapTestFailed, "", kAtFileOutput,
                        "ビットマップチェック時のエラー(ファイル出力)",
                        "error while testing for a bitmap"),
        MARIVENT_PLACED(kPurposeCopyBuffer, "", kAtFileOutput, "ストリームコピー領域(ファイル出力)",
                        "the copy buffer"),
        MARIVENT_PLACED(kNoOutputName, "", kAtFileOutput,
                        "出力ファイル名の生成エラー(ファイル出力)", "cannot name the output file"),
        MARIVENT_PLACED(kOutputNotCreated, "path", kAtFileOutputBeforePath,
                        "出力ファイル作成エラー(ファイル出力)/%s",
                        "cannot create the output file %s"),
        MARIVENT_PLACED(kEntryReadFailed, "", kAtFileOutput,
                        "入力ストリームからの読み込みエラー(ファイル出力)",
                        "cannot read the entry"),
        MARIVENT_PLACED(kOutputWriteFailed, "", kAtFileOutput,
                        "出力ストリームへの書き込みエラー(ファイル出力)",
                        "cannot write the output file"),
        // The image writer.
        MARIVENT_PLACED(kImageStreamNotBuilt, "", kAtImageOutput,
                        "出力ファイルストリームの構築エラー(画像出力)",
                        "cannot create the output stream"),
        MARIVENT_PLACED(kAlphaTestFailed, "", kAtImageOutput,
                        "ビットマップ内のアルファチャネル存在確認時のエラー(画像出力)",
                        "error while testing the bitmap for alpha"),
        MARIVENT_PLACED(kUnknownFormat, "format (eight hexadecimal digits)", kAtImageOutput,
                        "不明なフォーマット指定(画像出力): %s", "unknown output format %s"),
        MARIVENT_PLACED(kNoImagePath, "", kAtImageOutput, "出力パスの確定エラー(画像出力)",
                        "cannot name the output file"),
        MARIVENT_PLACED(kImageNotCreated, "path", kAtImageOutput,
                        "出力ファイルストリームのオープンエラー(画像出力): %s",
                        "cannot create the output file %s"),
        MARIVENT_PLACED(kImageWriteFailed, "path", kAtImageOutput,
                        "ストリームへの出力エラー(画像出力): %s",
                        "cannot write the output file %s"),
        // The folder listing.
        MARIVENT_PLACED(kListingInvalidRoot, "", kAtListingCall,
                        "ディレクトリの指定が異常です(ディレクトリリスティング呼び出し)",
                        "invalid folder"),
        MARIVENT_PLACED(kListingRootTooLongForCopy, "", kAtListingCall,
                        "ディレクトリが長すぎます(ディレクトリリスティング呼び出し)",
                        "folder path too long"),
        MARIVENT_PLACED(
            kListingNoRootMemory, "", kAtListingCall,
            "ディレクトリ補正用のメモリ領域が確保できません(ディレクトリリスティング呼び出し)",
            "out of memory for the folder path"),
        MARIVENT_PLACED_WORDED(
            kListingCannotRead, "", kAtListing,
            "FindFirstFileでINVALID_HANDLE_VALUEが返った後の\r\nGetLastErrorがERROR_FILE_NOT_FOUND以外(ディレクトリリスティング)",
            "フォルダを読めません", "cannot read a folder"),
        MARIVENT_PLACED_WORDED(
            kListingCannotReadOn, "", kAtListing,
            "FindNextFileで0が返った後のGetLastErrorが\r\nERROR_NO_MORE_FILES以外(ディレクトリリスティング)",
            "フォルダを最後まで読めません", "cannot read on in a folder"),
        MARIVENT_PLACED(kListingNoFileFound, "", kAtListing,
                        "ファイルが見つかりません(ディレクトリリスティング)", "no files found"),
        MARIVENT_PLACED(kListingPathTooLong, "", kAtListing,
                        "ファイルパスが長すぎます(ディレクトリリスティング)", "file path too long"),
        MARIVENT_PLACED(kListingRootPathTooLong, "", kAtListing,
                        "ルートパスが長過ぎます(ディレクトリリスティング)", "folder path too long"),
        MARIVENT_PLACED(kListingResultTooLong, "", kAtListing,
                        "パス配列が長過ぎます(ディレクトリリスティング)", "too many paths"),
        MARIVENT_PLACED(kListingCannotTerminate, "", kAtListing,
                        "パスリストの終端が出来ません(ディレクトリリスティング)",
                        "cannot end the path list"),
        MARIVENT_PLACED(kListingNoTextMemory, "", kAtListing,
                        "文字列作成用メモリ領域が確保できません(ディレクトリリスティング)",
                        "out of memory for a path"),
        MARIVENT_PLACED(kListingNoFolderMemory, "", kAtListing,
                        "ディレクトリ列挙用のメモリが確保できません(ディレクトリリスティング)",
                        "out of memory for a folder"),
        MARIVENT_PLACED(
            kListingNoRelativeMemory, "", kAtListing,
            "ディレクトリ列挙リストの相対パス用メモリ領域が確保できません(ディレクトリリスティング)",
            "out of memory for a relative path"),
        MARIVENT_PLACED(kListingNoFileListMemory, "", kAtListing,
                        "ファイルリスト用のメモリ領域が確保できません(ディレクトリリスティング)",
                        "out of memory for the file list"),
        MARIVENT_PLACED(kListingNoNameMemory, "", kAtListing,
                        "ファイル名用のメモリ領域が確保できません(ディレクトリリスティング)",
                        "out of memory for a file name"),
        MARIVENT_PLACED(kListingNoPathListMemory, "", kAtListing,
                        "パス配列用のメモリ領域が確保できません(ディレクトリリスティング)",
                        "out of memory for the path list"),
        MARIVENT_PLACED(kListingNoPathListOutMemory, "", kAtListing,
                        "パス配列書き出し用メモリ領域が確保できません(ディレクトリリスティング)",
                        "out of memory for the path list"),
        // The error record's memory message.
        MARIVENT_MESSAGE(kOutOfMemoryFor, "purpose (a message), bytes",
                         "メモリの確保に失敗(用途: %s, size:%s[Byte])",
                         "out of memory (for %s, %s bytes)"),
        MARIVENT_MESSAGE(kPurposeData, "", "データ用領域", "data"),
        // The command line's own lines.
        MARIVENT_MESSAGE(
            kFileLimitNotOpened, "limit",
            "%sファイルを超えました(--max-files)。その先の入れ子のアーカイブは開きません",
            "more files than --max-files %s; nested archives past them are not opened"),
        MARIVENT_MESSAGE(
            kByteLimitNotOpened, "limit",
            "%sバイトを超えました(--max-bytes)。その先の入れ子のアーカイブは開きません",
            "more bytes than --max-bytes %s; nested archives past them are not opened"),
        MARIVENT_MESSAGE(kNotRegularFile, "",
                         "通常のファイルではありません(パイプ、ソケット、デバイス)",
                         "not a regular file (a pipe, socket or device)"),
        MARIVENT_MESSAGE(kPatternMatchedNothing, "", "一致する項目がありません",
                         "matched no entry"),
        MARIVENT_MESSAGE(kPatternNoFileNorEntry, "",
                         "そのようなファイルはなく、一致する項目もありません",
                         "no such file, and it matches no entry"),
        MARIVENT_MESSAGE(kCannotWriteStdout, "", "標準出力に書き込めません",
                         "cannot write to standard output"),
        MARIVENT_MESSAGE(kCannotOpenFile, "", "ファイルが開けません", "cannot open the file"),
        MARIVENT_MESSAGE(kNotAnArchiveShort, "", "アーカイブではありません", "not an archive"),
        MARIVENT_MESSAGE(kOutOfMemory, "", "メモリが足りません", "out of memory"),
        MARIVENT_MESSAGE(kCannotCreateFolder, "", "フォルダを作成できません",
                         "cannot create the folder"),
        MARIVENT_MESSAGE(kCannotWriteFolder, "", "フォルダに書き込めません",
                         "cannot write into the folder"),
        MARIVENT_MESSAGE(kCannotWriteLog, "", "ログファイルに書き込めません",
                         "cannot write the log file"),
        MARIVENT_MESSAGE(kLogIsInput, "", "ログファイルが入力のひとつです",
                         "the log file is one of the inputs"),
        MARIVENT_MESSAGE(kCannotStartWorker, "", "ワーカースレッドを開始できません",
                         "cannot start the worker thread"),
        // The dialog started where it has no screen.
        MARIVENT_MESSAGE(kNoDisplay, "",
                         "ウィンドウを開く画面がありません(DISPLAY も WAYLAND_DISPLAY も"
                         "設定されていません)。コマンドラインでは marivent extract を使います",
                         "no display to open the window on (neither DISPLAY nor "
                         "WAYLAND_DISPLAY is set); on the command line, use marivent extract"),
        MARIVENT_MESSAGE(kCannotReadCurrentFolder, "", "現在のフォルダが読めません",
                         "cannot read the current folder"),
        MARIVENT_MESSAGE(kNestedTooDeepNotOpened, "", "アーカイブの入れ子が深すぎるため開きません",
                         "archives nested too deeply; not opened"),
        MARIVENT_MESSAGE(kStopping, "",
                         "書き込み中の項目を終えてから中断します(すぐ中断するにはもう一度 Ctrl-C)",
                         "stopping after the entries being written (Ctrl-C again to stop now)"),
        MARIVENT_MESSAGE(kProgressArchive, "archive, archives", "アーカイブ %s/%s",
                         "archive %s of %s"),
        MARIVENT_MESSAGE(kEntriesDone, "entries done, entries", "%s/%s項目完了",
                         "%s of %s entries done"),
        MARIVENT_MESSAGE(kEntryDone, "entries done, entries (one)", "%s/%s項目完了",
                         "%s of %s entry done"),
        MARIVENT_MESSAGE(kFilesWritten, "files", "%sファイル書き込み", "%s files written"),
        MARIVENT_MESSAGE(kFileWritten, "files (one)", "%sファイル書き込み", "%s file written"),
        MARIVENT_MESSAGE(kBytesWritten, "bytes", "%s 書き込み済み", "%s written"),
        // Counts, for the texts that take one: the singular for one.
        MARIVENT_MESSAGE(kCountEntries, "entries", "%s項目", "%s entries"),
        MARIVENT_MESSAGE(kCountEntry, "entries (one)", "%s項目", "%s entry"),
        MARIVENT_MESSAGE(kCountBytes, "bytes", "%s バイト", "%s bytes"),
        MARIVENT_MESSAGE(kCountByte, "bytes (one)", "%s バイト", "%s byte"),
        MARIVENT_MESSAGE(kTwoParts, "first, second", "%s、%s", "%s, %s"),
        MARIVENT_MESSAGE(kListSeparator, "", "、", ", "),
        MARIVENT_MESSAGE(kSummary,
                         "files written (kFilesWritten), renamed, skipped, failed, seconds",
                         "%s、%s件改名、%s件スキップ、%s件失敗、%s秒",
                         "%s, %s renamed, %s skipped, %s failed in %s s"),
        MARIVENT_MESSAGE(kNotArchives, "files", "アーカイブではないファイル%s件",
                         "%s not archives"),
        MARIVENT_MESSAGE(kNotOneArchive, "files (one)", "アーカイブではないファイル%s件",
                         "%s not an archive"),
        MARIVENT_MESSAGE(kTruncatedIndex, "bytes needed, bytes in the file",
                         "途中で切れています: インデックスには %s バイト必要ですが、ファイルは %s "
                         "バイトです",
                         "truncated: the index needs %s bytes, the file has %s"),
        MARIVENT_MESSAGE(kBadIndexEntries, "invalid entries, entries",
                         "壊れています: インデックスの %s/%s 項目が不正です",
                         "damaged: invalid index entries, %s of %s"),
        MARIVENT_MESSAGE(
            kInconsistentIndex, "",
            "壊れています: インデックスの項目が重なっているか、使われないバイトがあります",
            "damaged: the index's entries overlap or leave bytes unaccounted for"),
        MARIVENT_MESSAGE(kColumnIndex, "", "番号", "index"),
        MARIVENT_MESSAGE(kColumnSize, "", "サイズ", "size"),
        MARIVENT_MESSAGE(kColumnStored, "", "格納", "stored"),
        MARIVENT_MESSAGE(kColumnKind, "", "種類", "kind"),
        MARIVENT_MESSAGE(kColumnName, "", "名前", "name"),
        MARIVENT_MESSAGE(kListTotals, "entries (kCountEntries), decoded size, stored size",
                         "%s、展開後%s、格納%s", "%s, %s decoded, %s stored"),
        MARIVENT_MESSAGE(kNoSuchEntry, "", "項目がありません", "no such entry"),
        MARIVENT_MESSAGE(kCannotConvertBitmap, "", "ビットマップを変換できません",
                         "cannot convert the bitmap"),
        MARIVENT_MESSAGE(kUnknownCommand, "the commands", "不明なコマンドです(コマンドは %s)",
                         "unknown command (the commands are %s)"),
        MARIVENT_MESSAGE(kEntryUnreadable, "", "読み込めない項目があります",
                         "an entry cannot be read"),
        MARIVENT_MESSAGE(
            kFormatForBitmapsOnly, "format, kind",
            "-f %s はビットマップだけを変換します。この項目は %s です(-f "
            "なしなら格納されたまま書き出します)",
            "-f %s converts bitmaps only; this entry is %s (without -f it is written as "
            "stored)"),
        MARIVENT_MESSAGE(
            kBinaryToTerminal, "archive, entry",
            "バイナリの内容は端末に書き出しません。リダイレクトしてください: marivent cat "
            "%s %s > FILE",
            "binary content is not written to a terminal; redirect it: marivent cat %s "
            "%s > FILE"),
        // The command line's words: what is wrong with them, the option or word as the subject.
        MARIVENT_MESSAGE(kUnknownOption, "", "不明なオプションです", "unknown option"),
        MARIVENT_MESSAGE(kUnexpectedArgument, "", "余分な引数です", "one argument too many"),
        MARIVENT_MESSAGE(kCommandRequired, "the commands", "コマンドを指定してください(%s)",
                         "a command is required (%s)"),
        MARIVENT_MESSAGE(kArgumentRequired, "argument", "%s を指定してください", "%s is required"),
        MARIVENT_MESSAGE(kValueRequired, "", "値を指定してください", "a value is required"),
        MARIVENT_MESSAGE(kGivenMoreThanOnce, "", "一度だけ指定できます", "may be given only once"),
        MARIVENT_MESSAGE(kTakesNoValue, "", "値はとりません", "takes no value"),
        MARIVENT_MESSAGE(kValueNotInRange, "value, lowest, highest",
                         "%s は %s から %s までの整数ではありません",
                         "%s is not a whole number from %s to %s"),
        MARIVENT_MESSAGE(kValueNotAChoice, "value, the choices", "%s は %s のどれでもありません",
                         "%s is none of %s"),
        MARIVENT_MESSAGE(kValueNotACount, "value", "%s は 0 以上の整数ではありません",
                         "%s is not a count of 0 or more"),
        MARIVENT_MESSAGE(
            kValueNotASize, "value",
            "%s は大きさではありません(バイト数。K、M、G、T を付けると 1024 のべき乗倍)",
            "%s is not a size (bytes, or with K, M, G or T powers of 1024)"),
        MARIVENT_MESSAGE(kOptionsExclude, "option, other option", "%s は %s と一緒に使えません",
                         "%s cannot be used with %s"),
        MARIVENT_MESSAGE(kOptionNeeds, "option, the option it needs", "%s には %s が必要です",
                         "%s needs %s"),
        MARIVENT_MESSAGE(kCommandLineNotUnderstood, "", "コマンドラインを解釈できません",
                         "the command line is not understood"),
        MARIVENT_MESSAGE(kTryHelp, "command", "詳しくは '%s --help' を実行してください。",
                         "Try '%s --help' for more information."),
        // test.
        MARIVENT_MESSAGE(kTestedArchives, "archives", "アーカイブ%s個", "%s archives"),
        MARIVENT_MESSAGE(kTestedArchive, "archive (one)", "アーカイブ%s個", "%s archive"),
        MARIVENT_MESSAGE(kEntriesTested, "entries", "%s項目を検査", "%s entries tested"),
        MARIVENT_MESSAGE(kEntryTested, "entry (one)", "%s項目を検査", "%s entry tested"),
        MARIVENT_MESSAGE(kDamaged, "damaged", "%s件破損", "%s damaged"),
        MARIVENT_MESSAGE(kNotRead, "inputs", "%s件読み込めず", "%s not read"),
        // Damaged archives (--salvage), standard input as an archive.
        // The three refusals above, where --salvage would take some entries.
        MARIVENT_MESSAGE(
            kTruncatedIndexSalvageable, "bytes needed, bytes in the file, whole entries, entries",
            "途中で切れています: インデックスには %s バイト必要ですが、ファイルは %s "
            "バイトです。--salvage で無傷の %s/%s 項目を取り出せます",
            "truncated: the index needs %s bytes, the file has %s; --salvage takes the "
            "%s of %s entries that are whole"),
        MARIVENT_MESSAGE(
            kBadIndexEntriesSalvageable, "invalid entries, entries, whole entries, entries",
            "壊れています: インデックスの %s/%s 項目が不正です。--salvage で無傷の %s/%s "
            "項目を取り出せます",
            "damaged: %s of %s index entries are invalid; --salvage takes the %s of %s "
            "entries that are whole"),
        MARIVENT_MESSAGE(
            kInconsistentIndexSalvageable, "whole entries, entries",
            "壊れています: インデックスの項目が重なっているか、使われないバイトがあります。"
            "--salvage で無傷の %s/%s 項目を取り出せます",
            "damaged: the index's entries overlap or leave bytes unaccounted for; "
            "--salvage takes the %s of %s entries that are whole"),
        MARIVENT_MESSAGE(kRefusedNameUnterminated, "",
                         "インデックスの項目が壊れています: 名前に終わりがありません",
                         "damaged index entry: its name has no end"),
        MARIVENT_MESSAGE(kRefusedDataInIndex, "",
                         "インデックスの項目が壊れています: データの位置がインデックスの中です",
                         "damaged index entry: its data would lie inside the index"),
        MARIVENT_MESSAGE(
            kRefusedPastEnd, "", "途中で切れています: データがファイルの終わりを越えています",
            "truncated: its data runs past the end of the file"),
        MARIVENT_MESSAGE(
            kRefusedOverlaps,
            "", "インデックスの項目が壊れています: データが他の項目のデータと重なっています",
            "damaged index entry: its data overlaps another entry's"),
        MARIVENT_MESSAGE(
            kStandardInputTooLarge, "bytes",
            "標準入力が %s バイトを超えています(--max-bytes とメモリの上限の小さい方)。"
            "アーカイブをファイルとして指定してください",
            "standard input holds more than %s bytes (the lower of --max-bytes and the "
            "memory budget); give the archive as a file"),
        MARIVENT_MESSAGE(kCannotReadStandardInput, "", "標準入力が読めません",
                         "cannot read standard input"),
        MARIVENT_MESSAGE(kStandardInputTwice, "", "標準入力 (-) は一度しか読めません",
                         "standard input (-) can be read only once"),
        MARIVENT_MESSAGE(
            kStandardInputIsTerminal, "",
            "標準入力が端末です。アーカイブをパイプかリダイレクトで渡してください"
            "(< FILE)",
            "standard input is a terminal; pipe or redirect an archive into it (< FILE)"),
        // The dialog's output folder; the argument is the system's reason.
        MARIVENT_MESSAGE(kOutputFolderNotMade, "reason", "出力先フォルダを作成できません: %s",
                         "cannot create the output folder: %s"),
        MARIVENT_MESSAGE(kOutputFolderNotWritable, "reason", "出力先フォルダに書き込めません: %s",
                         "cannot write into the output folder: %s"),
        // pack.
        MARIVENT_MESSAGE(kNotAFolder, "", "フォルダではありません", "not a folder"),
        MARIVENT_MESSAGE(kAlreadyExists, "", "既に存在します(置き換えるには --force)",
                         "already exists (use --force to replace it)"),
        MARIVENT_MESSAGE(kFolderHoldsNoFiles,
                         "", "ファイルがありません。アーカイブには一つ以上の項目が必要です",
                         "holds no files; an archive needs at least one entry"),
        MARIVENT_MESSAGE(kFileTooLarge, "", "4 GiB 以上あり、項目に収まりません",
                         "4 GiB or larger; an entry cannot hold it"),
        MARIVENT_MESSAGE(kNameNotCp932, "", "名前に CP932 で書けない文字があります",
                         "its name has a character that CP932 cannot hold"),
        MARIVENT_MESSAGE(kNameTooLong, "name, bytes",
                         "名前\"%s\"は CP932 で %s バイトになります。19 バイトまでです",
                         "its name \"%s\" takes %s bytes in CP932; at most 19 fit"),
        MARIVENT_MESSAGE(kCannotReadFolder, "", "フォルダが読めません", "cannot read the folder"),
        MARIVENT_MESSAGE(kNoNameFits,
                         "", "このフォルダの下の名前は CP932 の 19 バイトに収まりません",
                         "no name below this folder fits 19 bytes of CP932"),
        MARIVENT_MESSAGE(kCannotReadFile, "", "ファイルが読めません", "cannot read the file"),
        MARIVENT_MESSAGE(kCannotCreateFile, "", "ファイルを作成できません",
                         "cannot create the file"),
        MARIVENT_MESSAGE(kCannotWriteArchive,
                         "", "アーカイブを書き込めません(ディスクが一杯か、4 GiB を超えています)",
                         "cannot write the archive (is the disk full, or above 4 GiB?)"),
        MARIVENT_MESSAGE(kHoldsNoExtraction, "original archive",
                         "%s を展開したファイルが一つもありません",
                         "holds none of the files an extraction of %s writes"),
        MARIVENT_MESSAGE(kGivesNoEntry,
                         "", "項目が一つもできません。アーカイブには一つ以上の項目が必要です",
                         "gives no entry; an archive needs at least one"),
        MARIVENT_MESSAGE(kNotReadableAsPng, "", "PNG として読めません", "cannot be read as PNG"),
        MARIVENT_MESSAGE(kNeitherPngNorBitmap, "", "読める PNG でもビットマップでもありません",
                         "is neither a PNG nor a bitmap that can be read"),
        MARIVENT_MESSAGE(kArchiveTooLarge,
                         "", "ファイルをまとめると 4 GiB 以上のアーカイブになります",
                         "its files make an archive of 4 GiB or more"),
        MARIVENT_MESSAGE(kChangedShorter, "", "読んでいる間に変わりました(短くなりました)",
                         "changed while read (it became shorter)"),
        MARIVENT_MESSAGE(kChangedLonger, "", "読んでいる間に変わりました(長くなりました)",
                         "changed while read (it became longer)"),
        MARIVENT_MESSAGE(kLinkOutOfFolder,
                         "", "フォルダの外を指すリンクです(--dereference でまとめます)",
                         "a link that leads out of the folder (--dereference packs it)"),
        MARIVENT_MESSAGE(kLeftTemporary, "", "中断された実行が残した一時ファイルです。まとめません",
                         "a temporary file an interrupted run left; not packed"),
        MARIVENT_MESSAGE(
            kKeptNoFatName,
            "", "この名前のファイルはありません(FAT には作れない名前です)。エントリはそのまま残します",
            "no file of this name, which FAT cannot hold; the entry is kept as it is"),
        MARIVENT_MESSAGE(kFolderPathTooLong, "", "フォルダが読めません(パスが長すぎます)",
                         "cannot read the folder (its path is too long)"),
        MARIVENT_MESSAGE(kPackStopped, "", "中止しました。アーカイブは書き込まれていません",
                         "stopped; no archive was written"),
        MARIVENT_MESSAGE(
            kPackSummary,
            "archive, entries (kCountEntries), bytes (kCountBytes), stored bytes, seconds",
            "%s: %s、%s(格納 %s)、%s 秒", "%s: %s, %s (%s stored) in %s s"),
        // pack --like.
        MARIVENT_MESSAGE(kOriginalNotBitmap, "", "元の項目は読めるビットマップではありません",
                         "its original entry is no bitmap this program reads"),
        MARIVENT_MESSAGE(kOriginalNotDecodable, "", "元の項目の画素を復号できません",
                         "its original entry's pixels cannot be decoded"),
        MARIVENT_MESSAGE(
            kOtherSize, "size, original size",
            "%s ピクセルです。元の画像は %s です(別の大きさは --allow-resize で受け付けます)",
            "is %s pixels; its original is %s (--allow-resize accepts another size)"),
        MARIVENT_MESSAGE(
            kAlphaInOpaque, "bits",
            "透明なピクセルがあります。元の %s ビットのビットマップにはアルファチャネルがありません",
            "has transparent pixels; its original, a %s-bit bitmap, has no alpha channel"),
        MARIVENT_MESSAGE(
            kTooManyColours, "colours, bits, colours",
            "%s 色を超えています。元の %s ビットのパレット画像は %s 色までです",
            "has more than %s colours; its original, a %s-bit palette bitmap, holds at most %s"),
        MARIVENT_MESSAGE(kBitmapTooLarge, "", "ビットマップが 4 GiB 以上になります",
                         "its bitmap would take 4 GiB or more"),
        MARIVENT_MESSAGE(kBitmapNotReadBack, "", "書き出すビットマップが読み戻せません",
                         "the bitmap written for it would not read back"),
        // Why an image's pixels cannot be decoded: a message's reason.
        MARIVENT_MESSAGE(kRunPastRow,
                         "", "画素データが壊れています: ランが行の終わりを越えています",
                         "damaged pixel data: a run goes past the end of its row"),
        MARIVENT_MESSAGE(
            kRunPastLastRow, "", "画素データが壊れています: ランが最後の行より後にあります",
            "damaged pixel data: a run lies below the last row"),
        MARIVENT_MESSAGE(
            kRunLengthDataCutShort,
            "", "途中で切れています: 画素データがビットマップの終わりの印の前で終わっています",
            "truncated: the pixel data end before their end-of-bitmap code"),
        MARIVENT_MESSAGE(kColourMasksNotRuns,
                         "", "ヘッダが壊れています: 色のマスクのビットが連続していません",
                         "damaged header: a colour mask's bits are not one run"),
        MARIVENT_MESSAGE(kImageCutShort,
                         "", "途中で切れています: ファイルが画像の途中で終わっています",
                         "truncated: the file ends inside the image"),
        MARIVENT_MESSAGE(kPngHeaderDamaged, "", "PNG が壊れています: ヘッダのチャンクが読めません",
                         "damaged PNG: its header chunks cannot be read"),
        MARIVENT_MESSAGE(kPngImageDataDamaged, "", "PNG が壊れています: 画像データを復号できません",
                         "damaged PNG: its image data cannot be decoded"),
        MARIVENT_MESSAGE(kPngEndDamaged,
                         "", "PNG が壊れています: 画像データの後のチャンクが読めません",
                         "damaged PNG: the chunks after its image data cannot be read"),
        // Editing an archive.
        MARIVENT_MESSAGE(kNoEntryOfIndex, "index", "項目 %s はありません", "there is no entry %s"),
        MARIVENT_MESSAGE(kOriginalOverPixelLimit, "size, limit",
                         "元の画像は %s ピクセルで、上限の %s を超えています(--max-pixels)",
                         "its original is %s pixels, more than the limit of %s (--max-pixels)"),
        MARIVENT_MESSAGE(kEditOverPixelLimit, "size, limit",
                         "%s ピクセルです。上限の %s を超えています(--max-pixels)",
                         "is %s pixels, more than the limit of %s (--max-pixels)"),
        MARIVENT_MESSAGE(kEntriesTooLarge, "", "項目をまとめると 4 GiB 以上のアーカイブになります",
                         "its entries make an archive of 4 GiB or more"),
        MARIVENT_MESSAGE(
            kOutputIsFolder, "", "フォルダです。その中に書くアーカイブの名前を指定してください",
            "is a folder; give the name of the archive to write in it"),
        MARIVENT_MESSAGE(kExists, "", "既に存在します", "already exists"),
        MARIVENT_MESSAGE(kArchiveNotWritten, "", "アーカイブを書き込めません",
                         "cannot write the archive"),
        MARIVENT_MESSAGE(kStoppedBeforeComplete, "", "アーカイブを書き終える前に中止しました",
                         "stopped before the archive was complete"),
        // marivent browse.
        MARIVENT_MESSAGE(kBrowserAddress, "address",
                         "アーカイブブラウザは %s にあります(Ctrl-C で終了)",
                         "The archive browser is at %s (Ctrl-C ends it)"),
        MARIVENT_MESSAGE(kCannotStartBrowser,
                         "", "ウェブブラウザを起動できません。上のアドレスを開いてください",
                         "cannot start the web browser; open the address above"),
        MARIVENT_MESSAGE(kBrowserTitle, "", "Marivent アーカイブブラウザ",
                         "Marivent archive browser"),
        MARIVENT_MESSAGE(
            kBrowserRunning, "address",
            "アーカイブブラウザはウェブブラウザで開いています(%s)。OK で終了します",
            "The archive browser is open in your web browser (%s). Choose OK to end it"),
        MARIVENT_MESSAGE(kCannotStartBrowserFor, "address",
                         "ウェブブラウザを起動できません。%s を開いてください",
                         "cannot start the web browser; open %s in it"),
        // Said of 127.0.0.1:PORT, or of 127.0.0.1.
        MARIVENT_MESSAGE(kBrowseCannotListen,
                         "", "このポートで待ち受けできません(ほかのプログラムが使っていませんか)",
                         "cannot listen on this port (is another program using it?)"),
        MARIVENT_MESSAGE(kBrowseNoFreePort, "", "空いているポートが見つかりません",
                         "no free port found"),
        MARIVENT_MESSAGE(kBrowseNoRandomNumbers,
                         "", "セッションのトークンに使う乱数をシステムから得られません",
                         "the system gives no random numbers for the session's token"),
        // The browser server's answers to the page.
        MARIVENT_MESSAGE(
            kBrowseForbidden,
            "", "許可されていません: marivent browse が表示したアドレスを開いてください",
            "not allowed: open the address that marivent browse printed"),
        MARIVENT_MESSAGE(kBrowseNotFound, "", "そのページはありません", "no such page"),
        MARIVENT_MESSAGE(kBrowseBadRequest, "what", "要求を解釈できません: %s",
                         "the request is not understood: %s"),
        MARIVENT_MESSAGE(kBrowseNoSuchArchive, "", "この番号のアーカイブは開かれていません",
                         "no archive is open with this id"),
        MARIVENT_MESSAGE(kBrowseNoSuchEntry, "entry", "アーカイブにエントリ %s はありません",
                         "the archive has no entry %s"),
        MARIVENT_MESSAGE(kBrowseNoSuchJob, "", "そのジョブはありません", "no such job"),
        MARIVENT_MESSAGE(kBrowseNotFoundPath, "path", "%s は存在しません", "%s does not exist"),
        MARIVENT_MESSAGE(kBrowseCannotOpen, "path,reason", "%s を開けません: %s",
                         "cannot open %s: %s"),
        MARIVENT_MESSAGE(kBrowseNotAnArchive, "path", "%s はアーカイブではありません",
                         "%s is not an archive"),
        MARIVENT_MESSAGE(kBrowseNoArchives, "folder", "%s の下にアーカイブはありません",
                         "no archive below %s"),
        MARIVENT_MESSAGE(kBrowseNotAFolder, "path", "%s はフォルダではありません",
                         "%s is not a folder"),
        MARIVENT_MESSAGE(kBrowseNotAbsolute, "path", "%s は絶対パスではありません",
                         "%s is not an absolute path"),
        MARIVENT_MESSAGE(kBrowseCannotList, "folder,reason", "%s の一覧を取得できません: %s",
                         "cannot list %s: %s"),
        MARIVENT_MESSAGE(kBrowseTooLarge, "bytes", "%s バイトを超えるため受け付けません",
                         "more than %s bytes; not accepted"),
        MARIVENT_MESSAGE(kBrowseBadName, "name", "ファイル名 %s は使えません",
                         "the file name %s cannot be used"),
        MARIVENT_MESSAGE(kBrowseNotAnImage, "", "このエントリは画像ではありません",
                         "the entry is no image"),
        MARIVENT_MESSAGE(kBrowseNotText, "", "このエントリは UTF-8 でも CP932 でもありません",
                         "the entry is neither UTF-8 nor CP932 text"),
        MARIVENT_MESSAGE(kBrowseDamaged, "reason", "エントリを読めません: %s",
                         "the entry cannot be read: %s"),
        MARIVENT_MESSAGE(kBrowseBusy, "", "サーバーが混み合っています。もう一度お試しください",
                         "the server is busy; try again"),
        MARIVENT_MESSAGE(kBrowseOutOfMemory, "", "メモリが足りません", "out of memory"),
        MARIVENT_MESSAGE(
            kBrowseTooLargeToShow, "bytes",
            "このエントリの表示には %s バイトが必要で、サーバーが一度に使えるメモリを超えます",
            "the entry needs %s bytes to show, more than the server may hold at once"),
        MARIVENT_MESSAGE(kBrowseTooManyPixels, "pixels",
                         "画像の画素数が上限(%s画素)を超えています(--max-pixels)",
                         "the image has more pixels than the limit of %s (--max-pixels)"),
        MARIVENT_MESSAGE(kBrowseCannotSaveUpload,
                         "folder,reason", "ファイルの写しを %s に保存できません: %s",
                         "cannot keep a copy of the file in %s: %s"),
        MARIVENT_MESSAGE(kBrowseOutputLink, "folder",
                         "%s はリンクを経由しています。フォルダそのものを選んでください",
                         "%s leads through a link; choose the folder itself"),
        MARIVENT_MESSAGE(kBrowseCannotCreateOutput,
                         "folder,reason", "フォルダ %s を作成できません: %s",
                         "cannot create the folder %s: %s"),
        MARIVENT_MESSAGE(kBrowseCannotWriteOutput,
                         "folder,reason", "フォルダ %s に書き込めません: %s",
                         "cannot write into the folder %s: %s"),
        MARIVENT_MESSAGE(kBrowseSummaryStopped, "summary (kSummary)", "中断: %s", "stopped: %s"),
        MARIVENT_MESSAGE(
            kBrowseTooLargeToEdit, "bytes",
            "このアーカイブの編集には %s バイトが必要で、サーバーが一度に使えるメモリを超えます",
            "editing the archive needs %s bytes, more than the server may hold at once"),
        MARIVENT_MESSAGE(kBrowseNotReplaced, "", "このエントリは置き換えられていません",
                         "the entry is not replaced"),
        MARIVENT_MESSAGE(kBrowseExists, "path", "%s はすでに存在します", "%s exists already"),
        MARIVENT_MESSAGE(kBrowseSameArchive, "path", "%s は開いているアーカイブそのものです",
                         "%s is the open archive itself"),
        MARIVENT_MESSAGE(kBrowseNotAudio, "", "このエントリは音声ではありません",
                         "the entry is no sound"),
        MARIVENT_MESSAGE(kBrowseDamagedArchive, "path, what is wrong (kTruncatedIndex...)",
                         "%s を開けません: %s", "cannot open %s: %s"),
        MARIVENT_MESSAGE(kBrowseCannotShowImage, "what is wrong (kRunPastRow...)",
                         "画像を表示できません: %s", "the image cannot be shown: %s"),
        // Help: what --help shows.
        MARIVENT_MESSAGE(kHelpProgram,
                         "", "ゲーム Marivent のリソースアーカイブ(.arc)を変換し、まとめます。",
                         "Converts and packs the resource archives (.arc) of the game Marivent."),
        MARIVENT_MESSAGE(
            kHelpFooter,
            "", "'marivent help COMMAND'(または 'marivent COMMAND --help')でコマンドのオプションを表示します。",
            "'marivent help COMMAND' (or 'marivent COMMAND --help') shows a command's options."),
        MARIVENT_MESSAGE(
            kHelpExitStatus,
            "", "終了ステータス: すべて終えたとき 0、失敗を報告したか、失敗のために何かを飛ばしたとき 1、コマンドラインの誤りは 2、Ctrl-C で中断したとき 130。",
            "Exit status: 0 when everything was done, 1 when a failure was reported or something was skipped by one, 2 for a wrong command line, 130 when stopped by Ctrl-C."),
        MARIVENT_MESSAGE(kHelpHelp, "", "このヘルプを表示して終了します",
                         "Print this help message and exit"),
        MARIVENT_MESSAGE(kHelpVersion, "", "バージョンを表示して終了します",
                         "Display program version information and exit"),
        MARIVENT_MESSAGE(kHelpUsage, "", "使い方", "Usage"),
        MARIVENT_MESSAGE(kHelpOptions, "", "オプション", "Options"),
        MARIVENT_MESSAGE(kHelpOptionsWord, "", "オプション", "OPTIONS"),
        MARIVENT_MESSAGE(kHelpCommands, "", "コマンド", "Commands"),
        MARIVENT_MESSAGE(kHelpCommandWord, "", "コマンド", "COMMAND"),
        MARIVENT_MESSAGE(kHelpArguments, "", "引数", "Arguments"),
        MARIVENT_MESSAGE(kHelpExtract, "", "アーカイブのすべての項目をファイルに変換します。",
                         "Converts every entry of archives into files."),
        MARIVENT_MESSAGE(kHelpOutputFolder, "", "出力先フォルダ(既定: 現在のフォルダ)",
                         "Output folder (default: the current folder)"),
        MARIVENT_MESSAGE(
            kHelpExtractFormat,
            "", "ビットマップを BMP で、PNG で、またはアルファチャネルのあるときだけ PNG で書き出します(既定: bmp)",
            "Bitmaps as BMP, as PNG, or as PNG only when they have an alpha channel (default: bmp)"),
        MARIVENT_MESSAGE(kHelpLevel, "", "PNG の圧縮レベル(既定: 9)",
                         "PNG compression level (default: 9)"),
        MARIVENT_MESSAGE(kHelpNoRecursive, "", "フォルダはその直下のファイルだけ",
                         "For a folder, only the files directly in it"),
        MARIVENT_MESSAGE(
            kHelpRaw,
            "", "すべての項目を展開したままの内容で、その名前のまま書き出します。ビットマップは変換せず、拡張子も付けず、入れ子のアーカイブもファイルとして書き出します。編集して再びまとめるためのものです(-f、-l とは一緒に使えません)",
            "Every entry exactly as stored once decoded, under its own name: no bitmap conversion, no extension added, nested archives written as files, for editing and packing again (not with -f or -l)"),
        MARIVENT_MESSAGE(
            kHelpSkipExisting,
            "", "出力ファイルが既にある項目は書き出しません(スキップとして数えます)",
            "An entry whose output file exists already is not written (counted as skipped)"),
        MARIVENT_MESSAGE(
            kHelpOverwrite,
            "", "既存の出力ファイルを置き換えます(隣に書いてから移します)。この実行で書いたファイルは置き換えず、同じ名前の二つ目の項目には先頭に _ を付けます",
            "An existing output file is replaced (written beside it, then moved over it); a file this run wrote is never replaced, a second entry of its name gets _ in front"),
        MARIVENT_MESSAGE(
            kHelpJobs,
            "", "同時に変換する項目の数(既定と 0: このプロセスが使えるすべてのコア、1: 一つずつ)",
            "Entries converted side by side (default and 0: every core the process may use; 1: one at a time)"),
        MARIVENT_MESSAGE(kHelpExtractQuiet, "", "進行状況の行と集計を表示しません",
                         "No progress line and no summary"),
        MARIVENT_MESSAGE(kHelpVerbose, "", "書き出した各ファイルのパスを標準出力に表示します",
                         "Print the path of every file written, on stdout"),
        MARIVENT_MESSAGE(kHelpLog, "", "標準エラー出力に表示する各行を FILE にも書きます",
                         "Also write every line printed on stderr to FILE"),
        MARIVENT_MESSAGE(
            kHelpExtractInput,
            "", "アーカイブファイル、またはそのファイルを変換するフォルダ。- は標準入力からアーカイブを読み、フォルダ stdin に書き出します。アーカイブの後の、ファイルの名前でない語は項目のパターンです(--include と同じ)",
            "Archive files, or folders whose files are converted; - reads an archive from standard input, into the folder stdin. A word after an archive that names no file is a pattern for its entries (as --include)"),
        MARIVENT_MESSAGE(
            kHelpInclude,
            "", "PATTERN に一致する項目だけ(繰り返し可)。パターンは list が表示する項目の名前(それを含む入れ子のアーカイブの名前の下、inner.arc/a.bmp)と照合します。'*' は '/' を含む任意の文字列に、'?' は任意の一文字に一致し、A-Z は a-z に一致します。フォルダや入れ子のアーカイブに一致するパターンは、その中のすべてに一致します。",
            "Only entries that PATTERN matches (repeatable). A pattern is matched against the entry's name as list shows it, below the names of the nested archives that hold it (inner.arc/a.bmp); '*' matches any characters, '/' included, '?' one character; A-Z match a-z. A pattern that matches a folder or a nested archive matches everything in it."),
        MARIVENT_MESSAGE(kHelpExclude,
                         "", "PATTERN に一致する項目を除きます(繰り返し可。--include と同じ照合)",
                         "No entries that PATTERN matches (repeatable; as --include)"),
        MARIVENT_MESSAGE(
            kHelpMaxPixels, "default",
            "これより画素の多いビットマップは変換しません(既定: %s、16384 x 16384。0: 上限なし)",
            "Bitmaps with more pixels are not converted (default: %s, 16384 x 16384; 0: no limit)"),
        MARIVENT_MESSAGE(
            kHelpMaxBytes,
            "", "入力アーカイブごとの出力の上限 SIZE バイト(入れ子のアーカイブを含む)。K、M、G、T を付けると 1024 のべき乗倍(既定: 64G。0: 上限なし)",
            "At most SIZE bytes of output for each input archive, nested archives included; a suffix K, M, G or T counts in powers of 1024 (default: 64G; 0: no limit)"),
        MARIVENT_MESSAGE(
            kHelpMaxFiles, "default",
            "入力アーカイブごとの出力ファイル数の上限 N(入れ子のアーカイブを含む。既定: %s。0: 上限なし)",
            "At most N files for each input archive, nested archives included (default: %s; 0: no limit)"),
        MARIVENT_MESSAGE(
            kHelpSalvage,
            "", "途中で切れたアーカイブや、インデックスの項目が壊れたアーカイブから、ファイルの中に完全にある項目をすべて取り出し、ほかの項目を名前で報告します(終了ステータス 1)",
            "For an archive cut short or with damaged index entries: take every entry that lies whole inside the file, and report each other one by name (exit status 1)"),
        MARIVENT_MESSAGE(
            kHelpList,
            "", "アーカイブ(またはフォルダの下のすべてのアーカイブ)の項目を一覧にします: 番号、展開後のサイズ、格納サイズ、種類、名前。入れ子のアーカイブの項目はその下に字下げして示し、最後に合計を示します。--include や --exclude があれば、extract が取り出す項目と、それを含む入れ子のアーカイブだけを示します。", "Lists the entries of archives (or of every archive below a folder): index, decoded size, stored size, kind and name, a nested archive's entries indented below it, and totals. With --include or --exclude, only the entries that extract would take, and the nested archives that hold them."),
        MARIVENT_MESSAGE(kHelpHumanReadable, "", "サイズを KiB、MiB、GiB で表示します",
                         "Sizes in KiB, MiB and GiB"),
        MARIVENT_MESSAGE(
            kHelpJson, "",
            "JSON の文書一つ: アーカイブごとのオブジェクト(path、entries)の配列。各項目は index、name、size、stored、kind を持ち、エラーのある項目は error を、入れ子のアーカイブは entries を持ちます",
            "One JSON document: an array with an object per archive (path, entries); each entry has index, name, size, stored and kind, an error its error, a nested archive its entries"),
        MARIVENT_MESSAGE(
            kHelpListArchive, "",
            "一覧にするアーカイブファイル、またはそのフォルダ。- は標準入力から読みます。アーカイブの後の、ファイルの名前でない語は項目のパターンです(--include と同じ)",
            "Archive files, or folders of them, to list; - reads one from standard input. A word after an archive that names no file is a pattern for its entries (as --include)"),
        MARIVENT_MESSAGE(
            kHelpCat, "",
            "アーカイブの項目一つを標準出力に書き出します。項目は list が表示する名前で探します(入れ子のアーカイブの項目なら inner.arc/a.bmp)。格納された内容を展開したまま、またはビットマップを -f で変換して書き出します。",
            "Writes one entry of an archive to stdout, found by the name list shows (inner.arc/a.bmp for an entry of a nested archive): decoded as stored, or a bitmap converted with -f."),
        MARIVENT_MESSAGE(kHelpCatFormat, "",
                         "ビットマップを PNG または BMP で(既定: 格納されたまま)",
                         "A bitmap as PNG or as BMP (default: as stored)"),
        MARIVENT_MESSAGE(kHelpCatArchive, "", "アーカイブ。- は標準入力から読みます",
                         "The archive; - reads it from standard input"),
        MARIVENT_MESSAGE(kHelpCatEntry, "", "項目の名前(list が表示するとおり)",
                         "The entry's name, as list shows it"),
        MARIVENT_MESSAGE(
            kHelpTest, "",
            "アーカイブのすべての項目を入れ子のアーカイブも含めて展開し、何も書き出しません。壊れた項目やアーカイブごとに一行、最後に集計を表示します。",
            "Decodes every entry of archives, nested archives included, and writes nothing: a line for each damaged entry or archive, then a summary."),
        MARIVENT_MESSAGE(kHelpTestQuiet, "", "集計を表示しません", "No summary"),
        MARIVENT_MESSAGE(kHelpTestArchive, "",
                         "検査するアーカイブファイル、またはそのフォルダ。- は標準入力から読みます",
                         "Archive files, or folders of them, to test; - reads one from standard input"),
        MARIVENT_MESSAGE(
            kHelpPack, "",
            "FOLDER の下のすべてのファイルを新しいアーカイブにまとめます。項目の名前は FOLDER からの相対パスを CP932 にしたもの(\"%XX\" はバイト XX)で、パスのバイト順に並びます。名前は CP932 で 19 バイトまでです。--force がなければ既存の OUT は置き換えません。",
            "Packs every file below FOLDER into a new archive, named by its path relative to FOLDER in CP932 (\"%XX\" gives the byte XX), in byte order of those paths. Names must fit 19 bytes of CP932. An existing OUT is never replaced unless --force is given."),
        MARIVENT_MESSAGE(kHelpPackOutput, "", "書き出すアーカイブ", "The archive to write"),
        MARIVENT_MESSAGE(
            kHelpLike, "",
            "FOLDER は extract が ORIGINAL から書き出したもの(raw、または -f bmp、png、alpha)を編集したものです。各ファイルは、書き出されたもとの項目に ORIGINAL の順で、その名前のまま戻ります。手を付けていないファイルは項目の格納されたバイトのまま、編集した画像はもとのビットマップの形式で書かれ、入れ子のアーカイブのフォルダはその項目にまとめられます。そのほかのファイルはバイト順で後に続き、ファイルのなくなった項目は除かれます", "FOLDER holds what extract wrote of ORIGINAL (raw, or with -f bmp, png or alpha), edited: each file goes back into the entry it was written for, in ORIGINAL's order and under its exact name; untouched files give back the entries' stored bytes, edited images are written in their original bitmap's form, nested archives' folders are packed into their entries; other files follow in byte order; entries whose files are gone are left out"),
        MARIVENT_MESSAGE(kHelpAllowResize, "", "もとの画像と幅や高さの違う編集画像も受け付けます",
                         "Accept an edited image of another width or height than its original"),
        MARIVENT_MESSAGE(
            kHelpPackMaxPixels, "default",
            "--like のとき、これより画素の多い編集画像は受け付けません(既定: %s、16384 x 16384。0: 上限なし)",
            "With --like, edited images with more pixels are refused (default: %s, 16384 x 16384; 0: no limit)"),
        MARIVENT_MESSAGE(kHelpForce, "", "OUT があれば置き換えます", "Replace OUT when it exists"),
        MARIVENT_MESSAGE(
            kHelpDereference, "", "FOLDER の外を指すリンクの先をまとめます(既定では飛ばします)",
            "Pack what links leading out of FOLDER point to (by default they are skipped)"),
        MARIVENT_MESSAGE(kHelpPackQuiet, "", "集計の行を表示しません", "No summary line"),
        MARIVENT_MESSAGE(kHelpFolder, "", "まとめるフォルダ", "The folder to pack"),
        MARIVENT_MESSAGE(
            kHelpBrowse,
            "",
            "アーカイブをウェブブラウザで表示します: 木構造、画像・音声・テキストのプレビュー、選んだものの取り出し、画像の置き換え。ページは 127.0.0.1 だけで、表示されたアドレスを知る人に提供されます。",
            "Shows archives in your web browser: their tree, a preview of each image, sound and text, extraction of what you pick, and replacing images. The page is served on 127.0.0.1 only, to whoever has the printed address."),
        MARIVENT_MESSAGE(kHelpPort, "", "このポートで待ち受けます(既定: 空いているポート)",
                         "Listen on this port (default: a free one)"),
        MARIVENT_MESSAGE(kHelpNoOpen, "", "アドレスを表示するだけで、ウェブブラウザでは開きません",
                         "Only print the address; do not open it in the web browser"),
        MARIVENT_MESSAGE(kHelpBrowseArchive, "",
                         "ページの開始時に開くアーカイブ、またはそのフォルダ",
                         "Archives, or folders of them, open when the page starts"),
        MARIVENT_MESSAGE(
            kHelpBrowseExitStatus, "",
            "終了ステータス: ページの「終了」で終えたとき 0、指定したアーカイブを開けなかったか、サーバーを開始できなかったとき 1、コマンドラインの誤りは 2、Ctrl-C で中断したとき 130。",
            "Exit status: 0 when the page's Quit ended it, 1 when an archive given could not be opened or the server could not start, 2 for a wrong command line, 130 when stopped by Ctrl-C."),
        // The dialog program's --help.
        MARIVENT_MESSAGE(
            kHelpDialogProgram, "",
            "ゲーム Marivent のリソースアーカイブ(.arc)を、日本語の画面のウィンドウで変換します。出力先は、プログラムのフォルダに書き込めるときはその下、書き込めないときはドキュメントフォルダの Marivent の下です。",
            "Converts the resource archives (.arc) of the game Marivent in a window, with a Japanese interface. Output goes below the folder of the program when that folder can be written, else below the folder Marivent in your documents."),
        MARIVENT_MESSAGE(
            kHelpDialogFile, "",
            "開始時に変換するアーカイブ(「変換」ボタンで選んだファイルと同じく変換します)。フォルダ一つは「一括変換」ボタンで選んだフォルダと同じく変換します",
            "Archives to convert at start, as the convert button converts chosen files; a single folder is converted as the batch button converts the chosen folder"),
        MARIVENT_MESSAGE(kHelpDialogExitStatus, "",
                         "終了ステータス: ウィンドウを閉じたとき 0、コマンドラインの誤りは 2。",
                         "Exit status: 0 when the window was closed, 2 for a wrong command line."),
};

#undef MARIVENT_MESSAGE
#undef MARIVENT_PLACED

// Counts the places where AppendText puts an argument. It looks for exactly the two characters
// that AppendText looks for, and the two must stay alike: if AppendText learned another form of
// hole and this did not, the check of the table would accept rows with the wrong number of
// arguments. It is constexpr so that the static_assert can run it, and ArgumentCount uses it at
// run time as well.
constexpr unsigned CountHoles(std::string_view text) {
  unsigned count = 0;
  // The bound is written as i + 1 < size and not as i < size - 1, because the size is unsigned:
  // for the empty texts of kNone, size - 1 would wrap to the largest value and the loop would read
  // outside the text. A text of one character is not entered either, as it cannot hold a hole.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    // A percent sign before any other character is plain text. kHelpPack shows "%XX" and still
    // counts as 0 holes, while kProgressArchive, "archive %s of %s", counts as 2. There is no
    // escape, so a row's text cannot show a percent sign followed by an s as such.
    if (text[i] == '%' && text[i + 1] == 's') ++count;
  }
  return count;
}

// Reads the number of arguments from the list of names in a row. The names themselves are for
// people and are not looked up anywhere here; what counts is how many there are, since
// TableIsWhole compares the number with the holes of both texts.
constexpr unsigned CountNames(std::string_view names) {
  // Needed because the count below starts at one: without this, a row that takes no argument would
  // count as one name and fail the check against its 0 holes.
  if (names.empty()) return 0;
  unsigned count = 1;
  // Each comma starts another name, wherever it stands, so an explanation in parentheses must do
  // without commas. "purpose (a message), bytes" has one comma and gives 2, and "format (eight
  // hexadecimal digits)" has none and gives 1. Spaces make no difference: "path,reason" gives 2 as
  // well.
  for (const char c : names) count += c == ',' ? 1 : 0;
  return count;
}

// Each row in its id's place, its two texts taking the arguments it names.
constexpr bool TableIsWhole() {
  // Compared first because the loop below sees only the rows that exist: if the last id had no
  // row, each remaining row would still be in its place and the loop would find nothing wrong. A
  // row too many is refused here as well.
  if (std::size(kTable) != static_cast<std::size_t>(MessageId::kCount)) return false;
  for (std::size_t i = 0; i < std::size(kTable); ++i) {
    const MessageText& row = kTable[i];
    // This is what lets MessageRow use an id as an index. Two rows that changed places, or a row
    // inserted at another position than its id, stop the build here instead of showing one
    // message's text for another.
    if (static_cast<std::size_t>(row.id) != i) return false;
    const unsigned holes = CountHoles(row.japanese);
    // Takes the Japanese count as the measure for the other two. For kTruncatedIndex the texts
    // have two holes each and "bytes needed, bytes in the file" names two arguments, so the row
    // passes. A hole forgotten in one language would otherwise lose an argument in that language
    // alone, which is easily missed by someone who reads only the other one.
    if (holes != CountHoles(row.english) || holes != CountNames(row.arguments)) return false;
    // The separate wording takes the place of the Japanese text and is given the same arguments,
    // so it needs the same number of holes. The pointer is tested first, as it is null in rows
    // without such a wording and a string_view cannot be made from null.
    if (row.japaneseInLine != nullptr && CountHoles(row.japaneseInLine) != holes) return false;
    // A tag is in the dialog's text once, and takes none of the arguments.
    const std::string_view japanese = row.japanese, tag = row.place;
    // The empty tag must be let through first: find would report it at position 0 and rfind at the
    // end of the text, so rows without a place would seem to hold it twice. For a real tag, equal
    // results of find and rfind mean a single occurrence. That matters because AppendText replaces
    // the tag wherever it meets it. The last test refuses a hole inside a tag: skipping it would
    // not move on to the next argument, and the holes after it would be filled with the wrong
    // ones.
    if (!tag.empty() && (japanese.find(tag) == std::string_view::npos ||
                         japanese.find(tag) != japanese.rfind(tag) || CountHoles(tag) != 0)) {
      return false;
    }
  }
  return true;
}
// Runs while compiling, so a mistake in the table costs a failed build and nothing at run time.
// The code below relies on it: MessageRow on the order, ArgumentCount on the equal counts, and
// AppendText on the single tag. The message does not say which row is wrong; the rows changed last
// are the place to look.
static_assert(TableIsWhole(), "every id has its row, in order, with matching arguments");

}  // namespace

// Looks a row up by using the id as the index, which the check above makes correct. The reference
// points into the constant table and stays valid for the whole run, so a caller may keep it or the
// pointers in it.
const MessageText& MessageRow(MessageId id) {
  const auto index = static_cast<std::size_t>(id);
  // A number outside the table, kCount for one, gets the row of kNone instead of a read past the
  // end. Its texts are empty, so such an id is worded as nothing. Since a row always comes back,
  // no caller here tests for a missing one; DescribeMessage would show such an id as "None", the
  // key of that row.
  return index < std::size(kTable) ? kTable[index] : kTable[0];
}

// Counted from the Japanese text, which stands for all wordings because the table's check makes
// their counts equal: 2 for kOutOfMemoryFor, 0 for kNone and for an id outside the table. It is
// the number that the row takes, not the number that some message was given.
unsigned ArgumentCount(MessageId id) { return CountHoles(MessageRow(id).japanese); }

namespace {

// Appends to out and leaves what is already there, so that FormatMessage can add the reason after
// the message and an argument can be worded in the middle of its outer text. message.reason is not
// used here; adding it is left to the caller. language and dialog together choose among the row's
// wordings: Japanese for the dialog, Japanese for a line, or English.
void AppendText(const Message& message, Language language, bool dialog, std::string* out) {
  const MessageText& row = MessageRow(message.id);
  // All three conditions are needed. The dialog keeps the text that names the system calls,
  // English has a text of its own, and only few rows have a separate wording. For
  // kListingCannotReadOn a Japanese line reads "フォルダを最後まで読めません", while the dialog shows the two
  // lines about FindNextFile and GetLastError.
  const bool worded = language == Language::kJapanese && !dialog && row.japaneseInLine != nullptr;
  // A view of the table's text, which is shortened from the front as the loop goes on. Only the
  // view changes; the row stays as it is and nothing is copied. When the language is not Japanese,
  // dialog makes no difference to the choice.
  std::string_view pattern = worded                            ? row.japaneseInLine
                             : language == Language::kJapanese ? row.japanese
                                                               : row.english;
  // The English text has no tag: the dialog never shows it; nor has a worded one.
  const std::string_view tag =
      language == Language::kJapanese && !dialog && !worded ? row.place : "";
  // Counts the holes met so far, and so is the index of the argument for the next one. The tag and
  // the plain characters do not move it.
  std::size_t next = 0;
  // At each position the tag is tried first, then a hole, and what is neither is copied as one
  // character. Each branch takes at least one character off the front, so the loop ends. The
  // replacement for the tag and the arguments go straight to out and never into pattern, so they
  // are not scanned: a path that contains %s, or the words of a tag, comes out unchanged.
  while (!pattern.empty()) {
    // The test for an empty tag also keeps the loop from running forever: each text starts with
    // the empty string, and taking 0 characters off would leave the pattern as it was. The tag is
    // empty for the dialog, for English, for a separate wording and for rows without a place.
    if (!tag.empty() && pattern.starts_with(tag)) {
      *out += row.placeInLine;
      // Takes off the whole tag, counted in char units as string_view counts them. For
      // kOutputNotCreated the tag is "(ファイル出力)/", so the slash goes with it, ": " has been written
      // in its place, and the next thing the loop meets is the hole for the path: "出力ファイル作成エラー: "
      // and then the path.
      pattern.remove_prefix(tag.size());
    } else if (pattern.starts_with("%s")) {
      // A message may have fewer arguments than its row has holes: ErrorContext keeps a message
      // without them when they cannot be stored. Such a hole is left empty and the words around it
      // stay, so kOutputNotCreated without its path gives "cannot create the output file " with
      // the space at the end. Arguments beyond the last hole are not used.
      if (next < message.arguments.size()) {
        const MessageArgument& argument = message.arguments[next];
        // An argument is either an id of the table or plain text, and the id decides: with an id
        // other than kNone the text is ignored. An argument with neither an id nor any text leaves
        // the hole empty.
        if (argument.id != MessageId::kNone) {
          // The same language and dialog are handed on, so the argument's tag is treated like that
          // of the outer message. With kPurposeIndex and 4096, kOutOfMemoryFor gives the dialog
          // "用途: インデックス領域(ARCインデックス読み込み)", and a Japanese line "用途: インデックス領域". Only the id is
          // passed, so a row that has holes cannot get its own arguments this way. For kSummary
          // the part about the files is therefore to be worded first and given as text, such as
          // "12 files written".
          AppendText(argument.id, language, dialog, out);
        } else {
          *out += argument.text;
        }
      }
      // Moves on even when the argument was missing, so that the number of the hole and the index
      // of the argument stay together: the second hole always takes argument 1, whatever happened
      // at the first.
      ++next;
      pattern.remove_prefix(2);
    } else {
      *out += pattern.front();
      // One char at a time, so a Japanese character passes through in several steps. It still
      // comes out whole, because its bytes are copied one after the other and nothing is put
      // between them. Line breaks in a text are copied the same way.
      pattern.remove_prefix(1);
    }
  }
}

}  // namespace

// Words a message for a front end that shows lines, in either language, without the tag of the
// place. kSummary with "12 files written", 0, 3, 1 and 4 gives "12 files written, 0 renamed, 3
// skipped, 1 failed in 4 s". The result has no line break at its end; the caller adds one where it
// needs it.
std::string FormatMessage(const Message& message, Language language) {
  std::string out;
  AppendText(message, language, false, &out);
  // The reason is added only behind a message. Without the second test, an empty message with a
  // reason would come out as ": " and the reason alone. Without the first, a message that has no
  // reason would end in a colon with nothing after it.
  if (message.reason != MessageId::kNone && message.id != MessageId::kNone) {
    // The same separator in both languages. kCannotConvertBitmap with the reason kRunPastRow gives
    // "cannot convert the bitmap: damaged pixel data: a run goes past the end of its row"; the
    // second colon there belongs to the reason's own text.
    out += ": ";
    // The reason is passed as an id alone, so it brings no arguments. Only rows without holes are
    // fit to be reasons; a hole would come out empty. The rows from kRunPastRow to kPngEndDamaged,
    // which tell why pixels cannot be decoded, take none.
    AppendText(message.reason, language, false, &out);
  }
  return out;
}

// Words a message for the dialog: always in Japanese, with the tag of the place and with the names
// of the system calls where the row has them. Unlike FormatMessage it leaves message.reason out,
// so a front end that wants the reason beside this text has to word it by itself.
std::string DialogText(const Message& message) {
  std::string out;
  // With dialog set, AppendText uses neither the separate wording nor the replacement for the tag.
  // The row's Japanese text therefore comes out as it is written in the table, with only its holes
  // filled, and the \r\n inside kListingCannotRead stays a line break.
  AppendText(message, Language::kJapanese, true, &out);
  return out;
}

// Describes a message by its keys instead of its words, so the result does not change with the
// language or when a text is reworded, only when an id is renamed. The form is the key, then the
// arguments in brackets, then a colon and the reason's key: "OutOfMemoryFor[PurposeIndex,4096]",
// or "CannotConvertBitmap:RunPastRow" for a message with a reason and no arguments.
std::string DescribeMessage(const Message& message) {
  // No message gives an empty string, even when arguments or a reason are set. Without this line
  // the result would be "None", the key of that row.
  if (message.id == MessageId::kNone) return "";
  std::string out = MessageRow(message.id).key;
  // Goes over the arguments that the message really has and not over the holes of its row. One
  // that is missing or one too many therefore shows here, while AppendText leaves the hole empty
  // or drops the extra one without a trace.
  for (std::size_t i = 0; i < message.arguments.size(); ++i) {
    const MessageArgument& argument = message.arguments[i];
    // The first argument opens the bracket and each later one is set off by a comma without a
    // space. An empty text still gets its place: two arguments of which the first is empty give
    // "[,b]".
    out += i == 0 ? "[" : ",";
    // An argument that is a message is shown by its key, under the same rule as in AppendText: an
    // id other than kNone counts before the text. Plain text goes in without quotes or escapes, so
    // a comma or bracket inside a path looks like one of the separators. The result is meant to be
    // read or compared as a whole, not taken apart again.
    out += argument.id != MessageId::kNone ? MessageRow(argument.id).key : argument.text;
  }
  // Closes only what the loop opened: without arguments there is no "[" either, and the result is
  // the bare key, as in "StoppedByUser".
  if (!message.arguments.empty()) out += "]";
  // The reason follows the closing bracket, so it cannot be taken for an argument. The colon is
  // made a std::string first because the key is a plain character pointer, and two of those cannot
  // be joined with +.
  if (message.reason != MessageId::kNone) out += std::string(":") + MessageRow(message.reason).key;
  return out;
}

// Writes the language-free form, so a printed message shows its id and arguments rather than its
// words. A message that is kNone prints nothing. out must point to a stream, as it is used without
// a test, and no line break is added. GoogleTest looks for a function of this name and signature
// in the namespace of the type it prints, so moving it to another namespace would hide it from
// that lookup.
void PrintTo(const Message& message, std::ostream* out) { *out << DescribeMessage(message); }

}  // namespace marivent
