#include "OrlumeCore/Observability/BuiltInEvalCorpus.hpp"

namespace orlume::BuiltInEvalCorpus {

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

namespace {

constexpr int64_t kSecond = 1'000'000'000;

struct AppRun {
  const char* name;
  const char* bundleId;
  int64_t bootSession;
  std::vector<int64_t> monotonicSeconds;
  std::vector<int64_t> wallclockSeconds;
};

}  // namespace

const std::vector<SegmentationGoldSample>& segmentation() {
  static const std::vector<SegmentationGoldSample> samples = [] {
    const AppRun runs[] = {
        {"Invoices", "com.acme.invoices", 1, {0, 60, 120, 180, 240}, {61, 121, 181, 241, 301}},
        {"Mail", "com.apple.mail", 1, {300, 360, 420, 480}, {361, 421, 481, 541}},
        {"Invoices", "com.acme.invoices", 1, {1140, 1200, 1260, 1320}, {601, 661, 721, 781}},
        {"Notes", "com.apple.notes", 1, {1440, 1500, 1560, 1620}, {841, 901, 961, 1021}},
        {"Code", "codeeditor", 2, {0, 60, 120}, {1081, 1141, 1201}},
    };
    SegmentationGoldSample workday{.id = "workday", .signals = {}, .gaps = {}, .expectedBoundaries = {5, 9, 13, 17}};
    for (const AppRun& run : runs) {
      for (size_t i = 0; i < run.monotonicSeconds.size(); ++i) {
        const int64_t wallclock = run.wallclockSeconds[i] * kSecond;
        workday.signals.push_back({.momentId = wallclock,
                                   .bootSession = run.bootSession,
                                   .monotonic = run.monotonicSeconds[i] * kSecond,
                                   .wallclock = wallclock,
                                   .tzOffset = 0,
                                   .appBundleId = run.bundleId,
                                   .appName = run.name});
      }
    }
    // Just after the last moment of the second Invoices run, before Notes.
    workday.gaps.push_back({.bootSession = 1, .monotonic = 1320 * kSecond + 1});
    return std::vector<SegmentationGoldSample>{workday};
  }();
  return samples;
}

const std::vector<KGGoldSample>& knowledgeGraph() {
  static const std::vector<KGGoldSample> samples = [] {
    std::vector<MentionRef> mentions;
    for (const auto& [entity, seconds] : std::vector<std::pair<int64_t, int64_t>>{{1, 60}, {2, 120}, {1, 1260}, {3, 1320}, {2, 1380}}) {
      mentions.push_back({.entityId = entity,
                          .bootSession = 1,
                          .monotonic = seconds * kSecond,
                          .wallclock = seconds * kSecond,
                          .tzOffset = 0});
    }
    const std::vector<EpisodeRef> episodes = {{.bootSession = 1, .startMonotonic = 0, .endMonotonic = 600 * kSecond},
                                              {.bootSession = 1,
                                               .startMonotonic = 1200 * kSecond,
                                               .endMonotonic = 1800 * kSecond}};
    std::vector<std::string> expected;
    for (const auto& [entity, episode] :
         std::vector<std::pair<int, std::string>>{{1, "p:1:0"}, {2, "p:1:0"}, {1, "p:1:1200000000000"},
                                                  {2, "p:1:1200000000000"}, {3, "p:1:1200000000000"}}) {
      expected.push_back("appears_in|e:" + std::to_string(entity) + "|" + episode);
    }
    expected.insert(expected.end(), {"co_occurs_with|e:1|e:2", "co_occurs_with|e:1|e:3", "co_occurs_with|e:2|e:3"});
    return std::vector<KGGoldSample>{{"lease-conversations", mentions, episodes, expected}};
  }();
  return samples;
}

GoldenCorpus manifest() {
  GoldenCorpus corpus;
  for (const auto& [id, text] : ocr()) corpus.ocr.push_back({id, "ocr/" + id + ".png", text});
  for (const auto& [id, text] : audio()) corpus.audio.push_back({id, "audio/" + id + ".aiff", text});
  for (const auto& [id, kind] : audioRejection()) corpus.audioRejection.push_back({id, "audio/" + id + ".aiff", ""});
  return corpus;
}

}  // namespace orlume::BuiltInEvalCorpus
