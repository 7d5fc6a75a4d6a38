#include "OrlumeCore/Search/Redaction/ToolOptions.hpp"

#include <unicode/regex.h>

#include <memory>
#include <stdexcept>

#include "OrlumeCore/Search/Redaction/RedactionTables.hpp"

namespace orlume::redaction {

const CredentialPattern kPasswordOption{
    "(?i)(?<![A-Za-z0-9-])--(?:[a-z0-9]+-)*(?:password|passwd|passphrase|pass|token|secret|api-?key)"
    "(?:[ \\t]*=[ \\t]*|[ \\t]+)({argument})",
    {}, {}, 1, u"--"};

namespace {

// A glued value: the rest of the word.
constexpr std::string_view kGlued = "[^\\s\\u2060]+";
// A password after "user:" or "user%", to the argument's end.
constexpr std::string_view kToArgumentEnd = "[^\\s'\"\\u2060]+";

void replaceAll(std::string& text, std::string_view token, std::string_view by) {
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + by.size())) {
    text.replace(at, token.size(), by);
  }
}

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

// A row's pattern, its own pieces spelled out; the pieces every pattern shares stay for
// `credentialPatterns` to spell out.
std::string sourceOf(const ToolOption& tool) {
  std::string source = "\\b(?:" + tool.tools + ")\\b" + tool.before + "(" + tool.value + ")" + tool.after;
  replaceAll(source, "{glued}", kGlued);
  replaceAll(source, "{to-argument-end}", kToArgumentEnd);
  return source;
}

// A row whose option may stand anywhere on the command line may stand there again ("redis-cli -a X
// ping -a X"): the same option after the value, without the tool's name before it.
std::string againOf(const ToolOption& tool) {
  constexpr std::string_view kCommand = "{command}";
  if (!tool.before.starts_with(kCommand)) return {};
  std::string source = tool.before + "(" + tool.value + ")" + tool.after;
  replaceAll(source, "{glued}", kGlued);
  replaceAll(source, "{to-argument-end}", kToArgumentEnd);
  return source;
}

std::vector<ToolOption> parseToolOptions(std::string_view fileName, std::string_view contents) {
  std::vector<ToolOption> rows;
  ToolOption row;
  bool open = false;
  int number = 0;
  const auto fail = [&](int line, const std::string& what) {
    throw std::invalid_argument(std::string(fileName) + ":" + std::to_string(line) + ": " + what);
  };
  const auto close = [&] {
    if (!open) return;
    if (row.tools.empty() || row.before.empty() || row.value.empty() || row.anchor.empty()) {
      fail(row.line, "a tool's row needs tools, before, value and anchor");
    }
    CredentialPattern pattern{};
    const std::string source = sourceOf(row);
    pattern.source = source;
    if (!compiles(pattern)) fail(row.line, "the row's pattern does not compile: " + source);
    // The same option given again is looked for with a pattern of its own: it must build too.
    const std::string again = againOf(row);
    if (!again.empty() && !compiles({again})) fail(row.line, "the row's pattern for its option given again does not compile: " + again);
    rows.push_back(std::move(row));
    row = {};
    open = false;
  };
  std::string_view rest = contents;
  while (!rest.empty()) {
    ++number;
    const size_t end = rest.find('\n');
    const std::string_view line = trimmed(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.empty()) {
      close();
      continue;
    }
    if (line.front() == '#') continue;
    const size_t blank = line.find_first_of(" \t");
    const std::string_view field = line.substr(0, blank);
    const std::string value(blank == std::string_view::npos ? std::string_view{} : trimmed(line.substr(blank)));
    if (!open) {
      open = true;
      row.line = number;
    }
    std::string* target = field == "tools" ? &row.tools
                          : field == "before" ? &row.before
                          : field == "value" ? &row.value
                          : field == "after" ? &row.after
                                             : nullptr;
    if (field == "anchor") {
      if (!row.anchor.empty()) fail(number, "\"anchor\" twice in one row");
      const icu::UnicodeString anchor = icu::UnicodeString::fromUTF8(value).foldCase();
      row.anchor.assign(anchor.getBuffer(), static_cast<size_t>(anchor.length()));
      continue;
    }
    if (!target) fail(number, "unknown field \"" + std::string(field) + "\"");
    if (!target->empty()) fail(number, "\"" + std::string(field) + "\" twice in one row");
    if (value.empty()) fail(number, "\"" + std::string(field) + "\" without a value");
    *target = value;
  }
  close();
  return rows;
}

const std::vector<ToolOption>& toolOptions() {
  static const std::vector<ToolOption> rows = [] {
    constexpr std::string_view kFile = "tool-options.txt";
    const std::optional<std::string_view> contents = embeddedRedactionTable(kFile);
    if (!contents) throw std::logic_error("no built-in table named " + std::string(kFile));
    return parseToolOptions(kFile, *contents);
  }();
  return rows;
}

const std::vector<CredentialPattern>& toolOptionPatterns() {
  static const std::vector<std::pair<std::string, std::string>> sources = [] {
    std::vector<std::pair<std::string, std::string>> all;
    for (const ToolOption& tool : toolOptions()) all.emplace_back(sourceOf(tool), againOf(tool));
    return all;
  }();
  static const std::vector<CredentialPattern> patterns = [] {
    std::vector<CredentialPattern> all;
    for (size_t i = 0; i < sources.size(); ++i) {
      CredentialPattern pattern{sources[i].first, {}, {}, 1, toolOptions()[i].anchor};
      pattern.again = sources[i].second;
      all.push_back(pattern);
    }
    return all;
  }();
  return patterns;
}

}  // namespace orlume::redaction
