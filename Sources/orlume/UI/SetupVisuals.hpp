// What the setup, settings and status views add to the design kit: the kit's gradients and
// chip states chosen by the Qt-free models' plain values, slots that redraw a kit hero or chip
// when its look changes, the wizard's download ring and its large tinted button, and the
// plain-text labels and fonts these views use. Widgets of the GUI thread.
#pragma once

#include <QCheckBox>
#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "orlume/AppCore/SetupWizard.hpp"
#include "orlume/AppCore/StatusChip.hpp"
#include "orlume/UI/CraftKit.hpp"

class QVariantAnimation;

namespace orlume::ui {

const CraftGradient& gradient(app::Accent accent);
// The first colour of an accent's gradient, where one flat tint is needed.
QColor accentColor(app::Accent accent);
QColor withOpacity(QColor color, qreal opacity);
Craft::ChipState chipState(app::ChipState state);
QString toQString(const std::string& text);
// Our own constant text with **words** in bold, as rich text with every piece escaped.
QString boldMarkup(const std::string& text);
// The system font at a size in the same logical units as the windows' geometry.
QFont craftFont(qreal pointSize, QFont::Weight weight = QFont::Normal);
// A label that never reads markup from its text, in the system font at `pointSize`; secondary
// text is drawn in the theme's secondary colour.
QLabel* plainLabel(const QString& text, qreal pointSize, bool secondary = false, QWidget* parent = nullptr);
void setTextColor(QWidget* widget, const QColor& color);
// These views are always drawn light, whatever the desktop's theme.
void useLightAppearance(QWidget* widget);

// The kit's window background behind a whole view, following the view's size. A new accent's
// glow fades in over the old one, with the change that caused it.
class BackgroundSlot final : public QWidget {
 public:
  BackgroundSlot(QSizeF glowOffset, QWidget* view);
  void set(app::Accent accent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QSizeF glowOffset_;
  std::optional<app::Accent> accent_;
  QVariantAnimation* fade_;
  CraftBackground* shown_ = nullptr;
  CraftBackground* leaving_ = nullptr;
};

// A kit hero whose look can change: the hero is drawn anew when its look does.
class HeroSlot final : public QWidget {
 public:
  explicit HeroSlot(qreal diameter, QWidget* parent = nullptr);
  void set(const std::string& symbol, app::Accent accent, bool done, bool busy);
  // The disc's diameter from now on; the hero shown is drawn anew at it when it changes.
  void setDiameter(qreal diameter);
  qreal diameter() const { return diameter_; }
  CraftHero* hero() const { return hero_; }
  std::string symbol() const { return look_ ? std::get<0>(*look_) : std::string(); }

 private:
  qreal diameter_;
  CraftHero* hero_ = nullptr;
  std::optional<std::tuple<std::string, app::Accent, bool, bool>> look_;
};

// A kit chip whose text and state can change.
class ChipSlot final : public QWidget {
 public:
  // As wide as the page's body: a longer chip wraps its words instead of being cut off.
  static constexpr int maximumChipWidth = 460;

  explicit ChipSlot(QWidget* parent = nullptr);
  void set(const app::StatusChip& chip);
  // The width beyond which the chip wraps its words, from now on, where its row leaves it less
  // room than the page's body (kept within maximumChipWidth); the chip shown
  // is made anew at it when it changes.
  void setWrapWidth(int width);
  int wrapWidth() const { return wrapWidth_; }
  QString text() const;
  CraftChip* chip() const { return chip_; }

 private:
  CraftChip* chip_ = nullptr;
  std::optional<app::StatusChip> look_;
  int wrapWidth_ = maximumChipWidth;
};

// The models page's ring: a track, the downloaded share as an arc that starts at the top and
// grows clockwise, and the percentage (or a check mark once everything is in) at its centre.
// A new share slides the arc there rather than jumping.
class RingView final : public QWidget {
 public:
  explicit RingView(QWidget* parent = nullptr);
  void set(double fraction, bool done, const QString& percent);
  // Where the arc ends now, and where it is heading.
  double shownFraction() const { return shown_; }
  double targetFraction() const { return target_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVariantAnimation* move_;
  double shown_ = 0;
  double target_ = 0;
  bool done_ = false;
  QString percent_;
};

// The wizard's main button: a large filled button in the step's tint, with a semibold label at
// least 170 points wide; grey while it cannot be pressed.
class ProminentButton final : public QPushButton {
 public:
  explicit ProminentButton(QWidget* parent = nullptr);
  void setTint(const QColor& tint);
  const QColor& tint() const { return tint_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor tint_;
};

// The wizard's step dots: one capsule per step from service to synthesis, the current one wide
// in the step's colour, passed or satisfied ones green, the rest faint. Widths, colours and the
// row's opacity (none on the welcome step) move to their new values rather than jumping.
class StepDotsView final : public QWidget {
 public:
  explicit StepDotsView(QWidget* parent = nullptr);
  void set(const std::vector<app::DotLook>& dots, app::Accent accent, bool visible);
  // What is drawn now: each dot's width, and the row's opacity.
  std::vector<qreal> widths() const;
  qreal opacity() const { return opacity_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Dot {
    qreal width = 7;
    QColor color;
    bool operator==(const Dot&) const = default;
  };

  QVariantAnimation* move_;
  std::vector<Dot> from_;
  std::vector<Dot> shown_;
  std::vector<Dot> target_;
  qreal fromOpacity_ = 0;
  qreal opacity_ = 0;
  qreal targetOpacity_ = -1;
};

// An on/off switch: a capsule track in the given tint when on, with a white knob. A click
// anywhere on it flips it.
class SwitchBox final : public QCheckBox {
 public:
  explicit SwitchBox(const QColor& tint, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {38, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& point) const override { return rect().contains(point); }

 private:
  QColor tint_;
};

// A rounded box with a fill and a one-point border, holding its layout's widgets.
class FilledBox final : public QWidget {
 public:
  FilledBox(QColor fill, QColor border, qreal radius, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_;
  QColor border_;
  qreal radius_;
};

// A plain button drawn as a raised card around `content`: its own text is for accessibility
// and is not drawn; the content shows what it says.
class CardButton final : public QPushButton {
 public:
  CardButton(QWidget* content, qreal cornerRadius, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace orlume::ui
