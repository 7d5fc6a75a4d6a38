// Cleans text before it leaves the machine for the cloud language model: payment-card numbers
// become "«pan-redacted»" and credentials (service keys, access tokens, signed web tokens, the
// password of a URL, authorization headers and bearer tokens, labelled secrets to their column's
// end or closing quote, private-key blocks, long base64 runs with their padding, and any long
// token random enough to be no word) "«redacted»", with a count of the replacements.
//
// Secrets are also typed where the value is no random key and its label has no ":" or "=": a
// label in a chat line ("the wifi password is heronfield42"), the password options of common
// tools (one table: "-pX", "--password X", "-u user:X", "zip -P X", "-U user%X", …), a login
// file's "password X", a variable set before a command ("PGPASSWORD='…' psql"). Their value goes;
// a value of one word ends at that word, so the rest of a command line stays. Prose about
// passwords keeps its words: a value that is an English word (the dictionary the product ships)
// is no password ("the password is wrong").
//
// People do not write secrets in forms, so secrets are known by what makes them one as well. By
// their neighbourhood: a label as people write it (a table of labels in the desktop's languages,
// known one letter off as recognition misreads it and across a line end) reaches the first word
// like a value in the clause after it, wherever the clause says "is" or ":" ("the password for
// the print server is X"; "pin's X", a list's label in the singular, words and a number after
// "is"); plain words after "is" are a passphrase to the clause's end unless
// they say something about the password ("is in the vault"); a markup tag, a table's password
// column and a colon-separated login file name their value. By their shape: a word of letters
// joined to digits and a symbol, or with a digit between two words inside it, is taken wherever
// it stands, but for the ordinary shapes of names, files, versions, hashes, codes and code.
// A count after a label that names no password ("max_tokens: 4096") and a commit's hash shown as
// one stay.
//
// Recognition reads the quotes around an option's value as marks of their own ("‘'X'") and puts
// blanks inside a value of an address ("redis://:Corvid9Mal Low@…"): the marks go with the value,
// and the value runs to the address's next mark.
//
// A screen does not show a key as it was typed: a terminal wraps it, another window's words are
// read between its halves, recognition splits it with a blank. So a key is looked for in the
// whole stored text, before any piece of it is cut: a key family's prefix followed by any piece
// of key material is a key, however short the piece; a family of known length whose piece is
// short takes its rest from the lines around it; a prefix cut inside itself does not hide the
// body after it. Callers that send a piece of a stored text (a snippet, the head of a summary)
// find the redactions of the whole text first and cut the piece from that (`find`, `cut`).
//
// The rules are the files of Search/Redaction, one a family; their tables (labels of each
// language, tools' password options) are data in Search/Redaction/Tables.
//
// Stateless and never fails; the patterns are compiled once per process (safely on first use
// from several threads), so any thread may call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrlumeCore/Search/RAGAnswer.hpp"

namespace orlume {

class OutboundRedactor {
 public:
  static constexpr std::string_view marker = "«redacted»";

  struct Result {
    std::string text;
    int64_t redactionCount = 0;
    bool didRedact() const noexcept { return redactionCount > 0; }
    bool operator==(const Result&) const = default;
  };

  struct BlocksResult {
    std::vector<ContextBlock> blocks;
    int64_t redactionCount = 0;
  };

  // One stretch of a text that redaction replaces, in bytes of that text, and what stands in
  // its place.
  struct Span {
    size_t begin = 0;
    size_t end = 0;
    std::string_view marker;
    int64_t replacements = 1;  // a key, and the assignment around it replaced after it, are two
    bool operator==(const Span&) const = default;
  };

  // What redacting a whole text replaces: the stretches, ascending and apart, and the number of
  // replacements made (one stretch may hold several: a key inside a password assignment).
  struct Found {
    std::vector<Span> spans;
    int64_t count = 0;
  };

  // Card numbers first, then each credential pattern in turn on what the previous one left.
  Result redact(std::string_view text) const;
  // The same, as stretches of `text`.
  Found find(std::string_view text) const;
  // The bytes [begin, end) of `whole` as redacting the whole text leaves them: a stretch that
  // reaches into them is its marker, once, however little of it lies inside. The count is that
  // of the replacements these stretches hold. `begin` and `end` are clamped to the text.
  static Result cut(std::string_view whole, const Found& found, size_t begin, size_t end);
  // Where a snippet the search cut from `whole` lies in it: the search adds highlight marks
  // ("«", "»") around matches and an ellipsis ("…") at an end that is not the text's; those are
  // not the text's own. The bytes of `whole` it shows, or nothing when it is not a piece of it.
  static std::optional<std::pair<size_t, size_t>> locate(std::string_view whole, std::string_view snippet);
  // A snippet cut from `whole`, as it may leave: the same piece of the whole text redacted,
  // without highlight marks, with the ellipses the snippet had. A snippet that is no piece of
  // the whole text leaves as the redacted head of the whole text of the same length.
  Result snippet(std::string_view whole, std::string_view snippet) const;

  // What keeps the redactor from being built: a table entry it cannot read (each named by its file
  // and line) or a pattern that does not compile. Empty when it is whole. Until it is, redacting
  // throws, so nothing leaves unredacted.
  static std::vector<std::string> tableProblems();
  // What a program says of them at its start: a line a problem, that nothing is sent to the
  // language model until it is mended; nothing when the tables are whole.
  static std::vector<std::string> tableProblemLines(const std::vector<std::string>& problems);

  // Each block's text redacted, indices and citations kept (snippets stay on the device), with
  // the sum of the counts. A block cut from a longer stored text has that text redacted whole
  // and its piece cut again from the result; the stored text does not travel on.
  BlocksResult redact(const std::vector<ContextBlock>& blocks) const;
};

}  // namespace orlume
