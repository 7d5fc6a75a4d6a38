#include "OrlumeCore/Knowledge/SceneClassificationPayload.hpp"

#include "OrlumeCore/Common/DecimalText.hpp"

namespace orlume::SceneClassificationPayload {

std::string encode(int64_t momentId) { return std::to_string(momentId); }

std::optional<int64_t> decode(std::string_view payload) { return parseSignedDecimal(payload); }

std::string idempotencyKey(int64_t momentId) { return std::string(idempotencyKeyPrefix) + encode(momentId); }

}  // namespace orlume::SceneClassificationPayload
