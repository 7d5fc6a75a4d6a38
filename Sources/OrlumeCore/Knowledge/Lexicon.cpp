#include "OrlumeCore/Knowledge/Lexicon.hpp"

#include <stdexcept>

namespace orlume {

std::vector<std::string> lexiconEntries(std::string_view fileName) {
  const std::optional<std::string_view> contents = embeddedLexiconFile(fileName);
  if (!contents) throw std::logic_error("no built-in word list named " + std::string(fileName));
  std::vector<std::string> entries;
  std::string_view rest = *contents;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    entries.emplace_back(line);
  }
  return entries;
}

std::unordered_set<std::string> lexiconSet(std::string_view fileName) {
  const std::vector<std::string> entries = lexiconEntries(fileName);
  return {entries.begin(), entries.end()};
}

}  // namespace orlume
