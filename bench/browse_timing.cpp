// The browser's figures, through its HTTP interface on a real socket: the
// time from opening a 5,000-entry archive to its listing being answered, the
// time of the first (uncached) preview of a 2048 x 2048 bitmap, and the
// server's peak memory beside the job's budget. Driven by browse_bench.sh.
// Usage: browse_timing WORK_DIR BITMAP.bmp RUNS
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/arc_writer.h"
#include "browse/browse_server.h"
#include "core/platform.h"
#include "fixtures/bitmap_builder.h"
#include "job/parallel_walk.h"

namespace {

using Clock = std::chrono::steady_clock;
using marivent::ArcWriter;
using marivent::testing::BitmapBuilder;

double Milliseconds(Clock::duration elapsed) {
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

// Takes its own copy, so sorting leaves the caller's order alone. It needs at least one value. An
// even count yields the upper middle one: with 4 values, index 2 is the third smallest.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A failed open leaves the stream in its failed state, so the write does nothing and the result is
// false.
bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The peak resident size of this process, from the kernel's own count.
long PeakKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind from position 0 matches only at the start of the line. The 6 skipped characters are
    // the label with its colon; stol then passes over the blanks and stops before the unit.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  // Timed under the allocator settings the programs run with.
  marivent::platform::SetUpProcess();
  if (argc != 4) {
    std::fprintf(stderr, "usage: browse_timing WORK_DIR BITMAP.bmp RUNS\n");
    return 2;
  }
  const std::string work = argv[1];
  // atoi gives 0 for text that is no number, so the lower bound of 1 also keeps the lists handed
  // to Median from being empty.
  const int runs = std::max(1, std::atoi(argv[3]));
  // 5,000 entries as a game's archive holds them: small bitmaps, texts, sounds.
  ArcWriter many;
  // At most 63 * 4 = 252, so each of the two channels stays within its byte.
  const std::vector<std::uint8_t> icon =
      BitmapBuilder(64, 64, 24)
          .Fill([](std::uint32_t x, std::uint32_t y) { return x * 4 << 8 | y * 4; })
          .Build();
  for (int i = 0; i < 5000; ++i) {
    char name[20];
    std::snprintf(name, sizeof name, "e/%05d.%s", i, i % 3 == 0 ? "txt" : "bmp");
    // Every third entry is text, starting with 0: 1,667 texts and 3,333 bitmaps.
    if (i % 3 == 0) {
      many.AddEntry(name, std::string_view("a line of text\n"));
    } else {
      many.AddEntry(name, icon);
    }
  }
  ArcWriter big;
  std::ifstream bitmapFile(argv[2], std::ios::binary);
  const std::vector<std::uint8_t> bitmap((std::istreambuf_iterator<char>(bitmapFile)), {});
  big.AddEntry("photo.bmp", bitmap);
  const std::string manyPath = work + "/many.arc";
  const std::string bigPath = work + "/big.arc";
  if (!WriteFile(manyPath, *many.Build()) || !WriteFile(bigPath, *big.Build())) return 1;

  std::vector<double> tree, preview, cached;
  for (int run = 0; run < runs; ++run) {
    marivent::browse::BrowseServer server({});
    marivent::browse::BrowseServer::StartFailure failure;
    if (!server.Start(&failure)) {
      std::fprintf(stderr, "%s: %s\n", failure.subject.c_str(),
                   marivent::FormatMessage(failure.message, marivent::Language::kEnglish).c_str());
      return 1;
    }
    const std::string address = server.Address();
    // Takes everything after "token=", which relies on the token being the last part of the
    // address.
    const std::string token = address.substr(address.find("token=") + 6);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    httplib::Client client("127.0.0.1", server.port());
    const httplib::Headers headers = {
        {"Cookie", "marivent_session_" + std::to_string(server.port()) + "=" + token},
        {"Origin", "http://" + host}};
    // Returns the id of the opened archive, or 0 when there was no response or its status was not
    // 200. The result is tested before its status is read, as it is empty after a failed
    // connection.
    auto open = [&](const std::string& path) {
      auto res = client.Post("/api/open", headers, nlohmann::json{{"path", path}}.dump(),
                             "application/json");
      return res && res->status == 200 ? nlohmann::json::parse(res->body)["id"].get<int>() : 0;
    };
    // The tree: opened, then listed, as the page does.
    auto started = Clock::now();
    const int manyId = open(manyPath);
    auto listing = client.Get("/api/archives/" + std::to_string(manyId), headers);
    if (!listing || listing->status != 200) {
      std::fprintf(stderr, "browse_timing: the listing was not answered\n");
      return 1;
    }
    // The clock has run across both requests, so this is opening and listing together.
    tree.push_back(Milliseconds(Clock::now() - started));

    // Opened before the clock is restarted, so the preview's figure leaves out the opening.
    const int bigId = open(bigPath);
    // Entry 0 is photo.bmp, the only entry of this archive.
    const std::string previewPath = "/api/archives/" + std::to_string(bigId) + "/entries/0/preview";
    started = Clock::now();
    auto first = client.Get(previewPath, headers);
    if (!first || first->status != 200) return 1;
    preview.push_back(Milliseconds(Clock::now() - started));
    started = Clock::now();
    // The same path asked for again, which gives the figure printed as cached.
    auto again = client.Get(previewPath, headers);
    if (!again || again->status != 200) return 1;
    cached.push_back(Milliseconds(Clock::now() - started));
    server.Stop();
  }
  // The targets are printed for comparison only; missing one does not change the exit code.
  std::printf("tree of 5000 entries (open + listing): %.1f ms (target 500)\n", Median(tree));
  std::printf("preview of a 2048x2048 bitmap, first: %.1f ms, cached: %.1f ms (target 200)\n",
              Median(preview), Median(cached));
  // Server and client share this process, so the peak also counts the client and the archives
  // built above.
  std::printf("peak memory: %ld KiB (the job's budget: %llu KiB)\n", PeakKib(),
              static_cast<unsigned long long>(marivent::kJobMemoryBudget / 1024));
  return 0;
}
