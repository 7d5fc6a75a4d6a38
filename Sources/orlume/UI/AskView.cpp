#include "orlume/UI/AskView.hpp"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "orlume/AppCore/CitationMarkers.hpp"
#include "orlume/AppCore/RecallModels.hpp"
#include "orlume/UI/RecallWidgets.hpp"

namespace orlume::ui {

using AskKind = app::RecallViewModel::AskStatus::Kind;

namespace {

QString kindSymbol(Citation::Source source) {
  switch (source) {
    case Citation::Source::screen:
      return QStringLiteral("\u2637");  // a page of text
    case Citation::Source::audio:
      return QStringLiteral("\u223F");  // a wave
    case Citation::Source::episode:
      return QStringLiteral("\u2750");  // stacked cards
    case Citation::Source::summary:
      return QStringLiteral("\u2637");
  }
  return {};
}

}  // namespace

AskView::AskView(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
}

QWidget* AskView::hint(const QString& title, const QString& sub, const QString& symbol) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(18, 22, 18, 22);
  column->setSpacing(7);
  auto* row = new QHBoxLayout;
  row->setSpacing(9);
  QLabel* icon = plainLabel(symbol, 13, box);
  icon->setForegroundRole(QPalette::PlaceholderText);
  row->addWidget(icon);
  QLabel* titleLabel = plainLabel(title, 13, box);
  titleLabel->setForegroundRole(QPalette::PlaceholderText);
  titleLabel->setWordWrap(true);
  row->addWidget(titleLabel, 1);
  column->addLayout(row);
  if (!sub.isEmpty()) {
    QLabel* second = plainLabel(sub, 11.5, box);
    second->setForegroundRole(QPalette::PlaceholderText);
    second->setContentsMargins(27, 0, 0, 0);
    second->setWordWrap(true);
    column->addWidget(second);
  }
  column->addStretch(1);
  return box;
}

QWidget* AskView::askedRow(const std::string& question) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  QLabel* sparkle = plainLabel(QStringLiteral("\u2726"), 12, row);
  sparkle->setStyleSheet("color: rgb(237, 166, 46);");
  line->addWidget(sparkle, 0, Qt::AlignTop);
  QLabel* text = plainLabel(question, 13, row, true);
  text->setForegroundRole(QPalette::PlaceholderText);
  text->setWordWrap(true);
  line->addWidget(text, 1);
  return row;
}

QWidget* AskView::sources(const RAGAnswer& answer) {
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 2, 0, 0);
  column->setSpacing(7);
  QLabel* header = plainLabel(QStringLiteral("SOURCES"), 10, list, true);
  header->setForegroundRole(QPalette::PlaceholderText);
  column->addWidget(header);
  for (size_t i = 0; i < answer.citations.size(); ++i) {
    const Citation& citation = answer.citations[i];
    const int k = static_cast<int>(i) + 1;
    const bool cited = std::find(answer.citedIndices.begin(), answer.citedIndices.end(), k) != answer.citedIndices.end();
    auto* row = new ClickableFrame(list);
    row->setObjectName(QStringLiteral("sourceRow%1").arg(k));
    row->setStyleSheet("QFrame#" + row->objectName() +
                       " { background: palette(base); border: 1px solid rgba(0,0,0,15); border-radius: 9px; }");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(10, 10, 10, 10);
    line->setSpacing(9);
    QLabel* badge = plainLabel(QString::number(k), 11, row, true);
    badge->setFixedSize(19, 19);
    badge->setAlignment(Qt::AlignCenter);
    badge->setObjectName(cited ? "citedBadge" : "badge");
    badge->setStyleSheet(cited ? "border-radius: 9px; color: white; background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                                 "stop:0 rgb(237,166,46), stop:1 rgb(242,122,64));"
                               : "border-radius: 9px; color: palette(mid); background: rgba(128,128,128,46);");
    line->addWidget(badge, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(plainLabel(kindSymbol(citation.source), 10, row));
    // The instant the cited moment opens on, not the later one its text was stored at.
    const int64_t shown = app::Facet::instantOf(citation.source != Citation::Source::audio, citation.capturedWallclock,
                                                citation.frameLocator);
    QLabel* clock = plainLabel(app::RecallTime::clockLabel(shown, citation.tzOffset), 11, row);
    clock->setObjectName("sourceClock");
    top->addWidget(clock);
    top->addStretch(1);
    texts->addLayout(top);
    // Whole lines from the top, at most two: a label capped in height would centre its third
    // line and cut the first and the last in half. It takes no clicks, so they open the source.
    // Its white space reads as in a result row: one space, and a column break (two windows'
    // words on one row) as a visible break instead of a wide gap.
    auto* snippet =
        new StyledTextView(app::Facet::aroundMatch({app::TextRun{citation.snippet}}), 12, 2, false, row);
    snippet->setObjectName("sourceSnippet");
    texts->addWidget(snippet);
    line->addLayout(texts, 1);
    line->addWidget(plainLabel(QStringLiteral("\u2197"), 10, row), 0, Qt::AlignTop);
    row->onClick = [this, citation] {
      if (onOpenCitation) onOpenCitation(citation);
    };
    column->addWidget(row);
  }
  return list;
}

