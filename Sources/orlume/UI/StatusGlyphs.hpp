// The tray icon's capture-state glyphs, drawn rather than loaded: a lens for idle, the lens with
// two bars for paused, and for recording the lens tinted in the theme's text colour with a red
// dot in its top-right corner, which keeps its colour on light and dark panels alike. The tray's
// icons carry a thin rim in the opposite lightness, since the panel behind them is the desktop's.
// GUI thread only.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

namespace orlume::ui {

enum class TrayGlyphState { idle, paused, recording };

class StatusGlyphs {
 public:
  static constexpr int side = 18;  // logical pixels
  // The recording dot: the 7 × 7 square of the top-right corner, inset by 0.75.
  static constexpr double dotSquare = 7;
  static constexpr double dotInset = 0.75;
  static constexpr double rimWidth = 1;  // logical pixels around the tray glyph's strokes
  static QColor rimColour(const QColor& ink);
  static QColor recordingRed() { return QColor::fromRgbF(0.898f, 0.282f, 0.302f, 1.0f); }

  // `ink` is the panel's text colour; `scale` the device pixel ratio to draw at.
  static QImage idle(const QColor& ink, qreal scale = 2);
  static QImage paused(const QColor& ink, qreal scale = 2);
  static QImage recording(const QColor& ink, qreal scale = 2);

  // The glyph rule: recording is drawn afresh each time; idle and paused come from the images
  // made once for this ink. Each carries the rim.
  static QIcon iconFor(TrayGlyphState state, const QColor& ink);
};

}  // namespace orlume::ui
