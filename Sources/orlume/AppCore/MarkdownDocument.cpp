#include "orlume/AppCore/MarkdownDocument.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <optional>

namespace orlume::app {

namespace {

// Spaces (the Unicode space separators) and tabs; line breaks are not trimmed.
bool isTrimmedSpace(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

std::string_view trimmedLine(std::string_view line) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
  const int32_t length = static_cast<int32_t>(line.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !isTrimmedSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes, 0, previous, c);
    if (c < 0 || !isTrimmedSpace(c)) break;
    end = previous;
  }
  return line.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

// The length of a "digits, full stop, white space" prefix, and the length of its marker.
struct NumberedPrefix {
  size_t matched = 0;
  size_t marker = 0;
};
std::optional<NumberedPrefix> numberedPrefix(std::string_view line) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
  const int32_t length = static_cast<int32_t>(line.size());
  int32_t i = 0;
  int digits = 0;
  while (i < length) {
    int32_t next = i;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isdigit(c)) break;
    ++digits;
    i = next;
  }
  if (digits == 0 || i >= length || line[static_cast<size_t>(i)] != '.') return std::nullopt;
  const size_t marker = static_cast<size_t>(i) + 1;
  i = static_cast<int32_t>(marker);
  int spaces = 0;
  while (i < length) {
    int32_t next = i;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    ++spaces;
    i = next;
  }
  if (spaces == 0) return std::nullopt;
  return NumberedPrefix{static_cast<size_t>(i), marker};
}

bool isAsciiPunctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}
bool isSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isWordByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
}

struct Style {
  bool emphasised = false;
  bool italic = false;
  bool code = false;
  bool struckThrough = false;
  std::string link;
};

class InlineParser {
 public:
  explicit InlineParser(StyledText& out) : out_(out) {}

  void parse(std::string_view text, const Style& style) {
    std::string pending;
    const auto flush = [&] {
      if (pending.empty()) return;
      append(pending, style);
      pending.clear();
    };
    for (size_t i = 0; i < text.size();) {
      const char c = text[i];
      if (c == '\\' && i + 1 < text.size() && isAsciiPunctuation(text[i + 1])) {
        pending.push_back(text[i + 1]);
        i += 2;
        continue;
      }
      if (c == '`') {
        const size_t ticks = runLength(text, i, '`');
        const size_t close = findTicks(text, i + ticks, ticks);
        if (close != std::string_view::npos) {
          flush();
          Style code = style;
          code.code = true;
          append(std::string(text.substr(i + ticks, close - i - ticks)), code);
          i = close + ticks;
          continue;
        }
        pending.append(text.substr(i, ticks));
        i += ticks;
        continue;
      }
      if (c == '[') {
        if (const std::optional<Link> link = linkAt(text, i)) {
          flush();
          Style linked = style;
          linked.link = link->target;
          parse(link->label, linked);
          i = link->end;
          continue;
        }
      }
      if (c == '<') {
        const size_t close = text.find('>', i + 1);
        const std::string_view inside = close == std::string_view::npos ? std::string_view() : text.substr(i + 1, close - i - 1);
        if (!inside.empty() && inside.find(' ') == std::string_view::npos &&
            (inside.find("://") != std::string_view::npos || inside.starts_with("mailto:"))) {
          flush();
          Style linked = style;
          linked.link = std::string(inside);
          append(std::string(inside), linked);
          i = close + 1;
          continue;
        }
      }
      if (c == '*' || c == '_' || c == '~') {
        const size_t run = runLength(text, i, c);
        const size_t width = c == '~' ? 2 : std::min<size_t>(run, 2);
        if ((c != '~' || run >= 2) && canOpen(text, i, width, c)) {
          const size_t close = findCloser(text, i + width, width, c);
          if (close != std::string_view::npos) {
            flush();
            Style inner = style;
            if (c == '~') {
              inner.struckThrough = true;
            } else if (width == 2) {
              inner.emphasised = true;
            } else {
              inner.italic = true;
            }
            parse(text.substr(i + width, close - i - width), inner);
            i = close + width;
            continue;
          }
        }
        pending.append(text.substr(i, run));
        i += run;
        continue;
      }
      pending.push_back(c);
      ++i;
    }
    flush();
  }

 private:
  struct Link {
    std::string_view label;
    std::string target;
    size_t end = 0;
  };

