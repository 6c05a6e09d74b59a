// The browser's HTTP server: serves the page built into the program and the
// interface the page calls (/api/...), on the loopback interface only.
// Every request passes the rules of session_guard.h first.
//
// Threads: Start runs the server on threads of its own (a pool of request
// threads); the caller only waits (WaitForQuit) and stops it. Requests share
// the archive store and the jobs; no lock is held while an archive is read,
// listed or converted, so a slow or hostile archive holds up only its own
// requests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browse/browse_text.h"
#include "job/walk_limits.h"

namespace marivent::browse {

// Uploads (an archive dropped onto the page) above this are refused: as much
// as the job may hold in memory at once.
constexpr std::uint64_t kDefaultMaxUpload =
    (sizeof(void*) == 4 ? 256u : 512u) * std::uint64_t{1024 * 1024};

struct BrowseOptions {
  int port = 0;  // 0: a free port
  WalkLimits limits;
  std::uint64_t maxUpload = kDefaultMaxUpload;
  std::string home;           // where the chooser starts
  std::string defaultOutput;  // the extraction folder the page proposes
  // The library's messages (ids of core/messages.h) in a request's language;
  // without it they go out in English.
  std::function<std::string(const Message& message, Language language)> libraryText;
};

class BrowseServer {
 public:
  explicit BrowseServer(BrowseOptions options);
  ~BrowseServer();
  BrowseServer(const BrowseServer&) = delete;
  BrowseServer& operator=(const BrowseServer&) = delete;

  // Opens an archive (or every archive below a folder) before the page does,
  // as given on the command line. False with the reason in *failure.
  bool OpenPath(const std::string& absolutePath, std::string* failure,
                Language language = Language::kEnglish);

  // Why Start failed: what it is about ("127.0.0.1:8080"; may be empty) and
  // the message, for the front end to word in its language and line form.
  struct StartFailure {
    std::string subject;
    Message message;
  };
  // Binds 127.0.0.1 (the given port, or a free one) and starts serving.
  // False with the reason in *failure.
  bool Start(StartFailure* failure);
  int port() const;
  // The page's address with the session's token: what the user opens.
  std::string Address() const;

  // Waits until the page asked the server to quit, or milliseconds passed;
  // true when it asked.
  bool WaitForQuit(std::uint32_t milliseconds);
  // Stops serving and waits for the request threads; safe to call twice.
  void Stop();
  // Stops taking connections, stops the jobs and removes the uploads, then
  // waits for the request threads at most milliseconds. False when some are
  // still held by a browser's idle keep-alive connections, which end only
  // at the keep-alive timeout (seconds): a program that is ending anyway
  // need not wait for them (the destructor still would).
  bool StopWithin(std::uint32_t milliseconds);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace marivent::browse
