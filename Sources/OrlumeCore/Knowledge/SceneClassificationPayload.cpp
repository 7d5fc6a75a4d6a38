#include "OrlumeCore/Knowledge/SceneClassificationPayload.hpp"

#include "OrlumeCore/Jobs/JobPayload.hpp"

namespace orlume::SceneClassificationPayload {

std::string encode(int64_t momentId) { return std::to_string(momentId); }

std::optional<int64_t> decode(std::string_view payload) { return parseRowIdPayload(std::string(payload)); }

std::string idempotencyKey(int64_t momentId) { return std::string(idempotencyKeyPrefix) + encode(momentId); }

}  // namespace orlume::SceneClassificationPayload
