// Cleans text before it leaves the machine for the cloud language model: payment-card numbers
// become "«pan-redacted»" and credential-shaped text (service keys, access tokens, signed web
// tokens, private-key markers, password or token assignments, long base64 runs) "«redacted»",
// with a count of the replacements. A key family's prefix followed by any piece of key material
// is a key, however short the piece, and a long run of key characters mixing letters and digits
// on the next line is taken as its rest (a terminal wrapped it, another window's words were read
// in between). Stateless and never fails; the patterns are compiled once
// per process (safely on first use from several threads), so any thread may call it.
#pragma once

#include <cstdint>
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

  // Card numbers first, then each credential pattern in turn on what the previous one left.
  Result redact(std::string_view text) const;
  // Each block's text redacted, indices and citations kept (snippets stay on the device), with
  // the sum of the counts.
  BlocksResult redact(const std::vector<ContextBlock>& blocks) const;
};

}  // namespace orlume
