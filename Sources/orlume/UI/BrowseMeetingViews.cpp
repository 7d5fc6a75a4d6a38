// The meeting list and the selected meeting with its actions, summary and transcript.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "orlume/AppCore/BrowseTexts.hpp"
#include "orlume/AppCore/RecallModels.hpp"
#include "orlume/UI/AudioPlayback.hpp"
#include "orlume/UI/BrowseWidgets.hpp"
#include "orlume/UI/MarkdownText.hpp"

namespace orlume::app {

namespace {

using Action = control::MeetingCommand::Action;

QColor alpha(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

QLabel* tinted(QLabel* label, const QColor& color) {
  setTextColor(label, color);
  return label;
}

// A capsule around a label: `fill` inside, an optional 1-point `edge`.
QLabel* capsule(QLabel* label, const QColor& ink, const QColor& fill, int horizontal, int vertical) {
  label->setContentsMargins(horizontal, vertical, horizontal, vertical);
  const int radius = label->sizeHint().height() / 2;
  label->setStyleSheet(QString("QLabel { color: %1; background: %2; border-radius: %3px; }")
                           .arg(ink.name(QColor::HexArgb), fill.name(QColor::HexArgb))
                           .arg(radius));
  return label;
}

// Keeps the summary's text view as tall as its text at the width it is given.
class FitsText : public QObject {
 public:
  explicit FitsText(MarkdownText* text) : QObject(text), text_(text) { text->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == text_ && event->type() == QEvent::Resize) {
      text_->document()->setTextWidth(text_->viewport()->width());
      const int height = static_cast<int>(std::ceil(text_->document()->size().height())) + 2;
      if (height != text_->height()) text_->setFixedHeight(height);
    }
    return false;
  }

 private:
  MarkdownText* text_;
};

// A soft button that keeps to its label's width in a row of actions.
ui::SoftButton* action(const std::string& text, bool prominent, const std::string& help) {
  auto* button = new ui::SoftButton(QString::fromStdString(text), prominent);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  if (!help.empty()) button->setToolTip(QString::fromStdString(help));
  return button;
}

}  // namespace

MeetingSidebar::MeetingSidebar(BrowseViewModel& vm, QWidget* parent) : QWidget(parent), vm_(vm) {
  rows_ = new QVBoxLayout(this);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
}

void MeetingSidebar::refresh() {
  const int scrolled = scrollPosition(area_);
  area_ = nullptr;
  clearLayout(rows_);
  if (vm_.loadedMeetings() && vm_.meetings().empty()) {
    return showEmptyText(rows_, BrowseTexts::meetingsEmptyText(vm_.speechModelMissing()));
  }
  QVBoxLayout* column = nullptr;
  QScrollArea* area = scrollingColumn(column, 10, 0, 10, 10);
  column->setSpacing(5 - 2 * ui::craftCardReserve);
  const auto calendar = currentCalendar();
  for (const BrowseTexts::MeetingDay& group : BrowseTexts::meetingsByDay(vm_.meetings(), *calendar, vm_.now())) {
    QLabel* heading = sectionTitle(QString::fromStdString(group.day).toUpper().toStdString());
    heading->setContentsMargins(8, 10, 8, 2);
    column->addWidget(heading);
    for (const Meeting& meeting : group.items) {
      QVBoxLayout* lines = nullptr;
      ui::CraftCardButton* row = cardRow("meeting-" + std::to_string(meeting.id),
                                         vm_.selectedMeeting() && vm_.selectedMeeting()->id == meeting.id, 11, 10, lines);
      lines->setSpacing(4);
      auto* first = new QHBoxLayout;
      first->setSpacing(7);
      const bool confirmed = meeting.state == "confirmed";
      QLabel* mark = browseLabel(confirmed ? "\u2714" : "\u260e", 12);
      tinted(mark, confirmed ? ui::Craft::systemGreen() : ui::Craft::purple().front());
      mark->setContentsMargins(0, 1, 0, 0);
      first->addWidget(mark, 0, Qt::AlignTop);
      QLabel* title = browseLabel(meeting.displayTitle(), 13, QFont::DemiBold);
      title->setWordWrap(true);
      title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
      first->addWidget(title, 1, Qt::AlignTop);
      lines->addLayout(first);
      QLabel* when = browseLabel(BrowseTexts::meetingClock(meeting) + " \u00b7 " +
                                     std::to_string(BrowseTexts::meetingMinutes(meeting)) + "m",
                                 10.5, QFont::Normal, Tone::secondary);
      when->setContentsMargins(19, 0, 0, 0);
      lines->addWidget(when);
      QObject::connect(row, &QPushButton::clicked, this, [this, meeting] { vm_.selectMeeting(meeting); });
      column->addWidget(row);
    }
  }
  column->addStretch();
  rows_->addWidget(area, 1);
  area_ = area;
  restoreScroll(area_, scrolled);
}

MeetingPane::MeetingPane(BrowseViewModel& vm, std::shared_ptr<AudioPlayer> audio, OpenDeep onOpenDeep, QWidget* parent)
    : QWidget(parent), vm_(vm), audio_(std::move(audio)), onOpenDeep_(std::move(onOpenDeep)) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  copyToClipboard = [](const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
    return clipboard->text().toStdString() == text;
  };
}

