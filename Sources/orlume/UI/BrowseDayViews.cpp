// The browse window's shared helpers, the day list, the day pane and the week of day strips.
#include <cmath>
#include <limits>

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "OrlumeCore/Capture/FrameLocator.hpp"
#include "OrlumeCore/Capture/PixelImage.hpp"
#include "orlume/AppCore/BrowseTexts.hpp"
#include "orlume/AppCore/RecallModels.hpp"
#include "orlume/AppCore/RibbonLayout.hpp"
#include "orlume/UI/BrowseWidgets.hpp"
#include "orlume/UI/FrameImage.hpp"
#include "orlume/UI/PlainLabel.hpp"
#include "orlume/UI/RibbonHover.hpp"
#include "orlume/UI/TimelineRibbon.hpp"

namespace orlume::app {

namespace {

QLabel* styled(QLabel* label, double pointSize, QFont::Weight weight, Tone tone) {
  QFont font = label->font();
  font.setPointSizeF(pointSize);
  font.setWeight(weight);
  label->setFont(font);
  if (tone != Tone::primary) {
    QColor color = label->palette().color(QPalette::WindowText);
    color.setAlphaF(tone == Tone::secondary ? 0.62f : 0.4f);
    setTextColor(label, color);
  }
  return label;
}

}  // namespace

QLabel* browseLabel(const std::string& text, double pointSize, QFont::Weight weight, Tone tone) {
  return styled(ui::plainLabel(text, pointSize), pointSize, weight, tone);
}

QLabel* elidedLabel(const std::string& text, double pointSize, QFont::Weight weight, Tone tone) {
  return styled(new ui::ElidedLabel(QString::fromStdString(text)), pointSize, weight, tone);
}

void setTextColor(QLabel* label, const QColor& color) {
  // A style sheet rather than the palette: labels inside styled buttons take their colour from
  // style sheets and would ignore a palette.
  label->setStyleSheet(QString("QLabel { color: %1; }").arg(color.name(QColor::HexArgb)));
}

QLabel* sectionTitle(const std::string& text) { return browseLabel(text, 10, QFont::DemiBold, Tone::tertiary); }

void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Later, not now: the click that asked for this rebuild may come from one of these widgets.
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->setProperty("dying", true);
      widget->deleteLater();
    }
    if (QLayout* inner = item->layout()) clearLayout(inner);
    delete item;
  }
}

QScrollArea* scrollingColumn(QVBoxLayout*& column, int left, int top, int right, int bottom) {
  auto* content = new QWidget;
  content->setAttribute(Qt::WA_TranslucentBackground);
  column = new QVBoxLayout(content);
  column->setContentsMargins(left, top, right, bottom);
  auto* area = new QScrollArea;
  area->setWidget(content);
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setStyleSheet("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }");
  return area;
}

int scrollPosition(const QScrollArea* area) { return area ? area->verticalScrollBar()->value() : 0; }

void restoreScroll(QScrollArea* area, int position) {
  if (!area || position <= 0) return;
  QScrollBar* bar = area->verticalScrollBar();
  // Once, when the range first reaches the position; a list that has become shorter ends at
  // its bottom when the layout settles.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(bar, &QScrollBar::rangeChanged, bar, [bar, position, connection](int, int maximum) {
    bar->setValue(std::min(position, maximum));
    if (maximum >= position) QObject::disconnect(*connection);
  });
  bar->setValue(std::min(position, bar->maximum()));
}

void showEmptyText(QVBoxLayout* rows, const std::string& text) {
  QLabel* empty = browseLabel(text, 12, QFont::Normal, Tone::tertiary);
  empty->setWordWrap(true);
  empty->setContentsMargins(18, 0, 18, 0);
  rows->addWidget(empty);
  rows->addStretch();
}

QWidget* panel(const char* name, const QColor& fill, std::optional<QColor> edge, int radius, QHBoxLayout*& row,
               int horizontal, int vertical, int spacing) {
  auto* box = new QWidget;
  box->setObjectName(name);
  box->setAttribute(Qt::WA_StyledBackground);
  box->setStyleSheet(QString("#%1 { background: %2; border: %3; border-radius: %4px; }")
                         .arg(name, fill.name(QColor::HexArgb),
                              edge ? QString("1px solid %1").arg(edge->name(QColor::HexArgb)) : QString("none"))
                         .arg(radius));
  row = new QHBoxLayout(box);
  row->setContentsMargins(horizontal, vertical, horizontal, vertical);
  row->setSpacing(spacing);
  return box;
}

ui::CraftCardButton* cardRow(const std::string& name, bool selected, int horizontal, int vertical, QVBoxLayout*& lines) {
  auto* row = new ui::CraftCardButton(selected, 11);
  row->setObjectName(QString::fromStdString(name));
  lines = new QVBoxLayout(row);
  const int r = ui::craftCardReserve;
  lines->setContentsMargins(horizontal + r, vertical + r, horizontal + r, vertical + r);
  return row;
}

