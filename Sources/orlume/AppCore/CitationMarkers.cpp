#include "orlume/AppCore/CitationMarkers.hpp"

#include <algorithm>
#include <charconv>

namespace orlume::app {

namespace {

constexpr std::string_view thinSpace = "\u2009";

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

void appendPlain(std::vector<AnswerRun>& runs, std::string_view piece) {
  if (piece.empty()) return;
  if (!runs.empty() && !runs.back().marker) {
    runs.back().text.append(piece);
  } else {
    runs.push_back({std::string(piece), std::nullopt});
  }
}

// A whole-string base-10 number, as the marker's digits or a link's host are read.
std::optional<int64_t> parseWhole(std::string_view digits) {
  int64_t value = 0;
  const char* first = digits.data();
  const char* last = digits.data() + digits.size();
  if (first != last && *first == '+') ++first;
  if (first == last) return std::nullopt;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

// Appends the runs of `text` to `runs`, styling the markers whose number `own` accepts; the
// others stay as typed.
template <class Own>
void appendHighlighted(std::vector<AnswerRun>& runs, std::string_view text, const Own& own) {
  size_t cursor = 0;
  size_t at = 0;
  while ((at = text.find('[', at)) != std::string_view::npos) {
    size_t close = at + 1;
    while (close < text.size() && isAsciiDigit(text[close])) ++close;
    if (close == at + 1 || close >= text.size() || text[close] != ']') {
      ++at;
      continue;
    }
    appendPlain(runs, text.substr(cursor, at - cursor));
    const std::string_view token = text.substr(at, close + 1 - at);
    if (const auto n = parseWhole(token.substr(1, token.size() - 2)); n && own(*n)) {
      runs.push_back({std::string(thinSpace) + std::to_string(*n) + std::string(thinSpace), *n});
    } else {
      appendPlain(runs, token);
    }
    cursor = at = close + 1;
  }
  appendPlain(runs, text.substr(cursor));
}

bool isCited(const RAGAnswer& answer, int64_t n) {
  return std::find(answer.citedIndices.begin(), answer.citedIndices.end(), n) != answer.citedIndices.end();
}

}  // namespace

std::vector<AnswerRun> CitationMarkers::highlightCitations(std::string_view text) {
  std::vector<AnswerRun> runs;
  appendHighlighted(runs, text, [](int64_t) { return true; });
  return runs;
}

std::vector<AnswerRun> CitationMarkers::answerRuns(const RAGAnswer& answer) {
  std::vector<AnswerRun> runs;
  const auto cited = [&answer](int64_t n) { return isCited(answer, n); };
  if (!answer.synthesizedLocally) {
    appendHighlighted(runs, answer.text, cited);
    return runs;
  }
  // A local answer lists its blocks in order, each on a line of its own after a bullet and its
  // marker; what follows a marker is the block's captured text, taken as it stands. The line
  // before the list says that the answer was made locally and why, which the view's banner
  // says already: the list starts the text.
  const std::string_view text = answer.text;
  size_t cursor = 0;
  bool first = true;
  for (const int n : answer.citedIndices) {
    const std::string number = std::to_string(n);
    const std::string own = "\n\u2022 [" + number + "]";
    const size_t at = text.find(own, cursor);
    if (at == std::string_view::npos) break;
    if (first) cursor = at + 1;
    first = false;
    const size_t marker = at + own.size() - number.size() - 2;
    appendPlain(runs, text.substr(cursor, marker - cursor));
    runs.push_back({std::string(thinSpace) + number + std::string(thinSpace), n});
    cursor = at + own.size();
  }
  appendPlain(runs, text.substr(cursor));
  return runs;
}

std::string CitationMarkers::link(int64_t marker) { return std::string(scheme) + "://" + std::to_string(marker); }

std::optional<size_t> CitationMarkers::citationIndex(std::string_view url, size_t citationCount) {
  const std::string prefix = std::string(scheme) + "://";
  if (url.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view host = url.substr(prefix.size());
  host = host.substr(0, host.find_first_of("/?#:"));
  const auto n = parseWhole(host);
  if (!n || *n < 1 || static_cast<uint64_t>(*n) > citationCount) return std::nullopt;
  return static_cast<size_t>(*n - 1);
}

}  // namespace orlume::app
