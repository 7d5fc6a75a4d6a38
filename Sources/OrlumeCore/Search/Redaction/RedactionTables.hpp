// The redactor's tables as data: the labels of secrets of each language with the words around
// them ("labels-<language>.txt"), and the password options of tools ("tool-options.txt"). They
// are the files of Redaction/Tables, compiled into the library by the build; each is read once,
// on first use, and never changes afterwards, so any thread may use them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orlume::redaction {

// The bytes of a built-in table by its file name ("labels-en.txt"); nothing for another name.
std::optional<std::string_view> embeddedRedactionTable(std::string_view fileName);
// The file names of the built-in tables, sorted.
std::vector<std::string_view> embeddedRedactionTableNames();

// What a label names, which says what its value is like.
enum class LabelKind : uint8_t {
  password,  // a password or passphrase: any value that is no word of the sentence
  pin,       // a PIN or a door's code: a number of four digits or more as well
  code,      // a sign-in or verification code: a number of six to eight digits and nothing else
  // a token, a secret, a login, a pre-shared key, "pass" and "creds" (words of other meanings
  // too): a value shaped like one, where the label says it gives one
  other,
  codes,   // a list of codes: groups of digits, or of capitals and digits, to the clause's end
  phrase,  // a recovery phrase: a run of plain words, however many
};

struct Label {
  std::u16string words;  // folded, one blank between words
  LabelKind kind = LabelKind::password;
  // Whether the label is English: a value of plain words after it is weighed against the
  // English dictionary, which can say nothing of the words of other languages.
  bool english = true;
};

// The labels of all languages and the words around them, folded.
struct LabelTables {
  std::vector<Label> labels;
  std::vector<std::u16string> valueFollows;     // "is", ":" in each language
  std::vector<std::u16string> linkingWords;     // "for", "to", "of" in each language
  std::vector<std::u16string> englishLinks;     // those of English alone
  std::vector<std::u16string> aboutThePassword;  // after "is": of the password, not its value
  std::vector<std::u16string> beforeAValue;      // between "is" and a value: not it
  // Password labels known typed wrong whatever their length, where the word stands as a label.
  std::vector<std::u16string> typedWrong;
};

// The tables of the language files given (name, contents): "labels-<language>.txt", the language
// English when it is "en". Throws std::invalid_argument naming the file and line of an entry it
// cannot read (an unknown kind, a kind without words).
LabelTables parseLabelTables(const std::vector<std::pair<std::string, std::string>>& files);
// The built-in tables, read on first use.
const LabelTables& labelTables();

}  // namespace orlume::redaction
