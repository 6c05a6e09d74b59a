#include "cli/message_catalog.h"

#include <atomic>
#include <cstring>
#include <string_view>

#include "core/platform.h"

namespace marivent::cli {
namespace {

struct Translation {
  const char* japanese;
  const char* english;
};

// The job's messages, as the library records them. "%s" stands for any text:
// a name, a number, or another message of this table (a memory purpose),
// which is translated in turn.
constexpr Translation kJobMessages[] = {
    // The job's thread.
    {"ユーザによる中断が発生しました", "stopped by the user"},
    {"パス管理オブジェクトの初期化に失敗しました(抽出スレッド最上位)",
     "cannot set up the output paths (job)"},
    {"実行ファイルの置かれているディレクトリの取得に失敗しました(抽出スレッド最上位)",
     "cannot find the program's folder (job)"},
    {"出力先ディレクトリの設定に失敗しました(抽出スレッド最上位)",
     "cannot use the output folder (job)"},
    {"入力ファイルパス用のメモリが確保できませんでした(抽出スレッド最上位)",
     "out of memory for an input path (job)"},
    {"ファイルストリームが作成できませんでした(抽出スレッド最上位)",
     "cannot create a file stream (job)"},
    {"ファイルが開けませんでした(抽出スレッド最上位)", "cannot open the file (job)"},
    {"エラーファイル名の設定に失敗しました(抽出スレッド最上位)",
     "cannot record the file's name (job)"},
    {"アーカイブ用相対ディレクトリの設定に失敗しました(抽出スレッド最上位)",
     "cannot set the archive's output folder (job)"},
    {"対応していないファイルです", "not an archive this program reads"},
    // The archive walk.
    {"展開オブジェクト領域(ARC展開オブジェクト作成)", "the archive walk (creating the walk)"},
    {"ファイル名が取得できません(ARC展開)", "cannot read the entry's name (archive walk)"},
    {"エラーファイル名設定エラー(ARC展開)", "cannot record the entry's name (archive walk)"},
    {"追加相対ディレクトリ設定エラー(ARC展開)",
     "cannot set the nested archive's folder (archive walk)"},
    {"追加相対パスの復元に失敗しました(ARC展開)",
     "cannot restore the output folder (archive walk)"},
    {"エラーファイル名の復元に失敗しました(ARC展開)",
     "cannot restore the entry's name (archive walk)"},
    {"データの出力エラー(ARC展開)", "cannot write the entry (archive walk)"},
    {"アーカイブの入れ子が深すぎます(ARC展開)", "archives nested too deeply (archive walk)"},
    {"メモリが足りないためエントリを処理できません(ARC展開)",
     "out of memory for the entry (archive walk)"},
    {"メモリが足りないため変換を続けられません(抽出スレッド最上位)",
     "out of memory; the job cannot go on (job)"},
    // The limits.
    {"画像の画素数が上限(%s画素)を超えるため出力しません",
     "more pixels than the limit of %s (--max-pixels); not converted"},
    {"出力ファイル数が上限(%s個)に達したため、このアーカイブの残りは出力しません",
     "the limit of %s files (--max-files) is reached; the rest of the archive is not written"},
    {"出力サイズが上限(%sバイト)に達したため、このアーカイブの残りは出力しません",
     "the limit of %s bytes (--max-bytes) is reached; the rest of the archive is not written"},
    // The archive reader.
    {"ストリームからのサイズ、 位置取得エラー(ARCデコーダオブジェクト作成)",
     "cannot read the size or position of the stream (opening the archive)"},
    {"ストリーム位置が不正(ARCデコーダオブジェクト作成)",
     "invalid stream position (opening the archive)"},
    {"ARCデコーダオブジェクト領域(ARCデコーダオブジェクト作成)",
     "the archive reader (opening the archive)"},
    {"ストリーム位置復元エラー(ARCデコーダオブジェクト作成)",
     "cannot restore the stream position (opening the archive)"},
    {"ストリーム位置の復元に失敗(ARCデコーダ削除)",
     "cannot restore the stream position (closing the archive)"},
    {"ストリーム位置初期化エラー(ARCインデックス読み込み)",
     "cannot seek to the index (reading the index)"},
    {"ヘッダが読み込めない(ARCインデックス読み込み)", "cannot read the header (reading the index)"},
    {"インデックス領域(ARCインデックス読み込み)", "the index (reading the index)"},
    {"インデックスが読み込めない(ARCインデックス読み込み)",
     "cannot read the index (reading the index)"},
    {"ストリーム位置復元エラー(ARCインデックス読み込み)",
     "cannot restore the stream position (reading the index)"},
    {"指定されたファイル番号は無効です(ARCデータ展開)",
     "no entry of that number (decoding an entry)"},
    {"データ位置までシークできない(ARCデータ展開)",
     "cannot seek to the entry's data (decoding an entry)"},
    {"展開元データ領域(ARCデータ展開)", "the stored data (decoding an entry)"},
    {"展開先データ領域(ARCデータ展開)", "the decoded data (decoding an entry)"},
    {"展開元データ読み込みに失敗(ARCデータ展開)",
     "cannot read the stored data (decoding an entry)"},
    {"lzデコードに失敗(ARCデータ展開)", "LZSS decoding failed (decoding an entry)"},
    {"出力ストリームの作成エラー(ARCデータ展開)",
     "cannot create the output stream (decoding an entry)"},
    // The writers.
    {"入力ストリームからサイズ、 位置の取得エラー(ファイル出力)",
     "cannot read the size or position of the entry (file output)"},
    {"入力ストリームのオフセットがサイズを超えている(ファイル出力)",
     "the entry's offset is beyond its size (file output)"},
    {"出力ストリームの構築エラー(ファイル出力)", "cannot create the output stream (file output)"},
    {"PNGチェック時のエラー(ファイル出力)", "error while testing for PNG (file output)"},
    {"Oggチェック時のエラー(ファイル出力)", "error while testing for Ogg (file output)"},
    {"RIFF-WAVEチェック時のエラー(ファイル出力)",
     "error while testing for RIFF-WAVE (file output)"},
    {"ビットマップチェック時のエラー(ファイル出力)",
     "error while testing for a bitmap (file output)"},
    {"ストリームコピー領域(ファイル出力)", "the copy buffer (file output)"},
    {"出力ファイル名の生成エラー(ファイル出力)", "cannot name the output file (file output)"},
    {"出力ファイル作成エラー(ファイル出力)/%s", "cannot create the output file (file output): %s"},
    {"入力ストリームからの読み込みエラー(ファイル出力)", "cannot read the entry (file output)"},
    {"出力ストリームへの書き込みエラー(ファイル出力)",
     "cannot write the output file (file output)"},
    {"出力ファイルストリームの構築エラー(画像出力)",
     "cannot create the output stream (image output)"},
    {"ビットマップ内のアルファチャネル存在確認時のエラー(画像出力)",
     "error while testing the bitmap for alpha (image output)"},
    {"不明なフォーマット指定(画像出力): %s", "unknown output format (image output): %s"},
    {"出力パスの確定エラー(画像出力)", "cannot name the output file (image output)"},
    {"出力ファイルストリームのオープンエラー(画像出力): %s",
     "cannot create the output file (image output): %s"},
    {"ストリームへの出力エラー(画像出力): %s", "cannot write the output file (image output): %s"},
    // The folder listing.
    {"ディレクトリの指定が異常です(ディレクトリリスティング呼び出し)",
     "invalid folder (folder listing)"},
    {"ディレクトリが長すぎます(ディレクトリリスティング呼び出し)",
     "folder path too long (folder listing)"},
    {"ディレクトリ補正用のメモリ領域が確保できません(ディレクトリリスティング呼び出し)",
     "out of memory for the folder path (folder listing)"},
    {"FindFirstFileでINVALID_HANDLE_VALUEが返った後の\r\nGetLastErrorがERROR_FILE_NOT_FOUND以外(ディレクトリリスティング)",
     "cannot read a folder (folder listing)"},
    {"FindNextFileで0が返った後のGetLastErrorが\r\nERROR_NO_MORE_FILES以外(ディレクトリリスティング)",
     "cannot read on in a folder (folder listing)"},
    {"ファイルが見つかりません(ディレクトリリスティング)", "no files found (folder listing)"},
    {"ファイルパスが長すぎます(ディレクトリリスティング)", "file path too long (folder listing)"},
    {"ルートパスが長過ぎます(ディレクトリリスティング)", "folder path too long (folder listing)"},
    {"パス配列が長過ぎます(ディレクトリリスティング)", "too many paths (folder listing)"},
    {"パスリストの終端が出来ません(ディレクトリリスティング)",
     "cannot end the path list (folder listing)"},
    {"文字列作成用メモリ領域が確保できません(ディレクトリリスティング)",
     "out of memory for a path (folder listing)"},
    {"ディレクトリ列挙用のメモリが確保できません(ディレクトリリスティング)",
     "out of memory for a folder (folder listing)"},
    {"ディレクトリ列挙リストの相対パス用メモリ領域が確保できません(ディレクトリリスティング)",
     "out of memory for a relative path (folder listing)"},
    {"ファイルリスト用のメモリ領域が確保できません(ディレクトリリスティング)",
     "out of memory for the file list (folder listing)"},
    {"ファイル名用のメモリ領域が確保できません(ディレクトリリスティング)",
     "out of memory for a file name (folder listing)"},
    {"パス配列用のメモリ領域が確保できません(ディレクトリリスティング)",
     "out of memory for the path list (folder listing)"},
    {"パス配列書き出し用メモリ領域が確保できません(ディレクトリリスティング)",
     "out of memory for the path list (folder listing)"},
    // The error record's memory message; its purpose is one of the texts above.
    {"メモリの確保に失敗(用途: %s, size:%s[Byte])", "out of memory (for %s, %s bytes)"},
    {"データ用領域", "data"},
};

// The command line's own texts.
constexpr Translation kOwnTexts[] = {
    {"通常のファイルではありません(パイプ、ソケット、デバイス)",
     "not a regular file (a pipe, socket or device)"},
    {"ログファイルが入力のひとつです", "the log file is one of the inputs"},
    {"%s に一致する項目がありません", "%s matched no entry"},
    {"標準出力に書き込めません", "cannot write to standard output"},
    {"ファイルが開けません", "cannot open the file"},
    {"アーカイブではありません", "not an archive"},
    {"メモリが足りません", "out of memory"},
    {"フォルダを作成できません", "cannot create the folder"},
    {"フォルダに書き込めません", "cannot write into the folder"},
    {"ログファイルに書き込めません", "cannot write the log file"},
    {"ワーカースレッドを開始できません", "cannot start the worker thread"},
    {"現在のフォルダが読めません", "cannot read the current folder"},
    {"アーカイブ %s/%s", "archive %s of %s"},
    {"、", ", "},
    {"アーカイブではないファイル%s件", "%s not archives"},
    {"アーカイブではないファイル%s件", "%s not an archive"},
    {"途中で切れています: インデックスには %s バイト必要ですが、ファイルは %s バイトです。--salvage "
     "でファイル内に完全に収まる項目を取り出せます",
     "truncated: the index needs %s bytes, the file has %s; --salvage extracts the entries that "
     "lie whole in it"},
    {"壊れています: インデックスの %s/%s 項目が不正です。--salvage で残りを取り出せます",
     "damaged: %s of %s index entries are invalid; --salvage extracts the others"},
    {"壊れています: インデックスの項目が重なっているか、使われないバイトがあります。--salvage "
     "でファイル内に完全に収まる項目を取り出せます",
     "damaged: the index's entries overlap or leave bytes unaccounted for; --salvage extracts the "
     "entries that lie whole in it"},
    {"%s/%s項目完了", "%s of %s entries done"},
    {"%s/%s項目完了", "%s of %s entry done"},
    {"%sファイル書き込み", "%s files written"},
    {"%sファイル書き込み", "%s file written"},
    {"%s 書き込み済み", "%s written"},
    {"%s、%s件改名、%s件スキップ、%s件失敗、%s秒", "%s, %s renamed, %s skipped, %s failed in %s s"},
    {"%s、%s", "%s, %s"},
    {"書き込み中の項目を終えてから中断します(すぐ中断するにはもう一度 Ctrl-C)",
     "stopping after the entries being written (Ctrl-C again to stop now)"},
    {"番号", "index"},
    {"サイズ", "size"},
    {"格納", "stored"},
    {"種類", "kind"},
    {"名前", "name"},
    {"%s項目、展開後%s、格納%s", "%s entries, %s decoded, %s stored"},
    {"項目がありません", "no such entry"},
    {"ビットマップを変換できません", "cannot convert the bitmap"},
    {"-f %s はビットマップだけを変換します。この項目は %s です(-f なしなら格納されたまま書き出します)",
     "-f %s converts bitmaps only; this entry is %s (without -f it is written as stored)"},
    {"バイナリの内容は端末に書き出しません。リダイレクトしてください: marivent cat %s %s > FILE",
     "binary content is not written to a terminal; redirect it: marivent cat %s %s > FILE"},
    {"不明なコマンドです: %s", "unknown command: %s"},
    {"--raw は -f や -l と一緒に使えません", "--raw cannot be used with -f or -l"},
    {"読み込めない項目があります", "an entry cannot be read"},
    // pack
    {"フォルダではありません", "not a folder"},
    {"既に存在します(置き換えるには --force)", "already exists (use --force to replace it)"},
    {"ファイルがありません。アーカイブには一つ以上の項目が必要です",
     "holds no files; an archive needs at least one entry"},
    {"4 GiB 以上あり、項目に収まりません", "4 GiB or larger; an entry cannot hold it"},
    {"名前に CP932 で書けない文字があります", "its name has a character that CP932 cannot hold"},
    {"名前\"%s\"は CP932 で %s バイトになります。19 バイトまでです",
     "its name \"%s\" takes %s bytes in CP932; at most 19 fit"},
    {"フォルダが読めません", "cannot read the folder"},
    {"このフォルダの下の名前は CP932 の 19 バイトに収まりません",
     "no name below this folder fits 19 bytes of CP932"},
    {"ファイルが読めません", "cannot read the file"},
    {"ファイルを作成できません", "cannot create the file"},
    {"アーカイブを書き込めません(ディスクが一杯か、4 GiB を超えています)",
     "cannot write the archive (is the disk full, or above 4 GiB?)"},
    {"%s を展開したファイルが一つもありません",
     "holds none of the files an extraction of %s writes"},
    {"項目が一つもできません。アーカイブには一つ以上の項目が必要です",
     "gives no entry; an archive needs at least one"},
    {"PNG として読めません: %s", "cannot be read as PNG: %s"},
    {"読める PNG でもビットマップでもありません", "is neither a PNG nor a bitmap that can be read"},
    {"ファイルをまとめると 4 GiB 以上のアーカイブになります",
     "its files make an archive of 4 GiB or more"},
    {"フォルダです。その中に書くアーカイブの名前を指定してください",
     "is a folder; give the name of the archive to write in it"},
    {"既に存在します", "already exists"},
    {"アーカイブを書き込めません", "cannot write the archive"},
    {"アーカイブを書き終える前に中止しました", "stopped before the archive was complete"},
    {"項目をまとめると 4 GiB 以上のアーカイブになります",
     "its entries make an archive of 4 GiB or more"},
    {"読んでいる間に変わりました(短くなりました)", "changed while read (it became shorter)"},
    {"読んでいる間に変わりました(長くなりました)", "changed while read (it became longer)"},
    {"フォルダの外を指すリンクです(--dereference でまとめます)",
     "a link that leads out of the folder (--dereference packs it)"},
    {"中断された実行が残した一時ファイルです。まとめません",
     "a temporary file an interrupted run left; not packed"},
    {"フォルダが読めません(パスが長すぎます)", "cannot read the folder (its path is too long)"},
    {"中止しました。アーカイブは書き込まれていません", "stopped; no archive was written"},
    {"項目 %s はありません", "there is no entry %s"},
    {"%s: %s 項目、%s バイト(格納 %s)、%s 秒", "%s: %s entry, %s bytes (%s stored) in %s s"},
    {"%s: %s 項目、%s バイト(格納 %s)、%s 秒", "%s: %s entries, %s bytes (%s stored) in %s s"},
    {"%s ピクセルです。上限の %s を超えています(--max-pixels)",
     "is %s pixels, more than the limit of %s (--max-pixels)"},
    {"元の画像は %s ピクセルで、上限の %s を超えています(--max-pixels)",
     "its original is %s pixels, more than the limit of %s (--max-pixels)"},
    // pack --like: an edited image that does not fit its original bitmap
    {"元の項目は読めるビットマップではありません",
     "its original entry is no bitmap this program reads"},
    {"元の項目の画素を復号できません", "its original entry's pixels cannot be decoded"},
    {"%s ピクセルです。元の画像は %s です(別の大きさは --allow-resize で受け付けます)",
     "is %s pixels; its original is %s (--allow-resize accepts another size)"},
    {"透明なピクセルがあります。元の %s ビットのビットマップにはアルファチャネルがありません",
     "has transparent pixels; its original, a %s-bit bitmap, has no alpha channel"},
    {"%s 色を超えています。元の %s ビットのパレット画像は %s 色までです",
     "has more than %s colours; its original, a %s-bit palette bitmap, holds at most %s"},
    {"ビットマップが 4 GiB 以上になります", "its bitmap would take 4 GiB or more"},
    {"書き出すビットマップが読み戻せません", "the bitmap written for it would not read back"},
};

std::atomic<bool> japanese{false};

// Whether text matches pattern from here on, each "%s" taking at least one
// character; the captured texts go to *captures.
bool Match(std::string_view pattern, std::string_view text, std::vector<std::string>* captures) {
  const std::size_t hole = pattern.find("%s");
  if (hole == std::string_view::npos) return pattern == text;
  if (text.substr(0, hole) != pattern.substr(0, hole)) return false;
  const std::string_view rest = pattern.substr(hole + 2);
  // The shortest capture that lets the rest match.
  for (std::size_t length = 1; hole + length <= text.size(); ++length) {
    const std::size_t before = captures->size();
    captures->emplace_back(text.substr(hole, length));
    if (Match(rest, text.substr(hole + length), captures)) return true;
    captures->resize(before);
  }
  return false;
}

std::string Fill(const char* pattern, const std::vector<std::string>& arguments) {
  std::string out;
  std::size_t next = 0;
  for (const char* c = pattern; *c != '\0'; ++c) {
    if (c[0] == '%' && c[1] == 's') {
      if (next < arguments.size()) out += arguments[next++];
      ++c;
    } else {
      out += *c;
    }
  }
  return out;
}

std::string OneLine(std::string text) {
  std::string out;
  for (const char c : text) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

std::string Translate(std::string_view message) {
  for (const Translation& row : kJobMessages) {
    std::vector<std::string> captures;
    if (!Match(row.japanese, message, &captures)) continue;
    for (std::string& capture : captures) capture = Translate(capture);
    return Fill(row.english, captures);
  }
  return std::string(message);
}

}  // namespace

void SelectLanguage() { SetJapanese(platform::UserLanguageIsJapanese()); }
void SetJapanese(bool value) { japanese = value; }
bool IsJapanese() { return japanese; }

std::string JobMessage(const char* message) { return JobMessageIn(message, japanese); }

std::string JobMessageIn(const char* message, bool inJapanese) {
  if (message == nullptr) return std::string();
  return OneLine(inJapanese ? std::string(message) : Translate(message));
}

std::string Text(const char* english, const std::vector<std::string>& arguments) {
  if (japanese) {
    for (const Translation& row : kOwnTexts) {
      if (std::strcmp(row.english, english) == 0) return Fill(row.japanese, arguments);
    }
  }
  return Fill(english, arguments);
}

}  // namespace marivent::cli
