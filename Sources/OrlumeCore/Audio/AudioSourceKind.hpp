// The two recorded audio channels: the sound the computer plays ("system") and the microphone
// ("microphone"). The word is what audio_segment.source and transcript.source store and what
// log lines show. Plain values.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace orlume {

enum class AudioSourceKind { system, microphone };

std::string_view toString(AudioSourceKind kind);
// Exact, case-sensitive; nothing for any other text ("mic" included).
std::optional<AudioSourceKind> audioSourceKindFromString(std::string_view text);
// system, then microphone.
const std::vector<AudioSourceKind>& allAudioSourceKinds();

}  // namespace orlume
