#include "OrlumeCore/Observability/GoldenCorpus.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Storage/AtomicFile.hpp"

namespace orlume {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kListKeys[] = {"audio", "audioRejection", "ocr"};

[[noreturn]] void malformed(const std::string& detail) {
  throw GoldenCorpus::Error(GoldenCorpus::Error::Code::malformed, "malformed manifest: " + detail);
}

std::string field(const json& sample, const char* key, const std::string& where) {
  const auto found = sample.find(key);
  if (found == sample.end()) malformed(where + " lacks \"" + key + "\"");
  if (!found->is_string()) malformed(where + " has a non-string \"" + key + "\"");
  return found->get<std::string>();
}

// A sample's file is read as the thing under evaluation, and the manifest may come from
// anyone: a name that leaves the corpus folder ("../", an absolute path) is refused.
const std::string& fileInsideCorpus(const std::string& file, const std::string& where) {
  const fs::path path(file);
  if (file.empty()) malformed(where + " has an empty \"file\"");
  if (file.find('\0') != std::string::npos) malformed(where + " has a \"file\" with a NUL character");
  bool leaves = path.has_root_path();
  for (const fs::path& part : path) leaves = leaves || part == "..";
  if (leaves) malformed(where + " names a file outside the corpus folder: \"" + file + "\"");
  return file;
}

std::vector<GoldenSample> samplesOf(const json& document, const char* key) {
  const auto found = document.find(key);
  if (found == document.end() || found->is_null()) return {};
  if (!found->is_array()) malformed("\"" + std::string(key) + "\" is not an array");
  std::vector<GoldenSample> samples;
  samples.reserve(found->size());
  for (size_t i = 0; i < found->size(); ++i) {
    const json& entry = (*found)[i];
    const std::string where = "\"" + std::string(key) + "\"[" + std::to_string(i) + "]";
    if (!entry.is_object()) malformed(where + " is not an object");
    samples.push_back(
        {.id = field(entry, "id", where), .file = fileInsideCorpus(field(entry, "file", where), where), .expectedText = field(entry, "expectedText", where)});
  }
  return samples;
}

json arrayOf(const std::vector<GoldenSample>& samples) {
  json list = json::array();
  for (const GoldenSample& sample : samples) {
    list.push_back({{"expectedText", sample.expectedText}, {"file", sample.file}, {"id", sample.id}});
  }
  return list;
}

}  // namespace

GoldenCorpus GoldenCorpus::load(const fs::path& root) {
  const fs::path manifest = root / manifestName;
  std::ifstream file(manifest, std::ios::binary);
  if (!file) {
    throw Error(Error::Code::unreadable, "cannot read " + manifest.string() + ": " + std::strerror(errno));
  }
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (file.bad()) throw Error(Error::Code::unreadable, "cannot read " + manifest.string());
  return decode(bytes.str());
}

GoldenCorpus GoldenCorpus::decode(const std::string& text) {
  json document;
  try {
    document = json::parse(text);
  } catch (const json::parse_error& error) {
    malformed("not JSON (byte " + std::to_string(error.byte) + ")");
  }
  if (!document.is_object()) malformed("the top level is not an object");
  GoldenCorpus corpus;
  corpus.audio = samplesOf(document, kListKeys[0]);
  corpus.audioRejection = samplesOf(document, kListKeys[1]);
  corpus.ocr = samplesOf(document, kListKeys[2]);
  return corpus;
}

std::string GoldenCorpus::encode() const {
  // nlohmann's objects keep their keys sorted, which is the manifest's key order.
  const json document = {{"audio", arrayOf(audio)}, {"audioRejection", arrayOf(audioRejection)}, {"ocr", arrayOf(ocr)}};
  return document.dump(2) + "\n";
}

void GoldenCorpus::write(const fs::path& root) const { AtomicFile::writeText(root / manifestName, encode()); }

fs::path GoldenCorpus::url(const GoldenSample& sample, const fs::path& root) { return root / fs::path(sample.file); }

}  // namespace orlume
