// The description of a caught error for a log line: what() of a standard exception, "unknown
// error" for anything else. Any thread.
#pragma once

#include <exception>
#include <string>

namespace orlume {

inline std::string exceptionText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace orlume
