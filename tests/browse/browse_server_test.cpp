// The browser's server over a real socket: what the page is answered, and
// every rule of who may ask, with nothing written when a request is refused.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "archive/arc_reader.h"
#include "archive/arc_writer.h"
#include "browse/browse_server.h"
#include "browse/http_library.h"
#include "core/messages.h"
#include "core/platform.h"
#include "fixtures/bitmap_builder.h"
#include "fixtures/bitmap_files.h"
#include "fixtures/png_examine.h"
#include "fixtures/temp_dir.h"
#include "output/picture.h"
#include "stream/file_stream.h"
#include "stream/string_stream.h"

namespace marivent::testing {
namespace {

using Json = nlohmann::json;
using browse::BrowseOptions;
using browse::BrowseServer;

// The seed shifts two of the three colour bytes of each pixel, so Bitmap(0) and Bitmap(7) differ
// at each point and a replaced picture can't be taken for the original. Keep the seed at 45 or
// less: at x = 7 the top byte is 210 + seed, and anything over 255 would spill out of its byte.
std::vector<std::uint8_t> Bitmap(std::uint32_t seed) {
  return BitmapBuilder(8, 4, 24)
      .Fill([seed](std::uint32_t x, std::uint32_t line) {
        // With seed 7, x = 2 and line = 1 this gives 67, 60 and 10, packed as 0x433C0A.
        return (x * 30 + seed) << 16 | (line * 60) << 8 | (x + line + seed);
      })
      .Build();
}

// A RIFF-WAVE file of one second of 8-bit mono silence at 8000 Hz.
std::vector<std::uint8_t> Wave() {
  // A 44-byte header with little-endian fields: 0x40, 0x1F is 0x1F40 = 8000, which serves as the
  // sample rate, the byte rate and the length of the data. The four bytes after RIFF stay zero
  // until the whole size is known.
  std::vector<std::uint8_t> wave = {'R', 'I', 'F',  'F',  0,   0,   0,    0,    'W',  'A', 'V',
                                    'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,    1,   0,
                                    1,   0,   0x40, 0x1F, 0,   0,   0x40, 0x1F, 0,    0,   1,
                                    0,   8,   0,    'd',  'a', 't', 'a',  0x40, 0x1F, 0,   0};
  // Unsigned 8-bit samples rest at 0x80, not at 0, so this is what silence looks like.
  wave.resize(wave.size() + 8000, 0x80);
  // The RIFF size leaves out the tag and the size field itself: 8044 - 8 = 8036, or 0x1F64, stored
  // below as 0x64, 0x1F, 0, 0.
  const auto riff = static_cast<std::uint32_t>(wave.size() - 8);
  for (int k = 0; k < 4; ++k) wave[4 + k] = static_cast<std::uint8_t>(riff >> (8 * k));
  return wave;
}

// Decodes a bitmap file to its RGBA bytes, so that pictures can be compared by what they show and
// not by how they were encoded. A file that can't be decoded gives an empty vector.
std::vector<std::uint8_t> Pixels(const std::vector<std::uint8_t>& bitmapFile) {
  Picture picture;
  if (!DecodePictureOf(bitmapFile, &picture)) return {};
  return {picture.rgba.get(), picture.rgba.get() + picture.size()};
}

// Runs a real server in the test's own process and talks to it as the page would. The tests lean
// on what SetUp builds: archive 1 with a.bmp, s.wav, t.txt and inner.arc at indices 0 to 3. Get
// and Post send a valid session unless told otherwise; a test that needs exact headers uses
// client_ directly.
class BrowseServerTest : public ::testing::Test {
 protected:
  // The order of AddEntry calls fixes the indices that the tests write as plain numbers, so a new
  // entry belongs at the end, and even then the counts of four and the first invalid index 4 must
  // follow.
  void SetUp() override {
    ArcWriter inner;
    inner.AddEntry("x.txt", std::string_view("inside\n"));
    ArcWriter writer;
    writer.AddEntry("a.bmp", Bitmap(0));
    writer.AddEntry("s.wav", Wave());
    writer.AddEntry("t.txt", std::string_view("hello\n"));
    writer.AddEntry("inner.arc", *inner.Build());
    // dir_.str() is joined without a separator here and in the tests, so it has to end in one
    // already.
    archive_ = dir_.str() + "game.arc";
    WriteFileBytes(PathFromUtf8(archive_), *writer.Build());
    Start({});
  }

  // server_ is still null if SetUp failed before making one. A test may have stopped the server
  // itself, so Stop has to bear being called twice.
  void TearDown() override {
    if (server_) server_->Stop();
  }

