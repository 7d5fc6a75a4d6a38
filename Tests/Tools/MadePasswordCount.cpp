// What the rule for passwords made of words and digits takes from ordinary text beyond what the
// rule for words shaped like a password took before it: reads text on standard input, a screen of
// 50 lines at a time, and prints the lines read, the words of the shape before the table of
// ordinary names is asked, those the rule takes after it, and each taken word with its line.
//
//   zcat some-changelog.gz | orlume-made-password-count [--quiet]
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Search/Redaction/MadePasswords.hpp"
#include "OrlumeCore/Search/Redaction/PasswordShapes.hpp"

namespace {

constexpr int kScreenLines = 50;

std::string utf8(const icu::UnicodeString& text, orlume::redaction::Range r) {
  std::string out;
  text.tempSubStringBetween(r.start, r.end).toUTF8String(out);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orlume::redaction;
  const bool quiet = argc > 1 && std::string_view(argv[1]) == "--quiet";
  long lines = 0, shaped = 0, taken = 0;
  std::string line, screen;
  int inScreen = 0;
  const auto measure = [&] {
    if (screen.empty()) return;
    const Tracked tracked(screen);
    const icu::UnicodeString& text = tracked.text();
    // Before the table: every piece of a word, split as the rule splits it, that has the shape.
    for (const Word& word : wordsOf(text)) {
      const Range core = coreOf(text, word.range);
      int32_t start = core.start;
      for (int32_t i = core.start; i <= core.end; ++i) {
        if (i < core.end && std::u16string_view(u":=,;|'\"`()[]{}<>").find(text.charAt(i)) == std::u16string_view::npos) {
          continue;
        }
        const Range piece = coreOf(text, {start, i});
        if (piece.end > piece.start && hasMadePasswordShape(text, piece) && !isPasswordShaped(text, piece)) {
          bool place = false;
          for (int32_t u = core.start; u < core.end; ++u) {
            place = place || text.charAt(u) == u'/' || text.charAt(u) == u'\\' || text.charAt(u) == u'~';
          }
          shaped += place ? 0 : 1;
        }
        start = i + 1;
      }
    }
    for (const Range& r : madePasswords(tracked)) {
      if (isPasswordShaped(text, r)) continue;
      ++taken;
      if (!quiet) std::cout << "taken: " << utf8(text, r) << "\t| " << utf8(text, lineOf(text, r.start)) << "\n";
    }
    screen.clear();
    inScreen = 0;
  };
  while (std::getline(std::cin, line)) {
    ++lines;
    screen += line;
    screen += '\n';
    if (++inScreen == kScreenLines) measure();
  }
  measure();
  std::cout << "lines " << lines << " shaped " << shaped << " taken " << taken << "\n";
  return 0;
}
