#include "OrlumeCore/Observability/ProducerContracts.hpp"

#include <array>
#include <exception>
#include <limits>
#include <utility>

#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

using Kind = ProducerContracts::Kind;

namespace {

constexpr std::array<std::pair<Kind, std::string_view>, 4> kWords{{
    {Kind::transcription, "transcription"},
    {Kind::diarization, "diarization"},
    {Kind::enrichment, "enrichment"},
    {Kind::synthesis, "synthesis"},
}};

constexpr const char* kTranscriptionDemand =
    "SELECT EXISTS(SELECT 1 FROM audio_segment\n"
    "    WHERE transcribed = 0 AND deleted_at IS NULL\n"
    "    AND ended_wallclock IS NOT NULL)";
constexpr const char* kTranscriptionCursor = "SELECT COUNT(*) FROM audio_segment WHERE transcribed = 1";

constexpr const char* kDiarizationDemand =
    "SELECT EXISTS(SELECT 1 FROM audio_segment\n"
    "    WHERE transcribed = 1 AND diarized = 0 AND deleted_at IS NULL)";
constexpr const char* kDiarizationCursor = "SELECT COUNT(*) FROM audio_segment WHERE diarized = 1";

constexpr const char* kEnrichmentDemand =
    "SELECT EXISTS(SELECT 1 FROM transcript\n"
    "    WHERE enriched_at IS NULL AND deleted_at IS NULL)\n"
    "    OR EXISTS(SELECT 1 FROM ocr_observation WHERE enriched_at IS NULL AND deleted_at IS NULL)";
constexpr const char* kEnrichmentCursor =
    "SELECT (SELECT COUNT(*) FROM transcript WHERE enriched_at IS NOT NULL)\n"
    "    + (SELECT COUNT(*) FROM ocr_observation WHERE enriched_at IS NOT NULL)";

constexpr const char* kSynthesisDemand =
    "SELECT EXISTS(SELECT 1 FROM meeting\n"
    "    WHERE deleted_at IS NULL AND state != 'dismissed'\n"
    "    AND synthesized_at IS NULL AND end_wallclock <= ?)";
constexpr const char* kSynthesisCursor = "SELECT COUNT(*) FROM meeting WHERE synthesized_at IS NOT NULL";

int64_t saturatingDifference(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return a > b ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

template <class... Args>
LivenessContract::Probe probe(std::shared_ptr<DatabaseReader> dbPool, const char* demand, const char* cursor,
                              std::function<std::tuple<Args...>()> arguments) {
  return [dbPool = std::move(dbPool), demand, cursor, arguments = std::move(arguments)]()
             -> std::optional<ContractReading> {
    try {
      const auto bound = arguments();
      return dbPool->read([&](DatabaseConnection& db) {
        const std::optional<bool> pending = std::apply(
            [&](const auto&... values) { return db.scalar<bool>(demand, values...); }, bound);
        const std::optional<int64_t> count = db.scalar<int64_t>(cursor);
        return ContractReading{pending.value_or(false), count.value_or(0)};
      });
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
}

}  // namespace

const std::vector<Kind>& ProducerContracts::allKinds() {
  static const std::vector<Kind> kinds = [] {
    std::vector<Kind> all;
    for (const auto& [kind, word] : kWords) all.push_back(kind);
    return all;
  }();
  return kinds;
}

LivenessContract ProducerContracts::contract(Kind kind, std::shared_ptr<DatabaseReader> dbPool, Clock now,
                                             Envelopes envelopes, int64_t synthesisSettleNanos) {
  if (!now) now = [] { return CaptureClock::wallclockNanosNow(); };
  const std::function<std::tuple<>()> noArguments = [] { return std::tuple<>(); };
  switch (kind) {
    case Kind::transcription:
      return {"transcription throughput", envelopes.transcription,
              probe(std::move(dbPool), kTranscriptionDemand, kTranscriptionCursor, noArguments)};
    case Kind::diarization:
      return {"diarization drain", envelopes.diarization,
              probe(std::move(dbPool), kDiarizationDemand, kDiarizationCursor, noArguments)};
    case Kind::enrichment:
      return {"enrichment progress", envelopes.enrichment,
              probe(std::move(dbPool), kEnrichmentDemand, kEnrichmentCursor, noArguments)};
    case Kind::synthesis: {
      std::function<std::tuple<int64_t>()> cutoff = [now = std::move(now), synthesisSettleNanos] {
        return std::tuple<int64_t>(saturatingDifference(now(), synthesisSettleNanos));
      };
      return {"meeting synthesis", envelopes.synthesis,
              probe(std::move(dbPool), kSynthesisDemand, kSynthesisCursor, std::move(cutoff))};
    }
  }
  return {};
}

std::vector<LivenessContract> ProducerContracts::all(std::shared_ptr<DatabaseReader> dbPool, Clock now,
                                                     Envelopes envelopes, int64_t synthesisSettleNanos) {
  std::vector<LivenessContract> contracts;
  for (const Kind kind : allKinds()) contracts.push_back(contract(kind, dbPool, now, envelopes, synthesisSettleNanos));
  return contracts;
}

std::string_view toString(Kind kind) {
  for (const auto& [k, word] : kWords) {
    if (k == kind) return word;
  }
  return "";
}

std::optional<Kind> producerContractKindFromString(std::string_view word) {
  for (const auto& [kind, w] : kWords) {
    if (w == word) return kind;
  }
  return std::nullopt;
}

}  // namespace orlume
