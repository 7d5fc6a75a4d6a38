// The built-in gold samples of every evaluation and the pass thresholds of every modality, and
// the manifest of the files the corpus builder renders from them. The OCR, spoken and
// non-speech samples become files; the entity, segmentation and graph samples are in-memory
// values evaluated directly. Built once on first use and never changed; any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "OrlumeCore/Observability/EntityEval.hpp"
#include "OrlumeCore/Observability/EvalReport.hpp"
#include "OrlumeCore/Observability/GoldenCorpus.hpp"
#include "OrlumeCore/Observability/KnowledgeGraphEval.hpp"
#include "OrlumeCore/Observability/SegmentationEval.hpp"

namespace orlume {

namespace BuiltInEvalCorpus {

enum class RejectionKind { silence, tone };
// "silence", "tone".
const char* toString(RejectionKind kind);

using TextSample = std::pair<std::string, std::string>;  // id, text

// Rendered as "ocr/<id>.png".
const std::vector<TextSample>& ocr();
// Spoken into "audio/<id>.aiff".
const std::vector<TextSample>& audio();
// Written into "audio/<id>.aiff"; each must transcribe to nothing.
const std::vector<std::pair<std::string, RejectionKind>>& audioRejection();
const std::vector<EntityGoldSample>& entities();
// Ordinary screen lines and spoken sentences, every entity in them labelled; scored per kind.
const std::vector<EntityGoldSample>& entityCorpus();
// A day's screen lines and spoken sentences whose people, organisations and places are in no word
// list, each labelled in full; scored per kind in order, each line knowing the names that the
// lines before it yielded (NEREvalReport::remembering).
const std::vector<EntityGoldSample>& unlistedNameCorpus();
// "workday": 20 moments over two boots, cut by an app switch, a long pause, a capture gap and
// the boot change.
const std::vector<SegmentationGoldSample>& segmentation();
// "lease-conversations": three entities mentioned across two episodes.
const std::vector<KGGoldSample>& knowledgeGraph();

inline constexpr EvalThresholds ocrThresholds{.maxMeanCER = 0.10, .maxMeanWER = 0.20};
inline constexpr EvalThresholds transcriptionThresholds{.maxMeanCER = 0.25, .maxMeanWER = 0.40};
inline constexpr EvalThresholds rejectionThresholds{.maxMeanCER = 0, .maxMeanWER = 0};
inline constexpr NERThresholds nerThresholds{.minPrecision = 0.8, .minRecall = 0.7};
// Reached by every kind on its own over `entityCorpus` and over `unlistedNameCorpus`.
inline constexpr NERThresholds nerCorpusThresholds{.minPrecision = 0.85, .minRecall = 0.80};
inline constexpr SegmentationThresholds segmentationThresholds{.minPrecision = 0.75, .minRecall = 0.75, .tolerance = 1};
inline constexpr KGThresholds kgThresholds{.minPrecision = 0.9, .minRecall = 0.9};

// The files of the lists above, in their order, with their expected texts (empty for the
// non-speech clips).
GoldenCorpus manifest();

}  // namespace BuiltInEvalCorpus

}  // namespace orlume