QString kindSymbol(const std::string& kind) {
  // Symbols the common desktop fonts carry.
  if (kind == "person") return QStringLiteral("\u263b");        // a face
  if (kind == "organization") return QStringLiteral("\u2302");  // a house
  if (kind == "place") return QStringLiteral("\u25c9");         // a pin seen from above
  return QStringLiteral("\u2691");                              // a flag
}

namespace {

const QColor kHeatAmber = QColor::fromRgbF(0.83f, 0.58f, 0.18f);
const QColor kRibbonAmber = QColor::fromRgbF(0.72f, 0.47f, 0.05f);

QColor alpha(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

// The current zone's offset from GMT in seconds at this moment.
int currentOffset() {
  const auto calendar = currentCalendar();
  UErrorCode status = U_ZERO_ERROR;
  int32_t rawOffset = 0;
  int32_t dstOffset = 0;
  calendar->getTimeZone().getOffset(icu::Calendar::getNow(), false, rawOffset, dstOffset, status);
  return (rawOffset + dstOffset) / 1000;
}

// A pill of soft fill with a hairline edge around a label.
QLabel* pill(QLabel* label, int horizontal, int vertical) {
  label->setContentsMargins(horizontal, vertical, horizontal, vertical);
  QColor ink = label->palette().color(QPalette::WindowText);
  ink.setAlphaF(0.62f);
  label->setStyleSheet(QString("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: %4px; }")
                           .arg(ink.name(QColor::HexArgb), ui::Craft::softFill(label->palette()).name(QColor::HexArgb),
                                ui::Craft::hairline(label->palette()).name(QColor::HexArgb))
                           .arg((label->sizeHint().height()) / 2));
  return label;
}

}  // namespace

GradientSymbol::GradientSymbol(QString symbol, double pointSize, ui::CraftGradient colors, QFont::Weight weight,
                               int width, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), colors_(std::move(colors)) {
  QFont f = font();
  f.setPointSizeF(pointSize);
  f.setWeight(weight);
  setFont(f);
  const QFontMetrics metrics(f);
  setFixedSize(width > 0 ? width : metrics.horizontalAdvance(symbol_) + 2, metrics.height());
}

void GradientSymbol::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFontMetricsF metrics(font());
  QPainterPath path;
  path.addText(QPointF((width() - metrics.horizontalAdvance(symbol_)) / 2, metrics.ascent()), font(), symbol_);
  QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
  gradient.setColorAt(0, colors_.front());
  gradient.setColorAt(1, colors_.back());
  painter.fillPath(path, gradient);
}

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
    const QColor color = counts_[i] < 1 ? QColor(128, 128, 128, 46) : alpha(ui::Craft::blue().front(), 0.55);
    QPainterPath path;
    path.addRoundedRect(QRectF(static_cast<double>(i) * (w + 1.5), height() - h, w, h), 1, 1);
    painter.fillPath(path, color);
  }
}

DayHeatStrip::DayHeatStrip(DayDensity day, std::shared_ptr<FrameStore> frames, std::shared_ptr<AppExecutor> executor,
                           std::function<void(int64_t)> onSelect, QWidget* parent)
    : QWidget(parent),
      day_(std::move(day)),
      frames_(std::move(frames)),
      onSelect_(std::move(onSelect)),
      hover_(std::move(executor)),
      card_(new FramePreviewCard(this)) {
  setFixedHeight(28);
  setMinimumWidth(120);
  setCursor(Qt::PointingHandCursor);
  setMouseTracking(true);
  card_->hide();
  hover_.observers().add([this] { placeCard(); });
}

void DayHeatStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto calendar = currentCalendar();
  const double w = width();
  const double h = height();
  const QColor accent = ui::Craft::accent(palette());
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
    QColor color = alpha(kHeatAmber, 0.3);
    if (gap.kind == DayGap::Kind::idle) color = QColor(128, 128, 128, 31);
    if (gap.kind == DayGap::Kind::excluded) color = alpha(QColor(175, 82, 222), 0.18);
    band(gap.start, gap.end, 0, h, color, 0);
  }
  for (const DaySpan& span : day_.captured) band(span.start, span.end, 0, h, alpha(accent, 0.4), 3);
  for (const DaySpan& span : day_.video) band(span.start, span.end, 0, 5, alpha(accent, 0.85), 2);
  for (const DaySpan& span : day_.audio) band(span.start, span.end, h - 5, 5, alpha(ui::Craft::systemGreen(), 0.6), 2);
  for (int64_t t : day_.hitTimes) {
    painter.setBrush(kHeatAmber);
    painter.setPen(QPen(QColor(255, 255, 255, 178), 1));
    painter.drawEllipse(QRectF(x(t) - 3, 3, 6, 6));
  }
}

void DayHeatStrip::mousePressEvent(QMouseEvent* event) {
  // Nothing after now is offered: a click there opens nothing.
  const int64_t t = BrowseTexts::timeForX(day_.day, event->position().x(), width(), *currentCalendar());
  if (onSelect_ && day_.hasHappened(t)) onSelect_(t);
}

