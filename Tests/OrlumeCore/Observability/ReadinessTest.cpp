#include "OrlumeCore/Observability/Readiness.hpp"

#include <gtest/gtest.h>

namespace orlume {
namespace {

using PS = PermissionState;
using Status = DaemonLifecycle::Status;

std::vector<Readiness::ModelStatus> allPresent() {
  return {{ModelAsset::transcription, ModelAssetState::present()},
          {ModelAsset::diarization, ModelAssetState::present()},
          {ModelAsset::embedding, ModelAssetState::present()}};
}

TEST(Readiness, EverythingInPlaceIsReady) {
  const Readiness readiness{{PS::granted, PS::granted, PS::granted}, allPresent(), Status::enabled};
  EXPECT_TRUE(readiness.isReady());
  EXPECT_EQ(readiness.render(),
            "readiness: READY \u2713\n"
            "  permissions:\n"
            "    \u2713 screen & system-audio recording: granted\n"
            "    \u2713 accessibility: granted\n"
            "    \u2713 microphone: granted\n"
            "  models:\n"
            "    \u2713 transcription (whisper small.en): present\n"
            "    \u2713 diarization (built-in MFCC voiceprints): present\n"
            "    \u2713 embedding (built-in text embeddings): present\n"
            "  daemon:\n"
            "    \u2713 systemd registration: enabled");
}

TEST(Readiness, ListsReasonsInOrder) {
  auto models = allPresent();
  models[1].state = ModelAssetState::missing();
  const Readiness readiness{{PS::granted, PS::granted, PS::denied}, models, Status::requiresApproval};
  EXPECT_FALSE(readiness.isReady());
  EXPECT_EQ(readiness.notReadyReasons(),
            (std::vector<std::string>{"microphone grant: denied",
                                      "model not downloaded: diarization (built-in MFCC voiceprints)",
                                      "daemon not registered with systemd: requiresApproval"}));
}

TEST(Readiness, MicrophoneCountsEvenWhenCaptureCouldStart) {
  const Readiness readiness{{PS::granted, PS::granted, PS::notDetermined}, allPresent(), Status::enabled};
  EXPECT_EQ(readiness.notReadyReasons(), (std::vector<std::string>{"microphone grant: notDetermined"}));
}

TEST(Readiness, RendersEveryUnmetItem) {
  const Readiness readiness{{PS::denied, PS::restricted, PS::unknown},
                            {{ModelAsset::transcription, ModelAssetState::missing()},
                             {ModelAsset::embedding, ModelAssetState::unknown("no contextual embedding model for english")}},
                            Status::notFound};
  EXPECT_EQ(readiness.render(),
            "readiness: NOT READY \u26A0\n"
            "  permissions:\n"
            "    \u26A0 screen & system-audio recording: denied\n"
            "    \u26A0 accessibility: restricted\n"
            "    \u26A0 microphone: unknown\n"
            "  models:\n"
            "    \u26A0 transcription (whisper small.en): MISSING (will be pre-fetched); transcription waits for it\n"
            "    \u26A0 embedding (built-in text embeddings): unknown \u2014 no contextual embedding model for english\n"
            "  daemon:\n"
            "    \u26A0 systemd registration: notFound\n"
            "\n"
            "  not ready \u2014 6 item(s):\n"
            "    \u2022 screen & system-audio recording grant: denied\n"
            "    \u2022 accessibility grant: restricted\n"
            "    \u2022 microphone grant: unknown\n"
            "    \u2022 model not downloaded: transcription (whisper small.en)\n"
            "    \u2022 model status unknown (embedding (built-in text embeddings)): no contextual embedding model for english\n"
            "    \u2022 daemon not registered with systemd: notFound");
}

TEST(Readiness, AFailedDownloadSaysWhyInsteadOfAPromisedPrefetch) {
  auto models = allPresent();
  models[0] = {ModelAsset::transcription, ModelAssetState::missing(), "host unreachable \u2014 retrying in 4 min"};
  const Readiness readiness{{PS::granted, PS::granted, PS::granted}, models, Status::enabled};
  const std::string report = readiness.render();
  EXPECT_NE(report.find("    \u26A0 transcription (whisper small.en): MISSING \u2014 download failed: host unreachable "
                        "\u2014 retrying in 4 min; transcription waits for it\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("will be pre-fetched"), std::string::npos);
  EXPECT_EQ(readiness.notReadyReasons(),
            std::vector<std::string>{"model not downloaded: transcription (whisper small.en) (download failed: host "
                                     "unreachable \u2014 retrying in 4 min)"});
}

TEST(Readiness, NoModelsAddNoReasons) {
  const Readiness readiness{{PS::granted, PS::granted, PS::granted}, {}, Status::enabled};
  EXPECT_TRUE(readiness.isReady());
  EXPECT_NE(readiness.render().find("  models:\n  daemon:\n"), std::string::npos);
}

}  // namespace
}  // namespace orlume
