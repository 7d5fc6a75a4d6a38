#include "OrlumeCore/Knowledge/VisionSceneClassifier.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include "OrlumeCore/Knowledge/ScreenRegions.hpp"
#include "Support/SceneScreens.hpp"

namespace orlume {
namespace {

std::string describe(const ScreenFeatures& f) {
  std::ostringstream out;
  out << "uniform=" << f.uniformShare << " bg=" << f.backgroundLuma << " colours=" << f.colourVariety
      << " photo=" << f.photoShare << " panels=" << f.panelShare << " marks=" << f.markShare
      << " letterbox=" << f.letterboxShare << " lines=" << f.lineCount << " coverage=" << f.textCoverage
      << " left=" << f.leftAlignedShare << " right=" << f.rightAlignedShare << " indents=" << f.indentLevels
      << " widthVar=" << f.widthVariation << " meanWidth=" << f.meanWidthShare << " heightVar=" << f.heightVariation
      << " mono=" << f.monospaceRegularity << " inkColour=" << f.inkColourShare << " hues=" << f.inkHueCount
      << " hRules=" << f.horizontalRules << " vRules=" << f.verticalRules << " crossedH=" << f.crossedHorizontalRules
      << " crossedV=" << f.crossedVerticalRules << " axes=" << f.axesLike << "\n";
  for (const SceneTag& tag : VisionSceneClassifier::score(f)) out << "  " << tag.label << "=" << tag.confidence;
  return out.str();
}

struct Scene {
  const char* name;
  std::function<std::shared_ptr<const PixelImage>(int, int)> draw;
  const char* label;
};

// A failing case is reported by its name, not as the bytes of the struct.
void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name << " screen"; }

class RenderedScreens : public ::testing::TestWithParam<Scene> {};

TEST_P(RenderedScreens, GetTheirKindAsTopLabel) {
  const Scene& scene = GetParam();
  // Full HD and a smaller window-sized frame: the features do not depend on the size.
  for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{1280, 800}}) {
    const auto image = scene.draw(width, height);
    const ScreenFeatures features = ScreenFeatures::measure(*image);
    const std::vector<SceneTag> tags = VisionSceneClassifier(0.15f, 3).classify(*image);
    ASSERT_FALSE(tags.empty()) << describe(features);
    EXPECT_EQ(tags.front().label, scene.label) << width << "x" << height << " " << describe(features);
    EXPECT_GE(tags.front().confidence, 0.5f) << describe(features);
    // Clearly ahead of the runner-up, not by a hair.
    if (tags.size() > 1) {
      EXPECT_GE(tags[0].confidence - tags[1].confidence, 0.15f) << describe(features);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RenderedScreens,
    ::testing::Values(Scene{"document", [](int w, int h) { return testing::documentScreen(w, h); }, "document"},
                      Scene{"terminal", [](int w, int h) { return testing::terminalScreen(w, h); }, "terminal"},
                      Scene{"code", [](int w, int h) { return testing::codeEditorScreen(w, h); }, "code"},
                      Scene{"spreadsheet", [](int w, int h) { return testing::spreadsheetScreen(w, h); }, "spreadsheet"},
                      Scene{"chat", [](int w, int h) { return testing::chatScreen(w, h); }, "chat"},
                      Scene{"web", [](int w, int h) { return testing::webPageScreen(w, h); }, "web_page"},
                      Scene{"chart", [](int w, int h) { return testing::chartScreen(w, h); }, "chart"},
                      Scene{"photo", [](int w, int h) { return testing::photoScreen(w, h); }, "photo"},
                      Scene{"video", [](int w, int h) { return testing::videoScreen(w, h); }, "video"},
                      Scene{"blank", [](int w, int h) { return testing::blankScreen(w, h); }, "blank"}),
    [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

// A page's look (text beside a picture and panels) is a photo viewer's or an icon grid's too: in a
// frame taken with no browser in front the page's label is left out and the next labels take the
// places, up to the same number; with a browser the page is what it is.
TEST(VisionSceneClassifierTest, AFrameWithNoBrowserInFrontIsNoWebPage) {
  const auto image = testing::webPageScreen(1920, 1080);
  VisionSceneClassifier classifier(0.0f, 3);
  const std::vector<SceneTag> inBrowser = classifier.classify(*image, FrameSetting{true});
  ASSERT_FALSE(inBrowser.empty());
  EXPECT_EQ(inBrowser.front().label, "web_page");
  EXPECT_EQ(classifier.classify(*image), inBrowser);
  // A caller that knows nothing of the setting gets what the picture shows.
  EXPECT_EQ(classifier.classify(*image, FrameSetting{}), inBrowser);
  const std::vector<SceneTag> elsewhere = classifier.classify(*image, FrameSetting{false});
  ASSERT_EQ(elsewhere.size(), 3u);
  for (const SceneTag& tag : elsewhere) EXPECT_NE(tag.label, "web_page");
  // The other labels keep their order.
  EXPECT_EQ(elsewhere[0], inBrowser[1]);
  EXPECT_EQ(elsewhere[1], inBrowser[2]);
}

// Screens of several windows, or of one window on a desktop: each window is what the screen
// shows, not the desktop's frames, bars and title bars around them (read as a grid, or as a page
// of mixed headings and panels).
TEST(VisionSceneClassifierTest, WindowsOnADesktopGetTheKindOfWhatTheyShow) {
  using Draw = std::function<std::shared_ptr<const PixelImage>(int, int)>;
  const Draw terminal = [](int w, int h) { return testing::terminalScreen(w, h); };
  const Draw editor = [](int w, int h) { return testing::codeEditorScreen(w, h); };
  const struct {
    const char* name;
    Draw draw;
    std::set<std::string> top;   // the first label is one of these
    std::set<std::string> also;  // and these are among the labels
  } cases[] = {
      {"an editor and two terminals tiled", [](int w, int h) { return testing::tiledDesktopScreen(w, h); },
       {"terminal", "code"}, {"terminal", "code"}},
      {"a terminal floating on a desktop",
       [terminal](int w, int h) { return testing::floatingWindowScreen(w, h, terminal); }, {"terminal"}, {}},
      {"an editor floating on a desktop",
       [editor](int w, int h) { return testing::floatingWindowScreen(w, h, editor); }, {"code"}, {}},
  };
  for (const auto& c : cases) {
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{1280, 800}}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width) + "x" + std::to_string(height));
      const auto image = c.draw(width, height);
      const std::vector<SceneTag> tags = VisionSceneClassifier(0.15f, 3).classify(*image);
      std::string features = describe(ScreenFeatures::measure(*image));
      for (const auto& a : ScreenRegions::of(*image)) {
        features += "\nREGION " + std::to_string(a.left) + "," + std::to_string(a.top) + " " + std::to_string(a.width) + "x" +
                    std::to_string(a.height) + " " + describe(ScreenFeatures::measure(*ScreenRegions::crop(*image, a)));
      }
      for (const SceneTag& tag : tags) features += "\nTAG " + tag.label + "=" + std::to_string(tag.confidence);
      ASSERT_FALSE(tags.empty()) << features;
      EXPECT_TRUE(c.top.contains(tags.front().label)) << tags.front().label << " " << features;
      std::set<std::string> labels;
      for (const SceneTag& tag : tags) labels.insert(tag.label);
      for (const std::string& label : c.also) EXPECT_TRUE(labels.contains(label)) << label << " " << features;
      for (const char* wrong : {"web_page", "spreadsheet"}) {
        EXPECT_FALSE(labels.contains(wrong)) << wrong << " " << features;
      }
    }
  }
}

