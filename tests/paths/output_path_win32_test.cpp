/*
 * Checks that an output name counts as taken when an existing file differs from it only in case.
 */
#include "paths/output_path.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/output_tree.h"
#include "fixtures/temp_dir.h"

namespace marivent {
namespace {

TEST(OutputPathWin32Test, NamesDifferingOnlyInCaseCollide) {
  // Windows file names ignore case: A.BIN would be the existing a.bin.
  testing::OutputTree tree;
  ASSERT_TRUE(tree.ok());
  testing::WriteFileBytes(tree.Under("data_arc/a.bin"), {1});
  EXPECT_EQ(MakeOutputPath(*tree.paths, "A.BIN", nullptr), tree.Under("data_arc/_A.BIN"));
  testing::WriteFileBytes(tree.Under("data_arc/SUB/x.bmp"), {1});
  // The extension is replaced before the comparison, so X.bmp meets x.bmp. The path keeps the
  // requested spelling, sub, though SUB is on disk.
  EXPECT_EQ(MakeOutputPath(*tree.paths, "sub\\X.png", ".bmp"), tree.Under("data_arc/sub/_X.bmp"));
  EXPECT_EQ(testing::ReadFileBytes(tree.Under("data_arc/a.bin")), std::vector<std::uint8_t>{1});
}

}  // namespace
}  // namespace marivent
