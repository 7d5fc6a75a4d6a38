#include "OrlumeCore/Audio/AudioSourceKind.hpp"

#include "OrlumeCore/Common/EnumWords.hpp"

namespace orlume {

namespace {
constexpr EnumWordTable<AudioSourceKind, 2> kWords{{
    {AudioSourceKind::system, "system"},
    {AudioSourceKind::microphone, "microphone"},
}};
}  // namespace

std::string_view toString(AudioSourceKind kind) { return wordOf(kWords, kind); }

std::optional<AudioSourceKind> audioSourceKindFromString(std::string_view text) { return valueOf(kWords, text); }

const std::vector<AudioSourceKind>& allAudioSourceKinds() {
  static const std::vector<AudioSourceKind> kinds = allOf(kWords);
  return kinds;
}

}  // namespace orlume
