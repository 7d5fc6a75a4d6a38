#include "OrlumeCore/Search/SearchHit.hpp"

#include "OrlumeCore/Common/EnumWords.hpp"

namespace orlume {

namespace {
constexpr EnumWordTable<SearchHit::Kind, 3> kWords{{
    {SearchHit::Kind::screen, "screen"},
    {SearchHit::Kind::audio, "audio"},
    {SearchHit::Kind::summary, "summary"},
}};
}  // namespace

std::string_view toString(SearchHit::Kind kind) { return wordOf(kWords, kind); }

std::optional<SearchHit::Kind> searchHitKindFromString(std::string_view text) { return valueOf(kWords, text); }

std::string sourceLabel(const SearchHit& hit) {
  switch (hit.kind) {
    case SearchHit::Kind::screen:
      return hit.appBundleId.value_or("screen");
    case SearchHit::Kind::audio:
      return "audio/" + hit.audioSource.value_or("?");
    case SearchHit::Kind::summary:
      return hit.summaryPeriod.value_or("summary") + " wrap-up";
  }
  return {};
}

}  // namespace orlume