  static size_t runLength(std::string_view text, size_t at, char c) {
    size_t n = 0;
    while (at + n < text.size() && text[at + n] == c) ++n;
    return n;
  }
  static size_t findTicks(std::string_view text, size_t from, size_t ticks) {
    for (size_t i = from; i < text.size();) {
      if (text[i] != '`') {
        ++i;
        continue;
      }
      const size_t run = runLength(text, i, '`');
      if (run == ticks) return i;
      i += run;
    }
    return std::string_view::npos;
  }
  // A delimiter opens when text follows it at once; "_" also needs no word character before it,
  // so snake_case names stay as written.
  static bool canOpen(std::string_view text, size_t at, size_t width, char c) {
    if (at + width >= text.size() || isSpaceByte(text[at + width])) return false;
    return c != '_' || at == 0 || !isWordByte(text[at - 1]);
  }
  static size_t findCloser(std::string_view text, size_t from, size_t width, char c) {
    for (size_t i = from; i + width <= text.size(); ++i) {
      if (text[i] == '\\') {
        ++i;
        continue;
      }
      if (text[i] == '`') {
        // Delimiters inside a code span do not close anything outside it.
        const size_t ticks = runLength(text, i, '`');
        const size_t close = findTicks(text, i + ticks, ticks);
        if (close != std::string_view::npos) i = close + ticks - 1;
        continue;
      }
      if (text[i] != c) continue;
      const size_t run = runLength(text, i, c);
      const bool matches = width == 2 ? run >= 2 : run == 1 || (run >= 3);
      const bool afterText = i > from && !isSpaceByte(text[i - 1]);
      const bool wordAfter = c == '_' && i + width < text.size() && isWordByte(text[i + width]);
      // Of a longer run, the last two close strong text, so "**a *b***" nests as written.
      if (matches && afterText && !wordAfter) return width == 2 ? i + run - 2 : i;
      i += run - 1;
    }
    return std::string_view::npos;
  }
  static std::optional<Link> linkAt(std::string_view text, size_t at) {
    int depth = 0;
    size_t closeLabel = std::string_view::npos;
    for (size_t i = at; i < text.size(); ++i) {
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == '[') {
        ++depth;
      } else if (text[i] == ']' && --depth == 0) {
        closeLabel = i;
        break;
      }
    }
    if (closeLabel == std::string_view::npos || closeLabel + 1 >= text.size() || text[closeLabel + 1] != '(') {
      return std::nullopt;
    }
    const size_t closeTarget = text.find(')', closeLabel + 2);
    if (closeTarget == std::string_view::npos) return std::nullopt;
    std::string_view target = text.substr(closeLabel + 2, closeTarget - closeLabel - 2);
    if (target.find(' ') != std::string_view::npos) return std::nullopt;
    return Link{text.substr(at + 1, closeLabel - at - 1), std::string(target), closeTarget + 1};
  }

  void append(std::string text, const Style& style) {
    if (text.empty()) return;
    TextRun run{.text = std::move(text),
                .emphasised = style.emphasised,
                .italic = style.italic,
                .code = style.code,
                .struckThrough = style.struckThrough,
                .link = style.link};
    if (!out_.empty()) {
      TextRun& last = out_.back();
      if (last.emphasised == run.emphasised && last.italic == run.italic && last.code == run.code &&
          last.struckThrough == run.struckThrough && last.link == run.link) {
        last.text += run.text;
        return;
      }
    }
    out_.push_back(std::move(run));
  }

  StyledText& out_;
};

}  // namespace

StyledText MarkdownDocument::inlineRuns(std::string_view line) {
  StyledText runs;
  InlineParser(runs).parse(line, Style{});
  return runs;
}

std::vector<MarkdownRow> MarkdownDocument::rows(std::string_view text) {
  std::vector<MarkdownRow> rows;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    const std::string_view line = trimmedLine(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    MarkdownRow row;
    if (line.empty()) {
      row.kind = MarkdownRow::Kind::spacer;
    } else if (line.starts_with("## ")) {
      row = {MarkdownRow::Kind::heading2, {}, inlineRuns(line.substr(3))};
    } else if (line.starts_with("# ")) {
      row = {MarkdownRow::Kind::heading1, {}, inlineRuns(line.substr(2))};
    } else if (line.starts_with("- ") || line.starts_with("\u2022 ")) {
      row = {MarkdownRow::Kind::bullet, {}, inlineRuns(line.substr(line[0] == '-' ? 2 : 4))};
    } else if (const std::optional<NumberedPrefix> numbered = numberedPrefix(line)) {
      row = {MarkdownRow::Kind::numbered, std::string(line.substr(0, numbered->marker)),
             inlineRuns(line.substr(numbered->matched))};
    } else {
      row = {MarkdownRow::Kind::paragraph, {}, inlineRuns(line)};
    }
    rows.push_back(std::move(row));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return rows;
}

}  // namespace orlume::app