  // Brings up a server with game.arc already open, replacing the one that runs. SetUp calls it
  // with plain options, and a test calls it again when it needs others, because the options are
  // handed over at construction. It returns void because gtest's ASSERT_ macros demand that.
  void Start(BrowseOptions options) {
    if (server_) server_->Stop();
    // Whatever the caller set, both folders point into the temporary directory, so that a test
    // writes nothing outside it by default.
    options.home = dir_.str();
    options.defaultOutput = dir_.str();
    server_ = std::make_unique<BrowseServer>(std::move(options));
    std::string failure;
    // Opened before any test can open another archive, which is why game.arc can be addressed as
    // archive 1 throughout.
    ASSERT_TRUE(server_->OpenPath(archive_, &failure)) << failure;
    BrowseServer::StartFailure notStarted;
    ASSERT_TRUE(server_->Start(&notStarted)) << DescribeMessage(notStarted.message);
    // The token is read from the address the user would open. It must be the last thing in it: all
    // that follows the six characters of "token=" is taken.
    const std::string address = server_->Address();
    token_ = address.substr(address.find("token=") + 6);
    // Client, host and cookie all hold the port or the token of this one server, so they are made
    // anew at each Start; those of the server before it would be refused or reach nobody.
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    host_ = "127.0.0.1:" + std::to_string(server_->port());
    cookie_ = "marivent_session_" + std::to_string(server_->port()) + "=" + token_;
  }

  // What the page's own requests carry. The cookie alone is enough for a GET, but a POST is
  // refused without a matching Origin as well.
  httplib::Headers Session() const { return {{"Cookie", cookie_}, {"Origin", "http://" + host_}}; }

  // Sends the session's headers with those in extra put in their place. The result is empty when
  // no answer came at all, so it must be tested before it is dereferenced.
  httplib::Result Get(const std::string& path, httplib::Headers extra = {}) {
    httplib::Headers headers = Session();
    // Headers is a multimap: inserting alone would send both the session's value and the new one.
    // Erasing is done for all names first, so that extra may itself repeat a name.
    for (auto& header : extra) headers.erase(header.first);
    headers.insert(extra.begin(), extra.end());
    return client_->Get(path, headers);
  }

  // Works as Get does. Passing an Origin in extra replaces the right one, which is how a request
  // from a foreign page is imitated.
  httplib::Result Post(const std::string& path, const std::string& body,
                       const char* type = "application/json", httplib::Headers extra = {}) {
    httplib::Headers headers = Session();
    for (auto& header : extra) headers.erase(header.first);
    headers.insert(extra.begin(), extra.end());
    return client_->Post(path, headers, body, type);
  }

  // The status is not looked at, so a refusal comes back as its error body. Text that is no JSON
  // yields a discarded value instead of an exception, and a request without an answer yields null.
  Json GetJson(const std::string& path) {
    auto res = Get(path);
    EXPECT_TRUE(res);
    return res ? Json::parse(res->body, nullptr, false) : Json();
  }

