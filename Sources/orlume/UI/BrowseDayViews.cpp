// The day list, the day pane and the week of day strips.
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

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

namespace {

QScrollArea* scrolling(QWidget* content) {
  auto* area = new QScrollArea;
  area->setWidget(content);
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  return area;
}

QPushButton* rowButton(QWidget* content, bool selected) {
  auto* button = new QPushButton;
  button->setCheckable(true);
  button->setChecked(selected);
  button->setFlat(!selected);
  auto* layout = new QVBoxLayout(button);
  layout->setContentsMargins(11, 9, 11, 9);
  layout->addWidget(content);
  button->setMinimumHeight(content->sizeHint().height() + 18);
  return button;
}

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
  if (vm_.loadedDays() && vm_.daysWithData().empty()) {
    QLabel* empty = plainLabel("No captured days yet.", 12, false, 110);
    empty->setContentsMargins(18, 0, 18, 0);
    rows_->addWidget(empty);
    rows_->addStretch();
    return;
  }
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(10, 0, 10, 10);
  column->setSpacing(5);
  for (const DayKey& day : vm_.daysWithData()) {
    auto* label = new QWidget;
    auto* lines = new QVBoxLayout(label);
    lines->setContentsMargins(0, 0, 0, 0);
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
    QPushButton* row = rowButton(label, vm_.mode() == BrowseViewModel::Mode::day && day == vm_.selectedDay());
    row->setObjectName(QString::fromStdString("day-" + day.id()));
    QObject::connect(row, &QPushButton::clicked, this, [this, day] {
      vm_.setSelectedDay(day);
      vm_.setDesiredPlayhead(std::nullopt);
      vm_.setMode(BrowseViewModel::Mode::day);
    });
    column->addWidget(row);
  }
  column->addStretch();
  rows_->addWidget(scrolling(list), 1);
}

DayPane::DayPane(BrowseViewModel& vm, OpenDeep onOpenDeep, QWidget* parent)
    : QWidget(parent), vm_(vm), onOpenDeep_(std::move(onOpenDeep)) {
  content_ = new QVBoxLayout(this);
  content_->setContentsMargins(16, 28, 16, 16);
  content_->setSpacing(10);
}

void DayPane::refresh() {
  const std::string key = vm_.selectedDay().id() + "#" + std::to_string(vm_.dayReloadToken());
  if (key != loadedKey_) {
    loadedKey_ = key;
    vm_.setDesiredPlayhead(std::nullopt);
    vm_.loadDayTicks();
  }
  clearLayout(content_);
  const auto calendar = currentCalendar();
  content_->addWidget(plainLabel(vm_.selectedDay().longLabel(*calendar), 20, true));
  const std::vector<TimelineModel::Tick>& ticks = vm_.dayTicks();
  if (!vm_.query().empty()) {
    content_->addWidget(plainLabel(std::to_string(ticks.size()) + (ticks.size() == 1 ? " match" : " matches") +
                                       " for \u201c" + vm_.query() + "\u201d on this day",
                                   12, false, 160));
  }
  const int64_t start = vm_.selectedDay().startNs(*calendar);
  auto* open = new QPushButton("Full view");
  open->setToolTip("Open this moment in full-fidelity view");
  QObject::connect(open, &QPushButton::clicked, this, [this, start] {
    if (onOpenDeep_) onOpenDeep_(vm_.dayTicks().empty() ? start : vm_.dayTicks().front().t, std::nullopt);
  });
  content_->addWidget(open, 0, Qt::AlignLeft);
  content_->addStretch();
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
