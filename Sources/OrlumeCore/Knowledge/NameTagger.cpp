#include "OrlumeCore/Knowledge/NameTagger.hpp"

#include <algorithm>

#include "OrlumeCore/Knowledge/Names/Tagging.hpp"

// The name finder's pipeline: the text's words (Names/Words), pieces of words marked
// (Names/WordPieces, Names/MisreadNames), words joined into runs (Names/Runs), each run told by
// its own words (Names/WordEvidence) and the text around it (Names/PersonEvidence,
// Names/Fields, Names/ChatSpeakers, Names/PlaceEvidence), what names nothing left out
// (Names/NotNames), then what the whole text says (Names/Repetition). The tables are data
// (Knowledge/Lexicon, read by Names/NameTables).
namespace orlume {

namespace names {

std::vector<ExtractedEntity> Tagging::run() {
  size_t i = 0;
  while (i < units_.size()) {
    if (!isCandidate(i)) {
      ++i;
      continue;
    }
    std::vector<Part> chain{{i, false}};
    size_t j = i;
    while (j + 1 < units_.size()) {
      const size_t k = j + 1;
      const Gap gap = gapBetweenUnits(j, k);
      const bool afterTitleOrInitial = isHonorific(j) || token(j).initial;
      if (gap == Gap::space || gap == Gap::ampersand || (gap == Gap::period && afterTitleOrInitial)) {
        // A misread word joins no name that a particle or "of" holds together: those forms are
        // told by their words as written.
        const bool connected = std::any_of(chain.begin(), chain.end(), [](const Part& part) { return part.connector; });
        if ((isCandidate(k) && !(connected && onlyAsMisread(k))) || (gap == Gap::space && isAllCapsSuffix(k))) {
          chain.push_back({k, false});
          j = k;
          continue;
        }
        const bool misreadInChain =
            std::any_of(chain.begin(), chain.end(), [this](const Part& part) { return onlyAsMisread(part.unit); });
        if (gap == Gap::space && !misreadInChain && isConnector(k) && k + 1 < units_.size() &&
            gapBetweenUnits(k, k + 1) == Gap::space && isCandidate(k + 1) && !onlyAsMisread(k + 1)) {
          chain.push_back({k, true});
          chain.push_back({k + 1, false});
          j = k + 1;
          continue;
        }
        break;
      }
      if (gap == Gap::lineBreak && mayJoinAcrossLine(chain, k)) {
        chain.push_back({k, false});
        j = k;
        continue;
      }
      break;
    }
    classifyChain(chain);
    i = j + 1;
  }
  resolveByRepetition();
  dropFamilyNamesAfterNoise();
  std::stable_sort(found_.begin(), found_.end(),
                   [](const ExtractedEntity& a, const ExtractedEntity& b) { return a.charStart < b.charStart; });
  return std::move(found_);
}

}  // namespace names

std::vector<ExtractedEntity> NameTagger::tag(const UnicodeText& text, const KnownNameKind& known) const {
  if (text.isBlank()) return {};
  return names::Tagging(text, names::nameTables(), known).run();
}

}  // namespace orlume