  // Polls the job until it has ended.
  Json WaitForJob(int job) {
    // 500 rounds of 20 ms allow a job about ten seconds. After that a null value is returned, and
    // the caller's checks on the state fail.
    for (int k = 0; k < 500; ++k) {
      const Json state = GetJson("/api/jobs/" + std::to_string(job));
      // An answer without a "state" field counts as ended too, so an error body is handed back at
      // once instead of being polled until the time is up.
      if (state.value("state", "") != "running") return state;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Json();
  }

  // Members are destroyed in reverse order, so the folder declared first goes last, after the
  // client and the server that uses files in it.
  TempDir dir_;
  std::string archive_;
  std::unique_ptr<BrowseServer> server_;
  std::unique_ptr<httplib::Client> client_;
  std::string token_;
  std::string host_;
  std::string cookie_;
};

// Each case is one request with exactly the headers listed, sent through client_ because Get and
// Post would add a valid session. The cases share one server, so a quit that got through would
// also show in the cases after it.
TEST_F(BrowseServerTest, EveryRuleOfWhoMayAskIsKept) {
  const std::string& cookie = cookie_;
  const std::string origin = "http://" + host_;
  struct Case {
    const char* what;
    const char* method;
    std::string path;
    httplib::Headers headers;
    int status;
  };
  // Requests that break a rule about the asker expect 403; those with a valid session that ask for
  // something absent expect 404. Entry 4 is the first index past the four entries, and the index
  // of twenty nines doesn't fit in 64 bits, so it must not wrap round to a valid one.
  const std::vector<Case> cases = {
      {"no cookie", "GET", "/api/session", {}, 403},
      {"a wrong cookie",
       "GET",
       "/api/session",
       {{"Cookie",
         "marivent_session_" + std::to_string(server_->port()) + "=" + std::string(64, '0')}},
       403},
      {"the cookie", "GET", "/api/session", {{"Cookie", cookie}}, 200},
      {"a wrong token", "GET", "/?token=" + std::string(64, 'a'), {}, 403},
      {"an empty token", "GET", "/?token=", {}, 403},
      {"the token", "GET", "/?token=" + token_, {}, 303},
      {"another Host (DNS rebinding)",
       "GET",
       "/api/session",
       {{"Cookie", cookie}, {"Host", "attacker.example:" + std::to_string(server_->port())}},
       403},
      {"Host without the port",
       "GET",
       "/api/session",
       {{"Cookie", cookie}, {"Host", "127.0.0.1"}},
       403},
      {"localhost",
       "GET",
       "/api/session",
       {{"Cookie", cookie}, {"Host", "localhost:" + std::to_string(server_->port())}},
       200},
      {"a POST without Origin", "POST", "/api/quit", {{"Cookie", cookie}}, 403},
      {"a cross-origin POST",
       "POST",
       "/api/quit",
       {{"Cookie", cookie}, {"Origin", "http://attacker.example"}},
       403},
      {"a POST from another port",
       "POST",
       "/api/quit",
       {{"Cookie", cookie}, {"Origin", "http://127.0.0.1:1"}},
       403},
      {"a change by GET", "GET", "/api/quit", {{"Cookie", cookie}}, 404},
      {"a PUT", "PUT", "/api/quit", {{"Cookie", cookie}, {"Origin", origin}}, 403},
      {"an entry out of range", "GET", "/api/archives/1/entries/4/info", {{"Cookie", cookie}}, 404},
      {"a huge index",
       "GET",
       "/api/archives/1/entries/99999999999999999999/raw",
       {{"Cookie", cookie}},
       404},
      {"an unknown archive", "GET", "/api/archives/77", {{"Cookie", cookie}}, 404},
      {"a path for a page file", "GET", "/..%2F..%2Fetc%2Fpasswd", {{"Cookie", cookie}}, 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The method is compared as a std::string, since comparing two char pointers would compare
    // addresses. Anything but GET and POST is sent as PUT, so a case with a further method needs a
    // branch here.
    httplib::Result res = std::string(c.method) == "GET" ? client_->Get(c.path, c.headers)
                          : std::string(c.method) == "POST"
                              ? client_->Post(c.path, c.headers, "", "application/json")
                              : client_->Put(c.path, c.headers, "", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.status == 403) {
      // Whichever rule was broken, the id is the same.
      EXPECT_EQ(Json::parse(res->body, nullptr, false)["error"]["id"], "forbidden");
    }
    // The client doesn't follow redirects unless told to, so the 303 and the cookie it sets can be
    // seen here.
    if (c.status == 303) {
      const std::string setCookie = res->get_header_value("Set-Cookie");
      // Position 0 means that the header starts with the very name and token that the fixture
      // worked out from the address.
      EXPECT_EQ(setCookie.find(cookie_), 0u);
      EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);
      EXPECT_NE(setCookie.find("SameSite=Strict"), std::string::npos);
    }
  }
  // None of the refused POSTs ended the server.
  EXPECT_FALSE(server_->WaitForQuit(0));
}

// A refusal carries the code the page knows it by, and its wording from the
// message table in the request's language: the cookie's choice over the
// browser's Accept-Language.
TEST_F(BrowseServerTest, RefusalsAreWordedInTheRequestsLanguage) {
  struct Case {
    const char* acceptLanguage;
    // Appended to the session cookie, so it begins with its own "; " and both travel in one Cookie
    // header. The third case asks for English in the header and Japanese in the cookie, and the
    // cookie must win.
    const char* languageCookie;
    Language language;
  };
  const Case cases[] = {
      {"ja-JP,ja;q=0.9", "", Language::kJapanese},
      {"en-US,en;q=0.9", "", Language::kEnglish},
      {"en-US", "; marivent_lang=ja", Language::kJapanese},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.acceptLanguage);
    const httplib::Headers headers = {{"Cookie", cookie_ + c.languageCookie},
                                      {"Accept-Language", c.acceptLanguage}};
    // The session is valid and archive 77 doesn't exist, so the request passes the checks on the
    // asker and fails only in the lookup.
    httplib::Result res = client_->Get("/api/archives/77", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    const Json error = Json::parse(res->body)["error"];
    EXPECT_EQ(error["id"], "no-such-archive");
    // The expected text is taken from the same table, so rewording a message doesn't break this
    // test.
    EXPECT_EQ(error["message"], FormatMessage(MessageId::kBrowseNoSuchArchive, c.language));
  }
}

// A browser keeps cookies per host, not per port: it sends the cookies of
// both sessions to each server, and neither may overwrite the other's.
TEST_F(BrowseServerTest, TwoSessionsOnOneMachineKeepTheirOwnCookies) {
  // This server gets no archive. That is what tells the two sessions apart below: the first lists
  // one archive and the second none.
  BrowseOptions options;
  options.home = dir_.str();
  options.defaultOutput = dir_.str();
  BrowseServer second(std::move(options));
  BrowseServer::StartFailure failure;
  ASSERT_TRUE(second.Start(&failure)) << DescribeMessage(failure.message);
  ASSERT_NE(second.port(), server_->port());
  httplib::Client secondClient("127.0.0.1", second.port());
  const std::string secondAddress = second.Address();
  const std::string secondToken = secondAddress.substr(secondAddress.find("token=") + 6);

  // Opens the page by its token, as a browser does first, and returns the whole Set-Cookie header,
  // or an empty string if no answer came.
  auto cookieSetBy = [](httplib::Client& client, const std::string& token) {
    httplib::Result res = client.Get("/?token=" + token);
    return res ? res->get_header_value("Set-Cookie") : std::string();
  };
  const std::string firstSet = cookieSetBy(*client_, token_);
  const std::string secondSet = cookieSetBy(secondClient, secondToken);
  // The name is what stands before the first '='. An empty header gives an empty name, which the
  // assertion below catches before the names are compared.
  const std::string firstName = firstSet.substr(0, firstSet.find('='));
  const std::string secondName = secondSet.substr(0, secondSet.find('='));
  ASSERT_FALSE(firstName.empty());
  EXPECT_NE(firstName, secondName);

  // Both cookies go to both servers, so each has to pick out its own by name and disregard the
  // other.
  const httplib::Headers both = {
      {"Cookie", firstName + "=" + token_ + "; " + secondName + "=" + secondToken}};
  auto first = client_->Get("/api/session", both);
  auto other = secondClient.Get("/api/session", both);
  ASSERT_TRUE(first && other);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(other->status, 200);
  EXPECT_EQ(Json::parse(first->body)["archives"].size(), 1u);
  EXPECT_EQ(Json::parse(other->body)["archives"].size(), 0u);
  // One session's token under the other's name gets nowhere.
  auto swapped = secondClient.Get("/api/session", {{"Cookie", secondName + "=" + token_}});
  ASSERT_TRUE(swapped);
  EXPECT_EQ(swapped->status, 403);
  // TearDown stops only server_, so this one is stopped here.
  second.Stop();
}

TEST_F(BrowseServerTest, RefusedChangesWriteNothing) {
  // The folder is not created beforehand, so its mere existence at the end would show that a
  // refused request had got as far as writing.
  const std::filesystem::path output = dir_.path() / "out";
  const std::string body = Json{{"archive", 1}, {"output", Utf8Path(output)}}.dump();
  auto crossOrigin =
      Post("/api/extract", body, "application/json", {{"Origin", "http://evil.example"}});
  ASSERT_TRUE(crossOrigin);
  EXPECT_EQ(crossOrigin->status, 403);
  // Index 0 is valid and 4 is not. The request has to be refused as a whole, without extracting
  // entry 0 first.
  auto badIndex =
      Post("/api/extract",
           Json{{"archive", 1}, {"indices", {0, 4}}, {"output", Utf8Path(output)}}.dump());
  ASSERT_TRUE(badIndex);
  EXPECT_EQ(badIndex->status, 404);
  // An output folder reached through a link, where the system makes links (Wine does not).
  std::filesystem::create_directory(dir_.path() / "real");
  // With an error_code the call reports failure instead of throwing, and the part about links is
  // then passed over.
  std::error_code linkError;
  std::filesystem::create_directory_symlink(dir_.path() / "real", dir_.path() / "link", linkError);
  if (!linkError) {
    // The link is not the output folder itself but a folder above it, and "x" doesn't exist yet,
    // so the check has to look at the whole path and not just its last part.
    auto throughLink =
        Post("/api/extract",
             Json{{"archive", 1}, {"output", Utf8Path(dir_.path() / "link" / "x")}}.dump());
    ASSERT_TRUE(throughLink);
    EXPECT_EQ(throughLink->status, 422);
    EXPECT_EQ(Json::parse(throughLink->body)["error"]["id"], "output-link");
  }
  EXPECT_FALSE(std::filesystem::exists(output));
  // Anything written through the link would have landed here.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "real"));
}

TEST_F(BrowseServerTest, ListingGivesKindsSizesAndNestedArchives) {
  const Json listing = GetJson("/api/archives/1");
  // Asserted, not merely expected, because indexing a const Json array past its end is undefined
  // and the lines below index up to 3.
  ASSERT_EQ(listing["count"], 4);
  const Json& entries = listing["entries"];
  EXPECT_EQ(entries[0]["kind"], "bmp");
  EXPECT_EQ(entries[0]["size"], Bitmap(0).size());
  EXPECT_EQ(entries[1]["kind"], "wav");
  EXPECT_EQ(entries[2]["kind"], "text");
  EXPECT_EQ(entries[3]["kind"], "arc");
  // A nested archive has an id of its own and is listed through the same address as an outer one.
  ASSERT_TRUE(entries[3]["archive"].is_number());
  const Json nested = GetJson("/api/archives/" + std::to_string(entries[3]["archive"].get<int>()));
  EXPECT_EQ(nested["entries"][0]["name"], "x.txt");
  EXPECT_EQ(nested["parent"]["archive"], 1);
  // The filter's rules are --include's.
  const Json match = GetJson("/api/archives/1/match?include=*.bmp&include=inner.arc/x*");
  EXPECT_EQ(match["indices"], Json::parse("[0, 3]"));
}

TEST_F(BrowseServerTest, PreviewsAreTheBitmapsPixelsAndSoundsCanBeSought) {
  auto preview = Get("/api/archives/1/entries/0/preview");
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->status, 200);
  EXPECT_EQ(preview->get_header_value("Content-Type"), "image/png");
  // The PNG is decoded and its pixels compared, so the test doesn't depend on how it was
  // compressed.
  const auto decoded =
      DecodePng(std::vector<std::uint8_t>(preview->body.begin(), preview->body.end()));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->rgba, Pixels(Bitmap(0)));
  auto thumb = Get("/api/archives/1/entries/0/thumb");
  ASSERT_TRUE(thumb);
  const auto header =
      ReadPngHeader(std::vector<std::uint8_t>(thumb->body.begin(), thumb->body.end()));
  ASSERT_TRUE(header);
  // The thumbnail of a picture this small keeps its width of 8 and is not enlarged.
  EXPECT_EQ(header->width, 8u);

