#include "OrlumeCore/Search/Redaction/TrackedText.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "OrlumeCore/Common/CutWordMark.hpp"

namespace orlume::redaction {

Tracked::Tracked(std::string_view original) {
    text_ = icu::UnicodeString(static_cast<int32_t>(original.size()), 0, 0);
    from_.reserve(original.size());
    to_.reserve(original.size());
    marked_.reserve(original.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(original.data());
    const auto length = static_cast<int32_t>(original.size());
    for (int32_t i = 0; i < length;) {
      const int32_t begin = i;
      UChar32 c = 0;
      U8_NEXT(bytes, i, length, c);
      if (c < 0) c = 0xFFFD;
      const int32_t before = text_.length();
      text_.append(c);
      for (int32_t unit = before; unit < text_.length(); ++unit) {
        from_.push_back(static_cast<size_t>(begin));
        to_.push_back(static_cast<size_t>(i));
        marked_.push_back(0);
      }
    }
  }

void Tracked::replace(const std::vector<Range>& ranges, std::string_view marker) {
    if (ranges.empty()) return;
    const icu::UnicodeString markerText =
        icu::UnicodeString::fromUTF8(icu::StringPiece(marker.data(), static_cast<int32_t>(marker.size())));
    icu::UnicodeString text;
    std::vector<size_t> from, to;
    std::vector<uint8_t> marked;
    int32_t copied = 0;
    const auto copy = [&](int32_t upTo) {
      text.append(text_, copied, upTo - copied);
      from.insert(from.end(), from_.begin() + copied, from_.begin() + upTo);
      to.insert(to.end(), to_.begin() + copied, to_.begin() + upTo);
      marked.insert(marked.end(), marked_.begin() + copied, marked_.begin() + upTo);
    };
    for (const Range& range : ranges) {
      copy(range.start);
      const size_t begin = from_[static_cast<size_t>(range.start)];
      const size_t end = to_[static_cast<size_t>(range.end - 1)];
      text.append(markerText);
      for (int32_t i = 0; i < markerText.length(); ++i) {
        from.push_back(begin);
        to.push_back(end);
        marked.push_back(1);
      }
      copied = range.end;
      // A marker laid earlier inside this stretch is part of it now.
      int64_t replacements = 1;
      std::erase_if(spans_, [&](const OutboundRedactor::Span& span) {
        const bool inside = span.begin >= begin && span.end <= end;
        if (inside) replacements += span.replacements;
        return inside;
      });
      spans_.push_back({begin, end, marker, replacements});
    }
    copy(text_.length());
    std::sort(spans_.begin(), spans_.end(),
              [](const OutboundRedactor::Span& a, const OutboundRedactor::Span& b) { return a.begin < b.begin; });
    text_ = std::move(text);
    from_ = std::move(from);
    to_ = std::move(to);
    marked_ = std::move(marked);
  }

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
bool isLower(char16_t c) { return c >= u'a' && c <= u'z'; }
bool isAlnum(char16_t c) { return isDigit(c) || isUpper(c) || isLower(c); }
bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

// Where the screen parted what stands on it, as stored text shows it: a line's end, the tab put
// at a column break, the mark beside a word a window's edge cut, or a gap of two blanks or more.
// Every rule that asks where a column or a word ends asks these.
bool isHardSeparator(char16_t c) { return c == u'\n' || c == u'\t' || c == kCutWordMark; }

// Whether a column ends at `end`: what follows is a separator, or the text's end.
bool endsItsColumn(const icu::UnicodeString& text, int32_t end) {
  int32_t blanks = 0;
  for (int32_t i = end; i < text.length(); ++i) {
    const char16_t c = text.charAt(i);
    if (isHardSeparator(c)) return true;
    if (!isBlank(c)) return blanks >= 2;
    ++blanks;
  }
  return true;
}

// Whether a column starts at `start`: what stands before it is a separator, or the text's start.
bool startsItsColumn(const icu::UnicodeString& text, int32_t start) {
  int32_t blanks = 0;
  for (int32_t i = start - 1; i >= 0; --i) {
    const char16_t c = text.charAt(i);
    if (isHardSeparator(c)) return true;
    if (!isBlank(c)) return blanks >= 2;
    ++blanks;
  }
  return true;
}


// A character that may stand inside a token of key material of any family.
bool isTokenCharacter(char16_t c) { return isAlnum(c) || c == u'-' || c == u'_'; }


bool isShownCommit(const icu::UnicodeString& text, Range run);


// One line of the text: [start, end), without its line break.
Range lineOf(const icu::UnicodeString& text, int32_t at) {
  const int32_t start = at > 0 ? text.lastIndexOf(u'\n', 0, at) + 1 : 0;
  int32_t end = text.indexOf(u'\n', at);
  if (end < 0) end = text.length();
  return {start, end};
}

// The line `offset` lines after (or before, when negative) `line`; start -1 when there is none.
Range lineBeside(const icu::UnicodeString& text, Range line, int offset) {
  for (; offset > 0; --offset) {
    if (line.end >= text.length()) return {};
    line = lineOf(text, line.end + 1);
  }
  for (; offset < 0; ++offset) {
    if (line.start == 0) return {};
    line = lineOf(text, line.start - 1);
  }
  return line;
}


// Sorted, with overlapping stretches joined.
std::vector<Range> joined(std::vector<Range> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](Range a, Range b) { return a.start < b.start; });
  std::vector<Range> result;
  for (const Range& range : ranges) {
    if (!result.empty() && range.start < result.back().end) {
      result.back().end = std::max(result.back().end, range.end);
    } else {
      result.push_back(range);
    }
  }
  return result;
}

