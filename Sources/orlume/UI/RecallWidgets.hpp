// Small widgets the recall panel and the moment window share: a frame that acts on a click, a
// text of styled runs (a snippet with its matched words in bold), and the key hints of the
// panel's footers (with the plain label they are written with).
#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>
#include <QTextBrowser>

#include <cstdint>
#include <functional>
#include <string>

#include "orlume/AppCore/StyledText.hpp"
#include "orlume/UI/PlainLabel.hpp"

class QHBoxLayout;

namespace orlume::ui {

// A frame whose left click calls `onClick`; its children draw its content.
class ClickableFrame : public QFrame {
  Q_OBJECT
 public:
  explicit ClickableFrame(QWidget* parent = nullptr);
  std::function<void()> onClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// "⏎ peek": the key in monospace, 5 points, the label.
QWidget* keyHint(const QString& key, const QString& label, QWidget* parent = nullptr);

// A snippet as its runs, inserted as plain text with formats: matched words bold in the accent
// colour. It wraps, is as tall as its text at its width, at most `maxLines` lines when that is
// above 0. A selectable one lets the user copy from it; any other takes no clicks, so they
// reach the row beneath.
class StyledTextView final : public QTextBrowser {
  Q_OBJECT
 public:
  StyledTextView(const app::StyledText& runs, double pointSize, int maxLines, bool selectable,
                 QWidget* parent = nullptr);

  // The emphasised runs' texts, in order (tests).
  QStringList emphasisedRuns() const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int maxLines_;
  int fittedWidth_ = -1;
};

}  // namespace orlume::ui