  const Json info = GetJson("/api/archives/1/entries/1/info");
  EXPECT_EQ(info["audio"]["channels"], 1);
  EXPECT_EQ(info["audio"]["rate"], 8000);
  // 8000 data bytes at 8000 one-byte samples a second make exactly 1.0.
  EXPECT_DOUBLE_EQ(info["audio"]["duration"].get<double>(), 1.0);
  const std::vector<std::uint8_t> wave = Wave();
  // Both ends of a Range count, so 8-15 is eight bytes, "WAVEfmt ", and matches the half-open 8 to
  // 16 of the iterators below. The total after the slash is the whole file, 8044.
  auto range = Get("/api/archives/1/entries/1/raw", {{"Range", "bytes=8-15"}});
  ASSERT_TRUE(range);
  EXPECT_EQ(range->status, 206);
  EXPECT_EQ(range->get_header_value("Content-Range"), "bytes 8-15/" + std::to_string(wave.size()));
  EXPECT_EQ(range->body, std::string(wave.begin() + 8, wave.begin() + 16));
  auto whole = Get("/api/archives/1/entries/1/raw");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
  EXPECT_EQ(whole->body.size(), wave.size());
  EXPECT_EQ(GetJson("/api/archives/1/entries/2/text")["text"], "hello\n");
  EXPECT_EQ(Get("/api/archives/1/entries/1/text")->status, 415);
}

TEST_F(BrowseServerTest, ExtractionRunsTheJobOnTheSelection) {
  // The three jobs below differ in what they pick: a picture and a nested archive, a single file,
  // and an entry inside the nested archive.
  const std::filesystem::path output = dir_.path() / "out";
  auto started = Post(
      "/api/extract",
      Json{{"archive", 1}, {"indices", {0, 3}}, {"format", "png"}, {"output", Utf8Path(output)}}
          .dump());
  ASSERT_TRUE(started);
  ASSERT_EQ(started->status, 200) << started->body;
  const Json state = WaitForJob(Json::parse(started->body)["job"]);
  EXPECT_EQ(state["state"], "done");
  // Two files but three entries done: inner.arc is counted as an entry, yet it becomes a folder
  // and not a file of its own.
  EXPECT_EQ(state["summary"]["files"], 2);
  // What was picked is counted: a.bmp, inner.arc and the one entry in it.
  EXPECT_EQ(state["done"], 3);
  EXPECT_EQ(state["total"], 3);
  // The length given to substr, 44 here and 26 further down, must equal that of the literal it is
  // compared with.
  EXPECT_EQ(state["summary"]["text"].get<std::string>().substr(0, 44),
            "2 files written, 0 renamed, 0 skipped, 0 fai");
  // The archive's name becomes a folder with its dot turned into an underscore, game.arc to
  // game_arc, and likewise for the nested one.
  EXPECT_TRUE(std::filesystem::exists(output / "game_arc" / "a.png"));
  EXPECT_TRUE(std::filesystem::exists(output / "game_arc" / "inner_arc" / "x.txt"));
  // Must be checked before the next job, which extracts t.txt into this same output folder.
  EXPECT_FALSE(std::filesystem::exists(output / "game_arc" / "t.txt"));
  // One file is said in the singular.
  auto one = Post("/api/extract",
                  Json{{"archive", 1}, {"indices", {2}}, {"output", Utf8Path(output)}}.dump());
  ASSERT_TRUE(one);
  ASSERT_EQ(one->status, 200) << one->body;
  const Json oneState = WaitForJob(Json::parse(one->body)["job"]);
  EXPECT_EQ(oneState["summary"]["text"].get<std::string>().substr(0, 26),
            "1 file written, 0 renamed,");
  EXPECT_EQ(oneState["done"], 1);
  EXPECT_EQ(oneState["total"], 1);
  // An entry of a nested archive: the archive around it is not one picked.
  const int inner = GetJson("/api/archives/1")["entries"][3]["archive"];
  auto nested =
      Post("/api/extract",
           Json{{"archive", inner}, {"indices", {0}}, {"output", Utf8Path(dir_.path() / "out2")}}
               .dump());
  ASSERT_TRUE(nested);
  ASSERT_EQ(nested->status, 200) << nested->body;
  const Json nestedState = WaitForJob(Json::parse(nested->body)["job"]);
  EXPECT_EQ(nestedState["done"], 1);
  EXPECT_EQ(nestedState["total"], 1);
}

TEST_F(BrowseServerTest, ReplacedImagesAreShownAndSavedIntoANewArchive) {
  StringStream png;
  // The new picture has the same size and depth as a.bmp but other pixels, so showing the old one
  // would fail the comparison.
  const std::vector<std::uint8_t> changed = Bitmap(7);
  ASSERT_TRUE(EncodePngOf(png, changed, 6));
  auto replaced = Post("/api/archives/1/entries/0/replace", png.bytes(), "image/png");
  ASSERT_TRUE(replaced);
  ASSERT_EQ(replaced->status, 200) << replaced->body;
  EXPECT_EQ(Json::parse(replaced->body)["replaced"], true);
  auto preview = Get("/api/archives/1/entries/0/preview");
  const auto shown =
      DecodePng(std::vector<std::uint8_t>(preview->body.begin(), preview->body.end()));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->rgba, Pixels(changed));

