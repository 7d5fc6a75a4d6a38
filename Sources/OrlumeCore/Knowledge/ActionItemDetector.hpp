// Finds the sentences of a text that read as action items: a request or commitment lead-in
// anywhere in the sentence ("can you", "make sure", "todo"), or an imperative verb as its first
// word once list bullets and check boxes are dropped, unless the sentence is written as a label
// (a first word in capitals, or up to four words all capitalised). Immutable; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Knowledge/EnrichmentEngine.hpp"
#include "OrlumeCore/Knowledge/UnicodeText.hpp"

namespace orlume {

class ActionItemDetector {
 public:
  ActionItemDetector() = default;

  // One actionItem entity per accepted sentence, in sentence order: its name the sentence
  // trimmed of white space, its offset and length those of the trimmed sentence in UTF-16 units.
  std::vector<ExtractedEntity> detect(std::string_view text) const;
  std::vector<ExtractedEntity> detect(const UnicodeText& text) const;

  // The lead-in phrases in test order and the imperative verbs, both lower case.
  static const std::vector<std::string>& leadIns();
  static const std::vector<std::string>& imperativeVerbs();

 private:
  static bool isActionItem(const icu::UnicodeString& sentence);
};

}  // namespace orlume
