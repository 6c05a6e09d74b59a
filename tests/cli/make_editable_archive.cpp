// Writes the archive of editable_archive.h to the file named by its argument,
// for the round trip through an independent image library (pillow_round_trip.py).
#include <cstdio>

#include "cli/editable_archive.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.arc\n", argv[0]);
    return 2;
  }
  marivent::testing::WriteFileBytes(marivent::testing::PathFromUtf8(argv[1]),
                                    marivent::testing::EditableArchive());
  return 0;
}