  // A refused image changes nothing and says why.
  auto refused = Post("/api/archives/1/entries/2/replace", png.bytes(), "image/png");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 422);
  EXPECT_FALSE(Json::parse(refused->body)["error"]["message"].get<std::string>().empty());

  // Never over the open archive or another file unless asked.
  auto same = Post("/api/archives/1/save", Json{{"path", archive_}}.dump());
  EXPECT_EQ(same->status, 409);
  EXPECT_EQ(Json::parse(same->body)["error"]["id"], "same-archive");
  const std::string saved = dir_.str() + "new.arc";
  // Three bytes that are no archive stand in the way. They are read back after the refusal to show
  // that the file was not even truncated.
  WriteFileBytes(PathFromUtf8(saved), {1, 2, 3});
  auto exists = Post("/api/archives/1/save", Json{{"path", saved}}.dump());
  EXPECT_EQ(exists->status, 409);
  EXPECT_EQ(Json::parse(exists->body)["error"]["id"], "exists");
  EXPECT_EQ(ReadFileBytes(PathFromUtf8(saved)), std::vector<std::uint8_t>({1, 2, 3}));
  auto written = Post("/api/archives/1/save", Json{{"path", saved}, {"overwrite", true}}.dump());
  ASSERT_EQ(written->status, 200) << written->body;

  // Read back: the replaced entry holds the new pixels, the others their bytes.
  std::unique_ptr<Stream> file = CreateFileStream();
  std::unique_ptr<ErrorContext> errors = CreateErrorContext();
  ASSERT_TRUE(file->Open(saved.c_str(), kAccessRead, kOpenExisting));
  std::unique_ptr<ArcReader> reader = CreateArcReader(*file, kRestOfStream, *errors);
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->GetEntryCount(), 4u);
  ExtractedEntry entry;
  ASSERT_TRUE(reader->ExtractEntry(0, &entry, *errors));
  // Sent as a PNG, the picture has to come back from the archive with the same pixels, whatever
  // the bytes that now hold it.
  EXPECT_EQ(Pixels({entry.buffer.get(), entry.buffer.get() + entry.size}), Pixels(changed));
  ExtractedEntry text;
  ASSERT_TRUE(reader->ExtractEntry(2, &text, *errors));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.buffer.get()), text.size), "hello\n");

  // Undo shows the original again.
  auto undone = Post("/api/archives/1/entries/0/undo", "");
  ASSERT_EQ(undone->status, 200);
  EXPECT_EQ(Json::parse(undone->body)["replaced"], false);
  preview = Get("/api/archives/1/entries/0/preview");
  EXPECT_EQ(DecodePng(std::vector<std::uint8_t>(preview->body.begin(), preview->body.end()))->rgba,
            Pixels(Bitmap(0)));
}