void DayHeatStrip::mouseMoveEvent(QMouseEvent* event) {
  const double x = event->position().x();
  const int64_t t = BrowseTexts::timeForX(day_.day, x, width(), *currentCalendar());
  if (!day_.hasHappened(t)) {
    hover_.hide();
    return;
  }
  hover_.move(x, t, day_.preferredDisplay, frames_, currentOffset());
}

void DayHeatStrip::leaveEvent(QEvent*) { hover_.hide(); }

void DayHeatStrip::placeCard() {
  const HoverPreviewModel::State& s = hover_.state();
  if (!s.visible) {
    card_->hide();
    return;
  }
  // Above the strip, centred on the pointer and kept within the strip's width.
  const double w = width();
  const double x = std::min(std::max(w - FramePreviewCard::cardWidth, 0.0), std::max(s.anchorX - 98, 0.0));
  card_->move(mapToGlobal(QPoint(static_cast<int>(x), -card_->height() - 4)));
  card_->showFrame(s.image, QString::fromStdString(s.label), s.loading);
  card_->raise();
}

DaySidebar::DaySidebar(BrowseViewModel& vm, QWidget* parent) : QWidget(parent), vm_(vm) {
  rows_ = new QVBoxLayout(this);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
}

void DaySidebar::refresh() {
  const int scrolled = scrollPosition(area_);
  area_ = nullptr;
  clearLayout(rows_);
  const auto calendar = currentCalendar();
  auto* jumps = new QHBoxLayout;
  jumps->setContentsMargins(12, 0, 12, 12);
  jumps->setSpacing(7);
  for (int back : {0, -1}) {
    auto* button = new ui::SoftButton(back == 0 ? "Today" : "Yesterday", false);
    button->setObjectName(back == 0 ? "jump-today" : "jump-yesterday");
    QObject::connect(button, &QPushButton::clicked, this, [this, back] {
      const DayKey day = vm_.today().adding(back, *currentCalendar());
      const bool shownAlready = vm_.selectedDay() == day;
      vm_.setSelectedDay(day);
      vm_.setDesiredPlayhead(std::nullopt);
      vm_.setMode(BrowseViewModel::Mode::day);
      // Asking again for the day already chosen reads it again, as it stands now.
      if (shownAlready) vm_.refreshCurrentSurface(true);
    });
    jumps->addWidget(button);
  }
  rows_->addLayout(jumps);
  if (!vm_.query().empty()) {
    QHBoxLayout* line = nullptr;
    QWidget* filter = panel("search-filter", ui::Craft::accentTint(palette()), std::nullopt, 8, line, 12, 7, 6);
    line->addWidget(browseLabel(kSearchGlyph, 10, QFont::Normal, Tone::secondary));
    QLabel* query = elidedLabel(vm_.query(), 11, QFont::Normal, Tone::secondary);
    line->addWidget(query, 1);
    auto* clear = new QPushButton("\u2716");
    clear->setFlat(true);
    clear->setCursor(Qt::PointingHandCursor);
    clear->setToolTip("Clear the search");
    clear->setStyleSheet("QPushButton { border: none; color: rgba(128, 128, 128, 150); }");
    QObject::connect(clear, &QPushButton::clicked, this, [this] {
      vm_.setQuery("");
      if (vm_.mode() == BrowseViewModel::Mode::week) {
        vm_.loadWeek();
      } else {
        vm_.loadDayTicks();
      }
    });
    line->addWidget(clear);
    auto* holder = new QHBoxLayout;
    holder->setContentsMargins(12, 0, 12, 10);
    holder->addWidget(filter);
    rows_->addLayout(holder);
  }
  QLabel* heading = sectionTitle("DAYS");
  heading->setContentsMargins(18, 0, 18, 5);
  rows_->addWidget(heading);
  if (vm_.loadedDays() && vm_.daysWithData().empty()) return showEmptyText(rows_, "No captured days yet.");
  QVBoxLayout* column = nullptr;
  QScrollArea* area = scrollingColumn(column, 10, 0, 10, 10);
  column->setSpacing(5 - 2 * ui::craftCardReserve);
  for (const DayKey& day : vm_.daysWithData()) {
    QVBoxLayout* lines = nullptr;
    ui::CraftCardButton* row =
        cardRow("day-" + day.id(), vm_.mode() == BrowseViewModel::Mode::day && day == vm_.selectedDay(), 11, 9, lines);
    lines->setSpacing(5);
    auto* top = new QHBoxLayout;
    top->setSpacing(7);
    const std::string relative = day.relativeLabel(*calendar, vm_.now());
    const std::string shortLabel = day.shortLabel(*calendar);
    top->addWidget(browseLabel(relative, 13, QFont::DemiBold));
    top->addStretch();
    if (relative != shortLabel) top->addWidget(browseLabel(shortLabel, 10.5, QFont::Normal, Tone::tertiary));
    lines->addLayout(top);
    const auto summary = vm_.summaries().find(day.id());
    if (summary != vm_.summaries().end()) {
      QLabel* sound = browseLabel(BrowseTexts::daySound(summary->second, vm_.speechModelMissing()), 10.5,
                                  QFont::Normal, Tone::secondary);
      sound->setObjectName("day-sound");
      // Wraps: what the sound waits for is a sentence, never cut at the row's edge.
      sound->setWordWrap(true);
      lines->addWidget(sound);
      lines->addWidget(new Sparkline(summary->second.hourCounts));
    }
    QObject::connect(row, &QPushButton::clicked, this, [this, day] {
      vm_.setSelectedDay(day);
      vm_.setDesiredPlayhead(std::nullopt);
      vm_.setMode(BrowseViewModel::Mode::day);
    });
    column->addWidget(row);
  }
  column->addStretch();
  rows_->addWidget(area, 1);
  area_ = area;
  restoreScroll(area_, scrolled);
}

