# Writes OUTPUT, a C++ source holding every "*.txt" file of LEXICON_DIR and the files of
# EXTRA_FILES (made by the build) as bytes, and the lookup embeddedLexiconFile() over them, by
# file name. Run by the build whenever a word list changes. Another set of data files is embedded
# the same way under other names: FUNCTION (the lookup), NAMES_FUNCTION (the sorted file names),
# HEADER (that declares them), NAMESPACE and ORIGIN (the folder named in the source's comment).
if(NOT FUNCTION)
  set(FUNCTION embeddedLexiconFile)
endif()
if(NOT HEADER)
  set(HEADER OrlumeCore/Knowledge/Lexicon.hpp)
endif()
if(NOT NAMESPACE)
  set(NAMESPACE orlume)
endif()
if(NOT ORIGIN)
  set(ORIGIN OrlumeCore/Knowledge/Lexicon)
endif()
file(GLOB _files "${LEXICON_DIR}/*.txt")
list(SORT _files)
list(APPEND _files ${EXTRA_FILES})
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
set(_names "")
if(NAMES_FUNCTION)
  set(_names "
std::vector<std::string_view> ${NAMES_FUNCTION}() {
  std::vector<std::string_view> names;
  for (const auto& entry : kFiles) names.push_back(entry.first);
  return names;
}
")
endif()
set(_source "// Made by the build from the files in ${ORIGIN}; not edited by hand.
#include <string_view>
#include <optional>
#include <utility>
#include <vector>

#include \"${HEADER}\"

namespace ${NAMESPACE} {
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
${_names}
}  // namespace ${NAMESPACE}
")
file(WRITE "${OUTPUT}.tmp" "${_source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
