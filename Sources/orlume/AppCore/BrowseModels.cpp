#include "orlume/AppCore/BrowseModels.hpp"

#include <algorithm>

namespace orlume::app {

double DayDensity::frac(int64_t t, const icu::Calendar& calendar) const {
  const int64_t start = day.startNs(calendar);
  const int64_t end = day.endNs(calendar);
  int64_t length = end - start;
  if (length <= 1) length = 1;
  const double position = static_cast<double>(t - start) / static_cast<double>(length);
  return std::clamp(position, 0.0, 1.0);
}

std::string resolveSpeakerLabel(bool isMic, const std::optional<std::string>& name,
                                std::optional<int64_t> speakerId, SpeakerNumbering& numbering) {
  if (isMic) return "You";
  if (name && !name->empty()) return *name;
  if (!speakerId) return "Them";
  auto found = numbering.find(*speakerId);
  if (found == numbering.end()) {
    found = numbering.emplace(*speakerId, static_cast<int>(numbering.size()) + 1).first;
  }
  return "Speaker " + std::to_string(found->second);
}

}  // namespace orlume::app