namespace {

constexpr std::chrono::milliseconds kScrubPause{70};
constexpr std::chrono::milliseconds kPlayTick{150};
constexpr int64_t kPlayStepNs = 2'000'000'000;
// Lies in no day: a pane that has placed no playhead yet starts a day at its first capture.
constexpr int64_t kNoPlayhead = std::numeric_limits<int64_t>::min();

// The frame layer's black backdrop, with the accent outline around a shown frame.
class FrameBackdrop : public QWidget {
 public:
  using QWidget::QWidget;
  bool framed = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 230));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
  }
};

// A shown frame scaled to fit, with its rounded accent outline and the expand badge.
class FramePicture : public QLabel {
 public:
  using QLabel::QLabel;
  QImage image;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize fitted = image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0), fitted);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 12, 12);
    painter.setClipPath(clip);
    painter.drawImage(target, image);
    painter.setClipping(false);
    painter.setPen(QPen(alpha(ui::Craft::accent(palette()), 0.7), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
    // The expand badge in the top right corner.
    const QRectF badge(width() - 10 - 26, 10, 26, 26);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 60));
    painter.drawEllipse(badge);
    QFont font = painter.font();
    font.setPointSizeF(12);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, QString::fromUtf8(kExpandGlyph));
  }
};

}  // namespace

