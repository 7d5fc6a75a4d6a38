// The user's language-model key kept in the Secret Service keyring, as one item found by its
// "service" and "account" attributes, with an environment variable as the fallback when the
// keyring has no usable key. A plain value holding no connection: every call opens its own
// conversation with the keyring, so any thread may call it. May block on the keyring (and on an
// unlock prompt when the keyring is locked).
#pragma once

#include <string>

#include "OrlumeCore/Search/APIKeySource.hpp"

namespace orlume {

class KeychainAPIKeySource final : public APIKeySource {
 public:
  static constexpr const char* defaultService = "cc.zunt.orlume";
  static constexpr const char* defaultAccount = "fireworks-api-key";
  static constexpr const char* defaultEnvFallback = "FIREWORKS_API_KEY";
  // What keyring managers show for the item.
  static constexpr const char* itemLabel = "Orlume language-model key";

  KeychainAPIKeySource() = default;

  // The stored key when it is valid UTF-8 and not empty (unchanged, not trimmed), else the
  // environment variable `envFallback` when set and not empty. A keyring that cannot be reached
  // counts as holding no key. Throws RAGError::missingKey naming both places otherwise.
  std::string apiKey() const override;
  // Whether the keyring holds an item for service and account, whatever its content. False when
  // the keyring cannot be reached. Never throws.
  bool hasStoredKey() const noexcept;
  // Saves the key without white space at its ends, replacing the stored one; a key that is
  // empty once trimmed removes the item instead. Throws RAGError::missingKey with what the
  // keyring said.
  void store(const std::string& key) const;
  // Removes the item; no item is not an error. Throws RAGError::missingKey with what the keyring
  // said.
  void clear() const;

  // "Secret Service keyring <service>/<account> or $<envFallback>": where apiKey looks.
  std::string places() const;

  std::string service = defaultService;
  std::string account = defaultAccount;
  std::string envFallback = defaultEnvFallback;
};

}  // namespace orlume
