// The speech commands of orlumed: "transcribe-demo" and "diarize-demo" run the transcription
// and diarization job handlers inline over every segment of a plaintext database that waits for
// them and show the result; "diarize-file" runs the diarization engine alone on one audio file;
// "speakers" lists the speaker identities of a database or names one. Each runs once on the
// calling thread.
#pragma once

#include <functional>
#include <memory>

#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Governance/ResourceProbe.hpp"
#include "OrlumeCore/Speech/DiarizationEngine.hpp"
#include "OrlumeCore/Speech/SpeechModel.hpp"
#include "OrlumeCore/Speech/TranscriptionEngine.hpp"
#include "orlumed/CommandLine.hpp"

namespace orlume::daemon {

// The default model of the demonstration: the smallest, quickest to fetch.
inline constexpr std::string_view demoSpeechModelId = "base.en";

struct SpeechCommandServices {
  // The recogniser for a known model whose files live in (or are fetched into) `modelDir`.
  std::function<std::shared_ptr<TranscriptionEngine>(const SpeechModel& model, const std::filesystem::path& modelDir,
                                                     std::shared_ptr<ResourceGovernor> governor)>
      makeEngine;
  std::function<std::unique_ptr<ResourceProbe>()> makeResourceProbe;
  std::function<std::shared_ptr<DiarizationEngine>()> makeDiarizationEngine;
};

// whisper.cpp with the model fetched on first use, our voiceprint diarizer and the system's
// resource probe.
SpeechCommandServices systemSpeechCommandServices();

// "transcribe-demo" <dbpath> [model]: usage line without arguments. Errors of the store, the
// queue and the engine leave as exceptions; an unknown model is a usage error (exitUsage).
int transcribeDemo(const CommandArguments& arguments, CommandContext& context);
int transcribeDemo(const CommandArguments& arguments, CommandContext& context, const SpeechCommandServices& services);

// "diarize-demo" <dbpath>: usage line without arguments. Errors of the store, the queue and the
// engine leave as exceptions.
int diarizeDemo(const CommandArguments& arguments, CommandContext& context);
int diarizeDemo(const CommandArguments& arguments, CommandContext& context, const SpeechCommandServices& services);

// "diarize-file" <audiopath>: the engine's turns of one file, no database. A file that cannot
// be read leaves as the engine's error.
int diarizeFile(const CommandArguments& arguments, CommandContext& context);
int diarizeFile(const CommandArguments& arguments, CommandContext& context, const SpeechCommandServices& services);

// "speakers" <dbpath> [name <id> <name...>]: lists the live identities, or names one (the
// words after the id joined by single spaces). A naming request that does not parse lists.
int speakersCommand(const CommandArguments& arguments, CommandContext& context);

}  // namespace orlume::daemon