void MeetingPane::hideEvent(QHideEvent* event) {
  // A line still playing stops with the pane.
  if (audio_) audio_->stop();
  QWidget::hideEvent(event);
}

void MeetingPane::copyTranscript() {
  const auto& meeting = vm_.selectedMeeting();
  // Only lines read for the meeting on screen may be copied under its title.
  if (!meeting || vm_.meetingLinesOf() != meeting->id || vm_.meetingLines().empty()) return;
  const bool copied =
      copyToClipboard(BrowseTexts::transcriptText(*meeting, vm_.meetingLines(), vm_.meetingLinesTruncated()));
  copyState_ = copied ? "Copied" : "Couldn't copy \u2014 the clipboard is unavailable";
  refresh();
  QTimer::singleShot(1600, this, [this] {
    copyState_.reset();
    refresh();
  });
}

void MeetingPane::openRename(QWidget* anchor, const Meeting& meeting) {
  // A small popover under the pencil: the title, Cancel and Save (Return saves).
  auto* popover = new QFrame(this, Qt::Popup);
  popover->setObjectName("meeting-rename");
  popover->setAttribute(Qt::WA_DeleteOnClose);
  popover->setFrameShape(QFrame::StyledPanel);
  auto* column = new QVBoxLayout(popover);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(10);
  column->addWidget(browseLabel("Meeting title", 11, QFont::DemiBold, Tone::secondary));
  auto* field = new QLineEdit;
  field->setPlaceholderText("Title");
  field->setFixedWidth(280);
  field->setText(QString::fromStdString(meeting.userTitle ? *meeting.userTitle : meeting.title.value_or("")));
  column->addWidget(field);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton("Cancel");
  auto* save = new QPushButton("Save");
  save->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  column->addLayout(buttons);
  const auto commit = [this, popover, field] {
    // The title exactly as typed: an empty one gives the meeting back its detected title.
    vm_.sendMeetingCommand(Action::rename, field->text().toStdString());
    popover->close();
  };
  QObject::connect(save, &QPushButton::clicked, popover, commit);
  QObject::connect(field, &QLineEdit::returnPressed, popover, commit);
  QObject::connect(cancel, &QPushButton::clicked, popover, &QWidget::close);
  popover->adjustSize();
  popover->move(anchor->mapToGlobal(QPoint(anchor->width() / 2 - popover->width() / 2, anchor->height())));
  popover->show();
  field->setFocus();
}

void MeetingPane::nameSpeaker(int64_t speakerId, const std::optional<std::string>& name) {
  QDialog dialog(this);
  dialog.setObjectName("speaker-name");
  dialog.setWindowTitle("Name this speaker");
  auto* column = new QVBoxLayout(&dialog);
  column->addWidget(browseLabel("Name this speaker", 13, QFont::DemiBold));
  QLabel* message =
      browseLabel("Applies to every line from this voice across all meetings \u2014 past and future.", 11);
  message->setWordWrap(true);
  column->addWidget(message);
  auto* field = new QLineEdit;
  field->setPlaceholderText("e.g. Sam");
  field->setText(QString::fromStdString(name.value_or("")));
  column->addWidget(field);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  column->addWidget(buttons);
  if (dialog.exec() == QDialog::Accepted) vm_.renameSpeaker(speakerId, field->text().toStdString());
}

