// The error of reading or writing the status values that travel as JSON (grants, model states,
// launch registration, the readiness document), and the small field readers that raise it. A
// reader that meets a value of the wrong shape throws; nothing is ever guessed or defaulted.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace orlume {

class ValueCodingError : public std::runtime_error {
 public:
  // invalidValue: a value that JSON cannot represent was given to a writer.
  enum class Code { typeMismatch, keyNotFound, dataCorrupted, invalidValue };

  ValueCodingError(Code code, const std::string& description)
      : std::runtime_error(description), code_(code) {}

  Code code() const noexcept { return code_; }

 private:
  Code code_;
};

namespace json_fields {

// Throws typeMismatch unless `value` is an object.
void requireObject(const nlohmann::json& value, std::string_view what);
// The value under `key`; keyNotFound when the key is missing or null.
const nlohmann::json& required(const nlohmann::json& object, std::string_view key);
// The value under `key`, or nullptr when the key is missing or null.
const nlohmann::json* optional(const nlohmann::json& object, std::string_view key);

// Typed reads; typeMismatch for another JSON type, dataCorrupted for an integer that does not
// fit its width.
std::string string(const nlohmann::json& value, std::string_view what);
bool boolean(const nlohmann::json& value, std::string_view what);
int64_t int64(const nlohmann::json& value, std::string_view what);
int32_t int32(const nlohmann::json& value, std::string_view what);
double number(const nlohmann::json& value, std::string_view what);

// For writers: throws invalidValue for NaN and infinities, which JSON cannot carry.
double finite(double value, std::string_view what);

}  // namespace json_fields

}  // namespace orlume
