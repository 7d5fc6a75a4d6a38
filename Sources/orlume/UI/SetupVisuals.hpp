// The few drawn pieces the setup, settings and status views share: accent colours, the round
// hero with its badges, status chips, the download ring, primary buttons and cards. Kept small
// and private to these views; widgets of the GUI thread.
#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "orlume/AppCore/StatusChip.hpp"

namespace orlume::ui {

// The first or second colour of an accent's gradient.
QColor accentColor(app::Accent accent, int which = 0);
// A glyph that stands for a named symbol, for drawing without an icon theme.
QString symbolGlyph(const std::string& symbol);
// Our own text with **words** in bold, as rich text with everything else escaped.
QString boldMarkup(const std::string& text);
QString toQString(const std::string& text);

class HeroView final : public QWidget {
 public:
  explicit HeroView(int diameter, QWidget* parent = nullptr);
  void set(const std::string& symbol, app::Accent accent, bool done, bool busy);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int diameter_;
  QString glyph_;
  app::Accent accent_ = app::Accent::blue;
  bool done_ = false;
  bool busy_ = false;
};

// A status capsule; its text is always plain.
class ChipView final : public QLabel {
 public:
  explicit ChipView(QWidget* parent = nullptr);
  void set(const app::StatusChip& chip);
};

class RingView final : public QWidget {
 public:
  explicit RingView(QWidget* parent = nullptr);
  void set(double fraction, bool done, const QString& percent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double fraction_ = 0;
  bool done_ = false;
  QString percent_;
};

// A filled button tinted with an accent.
void stylePrimary(QPushButton* button, app::Accent accent);
// A quiet bordered button.
void styleSoft(QPushButton* button);
// A white card with rounded corners.
QFrame* makeCard(QWidget* parent = nullptr);
// A light background and dark text whatever the desktop's theme, as these views are drawn.
void useLightAppearance(QWidget* widget);
// A label that never reads markup from its text.
QLabel* plainLabel(const QString& text, int pointSize, bool secondary = false, QWidget* parent = nullptr);

}  // namespace orlume::ui
