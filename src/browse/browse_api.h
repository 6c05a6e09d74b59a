// The handlers of the page's interface (/api/...): each turns a request into
// calls of the archive store, the writers and the job, and answers JSON or
// bytes. The rules of who may call them are applied before (browse_server).
#pragma once

#include "browse/http_library.h"
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

#include "browse/archive_store.h"
#include "browse/browse_server.h"
#include "browse/browse_text.h"

namespace marivent::browse {

class BrowseApi {
 public:
  // onQuit runs (on a request thread) when the page asks the server to end.
  BrowseApi(const BrowseOptions& options, ArchiveStore& store, std::function<void()> onQuit);
  ~BrowseApi();

  void Register(httplib::Server& http);

  // An archive file, or every archive below a folder; *opened (nullable)
  // gets the answer /api/open gives. reading applies to a file (kSalvage: a
  // damaged archive for its whole entries); a folder's archives are read whole.
  bool OpenPath(const std::string& path, Refusal* refusal, nlohmann::json* opened = nullptr,
                IndexReading reading = IndexReading::kStrict);

  void SendError(httplib::Response& res, Language language, const Refusal& refusal) const;
  std::string RefusalText(const Refusal& refusal, Language language) const;

  // Asks every running job to stop and waits for them.
  void StopJobs();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace marivent::browse
