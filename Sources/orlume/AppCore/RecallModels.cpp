#include "orlume/AppCore/RecallModels.hpp"

#include "OrlumeCore/Capture/FrameLocator.hpp"

#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>

#include "OrlumeCore/Common/ColumnBreak.hpp"
#include "OrlumeCore/Common/Graphemes.hpp"

namespace orlume::app {

namespace {

constexpr std::string_view kOpenMark = "\u00AB";   // «
constexpr std::string_view kCloseMark = "\u00BB";  // »
constexpr int kLargestZoneOffset = 18 * 3600;

void appendRun(StyledText& text, std::string_view run, bool emphasised) {
  if (run.empty()) return;
  text.push_back(TextRun{.text = std::string(run), .emphasised = emphasised});
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

std::string context(const SearchHit& hit) {
  switch (hit.kind) {
    case SearchHit::Kind::audio:
      if (!hit.audioSource) return "audio";
      return *hit.audioSource == "microphone" ? "microphone" : "system audio";
    case SearchHit::Kind::summary:
      return hit.summaryPeriod.value_or("") + " wrap-up";
    case SearchHit::Kind::screen:
      break;
  }
  std::vector<std::string> parts;
  if (std::optional<std::string> app = Facet::appName(hit.appBundleId); app && !app->empty()) parts.push_back(*app);
  if (hit.windowTitle && !hit.windowTitle->empty()) parts.push_back(*hit.windowTitle);
  return joined(parts, " \u00B7 ");
}

// The zone a label is formatted in: the user's own when it has `tzOffset` at `instant` (so later
// instants of the same label get their own offset across a daylight-saving change), else a
// fixed zone of that offset, else (an impossible offset) the user's own.
std::unique_ptr<icu::TimeZone> zoneFor(int64_t instant, int tzOffset) {
  std::unique_ptr<icu::TimeZone> user(icu::TimeZone::createDefault());
  if (std::abs(tzOffset) > kLargestZoneOffset) return user;
  UErrorCode status = U_ZERO_ERROR;
  int32_t raw = 0;
  int32_t dst = 0;
  user->getOffset(static_cast<double>(instant / 1'000'000) , false, raw, dst, status);
  if (U_SUCCESS(status) && static_cast<int64_t>(raw) + dst == static_cast<int64_t>(tzOffset) * 1000) return user;
  return std::make_unique<icu::SimpleTimeZone>(tzOffset * 1000, icu::UnicodeString("GMT"));
}

std::string formatIn(const icu::TimeZone& zone, int64_t wallclock, std::string_view pattern) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat formatter(icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), pattern.size())),
                                  icu::Locale::getDefault(), status);
  if (U_FAILURE(status)) return {};
  formatter.setTimeZone(zone);
  icu::UnicodeString text;
  formatter.format(static_cast<double>(wallclock) / 1e9 * 1000.0, text);
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

}  // namespace

std::string freshIdentifier() {
  static std::mutex mu;
  static std::mt19937_64 generator{std::random_device{}()};
  uint64_t high = 0;
  uint64_t low = 0;
  {
    std::lock_guard lock(mu);
    high = generator();
    low = generator();
  }
  high = (high & ~0xF000ULL) | 0x4000ULL;                  // version 4
  low = (low & ~(0xC0ULL << 56)) | (0x80ULL << 56);        // RFC 4122 variant
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) text.push_back('-');
    const uint64_t word = i < 16 ? high : low;
    text.push_back(kDigits[(word >> (60 - 4 * (i % 16))) & 0xF]);
  }
  return text;
}

Facet::Facet(const SearchHit& hit)
    : id(freshIdentifier()),
      kind(hit.kind == SearchHit::Kind::audio ? Kind::audio : Kind::screen),
      snippet(attributed(hit.snippet)),
      context(app::context(hit)),
      wallclock(hit.capturedWallclock),
      tzOffset(hit.tzOffset),
      rank(hit.rank),
      momentId(hit.momentId),
      appBundleId(hit.appBundleId),
      windowTitle(hit.windowTitle),
      displayId(hit.displayId),
      frameLocator(hit.frameLocator),
      audioSegmentId(hit.audioSegmentId),
      audioSource(hit.audioSource) {}

int64_t Facet::instant() const { return instantOf(kind == Kind::screen, wallclock, frameLocator); }

int64_t Facet::instantOf(bool screen, int64_t wallclock, const std::optional<std::string>& frameLocator) {
  if (screen && frameLocator) {
    if (const auto locator = FrameLocator::decode(*frameLocator)) return locator->captureNanos;
  }
  return wallclock;
}

