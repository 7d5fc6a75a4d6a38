#include "orlumed/SpeechCommands.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "OrlumeCore/Common/Graphemes.hpp"
#include "OrlumeCore/Jobs/JobPayload.hpp"
#include "OrlumeCore/Speech/DiarizationJobHandler.hpp"
#include "OrlumeCore/Speech/Speaker.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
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
constexpr size_t kAttributedRowsShown = 60;
constexpr size_t kTurnsShown = 80;

std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// `text` followed by spaces up to `width` characters; a longer text whole.
std::string padded(const std::string& text, int64_t width) {
  const int64_t length = graphemeCount(text);
  return length >= width ? text : text + std::string(static_cast<size_t>(width - length), ' ');
}

int64_t countEvents(DatabaseReader& pool, std::string_view sql) {
  return pool.read([&](DatabaseConnection& db) { return db.scalar<int64_t>(sql).value_or(0); });
}

// Runs every job the queue can hand out now, one after another; the number handled.
int64_t drainAll(JobWorker& worker) { return worker.drain(std::numeric_limits<int64_t>::max()); }

std::string knownModelIds() {
  std::string ids;
  for (const SpeechModel& model : knownSpeechModels()) ids += (ids.empty() ? "" : ", ") + model.id;
  return ids;
}

}  // namespace

SpeechCommandServices systemSpeechCommandServices() {
  return SpeechCommandServices{
      .makeEngine = makeSpeechEngine,
      .makeResourceProbe = [] { return std::make_unique<SystemResourceProbe>(); },
      .makeDiarizationEngine = makeDiarizationEngine};
}

int transcribeDemo(const CommandArguments& arguments, CommandContext& context) {
  return transcribeDemo(arguments, context, systemSpeechCommandServices());
}

int transcribeDemo(const CommandArguments& arguments, CommandContext& context, const SpeechCommandServices& services) {
  if (arguments.empty()) {
    context.out << "usage: orlumed transcribe-demo <dbpath> [model]\n";
    return exitSuccess;
  }
  const fs::path database = pathArgument(arguments[0]);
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
  const int64_t processed = drainAll(worker);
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
  const int64_t silent =
      countEvents(*pool, "SELECT count(*) FROM capture_state_event WHERE kind='transcription_skipped_silent'");
  if (silent >= 1) context.out << "transcribe-demo: " << silent << " segment(s) skipped as silent (VAD)\n";
  return exitSuccess;
}

int diarizeDemo(const CommandArguments& arguments, CommandContext& context) {
  return diarizeDemo(arguments, context, systemSpeechCommandServices());
}

int diarizeDemo(const CommandArguments& arguments, CommandContext& context, const SpeechCommandServices& services) {
  if (arguments.empty()) {
    context.out << "usage: orlumed diarize-demo <dbpath>\n";
    return exitSuccess;
  }
  const fs::path database = pathArgument(arguments[0]);
  const auto pool = OrlumeStore::openWriter(database, std::nullopt);
  const auto queue = std::make_shared<JobQueue>(pool);
  const std::vector<int64_t> ids = DiarizationJobHandler::undiarizedSegmentIds(*pool, std::nullopt);
  context.out << "diarize-demo: " << ids.size() << " transcribed-but-undiarized segment(s)" << std::endl;
  for (const int64_t id : ids) enqueueDiarizationJob(*queue, id);

  const auto governor = std::make_shared<ResourceGovernor>(services.makeResourceProbe());
  const auto handler = std::make_shared<DiarizationJobHandler>(
      services.makeDiarizationEngine(), pool, governor, database.parent_path(), std::string(ownerSpeakerLabel),
      speakerRecognitionThreshold(), nullptr);
  JobWorker worker(queue, "diarization", {{std::string(diarizationJobType), handler}});
  context.out << "diarize-demo: loading diarizer + attributing speakers\u2026" << std::endl;
  context.out << "diarize-demo: processed " << drainAll(worker) << " job(s)\n";

  const std::vector<Transcript> rows = pool->read([](DatabaseConnection& db) { return Transcript::fetchAttributed(db); });
  std::set<std::string> labels;
  for (const Transcript& row : rows) labels.insert(*row.speaker);
  context.out << "diarize-demo: " << rows.size() << " utterance(s) attributed across " << labels.size()
              << " speaker(s):\n";
  for (size_t i = 0; i < rows.size() && i < kAttributedRowsShown; ++i) {
    const Transcript& row = rows[i];
    context.out << "  [" << *row.speaker << " "
                << (row.speakerConfidence ? formatted("%.2f", *row.speakerConfidence) : std::string("\u2014"))
                << "] +" << row.startMs.value_or(0) << "ms  " << row.text << "\n";
  }
  const int64_t skipped = countEvents(*pool, "SELECT count(*) FROM capture_state_event WHERE kind='diarization_skipped'");
  if (skipped >= 1) context.out << "diarize-demo: " << skipped << " segment(s) skipped (no transcript / no speakers)\n";
  return exitSuccess;
}

