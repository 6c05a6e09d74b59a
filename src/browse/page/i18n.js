// The page's texts in English and Japanese. The chosen language is kept in the
// cookie the server also reads, so the job's messages come in the same one.

// "entry" for one, as the command line says it.
const entriesWord = (n) => (n === 1 ? "entry" : "entries");

const texts = {
  en: {
    title: "Marivent browser",
    skip: "Skip to the entries",
    openLabel: "Archive or folder",
    openPlaceholder: "/path/to/data.arc",
    browse: "Browse…",
    open: "Open",
    saveAs: "Save as…",
    saveAsChanges: (n) => `Save as… (${n} ${n === 1 ? "change" : "changes"})`,
    language: "Language",
    quit: "Quit",
    archives: "Archives",
    noArchives: "No archive is open. Give a path above, browse, or drop a .arc file onto the page.",
    dropHint: "Drop a .arc file to open it, or an image onto an entry to replace it",
    entries: "Entries",
    filter: "Filter",
    filterHint: "Patterns as for --include, separated by spaces; !PATTERN leaves out",
    viewList: "List",
    viewThumbs: "Thumbnails",
    colIndex: "#",
    colName: "Name",
    colKind: "Kind",
    colSize: "Size",
    colStored: "Stored",
    kinds: {
      bmp: "bitmap", png: "PNG", ogg: "Ogg", wav: "WAVE", arc: "archive", text: "text",
      data: "data", error: "damaged",
    },
    replacedMark: "replaced",
    salvagedMark: "salvaged",
    salvagedHint: "A damaged archive: only its entries that are whole are open",
    damagedMark: "damaged",
    counts: (shown, total, bytes, stored) =>
      shown === total ? `${total} ${entriesWord(total)}, ${bytes} (stored ${stored})`
                      : `${shown} of ${total} ${entriesWord(total)} shown, ${bytes} (stored ${stored})`,
    selectedCount: (n, bytes) => `${n} selected, ${bytes}`,
    noImages: "No images here.",
    emptyFolder: "Nothing to show.",
    preview: "Preview",
    noPreview: "Choose an entry to see it here.",
    fit: "Fit",
    actual: "100 %",
    zoomIn: "Zoom in",
    zoomOut: "Zoom out",
    zoom: "Zoom",
    hex: "Hex",
    download: "Download",
    replace: "Replace…",
    allowResize: "Allow another size",
    undo: "Undo replacement",
    width: "Width",
    height: "Height",
    bitDepth: "Bit depth",
    compression: "Compression",
    paletteSize: "Palette size",
    alpha: "Alpha channel",
    yes: "yes",
    no: "no",
    none: "none",
    duration: "Duration",
    channels: "Channels",
    rate: "Sample rate",
    playerDuration: "Player",
    cannotPlay: "The browser cannot play this stream.",
    cannotShowImage: "The browser cannot show this image.",
    encoding: "Encoding",
    size: "Size",
    stored: "Stored",
    kind: "Kind",
    hexShown: (shown, total) => `First ${shown} of ${total} bytes.`,
    nestedEntries: (n) => `A nested archive of ${n} entries.`,
    openNested: "Open it",
    replacedNote: "Replaced: the archive is saved with this picture by “Save as”.",
    loading: "Loading…",
    extract: "Extract",
    format: "Format",
    formatBmp: "all as BMP",
    formatPng: "all as PNG",
    formatAlpha: "PNG with alpha, else BMP",
    level: "PNG level",
    output: "Output folder",
    choose: "Choose…",
    extractSelected: (n) => `Extract ${n} selected`,
    extractShown: (n) => `Extract ${n} shown`,
    extractAll: "Extract all",
    stop: "Stop",
    progress: "Progress",
    progressText: (done, total, current) =>
      `${done} of ${total} ${entriesWord(total)}` + (current ? ` — ${current}` : ""),
    messages: "Messages",
    jobStopped: "Stopped.",
    chooserTitle: "Choose an archive",
    chooserFolderTitle: "Choose the output folder",
    up: "Up",
    openFolder: "Open every archive in this folder",
    chooseFolder: "Use this folder",
    cancel: "Cancel",
    folder: "folder",
    emptyChooser: "No folders or archives here.",
    saveTitle: "Save the archive as",
    savePath: "New archive",
    save: "Save",
    saved: (path) => `Saved as ${path}.`,
    overwriteOther: (path) => `${path} exists. Replace it?`,
    overwriteOpen: "This is the open archive itself. Write over it?",
    overwriteOpenAgain: "Really write over the open archive? Its old content is lost.",
    replaceIt: "Replace",
    writeOver: "Write over it",
    close: "Close",
    dismiss: "Dismiss",
    quitUnsaved: (n) => `${n} replaced ${n === 1 ? "entry is" : "entries are"} not saved. Quit anyway?`,
    quitDone: "The browser has ended. You can close this tab.",
    noSession:
      "This page needs the address that “marivent browse” printed, with its token. Open that address again.",
    notImage: "Only PNG and BMP files can replace an entry.",
    dropImageOnEntry: "Drop an image onto an entry of the list to replace it.",
    tooLarge: (limit) => `The file is larger than the limit of ${limit}.`,
    serverGone: "The browser's server does not answer.",
    upload: "Uploading…",
    opened: (name) => `Opened ${name}.`,
    openSalvaged: (whole, entries) => `Open the ${whole} of ${entries} entries that are whole`,
    replaced: (name) => `${name} replaced.`,
    undone: (name) => `${name} restored.`,
  },
  ja: {
    title: "Marivent ブラウザ",
    skip: "エントリ一覧へ移動",
    openLabel: "アーカイブまたはフォルダ",
    openPlaceholder: "/path/to/data.arc",
    browse: "参照…",
    open: "開く",
    saveAs: "名前を付けて保存…",
    saveAsChanges: (n) => `名前を付けて保存…(変更 ${n} 件)`,
    language: "言語",
    quit: "終了",
    archives: "アーカイブ",
    noArchives:
      "アーカイブが開かれていません。上にパスを入力するか、参照するか、.arc ファイルをページにドロップしてください。",
    dropHint: ".arc ファイルをドロップして開く、または画像をエントリにドロップして置き換え",
    entries: "エントリ",
    filter: "絞り込み",
    filterHint: "--include と同じパターンを空白で区切って指定。!パターン で除外",
    viewList: "一覧",
    viewThumbs: "サムネイル",
    colIndex: "#",
    colName: "名前",
    colKind: "種類",
    colSize: "サイズ",
    colStored: "格納サイズ",
    kinds: {
      bmp: "ビットマップ", png: "PNG", ogg: "Ogg", wav: "WAVE", arc: "アーカイブ", text: "テキスト",
      data: "データ", error: "破損",
    },
    replacedMark: "置換済み",
    salvagedMark: "救出",
    salvagedHint: "壊れたアーカイブです。無傷の項目だけを開いています",
    damagedMark: "破損",
    counts: (shown, total, bytes, stored) =>
      shown === total ? `${total} エントリ、${bytes}(格納 ${stored})`
                      : `${total} エントリ中 ${shown} 件を表示、${bytes}(格納 ${stored})`,
    selectedCount: (n, bytes) => `${n} 件選択、${bytes}`,
    noImages: "画像はありません。",
    emptyFolder: "表示するものはありません。",
    preview: "プレビュー",
    noPreview: "エントリを選ぶとここに表示されます。",
    fit: "全体表示",
    actual: "100 %",
    zoomIn: "拡大",
    zoomOut: "縮小",
    zoom: "倍率",
    hex: "16 進",
    download: "ダウンロード",
    replace: "置き換え…",
    allowResize: "サイズの変更を許可",
    undo: "置き換えを元に戻す",
    width: "幅",
    height: "高さ",
    bitDepth: "ビット深度",
    compression: "圧縮",
    paletteSize: "パレット数",
    alpha: "アルファチャンネル",
    yes: "あり",
    no: "なし",
    none: "なし",
    duration: "長さ",
    channels: "チャンネル数",
    rate: "サンプリング周波数",
    playerDuration: "プレーヤー",
    cannotPlay: "このストリームはブラウザで再生できません。",
    cannotShowImage: "この画像はブラウザで表示できません。",
    encoding: "文字コード",
    size: "サイズ",
    stored: "格納サイズ",
    kind: "種類",
    hexShown: (shown, total) => `${total} バイト中、先頭 ${shown} バイト。`,
    nestedEntries: (n) => `${n} エントリの入れ子アーカイブ。`,
    openNested: "開く",
    replacedNote: "置き換え済み:「名前を付けて保存」でこの画像のアーカイブが保存されます。",
    loading: "読み込み中…",
    extract: "抽出",
    format: "形式",
    formatBmp: "すべて BMP",
    formatPng: "すべて PNG",
    formatAlpha: "アルファ付きは PNG、他は BMP",
    level: "PNG 圧縮レベル",
    output: "出力先フォルダ",
    choose: "選択…",
    extractSelected: (n) => `選択した ${n} 件を抽出`,
    extractShown: (n) => `表示中の ${n} 件を抽出`,
    extractAll: "すべて抽出",
    stop: "中止",
    progress: "進行状況",
    progressText: (done, total, current) =>
      `${total} エントリ中 ${done} 件` + (current ? ` — ${current}` : ""),
    messages: "メッセージ",
    jobStopped: "中止しました。",
    chooserTitle: "アーカイブを選択",
    chooserFolderTitle: "出力先フォルダを選択",
    up: "上へ",
    openFolder: "このフォルダのアーカイブをすべて開く",
    chooseFolder: "このフォルダを使う",
    cancel: "キャンセル",
    folder: "フォルダ",
    emptyChooser: "フォルダもアーカイブもありません。",
    saveTitle: "アーカイブを名前を付けて保存",
    savePath: "新しいアーカイブ",
    save: "保存",
    saved: (path) => `${path} に保存しました。`,
    overwriteOther: (path) => `${path} は既にあります。置き換えますか?`,
    overwriteOpen: "開いているアーカイブそのものです。上書きしますか?",
    overwriteOpenAgain: "本当に開いているアーカイブを上書きしますか?元の内容は失われます。",
    replaceIt: "置き換える",
    writeOver: "上書きする",
    close: "閉じる",
    dismiss: "閉じる",
    quitUnsaved: (n) => `置き換えた ${n} 件のエントリが保存されていません。終了しますか?`,
    quitDone: "ブラウザを終了しました。このタブは閉じてかまいません。",
    noSession:
      "このページには「marivent browse」が表示したトークン付きのアドレスが必要です。そのアドレスを開き直してください。",
    notImage: "エントリを置き換えられるのは PNG と BMP のファイルだけです。",
    dropImageOnEntry: "置き換えるには、画像を一覧のエントリにドロップしてください。",
    tooLarge: (limit) => `ファイルが上限の ${limit} を超えています。`,
    serverGone: "ブラウザのサーバーが応答しません。",
    upload: "アップロード中…",
    opened: (name) => `${name} を開きました。`,
    openSalvaged: (whole, entries) => `無傷の ${whole}/${entries} 項目を開く`,
    replaced: (name) => `${name} を置き換えました。`,
    undone: (name) => `${name} を元に戻しました。`,
  },
};

