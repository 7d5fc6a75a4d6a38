// The speech demonstration of orlumed: "transcribe-demo" runs the transcription job handler
// inline over every untranscribed segment of a plaintext database and shows the transcript
// rows. Runs once on the calling thread.
#pragma once

#include <functional>
#include <memory>

#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Governance/ResourceProbe.hpp"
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
};

// whisper.cpp with the model fetched on first use, and the system's resource probe.
SpeechCommandServices systemSpeechCommandServices();

// "transcribe-demo" <dbpath> [model]: usage line without arguments. Errors of the store, the
// queue and the engine leave as exceptions; an unknown model is a usage error (exitUsage).
int transcribeDemo(const CommandArguments& arguments, CommandContext& context);
int transcribeDemo(const CommandArguments& arguments, CommandContext& context, const SpeechCommandServices& services);

}  // namespace orlume::daemon