// The temporary folder is everyone's: an archive dropped onto the page is
// kept there where only the user can read it, and removed at the end.
TEST_F(BrowseServerTest, UploadsAreKeptPrivateAndRemovedAtTheEnd) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps the user's temporary folder private by its permissions";
#else
  // A temporary folder of the test's own, so that whatever is found in it came from this server.
  const std::filesystem::path temporary = dir_.path() / "tmp";
  std::filesystem::create_directory(temporary);
  const char* previous = std::getenv("TMPDIR");
  // Copied, because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("TMPDIR", temporary.c_str(), 1);
  std::ifstream archive(archive_, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(archive)), {});
  // The server runs in this process and so sees the changed TMPDIR. It was started before the
  // change, so finding its folder here also shows that it is made only when an upload needs it.
  auto uploaded = Post("/api/open-upload?name=dropped.arc", bytes, "application/octet-stream");
  // The variable is put back before the first assertion, since a failing ASSERT_ leaves the test
  // at once and would let the change reach the tests after it.
  if (previous != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  ASSERT_TRUE(uploaded);
  ASSERT_EQ(uploaded->status, 200) << uploaded->body;
  namespace fs = std::filesystem;
  std::vector<fs::path> kept;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(temporary)) {
    kept.push_back(entry.path());
  }
  ASSERT_EQ(kept.size(), 3u);  // the server's folder, the upload's folder, the file
  for (const fs::path& path : kept) {
    SCOPED_TRACE(path.string());
    // All the bits that give group or others any access; not one of them may be set on a folder or
    // a file.
    const fs::perms others = fs::perms::group_all | fs::perms::others_all;
    const fs::perms mode = fs::status(path).permissions();
    EXPECT_EQ(mode & others, fs::perms::none);
    if (fs::is_regular_file(path)) {
      // The file must have mode 0600 exactly, whereas a folder also needs its owner's execute bit
      // to be entered.
      EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write);
    }
  }
  // Stopped here and not left to TearDown, because the removal has to be seen while the folder
  // still exists. It must be empty altogether, with the server's own folder gone too.
  server_->Stop();
  EXPECT_TRUE(fs::is_empty(temporary));
#endif
}

