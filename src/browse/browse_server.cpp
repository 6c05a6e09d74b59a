/*
 * Runs a loopback HTTP server on a listener thread and a pool of request threads. Start draws a
 * token, binds a port, builds the guard from both, installs the handlers and only then starts
 * listening. A request goes through Admit first, then to a route of BrowseApi or to ServePage, and
 * an error without a body gets its text from the error handler. Handlers reach the options, the
 * store and the API through one Impl, which must outlive the listener thread, so Stop joins that
 * thread before Impl is destroyed.
 */
#include "browse/browse_server.h"

#include "browse/http_library.h"
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "browse/archive_store.h"
#include "browse/browse_api.h"
#include "browse/page_files.h"
#include "browse/session_guard.h"
#include "core/platform.h"

namespace marivent::browse {
namespace {

constexpr char kLoopback[] = "127.0.0.1";
// Free ports are looked for among the dynamic ones, from a random start.
constexpr int kFirstDynamicPort = 49152;
// 49152 + 16384 = 65536, so the highest port the search can reach is 65535.
constexpr int kDynamicPortCount = 16384;
constexpr int kPortTries = 64;
// Request threads: enough for a browser's parallel connections (six per
// host) beside thumbnails and a slow archive.
constexpr std::size_t kRequestThreads = 16;

// Security headers of every answer: nothing is cached, sniffed, framed or
// sent on as a referrer (the first address holds the token).
void AddCommonHeaders(httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Frame-Options", "DENY");
  // Without 'unsafe-inline', inline scripts and styles do not run: the page must load both as
  // files from this server. Images may also be data: URLs.
  res.set_header("Content-Security-Policy",
                 "default-src 'self'; img-src 'self' data:; media-src 'self'; style-src 'self'; "
                 "script-src 'self'; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
                 "form-action 'none'");
}

}  // namespace

// options stands before store because store is constructed from options.limits, and members are
// built in the order of their declaration.
struct BrowseServer::Impl {
  explicit Impl(BrowseOptions given) : options(std::move(given)), store(options.limits) {}

  BrowseOptions options;
  ArchiveStore store;
  httplib::Server http;
  // Null until Start has bound a port, because it is built with the port's number; Address and
  // Admit need it set.
  std::unique_ptr<SessionGuard> guard;
  std::unique_ptr<BrowseApi> api;
  std::thread listener;
  int port = 0;
  // Set when the listener has ended, with every request thread.
  platform::Event listenerEnded{false};
  // The server library's stop may be called only once while it runs.
  std::once_flag stopOnce;

  // The joinable check comes before call_once, so a stop before Start does not use up the flag and
  // a later one still reaches the server.
  void StopListening() {
    if (listener.joinable()) std::call_once(stopOnce, [this] { http.stop(); });
  }

  // Guards quitAsked, which a request thread sets and the thread in WaitForQuit reads.
  std::mutex quitMutex;
  std::condition_variable quitChanged;
  bool quitAsked = false;

