#include "OrlumeCore/Crypto/KeyStoreError.hpp"

namespace orlume {

KeyStoreError KeyStoreError::keychain(int32_t status, std::string_view detail, KeyServiceCondition condition) {
  std::string text = "keychain error " + std::to_string(status);
  if (!detail.empty()) text += ": " + std::string(detail);
  return KeyStoreError(Code::keychain, status, text, condition);
}

KeyStoreError KeyStoreError::unexpectedData() {
  return KeyStoreError(Code::unexpectedData, 0, "keychain returned unexpected data", KeyServiceCondition::usable);
}

}  // namespace orlume
