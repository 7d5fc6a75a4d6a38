// The entity extractor's word lists. They are the files of Knowledge/Lexicon, compiled into the
// library by the build; a list is read once, on first use, and never changes afterwards, so
// any thread may use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orlume {

// The bytes of a built-in list by its file name ("given-names.txt"); nothing for another name.
std::optional<std::string_view> embeddedLexiconFile(std::string_view fileName);

// The entries of a built-in list in file order: each line with its surrounding spaces removed;
// empty lines and lines starting with "#" are skipped. Throws std::logic_error for a file name
// that is not built in (a fault of the program, not of its input).
std::vector<std::string> lexiconEntries(std::string_view fileName);

// The same entries as a set.
std::unordered_set<std::string> lexiconSet(std::string_view fileName);

}  // namespace orlume
