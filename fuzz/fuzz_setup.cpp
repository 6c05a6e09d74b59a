// Linked into every fuzz target: the process set up as the programs' own
// mains set it up, before the first input.
#include "core/platform.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  marivent::platform::SetUpProcess();
  return 0;
}