  httplib::Server::HandlerResponse Admit(const httplib::Request& req, httplib::Response& res);
  void ServePage(const httplib::Request& req, httplib::Response& res);
};

// Handled ends the request with the answer set here; Unhandled lets it go on to the routes. The
// headers are added first so that refusals and the redirect carry them too. The token is looked at
// before the cookie because a browser's first visit has no cookie yet.
httplib::Server::HandlerResponse BrowseServer::Impl::Admit(const httplib::Request& req,
                                                           httplib::Response& res) {
  using Verdict = httplib::Server::HandlerResponse;
  AddCommonHeaders(res);
  const Language language =
      RequestLanguage(req.get_header_value("Cookie"), req.get_header_value("Accept-Language"));
  auto forbid = [&] {
    api->SendError(res, language, Refusal{403, "forbidden", {}});
    return Verdict::Handled;
  };
  if (!guard->HostAllowed(req.get_header_value("Host"))) return forbid();
  // The printed address: its token becomes the session's cookie.
  if (req.method == "GET" && req.path == "/" && req.has_param("token")) {
    if (!guard->TokenMatches(req.get_param_value("token"))) return forbid();
    // 303 makes the browser fetch "/" anew with the cookie, so the token does not stay in the
    // address shown.
    res.status = 303;
    res.set_header("Location", "/");
    res.set_header("Set-Cookie", guard->SessionCookie());
    return Verdict::Handled;
  }
  if (!guard->CookieAllowed(req.get_header_value("Cookie"))) return forbid();
  // GET and HEAD pass with the cookie alone. A POST also needs an allowed Origin, and other
  // methods such as PUT or DELETE get the 403.
  if (req.method != "GET" && req.method != "HEAD") {
    if (req.method != "POST" || !guard->OriginAllowed(req.get_header_value("Origin")))
      return forbid();
  }
  return Verdict::Unhandled;
}

// The route's capture group is the file name: "/" captures nothing and gives index.html. Names are
// only looked up among the built-in page files, never on disk.
void BrowseServer::Impl::ServePage(const httplib::Request& req, httplib::Response& res) {
  std::string name = req.matches.size() > 1 ? req.matches[1].str() : std::string();
  if (name.empty()) name = "index.html";
  const PageFile* file = FindPageFile(name);
  if (file == nullptr) {
    api->SendError(
        res,
        RequestLanguage(req.get_header_value("Cookie"), req.get_header_value("Accept-Language")),
        Refusal{404, "not-found", {}});
    return;
  }
  res.set_content(reinterpret_cast<const char*>(file->data), file->size, ContentTypeOf(name));
}

// The quit callback runs on a request thread, so it only sets a flag: calling Stop there would
// wait for the very thread it runs on. Setting the flag under the mutex keeps WaitForQuit from
// missing it between its check and its sleep.
BrowseServer::BrowseServer(BrowseOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {
  impl_->api = std::make_unique<BrowseApi>(impl_->options, impl_->store, [this] {
    {
      std::lock_guard<std::mutex> lock(impl_->quitMutex);
      impl_->quitAsked = true;
    }
    impl_->quitChanged.notify_all();
  });
}

// Destroying a std::thread that is still joinable ends the program, so the listener has to be
// joined before impl_ goes.
BrowseServer::~BrowseServer() { Stop(); }

// Works before Start, since the constructor already builds the API and the store.
bool BrowseServer::OpenPath(const std::string& absolutePath, std::string* failure,
                            Language language) {
  Refusal refusal;
  if (impl_->api->OpenPath(absolutePath, &refusal)) return true;
  *failure = impl_->api->RefusalText(refusal, language);
  return false;
}

bool BrowseServer::Start(StartFailure* failure) {
  Impl& impl = *impl_;
  const std::optional<std::string> token = NewSessionToken();
  if (!token) {
    *failure = {"", MessageId::kBrowseNoRandomNumbers};
    return false;
  }
  // No address reuse: on some systems it lets another program bind the same port.
  impl.http.set_socket_options([](socket_t) {});
  // The server library takes ownership of the pool and deletes it when listening ends.
  impl.http.new_task_queue = [] { return new httplib::ThreadPool(kRequestThreads); };
  // The cap at SIZE_MAX matters where size_t has 32 bits: a limit of 4294967296 plus 1 would be
  // cut to 1 by the cast, and is held at 4294967295 instead.
  impl.http.set_payload_max_length(
      static_cast<std::size_t>(std::min<std::uint64_t>(impl.options.maxUpload + 1, SIZE_MAX)));
  bool bound = false;
  // A port the user named is tried once, with no fallback to another.
  if (impl.options.port != 0) {
    bound = impl.http.bind_to_port(kLoopback, impl.options.port);
    impl.port = impl.options.port;
  } else {
    // An explicit port each time: asking the system for any port printed,
    // under Wine, a port that nothing listened on.
    std::uint16_t start = 0;
    platform::SecureRandomBytes(&start, sizeof start);
    for (int k = 0; k < kPortTries && !bound; ++k) {
      // With start 1000 the tries are 50152, 58071, then 49606, where 1000 + 15838 = 16838 wraps
      // to 454. The step 7919 is odd and the count a power of two, so the 64 tries hit 64
      // different ports.
      impl.port = kFirstDynamicPort + (start + k * 7919) % kDynamicPortCount;
      bound = impl.http.bind_to_port(kLoopback, impl.port);
    }
  }
  if (!bound) {
    *failure = impl.options.port != 0
                   ? StartFailure{std::string(kLoopback) + ":" + std::to_string(impl.options.port),
                                  MessageId::kBrowseCannotListen}
                   : StartFailure{kLoopback, MessageId::kBrowseNoFreePort};
    return false;
  }
  impl.guard = std::make_unique<SessionGuard>(*token, impl.port);
  // Set before listening starts, so no request can reach a route without passing Admit.
  impl.http.set_pre_routing_handler([&impl](const httplib::Request& req, httplib::Response& res) {
    return impl.Admit(req, res);
  });
  impl.api->Register(impl.http);
  // The pattern has no slash inside the group: "/app.js" captures "app.js", while a deeper path
  // does not match and ends in the error handler.
  impl.http.Get(
      R"(/([A-Za-z0-9_.-]*))",
      [&impl](const httplib::Request& req, httplib::Response& res) { impl.ServePage(req, res); });
  impl.http.set_error_handler([&impl](const httplib::Request& req, httplib::Response& res) {
    // An answer that already has a body, such as one from SendError, is left as it is.
    if (!res.body.empty()) return;
    const Language language =
        RequestLanguage(req.get_header_value("Cookie"), req.get_header_value("Accept-Language"));
    const int status = res.status;
    Refusal refusal{status, "not-found", {}};
    if (status == 413) refusal = {status, "too-large", {std::to_string(impl.options.maxUpload)}};
    if (status == 400) refusal = {status, "bad-request", {"HTTP " + std::to_string(status)}};
    impl.api->SendError(res, language, refusal);
  });
  // listen_after_bind blocks until stop is called and the pool has finished, so the event also
  // tells that the request threads are done.
  impl.listener = std::thread([&impl] {
    impl.http.listen_after_bind();
    impl.listenerEnded.Set();
  });
  // Serving once this returns: the address printed is answered, and a Stop
  // right away reaches a running server (one that had not started would miss it).
  for (int k = 0; k < 5000 && !impl.http.is_running(); ++k) platform::Sleep(1);
  return true;
}

int BrowseServer::port() const { return impl_->port; }

std::string BrowseServer::Address() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->guard->token();
}

// The flag is never cleared: a quit asked before the call returns true at once, and so does each
// later call.
bool BrowseServer::WaitForQuit(std::uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(impl_->quitMutex);
  return impl_->quitChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                     [this] { return impl_->quitAsked; });
}

// Does not join the listener, so after a false result Stop or the destructor still has to. A
// server that never started returns true without waiting for an event nobody would set.
bool BrowseServer::StopWithin(std::uint32_t milliseconds) {
  if (!impl_) return true;
  impl_->StopListening();
  if (impl_->api) impl_->api->StopJobs();
  return !impl_->listener.joinable() || impl_->listenerEnded.Wait(milliseconds);
}

// Jobs are stopped after the join, when no request thread is left that could start another. A
// second call finds the listener no longer joinable and skips the join.
void BrowseServer::Stop() {
  if (!impl_) return;
  if (impl_->listener.joinable()) {
    impl_->StopListening();
    impl_->listener.join();
  }
  if (impl_->api) impl_->api->StopJobs();
}

}  // namespace marivent::browse
