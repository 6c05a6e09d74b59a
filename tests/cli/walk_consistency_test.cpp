// extract, list and cat walk an archive the same way: through nesting and
// limits they reach the same entries and stop with the same line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "cli/program_runner.h"
#include "fixtures/bitmap_builder.h"
#include "job/job_fixtures.h"
#include "job/walk_limits.h"

namespace marivent {
namespace {

using namespace testing;

// What one program made of the archive: the entries it reached (by their
// own names, which are unique in these archives), its exit status, and its
// first failure line without the archive or entry it names.
struct Outcome {
  std::set<std::string> reached;
  int status = -1;
  std::string message;
};

// "marivent: SUBJECT: MESSAGE": the subject names x.arc or an entry below it.
std::string MessageOf(const std::string& err) {
  const std::string line = err.substr(0, err.find('\n'));
  const std::size_t subject = line.find("x.arc");
  if (subject == std::string::npos) return line;
  return line.substr(line.find(": ", subject) + 2);
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

Outcome Extract(const TempDir& dir, const std::vector<std::string>& options) {
  std::vector<std::string> args = {"extract", "-q", "-o", "out"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("x.arc");
  std::filesystem::remove_all(dir.path() / "out");
  const ProgramResult result = RunMarivent(args, dir.str());
  Outcome outcome{{}, result.status, MessageOf(result.err)};
  for (const auto& [path, bytes] : ReadTree(dir.path() / "out"))
    outcome.reached.insert(BaseName(path));
  return outcome;
}

void CollectNames(const nlohmann::json& entries, std::set<std::string>* names) {
  for (const auto& entry : entries) {
    if (entry["kind"] == "arc") {
      if (entry.contains("entries")) CollectNames(entry["entries"], names);
    } else if (!entry.contains("error")) {  // a bitmap extract refuses has its error too
      names->insert(BaseName(entry["name"].get<std::string>()));
    }
  }
}

Outcome List(const TempDir& dir, const std::vector<std::string>& options) {
  std::vector<std::string> args = {"list", "--json"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("x.arc");
  const ProgramResult result = RunMarivent(args, dir.str());
  Outcome outcome{{}, result.status, MessageOf(result.err)};
  const nlohmann::json document = nlohmann::json::parse(result.out, nullptr, false);
  EXPECT_FALSE(document.is_discarded()) << result.out;
  if (!document.is_discarded()) CollectNames(document[0]["entries"], &outcome.reached);
  return outcome;
}

// cat of every entry path: the entries it writes; its status and line are
// those of the last entry tried that failed (else of the last one).
Outcome Cat(const TempDir& dir, const std::vector<std::string>& options,
            const std::vector<std::string>& paths) {
  Outcome outcome{{}, 0, ""};
  for (const std::string& path : paths) {
    std::vector<std::string> args = {"cat"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("x.arc");
    args.push_back(path);
    const ProgramResult result = RunMarivent(args, dir.str(), {.binaryStdout = true});
    if (result.status == 0) {
      outcome.reached.insert(BaseName(path));
    } else {
      outcome.status = result.status;
      outcome.message = MessageOf(result.err);
    }
  }
  return outcome;
}

void ExpectSameWalk(const Outcome& extract, const Outcome& list, const Outcome& cat) {
  EXPECT_EQ(list.reached, extract.reached);
  EXPECT_EQ(cat.reached, extract.reached);
  EXPECT_EQ(list.status, extract.status);
  EXPECT_EQ(cat.status, extract.status);
  EXPECT_EQ(list.message, extract.message);
  EXPECT_EQ(cat.message, extract.message);
}

// leaf.txt in an archive nested depth levels below x.arc.
Bytes Nested(int depth) {
  Bytes archive = MakeArchive({{"leaf.txt", ToBytes("leaf")}});
  for (int level = 0; level < depth; ++level) archive = MakeArchive({{"n.arc", archive}});
  return archive;
}

TEST(WalkConsistencyTest, NestingStopsAtTheSameDepthEverywhere) {
  struct Case {
    int depth;
    bool reached;
  };
  // The input archive's entries are at nesting 0; an archive found at 64 is too deep.
  const Case cases[] = {{31, true}, {32, true}, {33, true}, {63, true}, {64, true}, {65, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("depth " + std::to_string(c.depth));
#ifdef _WIN32
    // The output tree is read back through std::filesystem, which stops at
    // MAX_PATH there; the program itself writes the deeper paths.
    if (c.depth > 31) continue;
#endif
    TempDir dir;
    WriteFileBytes(dir.path() / "x.arc", Nested(c.depth));
    std::string path;
    for (int level = 0; level < c.depth; ++level) path += "n.arc/";
    const Outcome extract = Extract(dir, {});
    EXPECT_EQ(extract.reached.count("leaf.txt"), c.reached ? 1u : 0u);
    EXPECT_EQ(extract.status, c.reached ? 0 : 1);
    if (!c.reached) {
      EXPECT_EQ(extract.message, "archives nested too deeply");
    }
    ExpectSameWalk(extract, List(dir, {}), Cat(dir, {}, {path + "leaf.txt"}));
  }
}

TEST(WalkConsistencyTest, LimitsChargeTheSameEntriesEverywhere) {
  const std::uint32_t width = 64, height = 64;
  const Bytes bitmap = BitmapBuilder(width, height, 24).Build();
  const Bytes text(100, 'a');
  const Bytes inner = MakeArchive({{"c.txt", text}});
  TempDir dir;
  WriteFileBytes(dir.path() / "x.arc",
                 MakeArchive({{"a.txt", text}, {"b.bmp", bitmap}, {"inner.arc", inner}}));
  // A bitmap is charged the most its output file can take, more than its own size.
  const std::uint64_t bound = ImageOutputBound(width, height);
  ASSERT_GT(bound, bitmap.size());
  const std::string aAndB = std::to_string(text.size() + bound);
  struct Case {
    std::vector<std::string> options;
    std::set<std::string> reached;
  };
  const Case cases[] = {
      {{"--max-bytes", std::to_string(text.size() + bitmap.size())}, {"a.txt"}},
      {{"--max-bytes", std::to_string(text.size() + bound - 1)}, {"a.txt"}},
      {{"--max-bytes", aAndB}, {"a.txt", "b.bmp"}},
      {{"--max-bytes", std::to_string(2 * text.size() + bound)}, {"a.txt", "b.bmp", "c.txt"}},
      {{"--max-files", "1"}, {"a.txt"}},
      {{"--max-files", "2"}, {"a.txt", "b.bmp"}},
      {{"--max-files", "3"}, {"a.txt", "b.bmp", "c.txt"}},
      {{"--max-pixels", std::to_string(width * height - 1)}, {"a.txt", "c.txt"}},
      {{"--max-pixels", std::to_string(width * height), "--max-files", "0"},
       {"a.txt", "b.bmp", "c.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    const Outcome extract = Extract(dir, c.options);
    EXPECT_EQ(extract.reached, c.reached);
    ExpectSameWalk(extract, List(dir, c.options),
                   Cat(dir, c.options, {"a.txt", "b.bmp", "inner.arc/c.txt"}));
  }
}

}  // namespace
}  // namespace marivent
