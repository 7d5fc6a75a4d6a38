#include "OrlumeCore/Speech/SpeechModel.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "OrlumeCore/Common/ShownURL.hpp"

namespace orlume {

std::string SpeechModel::fileName() const { return "ggml-" + id + ".bin"; }

std::string SpeechModel::relativePath() const { return id + "/" + fileName(); }

const std::vector<SpeechModel>& knownSpeechModels() {
  static const std::vector<SpeechModel> models{
      {"base.en", 147'964'211, "137c40403d78fd54d454da0f9bd998f78703390c"},
      {"small.en", 487'614'201, "db8a495a91d927739e50b3fc1cc4c6b8f6c2d022"},
      {"large-v3-turbo-q5_0", 574'041'195, "e050f7970618a659205450ad97eb95a18d69c9ee"},
  };
  return models;
}

std::optional<SpeechModel> speechModel(std::string_view id) {
  for (const SpeechModel& model : knownSpeechModels()) {
    if (model.id == id) return model;
  }
  return std::nullopt;
}

std::string modelBaseURL(const std::optional<std::string>& environmentValue) {
  if (!environmentValue || environmentValue->empty()) return std::string(defaultModelBaseURL);
  std::string url = *environmentValue;
  const bool web = url.starts_with("http://") || url.starts_with("https://");
  bool clean = true;
  for (const unsigned char c : url) clean = clean && c > 0x20 && c != 0x7f;
  const size_t schemeEnd = url.find("://") + 3;
  if (!web || !clean || url.size() <= schemeEnd || url[schemeEnd] == '/') {
    throw std::invalid_argument(std::string(modelBaseURLVariable) + " must be an http:// or https:// URL, not \"" +
                                shownURL(url) + "\"");
  }
  while (url.ends_with('/')) url.pop_back();
  return url;
}

SpeechModel speechModelInUse(const std::optional<std::string>& environmentValue) {
  if (!environmentValue || environmentValue->empty()) return *speechModel(defaultSpeechModelId);
  const std::string& value = *environmentValue;
  const auto malformed = [&value] {
    return std::invalid_argument(std::string(speechModelVariable) +
                                 " must read \"<id>,<size in bytes>,<40 hex digits of SHA-1>\", not \"" + value + "\"");
  };
  const size_t first = value.find(',');
  const size_t second = first == std::string::npos ? first : value.find(',', first + 1);
  if (second == std::string::npos) throw malformed();
  SpeechModel model;
  model.id = value.substr(0, first);
  const std::string size = value.substr(first + 1, second - first - 1);
  model.sha1 = value.substr(second + 1);
  // The id becomes a folder and a file name: letters, digits, '.', '-' and '_' only, no "..".
  const bool idSafe = !model.id.empty() && model.id.size() <= 64 && model.id.find("..") == std::string::npos &&
                      model.id.front() != '.' &&
                      std::all_of(model.id.begin(), model.id.end(), [](unsigned char c) {
                        return std::isalnum(c) || c == '.' || c == '-' || c == '_';
                      });
  const bool sizeDigits = !size.empty() && size.size() <= 15 &&
                          std::all_of(size.begin(), size.end(), [](unsigned char c) { return std::isdigit(c); });
  const bool shaHex = model.sha1.size() == 40 && std::all_of(model.sha1.begin(), model.sha1.end(), [](unsigned char c) {
                        return std::isdigit(c) || (c >= 'a' && c <= 'f');
                      });
  if (!idSafe || !sizeDigits || !shaHex) throw malformed();
  model.sizeBytes = std::stoll(size);
  if (model.sizeBytes <= 0) throw malformed();
  return model;
}

std::string modelURL(const SpeechModel& model, std::string_view baseURL) {
  return std::string(baseURL) + "/" + model.fileName();
}

}  // namespace orlume
