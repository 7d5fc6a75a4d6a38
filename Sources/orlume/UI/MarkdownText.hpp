// Short markdown documents (meeting summaries and reviews) as native, selectable text: headings,
// bullet and numbered items and paragraphs, with bold, italic, code, struck and link runs. The
// runs are inserted as plain text with formats, never parsed as rich text. Main thread only.
#pragma once

#include <QTextBrowser>

#include <optional>
#include <string>

#include "orlume/AppCore/StyledText.hpp"

class QColor;
class QTextCharFormat;
class QTextCursor;

namespace orlume::app {

// Inserts the runs at the cursor as plain text, each in `base` with its own styling on top;
// emphasised runs are bold and, given a colour, drawn in it.
void insertRuns(QTextCursor& cursor, const StyledText& runs, const QTextCharFormat& base,
                const std::optional<QColor>& emphasisColour = std::nullopt);

class MarkdownText final : public QTextBrowser {
  Q_OBJECT
 public:
  // `size` is the base font size in points; every font is derived from it.
  explicit MarkdownText(double size = 13, QWidget* parent = nullptr);

  void setMarkdown(const std::string& text);
  const std::string& markdown() const noexcept { return text_; }

 private:
  double size_;
  std::string text_;
};

}  // namespace orlume::app
