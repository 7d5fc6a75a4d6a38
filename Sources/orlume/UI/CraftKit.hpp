// The app's small design kit, shared by every window: a palette of translucent tints taken from
// the user's theme, seven two-colour gradients, and the reusable pieces drawn with them (capsule
// segmented control, soft and primary buttons, raised card, window background with a glow, hero
// icon with badges, status chip, empty-state placeholder). The kit holds no data and reads
// nothing. GUI thread only.
#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

class QTimer;
class QVariantAnimation;

class QPainter;

namespace orlume::ui {

// Two colours, first colour first, drawn from the top-leading to the bottom-trailing corner.
using CraftGradient = std::vector<QColor>;

namespace Craft {

// Tints of the theme's text colour ("primary") and highlight colour ("accent"), so the kit
// follows light and dark themes.
QColor primary(const QPalette& palette);
QColor secondary(const QPalette& palette);
QColor accent(const QPalette& palette);
QColor hairline(const QPalette& palette);    // border of a plain soft button
QColor softFill(const QPalette& palette);    // fill of a plain soft button
QColor accentTint(const QPalette& palette);  // fill of a prominent soft button

const CraftGradient& blue();
const CraftGradient& cyan();
const CraftGradient& purple();
const CraftGradient& ember();
const CraftGradient& teal();
const CraftGradient& amber();
const CraftGradient& green();

QColor systemGreen();
QColor systemOrange();

enum class ChipState { done, busy, waiting, failed };

}  // namespace Craft

// A small indeterminate progress indicator. Every spinner that shows turns on one clock, so
// that the turns of all of them in a window are drawn in one repaint of it.
class CraftSpinner : public QWidget {
  Q_OBJECT
 public:
  explicit CraftSpinner(int diameter, QWidget* parent = nullptr);
  ~CraftSpinner() override;
  bool isTurning() const { return turning_; }
  // One step of the turn (the shared clock's tick).
  void turn();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  bool turning_ = false;
  int angle_ = 0;
};

// A row of segments of which one is selected, shown by a thumb that slides to the chosen
// segment. Options must have distinct values; a selection matching none shows no thumb.
class CapsuleSegmented : public QWidget {
  Q_OBJECT
 public:
  struct Option {
    QString label;
    QVariant value;
  };

  CapsuleSegmented(std::vector<Option> options, QVariant selection,
                   std::function<void(const QVariant&)> onChange, QWidget* parent = nullptr);

  const QVariant& selection() const noexcept { return selection_; }
  void setSelection(const QVariant& value);  // without calling onChange
  // What a tap on segment `index` does: select it and then report it, unless it is already
  // selected.
  void tap(int index);
  int segmentAt(const QPoint& point) const;
  QRectF segmentRect(int index) const;
  // The one font of every label: 12 points, shrunk (to 0.75 at most) as far as the longest
  // label needs to fit its segment, so that no label is drawn smaller than its neighbours.
  QFont labelFont() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int selectedIndex() const;