int diarizeFile(const CommandArguments& arguments, CommandContext& context) {
  return diarizeFile(arguments, context, systemSpeechCommandServices());
}

int diarizeFile(const CommandArguments& arguments, CommandContext& context, const SpeechCommandServices& services) {
  if (arguments.empty()) {
    context.out << "usage: orlumed diarize-file <audiopath>\n";
    return exitSuccess;
  }
  const fs::path audio = arguments[0];
  const auto engine = services.makeDiarizationEngine();
  context.out << "diarize-file: " << audio.filename().string() << " (engine " << engine->name() << ")\u2026"
              << std::endl;
  const std::vector<SpeakerTurn> turns = engine->diarize(audio);

  std::set<std::string> labels;
  size_t shortest = 0;
  size_t longest = 0;
  for (size_t i = 0; i < turns.size(); ++i) {
    labels.insert(turns[i].speaker);
    const size_t dims = turns[i].embedding ? turns[i].embedding->size() : 0;
    shortest = i == 0 ? dims : std::min(shortest, dims);
    longest = std::max(longest, dims);
  }
  std::string joined;
  for (const std::string& label : labels) joined += (joined.empty() ? "" : ", ") + label;
  context.out << "diarize-file: " << turns.size() << " turn(s), " << labels.size() << " speaker(s): " << joined << "\n";
  context.out << "diarize-file: embedding dims per turn \u2014 min=" << shortest << " max=" << longest
              << " (0 = engine returned no voiceprint)\n";
  for (size_t i = 0; i < turns.size() && i < kTurnsShown; ++i) {
    const SpeakerTurn& turn = turns[i];
    context.out << "  " << turn.speaker << "  " << formatted("%6.1f", turn.startMs / 1000.0) << "s \u2192 "
                << formatted("%6.1f", turn.endMs / 1000.0) << "s  "
                << (turn.confidence ? formatted("q=%.2f", *turn.confidence) : std::string()) << "\n";
  }
  return exitSuccess;
}

int speakersCommand(const CommandArguments& arguments, CommandContext& context) {
  if (arguments.empty()) {
    context.out << "usage: orlumed speakers <dbpath> [name <id> <name>]\n";
    return exitSuccess;
  }
  const auto pool = OrlumeStore::openWriter(pathArgument(arguments[0]), std::nullopt);
  const std::optional<int64_t> id =
      arguments.size() >= 4 && arguments[1] == "name" ? parseRowIdPayload(arguments[2]) : std::nullopt;
  if (id) {
    std::string name = arguments[3];
    for (size_t i = 4; i < arguments.size(); ++i) name += " " + arguments[i];
    const int64_t stamp = CaptureClock::now().wallclockNanos;
    const bool renamed = pool->write([&](DatabaseConnection& db) { return Speaker::rename(db, *id, name, stamp); });
    if (renamed) {
      context.out << "speakers: #" << *id << " is now \"" << name << "\"\n";
    } else {
      context.out << "speakers: no speaker #" << *id << "\n";
    }
    return exitSuccess;
  }

  const std::vector<Speaker::Listed> rows = pool->read([](DatabaseConnection& db) { return Speaker::listLive(db); });
  context.out << "speakers: " << rows.size() << (rows.size() == 1 ? " identity" : " identities") << "\n";
  for (const Speaker::Listed& row : rows) {
    context.out << "  #" << padded(std::to_string(row.id), 3) << "  " << padded(row.kind, 7) << "  "
                << padded(row.name.value_or("\u2014"), 16) << "  utterances=" << padded(std::to_string(row.utterances), 5)
                << "  voiceprint_turns=" << row.embeddingCount << "\n";
  }
  const bool unnamedRemote = std::any_of(rows.begin(), rows.end(), [](const Speaker::Listed& row) {
    return !row.name && row.kind == toString(Speaker::Kind::remote);
  });
  if (unnamedRemote) {
    context.out << "  \u2192 name a recurring voice:  orlumed speakers " << arguments[0] << " name <id> <name>\n";
  }
  return exitSuccess;
}

}  // namespace orlume::daemon
