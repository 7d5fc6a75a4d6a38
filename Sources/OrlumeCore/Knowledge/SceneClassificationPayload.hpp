// The job constants of scene classification: job type, payload and idempotency key of the one
// job per moment. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlume {

inline constexpr std::string_view sceneClassificationJobType = "scene_classification";

namespace SceneClassificationPayload {

inline constexpr std::string_view idempotencyKeyPrefix = "scene:";
inline constexpr int64_t priority = 0;
inline constexpr int64_t maxAttempts = 5;

// The moment id as decimal text.
std::string encode(int64_t momentId);
// An optional "+" or "-" then digits only, within 64 bits; nothing otherwise.
std::optional<int64_t> decode(std::string_view payload);
// "scene:" followed by the decimal id.
std::string idempotencyKey(int64_t momentId);

}  // namespace SceneClassificationPayload

}  // namespace orlume
