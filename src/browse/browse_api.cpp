/*
 * Answers the browser page's HTTP requests: it opens archives, lists and serves their entries,
 * edits and saves them, and runs extraction jobs. Register ties the routes to handlers that turn
 * the path, parameters or JSON body into checked values, then hand the work to the store, the
 * entry service, the edit sessions or the jobs, which State holds together. A failure travels as a
 * Refusal and leaves through SendError, worded in the request's language. Helpers that return null
 * or false to a handler have already sent the answer, so the handler just returns. StopJobs ends
 * the jobs and removes the uploaded copies.
 */
#include "browse/browse_api.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "browse/entry_service.h"
#include "browse/edit_sessions.h"
#include "browse/entry_text.h"
#include "browse/extraction_jobs.h"
#include "browse/session_guard.h"
#include "core/path_rules.h"
#include "core/text.h"
#include "job/parallel_walk.h"
#include "core/platform.h"
#include "job/entry_filter.h"
#include "paths/directory_listing.h"
#include "paths/output_folder.h"

namespace marivent::browse {
namespace {

using Json = nlohmann::json;
using httplib::Request;
using httplib::Response;

// Worked out anew for each request from its own headers, so the server keeps no current language
// and two pages may be answered in different ones.
Language LanguageOf(const Request& req) {
  return RequestLanguage(req.get_header_value("Cookie"), req.get_header_value("Accept-Language"));
}

// The body is compact JSON (indent -1) with non-ASCII characters left as UTF-8. The replace
// handler matters: with the default one, dump throws on a malformed name and the whole answer is
// lost.
void SendJson(Response& res, const Json& value, int status = 200) {
  res.status = status;
  // A name that is no valid UTF-8 (a path of the file system) still gives valid JSON.
  res.set_content(value.dump(-1, ' ', false, Json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

// A decimal number of the path, or -1 when it is none or too large.
long long Number(const std::string& text) {
  // from_chars skips no spaces and takes no plus sign, but it does read a minus: "-5" gives -5.
  // Callers therefore test the range themselves and cannot rely on -1 being the one bad value.
  long long value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed. An empty text or one too large for 64 bits sets error, while "12x"
  // parses as 12 without one and shows only in end stopping short of the text's end.
  if (error != std::errc() || end != text.data() + text.size()) return -1;
  return value;
}

// A finished job's summary in the command line's words, "1 file written" in the singular.
std::string SummaryText(const JobSnapshot& job, const char* seconds, Language language) {
  // The noun depends on the count: 1 takes the singular message, and 0 or 2 the plural one.
  const MessageId files =
      job.filesWritten == 1 ? MessageId::kFileWritten : MessageId::kFilesWritten;
  // Formatted from the inside out: the phrase with the file count is worded first and then becomes
  // the first argument of the summary, so that both parts are in the same language.
  std::string summary = FormatMessage(
      Message(MessageId::kSummary,
              {FormatMessage(Message(files, {GroupedNumber(job.filesWritten)}), language),
               GroupedNumber(job.filesRenamed), GroupedNumber(job.entriesSkipped),
               GroupedNumber(job.failed), seconds}),
      language);
  if (job.state != JobSnapshot::State::kStopped) return summary;
  // A stopped job keeps its full summary, wrapped in a message that says it was stopped; the
  // counts are those reached by then.
  return FormatMessage(Message(MessageId::kBrowseSummaryStopped, {summary}), language);
}

// The folder that holds path; empty for a root, which has none. The root
// part ("/", "C:\\") keeps its separator.
std::string ParentFolder(const std::string& path) {
  // With "/" as separator, "/a/b/" loses its last separator, is cut at the one before "b" and
  // gives "/a". For "/a" the cut falls inside the root, so the root "/" itself is returned.
  const std::size_t root = PathRootLength(path);
  std::size_t end = path.size();
  while (end > root && path[end - 1] == kPathSeparator) --end;
  // Nothing is left beyond the root, so there is no parent; the folder listing turns the empty
  // string into a null parent.
  if (end <= root) return std::string();
  std::size_t cut = path.rfind(kPathSeparator, end - 1);
  if (cut == std::string::npos || cut < root) return path.substr(0, root);
  while (cut > root && path[cut - 1] == kPathSeparator) --cut;
  // The max keeps the root whole when several separators follow it and the loop above has walked
  // back to it.
  return path.substr(0, std::max(cut, root));
}

// A root already ends with its separator, so "/" and "x" give "/x" and not "//x", while "/a" and
// "x" give "/a/x".
std::string JoinPath(const std::string& folder, const std::string& name) {
  return EndsWithSeparator(folder) ? folder + name : folder + kPathSeparator + name;
}

// Compares the last four bytes without regard to case, so "DATA.ARC" counts. The name alone
// decides here; whether the file really is an archive shows when it is opened.
bool EndsWithArc(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  // The lambda takes an unsigned char because tolower is undefined for negative values, which the
  // bytes of a UTF-8 name are where char is signed.
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".arc";
}

// The raw bytes' type by the listing's kind: what the browser's own players need.
const char* RawContentType(const std::string& kind) {
  if (kind == "ogg") return "audio/ogg";
  if (kind == "wav") return "audio/wav";
  if (kind == "png") return "image/png";
  if (kind == "bmp") return "image/bmp";
  // Kinds without a type of their own, such as text, data and arc, go out as plain bytes, which a
  // browser does not try to display.
  return "application/octet-stream";
}

// RFC 5987's form of a file name in Content-Disposition: UTF-8, percent-encoded.
std::string EncodedFileName(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Works byte by byte, not by character: a space becomes %20, and an "é", two bytes in UTF-8,
  // becomes %C3%A9.
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || byte == '.' || byte == '-' || byte == '_') {
      out += c;
    } else {
      out += '%';
      // The high four bits give the first hex digit and the low four the second: byte 0xE3 is
      // written as "E3".
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// Sends a finished block without copying it into the response. The provider runs after the handler
// has returned, so it holds its own share of bytes; a plain reference to the caller's pointer
// would dangle by then.
void SendBytes(Response& res, const std::shared_ptr<const std::string>& bytes, const char* type) {
  const std::size_t size = bytes->size();
  res.set_content_provider(
      size, type, [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(bytes->data() + offset, length);
      });
}

}  // namespace

// What the handlers share for the life of the server. Members are initialised in the order they
// are declared, and edits is built with the gate of entries, so entries must stay declared before
// it. The lambda below keeps this pointer, so a State must not be moved or copied.
struct BrowseApi::State {
  State(const BrowseOptions& givenOptions, ArchiveStore& givenStore, std::function<void()> quit)
      : options(givenOptions),
        store(givenStore),
        onQuit(std::move(quit)),
        entries(givenOptions.limits, kJobMemoryBudget, platform::UsableCoreCount()),
        edits(givenStore, entries.gate()) {
    // Set once both members exist. From here entries can ask for an entry's replacement bytes
    // without knowing the edit sessions; a null answer means that the entry was not replaced.
    entries.SetReplacementLookup([this](const OpenedArchive& archive, std::uint32_t index) {
      return edits.Replacement(archive, index);
    });
  }

  // References, not copies: the options and the store must outlive this object.
  const BrowseOptions& options;
  ArchiveStore& store;
  std::function<void()> onQuit;
  EntryService entries;
  EditSessions edits;
  ExtractionJobs jobs;

  // Uploaded archives are kept as files of a folder of the server's own, one
  // sub-folder each (so that each keeps its name), removed when the server ends.
  // Only the user may read them: the temporary folder is everyone's.
  std::mutex uploadMutex;
  // Empty until the first upload creates the folder, and from then on it ends with a separator.
  // This and the two fields below are guarded by uploadMutex.
  std::string uploadFolder;
  // Full paths of the copies, unfinished ones included, for RemoveUploads to delete.
  std::vector<std::string> uploadedFiles;
  // The number of the last sub-folder tried. It grows on failure too, so a number is not used
  // twice.
  int uploads = 0;

  // The copy of an uploaded file; empty (with *refusal) when it cannot be written.
  std::string SaveUpload(const std::string& bytes, const std::string& name, Refusal* refusal) {
    // Held until the copy is written, so uploads are saved one after another and RemoveUploads
    // cannot run in the middle of one.
    std::lock_guard<std::mutex> lock(uploadMutex);
    if (uploadFolder.empty()) {
      const std::optional<std::string> tag = NewSessionToken();
      const std::string folder =
          platform::TemporaryDirectory() + "marivent-browse-" + (tag ? tag->substr(0, 16) : "0");
      // On failure uploadFolder stays empty, so the next upload tries to create the folder again,
      // under a new tag if one can be had.
      if (!platform::CreatePrivateDirectory(folder)) {
        *refusal = {500,
                    "cannot-save-upload",
                    {folder, platform::SystemErrorText(platform::LastSystemError(), false)}};
        return std::string();
      }
      uploadFolder = folder + kPathSeparator;
    }
    // The first upload goes to sub-folder "1", the second to "2", so two uploads of the same name
    // do not meet.
    const std::string folder = uploadFolder + std::to_string(++uploads);
    std::string path = folder + kPathSeparator + name;
    platform::FileHandle file = platform::kInvalidFile;
    if (platform::CreatePrivateDirectory(folder)) {
      // The file must be new and private to the user. If the sub-folder could not be made, file
      // stays invalid and the steps below lead to the refusal.
      file = platform::OpenFile(path, false, true, platform::Creation::kCreateNewPrivate);
    }
    std::uint32_t written = 0;
    bool ok = file != platform::kInvalidFile;
    // WriteFile counts in 32 bits, so the bytes go out in pieces of at most 16,777,216. A body of
    // 40,000,000 bytes takes three: two full ones and one of 6,445,568. An empty body skips the
    // loop and leaves an empty file.
    for (std::size_t at = 0; ok && at < bytes.size(); at += written) {
      const auto chunk =
          static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size() - at, 1 << 24));
      // A short write counts as a failure, so an incomplete copy is not handed to the store.
      ok = platform::WriteFile(file, bytes.data() + at, chunk, &written) && written == chunk;
    }
    // Read before the close, which could replace the system's last error with its own.
    const std::uint32_t error = ok ? 0 : platform::LastSystemError();
    // The order of the operands matters: the file is closed even after a failed write, and a
    // failing close spoils an otherwise good copy.
    if (file != platform::kInvalidFile) ok = platform::CloseFile(file) && ok;
    // Noted before the outcome is looked at, so that the remains of a failed copy are removed at
    // the end as well.
    uploadedFiles.push_back(path);
    if (!ok) {
      *refusal = {500, "cannot-save-upload", {path, platform::SystemErrorText(error, false)}};
      return std::string();
    }
    return path;
  }

  // Empties the folders from the inside out, since a directory can be removed only when nothing is
  // left in it: the file, then its numbered sub-folder, and last the folder that holds them. The
  // results are not checked, so a file that cannot be deleted leaves its folders behind.
  void RemoveUploads() {
    std::lock_guard<std::mutex> lock(uploadMutex);
    for (const std::string& path : uploadedFiles) {
      platform::DeleteFile(path);
      platform::RemoveDirectory(path.substr(0, path.rfind(kPathSeparator)));
    }
    uploadedFiles.clear();
    if (!uploadFolder.empty())
      platform::RemoveDirectory(uploadFolder.substr(0, uploadFolder.size() - 1));
  }

  // One job line as the command line prints it: "message(subject): reason".
  std::string LineText(const JobLine& line, Language language) const {
    Message message = line.message;
    // The reason is taken out of the copy, or it would be worded as part of the message, ahead of
    // the subject. It is added again below from the untouched line, and the system's error text
    // comes last.
    message.reason = MessageId::kNone;  // after the subject, as the system's
    std::string text = LibraryText(message, language);
    if (!line.subject.empty()) text += "(" + line.subject + ")";
    if (line.message.reason != MessageId::kNone)
      text += ": " + LibraryText(line.message.reason, language);
    if (line.systemError != 0) {
      text += ": " + platform::SystemErrorText(line.systemError, language == Language::kJapanese);
    }
    return text;
  }

  // Checks the body, the archive, the entries and the output folder in that order, and starts a
  // job only when all have passed. The answer is the job's number at once; progress is then asked
  // for through JobState.
  void StartExtraction(const Request& req, Response& res, const BrowseApi& api) {
    const Language language = LanguageOf(req);
    auto refuse = [&](const Refusal& refusal) { api.SendError(res, language, refusal); };
    // With exceptions turned off, malformed JSON gives a discarded value, which is no object and
    // so falls into the same refusal as a missing field.
    const Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("archive") || !body["archive"].is_number_integer() ||
        !body.contains("output") || !body["output"].is_string())
      return refuse({400, "bad-request", {"archive, output"}});
    const std::string format = body.value("format", std::string("bmp"));
    const std::optional<OutputFormat> formatCode = OutputFormatNamed(format);
    // A missing level means 9. One that is present but no integer becomes -1, which the range
    // check below refuses, so a wrong type is not quietly replaced by the default.
    const int level = body.contains("level") && body["level"].is_number_integer()
                          ? body["level"].get<int>()
                          : (body.contains("level") ? -1 : 9);
    if (!formatCode || level < 0 || level > 9)
      return refuse({400, "bad-request", {"format, level"}});
    // Read as 64 bits and checked against the int range before the cast: 4294967297 would
    // otherwise be cut down to 1 and name another archive.
    const long long id = body["archive"].get<long long>();
    std::shared_ptr<const OpenedArchive> archive =
        id > 0 && id <= INT32_MAX ? store.Find(static_cast<int>(id)) : nullptr;
    if (!archive) return refuse({404, "no-such-archive", {}});
    // A nested archive that cannot be read is still found by its id, but with no entries and its
    // reason in failure(), so it has to be refused apart from an unknown id.
    if (archive->failure().id != MessageId::kNone)
      return refuse({422, "damaged", {}, archive->failure()});
    EntryFilter filter;
    // Missing or null indices mean the whole archive; an array picks entries by their place in the
    // listing.
    if (body.contains("indices") && !body["indices"].is_null()) {
      if (!body["indices"].is_array()) return refuse({400, "bad-request", {"indices"}});
      for (const Json& index : body["indices"]) {
        // Negative, fractional and non-numeric values are refused here together with those past
        // the end, so the lookup below stays within entries().
        if (!index.is_number_unsigned() || index.get<std::uint64_t>() >= archive->entries().size())
          return refuse({404, "no-such-entry", {index.dump()}});
        // The filter works on paths from the top-level archive: entry "x.png" of "b.arc" nested in
        // "a.arc" is included as "a.arc/b.arc/x.png" if "a.arc" is itself an entry of the top one.
        filter.AddExactInclude(archive->filterPrefix() +
                               archive->entries()[index.get<std::size_t>()].name);
      }
      // An empty array leaves the filter empty, which is also how a whole top-level archive is
      // asked for. Refusing it keeps "nothing chosen" from extracting everything.
      if (filter.IsEmpty()) return refuse({400, "bad-request", {"indices"}});
    } else if (!archive->filterPrefix().empty()) {
      // A nested archive: everything in it.
      const std::string& prefix = archive->filterPrefix();
      // The prefix without its last "/" is the path of the nested archive itself: "a.arc/b.arc/"
      // includes "a.arc/b.arc".
      filter.AddExactInclude(prefix.substr(0, prefix.size() - 1));
    }
    // The file that holds it all: the top-level archive's.
    std::shared_ptr<const OpenedArchive> top = archive;
    while (top && top->parent()) top = store.Find(top->parent()->archive);
    // The climb through the parents ends at an archive without one, the kind that has a file. The
    // job opens that file, and the filter leads it back down to the entries chosen.
    if (!top || top->filePath().empty()) return refuse({422, "no-such-archive", {}});
    const std::string output = body["output"].get<std::string>();
    if (!IsAbsolutePath(output)) return refuse({400, "not-absolute", {output}});
    // Output that a link leads elsewhere could land anywhere the link points.
    if (OutputFolderHasLink(output)) return refuse({422, "output-link", {output}});
    std::uint32_t systemError = 0;
    // Comes after the path and link checks, since this step may create the folder; a refused path
    // therefore leaves nothing behind on disk.
    const OutputFolderStatus status = PrepareOutputFolder(output, &systemError);
    if (status != OutputFolderStatus::kReady) {
      return refuse(
          {422,
           status == OutputFolderStatus::kCannotCreate ? "cannot-create-output"
                                                       : "cannot-write-output",
           {output, platform::SystemErrorText(systemError, language == Language::kJapanese)}});
    }
    ExtractionRequest request;
    request.archivePath = top->filePath();
    // The file is read the way the store read it. A damaged archive opened for salvage would be
    // refused if the job went back to the strict reading.
    request.reading = top->reading();
    request.outputRoot = output;
    request.format = *formatCode;
    request.level = level;
    // Moved, as the filter is not needed here any more; the request as a whole then moves into the
    // job.
    request.filter = std::move(filter);
    request.limits = options.limits;
    request.workers = platform::UsableCoreCount();
    // Job numbers start above 0, and 0 reports that the job could not be started.
    const int job = jobs.Start(std::move(request));
    if (job == 0) return refuse({500, "out-of-memory", {}});
    SendJson(res, {{"job", job}});
  }

  // Answers a poll for a job's progress. The client sends the seq it has reached as since and gets
  // the message lines picked by it, along with the current counts.
  void JobState(const Request& req, Response& res, const BrowseApi& api) {
    const Language language = LanguageOf(req);
    const long long id = Number(req.matches[1].str());
    // Number gives -1 for a malformed value, and the call below turns that and other negative
    // values into 0, the same as when since is left out.
    const long long since = req.has_param("since") ? Number(req.get_param_value("since")) : 0;
    JobSnapshot snapshot;
    if (id <= 0 || id > INT32_MAX ||
        !jobs.Snapshot(static_cast<int>(id), since < 0 ? 0 : since, &snapshot))
      return api.SendError(res, language, Refusal{404, "no-such-job", {}});
    Json messages = Json::array();
    for (const JobLine& line : snapshot.lines) {
      messages.push_back({{"seq", line.seq}, {"text", LineText(line, language)}});
    }
    const char* state = snapshot.state == JobSnapshot::State::kRunning ? "running"
                        : snapshot.state == JobSnapshot::State::kDone  ? "done"
                                                                       : "stopped";
    Json answer = {{"state", state},
                   {"done", snapshot.entriesDone},
                   {"total", snapshot.entriesTotal},
                   {"files", snapshot.filesWritten},
                   {"bytes", nullptr},
                   {"current", snapshot.current.empty() ? Json(nullptr) : Json(snapshot.current)},
                   {"output", snapshot.outputFolder},
                   {"messages", std::move(messages)},
                   {"summary", nullptr}};
    // The counts are final only when the job has ended, so summary stays null while it runs and a
    // client can wait for it to be filled.
    if (snapshot.state != JobSnapshot::State::kRunning) {
      char seconds[32];
      // One decimal is kept: 12.34 seconds reads "12.3".
      std::snprintf(seconds, sizeof seconds, "%.1f", snapshot.seconds);
      answer["summary"] = {{"files", snapshot.filesWritten},
                           {"renamed", snapshot.filesRenamed},
                           {"failed", snapshot.failed},
                           {"skipped", snapshot.entriesSkipped},
                           {"text", SummaryText(snapshot, seconds, language)}};
    }
    SendJson(res, answer);
  }

  // The entry of the path's second number, or a 404 sent.
  bool EntryOf(const Request& req, Response& res, const OpenedArchive& archive,
               const BrowseApi& api, std::uint32_t* index) const {
    // The pattern of the route lets through digits only, but a number too long for 64 bits still
    // comes back as -1 and is answered as an unknown entry.
    const long long n = Number(req.matches[2].str());
    if (n < 0 || static_cast<unsigned long long>(n) >= archive.entries().size()) {
      api.SendError(res, LanguageOf(req), Refusal{404, "no-such-entry", {req.matches[2].str()}});
      return false;
    }
    *index = static_cast<std::uint32_t>(n);
    // From here index is below entries().size(). ServeEntry and ReplaceEntry rely on that and look
    // the entry up without a check of their own.
    return true;
  }

  // Uses the wording function given in the options, in the language asked for. Without one the
  // text is English whatever the language.
  std::string LibraryText(const Message& message, Language language) const {
    return options.libraryText ? options.libraryText(message, language)
                               : FormatMessage(message, marivent::Language::kEnglish);
  }

  // The short form of an archive, shared by the session, open and listing answers. The key
  // salvaged is present only when true; parent is null for a top-level archive, and otherwise
  // names the archive and the entry it came from.
  Json ArchiveRef(const OpenedArchive& archive) const {
    Json ref = {{"id", archive.id()}, {"name", archive.name()}, {"path", archive.path()}};
    if (archive.reading() == IndexReading::kSalvage) ref["salvaged"] = true;
    if (archive.parent()) {
      ref["parent"] = {{"archive", archive.parent()->archive}, {"index", archive.parent()->index}};
    } else {
      ref["parent"] = nullptr;
    }
    return ref;
  }

  // Builds the item from the immutable listing with the edits laid over it: size and replaced
  // follow the current replacement, while name, kind and stored remain as listed.
  Json Entry(const OpenedArchive& archive, const ListedEntry& entry, Language language) {
    // Held in a local pointer, so the bytes stay valid while their size is read even if another
    // request undoes the edit meanwhile.
    const std::shared_ptr<const std::string> replacement = edits.Replacement(archive, entry.index);
    Json item = {{"index", entry.index},   {"name", entry.name},
                 {"kind", entry.kind},     {"size", replacement ? replacement->size() : entry.size},
                 {"stored", entry.stored}, {"replaced", replacement != nullptr}};
    // The id of a nested archive, which exists before that archive is opened. Asking for it by
    // this id is what lists it.
    item["archive"] = entry.child != 0 ? Json(entry.child) : Json(nullptr);
    item["error"] = entry.error.id == MessageId::kNone ? Json(nullptr)
                                                       : Json(LibraryText(entry.error, language));
    return item;
  }

  // The archive of the path's first number, or a 404 sent.
  // A nested archive that cannot be read answers its reason (422).
  std::shared_ptr<const OpenedArchive> ArchiveOf(const Request& req, Response& res,
                                                 const BrowseApi& api) const {
    // The same range check as in StartExtraction: Number's -1, 0 and values beyond int become a
    // 404 before the cast.
    const long long id = Number(req.matches[1].str());
    std::shared_ptr<const OpenedArchive> archive =
        id > 0 && id <= INT32_MAX ? store.Find(static_cast<int>(id)) : nullptr;
    if (!archive) {
      api.SendError(res, LanguageOf(req), Refusal{404, "no-such-archive", {}});
    } else if (archive->failure().id != MessageId::kNone) {
      api.SendError(res, LanguageOf(req), Refusal{422, "damaged", {}, archive->failure()});
      return nullptr;
    }
    return archive;
  }

  // Serves one view of an entry, chosen by what. The route's pattern admits six words, and five
  // are tested by name, so the last branch is the download. The index must have passed EntryOf.
  void ServeEntry(const Request& req, Response& res, const OpenedArchive& archive,
                  std::uint32_t index, const std::string& what, const BrowseApi& api) {
    const Language language = LanguageOf(req);
    const ListedEntry& listed = archive.entries()[index];
    const std::uint64_t version = EditVersion(archive, index);
    Refusal refusal;
    auto fail = [&] {
      // A refusal answers whole, whatever range was asked for; the server
      // would otherwise cut the message to that range.
      const_cast<Request&>(req).ranges.clear();
      api.SendError(res, language, refusal);
    };
    if (what == "info") {
      Json info = Entry(archive, listed, language);
      // The three keys are present for each entry and null where they do not apply, so a client
      // can read them without testing for them first.
      info["image"] = nullptr;
      info["audio"] = nullptr;
      info["text"] = nullptr;
      // An unreadable entry has nothing to decode and a nested archive has its own listing, so
      // neither is described and their details stay null.
      if (listed.kind != "error" && listed.kind != "arc") {
        std::optional<ImageInfo> image;
        std::optional<AudioInfo> audio;
        const char* encoding = nullptr;
        // The entry service fills in what fits the content. The empty optionals and the null
        // encoding mark what does not, and only the filled ones reach the answer.
        if (!entries.Describe(archive, index, &image, &audio, &encoding, &refusal)) return fail();
        if (image) {
          info["image"] = {{"width", image->width},
                           {"height", image->height},
                           {"bitDepth", image->bitDepth},
                           {"compression", image->compression},
                           {"paletteSize", image->paletteSize},
                           {"alpha", image->alpha}};
        }
        if (audio) {
          info["audio"] = {
              {"duration", audio->duration}, {"channels", audio->channels}, {"rate", audio->rate}};
        }
        if (encoding != nullptr) info["text"] = {{"encoding", encoding}};
      }
      SendJson(res, info);
    } else if (what == "preview" || what == "thumb") {
      std::shared_ptr<const std::string> png =
          what == "preview" ? entries.Preview(archive, index, version, &refusal)
                            : entries.Thumbnail(archive, index, version, &refusal);
      if (!png) return fail();
      SendBytes(res, png, "image/png");
    } else if (what == "raw") {
      std::shared_ptr<HeldEntry> held;
      if (!entries.Bytes(archive, index, 0, &held, &refusal)) return fail();
      const std::span<const std::uint8_t> bytes = held->bytes();
      // Ranges are cut by the server (206, Content-Range); the players seek with them.
      res.set_header("Accept-Ranges", "bytes");
      // The bytes stay held (and counted against the gate) until the answer is sent.
      res.set_content_provider(
          bytes.size(), RawContentType(listed.kind),
          [held, bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // The span points into held, so the lambda captures both; without held the memory
            // could be gone when the server calls it.
            return sink.write(reinterpret_cast<const char*>(bytes.data()) + offset, length);
          });
    } else if (what == "text") {
      std::shared_ptr<HeldEntry> held;
      if (!entries.Bytes(archive, index, 0, &held, &refusal)) return fail();
      // Gives nothing when the bytes cannot be taken for text, and this is then answered as 415
      // rather than as an empty text.
      const std::optional<EntryText> text = DecodeEntryText(held->bytes());
      if (!text) {
        refusal = {415, "not-text", {}};
        return fail();
      }
      SendJson(res, {{"encoding", text->encoding}, {"text", text->text}});
    } else {
      // A single download defaults to png at level 9, whereas an extraction job defaults to bmp.
      const std::string format = req.has_param("format") ? req.get_param_value("format") : "png";
      const long long level = req.has_param("level") ? Number(req.get_param_value("level")) : 9;
      const std::optional<OutputFormat> formatCode = OutputFormatNamed(format);
      if (!formatCode || level < 0 || level > 9) {
        refusal = {400, "bad-request", {"format, level"}};
        return fail();
      }
      // Shared, because the bytes must outlive this function: SendBytes hands them to a provider
      // that runs later.
      auto bytes = std::make_shared<std::string>();
      const char* extension = nullptr;
      if (!entries.Convert(archive, index, *formatCode, static_cast<int>(level), bytes.get(),
                           &extension, &refusal))
        return fail();
      // Both kinds of slash are cut, as an entry's name may hold folders: "bg/title.bmp" becomes
      // "title.bmp", and with the extension ".png" the download is called "title.png".
      std::string name = listed.name;
      const std::size_t slash = name.find_last_of("/\\");
      if (slash != std::string::npos) name = name.substr(slash + 1);
      if (extension != nullptr) ReplaceExtension(name, extension);
      res.set_header("Content-Disposition",
                     "attachment; filename*=UTF-8''" + EncodedFileName(name));
      // A null extension means that the entry keeps its own name, and it is sent as plain bytes
      // like the other formats that are not png.
      SendBytes(res, bytes,
                extension != nullptr && std::strcmp(extension, ".png") == 0
                    ? "image/png"
                    : "application/octet-stream");
    }
  }

  // Tells a replaced entry's preview from the one before; 0 for an untouched entry.
  std::uint64_t EditVersion(const OpenedArchive& archive, std::uint32_t index) {
    return edits.Version(archive, index);
  }

  // The editing module's refusals, one line each.
  std::string RefusedText(const EditResult& refused, Language language) const {
    std::string text;
    for (const EditRefusal& refusal : refused) {
      if (!text.empty()) text += "\n";
      text += LibraryText(refusal.message, language);
      if (refusal.systemError != 0) {
        text +=
            ": " + platform::SystemErrorText(refusal.systemError, language == Language::kJapanese);
      }
    }
    return text;
  }

  // Gives the same error object, with id and message, as SendError, so a client reads both kinds
  // of refusal alike.
  void SendRefused(Response& res, int status, const char* id, const EditResult& refused,
                   Language language) const {
    SendJson(res, {{"error", {{"id", id}, {"message", RefusedText(refused, language)}}}}, status);
  }

  // Handles both replace and undo, told apart by the last word of the path. For a replacement the
  // request's body is the new content itself, not JSON.
  void ReplaceEntry(const Request& req, Response& res, const BrowseApi& api) {
    const Language language = LanguageOf(req);
    std::shared_ptr<const OpenedArchive> archive = ArchiveOf(req, res, api);
    std::uint32_t index = 0;
    // The order matters: EntryOf dereferences the archive, so a null one has to end the test
    // first. Either helper has sent its answer by then.
    if (!archive || !EntryOf(req, res, *archive, api, &index)) return;
    const std::string& what = req.matches[3].str();
    Refusal refusal;
    EditResult refused;
    bool done = false;
    if (what == "replace") {
      // Checked before the content is looked at; an undo needs no body and skips this.
      if (req.body.size() > options.maxUpload) {
        return api.SendError(res, language,
                             Refusal{413, "too-large", {std::to_string(options.maxUpload)}});
      }
      ImageReplaceOptions replace;
      // Only the exact value "1" allows a change of size; a missing parameter means no.
      replace.allowResize = req.get_param_value("allowResize") == "1";
      replace.maxPixels = options.limits.maxPixels;
      done =
          edits.Replace(*archive, index,
                        {reinterpret_cast<const std::uint8_t*>(req.body.data()), req.body.size()},
                        replace, &refused, &refusal);
    } else {
      done = edits.Undo(*archive, index, &refusal);
    }
    // A failure comes back in one of two forms. The editing module's list is tested first, because
    // when it is filled the single refusal may still be blank, with no id to word.
    if (!done && !refused.empty()) return SendRefused(res, 422, "refused", refused, language);
    if (!done) return api.SendError(res, language, refusal);
    // Built after the edit, so the answer already shows the new size and the replaced mark, or the
    // original ones after an undo.
    Json info = Entry(*archive, archive->entries()[index], language);
    SendJson(res, info);
  }

  // Writes the archive with its edits to an absolute path given by the client. The path is checked
  // here; the rest, an existing file included, is left to the edit sessions.
  void SaveArchive(const Request& req, Response& res, const BrowseApi& api) {
    const Language language = LanguageOf(req);
    std::shared_ptr<const OpenedArchive> archive = ArchiveOf(req, res, api);
    if (!archive) return;
    const Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("path") || !body["path"].is_string()) {
      return api.SendError(res, language, Refusal{400, "bad-request", {"path"}});
    }
    const std::string path = body["path"].get<std::string>();
    if (!IsAbsolutePath(path)) {
      return api.SendError(res, language, Refusal{400, "not-absolute", {path}});
    }
    // Left out, it means false, so replacing a file has to be asked for.
    const bool overwrite = body.value("overwrite", false);
    Refusal refusal;
    EditResult refused;
    if (edits.Save(*archive, path, overwrite, &refused, &refusal)) {
      return SendJson(res, {{"path", path}});
    }
    if (!refused.empty()) return SendRefused(res, 422, "refused", refused, language);
    api.SendError(res, language, refusal);
  }

