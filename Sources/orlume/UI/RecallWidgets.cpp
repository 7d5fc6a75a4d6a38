#include "orlume/UI/RecallWidgets.hpp"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <memory>

#include "orlume/UI/MarkdownText.hpp"


namespace orlume::ui {

ClickableFrame::ClickableFrame(QWidget* parent) : QFrame(parent) { setCursor(Qt::PointingHandCursor); }

void ClickableFrame::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) {
    onClick();
    return;
  }
  QFrame::mouseReleaseEvent(event);
}

QWidget* keyHint(const QString& key, const QString& label, QWidget* parent) {
  auto* hint = new QWidget(parent);
  auto* row = new QHBoxLayout(hint);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  QLabel* glyph = plainLabel(key, 11, hint);
  QFont mono = glyph->font();
  mono.setFamily("monospace");
  mono.setStyleHint(QFont::Monospace);
  glyph->setFont(mono);
  glyph->setForegroundRole(QPalette::PlaceholderText);
  row->addWidget(glyph);
  QLabel* text = plainLabel(label, 11, hint);
  text->setForegroundRole(QPalette::PlaceholderText);
  row->addWidget(text);
  return hint;
}

StyledTextView::StyledTextView(const app::StyledText& runs, double pointSize, int maxLines, bool selectable,
                               QWidget* parent)
    : QTextBrowser(parent), maxLines_(maxLines) {
  setObjectName("styledText");
  setFrameShape(QFrame::NoFrame);
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette clear = palette();
  clear.setColor(QPalette::Base, Qt::transparent);
  setPalette(clear);
  viewport()->setAutoFillBackground(false);
  document()->setDocumentMargin(0);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  if (selectable) {
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  } else {
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QFont font = this->font();
  font.setPointSizeF(pointSize);
  document()->setDefaultFont(font);
  QTextCursor cursor(document());
  QTextCharFormat base;
  base.setFontPointSize(pointSize);
  base.setForeground(palette().color(QPalette::Text));
  app::insertRuns(cursor, runs, base, palette().color(QPalette::Highlight));
  // The view's own cursor moved along with the insertion to the text's end; left there, a view
  // capped to its first lines would scroll to show the last ones instead.
  moveCursor(QTextCursor::Start);
}

QStringList StyledTextView::emphasisedRuns() const {
  QStringList runs;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (fragment.isValid() && fragment.charFormat().fontWeight() >= QFont::Bold) runs << fragment.text();
    }
  }
  return runs;
}

int StyledTextView::heightForWidth(int width) const {
  // Measured on a copy, so asking does not re-lay out the text on screen.
  std::unique_ptr<QTextDocument> copy(document()->clone());
  copy->setTextWidth(std::max(1, width));
  double height = copy->size().height();
  if (maxLines_ > 0) {
    int lines = 0;
    for (QTextBlock block = copy->begin(); block.isValid() && lines < maxLines_; block = block.next()) {
      const QTextLayout* layout = block.layout();
      const QRectF box = copy->documentLayout()->blockBoundingRect(block);
      for (int i = 0; i < layout->lineCount() && lines < maxLines_; ++i, ++lines) {
        const QTextLine line = layout->lineAt(i);
        height = box.top() + line.y() + line.height();
      }
    }
  }
  return static_cast<int>(std::ceil(height));
}

QSize StyledTextView::sizeHint() const {
  const int width = fittedWidth_ > 0 ? fittedWidth_ : 360;
  return {width, heightForWidth(width)};
}

QSize StyledTextView::minimumSizeHint() const { return {40, heightForWidth(std::max(fittedWidth_, 40))}; }

void StyledTextView::resizeEvent(QResizeEvent* event) {
  QTextBrowser::resizeEvent(event);
  if (width() != fittedWidth_) {
    fittedWidth_ = width();
    // The lines beyond the cap stay out of sight: the view is only as tall as the capped text.
    setFixedHeight(heightForWidth(fittedWidth_));
  }
  verticalScrollBar()->setValue(0);
}

}  // namespace orlume::ui