QWidget* MeetingPane::header(const Meeting& meeting) {
  auto* box = new QWidget;
  auto* rows = new QVBoxLayout(box);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(8);

  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(10);
  titleRow->addWidget(new GradientSymbol(QStringLiteral("\u260e"), 19, ui::Craft::purple()), 0, Qt::AlignTop);
  QLabel* title = browseLabel(meeting.displayTitle(), 24, QFont::Bold);
  title->setObjectName("meeting-title");
  title->setWordWrap(true);
  title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
  titleRow->addWidget(title, 0, Qt::AlignTop);
  auto* pencil = new QPushButton("\u270e");
  pencil->setObjectName("meeting-rename-button");
  pencil->setFlat(true);
  pencil->setCursor(Qt::PointingHandCursor);
  pencil->setToolTip("Rename this meeting");
  pencil->setStyleSheet("QPushButton { border: none; font-size: 12pt; color: rgba(60, 60, 67, 160); }");
  QObject::connect(pencil, &QPushButton::clicked, this, [this, pencil, meeting] { openRename(pencil, meeting); });
  titleRow->addWidget(pencil, 0, Qt::AlignVCenter);
  const bool confirmed = meeting.state == "confirmed";
  QLabel* badge = browseLabel(BrowseTexts::stateBadge(meeting), 10, QFont::DemiBold);
  badge->setObjectName("meeting-state");
  capsule(badge, confirmed ? ui::Craft::systemGreen() : ui::Craft::accent(palette()),
          confirmed ? alpha(ui::Craft::systemGreen(), 0.12) : ui::Craft::accentTint(palette()), 8, 3);
  titleRow->addWidget(badge, 0, Qt::AlignVCenter);
  titleRow->addStretch();
  rows->addLayout(titleRow);

  std::string date = BrowseTexts::meetingWhen(meeting) + " \u00b7 " + std::to_string(BrowseTexts::meetingMinutes(meeting)) +
                     " min";
  if (const auto app = Facet::appName(meeting.dominantAppBundleId)) date += " \u00b7 " + *app;
  rows->addWidget(browseLabel(date, 12, QFont::Normal, Tone::secondary));

  auto* pills = new QHBoxLayout;
  pills->setSpacing(6);
  for (const BrowseTexts::Pill& pill : BrowseTexts::evidencePills(meeting)) {
    QHBoxLayout* line = nullptr;
    QWidget* holder =
        panel("evidence-pill", ui::Craft::softFill(palette()), ui::Craft::hairline(palette()), 10, line, 8, 3, 4);
    line->addWidget(browseLabel(pill.label, 10.5, QFont::Medium, Tone::tertiary));
    line->addWidget(browseLabel(pill.value, 10.5, QFont::Medium, Tone::secondary));
    pills->addWidget(holder);
  }
  pills->addStretch();
  rows->addLayout(pills);

  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(0, 2, 0, 0);
  actions->setSpacing(8);
  if (meeting.state == "candidate") {
    auto* confirm = action("Confirm", false,
                           "Yes, this was a meeting \u2014 keep it (re-detection will never rewrite it)");
    QObject::connect(confirm, &QPushButton::clicked, this, [this] { vm_.sendMeetingCommand(Action::confirm, std::nullopt); });
    actions->addWidget(confirm);
    auto* dismiss = action("Not a meeting", false, "Hide it and stop re-detection from bringing it back");
    QObject::connect(dismiss, &QPushButton::clicked, this, [this] { vm_.sendMeetingCommand(Action::dismiss, std::nullopt); });
    actions->addWidget(dismiss);
  }
  auto* copy = action(copyState_.value_or("Copy transcript"), false, "Copy the whole transcript as text");
  copy->setObjectName("meeting-copy");
  copy->setEnabled(!vm_.meetingLines().empty() && vm_.meetingLinesOf() == meeting.id);
  QObject::connect(copy, &QPushButton::clicked, this, [this] { copyTranscript(); });
  actions->addWidget(copy);
  auto* open = action("Open in timeline", true, "");
  QObject::connect(open, &QPushButton::clicked, this, [this, start = meeting.startWallclock] {
    if (onOpenDeep_) onOpenDeep_(start, std::nullopt);
  });
  actions->addWidget(open);
  const BrowseViewModel::Neighbors neighbors = vm_.neighbors(meeting);
  const std::vector<BrowseTexts::MergeChoice> choices =
      BrowseTexts::mergeChoices(meeting, neighbors.earlier, neighbors.later);
  if (!choices.empty()) {
    auto* merge = action("Merge \u25be", false,
                         "Combine this meeting with its neighbour \u2014 one meeting, one transcript, fresh summary");
    merge->setObjectName("meeting-merge");
    merge->setEnabled(!vm_.surgeryPending());
    auto* menu = new QMenu(merge);
    for (const BrowseTexts::MergeChoice& choice : choices) {
      QAction* item = menu->addAction(QString::fromStdString(choice.label));
      QObject::connect(item, &QAction::triggered, this, [this, id = meeting.id, otherId = choice.otherId] {
        vm_.sendMeetingSurgery(control::MeetingCommand(Action::merge, id, std::nullopt, otherId));
      });
    }
    merge->setMenu(menu);
    actions->addWidget(merge);
  }
  if (vm_.surgeryPending()) {
    actions->addWidget(new ui::CraftSpinner(12));
    actions->addWidget(browseLabel("Applying\u2026", 10.5, QFont::Normal, Tone::tertiary));
  }
  actions->addStretch();
  rows->addLayout(actions);
  return box;
}

