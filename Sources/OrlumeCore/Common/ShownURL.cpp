#include "OrlumeCore/Common/ShownURL.hpp"

namespace orlume {

std::string shownURL(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const size_t scheme = url.find("://");
  const size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
  // The last "@", wherever it is: a malformed URL may hold a "/" inside its password, so the
  // first "/" is no reliable end of the user information.
  const size_t at = url.rfind('@');
  std::string text;
  if (at != std::string_view::npos && at >= authority) {
    text = std::string(url.substr(0, authority)) + std::string(url.substr(at + 1));
  } else {
    text = std::string(url);
  }
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return text;
}

}  // namespace orlume
