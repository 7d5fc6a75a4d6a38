#include "Support/FixedDate.hpp"

#include <filesystem>
#include <stdexcept>

namespace orlume::testing {

void startAtFixedDate(ChildProcess::Environment& environment, const std::string& localTime,
                      const std::string& timeZone) {
  const std::string library = ORLUME_FAKETIME_LIBRARY;
  if (library.empty() || !std::filesystem::exists(library)) {
    throw std::runtime_error("the time-faking library is missing (Debian package libfaketime): '" + library + "'");
  }
  auto& preload = environment["LD_PRELOAD"];
  preload = preload.empty() ? library : library + ":" + preload;
  // "@" starts the clock there and lets it run, as a real clock would.
  environment["FAKETIME"] = "@" + localTime;
  environment["DONT_FAKE_MONOTONIC"] = "1";
  environment["TZ"] = timeZone;
}

}  // namespace orlume::testing
