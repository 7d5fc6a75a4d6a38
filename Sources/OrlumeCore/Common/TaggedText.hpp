// The text a language model was asked to put between "<name>" and "</name>": models wrap their
// answers in such tags, and whatever they write around them is commentary. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orlume {

// The text between the first "<name>" and the first "</name>" after it (exact, case-sensitive),
// trimmed of white space and line breaks; nothing when either tag is missing or the text between
// them is blank.
std::optional<std::string> taggedText(std::string_view reply, std::string_view name);

}  // namespace orlume
