#include "orlumed/SpeechCommands.hpp"

#include <limits>
#include <string>
#include <vector>

#include "OrlumeCore/Governance/SystemResourceProbe.hpp"
#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Speech/EnergyVAD.hpp"
#include "OrlumeCore/Speech/Transcript.hpp"
#include "OrlumeCore/Speech/TranscriptionJobHandler.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "orlumed/TranscriptionLoop.hpp"

namespace orlume::daemon {

namespace fs = std::filesystem;

namespace {

constexpr float kVoiceThresholdDb = -50.0f;
constexpr size_t kRowsShown = 40;

std::string knownModelIds() {
  std::string ids;
  for (const SpeechModel& model : knownSpeechModels()) ids += (ids.empty() ? "" : ", ") + model.id;
  return ids;
}

}  // namespace

SpeechCommandServices systemSpeechCommandServices() {
  return SpeechCommandServices{
      .makeEngine = makeSpeechEngine,
      .makeResourceProbe = [] { return std::make_unique<SystemResourceProbe>(); }};
}

int transcribeDemo(const CommandArguments& arguments, CommandContext& context) {
  return transcribeDemo(arguments, context, systemSpeechCommandServices());
}

int transcribeDemo(const CommandArguments& arguments, CommandContext& context, const SpeechCommandServices& services) {
  if (arguments.empty()) {
    context.out << "usage: orlumed transcribe-demo <dbpath> [model]\n";
    return exitSuccess;
  }
  const fs::path database = arguments[0];
  const std::string modelId = arguments.size() > 1 ? arguments[1] : std::string(demoSpeechModelId);
  const std::optional<SpeechModel> model = speechModel(modelId);
  if (!model) {
    context.out << "transcribe-demo: unknown model \"" << modelId << "\" (known: " << knownModelIds() << ")\n";
    return exitUsage;
  }
  const fs::path modelDir = database.parent_path() / "models";

  const auto pool = OrlumeStore::openWriter(database, std::nullopt);
  const auto queue = std::make_shared<JobQueue>(pool);
  const std::vector<int64_t> ids = pool->read([](DatabaseConnection& db) {
    std::vector<int64_t> found;
    db.forEach("SELECT id FROM audio_segment WHERE transcribed = 0 AND deleted_at IS NULL ORDER BY id",
               [&](Statement& row) { found.push_back(row.get<int64_t>(0)); });
    return found;
  });
  context.out << "transcribe-demo: " << ids.size() << " untranscribed segment(s); model=" << modelId << std::endl;
  for (const int64_t id : ids) {
    queue->enqueue(transcriptionJobType, std::to_string(id), 0, 5, "transcribe-" + std::to_string(id));
  }

  const auto governor = std::make_shared<ResourceGovernor>(services.makeResourceProbe());
  const auto handler = std::make_shared<TranscriptionJobHandler>(
      services.makeEngine(*model, modelDir, governor), std::make_shared<EnergyVAD>(kVoiceThresholdDb), pool, governor,
      database.parent_path(), nullptr, nullptr);
  JobWorker worker(queue, "transcription", {{std::string(transcriptionJobType), handler}});
  context.out << "transcribe-demo: loading model + transcribing (first run downloads weights to " << modelDir.string()
              << ")\u2026" << std::endl;
  const int64_t processed = worker.drain(std::numeric_limits<int64_t>::max());
  context.out << "transcribe-demo: processed " << processed << " job(s)\n";

  const std::vector<Transcript> rows = pool->read([](DatabaseConnection& db) {
    std::vector<Transcript> all;
    db.forEach("SELECT * FROM transcript ORDER BY id", [&](Statement& row) { all.push_back(Transcript::fromRow(row)); });
    return all;
  });
  context.out << "transcribe-demo: " << rows.size() << " transcript row(s):\n";
  for (size_t i = 0; i < rows.size() && i < kRowsShown; ++i) {
    context.out << "  [" << rows[i].source << " +" << rows[i].startMs.value_or(0) << "ms] " << rows[i].text << "\n";
  }
  const int64_t silent = pool->read([](DatabaseConnection& db) {
    int64_t count = 0;
    db.forEach("SELECT count(*) FROM capture_state_event WHERE kind='transcription_skipped_silent'",
               [&](Statement& row) { count = row.get<int64_t>(0); });
    return count;
  });
  if (silent >= 1) context.out << "transcribe-demo: " << silent << " segment(s) skipped as silent (VAD)\n";
  return exitSuccess;
}

}  // namespace orlume::daemon