QWidget* AskView::answerScroll(const std::string& question, const RAGAnswer& answer) {
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* inner = new QWidget;
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(14);
  column->addWidget(askedRow(question));
  if (answer.windowLabel) {
    auto* chip = new QFrame(inner);
    chip->setObjectName("windowChip");
    chip->setStyleSheet("QFrame#windowChip { background: rgba(0,0,0,10); border: 1px solid rgba(0,0,0,25); border-radius: 10px; }");
    auto* line = new QHBoxLayout(chip);
    line->setContentsMargins(9, 4, 9, 4);
    line->setSpacing(5);
    line->addWidget(plainLabel(QStringLiteral("\u25A6"), 10, chip));
    line->addWidget(plainLabel(*answer.windowLabel, 11, chip));
    column->addWidget(chip, 0, Qt::AlignLeft);
  }
  if (answer.synthesizedLocally) {
    auto* banner = new QFrame(inner);
    banner->setObjectName("localBanner");
    banner->setStyleSheet("QFrame#localBanner { background: rgba(255,149,0,25); border: 1px solid rgba(255,149,0,64); border-radius: 9px; }");
    auto* line = new QHBoxLayout(banner);
    line->setContentsMargins(10, 10, 10, 10);
    line->setSpacing(8);
    QLabel* icon = plainLabel(QStringLiteral("\u2300"), 12, banner);
    icon->setStyleSheet("color: orange;");
    line->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(QStringLiteral("Answered locally \u2014 the cloud model wasn\u2019t used."), 12, banner));
    if (answer.note && !answer.note->empty()) {
      QLabel* note = plainLabel(*answer.note, 11, banner);
      note->setWordWrap(true);
      texts->addWidget(note);
    }
    line->addLayout(texts, 1);
    column->addWidget(banner);
  }

  // The answer's text goes in piece by piece as plain text; only the markers carry a link.
  answerText_ = new StyledTextView({}, 14, 0, true, inner);
  answerText_->setObjectName("answerText");
  answerText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                       Qt::LinksAccessibleByMouse);
  QTextCursor cursor(answerText_->document());
  const QColor accent = palette().color(QPalette::Highlight);
  QColor tint = accent;
  tint.setAlphaF(0.16f);
  for (const app::AnswerRun& run : app::CitationMarkers::answerRuns(answer)) {
    QTextCharFormat format;
    format.setFontPointSize(14);
    if (run.marker) {
      format.setAnchor(true);
      format.setAnchorHref(QString::fromStdString(app::CitationMarkers::link(*run.marker)));
      format.setForeground(accent);
      format.setBackground(tint);
      format.setFontWeight(QFont::Bold);
      format.setFontPointSize(10.5);
      // Raised by 2 points over the line's baseline, as a percentage of the marker's size.
      format.setBaselineOffset(2.0 / 10.5 * 100);
    }
    cursor.insertText(QString::fromStdString(run.text), format);
  }
  answerText_->viewport()->installEventFilter(this);
  column->addWidget(answerText_);
  if (!answer.citations.empty()) column->addWidget(sources(answer));
  column->addStretch(1);
  scroll->setWidget(inner);
  return scroll;
}

void AskView::openLink(const QString& href) {
  const auto index = app::CitationMarkers::citationIndex(href.toStdString(), citations_.size());
  if (index && onOpenCitation) onOpenCitation(citations_[*index]);
}

bool AskView::eventFilter(QObject* watched, QEvent* event) {
  if (answerText_ && watched == answerText_->viewport() && event->type() == QEvent::MouseButtonRelease) {
    const auto* click = static_cast<QMouseEvent*>(event);
    const QString href = answerText_->anchorAt(click->position().toPoint());
    if (click->button() == Qt::LeftButton && !href.isEmpty()) {
      openLink(href);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void AskView::show(const std::string& question, const app::RecallViewModel::AskStatus& status,
                   const std::optional<RAGAnswer>& answer) {
  if (content_) {
    layout_->removeWidget(content_);
    content_->deleteLater();
  }
  answerText_ = nullptr;
  citations_.clear();
  switch (status.kind) {
    case AskKind::idle:
      content_ = hint(QStringLiteral("Ask anything about what you\u2019ve seen and heard."),
                      QStringLiteral("\u201Cwhat did I discuss with Priya and Tom?\u201D \u00B7 \u201Csummarise my last call\u201D"),
                      QStringLiteral("\u2726"));
      break;
    case AskKind::asking: {
      content_ = new QWidget;
      auto* column = new QVBoxLayout(content_);
      column->setContentsMargins(18, 18, 18, 18);
      column->setSpacing(14);
      column->addWidget(askedRow(question));
      auto* row = new QHBoxLayout;
      row->setSpacing(9);
      auto* spinner = new QProgressBar(content_);
      spinner->setRange(0, 0);
      spinner->setMaximumWidth(60);
      spinner->setMaximumHeight(8);
      spinner->setTextVisible(false);
      row->addWidget(spinner);
      row->addWidget(plainLabel(QStringLiteral("Searching your history and composing an answer\u2026"), 12.5, content_), 1);
      column->addLayout(row);
      column->addStretch(1);
      break;
    }
    case AskKind::answered:
      if (answer) {
        citations_ = answer->citations;
        content_ = answerScroll(question, *answer);
      } else {
        content_ = hint(QStringLiteral("No answer."), {}, QStringLiteral("?"));
      }
      break;
    case AskKind::unavailable:
      content_ = hint(QString::fromStdString(status.message), {}, QStringLiteral("!"));
      break;
  }
  layout_->addWidget(content_);
}

}  // namespace orlume::ui
