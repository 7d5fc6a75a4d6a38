# Writes OUTPUT, a C++ source holding every "*.txt" file of DATA_DIR as bytes, and the lookup
# FUNCTION (declared in HEADER, returning std::optional<std::string_view>) over them, by file
# name. Run by the build whenever one of the files changes.
file(GLOB _files "${DATA_DIR}/*.txt")
list(SORT _files)
set(_arrays "")
set(_entries "")
set(_index 0)
foreach(_file ${_files})
  get_filename_component(_name "${_file}" NAME)
  file(READ "${_file}" _hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(APPEND _arrays "const unsigned char kFile${_index}[] = {${_bytes}0x00};\n")
  string(APPEND _entries "    {\"${_name}\", std::string_view(reinterpret_cast<const char*>(kFile${_index}), sizeof(kFile${_index}) - 1)},\n")
  math(EXPR _index "${_index} + 1")
endforeach()
set(_source "// Made by the build from the data files beside ${HEADER}; not edited by hand.
#include <optional>
#include <string_view>
#include <utility>

#include \"${HEADER}\"

namespace orlume {
namespace {
${_arrays}
const std::pair<std::string_view, std::string_view> kFiles[] = {
${_entries}};
}  // namespace

std::optional<std::string_view> ${FUNCTION}(std::string_view fileName) {
  for (const auto& [name, contents] : kFiles) {
    if (name == fileName) return contents;
  }
  return std::nullopt;
}

}  // namespace orlume
")
file(WRITE "${OUTPUT}.tmp" "${_source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
