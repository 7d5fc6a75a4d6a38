#include "OrlumeCore/Knowledge/SceneClassifier.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "OrlumeCore/Knowledge/Lexicon.hpp"

namespace orlume {

std::vector<SceneTag> SceneClassifier::classify(const PixelImage& image, const FrameSetting& setting) {
  std::vector<SceneTag> tags = classify(image);
  if (!setting.mayShowWebPage) {
    std::erase_if(tags, [](const SceneTag& tag) { return tag.label == kWebPageLabel; });
  }
  return tags;
}

bool isWebBrowser(const std::optional<std::string>& appId) {
  // The list writes ids as the programs give them; they are matched without letter case.
  static const std::unordered_set<std::string> browsers = [] {
    std::unordered_set<std::string> lowered;
    for (std::string entry : lexiconEntries("web-browsers.txt")) {
      std::transform(entry.begin(), entry.end(), entry.begin(), [](unsigned char c) { return std::tolower(c); });
      lowered.insert(std::move(entry));
    }
    return lowered;
  }();
  if (!appId) return false;
  std::string id = *appId;
  std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::tolower(c); });
  // A desktop file by its name, a reverse-domain id ("org.mozilla.firefox") also by its last part.
  if (id.ends_with(".desktop")) id.resize(id.size() - 8);
  if (browsers.contains(id)) return true;
  const size_t dot = id.rfind('.');
  return dot != std::string::npos && browsers.contains(id.substr(dot + 1));
}

}  // namespace orlume
