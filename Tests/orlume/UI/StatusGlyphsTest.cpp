#include "orlume/UI/StatusGlyphs.hpp"

#include <gtest/gtest.h>

#include <QPainter>

#include "QtTestApplication.hpp"

namespace orlume::ui {
namespace {

// Colour at a logical point of a glyph drawn at scale 2.
QColor at(const QImage& image, double x, double y) {
  return image.pixelColor(static_cast<int>(x * 2), static_cast<int>(y * 2));
}

bool isRecordingRed(const QColor& colour) {
  const QColor red = StatusGlyphs::recordingRed();
  return colour.alpha() == 255 && std::abs(colour.red() - red.red()) < 4 && std::abs(colour.green() - red.green()) < 4 &&
         std::abs(colour.blue() - red.blue()) < 4;
}

TEST(StatusGlyphsTest, GlyphRule) {
  testing::qtTestApplication();
  const QColor ink(30, 30, 30);
  const struct {
    TrayGlyphState state;
    bool redDot;
  } cases[] = {{TrayGlyphState::recording, true}, {TrayGlyphState::idle, false}, {TrayGlyphState::paused, false}};
  for (const auto& c : cases) {
    const QIcon icon = StatusGlyphs::iconFor(c.state, ink);
    ASSERT_FALSE(icon.isNull());
    const QImage image = icon.pixmap(QSize(36, 36)).toImage();
    // The dot's centre: the middle of the top-right 7 x 7 square.
    EXPECT_EQ(isRecordingRed(image.pixelColor(29, 7)), c.redDot) << static_cast<int>(c.state);
  }
  // Idle and paused are made once per ink and then reused; recording is drawn afresh.
  EXPECT_EQ(StatusGlyphs::iconFor(TrayGlyphState::idle, ink).cacheKey(),
            StatusGlyphs::iconFor(TrayGlyphState::idle, ink).cacheKey());
  EXPECT_NE(StatusGlyphs::iconFor(TrayGlyphState::recording, ink).cacheKey(),
            StatusGlyphs::iconFor(TrayGlyphState::recording, ink).cacheKey());
}

TEST(StatusGlyphsTest, RecordingTintsTheIdleShapeAndRingsTheDotInWhite) {
  testing::qtTestApplication();
  const QColor ink(200, 210, 220);  // a light text colour, as on a dark panel
  const QImage idle = StatusGlyphs::idle(ink);
  const QImage recording = StatusGlyphs::recording(ink);
  // The pupil of the lens in the text colour; the empty corner stays empty.
  EXPECT_EQ(at(recording, 9, 9).rgb(), ink.rgb());
  EXPECT_EQ(at(idle, 9, 9).rgb(), ink.rgb());
  EXPECT_EQ(at(recording, 0.5, 17.5).alpha(), 0);
  // The white ring of the dot, just inside its edge.
  const QColor ring = at(recording, 18 - 7 + 1.0, 3.5);
  EXPECT_GT(ring.green(), 150);
  EXPECT_GT(ring.blue(), 150);
  // Paused differs from idle: its bars replace the pupil.
  EXPECT_NE(StatusGlyphs::paused(ink), idle);
}

// Whatever ink the app's theme gives, each tray glyph stands out on a black and on a white panel:
// enough of its pixels differ clearly from the panel behind them.
TEST(StatusGlyphsTest, EveryTrayGlyphShowsOnDarkAndLightPanels) {
  testing::qtTestApplication();
  for (const QColor ink : {QColor(20, 20, 20), QColor(235, 235, 235)}) {
    for (const auto state : {TrayGlyphState::idle, TrayGlyphState::paused, TrayGlyphState::recording}) {
      const QImage glyph = StatusGlyphs::iconFor(state, ink).pixmap(QSize(36, 36)).toImage();
      for (const QColor panel : {QColor(Qt::black), QColor(Qt::white)}) {
        QImage shown(glyph.size(), QImage::Format_RGB32);
        shown.fill(panel);
        QPainter(&shown).drawImage(QPoint(0, 0), glyph);
        int standingOut = 0;
        for (int y = 0; y < shown.height(); ++y) {
          for (int x = 0; x < shown.width(); ++x) {
            if (std::abs(qGray(shown.pixel(x, y)) - qGray(panel.rgb())) > 100) ++standingOut;
          }
        }
        EXPECT_GT(standingOut, 60) << "ink " << ink.name().toStdString() << ", state " << static_cast<int>(state)
                                   << ", panel " << panel.name().toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace orlume::ui
