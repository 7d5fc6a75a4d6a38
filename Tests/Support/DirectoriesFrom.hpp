// The XDG places of a test's own home: read from a fixed set of variables instead of the
// process environment, so a test never reaches the user's folders.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume::testing {

inline XdgDirectories directoriesFrom(std::map<std::string, std::string> variables) {
  return XdgDirectories([variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(std::string(name));
    return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
  });
}

}  // namespace orlume::testing
