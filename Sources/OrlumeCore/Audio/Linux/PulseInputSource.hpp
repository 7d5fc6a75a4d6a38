// The one judgement of whether a sound server's source is a microphone: an input that hears the
// room (a microphone, a headset, a line in), not the monitor of an output, which carries what
// the computer plays. A desktop with speakers and no input offers only such a monitor, often as
// its default source: recorded as the microphone it would store everything played a second time
// and have it transcribed as what the user said. The setup probe and the microphone recording
// both ask it, so what setup calls "No microphone" is never recorded as one. Pure; any thread.
#pragma once

struct pa_source_info;

namespace orlume {

// Whether `source` (libpulse's description of one source; null: none was found) is an input
// and not the monitor of a sink.
bool isPulseInputSource(const pa_source_info* source) noexcept;

}  // namespace orlume
