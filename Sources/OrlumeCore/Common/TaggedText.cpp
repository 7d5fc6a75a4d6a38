#include "OrlumeCore/Common/TaggedText.hpp"

#include "OrlumeCore/Common/UnicodeScalars.hpp"

namespace orlume {

std::optional<std::string> taggedText(std::string_view reply, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const size_t begin = reply.find(open);
  if (begin == std::string_view::npos) return std::nullopt;
  const size_t inner = begin + open.size();
  const size_t end = reply.find(close, inner);
  if (end == std::string_view::npos) return std::nullopt;
  std::string text = UnicodeScalars::trimmed(reply.substr(inner, end - inner));
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace orlume
