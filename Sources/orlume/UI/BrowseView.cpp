#include "orlume/UI/BrowseView.hpp"

#include "orlume/UI/SeenWatch.hpp"

#include <algorithm>

#include <QGraphicsBlurEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QSplitter>
#include <QVBoxLayout>

namespace orlume::app {

namespace {

constexpr std::chrono::seconds kMinute{60};
constexpr int kIntroBlur = 12;
constexpr int kSharpenMs = 320;
// The mode switch's spring (response 0.22 s) as an ease-out of about one and a half responses.
constexpr int kSwapMs = 330;

const ui::CraftGradient& lensAccent(BrowseViewModel::Mode mode) {
  switch (mode) {
    case BrowseViewModel::Mode::day: return ui::Craft::blue();
    case BrowseViewModel::Mode::week: return ui::Craft::cyan();
    case BrowseViewModel::Mode::people: return ui::Craft::teal();
    case BrowseViewModel::Mode::meetings: return ui::Craft::purple();
  }
  return ui::Craft::blue();
}

QString modeLabel(BrowseViewModel::Mode mode) {
  const std::string_view text = BrowseViewModel::toString(mode);
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

}  // namespace

BrowseView::BrowseView(BrowseViewModel& vm, std::shared_ptr<TimelineModel> timeline, std::shared_ptr<FrameStore> frames,
                       std::shared_ptr<AudioPlayer> audio, OpenDeep onOpenDeep, AskAbout onAskAbout, QWidget* parent)
    : QWidget(parent), vm_(vm), shownMode_(vm.mode()) {
  setObjectName("browse-view");
  auto* splitter = new QSplitter(Qt::Horizontal);
  splitter->setMinimumSize(920, 600);
  splitter->setHandleWidth(1);
  split_ = splitter;
  auto* sidebar = new QWidget;
  sidebar->setObjectName("browse-sidebar");
  sidebar->setAttribute(Qt::WA_StyledBackground);
  sidebar->setStyleSheet("#browse-sidebar { background: rgba(246, 246, 248, 235); }");
  sidebar->setMinimumWidth(232);
  sidebar->setMaximumWidth(300);
  auto* side = new QVBoxLayout(sidebar);
  side->setContentsMargins(0, 0, 0, 0);
  side->setSpacing(0);
  auto* title = new QHBoxLayout;
  title->setContentsMargins(16, 30, 16, 13);
  title->setSpacing(7);
  title->addWidget(new GradientSymbol(QStringLiteral("\u25f7"), 13, ui::Craft::blue(), QFont::DemiBold));
  title->addWidget(browseLabel("Orlume", 13, QFont::DemiBold));
  title->addStretch();
  side->addLayout(title);

  std::vector<ui::CapsuleSegmented::Option> options;
  for (BrowseViewModel::Mode mode : BrowseViewModel::allModes) {
    options.push_back({modeLabel(mode), QVariant(static_cast<int>(mode))});
  }
  modes_ = new ui::CapsuleSegmented(std::move(options), QVariant(static_cast<int>(vm_.mode())),
                                    [this](const QVariant& value) {
                                      animateSwap_ = true;
                                      vm_.setMode(static_cast<BrowseViewModel::Mode>(value.toInt()));
                                    });
  modes_->setObjectName("browse-modes");
  auto* switcher = new QHBoxLayout;
  switcher->setContentsMargins(12, 0, 12, 10);
  switcher->addWidget(modes_);
  side->addLayout(switcher);

  QHBoxLayout* bannerRow = nullptr;
  banner_ = panel("read-error-banner", QColor(255, 149, 0, 26), std::nullopt, 8, bannerRow, 10, 7, 6);
  QLabel* warning = browseLabel("\u26a0", 10);
  bannerText_ = browseLabel("", 10.5);
  bannerText_->setObjectName("read-error");
  bannerText_->setWordWrap(true);
  for (QLabel* label : {warning, bannerText_}) setTextColor(label, ui::Craft::systemOrange().darker(115));
  bannerRow->addWidget(warning, 0, Qt::AlignTop);
  bannerRow->addWidget(bannerText_, 1);
  auto* bannerHolder = new QHBoxLayout;
  bannerHolder->setContentsMargins(12, 0, 12, 8);
  bannerHolder->addWidget(banner_);
  side->addLayout(bannerHolder);

  sidebars_ = new QStackedWidget;
  daySidebar_ = new DaySidebar(vm_);
  entitySidebar_ = new EntitySidebar(vm_);
  meetingSidebar_ = new MeetingSidebar(vm_);
  sidebars_->addWidget(daySidebar_);
  sidebars_->addWidget(entitySidebar_);
  sidebars_->addWidget(meetingSidebar_);
  side->addWidget(sidebars_, 1);

  panes_ = new QStackedWidget;
  dayPane_ = new DayPane(vm_, std::move(timeline), frames, onOpenDeep);
  weekPane_ = new WeekPane(vm_, frames);
  profilePane_ = new ProfilePane(vm_, onOpenDeep, std::move(onAskAbout));
  meetingPane_ = new MeetingPane(vm_, std::move(audio), onOpenDeep);
  dayPane_->setObjectName("day-pane");
  weekPane_->setObjectName("week-pane");
  profilePane_->setObjectName("profile-pane");
  meetingPane_->setObjectName("meeting-pane");
  for (QWidget* pane : std::initializer_list<QWidget*>{dayPane_, weekPane_, profilePane_, meetingPane_}) {
    panes_->addWidget(pane);
  }
  auto* detail = new QWidget;
  detail_ = new QGridLayout(detail);
  detail_->setContentsMargins(0, 0, 0, 0);
  detail_->addWidget(panes_, 0, 0);
  splitter->addWidget(sidebar);
  splitter->addWidget(detail);
  splitter->setStretchFactor(1, 1);
  // Ideally 248 points wide, more (up to 300) when the mode labels need it at this screen's
  // font size.
  const int sidebarWidth = std::clamp(modes_->sizeHint().width() + 24, 248, 300);
  splitter->setSizes({sidebarWidth, 900});
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter);

