#include "OrlumeCore/Crypto/KeyFingerprint.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orlume {
namespace {

TEST(KeyFingerprint, IsTheFirstSixBytesOfTheKeysSha256InLowerCaseHex) {
  std::vector<uint8_t> counting(32);
  for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i);
  struct Case {
    std::vector<uint8_t> key;
    const char* fingerprint;
  };
  const Case cases[] = {
      {std::vector<uint8_t>(32, 0x00), "66687aadf862"},
      {std::vector<uint8_t>(32, 0xff), "af9613760f72"},
      {counting, "630dcd2966c4"},
  };
  for (const Case& c : cases) EXPECT_EQ(keyFingerprint(SymmetricKey(c.key)), c.fingerprint);
}

}  // namespace
}  // namespace orlume
