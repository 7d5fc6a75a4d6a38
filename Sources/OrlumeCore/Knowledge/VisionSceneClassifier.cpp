#include "OrlumeCore/Knowledge/VisionSceneClassifier.hpp"

#include <algorithm>

#include "OrlumeCore/Knowledge/ScreenRegions.hpp"

namespace orlume {

namespace {

using F = ScreenFeatures;

double evidenceOf(const VisionSceneClassifier::Ramp& ramp, const ScreenFeatures& features) {
  const double value = features.*(ramp.feature);
  if (ramp.from == ramp.to) return value >= ramp.to ? 1 : 0;
  return std::clamp((value - ramp.from) / (ramp.to - ramp.from), 0.0, 1.0);
}

// Reading the rules: {feature, value giving 0, value giving 1, weight}.
std::vector<VisionSceneClassifier::LabelRule> makeRules() {
  // Enough lines to speak of text at all, on a screen that is not mostly a picture.
  const VisionSceneClassifier::Ramp someText{&F::lineCount, 2, 8};
  const VisionSceneClassifier::Ramp textArea{&F::textCoverage, 0.005, 0.025};
  const VisionSceneClassifier::Ramp notAPicture{&F::photoShare, 0.6, 0.3};
  const VisionSceneClassifier::Ramp monospaced{&F::monospaceRegularity, 0.25, 0.5};
  const VisionSceneClassifier::Ramp proportional{&F::monospaceRegularity, 0.45, 0.2};
  return {
      {"blank", {{&F::uniformShare, 0.97, 0.995}, {&F::lineCount, 4, 0}}, {}, 1},
      {"document",
       {someText, textArea, notAPicture},
       {{&F::backgroundLuma, 120, 180, 2},
        {proportional.feature, proportional.from, proportional.to, 3},
        {&F::leftAlignedShare, 0.5, 0.85, 2},
        {&F::widthVariation, 0.6, 0.25, 2},
        {&F::inkColourShare, 0.3, 0.05, 1},
        {&F::horizontalRules, 6, 2, 1},
        {&F::photoShare, 0.1, 0.02, 1},
        {&F::meanWidthShare, 0.1, 0.25, 1},
        {&F::rightAlignedShare, 0.3, 0.1, 1}}},
      {"code",
       {someText, textArea, notAPicture},
       {{monospaced.feature, monospaced.from, monospaced.to, 3},
        {&F::indentLevels, 1, 3, 2},
        {&F::widthVariation, 0.25, 0.55, 1},
        {&F::inkHueCount, 1, 3, 2}}},
      {"terminal",
       {someText, textArea, notAPicture, {&F::backgroundLuma, 140, 90}},
       {{&F::backgroundLuma, 90, 40, 1},
        {monospaced.feature, monospaced.from, monospaced.to, 3},
        {&F::leftAlignedShare, 0.5, 0.85, 1},
        {&F::inkHueCount, 3, 1, 1}}},
      {"spreadsheet",
       {{&F::crossedHorizontalRules, 3, 8}, {&F::crossedVerticalRules, 2, 5}},
       {{&F::lineCount, 2, 12, 1}, {&F::backgroundLuma, 120, 180, 1}, {&F::photoShare, 0.1, 0.02, 1}},
       0.6},
      {"chat",
       {someText, textArea, notAPicture, {&F::rightAlignedShare, 0.03, 0.12}},
       {{&F::rightAlignedShare, 0.1, 0.3, 3},
        {&F::meanWidthShare, 0.5, 0.25, 2},
        {&F::panelShare, 0.03, 0.15, 2},
        {&F::horizontalRules, 6, 2, 1}}},
      {"web_page",
       {someText, textArea},
       {{&F::photoShare, 0.02, 0.08, 2},
        {&F::photoShare, 0.6, 0.3, 1},
        {&F::panelShare, 0.03, 0.15, 1},
        {&F::heightVariation, 0.1, 0.4, 1},
        {&F::leftAlignedShare, 0.8, 0.5, 1},
        {&F::colourVariety, 0.03, 0.2, 1}}},
      {"chart",
       {{&F::axesLike, 0, 1}, {&F::verticalRules, 5, 2}},
       {{&F::markShare, 0.002, 0.03, 2}, {&F::lineCount, 30, 5, 1}},
       0.5},
      {"photo", {{&F::photoShare, 0.2, 0.55}}, {{&F::letterboxShare, 0.15, 0.05, 1}}, 0.3},
      {"video", {{&F::photoShare, 0.15, 0.45}, {&F::letterboxShare, 0.05, 0.15}}, {}, 1},
  };
}

}  // namespace

const std::vector<VisionSceneClassifier::LabelRule>& VisionSceneClassifier::rules() {
  static const std::vector<LabelRule> table = makeRules();
  return table;
}

std::vector<SceneTag> VisionSceneClassifier::score(const ScreenFeatures& features) {
  std::vector<SceneTag> tags;
  for (const LabelRule& rule : rules()) {
    double confidence = 1;
    for (const Ramp& gate : rule.gates) confidence *= evidenceOf(gate, features);
    double weighted = 0, weights = 0;
    for (const Ramp& term : rule.evidence) {
      weighted += term.weight * evidenceOf(term, features);
      weights += term.weight;
    }
    const double support = weights > 0 ? weighted / weights : 1;
    confidence *= rule.floor + (1 - rule.floor) * support;
    tags.emplace_back(std::string(rule.label), static_cast<float>(std::clamp(confidence, 0.0, 1.0)));
  }
  return tags;
}

std::vector<SceneTag> VisionSceneClassifier::scoreWindows(const std::vector<std::pair<double, ScreenFeatures>>& windows) {
  std::vector<std::pair<double, std::vector<SceneTag>>> scored;
  bool anyShown = false;
  for (const auto& [area, features] : windows) {
    std::vector<SceneTag> tags = score(features);
    const auto best = std::max_element(tags.begin(), tags.end(),
                                       [](const SceneTag& a, const SceneTag& b) { return a.confidence < b.confidence; });
    const bool empty = best != tags.end() && best->label == "blank";
    anyShown = anyShown || !empty;
    scored.emplace_back(empty ? -area : area, std::move(tags));
  }
  std::vector<SceneTag> combined;
  double total = 0;
  for (const auto& [signedArea, tags] : scored) {
    // An empty pane (a negative area here) counts only where every window is one.
    if (anyShown && signedArea < 0) continue;
    const double weight = std::abs(signedArea);
    if (combined.empty()) {
      combined = tags;
      for (SceneTag& tag : combined) tag.confidence = 0;
    }
    for (size_t i = 0; i < tags.size(); ++i) combined[i].confidence += static_cast<float>(weight * tags[i].confidence);
    total += weight;
  }
  for (SceneTag& tag : combined) tag.confidence = total > 0 ? static_cast<float>(tag.confidence / total) : 0.0f;
  return combined;
}

std::vector<SceneTag> VisionSceneClassifier::choose(std::vector<SceneTag> tags, float minConfidence, size_t topK) {
  std::stable_sort(tags.begin(), tags.end(), [](const SceneTag& a, const SceneTag& b) { return a.confidence > b.confidence; });
  std::vector<SceneTag> chosen;
  for (const SceneTag& tag : tags) {
    if (chosen.size() >= topK) break;
    if (tag.confidence >= minConfidence) chosen.push_back(tag);
  }
  return chosen;
}

std::vector<SceneTag> VisionSceneClassifier::select(const ScreenFeatures& features) const {
  return choose(score(features), minConfidence_, topK_);
}

std::vector<SceneTag> VisionSceneClassifier::classify(const PixelImage& image) {
  const std::vector<ScreenRegions::Area> regions = ScreenRegions::of(image);
  if (regions.size() == 1 && regions.front() == ScreenRegions::Area{0, 0, image.width(), image.height()}) {
    return select(ScreenFeatures::measure(image));
  }
  std::vector<std::pair<double, ScreenFeatures>> windows;
  for (const ScreenRegions::Area& area : regions) {
    windows.emplace_back(static_cast<double>(area.width * area.height),
                         ScreenFeatures::measure(*ScreenRegions::crop(image, area)));
  }
  return choose(scoreWindows(windows), minConfidence_, topK_);
}

std::vector<SceneTag> VisionSceneClassifier::classify(const PixelImage& image, const FrameSetting& setting) {
  if (setting.mayShowWebPage) return classify(image);
  // Without a browser in front the look of a page (text beside pictures and panels) is a photo
  // viewer's, an icon grid's or a chart's: what the frame shows is among the other labels.
  std::vector<SceneTag> every = VisionSceneClassifier(0.0f, rules().size()).classify(image);
  std::erase_if(every, [](const SceneTag& tag) { return tag.label == kWebPageLabel; });
  return choose(std::move(every), minConfidence_, topK_);
}

}  // namespace orlume