  observation_ = vm_.observers().add([this] { scheduleRefresh(); });
  QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive && isVisible()) vm_.refreshCurrentSurface(true);
  });
  lastKnownToday_ = vm_.today();
  minute_.setInterval(kMinute);
  QObject::connect(&minute_, &QTimer::timeout, this, [this] { minutePass(); });
  refresh();
}

BrowseView::BrowseView(BrowseViewModel& vm, TimelineModel& timeline, FrameStore& frames, OpenDeep onOpenDeep,
                       AskAbout onAskAbout, QWidget* parent)
    : BrowseView(vm, std::shared_ptr<TimelineModel>(std::shared_ptr<void>(), &timeline),
                 std::shared_ptr<FrameStore>(std::shared_ptr<void>(), &frames), nullptr, std::move(onOpenDeep),
                 std::move(onAskAbout), parent) {}

BrowseView::~BrowseView() { vm_.observers().remove(observation_); }

void BrowseView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  sharpen();
  vm_.loadDaysWithData();
  modeTask();
  minute_.start();
  // Left behind other windows or minimised, the window reads and redraws nothing; seen again, it
  // catches up at once.
  if (!seen_) {
    seen_ = new ui::SeenWatch(this, [this](bool seen) {
      if (!isVisible()) return;
      dayPane_->setSeen(seen);
      if (!seen) {
        minute_.stop();
        pausedUnseen_ = true;
      } else if (pausedUnseen_) {
        pausedUnseen_ = false;
        minute_.start();
        minutePass();
      }
    });
  }
}

void BrowseView::hideEvent(QHideEvent* event) {
  minute_.stop();
  pausedUnseen_ = false;
  QWidget::hideEvent(event);
}

void BrowseView::sharpen() {
  // The window's content opens blurred and sharpens; the effect goes once it is sharp.
  auto* blur = new QGraphicsBlurEffect(split_);
  blur->setBlurRadius(kIntroBlur);
  blur->setBlurHints(QGraphicsBlurEffect::PerformanceHint);
  split_->setGraphicsEffect(blur);
  auto* animation = new QPropertyAnimation(blur, "blurRadius", blur);
  animation->setStartValue(kIntroBlur);
  animation->setEndValue(0);
  animation->setDuration(kSharpenMs);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  QObject::connect(animation, &QPropertyAnimation::finished, this, [this, blur] {
    if (split_->graphicsEffect() == blur) split_->setGraphicsEffect(nullptr);
  });
  QTimer::singleShot(0, animation, [animation] { animation->start(); });
}

void BrowseView::fadeIn(QWidget* widget) {
  auto* fade = new QGraphicsOpacityEffect(widget);
  fade->setOpacity(0);
  widget->setGraphicsEffect(fade);
  auto* animation = new QPropertyAnimation(fade, "opacity", fade);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  animation->setDuration(kSwapMs);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  QObject::connect(animation, &QPropertyAnimation::finished, widget, [widget, fade] {
    if (widget->graphicsEffect() == fade) widget->setGraphicsEffect(nullptr);
  });
  animation->start();
}

void BrowseView::modeTask() {
  if (vm_.mode() == BrowseViewModel::Mode::people && !vm_.loadedPeople()) vm_.loadPeople();
  if (vm_.mode() == BrowseViewModel::Mode::meetings && !vm_.loadedMeetings()) vm_.loadMeetings();
}

void BrowseView::minutePass() {
  const DayKey today = vm_.today();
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
  const bool swapped = mode != shownMode_ || !backdropShown_;
  if (mode != shownMode_) {
    shownMode_ = mode;
    modeTask();
  }
  if (modes_->selection().toInt() != static_cast<int>(mode)) modes_->setSelection(QVariant(static_cast<int>(mode)));
  banner_->setVisible(vm_.readError().has_value());
  bannerText_->setText(QString::fromStdString(vm_.readError().value_or("")));
  // At most three lines; longer text ends at the third.
  bannerText_->setMaximumHeight(bannerText_->fontMetrics().lineSpacing() * 3 + 2);
  if (swapped) {
    backdropShown_ = true;
    if (backdrop_) backdrop_->deleteLater();
    backdrop_ = new ui::CraftBackground(lensAccent(mode), QSizeF(0, -200));
    backdrop_->setObjectName("browse-backdrop");
    detail_->addWidget(backdrop_, 0, 0);
    backdrop_->lower();
  }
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
  if (swapped && animateSwap_) {
    // Only a change made with the mode switch is animated; the parts that come in fade in.
    fadeIn(sidebars_->currentWidget());
    fadeIn(panes_);
  }
  if (swapped) animateSwap_ = false;
}

}  // namespace orlume::app
