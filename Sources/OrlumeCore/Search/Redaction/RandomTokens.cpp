#include "OrlumeCore/Search/Redaction/RandomTokens.hpp"

#include <algorithm>
#include <array>

#include "OrlumeCore/Common/CutWordMark.hpp"
#include "OrlumeCore/Search/Redaction/RandomMaterial.hpp"

namespace orlume::redaction {

const CredentialPattern kBase64Run{"[A-Za-z0-9+/]{40,}={0,2}|[A-Za-z0-9+/]{39}=|[A-Za-z0-9+/]{38}=="};


// A token is taken for key material by its shape alone when one of its parts (between hyphens
// and underscores) is this long and random. Words, dates, amounts, versions, paths, codes and
// short identifiers have no such part; hashes and long random identifiers do, and go with the
// keys.
constexpr int32_t kShapedPart = 16;

bool isShapedPart(const icu::UnicodeString& text, Range part) {
  if (part.end - part.start < kShapedPart) return false;
  bool digitsOnly = true;
  for (int32_t i = part.start; i < part.end && digitsOnly; ++i) digitsOnly = isDigit(text.charAt(i));
  return !digitsOnly && isRandom(text, part);
}

// A run of key material joined to a shaped token by a dot ("header.payload.signature").
constexpr int32_t kDottedPart = 8;

std::vector<Range> shapedTokens(const Tracked& tracked) {
  const icu::UnicodeString& text = tracked.text();
  std::vector<Range> tokens;
  for (int32_t i = 0; i < text.length();) {
    if (!isTokenCharacter(text.charAt(i)) || tracked.marked(i)) {
      ++i;
      continue;
    }
    const int32_t start = i;
    bool shaped = false;
    for (int32_t partStart = i;; ++i) {
      const bool ends = i >= text.length() || !isTokenCharacter(text.charAt(i)) || tracked.marked(i);
      if (ends || text.charAt(i) == u'-' || text.charAt(i) == u'_') {
        shaped = shaped || isShapedPart(text, {partStart, i});
        partStart = i + 1;
      }
      if (ends) break;
    }
    if (shaped && !isShownCommit(text, {start, i})) {
      Range token{start, i};
      // Dotted neighbours that are key material go with it.
      for (int32_t j = token.start - 1; j > 0 && text.charAt(j) == u'.';) {
        int32_t k = j;
        while (k > 0 && isTokenCharacter(text.charAt(k - 1)) && !tracked.marked(k - 1)) --k;
        if (j - k < kDottedPart || !looksLikeKeyMaterial(text, k, j)) break;
        token.start = k;
        j = k - 1;
      }
      while (token.end + 1 < text.length() && text.charAt(token.end) == u'.') {
        int32_t k = token.end + 1;
        while (k < text.length() && isTokenCharacter(text.charAt(k)) && !tracked.marked(k)) ++k;
        if (k - token.end - 1 < kDottedPart || !looksLikeKeyMaterial(text, token.end + 1, k)) break;
        token.end = k;
      }
      i = token.end;
      tokens.push_back(token);
    }
  }
  return tokens;
}

// A key the screen cut, at a line's end, a column's end or a window's edge, may be of a family no
// rule names: its longer piece is random enough for the shape rule, its shorter one is not. So
// beside a shaped token that meets a cut, the piece across the cut goes too when it is random
// key material of this many characters or more: the first one starting its column on the next
// lines when the token ends its column, the last one ending its column on the lines before when
// the token starts its column.
constexpr int32_t kCutPiece = 8;



// The runs of a line that may be pieces of key material: letters, digits and the characters of
// base64 and key bodies ("+", "/", "=", "-", "_"); markers laid before are none.
std::vector<Range> materialRuns(const Tracked& tracked, Range line) {
  const icu::UnicodeString& text = tracked.text();
  const auto inRun = [&](int32_t i) {
    const char16_t c = text.charAt(i);
    return (isTokenCharacter(c) || c == u'+' || c == u'/' || c == u'=') && !tracked.marked(i);
  };
  std::vector<Range> runs;
  for (int32_t i = line.start; i < line.end;) {
    if (!inRun(i)) {
      ++i;
      continue;
    }
    const int32_t start = i;
    while (i < line.end && inRun(i)) ++i;
    runs.push_back({start, i});
  }
  return runs;
}

// A base64 run's padding ends it: its last piece is key material, however little of it there is
// to measure.
bool isPiece(const icu::UnicodeString& text, Range run) {
  if (run.end - run.start < kCutPiece || !hasLetter(text, run)) return false;
  // An "=" with more after it sets a name ("DB_NAME=orders", the next line of a settings file):
  // base64 has it only at its end.
  const int32_t equals = text.indexOf(u'=', run.start, run.end - run.start);
  if (equals >= 0) {
    for (int32_t i = equals; i < run.end; ++i) {
      if (text.charAt(i) != u'=') return false;
    }
  }
  return text.charAt(run.end - 1) == u'=' || isRandom(text, run);
}

// The first run on the lines `offsets` away from `line` that starts its column and is a piece.
template <class Offsets>
Range firstPieceStartingAColumn(const Tracked& tracked, Range line, Offsets offsets) {
  for (const int offset : offsets) {
    const Range other = lineBeside(tracked.text(), line, offset);
    if (other.start < 0) break;
    for (const Range& t : materialRuns(tracked, other)) {
      if (startsItsColumn(tracked.text(), t.start) && isPiece(tracked.text(), t)) return t;
    }
  }
  return {};
}

std::vector<Range> piecesAcrossCuts(const Tracked& tracked, const std::vector<Range>& taken) {
  const icu::UnicodeString& text = tracked.text();
  std::vector<Range> pieces;
  const auto add = [&](Range piece) {
    if (piece.start < 0 || std::any_of(pieces.begin(), pieces.end(), [&](Range p) { return p.start == piece.start; })) {
      return false;
    }
    pieces.push_back(piece);
    return true;
  };
  for (const Range& token : taken) {
    if (endsItsColumn(text, token.end)) {
      const Range line = lineOf(text, std::min(token.end, text.length()));
      // Its rest below, or (when columns were read in another order) on the line above.
      if (!add(firstPieceStartingAColumn(tracked, line, std::array{1, 2, 3}))) {
        add(firstPieceStartingAColumn(tracked, line, std::array{-1}));
      }
    }
    if (!startsItsColumn(text, token.start)) continue;
    const Range line = lineOf(text, token.start);
    Range before;
    for (int offset = -1; offset >= -kCutReach && before.start < 0; --offset) {
      const Range other = lineBeside(text, line, offset);
      if (other.start < 0) break;
      for (const Range& t : materialRuns(tracked, other)) {
        if (endsItsColumn(text, t.end) && isPiece(text, t)) before = t;
      }
    }
    add(before);
  }
  return pieces;
}

// Two pieces of key material that face each other across a line's end, a column's end or a
// window's edge, the one ending its column and the next starting one on the following line, are
// a key the screen cut when together they are as long as the shape rule asks of a whole one.
std::vector<Range> cutPairs(const Tracked& tracked) {
  const icu::UnicodeString& text = tracked.text();
  std::vector<Range> pieces;
  for (Range line = lineOf(text, 0); line.start >= 0; line = lineBeside(text, line, 1)) {
    for (const Range& head : materialRuns(tracked, line)) {
      if (!endsItsColumn(text, head.end) || !isPiece(text, head)) continue;
      Range rest = firstPieceStartingAColumn(tracked, line, std::array{1, 2, 3});
      if (rest.start < 0) rest = firstPieceStartingAColumn(tracked, line, std::array{-1});
      if (rest.start < 0 || (head.end - head.start) + (rest.end - rest.start) < kShapedPart) continue;
      // A sum wrapped on its way to the file it is of is the sum shown.
      if (isShownCommit(text, head) && isShownCommit(text, rest)) continue;
      pieces.push_back(head);
      pieces.push_back(rest);
    }
  }
  return pieces;
}

// A token a window's edge cut, with the cut mark glued to it: a key of a family no rule names
// leaves too little of itself there for the shape rule ("whsec_" and twelve characters), and a
// prefix says nothing that a named family's would not. So a token beside the mark goes whole when
// one of its parts (between "-", "_" and ".") is a random piece of eight characters or more.
std::vector<Range> tokensBesideCutMarks(const Tracked& tracked) {
  const icu::UnicodeString& text = tracked.text();
  const auto inToken = [&](int32_t i) {
    const char16_t c = text.charAt(i);
    return (isTokenCharacter(c) || c == u'.' || c == u'+' || c == u'/' || c == u'=') && !tracked.marked(i);
  };
  const auto holdsPiece = [&](Range token) {
    for (int32_t start = token.start; start < token.end;) {
      int32_t end = start;
      while (end < token.end && isAlnum(text.charAt(end))) ++end;
      if (isPiece(text, {start, end})) return true;
      start = end + 1;
    }
    return false;
  };
  std::vector<Range> tokens;
  for (int32_t mark = text.indexOf(kCutWordMark); mark >= 0; mark = text.indexOf(kCutWordMark, mark + 1)) {
    Range before{mark, mark};
    while (before.start > 0 && inToken(before.start - 1)) --before.start;
    Range after{mark + 1, mark + 1};
    while (after.end < text.length() && inToken(after.end)) ++after.end;
    for (const Range& token : {before, after}) {
      if (token.end > token.start && holdsPiece(token)) tokens.push_back(token);
    }
  }
  return tokens;
}

// What stands glued to a marker, with no separator between: the ends of the same token that a
// rule took in part ("Zq+«redacted»/wX0I3"), when they hold key material. Prose glued to a marker
// ("my«redacted»") stays.
std::vector<Range> gluedFragments(const Tracked& tracked, const std::vector<Range>& markers) {
  const icu::UnicodeString& text = tracked.text();
  const auto inRun = [&](int32_t i) {
    const char16_t c = text.charAt(i);
    return (isTokenCharacter(c) || c == u'+' || c == u'/' || c == u'=') && !tracked.marked(i);
  };
  const auto material = [&](Range r) {
    if (r.end <= r.start) return false;
    for (int32_t i = r.start; i < r.end; ++i) {
      const char16_t c = text.charAt(i);
      if (isDigit(c) || c == u'+' || c == u'/' || c == u'=') return true;
    }
    return looksLikeKeyMaterial(text, r.start, r.end) && r.end - r.start >= 4;
  };
  std::vector<Range> fragments;
  for (const Range& m : markers) {
    Range before{m.start, m.start};
    while (before.start > 0 && inRun(before.start - 1)) --before.start;
    Range after{m.end, m.end};
    while (after.end < text.length() && inRun(after.end)) ++after.end;
    // Taken with the marker, so that the token leaves as one.
    if (material(before)) fragments.push_back({before.start, m.end});
    if (material(after)) fragments.push_back({m.start, after.end});
  }
  return fragments;
}

// Whether a long run of base64 characters is a path: "/" parts it, and no part is random.
bool readsAsPath(const icu::UnicodeString& text, Range run) {
  if (text.indexOf(u'/', run.start, run.end - run.start) < 0) return false;
  for (int32_t start = run.start; start < run.end;) {
    int32_t end = text.indexOf(u'/', start, run.end - start);
    if (end < 0) end = run.end;
    if (isRandom(text, {start, end})) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace orlume::redaction