  // Fills out[id] with the entries of archive (and of the nested archives
  // below it listed so far) that filter selects; a nested archive counts when
  // anything below it is selected. True when any is.
  bool Match(const OpenedArchive& archive, const std::string& prefix, const EntryFilter& filter,
             Json& out) {
    Json indices = Json::array();
    for (const ListedEntry& entry : archive.entries()) {
      // The prefix ends with "/" or is empty, so path is the full path from the top-level archive,
      // the form in which a filter is written.
      const std::string path = prefix + entry.name;
      bool selected = filter.Selects(path);
      // Asks the filter first whether something below this path could be selected, which spares
      // the walk into a nested archive that cannot contribute.
      if (entry.child != 0 && filter.MaySelectEntriesOf(path)) {
        // FindListed rather than Find: a match must not open further levels, so a nested archive
        // nobody has opened is judged by its own path alone.
        if (std::shared_ptr<const OpenedArchive> child = store.FindListed(entry.child)) {
          // The recursive call stands before selected on purpose. The other way round, an entry
          // already selected would cut the call short and the nested archive's own list would be
          // missing from out.
          selected = Match(*child, path + "/", filter, out) || selected;
        }
      }
      if (selected) indices.push_back(entry.index);
    }
    // Taken before the move below, after which indices is empty.
    const bool any = !indices.empty();
    out[std::to_string(archive.id())] = std::move(indices);
    return any;
  }
};

BrowseApi::BrowseApi(const BrowseOptions& options, ArchiveStore& store,
                     std::function<void()> onQuit)
    : state_(std::make_unique<State>(options, store, std::move(onQuit))) {}

// Defined here because State is complete in this file, which its deletion through the unique_ptr
// needs.
BrowseApi::~BrowseApi() = default;

std::string BrowseApi::RefusalText(const Refusal& refusal, Language language) const {
  // A copy, as the refusal is const and the library's text has to follow its own arguments. A
  // damaged archive refused with no arguments ends up with one, the library's reason.
  std::vector<std::string> arguments = refusal.arguments;
  if (refusal.library.id != MessageId::kNone)
    arguments.push_back(state_->LibraryText(refusal.library, language));
  return BrowseText(refusal.id, language, arguments);
}

void BrowseApi::SendError(Response& res, Language language, const Refusal& refusal) const {
  Json error = {{"id", refusal.id}, {"message", RefusalText(refusal, language)}};
  // Present only when a salvaging read would keep something. The client can then offer to open the
  // archive again with salvage, showing for example 7 whole entries of 10.
  if (refusal.salvageable != 0)
    error["salvage"] = {{"whole", refusal.salvageable}, {"entries", refusal.entries}};
  SendJson(res, {{"error", std::move(error)}}, refusal.status);
}

// The shape of *opened depends on the path: one archive's reference for a file, and an object with
// an archives list for a folder. A path that does not exist is no directory, so it goes to the
// store, which words the failure. The reading applies to a single file; archives found in a folder
// are opened strictly.
bool BrowseApi::OpenPath(const std::string& path, Refusal* refusal, Json* opened,
                         IndexReading reading) {
  if (!IsAbsolutePath(path)) {
    *refusal = {400, "not-absolute", {path}};
    return false;
  }
  if (!platform::IsDirectory(path)) {
    std::shared_ptr<const OpenedArchive> archive =
        state_->store.OpenFile(path, refusal, "", reading);
    if (!archive) return false;
    // A caller that needs no JSON passes null.
    if (opened != nullptr) *opened = state_->ArchiveRef(*archive);
    return true;
  }
  // A folder: every archive below it, as extract takes a folder; files that
  // are no archives are passed over.
  MessageId failure = MessageId::kNone;
  MemBlock<char> listing;
  if (!ListDirectory(&listing, path.c_str(), "*", -1,
                     [&failure](MessageId message) { failure = message; })) {
    // A folder without files holds no archive; any other failure is the listing's.
    *refusal = failure == MessageId::kListingNoFileFound
                   ? Refusal{422, "no-archives", {path}}
                   : Refusal{422, "cannot-list", {path}, Message(failure)};
    return false;
  }
  Json archives = Json::array();
  // The listing is one block of strings that each end in a zero byte: first the root, then the
  // files relative to it, then an empty string as the end. For two files it reads root, "a.arc",
  // "sub/b.arc", "". The loop steps from one to the next by their lengths.
  const char* root = listing.get();
  for (const char* file = root + std::strlen(root) + 1; *file != '\0';
       file += std::strlen(file) + 1) {
    // A refusal per file, dropped on purpose: one file that cannot be opened must not fail the
    // folder.
    Refusal skipped;
    std::shared_ptr<const OpenedArchive> archive =
        state_->store.OpenFile(std::string(root) + file, &skipped);
    if (archive) archives.push_back(state_->ArchiveRef(*archive));
  }
  // Files were found but none could be opened, which is answered like a folder without files.
  if (archives.empty()) {
    *refusal = {422, "no-archives", {path}};
    return false;
  }
  if (opened != nullptr) *opened = {{"archives", std::move(archives)}};
  return true;
}

// Jobs may be reading the uploaded copies, so they are told to stop before the copies are deleted.
void BrowseApi::StopJobs() {
  state_->jobs.StopAll();
  state_->RemoveUploads();
}

// The handlers keep references to this object and its State, so it must outlive the server's use
// of them. They run on the server's threads, possibly several at once.
void BrowseApi::Register(httplib::Server& http) {
  State& state = *state_;

  // All() also gives the nested archives listed so far, so a page loaded again can rebuild what
  // was open.
  http.Get("/api/session", [&state](const Request&, Response& res) {
    Json archives = Json::array();
    for (const auto& archive : state.store.All()) archives.push_back(state.ArchiveRef(*archive));
    SendJson(res, {{"version", MARIVENT_VERSION},
                   {"home", state.options.home},
                   {"defaultOutput", state.options.defaultOutput},
                   {"limits",
                    {{"maxPixels", state.options.limits.maxPixels},
                     {"maxBytes", state.options.limits.maxBytes},
                     {"maxUpload", state.options.maxUpload}}},
                   {"archives", std::move(archives)}});
  });

  http.Post("/api/open", [this](const Request& req, Response& res) {
    const Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("path") || !body["path"].is_string()) {
      SendError(res, LanguageOf(req), Refusal{400, "bad-request", {"path"}});
      return;
    }
    // Only a true boolean asks for salvage; a missing field or another type leaves the strict
    // reading, which reports the damage instead.
    const bool salvage =
        body.contains("salvage") && body["salvage"].is_boolean() && body["salvage"].get<bool>();
    Refusal refusal;
    Json opened;
    if (!OpenPath(body["path"].get<std::string>(), &refusal, &opened,
                  salvage ? IndexReading::kSalvage : IndexReading::kStrict)) {
      SendError(res, LanguageOf(req), refusal);
      return;
    }
    SendJson(res, opened);
  });

