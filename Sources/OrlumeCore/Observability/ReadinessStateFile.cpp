#include "OrlumeCore/Observability/ReadinessStateFile.hpp"

#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Storage/AtomicFile.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"

namespace orlume {

namespace fs = std::filesystem;

fs::path ReadinessStateFile::url(const XdgDirectories& directories) {
  return OrlumeStore::defaultDatabaseURL(directories).parent_path() / folderName / fileName;
}

std::string ReadinessStateFile::encode(const ReadinessState& state) {
  const nlohmann::json document = state;
  // nlohmann's objects keep their keys sorted. Text that is not valid UTF-8 (a failure message
  // from elsewhere) is replaced rather than failing the write, which would silence the daemon's
  // heartbeat.
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ReadinessState ReadinessStateFile::decode(const std::string& bytes) {
  return nlohmann::json::parse(bytes).get<ReadinessState>();
}

void ReadinessStateFile::write(const ReadinessState& state, const std::optional<fs::path>& location) {
  const fs::path target = location ? *location : url();
  fs::create_directories(target.parent_path());
  AtomicFile::writeText(target, encode(state));
}

std::optional<ReadinessState> ReadinessStateFile::read(const std::optional<fs::path>& location) {
  try {
    const fs::path source = location ? *location : url();
    std::ifstream file(source, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (file.bad()) return std::nullopt;
    return decode(bytes.str());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace orlume
