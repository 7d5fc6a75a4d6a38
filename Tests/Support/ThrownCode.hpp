// The code of the error a piece of test code throws, for tables of failure cases: nothing when
// it returns normally; any other exception reaches the test unchanged.
#pragma once

#include <functional>
#include <optional>

namespace orlume::testing {

template <class Error>
std::optional<typename Error::Code> thrownCode(const std::function<void()>& body) {
  try {
    body();
  } catch (const Error& error) {
    return error.code();
  }
  return std::nullopt;
}

}  // namespace orlume::testing
