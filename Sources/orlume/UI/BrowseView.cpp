#include "orlume/UI/BrowseView.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace orlume::app {

namespace {

constexpr std::chrono::seconds kMinute{60};

int indexOf(BrowseViewModel::Mode mode) {
  for (size_t i = 0; i < BrowseViewModel::allModes.size(); ++i) {
    if (BrowseViewModel::allModes[i] == mode) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace

BrowseView::BrowseView(BrowseViewModel& vm, TimelineModel& timeline, FrameStore& frames, OpenDeep onOpenDeep,
                       AskAbout onAskAbout, QWidget* parent)
    : QWidget(parent), vm_(vm), shownMode_(vm.mode()) {
  setObjectName("browse-view");
  setMinimumSize(920, 600);
  auto* splitter = new QSplitter(Qt::Horizontal);
  auto* sidebar = new QWidget;
  sidebar->setMinimumWidth(232);
  sidebar->setMaximumWidth(300);
  auto* side = new QVBoxLayout(sidebar);
  side->setContentsMargins(0, 0, 0, 0);
  side->setSpacing(0);
  QLabel* title = plainLabel("Orlume", 13, true);
  title->setContentsMargins(16, 30, 16, 13);
  side->addWidget(title);

  auto* switcher = new QHBoxLayout;
  switcher->setContentsMargins(12, 0, 12, 10);
  switcher->setSpacing(0);
  modes_.setExclusive(true);
  for (BrowseViewModel::Mode mode : BrowseViewModel::allModes) {
    auto* button = new QPushButton(QString::fromUtf8(BrowseViewModel::toString(mode).data(),
                                                     static_cast<int>(BrowseViewModel::toString(mode).size())));
    button->setCheckable(true);
    modes_.addButton(button, indexOf(mode));
    switcher->addWidget(button);
  }
  QObject::connect(&modes_, &QButtonGroup::idClicked, this,
                   [this](int id) { vm_.setMode(BrowseViewModel::allModes[static_cast<size_t>(id)]); });
  side->addLayout(switcher);

  banner_ = plainLabel("", 10.5);
  banner_->setObjectName("read-error");
  banner_->setWordWrap(true);
  banner_->setStyleSheet("QLabel { color: #c05a00; background: rgba(255, 140, 0, 26); border-radius: 8px; "
                         "padding: 7px 10px; margin: 0 12px 8px 12px; }");
  side->addWidget(banner_);

  sidebars_ = new QStackedWidget;
  daySidebar_ = new DaySidebar(vm_);
  entitySidebar_ = new EntitySidebar(vm_);
  meetingSidebar_ = new MeetingSidebar(vm_);
  sidebars_->addWidget(daySidebar_);
  sidebars_->addWidget(entitySidebar_);
  sidebars_->addWidget(meetingSidebar_);
  side->addWidget(sidebars_, 1);

  panes_ = new QStackedWidget;
  dayPane_ = new DayPane(vm_, timeline, frames, onOpenDeep);
  weekPane_ = new WeekPane(vm_);
  profilePane_ = new ProfilePane(vm_, onOpenDeep, std::move(onAskAbout));
  meetingPane_ = new MeetingPane(vm_, onOpenDeep);
  dayPane_->setObjectName("day-pane");
  weekPane_->setObjectName("week-pane");
  profilePane_->setObjectName("profile-pane");
  meetingPane_->setObjectName("meeting-pane");
  for (QWidget* pane : std::initializer_list<QWidget*>{dayPane_, weekPane_, profilePane_, meetingPane_}) {
    panes_->addWidget(pane);
  }
  splitter->addWidget(sidebar);
  splitter->addWidget(panes_);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({248, 900});
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter);

  observation_ = vm_.observers().add([this] { scheduleRefresh(); });
  QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive && isVisible()) vm_.refreshCurrentSurface(true);
  });
  lastKnownToday_ = DayKey::from(icu::Calendar::getNow(), *currentCalendar());
  minute_.setInterval(kMinute);
  QObject::connect(&minute_, &QTimer::timeout, this, [this] { minutePass(); });
  refresh();
}

BrowseView::~BrowseView() { vm_.observers().remove(observation_); }

void BrowseView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  vm_.loadDaysWithData();
  modeTask();
  minute_.start();
}

void BrowseView::hideEvent(QHideEvent* event) {
  minute_.stop();
  QWidget::hideEvent(event);
}

void BrowseView::modeTask() {
  if (vm_.mode() == BrowseViewModel::Mode::people && !vm_.loadedPeople()) vm_.loadPeople();
  if (vm_.mode() == BrowseViewModel::Mode::meetings && !vm_.loadedMeetings()) vm_.loadMeetings();
}

void BrowseView::minutePass() {
  const DayKey today = DayKey::from(icu::Calendar::getNow(), *currentCalendar());
  if (today != lastKnownToday_) {
    // Someone looking at "today" is carried over to the new day; any other day stays.
    const DayKey old = lastKnownToday_;
    lastKnownToday_ = today;
    if (vm_.selectedDay() == old) vm_.setSelectedDay(today);
  }
  vm_.refreshCurrentSurface(false);
}

void BrowseView::scheduleRefresh() {
  if (refreshQueued_) return;
  refreshQueued_ = true;
  QTimer::singleShot(0, this, [this] { refresh(); });
}

void BrowseView::refresh() {
  refreshQueued_ = false;
  const BrowseViewModel::Mode mode = vm_.mode();
  if (mode != shownMode_) {
    shownMode_ = mode;
    modeTask();
  }
  if (QAbstractButton* button = modes_.button(indexOf(mode))) button->setChecked(true);
  banner_->setVisible(vm_.readError().has_value());
  banner_->setText(QString::fromStdString("\u26a0 " + vm_.readError().value_or("")));
  switch (mode) {
    case BrowseViewModel::Mode::day:
    case BrowseViewModel::Mode::week:
      sidebars_->setCurrentWidget(daySidebar_);
      daySidebar_->refresh();
      break;
    case BrowseViewModel::Mode::people:
      sidebars_->setCurrentWidget(entitySidebar_);
      entitySidebar_->refresh();
      break;
    case BrowseViewModel::Mode::meetings:
      sidebars_->setCurrentWidget(meetingSidebar_);
      meetingSidebar_->refresh();
      break;
  }
  switch (mode) {
    case BrowseViewModel::Mode::day:
      panes_->setCurrentWidget(dayPane_);
      dayPane_->refresh();
      break;
    case BrowseViewModel::Mode::week:
      panes_->setCurrentWidget(weekPane_);
      weekPane_->refresh();
      break;
    case BrowseViewModel::Mode::people:
      panes_->setCurrentWidget(profilePane_);
      profilePane_->refresh();
      break;
    case BrowseViewModel::Mode::meetings:
      panes_->setCurrentWidget(meetingPane_);
      meetingPane_->refresh();
      break;
  }
}

}  // namespace orlume::app