  http.Post("/api/open-upload", [this, &state](const Request& req, Response& res) {
    std::string name = req.get_param_value("name");
    // Some clients send a whole path. Only its last part is kept, "C:\data\a.arc" giving "a.arc",
    // because the name becomes a file inside the upload's own folder.
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name.empty()) name = "upload.arc";
    // Refused before the copy is made, so an oversized body does not reach the disk.
    if (req.body.size() > state.options.maxUpload) {
      SendError(res, LanguageOf(req),
                Refusal{413, "too-large", {std::to_string(state.options.maxUpload)}});
      return;
    }
    Refusal refusal;
    const std::string copy = state.SaveUpload(req.body, name, &refusal);
    // The refusal is filled by whichever step failed: an empty copy means that SaveUpload did it,
    // and otherwise the store. The archive is shown under the upload's name, not the path of the
    // server's copy.
    std::shared_ptr<const OpenedArchive> archive =
        copy.empty()
            ? nullptr
            : state.store.OpenFile(copy, &refusal, name,
                                   req.get_param_value("salvage") == "1" ? IndexReading::kSalvage
                                                                         : IndexReading::kStrict);
    if (!archive) {
      SendError(res, LanguageOf(req), refusal);
      return;
    }
    SendJson(res, state.ArchiveRef(*archive));
  });

  http.Get("/api/files", [this, &state](const Request& req, Response& res) {
    // Without a path the listing starts at the home folder given in the options.
    std::string folder = req.has_param("path") ? req.get_param_value("path") : state.options.home;
    if (!IsAbsolutePath(folder)) {
      SendError(res, LanguageOf(req), Refusal{400, "not-absolute", {folder}});
      return;
    }
    if (!platform::IsDirectory(folder)) {
      SendError(res, LanguageOf(req), Refusal{404, "not-a-folder", {folder}});
      return;
    }
    platform::FoundItem item;
    std::unique_ptr<platform::DirectorySearch> search;
    std::vector<Json> folders, archives;
    platform::SearchStatus status = platform::FindFirstFile(JoinPath(folder, "*"), &item, &search);
    if (status == platform::SearchStatus::kError) {
      SendError(
          res, LanguageOf(req),
          Refusal{422,
                  "cannot-list",
                  {folder, platform::SystemErrorText(platform::LastSystemError(),
                                                     LanguageOf(req) == Language::kJapanese)}});
      return;
    }
    for (; status == platform::SearchStatus::kFound; status = search->FindNext(&item)) {
      // Hidden items stay hidden, as in the system's own choosers.
      if (item.name.empty() || item.name.front() == '.') continue;
      const std::string path = JoinPath(folder, item.name);
      if (item.isDirectory) {
        folders.push_back({{"name", item.name}, {"path", path}, {"kind", "folder"}});
      } else if (item.isRegular && EndsWithArc(item.name)) {
        archives.push_back({{"name", item.name}, {"path", path}, {"kind", "arc"}});
      }
    }
    // Compares bytes, so capitals come before small letters: "Zoo" stands ahead of "art".
    auto byName = [](const Json& a, const Json& b) {
      return a["name"].get<std::string>() < b["name"].get<std::string>();
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(archives.begin(), archives.end(), byName);
    Json items = Json::array();
    // Folders go first, then the archives, each group sorted by itself.
    for (Json& entry : folders) items.push_back(std::move(entry));
    for (Json& entry : archives) items.push_back(std::move(entry));
    const std::string parent = ParentFolder(folder);
    SendJson(res, {{"path", folder},
                   {"parent", parent.empty() ? Json(nullptr) : Json(parent)},
                   {"items", std::move(items)}});
  });

  http.Get(R"(/api/archives/(\d+))", [this, &state](const Request& req, Response& res) {
    // For a nested archive this is the request that opens it: the lookup decodes and lists it if
    // nobody has asked before, and so may take a while.
    std::shared_ptr<const OpenedArchive> archive = state.ArchiveOf(req, res, *this);
    if (!archive) return;
    const Language language = LanguageOf(req);
    Json entries = Json::array();
    // The sizes of the entries are 32 bits each, but their sum need not fit: two entries of
    // 3,000,000,000 bytes make 6,000,000,000.
    std::uint64_t bytes = 0, stored = 0;
    for (const ListedEntry& entry : archive->entries()) {
      entries.push_back(state.Entry(*archive, entry, language));
      bytes += entry.size;
      stored += entry.stored;
    }
    Json answer = state.ArchiveRef(*archive);
    answer["count"] = archive->entries().size();
    answer["bytes"] = bytes;
    answer["stored"] = stored;
    answer["entries"] = std::move(entries);
    SendJson(res, answer);
  });

  http.Get(R"(/api/archives/(\d+)/match)", [this, &state](const Request& req, Response& res) {
    std::shared_ptr<const OpenedArchive> archive = state.ArchiveOf(req, res, *this);
    if (!archive) return;
    EntryFilter filter;
    // The parameters may be repeated, one pattern each, so they are read by position.
    for (std::size_t k = 0; k < req.get_param_value_count("include"); ++k)
      filter.AddInclude(req.get_param_value("include", k));
    for (std::size_t k = 0; k < req.get_param_value_count("exclude"); ++k)
      filter.AddExclude(req.get_param_value("exclude", k));
    Json archives = Json::object();
    // Starts from the archive's own prefix, so that a pattern means the same here as in an
    // extraction from the top-level file.
    state.Match(*archive, archive->filterPrefix(), filter, archives);
    // A copy, made before archives is moved into the answer. Match has written this key even if
    // nothing was selected, so it is a list, possibly empty.
    Json indices = archives[std::to_string(archive->id())];
    SendJson(res, {{"indices", std::move(indices)}, {"archives", std::move(archives)}});
  });

  http.Get(R"(/api/archives/(\d+)/entries/(\d+)/(info|preview|thumb|raw|text|download))",
           [this, &state](const Request& req, Response& res) {
             std::shared_ptr<const OpenedArchive> archive = state.ArchiveOf(req, res, *this);
             std::uint32_t index = 0;
             if (!archive || !state.EntryOf(req, res, *archive, *this, &index)) return;
             state.ServeEntry(req, res, *archive, index, req.matches[3].str(), *this);
           });

  http.Post(
      R"(/api/archives/(\d+)/entries/(\d+)/(replace|undo))",
      [this, &state](const Request& req, Response& res) { state.ReplaceEntry(req, res, *this); });
  http.Post(R"(/api/archives/(\d+)/save)", [this, &state](const Request& req, Response& res) {
    state.SaveArchive(req, res, *this);
  });

  http.Post("/api/extract", [this, &state](const Request& req, Response& res) {
    state.StartExtraction(req, res, *this);
  });
  http.Get(R"(/api/jobs/(\d+))",
           [this, &state](const Request& req, Response& res) { state.JobState(req, res, *this); });
  http.Post(R"(/api/jobs/(\d+)/stop)", [this, &state](const Request& req, Response& res) {
    const long long id = Number(req.matches[1].str());
    // An id that no job has is a 404, the same answer JobState gives.
    if (id <= 0 || id > INT32_MAX || !state.jobs.Stop(static_cast<int>(id))) {
      SendError(res, LanguageOf(req), Refusal{404, "no-such-job", {}});
      return;
    }
    SendJson(res, Json::object());
  });

  http.Post("/api/quit", [&state](const Request&, Response& res) {
    // The answer is filled in before onQuit is called, but the server sends it only when this
    // handler returns. onQuit must therefore not wait for this request to end.
    SendJson(res, Json::object());
    state.onQuit();
  });
}

}  // namespace marivent::browse