  std::vector<Option> options_;
  QVariant selection_;
  std::function<void(const QVariant&)> onChange_;
  QVariantAnimation* thumbMove_;
  QRectF thumb_;  // where the thumb is drawn now; empty when nothing is selected
};

// A full-width button with a soft fill; the prominent form is tinted in the accent colour.
// The ring around a control that has the keyboard's focus: a 2-point line in `ink` just inside
// `box`, rounded like the control, so that Tab shows where it landed on every surface.
void drawFocusRing(QPainter& painter, const QRectF& box, qreal radius, const QColor& ink);

class SoftButton : public QPushButton {
  Q_OBJECT
 public:
  SoftButton(const QString& text, bool prominent, QWidget* parent = nullptr);
  bool isProminent() const noexcept { return prominent_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool prominent_;
};

// The main action of a surface: white semibold text on a gradient, as wide as its label.
class CraftPrimaryButton : public QPushButton {
  Q_OBJECT
 public:
  // `colors` needs at least one colour; the first also tints the shadow.
  CraftPrimaryButton(const QString& text, CraftGradient colors, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CraftGradient colors_;
};

// A white raised card of the given corner radius holding `content`. Its shadow (as a chip's) is a
// widget of the first name beside it, just under it, that follows it and goes with it; its white
// inside (as a chip's) a widget of the second name within it, under all it holds.
QWidget* craftRaised(QWidget* content, qreal cornerRadius, QWidget* parent = nullptr);
inline constexpr const char* kKeptShadowName = "keptShadow";
inline constexpr const char* kWhitePlateName = "whitePlate";

// A window background: white fading to a cool grey, with a soft glow of the accent's first
// colour moved by `glowOffset` from the centre.
class CraftBackground : public QWidget {
  Q_OBJECT
 public:
  CraftBackground(CraftGradient accent, QSizeF glowOffset, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CraftGradient accent_;
  QSizeF glowOffset_;
};

// A circular icon over a tinted disc, with a green check badge when done (which wins) or a
// progress badge when busy. `symbol` is an icon-theme name.
class CraftHero : public QWidget {
  Q_OBJECT
 public:
  CraftHero(QString symbol, CraftGradient colors, bool done, bool busy, qreal diameter, QWidget* parent = nullptr);
  bool showsDoneBadge() const noexcept { return done_; }
  bool showsBusyBadge() const noexcept { return busy_ && !done_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  CraftGradient colors_;
  bool done_;
  bool busy_;
  qreal diameter_;
  CraftSpinner* spinner_ = nullptr;
};

// One status, such as a permission or a model download: a state mark and a short text.
class CraftChip : public QWidget {
  Q_OBJECT
 public:
  CraftChip(const QString& text, Craft::ChipState state, QWidget* parent = nullptr);
  Craft::ChipState state() const noexcept { return state_; }
  // A chip is as wide as its words; one that would be wider than `width` is that wide and
  // wraps its words over as many lines as they need, never narrower than its longest word.
  void wrapBeyond(int width);
  QLabel* label() const noexcept { return label_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Craft::ChipState state_;
  QLabel* label_;
};

// What fills a pane with nothing to show: a hero and a wrapped message.
class CraftEmptyState : public QWidget {
  Q_OBJECT
 public:
  CraftEmptyState(const QString& symbol, CraftGradient colors, const QString& message, QWidget* parent = nullptr);
  QLabel* messageLabel() const noexcept { return message_; }

 private:
  QLabel* message_;
};

// Draws `icon` tinted with a gradient in `rect`.
void paintTintedIcon(QPainter& painter, const QIcon& icon, const QRectF& rect, const CraftGradient& colors);

// The icon of a symbol name. Dotted symbol names ("gearshape.2", "mic.fill") have no icon in a
// desktop theme: they are drawn from a glyph of the sans face with the same meaning, or as lines
// where that face has none, so a hero never shows an empty face. Any other name is an
// icon-theme name.
QIcon craftSymbolIcon(const QString& symbol);
// `symbol` drawn in one flat colour, `side` points square.
QPixmap craftSymbolPixmap(const QString& symbol, int side, const QColor& color);
// Every symbol name the kit draws itself, and the text a name is drawn from (empty for the
// ones drawn as lines, and for theme names).
QStringList craftSymbolNames();
QString craftSymbolGlyph(const QString& symbol);

}  // namespace orlume::ui

namespace orlume::ui {

// The card look of a row or small panel: a rounded rectangle softly filled with the text
// background, a thin border drawn inside its edge and a faint shadow; the selected card is
// opaque, bordered in the accent colour and lifted by an accent glow. Both looks take the same
// room: the shadow lives in a fixed reserve around the card (`craftCardReserve`), so selecting a
// card moves nothing. Text above the card casts no shadow.
inline constexpr int craftCardReserve = 3;
void paintCraftCard(QPainter& painter, const QRectF& widgetRect, const QPalette& palette, bool selected, qreal radius);

// A clickable card: what its layout holds, drawn on the card look. Its layout's margins start
// inside the reserve.
class CraftCardButton : public QPushButton {
  Q_OBJECT
 public:
  CraftCardButton(bool selected, qreal radius, QWidget* parent = nullptr);
  bool isSelected() const noexcept { return selected_; }
  void setSelected(bool selected);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool selected_;
  qreal radius_;
};

// A card that only shows what its layout holds.
class CraftCardFrame : public QWidget {
  Q_OBJECT
 public:
  explicit CraftCardFrame(qreal radius, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal radius_;
};

}  // namespace orlume::ui