DayPane::DayPane(BrowseViewModel& vm, std::shared_ptr<TimelineModel> timeline, std::shared_ptr<FrameStore> frames,
                 OpenDeep onOpenDeep, QWidget* parent)
    : QWidget(parent),
      vm_(vm),
      timeline_(std::move(timeline)),
      frames_(std::move(frames)),
      onOpenDeep_(std::move(onOpenDeep)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 28, 16, 16);
  layout->setSpacing(10);
  auto* top = new QHBoxLayout;
  header_ = browseLabel("", 20, QFont::Bold);
  clock_ = browseLabel("", 12, QFont::Medium, Tone::secondary);
  clock_->setObjectName("day-clock");
  top->addWidget(header_, 0, Qt::AlignBaseline);
  top->addStretch();
  top->addWidget(clock_, 0, Qt::AlignBaseline);
  layout->addLayout(top);

  frameLayer_ = new FrameBackdrop;
  frameLayer_->setObjectName("day-frame-layer");
  frameLayer_->setCursor(Qt::PointingHandCursor);
  frameLayer_->installEventFilter(this);
  frameLayer_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  frameLayer_->setMinimumHeight(200);
  // Two pages over the same area: the frame, which fills it (scaled to fit, keeping its
  // proportions), or the spinner and the message centred in it.
  auto* pages = new QStackedLayout(frameLayer_);
  pages->setContentsMargins(0, 0, 0, 0);
  framePages_ = pages;
  picture_ = new FramePicture;
  picture_->setObjectName("day-frame");
  picture_->setTextFormat(Qt::PlainText);
  picture_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  picture_->setAttribute(Qt::WA_TransparentForMouseEvents);
  pages->addWidget(picture_);
  auto* notice = new QWidget;
  notice->setAttribute(Qt::WA_TransparentForMouseEvents);
  notice->setAttribute(Qt::WA_TranslucentBackground);
  auto* stack = new QVBoxLayout(notice);
  stack->setContentsMargins(16, 0, 16, 0);
  stack->setSpacing(8);
  stack->addStretch(1);
  spinner_ = new ui::CraftSpinner(32);
  stack->addWidget(spinner_, 0, Qt::AlignHCenter);
  emptySymbol_ = browseLabel("\u26a0", 28, QFont::Normal, Tone::secondary);
  emptySymbol_->setAlignment(Qt::AlignCenter);
  stack->addWidget(emptySymbol_);
  message_ = browseLabel("", 12, QFont::Normal, Tone::secondary);
  message_->setObjectName("day-message");
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  setTextColor(message_, QColor(255, 255, 255, 170));
  setTextColor(emptySymbol_, QColor(255, 255, 255, 170));
  stack->addWidget(message_);
  stack->addStretch(1);
  pages->addWidget(notice);
  noticePage_ = notice;
  layout->addWidget(frameLayer_, 1);

  auto* box = new QWidget;
  box->setObjectName("day-controls");
  box->setAttribute(Qt::WA_StyledBackground);
  box->setStyleSheet(QString("#day-controls { background: %1; border-radius: 12px; border: 1px solid %2; }")
                         .arg(QColor(255, 255, 255, 200).name(QColor::HexArgb),
                              ui::Craft::hairline(palette()).name(QColor::HexArgb)));
  auto* bar = new QVBoxLayout(box);
  bar->setContentsMargins(12, 12, 12, 12);
  bar->setSpacing(9);
  auto* controls = new QHBoxLayout;
  controls->setSpacing(12);
  play_ = new QPushButton;
  play_->setObjectName("day-play");
  play_->setFlat(true);
  play_->setFixedWidth(24);
  play_->setCursor(Qt::PointingHandCursor);
  QFont playFont = play_->font();
  playFont.setPointSizeF(14);
  play_->setFont(playFont);
  play_->setStyleSheet("QPushButton { border: none; }");
  controls->addWidget(play_);
  displaysHolder_ = new QWidget;
  auto* holder = new QHBoxLayout(displaysHolder_);
  holder->setContentsMargins(0, 0, 0, 0);
  controls->addWidget(displaysHolder_);
  controls->addStretch();
  auto* full = new QPushButton(QString::fromUtf8(kExpandGlyph) + "  Full view");
  full->setObjectName("day-full-view");
  full->setFlat(true);
  full->setCursor(Qt::PointingHandCursor);
  full->setToolTip("Open this moment in full-fidelity view");
  full->setStyleSheet(QString("QPushButton { border: none; color: %1; font-size: 12pt; }")
                          .arg(ui::Craft::accent(palette()).name()));
  controls->addWidget(full);
  bar->addLayout(controls);
  ribbon_ = new TimelineRibbon(vm_.executor(), frames_);
  ribbon_->setObjectName("day-ribbon");
  ribbon_->setModel(timeline_);
  ribbon_->setTzOffset(currentOffset());
  ribbon_->onScrub = [this](int64_t t) {
    stopPlaying();
    scrub(t, true);
  };
  bar->addWidget(ribbon_);
  layout->addWidget(box);

  debounce_.setSingleShot(true);
  debounce_.setInterval(kScrubPause);
  QObject::connect(&debounce_, &QTimer::timeout, this, [this] {
    if (playhead_) fetch(*playhead_, generation_);
  });
  // Playing is paced by the frame actually shown: the next step waits for this step's frame to
  // land and then for the tick, so extractions never pile up and the clock never runs ahead.
  player_.setSingleShot(true);
  player_.setInterval(kPlayTick);
  QObject::connect(&player_, &QTimer::timeout, this, [this] { step(); });
  QObject::connect(play_, &QPushButton::clicked, this, [this] {
    if (playing_) {
      stopPlaying();
    } else {
      playing_ = true;
      step();
    }
    redraw();
  });
  QObject::connect(full, &QPushButton::clicked, this, [this] {
    if (onOpenDeep_ && playhead_) onOpenDeep_(*playhead_, activeDisplay_);
  });
  follower_ = new QTimer(this);
  follower_->setObjectName("day-follow");
  follower_->setInterval(followInterval);
  QObject::connect(follower_, &QTimer::timeout, this, [this] { follow(); });
  observation_ = timeline_->observers().add([this] {
    const TimelineModel::State& state = timeline_->state();
    if (placing_ && state.loaded && state.windowStart == dayStart_ && state.windowEnd == dayEnd_) {
      placePlayhead();
    } else if (!placing_ && state.availableDisplays != shownDisplays_) {
      rebuildDisplays();  // a display that began recording today since the day was placed
    }
    if (awaitsVideoClose_ && playhead_ && !frame_ && !timeline_->videoClosesBy(*playhead_)) {
      awaitsVideoClose_ = false;
      scrub(*playhead_, false);
      return;
    }
    redraw();
  });
}

DayPane::~DayPane() {
  player_.stop();
  debounce_.stop();
  timeline_->observers().remove(observation_);
}