std::optional<std::string> Facet::appName(const std::optional<std::string>& bundleId) {
  if (!bundleId || bundleId->empty()) return std::nullopt;
  std::string_view last;
  std::string_view rest = *bundleId;
  while (!rest.empty()) {
    const size_t dot = rest.find('.');
    const std::string_view piece = rest.substr(0, dot);
    if (!piece.empty()) last = piece;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (last.empty()) last = *bundleId;
  std::vector<std::string> characters = splitGraphemes(last);
  if (characters.empty()) return std::string(last);
  std::string first;
  icu::UnicodeString::fromUTF8(characters.front()).toUpper(icu::Locale::getRoot()).toUTF8String(first);
  return first + std::string(last.substr(characters.front().size()));
}

StyledText Facet::attributed(std::string_view snippet) {
  StyledText text;
  std::string_view rest = snippet;
  while (true) {
    const size_t open = rest.find(kOpenMark);
    if (open == std::string_view::npos) {
      appendRun(text, rest, false);
      break;
    }
    appendRun(text, rest.substr(0, open), false);
    const std::string_view after = rest.substr(open + kOpenMark.size());
    const size_t close = after.find(kCloseMark);
    if (close == std::string_view::npos) {
      appendRun(text, after, false);
      break;
    }
    appendRun(text, after.substr(0, close), true);
    rest = after.substr(close + kCloseMark.size());
  }
  return text;
}

StyledText Facet::aroundMatch(const StyledText& snippet, size_t leadCharacters) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v'; };
  // A stretch of white space becomes one gap character in the run where it starts: a space, or
  // the column break when the stretch holds one, shown as such once the text is cut.
  StyledText text;
  bool afterSpace = true;  // nothing written yet counts as after a space: no leading space
  bool gapWritten = false;  // the last character written is a gap
  for (const TextRun& run : snippet) {
    TextRun collapsed = run;
    collapsed.text.clear();
    for (const char c : run.text) {
      if (isSpace(c)) {
        if (!afterSpace) {
          collapsed.text.push_back(c == kColumnBreak ? kColumnBreak : ' ');
          gapWritten = true;
        } else if (c == kColumnBreak && gapWritten) {
          (collapsed.text.empty() ? text.back().text : collapsed.text).back() = kColumnBreak;
        }
        afterSpace = true;
      } else {
        collapsed.text.push_back(c);
        afterSpace = false;
        gapWritten = false;
      }
    }
    if (!collapsed.text.empty()) text.push_back(std::move(collapsed));
  }
  if (!text.empty() && isSpace(text.back().text.back())) {
    text.back().text.pop_back();
    if (text.back().text.empty()) text.pop_back();
  }
  const auto showBreaks = [](StyledText runs) {
    for (TextRun& run : runs) {
      if (run.text.find(kColumnBreak) == std::string::npos) continue;
      std::string shown;
      for (const char c : run.text) {
        if (c == kColumnBreak) {
          shown += kColumnBreakShown;
        } else {
          shown += c;
        }
      }
      run.text = std::move(shown);
    }
    return runs;
  };

  const auto match = std::find_if(text.begin(), text.end(), [](const TextRun& run) { return run.emphasised; });
  std::string lead;
  for (auto it = text.begin(); it != match; ++it) lead += it->text;
  // Characters are counted and cut by their UTF-8 lead bytes, never inside one.
  const auto isLeadByte = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  size_t characters = static_cast<size_t>(std::count_if(lead.begin(), lead.end(), isLeadByte));
  if (match == text.end() || characters <= leadCharacters) return showBreaks(std::move(text));
  size_t cut = 0;
  for (; characters > leadCharacters; ++cut) {
    if (isLeadByte(lead[cut])) --characters;
  }
  while (cut < lead.size() && !isLeadByte(lead[cut])) ++cut;
  // From the start of a word: the kept piece begins after its first gap, unless that would
  // leave nothing of it.
  const auto isGap = [](char c) { return c == ' ' || c == kColumnBreak; };
  if (cut > 0 && !isGap(lead[cut - 1])) {
    const size_t space = lead.find_first_of(std::string_view(" \t"), cut);
    if (space != std::string::npos && space + 1 < lead.size()) cut = space + 1;
  }
  while (cut < lead.size() && isGap(lead[cut])) ++cut;
  StyledText trimmed{TextRun{.text = "\u2026" + lead.substr(cut)}};
  trimmed.insert(trimmed.end(), match, text.end());
  return showBreaks(std::move(trimmed));
}

MomentGroup::MomentGroup(std::vector<Facet> facets, int64_t start, int64_t end, int tzOffset, double bestRank)
    : id(freshIdentifier()), facets(std::move(facets)), start(start), end(end), tzOffset(tzOffset),
      bestRank(bestRank) {}