// Windows over each other: their edges and title bars run across the screen both ways and the
// screen is no grid of cells, yet an hour of terminals, editors and small windows was counted
// as sheets. Only rules that cross each other, as a sheet's do, make a sheet: an edge stops
// where the window over it begins. A sheet among such windows is still a sheet.
TEST(VisionSceneClassifierTest, OverlappingWindowsEdgesAreNoSheetsRuledLines) {
  using Draw = std::function<std::shared_ptr<const PixelImage>(int, int)>;
  const Draw terminal = [](int w, int h) { return testing::terminalScreen(w, h); };
  const Draw editor = [](int w, int h) { return testing::codeEditorScreen(w, h); };
  const Draw dialog = [](int w, int h) { return testing::smallDialogScreen(w, h); };
  const Draw sheet = [](int w, int h) { return testing::spreadsheetScreen(w, h); };
  const struct {
    const char* name;
    int count;
    double share;
    Draw content;
    bool isSheet;
  } cases[] = {
      {"three terminals", 3, 0.5, terminal, false},
      {"four terminals", 4, 0.45, terminal, false},
      {"three editors", 3, 0.55, editor, false},
      {"five small dialogs", 5, 0.3, dialog, false},
      {"eight small dialogs", 8, 0.25, dialog, false},
      {"three sheets", 3, 0.55, sheet, true},
  };
  for (const auto& c : cases) {
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{1280, 800}}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width) + "x" + std::to_string(height));
      const auto image = testing::overlappingWindowsScreen(width, height, c.count, c.share, c.content);
      const std::vector<SceneTag> tags = VisionSceneClassifier(0.15f, 3).classify(*image);
      std::string features = describe(ScreenFeatures::measure(*image));
      for (const SceneTag& tag : tags) features += "\nTAG " + tag.label + "=" + std::to_string(tag.confidence);
      std::set<std::string> labels;
      for (const SceneTag& tag : tags) labels.insert(tag.label);
      EXPECT_EQ(labels.contains("spreadsheet"), c.isSheet) << features;
    }
  }
}

