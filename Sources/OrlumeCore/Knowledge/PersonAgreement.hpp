// Finding the known people a name may stand for, by the one agreement rule (personNamesAgree):
// the entity store joins a new sighting to the person found here, a question's knowledge-graph
// lines and the app's entity filter find people the same way. Reads only, on the caller's
// connection (reader or writer); no state, any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Storage/DatabaseConnection.hpp"

namespace orlume {

struct AgreeingPerson {
  int64_t id = 0;
  std::string nameNorm;
  int64_t mentionCount = 0;
  bool operator==(const AgreeingPerson&) const = default;
};

// The live entities of `kind` ("person", "place") whose canonical name agrees with `nameNorm`
// by `agree` (its own row included), in name order. Reads only the names that share its first
// character, one range of the (kind, name_norm) index. Throws the database's errors.
std::vector<AgreeingPerson> entitiesAgreeingWith(DatabaseConnection& c, std::string_view kind,
                                                 std::string_view nameNorm,
                                                 bool (*agree)(std::string_view, std::string_view));

// The live person entities whose canonical name agrees with `nameNorm` (a normalizeEntityName
// form; its own row included), in name order. Reads only the names that share its first
// character, one range of the (kind, name_norm) index. Throws the database's errors.
std::vector<AgreeingPerson> personsAgreeingWith(DatabaseConnection& c, std::string_view nameNorm);

// How a word was read apart from another of a name: by one letter that recognition confuses
// with the one written (a pair of the misread-letters list, a digit shaped like the letter, a
// thin letter lost or gained, or letters read as one: "rn" for "m"), by one other edit, or by
// more (equal words included). Both lower case.
enum class LetterSlip { confusable, other, none };
LetterSlip letterSlipBetween(std::string_view read, std::string_view known);

struct MisreadPerson {
  AgreeingPerson person;
  std::string knownWord;  // the word of the person's name that the reading has apart
  std::string readWord;   // as the reading has it
  LetterSlip slip = LetterSlip::none;
};

// The live persons whose canonical name has the words of `nameNorm` (two or more), all the same
// but one, which the reading has one letter apart (a slip of letterSlipBetween, the word three
// letters or more): "ingrid solvang" for "lngrid solvang" or "ingrid solvanq". In name order.
// Reads the persons whose names are about as long. Throws the database's errors.
std::vector<MisreadPerson> personsOneLetterFrom(DatabaseConnection& c, std::string_view nameNorm);

// The live persons a free text (a question) names: runs of one to three of its words, longest
// first at each word, that agree with a stored person; a run that finds someone is not tried
// again in shorter pieces. A lone word needs 3 characters, and an upper-case first letter when
// the text writes any capitals; no run holds a word that `isIgnored` (given lower-case words)
// turns down; runs end at punctuation that ends a clause. Each person once, in the order found.
// Throws the database's errors.
std::vector<AgreeingPerson> personsNamedIn(DatabaseConnection& c, std::string_view text,
                                           const std::function<bool(std::string_view)>& isIgnored = nullptr);

}  // namespace orlume
