// Places, writes and reads "state/readiness.json" beside the database. The daemon is the one
// writer; the app reads at any time. Writes replace the file atomically, so a reader sees the
// old or the new document whole. Stateless; any thread may call it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "OrlumeCore/Observability/ReadinessState.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume {

class ReadinessStateFile {
 public:
  static constexpr const char* folderName = "state";
  static constexpr const char* fileName = "readiness.json";

  // <database folder>/state/readiness.json. Throws what the database-location lookup throws.
  static std::filesystem::path url(const XdgDirectories& directories = XdgDirectories());

  // The document: one compact JSON object with sorted keys and absent values left out. Throws
  // ValueCodingError for a value JSON cannot carry (a non-finite number).
  static std::string encode(const ReadinessState& state);
  // Throws ValueCodingError or nlohmann::json::exception for a document that is not a state.
  static ReadinessState decode(const std::string& bytes);

  // Creates the "state" folder when needed, then replaces the file. Throws on any failure
  // (location, folder, encoding, writing), leaving an earlier file in place.
  static void write(const ReadinessState& state,
                    const std::optional<std::filesystem::path>& location = std::nullopt);
  // Nothing when the location cannot be found or the file is missing, unreadable or not a
  // state document. Never throws and logs nothing.
  static std::optional<ReadinessState> read(const std::optional<std::filesystem::path>& location = std::nullopt);

  ReadinessStateFile() = delete;
};

}  // namespace orlume
