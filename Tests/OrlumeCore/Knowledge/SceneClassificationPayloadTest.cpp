#include "OrlumeCore/Knowledge/SceneClassificationPayload.hpp"

#include <gtest/gtest.h>

namespace orlume {
namespace {


TEST(SceneClassificationPayloadTest, DecodesSignedDecimalIdsOnly) {
  const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
      {"42", 42},
      {"+42", 42},
      {"-7", -7},
      {"0042", 42},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"42a", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {" 42", std::nullopt},
      {"4 2", std::nullopt},
      {"0x2A", std::nullopt},
      {"٤٢", std::nullopt},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(SceneClassificationPayload::decode(text), id) << text;
}

TEST(SceneClassificationPayloadTest, EncodesTheIdAndItsKey) {
  EXPECT_EQ(SceneClassificationPayload::encode(1700000000000000123), "1700000000000000123");
  EXPECT_EQ(SceneClassificationPayload::encode(-5), "-5");
  EXPECT_EQ(SceneClassificationPayload::idempotencyKey(42), "scene:42");
  EXPECT_EQ(sceneClassificationJobType, "scene_classification");
  for (const int64_t id : {int64_t{0}, int64_t{42}, INT64_MIN, INT64_MAX}) {
    EXPECT_EQ(SceneClassificationPayload::decode(SceneClassificationPayload::encode(id)), id);
  }
}

}  // namespace
}  // namespace orlume
