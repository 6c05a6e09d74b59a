// The test programs' main: the process set up as the programs' own mains
// set it up, then every test.
#include <gtest/gtest.h>

#include "core/platform.h"

int main(int argc, char** argv) {
  marivent::platform::SetUpProcess();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
