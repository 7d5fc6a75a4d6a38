// The meeting list and the selected meeting with its actions, summary and transcript.
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "orlume/AppCore/BrowseTexts.hpp"
#include "orlume/UI/BrowseWidgets.hpp"

namespace orlume::app {

namespace {

using Action = control::MeetingCommand::Action;

}  // namespace

MeetingSidebar::MeetingSidebar(BrowseViewModel& vm, QWidget* parent) : QWidget(parent), vm_(vm) {
  rows_ = new QVBoxLayout(this);
  rows_->setContentsMargins(0, 0, 0, 0);
}

void MeetingSidebar::refresh() {
  clearLayout(rows_);
  if (vm_.loadedMeetings() && vm_.meetings().empty()) {
    return showEmptyText(
        rows_, "No meetings detected yet.\nCalls are found from your mic + system audio after transcription catches up.");
  }
  QVBoxLayout* column = nullptr;
  QScrollArea* area = scrollingColumn(column, 10, 0, 10, 10);
  column->setSpacing(5);
  const auto calendar = currentCalendar();
  for (const BrowseTexts::MeetingDay& group : BrowseTexts::meetingsByDay(vm_.meetings(), *calendar, icu::Calendar::getNow())) {
    QLabel* heading = plainLabel(QString::fromStdString(group.day).toUpper().toStdString(), 10, true, 110);
    heading->setContentsMargins(8, 10, 8, 2);
    column->addWidget(heading);
    for (const Meeting& meeting : group.items) {
      QVBoxLayout* lines = nullptr;
      QPushButton* row = cardRow("meeting-" + std::to_string(meeting.id),
                                 vm_.selectedMeeting() && vm_.selectedMeeting()->id == meeting.id, 10, lines);
      lines->setSpacing(4);
      const std::string mark = meeting.state == "confirmed" ? "\u2714 " : "\u25cf ";
      QLabel* title = plainLabel(mark + meeting.displayTitle(), 13, true);
      title->setWordWrap(true);
      lines->addWidget(title);
      lines->addWidget(plainLabel(BrowseTexts::meetingClock(meeting) + " \u00b7 " +
                                      std::to_string(BrowseTexts::meetingMinutes(meeting)) + "m",
                                  10.5, false, 160));
      row->setMinimumHeight(lines->sizeHint().height());
      QObject::connect(row, &QPushButton::clicked, this, [this, meeting] { vm_.selectMeeting(meeting); });
      column->addWidget(row);
    }
  }
  column->addStretch();
  rows_->addWidget(area, 1);
}

MeetingPane::MeetingPane(BrowseViewModel& vm, OpenDeep onOpenDeep, QWidget* parent)
    : QWidget(parent), vm_(vm), onOpenDeep_(std::move(onOpenDeep)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scrollingColumn(content_, 22, 28, 22, 22));
  content_->setSpacing(12);
  copyToClipboard = [](const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(QString::fromStdString(text));
    return clipboard->text().toStdString() == text;
  };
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

void MeetingPane::refresh() {
  clearLayout(content_);
  if (!vm_.selectedMeeting()) {
    content_->addWidget(plainLabel("Select a meeting to see its transcript.", 12, false, 160));
    content_->addStretch();
    return;
  }
  const Meeting meeting = *vm_.selectedMeeting();

  auto* header = new QHBoxLayout;
  QLabel* title = plainLabel(meeting.displayTitle(), 20, true);
  title->setObjectName("meeting-title");
  title->setWordWrap(true);
  header->addWidget(title, 1);
  auto* rename = new QPushButton("Rename");
  rename->setToolTip("Rename this meeting");
  QObject::connect(rename, &QPushButton::clicked, this, [this, meeting] {
    bool accepted = false;
    const QString text = QInputDialog::getText(this, "Meeting title", "Meeting title", QLineEdit::Normal,
                                               QString::fromStdString(meeting.userTitle.value_or(meeting.displayTitle())),
                                               &accepted);
    if (accepted) vm_.sendMeetingCommand(Action::rename, text.toStdString());
  });
  header->addWidget(rename);
  header->addWidget(plainLabel(BrowseTexts::stateBadge(meeting), 10, true));
  content_->addLayout(header);
  content_->addWidget(plainLabel(BrowseTexts::meetingWhen(meeting) + " \u00b7 " +
                                     std::to_string(BrowseTexts::meetingMinutes(meeting)) + " min" +
                                     (meeting.dominantAppBundleId ? " \u00b7 " + *meeting.dominantAppBundleId : ""),
                                 12, false, 160));
  std::string pills;
  for (const BrowseTexts::Pill& pill : BrowseTexts::evidencePills(meeting)) {
    if (!pills.empty()) pills += "   ";
    pills += pill.label + " " + pill.value;
  }
  content_->addWidget(plainLabel(pills, 10.5, false, 160));

  auto* actions = new QHBoxLayout;
  if (meeting.state == "candidate") {
    auto* confirm = new QPushButton("Confirm");
    confirm->setToolTip("Yes, this was a meeting \u2014 keep it (re-detection will never rewrite it)");
    QObject::connect(confirm, &QPushButton::clicked, this, [this] { vm_.sendMeetingCommand(Action::confirm, std::nullopt); });
    actions->addWidget(confirm);
    auto* dismiss = new QPushButton("Not a meeting");
    dismiss->setToolTip("Hide it and stop re-detection from bringing it back");
    QObject::connect(dismiss, &QPushButton::clicked, this, [this] { vm_.sendMeetingCommand(Action::dismiss, std::nullopt); });
    actions->addWidget(dismiss);
  }
  auto* copy = new QPushButton(QString::fromStdString(copyState_.value_or("Copy transcript")));
  copy->setToolTip("Copy the whole transcript as text");
  copy->setEnabled(!vm_.meetingLines().empty() && vm_.meetingLinesOf() == meeting.id);
  QObject::connect(copy, &QPushButton::clicked, this, [this] { copyTranscript(); });
  actions->addWidget(copy);
  auto* open = new QPushButton("Open in timeline");
  QObject::connect(open, &QPushButton::clicked, this, [this, start = meeting.startWallclock] {
    if (onOpenDeep_) onOpenDeep_(start, std::nullopt);
  });
  actions->addWidget(open);
  const BrowseViewModel::Neighbors neighbors = vm_.neighbors(meeting);
  if (neighbors.earlier || neighbors.later) {
    auto* merge = new QToolButton;
    merge->setText("Merge");
    merge->setToolTip("Combine this meeting with its neighbour \u2014 one meeting, one transcript, fresh summary");
    merge->setPopupMode(QToolButton::InstantPopup);
    merge->setEnabled(!vm_.surgeryPending());
    auto* menu = new QMenu(merge);
    for (const auto& [prefix, other] : {std::pair{"With previous \u2014 ", neighbors.earlier},
                                        std::pair{"With next \u2014 ", neighbors.later}}) {
      if (!other) continue;
      QAction* item = menu->addAction(QString::fromStdString(std::string(prefix) + other->displayTitle() + " (" +
                                                             BrowseTexts::meetingClock(*other) + ")"));
      QObject::connect(item, &QAction::triggered, this, [this, id = meeting.id, otherId = other->id] {
        vm_.sendMeetingSurgery(control::MeetingCommand(Action::merge, id, std::nullopt, otherId));
      });
    }
    merge->setMenu(menu);
    actions->addWidget(merge);
  }
  if (vm_.surgeryPending()) actions->addWidget(plainLabel("Applying\u2026", 10.5, false, 110));
  actions->addStretch();
  content_->addLayout(actions);

  if (meeting.summary && !meeting.summary->empty()) {
    content_->addWidget(plainLabel("SUMMARY", 10, true, 110));
    QLabel* summary = plainLabel(*meeting.summary, 12.5);
    summary->setWordWrap(true);
    content_->addWidget(summary);
  } else {
    QLabel* note = plainLabel(
        "Title and summary are synthesized after the meeting settles (runs during idle; needs the Fireworks key).",
        11, false, 110);
    note->setWordWrap(true);
    content_->addWidget(note);
  }

  content_->addWidget(plainLabel("TRANSCRIPT", 10, true, 110));
  const std::vector<MeetingLine>& lines = vm_.meetingLines();
  if (lines.empty()) content_->addWidget(plainLabel("No transcript lines in this window.", 12, false, 110));
  for (size_t i = 0; i < lines.size(); ++i) {
    const MeetingLine& line = lines[i];
    auto* row = new QWidget;
    row->setObjectName(QString::fromStdString("line-" + std::to_string(line.id)));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* who = plainLabel(line.who, 11.5, true, line.isMic ? 255 : 200);
    who->setFixedWidth(96);
    layout->addWidget(who, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    QLabel* said = plainLabel(line.text, 12.5);
    said->setWordWrap(true);
    said->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->addWidget(said);
    text->addWidget(plainLabel(BrowseTexts::atOffset(line.wallclock, line.tzOffset, "EEE d MMM \u00b7 h:mm:ss a"), 10,
                               false, 110));
    layout->addLayout(text, 1);
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(row, &QWidget::customContextMenuRequested, this, [this, row, line, first = i == 0,
                                                                       id = meeting.id](const QPoint& at) {
      QMenu menu;
      if (!line.isMic && line.speakerId) {
        QAction* name = menu.addAction(QString::fromStdString(line.speakerName ? "Rename " + line.who + "\u2026"
                                                                                 : "Name this speaker\u2026"));
        QObject::connect(name, &QAction::triggered, this, [this, line] {
          bool accepted = false;
          const QString text = QInputDialog::getText(
              this, "Name this speaker", "Applies to every line from this voice across all meetings \u2014 past and future.",
              QLineEdit::Normal, QString::fromStdString(line.speakerName.value_or("")), &accepted);
          if (accepted) vm_.renameSpeaker(*line.speakerId, text.toStdString());
        });
      }
      if (!first) {
        QAction* split = menu.addAction("Split meeting here");
        split->setEnabled(!vm_.surgeryPending());
        QObject::connect(split, &QAction::triggered, this, [this, line, id] {
          // The cut belongs to the meeting these lines were read for, and only while it shows.
          if (!vm_.selectedMeeting() || vm_.selectedMeeting()->id != id || vm_.meetingLinesOf() != id) return;
          vm_.sendMeetingSurgery(control::MeetingCommand(Action::split, id, std::nullopt, std::nullopt, line.wallclock));
        });
      }
      if (!menu.isEmpty()) menu.exec(row->mapToGlobal(at));
    });
    content_->addWidget(row);
  }
  content_->addStretch();
}

}  // namespace orlume::app
