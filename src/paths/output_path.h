// Collision-free output names. One rule says which names an entry may get and
// in which order; a take step decides, for one candidate at a time, whether
// the entry gets it. The job's take step creates the file exclusively, so a
// name is taken in the same moment it is found free, and nothing is ever
// overwritten, by a second entry of the same name or by another run writing
// into the same folder at the same time.
//
// The candidates for an entry a/b.bmp with extension ".png", archive folder
// data_arc/ and entry folder inner_arc/ below the output root R:
//   R/data_arc/inner_arc/a/b.png, R/data_arc/inner_arc/a/_b.png, ... (up to
//   nine underscores), then R/data_arc01/inner_arc/a/b.png, ... to data_arc99:
//   kCandidatesPerName at most. The name is normalised first, so that no "."
//   or ".." leads out of the archive's folder. Without an archive folder
//   (the empty text) only the plain folder is tried: a number would go on
//   the output root itself and lead out of it.
//
// Used by the thread that walks the job; the file a take hands back may then
// be written and committed on any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/error_context.h"
#include "core/platform.h"
#include "paths/path_manager.h"
#include "stream/output_file.h"

namespace marivent {

// The names tried in each folder: the entry's own, then with one to nine
// underscores in front of its file part.
constexpr int kUnderscoreVariants = 10;
// The plain archive folder, then the numbered ones 01 to 99.
constexpr int kArchiveFolderNumbers = 100;
constexpr int kCandidatesPerName = kUnderscoreVariants * kArchiveFolderNumbers;

// One name the walk offers. path[0, rootLength) is the output root (full,
// ending in the separator); path[nameStart, end) is the part below the
// (numbered) archive folder: the entry folder, the name's folders and the
// file, as a walk into an empty folder would create it.
struct OutputCandidate {
  const std::string& path;
  std::size_t rootLength;
  std::size_t nameStart;
  int folderNumber;  // 0 for the plain archive folder
  int underscores;
  int index() const { return folderNumber * kUnderscoreVariants + underscores; }
};

enum class Take {
  kOccupied,  // occupied: the walk offers the next candidate
  kChosen,    // the entry gets this name; the walk ends
  kFailed,    // the entry gets no name at all; the walk ends
};

// May throw std::bad_alloc; the walk turns it into kNoMemory.
using TakeStep = std::function<Take(const OutputCandidate&)>;

enum class NamingStatus {
  kChosen,
  kNoName,       // no root or archive folder, or a name that names no file ("x/", "a/..")
  kAllOccupied,  // every candidate answered occupied
  kFailed,       // the take step failed on the candidate in path
  kNoMemory,
};

struct NamingResult {
  NamingStatus status = NamingStatus::kNoName;
  std::string path;  // the chosen candidate, or the one the take step failed on
  int index = 0;     // its OutputCandidate::index(); above 0: the entry's own name was occupied
};

// Offers the candidates for entryName (the entry's relative name, which may
// hold folders) in order until take answers chosen or failed. extension
// (".png", ...) replaces the name's own, or null keeps it. With known (may
// be null), candidates it records as occupied for this name are not offered
// again, and what the walk learns is added to it: a name repeated many times
// then costs one take, not one per candidate. Only a take whose "occupied"
// answers stay true for the whole job (the file system's) may use one.
NamingResult WalkOutputNames(PathManager& paths, const char* entryName, const char* extension,
                             const TakeStep& take, KnownOccupiedNames* known = nullptr);

// The file system's take step: creates the candidate's file exclusively
// (platform::CreateFileBelow): the folders below the output root are entered
// without following links and made when missing, and a link, a file or a
// folder in the way counts as occupied. On kChosen *file holds it, open.
// folders, when given, keeps the last folder open for the next candidate.
Take CreateCandidateFile(const OutputCandidate& candidate, std::unique_ptr<OutputFile>* file,
                         platform::FolderCache* folders = nullptr);

struct TakenOutput {
  NamingResult naming;
  std::unique_ptr<OutputFile> file;  // open on kChosen: write, then Commit; dropped, it is removed
  // kChosen without a file: the whole file given to the take has the name,
  // written and closed.
  bool whole = false;
  // kSkip: the entry's own file exists already; kChosen without a file.
  bool skipped = false;
  // kOverwrite: file is written beside an earlier run's file, which its
  // Commit replaces.
  bool replaces = false;
  // On kFailed: the candidate's folder is there, so the file itself could
  // not be created (rather than a folder on the way to it).
  bool folderExists = false;
};

// The job's naming: the walk with CreateCandidateFile, remembering occupied
// names in paths.GetKnownOccupied(). The output root is created when missing (it may
// be or lie below a link). An occupied candidate that this job did not take
// itself is, by paths.existing: kRename, passed over; kSkip, for the entry's
// own name, the end (skipped); kOverwrite, when it is a plain file, replaced
// through a file beside it. With whole, a file whose bytes are at hand takes
// each free name itself (platform::CreateWholeBelow), where the system can.
TakenOutput TakeOutputFile(PathManager& paths, const char* entryName, const char* extension,
                           platform::WholeFile* whole = nullptr);

// The messages a writer records when TakeOutputFile gave it no file.
struct TakeFailureMessages {
  MessageId noMemory;  // memory ran out while taking the name
  MessageId
      notCreated;  // the folder is there, the file could not be made; its one argument is the path
  MessageId noName;  // no candidate could be taken
};

// Records why taken holds no file, with the system's reason where there is one.
void RecordTakeFailure(const TakenOutput& taken, const TakeFailureMessages& messages,
                       ErrorContext& errors);

// TakeOutputFile, keeping the file empty for a caller that writes it by its
// path later. Null when no name was taken.
std::optional<std::string> MakeOutputPath(PathManager& paths, const char* entryName,
                                          const char* extension);

}  // namespace marivent
