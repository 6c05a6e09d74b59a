/*
 * Walks small real trees with WalkFolders and checks which calls the visitor gets and in what
 * order. Recorder turns every call into a line of text, and the tests compare those lines, sorting
 * just the stretches whose order the file system decides. The failure test does its walks as an
 * unprivileged user, since folder permissions do not stop root. FolderIsEmpty is checked on its
 * own at the end.
 */
#include "paths/folder_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/native_path.h"
#include "fixtures/temp_dir.h"
#ifndef _WIN32
#include "fixtures/unprivileged_posix.h"
#endif

namespace marivent {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Every call of the walk, as "enter a/b", "file a/b/x" or "failed a/",
// with "/" between folders whatever the platform.
class Recorder final : public FolderVisitor {
 public:
  // Accepts every folder, so what the walk leaves out is never the visitor's doing.
  bool EnterFolder(std::string_view relativeDir, const platform::FoundItem& item) override {
    events.push_back("enter " + testing::GenericPath(std::string(relativeDir) + item.name));
    return true;
  }
  // Refuses a file with "refused" in its path, after recording it. That stands for a visitor's own
  // failure, which the walk must treat like a folder it cannot read.
  bool VisitFile(std::string_view relativeDir, const platform::FoundItem& item) override {
    const std::string path = testing::GenericPath(std::string(relativeDir) + item.name);
    events.push_back("file " + path);
    return path.find("refused") == std::string::npos;
  }
  // The kind of failure is dropped. The folder arrives with its separator at the end, which gives
  // "failed a/".
  void WalkFailed(WalkFailure, std::string_view relativeDir) override {
    events.push_back("failed " + testing::GenericPath(std::string(relativeDir)));
  }

  std::vector<std::string> events;
};

void Touch(const fs::path& path) { testing::WriteFileBytes(path, {'x'}); }

// root: r, a/x, a/b/y, c/z
class FolderWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Touch(dir_.path() / "r");
    Touch(dir_.path() / "a" / "x");
    Touch(dir_.path() / "a" / "b" / "y");
    Touch(dir_.path() / "c" / "z");
  }
  TempDir dir_;
};

TEST_F(FolderWalkTest, DepthFirstWalksEachFolderWhereItIsFound) {
  Recorder recorder;
  ASSERT_TRUE(WalkFolders(dir_.str(), FolderWalkRules{}, recorder));
  const std::vector<std::string>& events = recorder.events;
  // The set of calls is compared sorted, because the order among siblings is the file system's.
  // The untouched events serve for the nesting check below.
  std::vector<std::string> sorted = events;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"enter a", "enter a/b", "enter c", "file a/b/y",
                                              "file a/x", "file c/z", "file r"}));
  // Everything below a folder comes right after it is entered, before anything else.
  for (const std::string folder : {"a", "a/b", "c"}) {
    SCOPED_TRACE(folder);
    const auto entered = std::find(events.begin(), events.end(), "enter " + folder);
    // The space before the folder ties the match to the start of the path: " a/" is found in
    // "enter a/b" and "file a/x" but not in "enter a" itself.
    const auto below = [&](const std::string& event) {
      return event.find(" " + folder + "/") != std::string::npos;
    };
    const auto end = std::find_if_not(entered + 1, events.end(), below);
    // The unbroken run after "enter a" must be as long as the count of all events below a, here
    // three: "enter a/b", "file a/b/y" and "file a/x". One that came earlier or later would make
    // the count larger.
    EXPECT_EQ(std::count_if(events.begin(), events.end(), below), end - (entered + 1));
  }
}

TEST_F(FolderWalkTest, BreadthFirstFindsEveryFolderThenSearchesEachPattern) {
  Touch(dir_.path() / "a" / "x.arc");
  Touch(dir_.path() / "a" / "y2");
  FolderWalkRules rules;
  rules.order = WalkOrder::kBreadthFirst;
  // Put against the alphabet, so that "y2" before "x" can come only from the order of the
  // patterns. They choose files alone: a, b and c match neither and are entered all the same,
  // while r and z are not visited.
  rules.patterns = {"y*", "x*"};
  Recorder recorder;
  ASSERT_TRUE(WalkFolders(dir_.str(), rules, recorder));
  std::vector<std::string>& events = recorder.events;
  // Must stop the test on a mismatch, as the partial sorts below reach up to the sixth event.
  ASSERT_EQ(events.size(), 7u) << ::testing::PrintToString(events);
  std::sort(events.begin(), events.begin() + 2);      // the root's folders, in the system's order
  std::sort(events.begin() + 4, events.begin() + 6);  // what "x*" finds in a
  EXPECT_EQ(events, (std::vector<std::string>{"enter a", "enter c", "enter a/b", "file a/y2",
                                              "file a/x", "file a/x.arc", "file a/b/y"}));
}

// Folder permissions need a user they stop: nobody, under root. POSIX only.
#ifndef _WIN32
TEST_F(FolderWalkTest, FailuresEndTheWalkOrAreEachReported) {
  // With a locked, the tree holds three failures: one folder that cannot be read and two files the
  // visitor refuses, at different levels.
  Touch(dir_.path() / "refused");
  Touch(dir_.path() / "c" / "refused");
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  // Nobody may read a, while the root and c stay open to the other user, so that a is the one
  // folder to fail.
  fs::permissions(dir_.path() / "a", fs::perms::none);
  fs::permissions(dir_.path() / "c", fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
  // The failures of one walk, in the order met, and what the walk answered.
  const auto failures = [&](bool stop) {
    FolderWalkRules rules;
    rules.stopAtFirstFailure = stop;
    Recorder recorder;
    const bool walked = WalkFolders(dir_.str(), rules, recorder);
    std::vector<std::string> events;
    for (const std::string& event : recorder.events) {
      if (event.starts_with("failed") || event.find("refused") != std::string::npos)
        events.push_back(event);
    }
    // Sorted because the file system decides which failure is met first.
    std::sort(events.begin(), events.end());
    std::string line = walked ? "true" : "false";
    for (const std::string& event : events) line += "|" + event;
    return line + "\n";
  };
  const std::optional<std::string> outcome = testing::AsUnprivilegedUser([&] {
    // Any of the three may be the first, so the check asks for a false answer and a single "|",
    // which means one event. If that does not hold, the whole line goes into the outcome to show
    // what happened.
    const std::string stop = failures(true);
    const bool firstOnly =
        stop.starts_with("false|") && std::count(stop.begin(), stop.end(), '|') == 1;
    return failures(false) + "stopping: " + (firstOnly ? "the first failure alone" : stop) + "\n";
  });
  if (!outcome) GTEST_SKIP() << "running as root, and the rights of user nobody cannot be taken";
  // Going on after a failure does not turn the answer to true: the walk reports all three and
  // still returns false.
  EXPECT_EQ(*outcome,
            "false|failed a/|file c/refused|file refused\nstopping: the first failure alone\n");
}
#endif

// A missing folder must not pass for an empty one, so false means either that something is in it
// or that it could not be searched.
TEST(FolderIsEmptyTest, OnlyASearchableFolderWithNothingInIt) {
  TempDir dir;
  fs::create_directory(dir.path() / "empty");
  Touch(dir.path() / "full" / "f");
  EXPECT_TRUE(FolderIsEmpty(dir.str() + "empty"));
  EXPECT_FALSE(FolderIsEmpty(dir.str() + "full"));
  EXPECT_FALSE(FolderIsEmpty(dir.str() + "missing"));
}

}  // namespace
}  // namespace marivent
