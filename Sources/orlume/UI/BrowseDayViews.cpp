// The day list, the day pane and the week of day strips.
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "OrlumeCore/Capture/FrameLocator.hpp"
#include "OrlumeCore/Capture/PixelImage.hpp"
#include "orlume/AppCore/BrowseTexts.hpp"
#include "orlume/UI/BrowseWidgets.hpp"

namespace orlume::app {

QLabel* plainLabel(const std::string& text, double pointSize, bool bold, int alpha) {
  auto* label = new QLabel(QString::fromStdString(text));
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  label->setFont(font);
  if (alpha < 255) {
    QPalette palette = label->palette();
    QColor color = palette.color(QPalette::WindowText);
    color.setAlpha(alpha);
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
  }
  return label;
}

void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Later, not now: the click that asked for this rebuild may come from one of these widgets.
    if (QWidget* widget = item->widget()) widget->deleteLater();
    if (QLayout* inner = item->layout()) clearLayout(inner);
    delete item;
  }
}

QScrollArea* scrollingColumn(QVBoxLayout*& column, int left, int top, int right, int bottom) {
  auto* content = new QWidget;
  column = new QVBoxLayout(content);
  column->setContentsMargins(left, top, right, bottom);
  auto* area = new QScrollArea;
  area->setWidget(content);
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  return area;
}

void showEmptyText(QVBoxLayout* rows, const std::string& text) {
  QLabel* empty = plainLabel(text, 12, false, 110);
  empty->setWordWrap(true);
  empty->setContentsMargins(18, 0, 18, 0);
  rows->addWidget(empty);
  rows->addStretch();
}

QPushButton* cardRow(const std::string& name, bool selected, int verticalMargin, QVBoxLayout*& lines) {
  auto* row = new QPushButton;
  row->setObjectName(QString::fromStdString(name));
  row->setCheckable(true);
  row->setChecked(selected);
  row->setFlat(!selected);
  lines = new QVBoxLayout(row);
  lines->setContentsMargins(11, verticalMargin, 11, verticalMargin);
  return row;
}

namespace {

const QColor kAmber = QColor::fromRgbF(0.83f, 0.58f, 0.18f);

}  // namespace

Sparkline::Sparkline(std::array<int64_t, 24> counts, QWidget* parent) : QWidget(parent), counts_(counts) {
  setFixedHeight(16);
}

void Sparkline::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int64_t peak = *std::max_element(counts_.begin(), counts_.end());
  const double n = static_cast<double>(counts_.size());
  const double w = (width() - (n - 1) * 1.5) / n;
  for (size_t i = 0; i < counts_.size(); ++i) {
    const double h = BrowseTexts::sparkBarHeight(counts_[i], peak, height());
    const QColor color = counts_[i] < 1 ? QColor(128, 128, 128, 46) : QColor::fromRgbF(0.28f, 0.49f, 0.98f, 0.55f);
    QPainterPath path;
    path.addRoundedRect(QRectF(i * (w + 1.5), height() - h, w, h), 1, 1);
    painter.fillPath(path, color);
  }
}

DayHeatStrip::DayHeatStrip(DayDensity day, std::function<void(int64_t)> onSelect, QWidget* parent)
    : QWidget(parent), day_(std::move(day)), onSelect_(std::move(onSelect)) {
  setFixedHeight(28);
  setCursor(Qt::PointingHandCursor);
}

void DayHeatStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto calendar = currentCalendar();
  const double w = width();
  const double h = height();
  const QColor accent = palette().color(QPalette::Highlight);
  const auto x = [&](int64_t t) { return day_.frac(t, *calendar) * w; };
  const auto band = [&](int64_t start, int64_t end, double top, double height, QColor color, double radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x(start), top, std::max(x(end) - x(start), 1.2), height), radius, radius);
    painter.fillPath(path, color);
  };
  QPainterPath track;
  track.addRoundedRect(QRectF(0, 0, w, h), 6, 6);
  painter.fillPath(track, QColor(128, 128, 128, 15));
  for (const DayGap& gap : day_.gaps) {
    QColor color = kAmber;
    color.setAlphaF(0.3f);
    if (gap.kind == DayGap::Kind::idle) color = QColor(128, 128, 128, 31);
    if (gap.kind == DayGap::Kind::excluded) color = QColor(128, 0, 128, 46);
    band(gap.start, gap.end, 0, h, color, 0);
  }
  QColor captured = accent;
  captured.setAlphaF(0.4f);
  for (const DaySpan& span : day_.captured) band(span.start, span.end, 0, h, captured, 3);
  QColor video = accent;
  video.setAlphaF(0.85f);
  for (const DaySpan& span : day_.video) band(span.start, span.end, 0, 5, video, 2);
  for (const DaySpan& span : day_.audio) band(span.start, span.end, h - 5, 5, QColor::fromRgbF(0.2f, 0.7f, 0.3f, 0.6f), 2);
  for (int64_t t : day_.hitTimes) {
    painter.setBrush(kAmber);
    painter.setPen(QPen(QColor(255, 255, 255, 178), 1));
    painter.drawEllipse(QRectF(x(t) - 3, 3, 6, 6));
  }
}

void DayHeatStrip::mousePressEvent(QMouseEvent* event) {
  if (onSelect_) onSelect_(BrowseTexts::timeForX(day_.day, event->position().x(), width(), *currentCalendar()));
}

DaySidebar::DaySidebar(BrowseViewModel& vm, QWidget* parent) : QWidget(parent), vm_(vm) {
  rows_ = new QVBoxLayout(this);
  rows_->setContentsMargins(0, 0, 0, 0);
}

void DaySidebar::refresh() {
  clearLayout(rows_);
  const auto calendar = currentCalendar();
  auto* jumps = new QHBoxLayout;
  jumps->setContentsMargins(12, 0, 12, 12);
  for (int back : {0, -1}) {
    auto* button = new QPushButton(back == 0 ? "Today" : "Yesterday");
    QObject::connect(button, &QPushButton::clicked, this, [this, back] {
      const auto now = currentCalendar();
      vm_.setSelectedDay(DayKey::from(icu::Calendar::getNow(), *now).adding(back, *now));
      vm_.setDesiredPlayhead(std::nullopt);
      vm_.setMode(BrowseViewModel::Mode::day);
    });
    jumps->addWidget(button);
  }
  rows_->addLayout(jumps);
  if (!vm_.query().empty()) {
    auto* filter = new QHBoxLayout;
    filter->setContentsMargins(12, 0, 12, 10);
    filter->addWidget(plainLabel("\u2315 " + vm_.query(), 11, false, 160), 1);
    auto* clear = new QPushButton("\u2715");
    clear->setFlat(true);
    clear->setToolTip("Clear the search");
    QObject::connect(clear, &QPushButton::clicked, this, [this] {
      vm_.setQuery("");
      if (vm_.mode() == BrowseViewModel::Mode::week) {
        vm_.loadWeek();
      } else {
        vm_.loadDayTicks();
      }
    });
    filter->addWidget(clear);
    rows_->addLayout(filter);
  }
  QLabel* heading = plainLabel("DAYS", 10, true, 110);
  heading->setContentsMargins(18, 0, 18, 5);
  rows_->addWidget(heading);
  if (vm_.loadedDays() && vm_.daysWithData().empty()) return showEmptyText(rows_, "No captured days yet.");
  QVBoxLayout* column = nullptr;
  QScrollArea* area = scrollingColumn(column, 10, 0, 10, 10);
  column->setSpacing(5);
  for (const DayKey& day : vm_.daysWithData()) {
    QVBoxLayout* lines = nullptr;
    QPushButton* row =
        cardRow("day-" + day.id(), vm_.mode() == BrowseViewModel::Mode::day && day == vm_.selectedDay(), 9, lines);
    lines->setSpacing(5);
    auto* top = new QHBoxLayout;
    const std::string relative = day.relativeLabel(*calendar);
    const std::string shortLabel = day.shortLabel(*calendar);
    top->addWidget(plainLabel(relative, 13, true));
    top->addStretch();
    if (relative != shortLabel) top->addWidget(plainLabel(shortLabel, 10.5, false, 110));
    lines->addLayout(top);
    const auto summary = vm_.summaries().find(day.id());
    if (summary != vm_.summaries().end()) {
      lines->addWidget(plainLabel(BrowseTexts::conversations(summary->second.talkCount), 10.5, false, 160));
      lines->addWidget(new Sparkline(summary->second.hourCounts));
    }
    row->setMinimumHeight(lines->sizeHint().height());
    QObject::connect(row, &QPushButton::clicked, this, [this, day] {
      vm_.setSelectedDay(day);
      vm_.setDesiredPlayhead(std::nullopt);
      vm_.setMode(BrowseViewModel::Mode::day);
    });
    column->addWidget(row);
  }
  column->addStretch();
  rows_->addWidget(area, 1);
}