bool DayPane::eventFilter(QObject* watched, QEvent* event) {
  // A click on a shown frame opens that moment; without a frame the click does nothing.
  if (watched == frameLayer_ && event->type() == QEvent::MouseButtonPress && frame_ && onOpenDeep_ && playhead_) {
    onOpenDeep_(*playhead_, activeDisplay_);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void DayPane::refresh() {
  const std::string key = vm_.selectedDay().id() + "#" + std::to_string(vm_.dayReloadToken());
  if (key != loadedKey_) {
    loadedKey_ = key;
    load();
  } else if (const std::optional<int64_t> asked = vm_.desiredPlayhead(); asked && !placing_ && timeline_->state().loaded) {
    // A moment asked for on the day already shown (a week-row click): the playhead goes there
    // without reloading the day.
    vm_.setDesiredPlayhead(std::nullopt);
    stopPlaying();
    scrub(BrowseTexts::dayPlayhead(asked, dayStart_, dayStart_, dayEnd_, std::nullopt), false);
    return;
  }
  redraw();
}

void DayPane::follow() {
  const TimelineModel::State& state = timeline_->state();
  // Only a day read before it ended has more to come; a load still placing the playhead reads
  // the day anyway.
  if (placing_ || !state.loaded || state.windowStart != dayStart_ || state.windowEnd != dayEnd_) return;
  if (state.until >= state.windowEnd) return;
  timeline_->load(dayStart_ + (dayEnd_ - dayStart_) / 2, std::nullopt, vm_.dayTicks(), (dayEnd_ - dayStart_) / 2);
}

void DayPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  follower_->start();
}

void DayPane::setSeen(bool seen) {
  if (!seen) {
    follower_->stop();
    stopPlaying();
    return;
  }
  if (!isVisible() || follower_->isActive()) return;
  follow();
  follower_->start();
}

bool DayPane::isFollowing() const { return follower_->isActive(); }

void DayPane::hideEvent(QHideEvent* event) {
  follower_->stop();
  // Playing stops with the pane: another mode, or the window closed.
  stopPlaying();
  redraw();
  QWidget::hideEvent(event);
}

void DayPane::stopPlaying() {
  // The frame of the last step still lands (it belongs to the playhead shown); no step follows.
  playing_ = false;
  player_.stop();
}

void DayPane::load() {
  stopPlaying();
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
    timeline_->load(start + (end - start) / 2, std::nullopt, vm_.dayTicks(), (end - start) / 2);
  });
}

void DayPane::rebuildDisplays() {
  if (displays_) {
    displays_->deleteLater();
    displays_ = nullptr;
  }
  const auto& options = timeline_->state().availableDisplays;
  shownDisplays_ = options;
  displaysHolder_->setVisible(!options.empty());
  if (options.empty()) return;
  std::vector<ui::CapsuleSegmented::Option> segments;
  for (const auto& option : options) {
    segments.push_back({QString::fromStdString(option.label), QVariant::fromValue<qlonglong>(option.id)});
  }
  displays_ = new ui::CapsuleSegmented(std::move(segments), QVariant::fromValue<qlonglong>(activeDisplay_.value_or(-1)),
                                       [this](const QVariant& value) {
                                         const int64_t id = value.toLongLong();
                                         activeDisplay_ = id == -1 ? std::nullopt : std::optional<int64_t>(id);
                                         ribbon_->setPreviewDisplay(activeDisplay_);
                                         if (playhead_) scrub(*playhead_, false);
                                       });
  displays_->setObjectName("day-displays");
  displays_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  displays_->setFixedSize(displays_->sizeHint());
  displaysHolder_->layout()->addWidget(displays_);
}

void DayPane::placePlayhead() {
  placing_ = false;
  const TimelineModel::State& state = timeline_->state();
  activeDisplay_ = state.availableDisplays.empty() ? std::nullopt : state.availableDisplays.front().displayId;
  ribbon_->setPreviewDisplay(activeDisplay_);
  rebuildDisplays();
  // The first capture of the day, of the screen or, on a day of sound alone, of the sound: sound
  // heard before the day's first screen shows no frame, and the day opened on an empty pane.
  std::optional<int64_t> first;
  if (!state.capturedSpans.empty()) {
    first = state.capturedSpans.front().start;
  } else if (!state.audioSpans.empty()) {
    first = state.audioSpans.front().start;
  }
  const int64_t target =
      BrowseTexts::dayPlayhead(vm_.desiredPlayhead(), playhead_.value_or(kNoPlayhead), dayStart_, dayEnd_, first);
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
  requestFrame(t, generation);
}

void DayPane::requestFrame(int64_t t, uint64_t generation) {
  frames_->extract(FrameLocator(activeDisplay_, t), [this, alive = liveness_.watch(),
                                                     generation](std::shared_ptr<const PixelImage> image) {
    // Gone with its window, or a newer scrub or play step owns the frame now.
    if (!Liveness::isAlive(alive) || generation != generation_) return;
    frame_ = std::move(image);
    loadingFrame_ = false;
    fetchFinished_ = true;
    redraw();
    if (playing_) player_.start();  // this step's frame is on screen: the next one may follow
  });
}

void DayPane::step() {
  if (!playing_ || !playhead_) return;
  const int64_t next = *playhead_ + kPlayStepNs;
  // Playing ends at the end of the day, or today at the moment the day was read.
  if (next > std::min(timeline_->state().windowEnd, timeline_->state().until)) {
    stopPlaying();
    redraw();
    return;
  }
  // Playback moves on without the spinner: the last frame stays until the next one lands.
  playhead_ = next;
  requestFrame(next, ++generation_);
  redraw();
}

