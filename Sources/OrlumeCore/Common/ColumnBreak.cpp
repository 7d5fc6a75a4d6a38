#include "OrlumeCore/Common/ColumnBreak.hpp"

namespace orlume {

std::string withColumnBreaksShown(std::string_view text) {
  std::string shown;
  shown.reserve(text.size() + text.size() / 8);
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] != ' ' && text[at] != kColumnBreak) {
      shown += text[at++];
      continue;
    }
    const size_t start = at;
    bool hasBreak = false;
    while (at < text.size() && (text[at] == ' ' || text[at] == kColumnBreak)) hasBreak |= text[at++] == kColumnBreak;
    if (!hasBreak) {
      shown.append(text.substr(start, at - start));
    } else if (start == 0 || at == text.size()) {
      shown += ' ';
    } else {
      shown += kColumnBreakShown;
    }
  }
  return shown;
}

}  // namespace orlume
