#include "OrlumeCore/OSLifecycle/ValueCodingError.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace orlume::json_fields {

namespace {

[[noreturn]] void mismatch(std::string_view what, std::string_view expected) {
  throw ValueCodingError(ValueCodingError::Code::typeMismatch,
                           "expected " + std::string(expected) + " for " + std::string(what));
}

}  // namespace

void requireObject(const nlohmann::json& value, std::string_view what) {
  if (!value.is_object()) mismatch(what, "an object");
}

const nlohmann::json& required(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = optional(object, key);
  if (value == nullptr) {
    throw ValueCodingError(ValueCodingError::Code::keyNotFound,
                             "no value for key \"" + std::string(key) + "\"");
  }
  return *value;
}

const nlohmann::json* optional(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

std::string string(const nlohmann::json& value, std::string_view what) {
  if (!value.is_string()) mismatch(what, "a string");
  return value.get<std::string>();
}

bool boolean(const nlohmann::json& value, std::string_view what) {
  if (!value.is_boolean()) mismatch(what, "a Boolean");
  return value.get<bool>();
}

int64_t int64(const nlohmann::json& value, std::string_view what) {
  if (value.is_number_unsigned()) {
    const auto unsignedValue = value.get<uint64_t>();
    if (unsignedValue > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      throw ValueCodingError(ValueCodingError::Code::dataCorrupted,
                               "the number for " + std::string(what) + " does not fit 64 bits");
    }
    return static_cast<int64_t>(unsignedValue);
  }
  if (!value.is_number_integer()) mismatch(what, "an integer");
  return value.get<int64_t>();
}

int32_t int32(const nlohmann::json& value, std::string_view what) {
  const int64_t wide = int64(value, what);
  if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max()) {
    throw ValueCodingError(ValueCodingError::Code::dataCorrupted,
                             "the number for " + std::string(what) + " does not fit 32 bits");
  }
  return static_cast<int32_t>(wide);
}

double number(const nlohmann::json& value, std::string_view what) {
  if (!value.is_number()) mismatch(what, "a number");
  return value.get<double>();
}

double finite(double value, std::string_view what) {
  if (!std::isfinite(value)) {
    throw ValueCodingError(ValueCodingError::Code::invalidValue,
                           "cannot write the non-finite number " + std::to_string(value) +
                                 " for " + std::string(what));
  }
  return value;
}

}  // namespace orlume::json_fields