void DayPane::redraw() {
  const auto calendar = currentCalendar();
  header_->setText(QString::fromStdString(vm_.selectedDay().longLabel(*calendar)));
  // The clock reads in the zone's offset of this moment, as the ribbons place the day; until a
  // day has placed the playhead there is no time to show.
  clock_->setVisible(playhead_.has_value());
  if (playhead_) {
    clock_->setText(QString::fromStdString(RecallTime::clockLabel(*playhead_, currentOffset())));
    pill(clock_, 11, 5);
  }
  const TimelineModel::State& state = timeline_->state();
  play_->setText(playing_ ? "\u275a\u275a" : "\u25b6");
  play_->setToolTip(playing_ ? "Pause" : "Play");
  play_->setEnabled(!state.capturedSpans.empty() && playhead_.has_value());
  // A day with nothing captured has no moment to open: the full view is not offered.
  if (auto* full = findChild<QPushButton*>("day-full-view")) full->setVisible(play_->isEnabled());
  const int64_t at = playhead_.value_or(dayStart_);
  if (ribbon_->playhead() != at) ribbon_->setPlayhead(at);
  auto* picture = static_cast<FramePicture*>(picture_);
  if (frame_) {
    // Converted once per frame that lands, not on every redraw.
    if (frame_.get() != shownFrame_) {
      picture->image = toQImage(*frame_);
      shownFrame_ = frame_.get();
    }
    framePages_->setCurrentWidget(picture_);
    picture_->update();
    return;
  }
  picture->image = QImage();
  shownFrame_ = nullptr;
  framePages_->setCurrentWidget(noticePage_);
  const bool loading = loadingFrame_ && !fetchFinished_ && frames_->hasExtractor() && state.loaded &&
                       timeline_->availability(at) == TimelineModel::FrameAvailability::videoFrame;
  spinner_->setVisible(loading);
  emptySymbol_->setVisible(!loading);
  message_->setVisible(!loading);
  const BrowseTexts::DayRecording recorded{
      .screen = !state.capturedSpans.empty(),
      .sound = !state.audioSpans.empty() || !state.audioAgedOutSpans.empty(),
      .soundAtPlayhead = timeline_->soundAt(at)};
  std::optional<std::string> openVideo;
  if (const auto closesBy = timeline_->videoClosesBy(at)) openVideo = BrowseTexts::openVideoMessage(*closesBy, state.until);
  awaitsVideoClose_ = openVideo && fetchFinished_;
  message_->setText(QString::fromStdString(BrowseTexts::dayEmptyMessage(
      state.readError, frames_->hasExtractor(), recorded, timeline_->availability(at), fetchFinished_, openVideo)));
}

WeekPane::WeekPane(BrowseViewModel& vm, std::shared_ptr<FrameStore> frames, QWidget* parent)
    : QWidget(parent), vm_(vm), frames_(std::move(frames)) {
  content_ = new QVBoxLayout(this);
  content_->setContentsMargins(0, 0, 0, 0);
  content_->setSpacing(0);
}

namespace {

QWidget* swatch(const QColor& color, const std::string& label, bool dot) {
  class Mark : public QWidget {
   public:
    Mark(QColor color, bool dot) : color_(color), dot_(dot) { setFixedSize(dot ? 6 : 13, dot ? 6 : 9); }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(color_);
      if (dot_) {
        painter.drawEllipse(QRectF(rect()));
      } else {
        painter.drawRoundedRect(QRectF(rect()), 2, 2);
      }
    }

   private:
    QColor color_;
    bool dot_;
  };
  auto* item = new QWidget;
  auto* row = new QHBoxLayout(item);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  row->addWidget(new Mark(color, dot), 0, Qt::AlignVCenter);
  row->addWidget(browseLabel(label, 10, QFont::Normal, Tone::tertiary));
  return item;
}

// The hour axis over the week's strips. Its labels are placed from a strip's own place on
// screen, whatever the margins, the day column and a scroll bar take: each hour over its point
// of the day, midnight at the strip's ends flush with them.
class HourAxis : public QWidget {
 public:
  HourAxis() {
    setObjectName("week-axis");
    const char* hours[] = {"12a", "6a", "12p", "6p", "12a"};
    for (int i = 0; i < 5; ++i) {
      QLabel* hour = browseLabel(hours[i], 9, QFont::Normal, Tone::tertiary);
      hour->setParent(this);
      hour->setObjectName(QString("week-hour-%1").arg(i));
      hour->adjustSize();
      labels_.push_back(hour);
    }
    setFixedHeight(labels_.front()->height() + 4);
  }

  // Follows `strip`; the axis places nothing until it has one.
  void follow(QWidget* strip) {
    strip_ = strip;
    strip->installEventFilter(this);
    place();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show) place();
    return QWidget::eventFilter(watched, event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    place();
  }
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    place();
  }

 private:
  void place() {
    for (QLabel* label : labels_) label->setVisible(strip_ != nullptr);
    if (!strip_) return;
    const int left = mapFromGlobal(strip_->mapToGlobal(QPoint(0, 0))).x();
    const int span = strip_->width();
    for (size_t i = 0; i < labels_.size(); ++i) {
      QLabel* label = labels_[i];
      const int at = left + static_cast<int>(std::lround(span * static_cast<double>(i) / 4.0));
      int x = at - label->width() / 2;
      if (i == 0) x = left;
      if (i + 1 == labels_.size()) x = left + span - label->width();
      label->move(x, 0);
    }
  }

  std::vector<QLabel*> labels_;
  QPointer<QWidget> strip_;
};

}  // namespace