// A path that holds no archive is refused naming it and what is wrong with
// it; the archive already open, under any of its names, is not opened twice.
TEST_F(BrowseServerTest, OpeningAPathSaysWhatIsWrongWithItAndOpensAFileOnce) {
  std::filesystem::create_directory(dir_.path() / "empty");
  struct Case {
    std::string path;
    int status;
    std::string id;
    std::string message;  // the English text starts so
  };
  // A folder that exists but holds no archive is 422, and a path that doesn't exist is 404.
  const Case cases[] = {
      {dir_.str() + "empty", 422, "no-archives", "no archive below " + dir_.str() + "empty"},
      {dir_.str() + "gone.arc", 404, "not-found-path", dir_.str() + "gone.arc does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = Post("/api/open", Json{{"path", c.path}}.dump());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    const Json error = Json::parse(res->body)["error"];
    EXPECT_EQ(error["id"], c.id);
    // Only the start is compared, so the message may go on after it.
    EXPECT_EQ(error["message"].get<std::string>().substr(0, c.message.size()), c.message);
  }
  const std::size_t open = GetJson("/api/session")["archives"].size();
  // The same file by its own path, by a path with a detour through "./", and by way of the folder
  // that holds it. Each must succeed, and the number of open archives must stay as it was.
  for (const std::string& again : {archive_, dir_.str() + "./game.arc", dir_.str()}) {
    SCOPED_TRACE(again);
    auto res = Post("/api/open", Json{{"path", again}}.dump());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
  }
  EXPECT_EQ(GetJson("/api/session")["archives"].size(), open);
}

// A cut archive is refused with what is wrong with it, in the request's
// language, and with what a salvaging read keeps; asked so, the page opens
// and extracts those entries.
TEST_F(BrowseServerTest, ADamagedArchiveSaysWhatIsWrongAndOpensSalvaged) {
  BrowseOptions options;
  // Supplies the wording of the library's own messages in the language asked for; the reason
  // within the refusals below is such a message.
  options.libraryText = [](const Message& message, Language language) {
    return FormatMessage(message, language);
  };
  Start(std::move(options));
  ArcWriter writer;
  writer.AddEntry("a.txt", std::string_view("aaaa"));
  writer.AddEntry("b.txt", std::string_view("bbbb"));
  std::vector<std::uint8_t> bytes = *writer.Build();
  const std::size_t whole = bytes.size();
  // The missing two bytes belong to the last entry: b.txt is cut short, while a.txt and the index
  // at the front stay complete. That is why one entry of two counts as whole below.
  bytes.resize(whole - 2);
  const std::string cut = dir_.str() + "cut.arc";
  WriteFileBytes(PathFromUtf8(cut), bytes);
  const std::string sizes[] = {std::to_string(whole), std::to_string(bytes.size())};
  struct Case {
    const char* acceptLanguage;
    std::string message;
  };
  const Case cases[] = {
      {"en-US", "cannot open " + cut + ": truncated: the index needs " + sizes[0] +
                    " bytes, the file has " + sizes[1]},
      {"ja-JP", cut + " を開けません: 途中で切れています: インデックスには " + sizes[0] +
                    " バイト必要ですが、ファイルは " + sizes[1] + " バイトです"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.acceptLanguage);
    auto res = Post("/api/open", Json{{"path", cut}}.dump(), "application/json",
                    {{"Accept-Language", c.acceptLanguage}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 422);
    const Json error = Json::parse(res->body)["error"];
    EXPECT_EQ(error["id"], "damaged-archive");
    EXPECT_EQ(error["message"], c.message);
    // The extra parentheses are needed: the preprocessor would otherwise take the commas inside
    // the braces as separating macro arguments.
    EXPECT_EQ(error["salvage"], (Json{{"whole", 1}, {"entries", 2}}));
  }
  // Uploaded, the same.
  auto uploaded = Post("/api/open-upload?name=cut.arc", std::string(bytes.begin(), bytes.end()),
                       "application/octet-stream");
  ASSERT_TRUE(uploaded);
  EXPECT_EQ(uploaded->status, 422);
  EXPECT_EQ(Json::parse(uploaded->body)["error"]["id"], "damaged-archive");

  // The same path that was refused above is accepted once salvage is asked for, and the answer
  // marks the archive as salvaged.
  auto salvaged = Post("/api/open", Json{{"path", cut}, {"salvage", true}}.dump());
  ASSERT_TRUE(salvaged);
  ASSERT_EQ(salvaged->status, 200) << salvaged->body;
  const Json ref = Json::parse(salvaged->body);
  EXPECT_EQ(ref["salvaged"], true);
  const int id = ref["id"];
  const Json listing = GetJson("/api/archives/" + std::to_string(id));
  // The damaged b.txt is left out of the listing altogether, not shown as broken.
  ASSERT_EQ(listing["entries"].size(), 1u) << listing.dump();
  EXPECT_EQ(listing["entries"][0]["name"], "a.txt");

  const std::filesystem::path output = dir_.path() / "out";
  // Without "indices" the whole archive is extracted, which here is the one entry kept.
  auto started = Post("/api/extract", Json{{"archive", id}, {"output", Utf8Path(output)}}.dump());
  ASSERT_TRUE(started);
  ASSERT_EQ(started->status, 200) << started->body;
  const Json state = WaitForJob(Json::parse(started->body)["job"]);
  EXPECT_EQ(state["summary"]["files"], 1) << state.dump();
  // 97 is the letter a, so these are the four bytes "aaaa".
  EXPECT_EQ(ReadFileBytes(output / "cut_arc" / "a.txt"),
            std::vector<std::uint8_t>({97, 97, 97, 97}));

  // Saved as, it is an archive whole again, of the entries that were.
  const std::string mended = dir_.str() + "mended.arc";
  auto saved = Post("/api/archives/" + std::to_string(id) + "/save", Json{{"path", mended}}.dump());
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 200) << saved->body;
  std::unique_ptr<Stream> file = CreateFileStream();
  ASSERT_TRUE(file->Open(mended.c_str(), kAccessRead, kOpenExisting));
  std::unique_ptr<ErrorContext> errors = CreateErrorContext();
  // Opened in the ordinary way, without salvaging: the new file has an index that agrees with its
  // length.
  std::unique_ptr<ArcReader> reader = CreateArcReader(*file, kRestOfStream, *errors);
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->GetEntryCount(), 1u);
  EXPECT_EQ(reader->GetEntryName(0), "a.txt");
}