const cookieName = "marivent_lang";

function cookieLanguage() {
  const match = document.cookie.match(/(?:^|;\s*)marivent_lang=(ja|en)(?:;|$)/);
  return match ? match[1] : null;
}

function browserLanguage() {
  const languages = navigator.languages?.length ? navigator.languages : [navigator.language];
  return (languages[0] || "en").toLowerCase().startsWith("ja") ? "ja" : "en";
}

let current = cookieLanguage() || browserLanguage();
const listeners = [];

export function language() {
  return current;
}

export function t(key, ...args) {
  const value = texts[current][key] ?? texts.en[key] ?? key;
  return typeof value === "function" ? value(...args) : value;
}

export function kindName(kind) {
  return texts[current].kinds[kind] ?? kind;
}

// Fills every element with data-i18n (its text), data-i18n-label (aria-label),
// data-i18n-title and data-i18n-placeholder below root.
export function applyTexts(root = document) {
  for (const element of root.querySelectorAll("[data-i18n]")) element.textContent = t(element.dataset.i18n);
  for (const element of root.querySelectorAll("[data-i18n-label]"))
    element.setAttribute("aria-label", t(element.dataset.i18nLabel));
  for (const element of root.querySelectorAll("[data-i18n-title]")) element.title = t(element.dataset.i18nTitle);
  for (const element of root.querySelectorAll("[data-i18n-placeholder]"))
    element.placeholder = t(element.dataset.i18nPlaceholder);
  document.documentElement.lang = current;
  document.title = t("title");
}

export function setLanguage(lang) {
  current = lang === "ja" ? "ja" : "en";
  document.cookie = `${cookieName}=${current}; SameSite=Strict; Path=/; Max-Age=31536000`;
  applyTexts();
  for (const listener of listeners) listener(current);
}

export function onLanguageChange(listener) {
  listeners.push(listener);
}

// The server reads the cookie for its messages: set it at once, so that even the
// first request speaks the page's language.
document.cookie = `${cookieName}=${current}; SameSite=Strict; Path=/; Max-Age=31536000`;
