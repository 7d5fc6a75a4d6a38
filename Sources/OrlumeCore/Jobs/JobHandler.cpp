#include "OrlumeCore/Jobs/JobHandler.hpp"

namespace orlume {

std::string jobErrorText(const std::exception& error) {
  const char* text = error.what();
  return text && *text ? std::string(text) : std::string("unknown error");
}

std::vector<std::exception_ptr> JobHandler::handleBatch(const std::vector<Job>& jobs) {
  std::vector<std::exception_ptr> outcomes(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    try {
      handle(jobs[i]);
    } catch (...) {
      outcomes[i] = std::current_exception();
    }
  }
  return outcomes;
}

}  // namespace orlume