// A picture that cannot be made says why, as the command line does.
TEST_F(BrowseServerTest, ImagesThatCannotBeShownSayWhy) {
  ArcWriter writer;
  // Its first run of 5 overflows a row of 4 pixels.
  writer.AddEntry("runs.bmp", BitmapBuilder(4, 2, 8).Compression(1).PixelData({5, 1}).Build());
  writer.AddEntry("t.txt", std::string_view("text"));
  const std::string path = dir_.str() + "faults.arc";
  WriteFileBytes(PathFromUtf8(path), *writer.Build());
  auto opened = Post("/api/open", Json{{"path", path}}.dump());
  ASSERT_TRUE(opened);
  // The archive itself is sound, so it opens; the damage within an entry comes to light only when
  // its picture is asked for.
  ASSERT_EQ(opened->status, 200) << opened->body;
  const std::string archive =
      "/api/archives/" + std::to_string(Json::parse(opened->body)["id"].get<int>());
  struct Case {
    int index;
    const char* id;
    std::string message;  // the English text starts so
  };
  const Case cases[] = {
      {0, "bad-image",
       "the image cannot be shown: damaged pixel data: a run goes past the end of its row"},
      {1, "not-an-image", "the entry is no image"},
  };
  for (const Case& c : cases) {
    // Both ways of showing a picture must refuse with the same status, id and words.
    for (const char* what : {"preview", "thumb"}) {
      SCOPED_TRACE(std::to_string(c.index) + " " + what);
      auto res = Get(archive + "/entries/" + std::to_string(c.index) + "/" + what);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 422);
      const Json error = Json::parse(res->body)["error"];
      EXPECT_EQ(error["id"], c.id);
      EXPECT_EQ(error["message"].get<std::string>().substr(0, c.message.size()), c.message);
    }
  }
}

TEST_F(BrowseServerTest, HostileInputIsRefusedAndStopsNoOtherRequest) {
  BrowseOptions options;
  // The limit lies between the two uploads below: 4096 bytes are refused for their size with 413,
  // while 100 bytes pass it and are refused with 422 for being no archive.
  options.maxUpload = 1024;
  Start(options);
  const std::size_t open = GetJson("/api/session")["archives"].size();
  auto large =
      Post("/api/open-upload?name=big.arc", std::string(4096, 'x'), "application/octet-stream");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 413);
  auto notArchive =
      Post("/api/open-upload?name=bad.arc", std::string(100, 'x'), "application/octet-stream");
  ASSERT_TRUE(notArchive);
  EXPECT_EQ(notArchive->status, 422);
  // Neither refused upload may leave an archive behind in the session.
  EXPECT_EQ(GetJson("/api/session")["archives"].size(), open);

  // A bitmap whose header claims 30000 x 30000 pixels, in 62 bytes.
  std::vector<std::uint8_t> bomb = BitmapBuilder(30000, 30000, 8).PixelData({0, 1}).Build();
  ArcWriter writer;
  writer.AddEntry("bomb.bmp", bomb);
  const std::string hostile = dir_.str() + "hostile.arc";
  WriteFileBytes(PathFromUtf8(hostile), *writer.Build());
  auto opened = Post("/api/open", Json{{"path", hostile}}.dump());
  ASSERT_EQ(opened->status, 200) << opened->body;
  const std::string id = std::to_string(Json::parse(opened->body)["id"].get<int>());
  // A steady clock, so that a change of the system's time can't upset the measurement.
  const auto started = std::chrono::steady_clock::now();
  auto preview = Get("/api/archives/" + id + "/entries/0/preview");
  ASSERT_TRUE(preview);
  // Any error status will do. What matters is that the refusal comes within ten seconds, which a
  // server that worked through the claimed size might not manage.
  EXPECT_GE(preview->status, 400);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // An ordinary request to the first archive shows that the server still runs and answers.
  EXPECT_EQ(Get("/api/archives/1/entries/2/text")->status, 200);
}

}  // namespace
}  // namespace marivent::testing