namespace {

constexpr std::chrono::milliseconds kScrubPause{70};
constexpr std::chrono::milliseconds kPlayTick{150};
constexpr int64_t kPlayStepNs = 2'000'000'000;
constexpr int kSliderSteps = 10'000;

QImage imageOf(const PixelImage& pixels) {
  QImage image(pixels.bytes().data(), static_cast<int>(pixels.width()), static_cast<int>(pixels.height()),
               static_cast<qsizetype>(pixels.bytesPerRow()), QImage::Format_ARGB32);
  return image.copy();
}

}  // namespace

DayPane::DayPane(BrowseViewModel& vm, TimelineModel& timeline, FrameStore& frames, OpenDeep onOpenDeep,
                 QWidget* parent)
    : QWidget(parent), vm_(vm), timeline_(timeline), frames_(frames), onOpenDeep_(std::move(onOpenDeep)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 28, 16, 16);
  layout->setSpacing(10);
  auto* top = new QHBoxLayout;
  header_ = plainLabel("", 20, true);
  clock_ = plainLabel("", 12, false, 160);
  clock_->setObjectName("day-clock");
  top->addWidget(header_);
  top->addStretch();
  top->addWidget(clock_);
  layout->addLayout(top);
  picture_ = plainLabel("", 12, false, 160);
  picture_->setObjectName("day-frame");
  picture_->setAlignment(Qt::AlignCenter);
  picture_->setMinimumHeight(200);
  picture_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
  picture_->setWordWrap(true);
  picture_->setCursor(Qt::PointingHandCursor);
  picture_->installEventFilter(this);
  layout->addWidget(picture_, 1);
  auto* controls = new QHBoxLayout;
  play_ = new QPushButton("Play");
  displays_ = new QComboBox;
  auto* full = new QPushButton("Full view");
  full->setToolTip("Open this moment in full-fidelity view");
  controls->addWidget(play_);
  controls->addWidget(displays_);
  controls->addStretch();
  controls->addWidget(full);
  layout->addLayout(controls);
  slider_ = new QSlider(Qt::Horizontal);
  slider_->setRange(0, kSliderSteps);
  layout->addWidget(slider_);

  debounce_.setSingleShot(true);
  debounce_.setInterval(kScrubPause);
  QObject::connect(&debounce_, &QTimer::timeout, this, [this] { fetch(playhead_, generation_); });
  player_.setInterval(kPlayTick);
  QObject::connect(&player_, &QTimer::timeout, this, [this] { step(); });
  QObject::connect(play_, &QPushButton::clicked, this, [this] {
    if (player_.isActive()) {
      player_.stop();
    } else {
      player_.start();
    }
    redraw();
  });
  QObject::connect(full, &QPushButton::clicked, this, [this] {
    if (onOpenDeep_) onOpenDeep_(playhead_, activeDisplay_);
  });
  QObject::connect(slider_, &QSlider::sliderMoved, this, [this](int position) {
    player_.stop();
    const double fraction = static_cast<double>(position) / kSliderSteps;
    scrub(dayStart_ + static_cast<int64_t>(fraction * static_cast<double>(dayEnd_ - dayStart_)), true);
  });
  QObject::connect(displays_, &QComboBox::activated, this, [this](int index) {
    const auto& options = timeline_.state().availableDisplays;
    if (index < 0 || index >= static_cast<int>(options.size())) return;
    activeDisplay_ = options[static_cast<size_t>(index)].displayId;
    scrub(playhead_, false);
  });
  observation_ = timeline_.observers().add([this] {
    if (placing_ && timeline_.state().loaded && timeline_.state().windowStart == dayStart_ &&
        timeline_.state().windowEnd == dayEnd_) {
      placePlayhead();
    }
    redraw();
  });
}