TEST(VisionSceneClassifierTest, KeepsTagsFromTheMinimumConfidenceUpBestFirstAtMostTopK) {
  const std::vector<SceneTag> scored = {{"a", 0.149f}, {"b", 0.15f}, {"c", 0.9f}, {"d", 0.4f}, {"e", 0.4f},
                                        {"f", 0.3f}};
  using C = VisionSceneClassifier;
  EXPECT_EQ(C::choose(scored, 0.15f, 3), (std::vector<SceneTag>{{"c", 0.9f}, {"d", 0.4f}, {"e", 0.4f}}));
  EXPECT_EQ(C::choose(scored, 0.15f, 10),
            (std::vector<SceneTag>{{"c", 0.9f}, {"d", 0.4f}, {"e", 0.4f}, {"f", 0.3f}, {"b", 0.15f}}));
  EXPECT_EQ(C::choose(scored, 0.149f, 10).back(), (SceneTag{"a", 0.149f}));
  EXPECT_TRUE(C::choose(scored, 0.15f, 0).empty());
  EXPECT_TRUE(C::choose(scored, 0.95f, 3).empty());
}

TEST(VisionSceneClassifierTest, TopKZeroNeverReturnsATagAndConfidencesStayWithinZeroAndOne) {
  const auto image = testing::documentScreen(640, 400);
  EXPECT_TRUE(VisionSceneClassifier(0.15f, 0).classify(*image).empty());
  for (const auto& draw : {testing::documentScreen, testing::photoScreen, testing::blankScreen}) {
    for (const SceneTag& tag : VisionSceneClassifier::score(ScreenFeatures::measure(*draw(640, 400)))) {
      EXPECT_GE(tag.confidence, 0.0f) << tag.label;
      EXPECT_LE(tag.confidence, 1.0f) << tag.label;
    }
  }
}

TEST(VisionSceneClassifierTest, EveryRuleHasADistinctLabelThatIsNoSentinel) {
  std::set<std::string> labels;
  for (const auto& rule : VisionSceneClassifier::rules()) {
    EXPECT_TRUE(labels.insert(std::string(rule.label)).second) << rule.label;
    EXPECT_NE(rule.label, unclassifiableSceneLabel);
    EXPECT_NE(rule.label, noFrameSceneLabel);
  }
  EXPECT_EQ(labels, (std::set<std::string>{"blank", "document", "code", "terminal", "spreadsheet", "chat",
                                           "web_page", "chart", "photo", "video"}));
}

TEST(VisionSceneClassifierTest, AHighDensityScreenReadsLikeItsOrdinaryTwin) {
  const auto image = testing::highDensityDocumentScreen();
  const std::vector<SceneTag> tags = VisionSceneClassifier(0.15f, 3).classify(*image);
  ASSERT_FALSE(tags.empty());
  EXPECT_EQ(tags.front().label, "document") << describe(ScreenFeatures::measure(*image));
}

TEST(VisionSceneClassifierTest, TinyAndOddSizedFramesAreMeasuredWithoutFault) {
  for (const auto& [width, height] : {std::pair{1, 1}, std::pair{3, 200}, std::pair{333, 17}, std::pair{2561, 3},
                                      std::pair{5121, 3201}}) {
    const auto image = PixelImage::filled(width, height, 10, 200, 30);
    const std::vector<SceneTag> tags = VisionSceneClassifier(0.15f, 3).classify(*image);
    ASSERT_FALSE(tags.empty()) << width << "x" << height;
    EXPECT_EQ(tags.front().label, "blank");
  }
}

}  // namespace
}  // namespace orlume
