#include "browse/browse_text.h"

#include <cctype>

#include "browse/session_guard.h"

namespace marivent::browse {
namespace {

struct Message {
  const char* id;
  const char* english;
  const char* japanese;
};

constexpr Message kMessages[] = {
    {"forbidden", "not allowed: open the address that marivent browse printed",
     "許可されていません: marivent browse が表示したアドレスを開いてください"},
    {"not-found", "no such page", "そのページはありません"},
    {"bad-request", "the request is not understood: %s", "要求を解釈できません: %s"},
    {"no-such-archive", "no archive is open with this id",
     "この番号のアーカイブは開かれていません"},
    {"no-such-entry", "the archive has no entry %s", "アーカイブにエントリ %s はありません"},
    {"no-such-job", "no such job", "そのジョブはありません"},
    {"not-found-path", "%s does not exist", "%s は存在しません"},
    {"cannot-open", "cannot open %s: %s", "%s を開けません: %s"},
    {"not-an-archive", "%s is not an archive", "%s はアーカイブではありません"},
    {"no-archives", "no archive below %s", "%s の下にアーカイブはありません"},
    {"not-a-folder", "%s is not a folder", "%s はフォルダではありません"},
    {"not-absolute", "%s is not an absolute path", "%s は絶対パスではありません"},
    {"cannot-list", "cannot list %s: %s", "%s の一覧を取得できません: %s"},
    {"too-large", "more than %s bytes; not accepted", "%s バイトを超えるため受け付けません"},
    {"bad-name", "the file name %s cannot be used", "ファイル名 %s は使えません"},
    {"not-an-image", "the entry is no image", "このエントリは画像ではありません"},
    {"not-text", "the entry is neither UTF-8 nor CP932 text",
     "このエントリは UTF-8 でも CP932 でもありません"},
    {"damaged", "the entry cannot be read: %s", "エントリを読めません: %s"},
    {"busy", "the server is busy; try again", "サーバーが混み合っています。もう一度お試しください"},
    {"out-of-memory", "out of memory", "メモリが足りません"},
    {"too-large-to-show", "the entry needs %s bytes to show, more than the server may hold at once",
     "このエントリの表示には %s バイトが必要で、サーバーが一度に使えるメモリを超えます"},
    {"too-many-pixels", "the image has more pixels than the limit of %s (--max-pixels)",
     "画像の画素数が上限(%s画素)を超えています(--max-pixels)"},
    {"cannot-save-upload", "cannot keep a copy of the file in %s: %s",
     "ファイルの写しを %s に保存できません: %s"},
    {"output-link", "%s leads through a link; choose the folder itself",
     "%s はリンクを経由しています。フォルダそのものを選んでください"},
    {"cannot-create-output", "cannot create the folder %s: %s", "フォルダ %s を作成できません: %s"},
    {"cannot-write-output", "cannot write into the folder %s: %s",
     "フォルダ %s に書き込めません: %s"},
    {"summary", "%s files written, %s renamed, %s skipped, %s failed in %s s",
     "%s 個のファイルを書き出し、%s 個の名前を変更、%s 個をスキップ、%s 個が失敗 (%s 秒)"},
    {"summary-stopped", "stopped: %s files written, %s renamed, %s skipped, %s failed in %s s",
     "中断: %s 個のファイルを書き出し、%s 個の名前を変更、%s 個をスキップ、%s 個が失敗 (%s 秒)"},
    {"too-large-to-edit",
     "editing the archive needs %s bytes, more than the server may hold at once",
     "このアーカイブの編集には %s バイトが必要で、サーバーが一度に使えるメモリを超えます"},
    {"not-replaced", "the entry is not replaced", "このエントリは置き換えられていません"},
    {"exists", "%s exists already", "%s はすでに存在します"},
    {"same-archive", "%s is the open archive itself", "%s は開いているアーカイブそのものです"},
    {"not-audio", "the entry is no sound", "このエントリは音声ではありません"},
};

bool StartsWithJapanese(std::string_view tag) {
  return tag.size() >= 2 && std::tolower(static_cast<unsigned char>(tag[0])) == 'j' &&
         std::tolower(static_cast<unsigned char>(tag[1])) == 'a' &&
         (tag.size() == 2 || tag[2] == '-' || tag[2] == ';' || tag[2] == ',');
}

}  // namespace

Language RequestLanguage(std::string_view cookieHeader, std::string_view acceptLanguage) {
  if (const auto chosen = CookieValue(cookieHeader, kLanguageCookie)) {
    if (*chosen == "ja") return Language::kJapanese;
    if (*chosen == "en") return Language::kEnglish;
  }
  while (!acceptLanguage.empty() && acceptLanguage.front() == ' ') acceptLanguage.remove_prefix(1);
  return StartsWithJapanese(acceptLanguage) ? Language::kJapanese : Language::kEnglish;
}

std::string BrowseText(std::string_view id, Language language,
                       const std::vector<std::string>& arguments) {
  const char* format = nullptr;
  for (const Message& message : kMessages) {
    if (id == message.id) {
      format = language == Language::kJapanese ? message.japanese : message.english;
      break;
    }
  }
  if (format == nullptr) return std::string(id);
  std::string text;
  std::size_t next = 0;
  for (std::string_view rest = format; !rest.empty();) {
    if (rest.starts_with("%s")) {
      if (next < arguments.size()) text += arguments[next++];
      rest.remove_prefix(2);
    } else {
      text += rest.front();
      rest.remove_prefix(1);
    }
  }
  return text;
}

}  // namespace marivent::browse
