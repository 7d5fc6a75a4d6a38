#include "OrlumeCore/Search/Redaction/RedactionTables.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <stdexcept>

namespace orlume::redaction {

namespace {

constexpr std::string_view kLabelFilePrefix = "labels-";
constexpr std::string_view kLabelFileSuffix = ".txt";

std::u16string foldedText(std::string_view utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  text.foldCase();
  return std::u16string(text.getBuffer(), static_cast<size_t>(text.length()));
}

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

void addOnce(std::vector<std::u16string>& words, std::u16string word) {
  if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(std::move(word));
}

}  // namespace

LabelTables parseLabelTables(const std::vector<std::pair<std::string, std::string>>& files) {
  LabelTables tables;
  for (const auto& [name, contents] : files) {
    const bool english = name == "labels-en.txt";
    std::string_view rest = contents;
    for (int number = 1; !rest.empty(); ++number) {
      const size_t end = rest.find('\n');
      const std::string_view line = trimmed(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      if (line.empty() || line.front() == '#') continue;
      const size_t blank = line.find_first_of(" \t");
      const std::string_view kind = line.substr(0, blank);
      // The words, with one blank between them however many the file has.
      std::string words;
      for (std::string_view tail = blank == std::string_view::npos ? std::string_view{} : line.substr(blank);
           !(tail = trimmed(tail)).empty();) {
        const size_t next = tail.find_first_of(" \t");
        if (!words.empty()) words += ' ';
        words += tail.substr(0, next);
        tail = next == std::string_view::npos ? std::string_view{} : tail.substr(next);
      }
      const auto fail = [&](const std::string& what) {
        throw std::invalid_argument(name + ":" + std::to_string(number) + ": " + what);
      };
      if (words.empty()) fail("\"" + std::string(kind) + "\" without words");
      std::u16string folded = foldedText(words);
      static constexpr std::pair<std::string_view, LabelKind> kKinds[] = {
          {"password", LabelKind::password}, {"pin", LabelKind::pin},     {"code", LabelKind::code},
          {"other", LabelKind::other},       {"codes", LabelKind::codes}, {"phrase", LabelKind::phrase}};
      const auto labelKind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& k) { return k.first == kind; });
      if (labelKind != std::end(kKinds)) {
        tables.labels.push_back({std::move(folded), labelKind->second, english});
      } else if (kind == "is") {
        addOnce(tables.valueFollows, std::move(folded));
      } else if (kind == "for") {
        if (english) addOnce(tables.englishLinks, folded);
        addOnce(tables.linkingWords, std::move(folded));
      } else if (kind == "about") {
        addOnce(tables.aboutThePassword, std::move(folded));
      } else if (kind == "before") {
        addOnce(tables.beforeAValue, std::move(folded));
      } else if (kind == "typed") {
        addOnce(tables.typedWrong, std::move(folded));
      } else {
        fail("unknown kind \"" + std::string(kind) + "\"");
      }
    }
  }
  return tables;
}

const LabelTables& labelTables() {
  static const LabelTables tables = [] {
    std::vector<std::pair<std::string, std::string>> files;
    // English first: a word that is a label in several languages is read as English's.
    for (const std::string_view name : embeddedRedactionTableNames()) {
      if (!name.starts_with(kLabelFilePrefix) || !name.ends_with(kLabelFileSuffix)) continue;
      files.emplace_back(std::string(name), std::string(*embeddedRedactionTable(name)));
      if (name == "labels-en.txt") std::rotate(files.begin(), files.end() - 1, files.end());
    }
    return parseLabelTables(files);
  }();
  return tables;
}

}  // namespace orlume::redaction
