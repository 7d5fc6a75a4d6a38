// Where the user's language-model key comes from. Implementations are plain values that may be
// called from any thread.
#pragma once

#include <string>

namespace orlume {

class APIKeySource {
 public:
  virtual ~APIKeySource() = default;
  // The key, unchanged. Throws RAGError::missingKey naming where a key was looked for.
  virtual std::string apiKey() const = 0;
};

}  // namespace orlume
