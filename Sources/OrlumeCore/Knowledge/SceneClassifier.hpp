// What labels screen frames: one frame in, an ordered list of scene tags out. Implementations
// hold no per-call state and may be called from several threads at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Capture/PixelImage.hpp"
#include "OrlumeCore/Knowledge/SceneTag.hpp"

namespace orlume {

// The label of a frame that shows a web page.
inline constexpr std::string_view kWebPageLabel = "web_page";

// What was in front when a frame was taken, which its picture alone cannot tell.
struct FrameSetting {
  // A web browser was the window in front, or a web address was read from the frame: only then
  // may the frame be a web page. A photo, an icon or a chart looks like one to the picture.
  bool mayShowWebPage = true;
};

// Whether an application id (a window class, a desktop-file id, a Wayland app id) is a web
// browser's, by the built-in list, without letter case; a reverse-domain id also by its last part.
bool isWebBrowser(const std::optional<std::string>& appId);

class SceneClassifier {
 public:
  SceneClassifier() = default;
  virtual ~SceneClassifier() = default;
  SceneClassifier(const SceneClassifier&) = delete;
  SceneClassifier& operator=(const SceneClassifier&) = delete;

  // The frame's tags, best first, possibly none; the store keeps this order as the ranks.
  // Throws when the frame could not be classified at all.
  virtual std::vector<SceneTag> classify(const PixelImage& image) = 0;
  // The same for a frame taken in `setting`: no label the setting rules out. By default the
  // tags of classify(image) without those.
  virtual std::vector<SceneTag> classify(const PixelImage& image, const FrameSetting& setting);
};

}  // namespace orlume