void WeekPane::refresh() {
  const auto calendar = currentCalendar();
  const std::array<DayKey, 7> days = vm_.selectedDay().weekDays(*calendar);
  if (loadedWeek_ != days.front() || loadedQuery_ != vm_.query()) {
    loadedWeek_ = days.front();
    loadedQuery_ = vm_.query();
    vm_.loadWeek();
  }
  const int scrolled = scrollPosition(area_);
  area_ = nullptr;
  clearLayout(content_);
  auto* title = new QHBoxLayout;
  title->setContentsMargins(18, 28, 18, 8);
  title->addWidget(browseLabel(BrowseTexts::weekTitle({days.begin(), days.end()}, *calendar), 20, QFont::Bold), 0,
                   Qt::AlignBaseline);
  title->addStretch();
  QHBoxLayout* items = nullptr;
  QWidget* legend = panel("week-legend", ui::Craft::softFill(palette()), ui::Craft::hairline(palette()), 11, items, 11,
                          5, 12);
  const QColor accent = ui::Craft::accent(palette());
  items->addWidget(swatch(alpha(accent, 0.42), "captured", false));
  items->addWidget(swatch(alpha(accent, 0.8), "video", false));
  items->addWidget(swatch(alpha(ui::Craft::systemGreen(), 0.6), "audio", false));
  items->addWidget(swatch(alpha(kHeatAmber, 0.5), "gap", false));
  if (!vm_.query().empty()) items->addWidget(swatch(kRibbonAmber, "hit", true));
  title->addWidget(legend, 0, Qt::AlignVCenter);
  content_->addLayout(title);

  // The day column is 104 points, wider when a day's name needs it in this font, and the same
  // for every row so the strips line up under the hour axis.
  QFont nameFont = font();
  nameFont.setPointSizeF(12.5);
  nameFont.setWeight(QFont::DemiBold);
  int nameWidth = 104;
  for (const DayDensity& density : vm_.weekDensity()) {
    nameWidth = std::max(nameWidth, QFontMetrics(nameFont).horizontalAdvance(
                                        QString::fromStdString(density.day.relativeLabel(*calendar, vm_.now()))) + 2);
  }
  auto* axis = new HourAxis;
  content_->addWidget(axis);

  QVBoxLayout* list = nullptr;
  QScrollArea* area = scrollingColumn(list, 18 - ui::craftCardReserve, 6, 18 - ui::craftCardReserve, 6);
  list->setSpacing(6 - 2 * ui::craftCardReserve);
  if (vm_.weekDensity().empty()) {
    QLabel* nothing = browseLabel("Nothing captured this week.", 12, QFont::Normal, Tone::tertiary);
    nothing->setContentsMargins(0, 30, 0, 30);
    nothing->setAlignment(Qt::AlignCenter);
    list->addWidget(nothing);
  }
  const DayKey today = vm_.today();
  for (const DayDensity& density : vm_.weekDensity()) {
    // The current day's row is the selected card; the row itself takes no clicks, its strip does.
    auto* card = new ui::CraftCardButton(density.day == today, 11);
    card->setObjectName(QString::fromStdString("week-" + density.id()));
    card->setFocusPolicy(Qt::NoFocus);
    card->setCursor(Qt::ArrowCursor);
    auto* line = new QHBoxLayout(card);
    const int r = ui::craftCardReserve;
    line->setContentsMargins(12 + r, 8 + r, 12 + r, 8 + r);
    line->setSpacing(12);
    auto* name = new QVBoxLayout;
    name->setSpacing(1);
    QLabel* dayName = browseLabel(density.day.relativeLabel(*calendar, vm_.now()), 12.5, QFont::DemiBold);
    name->addWidget(dayName);
    name->addWidget(browseLabel(BrowseTexts::talks(density.talkCount), 10, QFont::Normal, Tone::tertiary));
    auto* nameBox = new QWidget;
    nameBox->setFixedWidth(nameWidth);
    nameBox->setLayout(name);
    name->setContentsMargins(0, 0, 0, 0);
    line->addWidget(nameBox);
    const DayKey day = density.day;
    auto* strip = new DayHeatStrip(density, frames_, vm_.executor(), [this, day](int64_t t) {
      vm_.setSelectedDay(day);
      vm_.setDesiredPlayhead(t);
      vm_.setMode(BrowseViewModel::Mode::day);
    });
    line->addWidget(strip, 1);
    if (density.day == vm_.weekDensity().front().day) axis->follow(strip);
    QLabel* covered = browseLabel(BrowseTexts::coveredLabel(density.coveredNs), 11, QFont::Normal, Tone::secondary);
    covered->setFixedWidth(60);
    covered->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(covered);
    list->addWidget(card);
  }
  list->addStretch();
  content_->addWidget(area, 1);
  area_ = area;
  restoreScroll(area_, scrolled);
  QLabel* hint = browseLabel("Move along a day to preview; click to open it there.", 11, QFont::Normal, Tone::tertiary);
  hint->setContentsMargins(18, 10, 18, 10);
  content_->addWidget(hint);
}

}  // namespace orlume::app
