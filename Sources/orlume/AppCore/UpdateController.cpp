#include "orlume/AppCore/UpdateController.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "OrlumeCore/Observability/ReadinessStateFile.hpp"

namespace orlume::app {

namespace fs = std::filesystem;

namespace {

// Invalid UTF-8 becomes U+FFFD, one replacement per bad byte, so the log line stays readable.
std::string validUtf8(const std::string& bytes) {
  std::string text;
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    bool valid = length > 0 && i + length <= bytes.size();
    for (size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 0x2;
    if (valid && length > 1) {
      // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8 either.
      uint32_t cp = lead & (0x7F >> length);
      for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
      static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = cp >= smallest[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (valid) {
      text.append(bytes, i, length);
      i += length;
    } else {
      text += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return text;
}

}  // namespace

SystemUpdater makeSystemUpdater() {
  return SystemUpdater{nullptr, "updates come from the system's package manager"};
}

std::optional<fs::path> UpdateMarker::defaultURL(const XdgDirectories& directories) {
  try {
    return ReadinessStateFile::url(directories).parent_path() / fileName;
  } catch (...) {
    return std::nullopt;
  }
}

void UpdateMarker::write(std::string_view displayVersion) const noexcept {
  if (!url_) return;
  try {
    std::error_code ignored;
    fs::create_directories(url_->parent_path(), ignored);
    std::ofstream out(*url_, std::ios::binary | std::ios::trunc);
    out.write(displayVersion.data(), static_cast<std::streamsize>(displayVersion.size()));
  } catch (...) {
  }
}

std::optional<std::string> UpdateMarker::restartDaemonAfterUpdateIfNeeded(const std::function<bool()>& kickstart) const {
  if (!url_) return std::nullopt;
  std::ifstream in(*url_, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  in.close();
  const std::string version = validUtf8(bytes);
  try {
    kickstart();
  } catch (...) {
  }
  std::error_code ignored;
  fs::remove(*url_, ignored);
  return version.empty() ? std::string("updated") : version;
}

std::string UpdateController::currentVersion() { return "—"; }

std::string UpdateController::appliedUpdateLine(std::string_view version) {
  return "Orlume: applied update " + std::string(version) + " — restarted daemon onto the new binary (#203)";
}

}  // namespace orlume::app