const Facet& MomentGroup::primaryFacet() const {
  const auto screen = std::find_if(facets.begin(), facets.end(), [](const Facet& f) { return f.kind == Facet::Kind::screen; });
  return screen != facets.end() ? *screen : facets.front();
}

std::vector<std::string> MomentGroup::apps() const {
  std::vector<std::string> names;
  for (const Facet& facet : facets) {
    const std::optional<std::string> name = Facet::appName(facet.appBundleId);
    if (name && std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(*name);
  }
  return names;
}

int MomentGroup::screenCount() const {
  return static_cast<int>(std::count_if(facets.begin(), facets.end(), [](const Facet& f) { return f.kind == Facet::Kind::screen; }));
}

int MomentGroup::audioCount() const { return static_cast<int>(facets.size()) - screenCount(); }

std::vector<MomentGroup> MomentGrouping::group(const std::vector<SearchHit>& hits, int64_t gapNanos) {
  // By the instant each hit shows, so that a row's times are those its peek and its moment
  // window show (screen text is stored a moment after its frame).
  struct Timed {
    const SearchHit* hit;
    int64_t at;
  };
  std::vector<Timed> sorted;
  sorted.reserve(hits.size());
  for (const SearchHit& hit : hits) {
    sorted.push_back({&hit, Facet::instantOf(hit.kind != SearchHit::Kind::audio, hit.capturedWallclock, hit.frameLocator)});
  }
  std::stable_sort(sorted.begin(), sorted.end(), [](const Timed& a, const Timed& b) { return a.at < b.at; });

  std::vector<MomentGroup> groups;
  size_t clusterStart = 0;
  const auto close = [&](size_t clusterEnd) {
    std::vector<Facet> facets;
    double bestRank = sorted[clusterStart].hit->rank;
    for (size_t i = clusterStart; i < clusterEnd; ++i) {
      facets.emplace_back(*sorted[i].hit);
      bestRank = std::min(bestRank, sorted[i].hit->rank);
    }
    std::stable_sort(facets.begin(), facets.end(), [](const Facet& a, const Facet& b) { return a.rank < b.rank; });
    // Text that stays on the screen is read again with every frame, and words heard on both
    // channels are transcribed twice: a snippet the moment already shows is left out, the
    // best-ranked of its hits kept.
    std::vector<std::pair<Facet::Kind, std::string>> shown;
    std::erase_if(facets, [&shown](const Facet& facet) {
      std::pair<Facet::Kind, std::string> key{facet.kind, plainText(facet.snippet)};
      if (std::find(shown.begin(), shown.end(), key) != shown.end()) return true;
      shown.push_back(std::move(key));
      return false;
    });
    groups.emplace_back(std::move(facets), sorted[clusterStart].at, sorted[clusterEnd - 1].at,
                        sorted[clusterStart].hit->tzOffset, bestRank);
  };
  for (size_t i = 1; i < sorted.size(); ++i) {
    // Saturating, so hits at the far ends of the 64-bit range cannot wrap into one group.
    const int64_t previous = sorted[i - 1].at;
    const int64_t current = sorted[i].at;
    const bool apart = previous < 0 && current > INT64_MAX + previous ? true : current - previous > gapNanos;
    if (apart) {
      close(i);
      clusterStart = i;
    }
  }
  if (!sorted.empty()) close(sorted.size());
  std::stable_sort(groups.begin(), groups.end(),
                   [](const MomentGroup& a, const MomentGroup& b) { return a.bestRank < b.bestRank; });
  return groups;
}

std::string RecallTime::format(int64_t wallclock, int64_t zoneInstant, int tzOffset, std::string_view pattern) {
  return formatIn(*zoneFor(zoneInstant, tzOffset), wallclock, pattern);
}

std::string RecallTime::format(int64_t wallclock, int tzOffset, std::string_view pattern) {
  return format(wallclock, wallclock, tzOffset, pattern);
}

std::string RecallTime::clockLabel(int64_t wallclock, int tzOffset) {
  return format(wallclock, tzOffset, "EEE d MMM \u00B7 h:mm:ss a");
}

std::string RecallTime::momentLabel(int64_t start, int64_t end, int tzOffset) {
  const std::unique_ptr<icu::TimeZone> zone = zoneFor(start, tzOffset);
  std::string times = formatIn(*zone, start, "h:mm a");
  // Moments of a minute or more show their range; the difference saturates instead of wrapping.
  const bool long_ = end >= start && (end - start >= 60'000'000'000 || (start < 0 && end > INT64_MAX + start));
  if (long_) times += "\u2013" + formatIn(*zone, end, "h:mm a");
  return formatIn(*zone, start, "EEE d MMM") + " \u00B7 " + times;
}

}  // namespace orlume::app