DayPane::~DayPane() { timeline_.observers().remove(observation_); }

bool DayPane::eventFilter(QObject* watched, QEvent* event) {
  // A click on a shown frame opens that moment; without a frame the click does nothing.
  if (watched == picture_ && event->type() == QEvent::MouseButtonPress && frame_ && onOpenDeep_) {
    onOpenDeep_(playhead_, activeDisplay_);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void DayPane::refresh() {
  const std::string key = vm_.selectedDay().id() + "#" + std::to_string(vm_.dayReloadToken());
  if (key != loadedKey_) {
    loadedKey_ = key;
    load();
  }
  redraw();
}

void DayPane::load() {
  player_.stop();
  const auto calendar = currentCalendar();
  dayStart_ = vm_.selectedDay().startNs(*calendar);
  dayEnd_ = vm_.selectedDay().endNs(*calendar);
  const int64_t start = dayStart_;
  const int64_t end = dayEnd_;
  // The model outlives this pane: a window shown again gets a fresh pane while reads still run.
  vm_.loadDayTicks([this, alive = liveness_.watch(), start, end] {
    if (!Liveness::isAlive(alive)) return;
    if (start != dayStart_ || end != dayEnd_) return;  // another day was chosen meanwhile
    placing_ = true;
    timeline_.load(start + (end - start) / 2, std::nullopt, vm_.dayTicks(), (end - start) / 2);
  });
}

void DayPane::placePlayhead() {
  placing_ = false;
  const TimelineModel::State& state = timeline_.state();
  activeDisplay_ = state.availableDisplays.empty() ? std::nullopt : state.availableDisplays.front().displayId;
  displays_->clear();
  for (const auto& option : state.availableDisplays) displays_->addItem(QString::fromStdString(option.label));
  const std::optional<int64_t> first =
      state.capturedSpans.empty() ? std::nullopt : std::optional<int64_t>(state.capturedSpans.front().start);
  const int64_t target = BrowseTexts::dayPlayhead(vm_.desiredPlayhead(), playhead_, dayStart_, dayEnd_, first);
  vm_.setDesiredPlayhead(std::nullopt);
  scrub(target, false);
}

void DayPane::scrub(int64_t t, bool debounced) {
  playhead_ = t;
  ++generation_;
  debounce_.stop();
  if (debounced) {
    debounce_.start();
  } else {
    fetch(t, generation_);
  }
  redraw();
}

void DayPane::fetch(int64_t t, uint64_t generation) {
  loadingFrame_ = true;
  fetchFinished_ = false;
  redraw();
  frames_.extract(FrameLocator(activeDisplay_, t), [this, alive = liveness_.watch(),
                                                    generation](std::shared_ptr<const PixelImage> image) {
    // Gone with its window, or a newer scrub owns the frame now.
    if (!Liveness::isAlive(alive) || generation != generation_) return;
    frame_ = std::move(image);
    loadingFrame_ = false;
    fetchFinished_ = true;
    redraw();
  });
}

void DayPane::step() {
  const int64_t next = playhead_ + kPlayStepNs;
  if (next > timeline_.state().windowEnd) {
    player_.stop();
    redraw();
    return;
  }
  scrub(next, false);
}

void DayPane::redraw() {
  const auto calendar = currentCalendar();
  header_->setText(QString::fromStdString(vm_.selectedDay().longLabel(*calendar)));
  // The clock reads in the zone's offset of this moment, as the ribbons place the day.
  UErrorCode status = U_ZERO_ERROR;
  int32_t rawOffset = 0;
  int32_t dstOffset = 0;
  calendar->getTimeZone().getOffset(icu::Calendar::getNow(), false, rawOffset, dstOffset, status);
  clock_->setText(QString::fromStdString(
      BrowseTexts::atOffset(playhead_, (rawOffset + dstOffset) / 1000, "EEE d MMM \u00b7 h:mm:ss a")));
  const TimelineModel::State& state = timeline_.state();
  play_->setText(player_.isActive() ? "Pause" : "Play");
  play_->setEnabled(!state.capturedSpans.empty());
  displays_->setVisible(!state.availableDisplays.empty());
  if (dayEnd_ > dayStart_ && !slider_->isSliderDown()) {
    const double fraction = static_cast<double>(playhead_ - dayStart_) / static_cast<double>(dayEnd_ - dayStart_);
    slider_->setValue(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * kSliderSteps));
  }
  if (frame_) {
    picture_->setPixmap(QPixmap::fromImage(imageOf(*frame_)).scaled(picture_->size(), Qt::KeepAspectRatio,
                                                                      Qt::SmoothTransformation));
    return;
  }
  picture_->setPixmap(QPixmap());
  if (loadingFrame_ && !fetchFinished_ && frames_.hasExtractor() && state.loaded &&
      timeline_.availability(playhead_) == TimelineModel::FrameAvailability::videoFrame) {
    picture_->setText("Loading\u2026");
    return;
  }
  picture_->setText(QString::fromStdString(BrowseTexts::dayEmptyMessage(
      state.readError, frames_.hasExtractor(), state.capturedSpans.empty(), timeline_.availability(playhead_),
      fetchFinished_)));
}

WeekPane::WeekPane(BrowseViewModel& vm, QWidget* parent) : QWidget(parent), vm_(vm) {
  content_ = new QVBoxLayout(this);
  content_->setContentsMargins(18, 28, 18, 10);
}

void WeekPane::refresh() {
  const auto calendar = currentCalendar();
  const std::array<DayKey, 7> days = vm_.selectedDay().weekDays(*calendar);
  if (loadedWeek_ != days.front() || loadedQuery_ != vm_.query()) {
    loadedWeek_ = days.front();
    loadedQuery_ = vm_.query();
    vm_.loadWeek();
  }
  clearLayout(content_);
  auto* title = new QHBoxLayout;
  title->addWidget(plainLabel(BrowseTexts::weekTitle({days.begin(), days.end()}, *calendar), 20, true));
  title->addStretch();
  std::string legend = "captured \u00b7 video \u00b7 audio \u00b7 gap";
  if (!vm_.query().empty()) legend += " \u00b7 hit";
  title->addWidget(plainLabel(legend, 10, false, 110));
  content_->addLayout(title);
  auto* axis = new QHBoxLayout;
  axis->addSpacing(116);
  for (const char* hour : {"12a", "6a", "12p", "6p", "12a"}) axis->addWidget(plainLabel(hour, 9, false, 110), 1);
  axis->addSpacing(76);
  content_->addLayout(axis);
  if (vm_.weekDensity().empty()) {
    content_->addWidget(plainLabel("Nothing captured this week.", 12, false, 110));
  }
  const DayKey today = DayKey::from(icu::Calendar::getNow(), *calendar);
  for (const DayDensity& density : vm_.weekDensity()) {
    auto* row = new QFrame;
    row->setObjectName(QString::fromStdString("week-" + density.id()));
    row->setFrameShape(density.day == today ? QFrame::Box : QFrame::StyledPanel);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(12);
    auto* name = new QVBoxLayout;
    name->setSpacing(1);
    QLabel* dayName = plainLabel(density.day.relativeLabel(*calendar), 12.5, true);
    dayName->setFixedWidth(120);
    name->addWidget(dayName);
    name->addWidget(plainLabel(BrowseTexts::talks(density.talkCount), 10, false, 110));
    line->addLayout(name);
    const DayKey day = density.day;
    line->addWidget(new DayHeatStrip(density,
                                     [this, day](int64_t t) {
                                       vm_.setSelectedDay(day);
                                       vm_.setDesiredPlayhead(t);
                                       vm_.setMode(BrowseViewModel::Mode::day);
                                     }),
                    1);
    QLabel* covered = plainLabel(BrowseTexts::coveredLabel(density.coveredNs), 11, false, 160);
    covered->setFixedWidth(60);
    covered->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(covered);
    content_->addWidget(row);
  }
  content_->addStretch();
  content_->addWidget(plainLabel("Move along a day to preview; click to open it there.", 11, false, 110));
}

}  // namespace orlume::app
