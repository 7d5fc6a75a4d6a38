#include "OrlumeCore/Observability/EvalCorpusSpec.hpp"

namespace orlume::EvalCorpusSpec {

const char* toString(RejectionKind kind) { return kind == RejectionKind::silence ? "silence" : "tone"; }

const std::vector<TextSample>& ocr() {
  static const std::vector<TextSample> samples = {
      {"pangram", "The quick brown fox jumps over the lazy dog"},
      {"meeting", "Decision: ship the eval harness before diarization"},
      {"budget", "Q3 budget approved at 42000 dollars on March 14"},
      {"code", "func recognizeText in image async throws returns lines"},
      {"mixed", "Invoice 8821 total 1530 due Friday at 5 pm"},
  };
  return samples;
}

const std::vector<TextSample>& audio() {
  static const std::vector<TextSample> samples = {
      {"decision", "Let's go with the eval harness first and tackle diarization next week"},
      {"budget", "We agreed the third quarter budget is forty two thousand dollars"},
      {"action", "Can you send me the notes from yesterday's standup before lunch"},
  };
  return samples;
}

const std::vector<std::pair<std::string, RejectionKind>>& audioRejection() {
  static const std::vector<std::pair<std::string, RejectionKind>> samples = {
      {"silence", RejectionKind::silence},
      {"tone", RejectionKind::tone},
  };
  return samples;
}

const std::vector<EntityGoldSample>& entities() {
  // A link on a reserved example domain: recognised as a link, never a real place to go.
  static const std::string link = "https://leases.example.com/lease";
  static const std::vector<EntityGoldSample> samples = {
      {"person-link",
       "Met with Nora Whitfield about the lease \u2014 see " + link,
       {{EntityKind::person, "Nora Whitfield"}, {EntityKind::link, link}}},
      {"request",
       "Can you send me the notes from yesterday's standup before lunch?",
       {{EntityKind::actionItem, "Can you send me the notes from yesterday's standup before lunch?"}}},
      {"imperative",
       "Schedule the budget review with Ingrid next week.",
       {{EntityKind::actionItem, "Schedule the budget review with Ingrid next week."}, {EntityKind::person, "Ingrid"}}},
      {"followup",
       "Follow up with the vendor about invoice 8821.",
       {{EntityKind::actionItem, "Follow up with the vendor about invoice 8821."}}},
      {"declarative", "The third quarter budget was forty two thousand dollars.", {}},
  };
  return samples;
}

GoldenCorpus manifest() {
  GoldenCorpus corpus;
  for (const auto& [id, text] : ocr()) corpus.ocr.push_back({id, "ocr/" + id + ".png", text});
  for (const auto& [id, text] : audio()) corpus.audio.push_back({id, "audio/" + id + ".aiff", text});
  for (const auto& [id, kind] : audioRejection()) corpus.audioRejection.push_back({id, "audio/" + id + ".aiff", ""});
  return corpus;
}

}  // namespace orlume::EvalCorpusSpec
