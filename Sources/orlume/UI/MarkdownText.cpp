#include "orlume/UI/MarkdownText.hpp"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "orlume/AppCore/MarkdownDocument.hpp"

namespace orlume::app {

namespace {

constexpr double kRowSpacing = 4;
constexpr double kSpacerHeight = 3;
constexpr double kHeadingSpace = 7;
constexpr double kItemGap = 7;

}  // namespace

void insertRuns(QTextCursor& cursor, const StyledText& runs, const QTextCharFormat& base,
                const std::optional<QColor>& emphasisColour) {
  for (const TextRun& run : runs) {
    QTextCharFormat format = base;
    if (run.emphasised) {
      format.setFontWeight(QFont::Bold);
      if (emphasisColour) format.setForeground(*emphasisColour);
    }
    if (run.italic) format.setFontItalic(true);
    if (run.struckThrough) format.setFontStrikeOut(true);
    if (run.code) format.setFontFamilies({QStringLiteral("monospace")});
    if (!run.link.empty()) {
      format.setAnchor(true);
      format.setAnchorHref(QString::fromStdString(run.link));
      format.setFontUnderline(true);
    }
    cursor.insertText(QString::fromStdString(run.text), format);
  }
}

MarkdownText::MarkdownText(double size, QWidget* parent) : QTextBrowser(parent), size_(size) {
  setReadOnly(true);
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setFrameShape(QFrame::NoFrame);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse);
  document()->setDocumentMargin(0);
}

void MarkdownText::setMarkdown(const std::string& text) {
  text_ = text;
  document()->clear();
  QTextCursor cursor(document());
  QTextCharFormat base;
  base.setFontPointSize(size_);
  base.setFontWeight(QFont::Normal);
  QTextCharFormat secondary = base;
  secondary.setForeground(palette().color(QPalette::PlaceholderText));
  bool first = true;
  for (const MarkdownRow& row : MarkdownDocument::rows(text)) {
    QTextBlockFormat block;
    block.setTopMargin(first ? 0 : kRowSpacing);
    if (!first) cursor.insertBlock();
    first = false;
    QTextCharFormat format = base;
    switch (row.kind) {
      case MarkdownRow::Kind::spacer: {
        // An empty block of a tiny font stands for the 3-point spacer.
        QTextCharFormat tiny = base;
        tiny.setFontPointSize(kSpacerHeight);
        block.setLineHeight(kSpacerHeight, QTextBlockFormat::FixedHeight);
        cursor.setBlockFormat(block);
        cursor.setBlockCharFormat(tiny);
        continue;
      }
      case MarkdownRow::Kind::heading2:
        format.setFontPointSize(size_ + 1.5);
        format.setFontWeight(QFont::DemiBold);
        block.setTopMargin(block.topMargin() + kHeadingSpace);
        break;
      case MarkdownRow::Kind::heading1:
        format.setFontPointSize(size_ + 3);
        format.setFontWeight(QFont::Bold);
        block.setTopMargin(block.topMargin() + kHeadingSpace);
        break;
      case MarkdownRow::Kind::bullet:
      case MarkdownRow::Kind::numbered: {
        cursor.setBlockFormat(block);
        QTextCharFormat marker = secondary;
        if (row.kind == MarkdownRow::Kind::numbered) marker.setFontWeight(QFont::Medium);
        const QString text = row.kind == MarkdownRow::Kind::bullet ? QStringLiteral("\u2022") : QString::fromStdString(row.marker);
        cursor.insertText(text, marker);
        // The gap between marker and text, as a fixed space of about 7 points.
        QTextCharFormat gap = base;
        gap.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        gap.setFontLetterSpacing(kItemGap - QFontMetricsF(gap.font()).horizontalAdvance(' '));
        cursor.insertText(QStringLiteral(" "), gap);
        insertRuns(cursor, row.content, base);
        continue;
      }
      case MarkdownRow::Kind::paragraph:
        break;
    }
    cursor.setBlockFormat(block);
    insertRuns(cursor, row.content, format);
  }
}

}  // namespace orlume::app