QWidget* MeetingPane::transcriptRow(const MeetingLine& line, bool first, int64_t meetingId) {
  auto* row = new QPushButton;
  row->setObjectName(QString::fromStdString("line-" + std::to_string(line.id)));
  row->setFlat(true);
  row->setCursor(Qt::PointingHandCursor);
  row->setStyleSheet("QPushButton { border: none; text-align: left; }");
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(10, 7, 10, 7);
  layout->setSpacing(10);
  QLabel* who = browseLabel(line.who, 11, QFont::DemiBold, line.isMic ? Tone::primary : Tone::secondary);
  if (line.isMic) tinted(who, ui::Craft::accent(palette()));
  who->setFixedWidth(64);
  who->setAlignment(Qt::AlignRight | Qt::AlignTop);
  layout->addWidget(who, 0, Qt::AlignTop);
  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  QLabel* said = browseLabel(line.text, 12.5);
  said->setWordWrap(true);
  text->addWidget(said);
  text->addWidget(browseLabel(RecallTime::clockLabel(line.wallclock, static_cast<int>(line.tzOffset)), 10,
                              QFont::Normal, Tone::tertiary));
  layout->addLayout(text, 1);
  if (line.audioSegmentId && audio_) {
    layout->addWidget(new AudioPlayButton(audio_, "line-" + std::to_string(line.id), *line.audioSegmentId, line.startMs,
                                          line.wallclock),
                      0, Qt::AlignTop);
  }
  QObject::connect(row, &QPushButton::clicked, this, [this, t = line.wallclock] {
    if (onOpenDeep_) onOpenDeep_(t, std::nullopt);
  });
  row->setMinimumHeight(layout->sizeHint().height());
  row->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(row, &QWidget::customContextMenuRequested, this, [this, row, line, first, meetingId](const QPoint& at) {
    QMenu menu;
    if (!line.isMic && line.speakerId) {
      QAction* name = menu.addAction(
          QString::fromStdString(line.speakerName ? "Rename " + line.who + "\u2026" : "Name this speaker\u2026"));
      QObject::connect(name, &QAction::triggered, this, [this, line] { nameSpeaker(*line.speakerId, line.speakerName); });
    }
    if (!first && vm_.selectedMeeting()) {
      QAction* split = menu.addAction("\u2702 Split meeting here");
      split->setEnabled(!vm_.surgeryPending());
      QObject::connect(split, &QAction::triggered, this, [this, line, meetingId] {
        // The cut belongs to the meeting these lines were read for, and only while it shows.
        if (!vm_.selectedMeeting() || vm_.selectedMeeting()->id != meetingId || vm_.meetingLinesOf() != meetingId) return;
        vm_.sendMeetingSurgery(
            control::MeetingCommand(Action::split, meetingId, std::nullopt, std::nullopt, line.wallclock));
      });
    }
    if (!menu.isEmpty()) menu.exec(row->mapToGlobal(at));
  });
  return row;
}

