// The cloud language model as the daemon and its commands choose it: the model named by the
// caller, else by FIREWORKS_MODEL (taken as it stands, even empty), else the client's default;
// the key from the given source (by default the user's keyring, else FIREWORKS_API_KEY), asked
// when the model is chosen and again before every request, so that a key removed meanwhile is
// never sent and one replaced is sent at once. May block on the keyring.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "OrlumeCore/Search/APIKeySource.hpp"
#include "OrlumeCore/Search/FireworksLLMClient.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume::daemon {

inline constexpr const char* modelNameVariable = "FIREWORKS_MODEL";

std::string cloudModelName(const std::optional<std::string>& requested, const XdgDirectories::Environment& environment);

// Null when no key is configured now; the key's absence is the only failure swallowed.
std::shared_ptr<FireworksLLMClient> cloudLanguageModel(const std::optional<std::string>& requested,
                                                       const XdgDirectories::Environment& environment,
                                                       std::shared_ptr<const APIKeySource> keys);
// The same with the key from the keyring.
std::shared_ptr<LLMClient> cloudLanguageModel(const std::optional<std::string>& requested,
                                              const XdgDirectories::Environment& environment);

}  // namespace orlume::daemon
