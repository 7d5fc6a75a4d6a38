#include "OrlumeCore/Jobs/JobHandler.hpp"

namespace orlume {

std::string jobErrorText(const std::exception& error) {
  const char* text = error.what();
  return text && *text ? std::string(text) : std::string("unknown error");
}

}  // namespace orlume