void MeetingPane::refresh() {
  const std::optional<int64_t> shown =
      vm_.selectedMeeting() ? std::optional<int64_t>(vm_.selectedMeeting()->id) : std::nullopt;
  // Another meeting (or none): a line that was playing stops.
  if (shown != shownMeeting_ && shownMeeting_ && audio_) audio_->stop();
  // The same meeting keeps its scroll position; another one opens at its top.
  const int scrolled = shown == shownMeeting_ ? scrollPosition(area_) : 0;
  shownMeeting_ = shown;
  area_ = nullptr;
  transcriptRows_ = nullptr;
  shownLines_.clear();
  builtLines_ = 0;
  clearLayout(layout_);
  if (!vm_.selectedMeeting()) {
    // A drawn symbol: an icon-theme name leaves the disc empty on a desktop without that theme.
    auto* empty = new ui::CraftEmptyState("waveform", ui::Craft::purple(),
                                          vm_.loadedMeetings() && vm_.meetings().empty()
                                              ? "A meeting\u2019s transcript shows here once one is found."
                                              : "Select a meeting to see its transcript.");
    empty->setObjectName("meeting-empty");
    layout_->addWidget(empty);
    return;
  }
  area_ = scrollingColumn(content_, 22, 28, 22, 22);
  layout_->addWidget(area_);
  content_->setSpacing(18);
  const Meeting meeting = *vm_.selectedMeeting();
  content_->addWidget(header(meeting));

  if (meeting.summary && !meeting.summary->empty()) {
    auto* section = new QVBoxLayout;
    section->setSpacing(8);
    section->addWidget(sectionTitle("SUMMARY"));
    auto* card = new ui::CraftCardFrame(11);
    card->setObjectName("meeting-summary");
    auto* inside = new QVBoxLayout(card);
    const int r = ui::craftCardReserve;
    inside->setContentsMargins(12 + r, 12 + r, 12 + r, 12 + r);
    auto* text = new MarkdownText(13);
    text->setObjectName("meeting-summary-text");
    new FitsText(text);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setStyleSheet("QTextBrowser { background: transparent; }");
    text->setMarkdown(*meeting.summary);
    inside->addWidget(text);
    section->addWidget(card);
    content_->addLayout(section);
  } else {
    QLabel* note = browseLabel(
        "Title and summary are synthesized after the meeting settles (runs during idle; needs the Fireworks key).", 11,
        QFont::Normal, Tone::tertiary);
    note->setWordWrap(true);
    content_->addWidget(note);
  }

  auto* transcript = new QVBoxLayout;
  transcript->setSpacing(8);
  transcript->addWidget(sectionTitle("TRANSCRIPT"));
  const std::vector<MeetingLine>& lines = vm_.meetingLines();
  if (lines.empty()) {
    transcript->addWidget(browseLabel("No transcript lines in this window.", 12, QFont::Normal, Tone::tertiary));
  }
  transcriptRows_ = new QVBoxLayout;
  transcriptRows_->setSpacing(4);
  transcript->addLayout(transcriptRows_);
  content_->addLayout(transcript);
  content_->addStretch();
  // A meeting can carry 4,000 lines: rows are built a batch at a time as the list nears them.
  shownLines_ = lines;
  linesMeeting_ = meeting.id;
  QScrollBar* bar = area_->verticalScrollBar();
  QObject::connect(bar, &QScrollBar::valueChanged, this, [this](int) { buildVisibleLines(); });
  QObject::connect(bar, &QScrollBar::rangeChanged, this, [this](int, int) { buildVisibleLines(); });
  appendLines();
  restoreScroll(area_, scrolled);
}

void MeetingPane::buildVisibleLines() {
  if (!area_ || !transcriptRows_ || builtLines_ >= shownLines_.size()) return;
  const QScrollBar* bar = area_->verticalScrollBar();
  // Rows are ready a screen ahead of what shows.
  if (bar->value() + area_->viewport()->height() >= bar->maximum()) appendLines();
}

void MeetingPane::appendLines() {
  const size_t end = std::min(shownLines_.size(), builtLines_ + kLineBatch);
  for (size_t i = builtLines_; i < end; ++i) {
    transcriptRows_->addWidget(transcriptRow(shownLines_[i], i == 0, linesMeeting_));
  }
  builtLines_ = end;
}

}  // namespace orlume::app