// A value that runs to its column's end stops after a marker it reaches: what a rule before took
// is the value ("api_key=«redacted»"), and the words after it (of a line made one by a summary's
// layout) are not.
Range upToAMarker(const Tracked& tracked, Range range) {
  for (int32_t i = range.start; i < range.end; ++i) {
    if (!tracked.marked(i)) continue;
    while (i < range.end && tracked.marked(i)) ++i;
    return {range.start, i};
  }
  return range;
}

bool whollyMarked(const Tracked& tracked, Range range) {
  for (int32_t i = range.start; i < range.end; ++i) {
    if (!tracked.marked(i)) return false;
  }
  return true;
}

// Whether a word is a plain word of prose: letters only (of any script), lower case or
// capitalised.
bool isPlainWord(const icu::UnicodeString& text, Range word) {
  if (word.end <= word.start) return false;
  for (int32_t i = word.start; i < word.end; ++i) {
    const char16_t c = text.charAt(i);
    if (!u_isalpha(c) || (i > word.start && u_isupper(c))) return false;
  }
  return true;
}



// The markers laid so far, as stretches of the text being redacted.
std::vector<Range> markedRuns(const Tracked& tracked) {
  std::vector<Range> runs;
  for (int32_t i = 0; i < tracked.text().length(); ++i) {
    if (!tracked.marked(i)) continue;
    if (!runs.empty() && runs.back().end == i) ++runs.back().end;
    else runs.push_back({i, i + 1});
  }
  return runs;
}


bool isFoldedIn(const icu::UnicodeString& folded, const std::u16string_view* begin, const std::u16string_view* end) {
  return std::any_of(begin, end, [&](std::u16string_view w) {
    return folded.length() == static_cast<int32_t>(w.size()) &&
           folded.compare(0, folded.length(), w.data(), 0, static_cast<int32_t>(w.size())) == 0;
  });
}


std::vector<Word> wordsOf(const icu::UnicodeString& text) {
  std::vector<Word> words;
  int line = 0;
  int32_t blanks = 0;
  bool hard = true;
  for (int32_t i = 0; i < text.length();) {
    const char16_t c = text.charAt(i);
    if (c == u'\n') {
      ++line;
      hard = true;
      ++i;
      continue;
    }
    if (isBlank(c) || c == kCutWordMark) {
      hard = hard || c == u'\t' || c == kCutWordMark;
      ++blanks;
      ++i;
      continue;
    }
    const int32_t start = i;
    while (i < text.length() && !isBlank(text.charAt(i)) && text.charAt(i) != u'\n' && text.charAt(i) != kCutWordMark) {
      ++i;
    }
    words.push_back({{start, i}, line, hard || blanks >= 2});
    hard = false;
    blanks = 0;
  }
  return words;
}

constexpr std::u16string_view kLeadingMarks = u"\"'([{<*`\u201c\u2018";
constexpr std::u16string_view kTrailingMarks = u"\"')]}>.,;:?*`\u201d\u2019\uFF1A";

// A word without the quotes and the sentence's punctuation around it. A "!" after it stays: it
// ends many a password ("Juniper2026!").
Range coreOf(const icu::UnicodeString& text, Range word) {
  while (word.start < word.end && kLeadingMarks.find(text.charAt(word.start)) != std::u16string_view::npos) {
    ++word.start;
  }
  while (word.end > word.start && kTrailingMarks.find(text.charAt(word.end - 1)) != std::u16string_view::npos) {
    --word.end;
  }
  return word;
}

icu::UnicodeString folded(const icu::UnicodeString& text, Range r) {
  icu::UnicodeString part = text.tempSubStringBetween(r.start, r.end);
  part.foldCase();
  return part;
}

bool endsWithAny(const icu::UnicodeString& text, Range word, std::u16string_view marks) {
  return word.end > word.start && marks.find(text.charAt(word.end - 1)) != std::u16string_view::npos;
}

// Whether a word ends a clause: a sentence's or a list's punctuation after it.
bool endsAClause(const icu::UnicodeString& text, Range word) {
  Range w = word;
  while (w.end > w.start && (text.charAt(w.end - 1) == u'"' || text.charAt(w.end - 1) == u'\'' ||
                             text.charAt(w.end - 1) == u')')) {
    --w.end;
  }
  return endsWithAny(text, w, u".,;?!");
}

bool sameLetters(std::u16string_view a, std::u16string_view b, int allowedMisreads) {
  if (a.size() != b.size()) return false;
  int misreads = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && ++misreads > allowedMisreads) return false;
  }
  return true;
}

// A word folded for comparing with the labels (every word of a text is, so it is cheap).
std::u16string foldedWord(const icu::UnicodeString& text, Range r) {
  std::u16string word;
  word.reserve(static_cast<size_t>(std::max(r.end - r.start, 0)));
  for (int32_t i = r.start; i < r.end; ++i) word.push_back(static_cast<char16_t>(u_foldCase(text.charAt(i), U_FOLD_CASE_DEFAULT)));
  return word;
}



// Where the first column of a line ends: its first separator, or the line's end.
int32_t firstColumnEnd(const icu::UnicodeString& text, Range line) {
  for (int32_t i = line.start; i < line.end; ++i) {
    if (isHardSeparator(text.charAt(i)) || (i + 1 < line.end && text.charAt(i) == u' ' && text.charAt(i + 1) == u' ')) {
      return i;
    }
  }
  return line.end;
}

// The last word of a run, as the screen would wrap it.
Range lastWord(const icu::UnicodeString& text, Range run) {
  int32_t start = run.end;
  while (start > run.start && !isBlank(text.charAt(start - 1))) --start;
  return {start, run.end};
}

}  // namespace orlume::redaction
