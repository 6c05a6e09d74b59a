# Writes OUTPUT, a C++ source that holds the bytes of every file of the page's
# folder (PAGE_DIR), so that the program serves the page without any file
# beside it. Run at build time by the browser's library (see CMakeLists.txt).
file(GLOB page_files RELATIVE "${PAGE_DIR}" "${PAGE_DIR}/*")
list(SORT page_files)
set(arrays "")
set(table "")
set(index 0)
foreach(name ${page_files})
  if(IS_DIRECTORY "${PAGE_DIR}/${name}")
    continue()
  endif()
  file(READ "${PAGE_DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # A line break every 32 bytes keeps the generated file readable by editors.
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const unsigned char kFile${index}[] = {\n${bytes}0};\n")
  string(APPEND table "    {\"${name}\", kFile${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from src/browse/page/ by cmake/embed_page.cmake; do not edit.
#include \"browse/page_files.h\"

namespace marivent::browse {
namespace {
${arrays}
const PageFile kFiles[] = {
${table}    {nullptr, nullptr, 0},
};
}  // namespace

std::span<const PageFile> PageFiles() { return {kFiles, ${index}}; }

}  // namespace marivent::browse
")
# Rewritten only when different, so that an unchanged page compiles nothing.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
