#include "orlume/UI/CraftKit.hpp"

#include <QApplication>
#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QHash>
#include <QIconEngine>
#include <QPixmap>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTimer>
#include <QtMath>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace orlume::ui {

namespace {

QColor withAlpha(QColor color, qreal opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

QColor srgb(double red, double green, double blue) { return QColor::fromRgbF(red, green, blue, 1.0); }

QLinearGradient diagonal(const QRectF& rect, const CraftGradient& colors, qreal opacity = 1.0) {
  QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
  if (colors.empty()) return gradient;
  if (colors.size() == 1) {
    gradient.setColorAt(0, withAlpha(colors.front(), opacity));
    gradient.setColorAt(1, withAlpha(colors.front(), opacity));
    return gradient;
  }
  for (size_t i = 0; i < colors.size(); ++i) {
    gradient.setColorAt(static_cast<qreal>(i) / static_cast<qreal>(colors.size() - 1), withAlpha(colors[i], opacity));
  }
  return gradient;
}

// Qt draws shadows as graphics effects; every kit shadow is a blurred copy offset downwards.
void addShadow(QWidget* widget, QColor color, qreal radius, qreal dy) {
  auto* shadow = new QGraphicsDropShadowEffect(widget);
  shadow->setColor(color);
  shadow->setBlurRadius(radius * 2);
  shadow->setOffset(0, dy);
  widget->setGraphicsEffect(shadow);
}

// The pixels of a widget of `size` that its shape covers whole, as Qt's own antialiased fill
// draws it, less those beside a pixel it does not: inside them nothing beneath the shape shows,
// also at a fractional scale, where a device pixel may straddle two of these.
QRegion wholeCoverage(const std::function<QPainterPath(const QSizeF&)>& shape, const QSize& size) {
  if (size.isEmpty()) return {};
  QImage coverage(size, QImage::Format_Alpha8);
  coverage.fill(0);
  {
    QPainter painter(&coverage);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape(QSizeF(size)), Qt::black);
  }
  const auto whole = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < size.width() && y < size.height() && coverage.constScanLine(y)[x] == 255;
  };
  const auto inside = [&](int x, int y) {
    return whole(x, y) && whole(x - 1, y) && whole(x + 1, y) && whole(x, y - 1) && whole(x, y + 1);
  };
  QRegion region;
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width();) {
      if (!inside(x, y)) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < size.width() && inside(x, y)) ++x;
      region += QRect(start, y, x - start, 1);
    }
  }
  return region;
}

// The opaque white inside of a card or chip, as a widget of its own under everything the card
// holds, shaped to the pixels the card's white covers whole. Qt paints nothing beneath an opaque
// widget, so a change inside the card (a spinner's step, eight a second) repaints this plate and
// what changed, not the card, its shadow, the page and the window beneath them as well.
class WhitePlate final : public QWidget {
 public:
  using Shape = std::function<QPainterPath(const QSizeF&)>;

  WhitePlate(QWidget* holder, Shape shape) : QWidget(holder), shape_(std::move(shape)) {
    setObjectName(QString::fromLatin1(kWhitePlateName));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    lower();
    holder->installEventFilter(this);
    follow();
  }

  // What the holder of `size` covers whole, worked out once per size for the plate and the
  // holder's shadow alike, whichever of them follows a resize first.
  const QRegion& inside(const QSize& size) {
    if (size != insideSize_) {
      insideSize_ = size;
      inside_ = wholeCoverage(shape_, size);
    }
    return inside_;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) follow();
    return false;
  }

  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::white);
  }

 private:
  void follow() {
    const QSize size = parentWidget()->size();
    setGeometry(QRect(QPoint(0, 0), size));
    if (size == maskedSize_) return;
    maskedSize_ = size;
    const QRegion& covered = inside(size);
    // An empty mask would be no mask at all: a plate over the whole widget.
    if (covered.isEmpty()) {
      hide();
    } else {
      setMask(covered);
      show();
    }
  }

  Shape shape_;
  QSize maskedSize_;
  QSize insideSize_;
  QRegion inside_;
};

// The shadow of a card or chip whose shape follows its size alone, painted by a widget of its own
// just under it among its siblings, from a picture kept for its size. A QGraphicsDropShadowEffect
// renders the whole widget and blurs it again at each change inside it: a turning spinner in a
// busy row did that twelve times a second. Here a change inside repaints only itself, over the
// kept shadow; the shadow of the widget's shape is made again (by Qt's own drop shadow, so it
// looks the same) when the size or the screen's pixel ratio changes.
class KeptShadow final : public QWidget {
 public:
  using Shape = std::function<QPainterPath(const QSizeF&)>;

  KeptShadow(QWidget* target, Shape shape, QColor color, qreal blurRadius, QPointF offset)
      : QWidget(target->parentWidget()),
        target_(target),
        shape_(std::move(shape)),
        color_(color),
        blurRadius_(blurRadius),
        offset_(offset) {
    setObjectName(QString::fromLatin1(kKeptShadowName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    follow();
  }

  // How far the shadow reaches past the widget on each side.
  QMargins reach() const {
    const int blur = static_cast<int>(std::ceil(blurRadius_));
    return QMargins(blur + static_cast<int>(std::ceil(std::max(0.0, -offset_.x()))),
                    blur + static_cast<int>(std::ceil(std::max(0.0, -offset_.y()))),
                    blur + static_cast<int>(std::ceil(std::max(0.0, offset_.x()))),
                    blur + static_cast<int>(std::ceil(std::max(0.0, offset_.y()))));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == target_) {
      switch (event->type()) {
        case QEvent::ParentChange:
          setParent(target_->parentWidget());
          follow();
          break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
          follow();
          break;
        default:
          break;
      }
    }
    return false;
  }

  void paintEvent(QPaintEvent*) override {
    if (!target_ || target_->size().isEmpty()) return;
    const QSizeF size = target_->size();
    const qreal ratio = devicePixelRatioF();
    if (shadow_.isNull() || keptSize_ != size || keptRatio_ != ratio) make(size, ratio);
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), shadow_);
  }

 private:
  // Under the widget, around it, shown while it shows.
  void follow() {
    if (!target_ || !parentWidget()) return;
    setGeometry(target_->geometry().marginsAdded(reach()));
    stackUnder(target_);
    // Where the widget covers its shadow whole, the shadow is not drawn, nor asked to be.
    if (target_->size() != maskedSize_) {
      maskedSize_ = target_->size();
      const QMargins margins = reach();
      auto* plate = target_->findChild<WhitePlate*>(QString::fromLatin1(kWhitePlateName), Qt::FindDirectChildrenOnly);
      const QRegion covered = plate ? plate->inside(maskedSize_) : wholeCoverage(shape_, maskedSize_);
      setMask(QRegion(rect()) - covered.translated(margins.left(), margins.top()));
    }
    setVisible(target_->isVisibleTo(parentWidget()));
  }

  void make(const QSizeF& size, qreal ratio) {
    const QMargins margins = reach();
    const QSizeF area = size.grownBy(QMarginsF(margins));
    const QPointF origin(margins.left(), margins.top());
    QImage shape((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    shape.setDevicePixelRatio(ratio);
    shape.fill(Qt::transparent);
    {
      QPainter painter(&shape);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.fillPath(shape_(size), Qt::black);
    }
    // The scene drawn with the shadow and without it: what the first has more is the shadow
    // around the shape, with none of the shape itself (whose edges would darken the widget's).
    const auto drawn = [&](bool withShadow) {
      QImage image((area * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(ratio);
      image.fill(Qt::transparent);
      QGraphicsScene scene;
      QGraphicsPixmapItem* item = scene.addPixmap(QPixmap::fromImage(shape));
      item->setPos(origin);
      if (withShadow) {
        auto* shadow = new QGraphicsDropShadowEffect;
        shadow->setColor(color_);
        shadow->setBlurRadius(blurRadius_);
        shadow->setOffset(offset_);
        item->setGraphicsEffect(shadow);
      }
      QPainter painter(&image);
      scene.render(&painter, QRectF(QPointF(0, 0), area), QRectF(QPointF(0, 0), area));
      return image;
    };
    QImage image = drawn(true);
    const QImage plain = drawn(false);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      const auto* under = reinterpret_cast<const QRgb*>(plain.constScanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const auto less = [](int a, int b) { return std::max(0, a - b); };
        line[x] = qRgba(less(qRed(line[x]), qRed(under[x])), less(qGreen(line[x]), qGreen(under[x])),
                        less(qBlue(line[x]), qBlue(under[x])), less(qAlpha(line[x]), qAlpha(under[x])));
      }
    }
    shadow_ = std::move(image);
    keptSize_ = size;
    keptRatio_ = ratio;
  }

  QPointer<QWidget> target_;
  Shape shape_;
  QColor color_;
  qreal blurRadius_;
  QPointF offset_;
  QImage shadow_;
  QSizeF keptSize_;
  qreal keptRatio_ = 0;
  QSize maskedSize_;
};

// The same look as addShadow, for a widget of the given shape that may hold something that moves.
// The shadow goes with the widget.
void addKeptShadow(QWidget* widget, KeptShadow::Shape shape, QColor color, qreal radius, qreal dy) {
  auto* shadow = new KeptShadow(widget, std::move(shape), color, radius * 2, QPointF(0, dy));
  QObject::connect(widget, &QObject::destroyed, shadow, [shadow] {
    shadow->hide();
    shadow->deleteLater();
  });
}

QPainterPath roundedShape(const QSizeF& size, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
  return path;
}

// A capsule for one line; a chip whose words wrap keeps the one-line chip's rounding.
qreal chipRadius(const QSizeF& size) { return std::min(size.height() / 2.0, 15.0); }

QFont systemFont(qreal pointSize, QFont::Weight weight) {
  QFont font = QApplication::font();
  font.setPointSizeF(pointSize);
  font.setWeight(weight);
  return font;
}

void paintCheckmark(QPainter& painter, const QRectF& rect, const QColor& color, qreal width) {
  QPainterPath path;
  path.moveTo(rect.left() + rect.width() * 0.22, rect.top() + rect.height() * 0.52);
  path.lineTo(rect.left() + rect.width() * 0.42, rect.top() + rect.height() * 0.72);
  path.lineTo(rect.left() + rect.width() * 0.78, rect.top() + rect.height() * 0.32);
  painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
}

}  // namespace

namespace Craft {

QColor primary(const QPalette& palette) { return palette.color(QPalette::WindowText); }
QColor secondary(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }
QColor accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }
QColor hairline(const QPalette& palette) { return withAlpha(primary(palette), 0.08); }
QColor softFill(const QPalette& palette) { return withAlpha(primary(palette), 0.045); }
QColor accentTint(const QPalette& palette) { return withAlpha(accent(palette), 0.12); }

const CraftGradient& blue() {
  static const CraftGradient colors{srgb(0.28, 0.49, 0.98), srgb(0.45, 0.31, 0.95)};
  return colors;
}
const CraftGradient& cyan() {
  static const CraftGradient colors{srgb(0.20, 0.56, 0.97), srgb(0.18, 0.74, 0.89)};
  return colors;
}
const CraftGradient& purple() {
  static const CraftGradient colors{srgb(0.48, 0.34, 0.96), srgb(0.70, 0.30, 0.92)};
  return colors;
}
const CraftGradient& ember() {
  static const CraftGradient colors{srgb(0.94, 0.42, 0.34), srgb(0.95, 0.56, 0.23)};
  return colors;
}
const CraftGradient& teal() {
  static const CraftGradient colors{srgb(0.14, 0.68, 0.62), srgb(0.22, 0.78, 0.45)};
  return colors;
}
const CraftGradient& amber() {
  static const CraftGradient colors{srgb(0.93, 0.65, 0.18), srgb(0.95, 0.48, 0.25)};
  return colors;
}
const CraftGradient& green() {
  static const CraftGradient colors{srgb(0.16, 0.73, 0.43), srgb(0.13, 0.62, 0.74)};
  return colors;
}

QColor systemGreen() { return QColor(52, 199, 89); }
QColor systemOrange() { return QColor(255, 149, 0); }

}  // namespace Craft

void paintTintedIcon(QPainter& painter, const QIcon& icon, const QRectF& rect, const CraftGradient& colors) {
  if (icon.isNull() || rect.isEmpty()) return;
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  QImage image(rect.size().toSize() * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  {
    QPainter inner(&image);
    icon.paint(&inner, QRect(QPoint(0, 0), rect.size().toSize()));
    inner.setCompositionMode(QPainter::CompositionMode_SourceIn);
    inner.fillRect(QRectF(QPointF(0, 0), rect.size()), diagonal(QRectF(QPointF(0, 0), rect.size()), colors));
  }
  painter.drawImage(rect.topLeft(), image);
}

// --- CraftSpinner

namespace {

// The one clock of the spinners that show: eight steps a second (a turn in a second and a half)
// while any shows, none while none does.
class SpinnerClock final : public QObject {
 public:
  static SpinnerClock& instance() {
    static auto* clock = new SpinnerClock;  // the application's life long
    return *clock;
  }
  void join(CraftSpinner* spinner) {
    if (std::find(spinners_.begin(), spinners_.end(), spinner) == spinners_.end()) spinners_.push_back(spinner);
    if (!timer_.isActive()) timer_.start();
  }
  void leave(CraftSpinner* spinner) {
    std::erase(spinners_, spinner);
    if (spinners_.empty()) timer_.stop();
  }

 private:
  SpinnerClock() {
    // Each step of a window's spinners costs the window a repaint and, on X11, a round trip to
    // the X server before it may draw there again: the steps are what an animation costs.
    timer_.setInterval(125);
    connect(&timer_, &QTimer::timeout, this, [this] {
      const std::vector<CraftSpinner*> turning = spinners_;  // a turn may hide one
      for (CraftSpinner* spinner : turning) spinner->turn();
    });
  }
  QTimer timer_;
  std::vector<CraftSpinner*> spinners_;
};

}  // namespace

CraftSpinner::CraftSpinner(int diameter, QWidget* parent) : QWidget(parent) {
  setFixedSize(diameter, diameter);
  setAttribute(Qt::WA_TranslucentBackground);
}

CraftSpinner::~CraftSpinner() {
  if (turning_) SpinnerClock::instance().leave(this);
}

void CraftSpinner::turn() {
  angle_ = (angle_ + 30) % 360;
  update();
}

// Turning only while it shows: a hidden spinner (the moment window keeps two) would otherwise
// wake the GUI thread eight times a second for nothing.
void CraftSpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  turning_ = true;
  SpinnerClock::instance().join(this);
}

void CraftSpinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  turning_ = false;
  SpinnerClock::instance().leave(this);
}

namespace {

// The twelve positions of a spinner of one size, ink and pixel ratio, drawn once: stroking twelve
// round-capped spokes at every step cost more than all else a step repaints.
class SpinnerFrames {
 public:
  static const QImage& frame(QSize size, const QColor& ink, qreal pixelRatio, int step) {
    static std::vector<SpinnerFrames> kept;
    auto found = std::find_if(kept.begin(), kept.end(), [&](const SpinnerFrames& frames) {
      return frames.size_ == size && frames.ink_ == ink && frames.pixelRatio_ == pixelRatio;
    });
    if (found == kept.end()) {
      // Spinners come in two sizes and follow the theme's ink: a handful of sets in a session.
      if (kept.size() >= 8) kept.erase(kept.begin());
      kept.push_back(SpinnerFrames(size, ink, pixelRatio));
      found = std::prev(kept.end());
    }
    return found->frames_[static_cast<size_t>(step % 12)];
  }

 private:
  SpinnerFrames(QSize size, QColor ink, qreal pixelRatio) : size_(size), ink_(ink), pixelRatio_(pixelRatio) {
    const qreal side = std::min(size.width(), size.height());
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    for (int step = 0; step < 12; ++step) {
      QImage image(size * pixelRatio, QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(pixelRatio);
      image.fill(Qt::transparent);
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      for (int spoke = 0; spoke < 12; ++spoke) {
        painter.save();
        painter.translate(centre);
        painter.rotate(step * 30 + spoke * 30);
        painter.setPen(QPen(withAlpha(ink, 0.15 + 0.7 * spoke / 11.0), std::max(1.0, side / 10), Qt::SolidLine,
                            Qt::RoundCap));
        painter.drawLine(QPointF(0, -side * 0.25), QPointF(0, -side * 0.45));
        painter.restore();
      }
      frames_.push_back(std::move(image));
    }
  }

  QSize size_;
  QColor ink_;
  qreal pixelRatio_;
  std::vector<QImage> frames_;
};

}  // namespace

void CraftSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), SpinnerFrames::frame(size(), Craft::primary(palette()), devicePixelRatioF(), angle_ / 30));
}

// --- CapsuleSegmented

namespace {
constexpr qreal kTrackInset = 3;
constexpr qreal kSegmentSpacing = 2;
constexpr qreal kSegmentFontSize = 12;
constexpr qreal kMinimumScale = 0.75;
// A label's room is its segment less 4 points on either side (labelArea).
constexpr qreal kLabelInsets = 8;
}  // namespace

CapsuleSegmented::CapsuleSegmented(std::vector<Option> options, QVariant selection,
                                   std::function<void(const QVariant&)> onChange, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      selection_(std::move(selection)),
      onChange_(std::move(onChange)),
      thumbMove_(new QVariantAnimation(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A quick, slightly damped slide in place of a spring.
  thumbMove_->setDuration(220);
  thumbMove_->setEasingCurve(QEasingCurve::OutCubic);
  connect(thumbMove_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    thumb_ = value.toRectF();
    update();
  });
  const int index = selectedIndex();
  thumb_ = index >= 0 ? segmentRect(index) : QRectF();
}

int CapsuleSegmented::selectedIndex() const {
  for (size_t i = 0; i < options_.size(); ++i) {
    if (options_[i].value == selection_) return static_cast<int>(i);
  }
  return -1;
}

QRectF CapsuleSegmented::segmentRect(int index) const {
  const int count = static_cast<int>(options_.size());
  if (index < 0 || index >= count) return {};
  const QRectF inner = QRectF(rect()).adjusted(kTrackInset, kTrackInset, -kTrackInset, -kTrackInset);
  const qreal room = inner.width() - kSegmentSpacing * (count - 1);
  const qreal share = room / count;
  // Equal shares, unless they would cut the longest label short even at the smallest size (a
  // narrow browse sidebar: "Entit…"): then each segment gets room in proportion to what its
  // own label needs, and every label is read whole.
  const QFontMetricsF metrics(systemFont(kSegmentFontSize, QFont::Medium));
  std::vector<qreal> needs;
  qreal longest = 0;
  qreal total = 0;
  for (const Option& option : options_) {
    const qreal natural = metrics.horizontalAdvance(option.label);
    longest = std::max(longest, natural);
    needs.push_back(natural + kLabelInsets);
    total += needs.back();
  }
  if (share - kLabelInsets >= kMinimumScale * longest / 0.95 || total <= 0) {
    return QRectF(inner.left() + index * (share + kSegmentSpacing), inner.top(), share, inner.height());
  }
  qreal left = inner.left();
  for (int i = 0; i < index; ++i) left += room * needs[i] / total + kSegmentSpacing;
  return QRectF(left, inner.top(), room * needs[index] / total, inner.height());
}

int CapsuleSegmented::segmentAt(const QPoint& point) const {
  for (int i = 0; i < static_cast<int>(options_.size()); ++i) {
    // The whole segment is tappable, the spacing beside it included.
    if (segmentRect(i).adjusted(-kSegmentSpacing / 2, -kTrackInset, kSegmentSpacing / 2, kTrackInset).contains(point))
      return i;
  }
  return -1;
}

void CapsuleSegmented::setSelection(const QVariant& value) {
  const bool atRest = thumbMove_->state() != QAbstractAnimation::Running;
  selection_ = value;
  const int index = selectedIndex();
  const QRectF thumb = index >= 0 ? segmentRect(index) : QRectF();
  // Views restate their selection on every refresh (five times a second while sound plays): a
  // selection already shown, its thumb at rest, paints nothing.
  if (atRest && thumb == thumb_) return;
  thumbMove_->stop();
  thumb_ = thumb;
  update();
}

void CapsuleSegmented::tap(int index) {
  if (index < 0 || index >= static_cast<int>(options_.size())) return;
  if (options_[index].value == selection_) return;
  const QRectF from = thumb_;
  selection_ = options_[index].value;
  const QRectF to = segmentRect(index);
  if (from.isEmpty() || !isVisible()) {
    thumb_ = to;
    update();
  } else {
    thumbMove_->stop();
    thumbMove_->setStartValue(from);
    thumbMove_->setEndValue(to);
    thumbMove_->start();
  }
  if (onChange_) onChange_(selection_);
}

QSize CapsuleSegmented::sizeHint() const {
  const QFontMetrics metrics(systemFont(kSegmentFontSize, QFont::Medium));
  int width = 0;
  for (const Option& option : options_) width = std::max(width, metrics.horizontalAdvance(option.label) + 20);
  const int count = static_cast<int>(options_.size());
  return QSize(static_cast<int>(width * count + kSegmentSpacing * std::max(0, count - 1) + 2 * kTrackInset),
               static_cast<int>(metrics.height() + 10 + 2 * kTrackInset));
}

namespace {
// Where a segment's label is drawn.
QRectF labelArea(const QRectF& segment) { return segment.adjusted(4, 5, -4, -5); }
}  // namespace

QFont CapsuleSegmented::labelFont() const {
  QFont font = systemFont(kSegmentFontSize, QFont::Medium);
  const QFontMetricsF metrics(font);
  qreal scale = 1;
  for (int i = 0; i < static_cast<int>(options_.size()); ++i) {
    const qreal room = labelArea(segmentRect(i)).width();
    const qreal natural = metrics.horizontalAdvance(options_[i].label);
    // A little under the exact ratio: a font scaled to the exact width still measures a hair
    // too wide once hinted, and the label would be cut short for nothing.
    if (natural > room && natural > 0) scale = std::min(scale, 0.95 * room / natural);
  }
  if (scale < 1) font.setPointSizeF(kSegmentFontSize * std::max(kMinimumScale, scale));
  return font;
}

void CapsuleSegmented::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(withAlpha(Craft::primary(palette()), 0.06));
  painter.drawRoundedRect(QRectF(rect()), 8, 8);
  const int selected = selectedIndex();
  if (selected >= 0 && !thumb_.isEmpty()) {
    // The thumb's shadow: black at 0.1, a hair below.
    painter.setBrush(QColor(0, 0, 0, 26));
    painter.drawRoundedRect(thumb_.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5), 7, 7);
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(thumb_, 7, 7);
  }
  const QFont font = labelFont();
  painter.setFont(font);
  for (int i = 0; i < static_cast<int>(options_.size()); ++i) {
    const QRectF textArea = labelArea(segmentRect(i));
    painter.setPen(i == selected ? Craft::primary(palette()) : Craft::secondary(palette()));
    const QString text = QFontMetricsF(font).elidedText(options_[i].label, Qt::ElideRight, textArea.width());
    painter.drawText(textArea, Qt::AlignCenter | Qt::TextSingleLine, text);
  }
}

void CapsuleSegmented::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  tap(segmentAt(event->position().toPoint()));
}

void CapsuleSegmented::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The segments follow the width; a thumb at rest moves with its segment.
  if (thumbMove_->state() == QAbstractAnimation::Running) return;
  const int index = selectedIndex();
  thumb_ = index >= 0 ? segmentRect(index) : QRectF();
}

// --- SoftButton

void drawFocusRing(QPainter& painter, const QRectF& box, qreal radius, const QColor& ink) {
  painter.save();
  painter.setOpacity(1.0);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(ink, 2));
  painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), std::max<qreal>(0, radius - 1), std::max<qreal>(0, radius - 1));
  painter.restore();
}

SoftButton::SoftButton(const QString& text, bool prominent, QWidget* parent)
    : QPushButton(text, parent), prominent_(prominent) {
  setFont(systemFont(12, QFont::Medium));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QPushButton::pressed, this, qOverload<>(&QWidget::update));
  connect(this, &QPushButton::released, this, qOverload<>(&QWidget::update));
}

QSize SoftButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return QSize(metrics.horizontalAdvance(text()) + 24, metrics.height() + 12);
}

void SoftButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(isDown() ? 0.6 : 1.0);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setBrush(prominent_ ? Craft::accentTint(palette()) : Craft::softFill(palette()));
  painter.setPen(QPen(prominent_ ? withAlpha(Craft::accent(palette()), 0.22) : Craft::hairline(palette()), 1));
  painter.drawRoundedRect(box, 8, 8);
  painter.setPen(prominent_ ? Craft::accent(palette()) : Craft::primary(palette()));
  painter.setFont(font());
  painter.drawText(QRectF(rect()).adjusted(12, 6, -12, -6), Qt::AlignCenter | Qt::TextSingleLine, text());
  if (hasFocus()) drawFocusRing(painter, QRectF(rect()), 8, Craft::accent(palette()));
}

// --- CraftPrimaryButton

CraftPrimaryButton::CraftPrimaryButton(const QString& text, CraftGradient colors, QWidget* parent)
    : QPushButton(text, parent), colors_(colors.empty() ? Craft::blue() : std::move(colors)) {
  setFont(systemFont(12.5, QFont::DemiBold));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  addShadow(this, withAlpha(colors_.front(), 0.35), 6, 3);
  connect(this, &QPushButton::pressed, this, qOverload<>(&QWidget::update));
  connect(this, &QPushButton::released, this, qOverload<>(&QWidget::update));
}

QSize CraftPrimaryButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return QSize(metrics.horizontalAdvance(text()) + 28, metrics.height() + 14);
}

void CraftPrimaryButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A button that cannot be pressed now is drawn faded.
  painter.setOpacity(!isEnabled() ? 0.4 : isDown() ? 0.75 : 1.0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(diagonal(QRectF(rect()), colors_));
  painter.drawRoundedRect(QRectF(rect()), 9, 9);
  painter.setPen(Qt::white);
  painter.setFont(font());
  painter.drawText(QRectF(rect()).adjusted(14, 7, -14, -7), Qt::AlignCenter | Qt::TextSingleLine, text());
  // White inside the gradient: seen on any of its colours.
  if (hasFocus()) drawFocusRing(painter, QRectF(rect()).adjusted(2, 2, -2, -2), 7, Qt::white);
}

// --- craftRaised

namespace {

class RaisedCard : public QWidget {
 public:
  RaisedCard(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius) {
    setAttribute(Qt::WA_TranslucentBackground);
    new WhitePlate(this, [radius](const QSizeF& size) { return roundedShape(size, radius); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
  }

 private:
  qreal radius_;
};

}  // namespace

QWidget* craftRaised(QWidget* content, qreal cornerRadius, QWidget* parent) {
  auto* card = new RaisedCard(cornerRadius, parent);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(0, 0, 0, 0);
  if (content) layout->addWidget(content);
  addKeptShadow(card, [cornerRadius](const QSizeF& size) { return roundedShape(size, cornerRadius); }, QColor(0, 0, 0, 15),
                8, 3);
  return card;
}

// --- CraftBackground

CraftBackground::CraftBackground(CraftGradient accent, QSizeF glowOffset, QWidget* parent)
    : QWidget(parent), accent_(accent.empty() ? Craft::blue() : std::move(accent)), glowOffset_(glowOffset) {
  setAttribute(Qt::WA_StyledBackground, false);
}

void CraftBackground::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fade(QPointF(0, 0), QPointF(0, height()));
  fade.setColorAt(0, Qt::white);
  fade.setColorAt(1, srgb(0.95, 0.96, 0.98));
  painter.fillRect(rect(), fade);
  // A 420-point disc blurred by 70 points: a radial fade reaching out 70 points past its edge.
  const QPointF centre = QRectF(rect()).center() + QPointF(glowOffset_.width(), glowOffset_.height());
  const qreal outer = 210 + 70;
  QRadialGradient glow(centre, outer);
  const QColor core = withAlpha(accent_.front(), 0.1);
  glow.setColorAt(0, core);
  glow.setColorAt((210 - 70) / outer, core);
  glow.setColorAt(1, withAlpha(accent_.front(), 0));
  // The gradient is clear at its rim and stays so beyond it, so filling the disc's square draws
  // the disc without tracing a circle at every repaint (a turning spinner repaints eight times a
  // second).
  painter.fillRect(QRectF(centre - QPointF(outer, outer), QSizeF(2 * outer, 2 * outer)), glow);
}

// --- CraftHero

CraftHero::CraftHero(QString symbol, CraftGradient colors, bool done, bool busy, qreal diameter, QWidget* parent)
    : QWidget(parent),
      symbol_(std::move(symbol)),
      colors_(colors.empty() ? Craft::blue() : std::move(colors)),
      done_(done),
      busy_(busy),
      diameter_(diameter) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(sizeHint());
  if (showsBusyBadge()) {
    spinner_ = new CraftSpinner(16, this);
    const QPointF badge = QPointF(width() / 2.0, height() / 2.0) + QPointF(0.3 * diameter_, 0.3 * diameter_);
    spinner_->move((badge - QPointF(8, 8)).toPoint());
  }
}

QSize CraftHero::sizeHint() const {
  // Room for the badge, which sits 0.3 d right and down of the centre and is 30 points wide.
  const int side = static_cast<int>(std::ceil(std::max(diameter_, 2 * (0.3 * diameter_ + 15)))) + 16;
  return QSize(side, side);
}

void CraftHero::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QPointF centre(width() / 2.0, height() / 2.0);
  const qreal d = diameter_;
  const QRectF disc(centre - QPointF(d / 2, d / 2), QSizeF(d, d));
  painter.setBrush(diagonal(disc, colors_, 0.16));
  painter.drawEllipse(disc);
  const qreal inner = 0.78 * d;
  const QRectF face(centre - QPointF(inner / 2, inner / 2), QSizeF(inner, inner));
  painter.setBrush(QColor(0, 0, 0, 20));
  painter.drawEllipse(face.translated(0, 4).adjusted(-2, -2, 2, 2));
  painter.setBrush(Qt::white);
  painter.drawEllipse(face);
  const qreal glyph = 0.3 * d * 1.3;
  paintTintedIcon(painter, craftSymbolIcon(symbol_),
                  QRectF(centre - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph)), colors_);
  if (!done_ && !busy_) return;
  const QPointF badgeCentre = centre + QPointF(0.3 * d, 0.3 * d);
  const QRectF badge(badgeCentre - QPointF(15, 15), QSizeF(30, 30));
  if (done_) {
    painter.setBrush(Craft::systemGreen());
    painter.drawEllipse(badge);
    paintCheckmark(painter, badge.adjusted(8, 8, -8, -8), Qt::white, 2.2);
  } else {
    painter.setBrush(QColor(0, 0, 0, 30));
    painter.drawEllipse(badge.translated(0, 2));
    painter.setBrush(Qt::white);
    painter.drawEllipse(badge);
  }
}

// --- CraftChip

namespace {

class ChipMark : public QWidget {
 public:
  ChipMark(Craft::ChipState state, QWidget* parent) : QWidget(parent), state_(state) {
    setFixedSize(14, 14);
    setAttribute(Qt::WA_TranslucentBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    switch (state_) {
      case Craft::ChipState::done:
        painter.setBrush(Craft::systemGreen());
        painter.drawEllipse(box);
        paintCheckmark(painter, box.adjusted(3, 3, -3, -3), Qt::white, 1.6);
        break;
      case Craft::ChipState::waiting:
        painter.setBrush(withAlpha(Craft::systemOrange(), 0.8));
        painter.drawEllipse(QRectF(box.center() - QPointF(3.5, 3.5), QSizeF(7, 7)));
        break;
      case Craft::ChipState::failed: {
        QPainterPath triangle;
        triangle.moveTo(box.center().x(), box.top());
        triangle.lineTo(box.right(), box.bottom());
        triangle.lineTo(box.left(), box.bottom());
        triangle.closeSubpath();
        painter.setBrush(Craft::systemOrange());
        painter.drawPath(triangle);
        painter.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(box.center().x(), box.top() + 4.5), QPointF(box.center().x(), box.bottom() - 4.5));
        painter.drawPoint(QPointF(box.center().x(), box.bottom() - 2.2));
        break;
      }
      case Craft::ChipState::busy:
        break;  // a spinner widget takes this place
    }
  }

 private:
  Craft::ChipState state_;
};

}  // namespace

CraftChip::CraftChip(const QString& text, Craft::ChipState state, QWidget* parent)
    : QWidget(parent), state_(state), label_(new QLabel(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  new WhitePlate(this, [](const QSizeF& size) { return roundedShape(size, chipRadius(size)); });
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(13, 7, 13, 7);
  row->setSpacing(7);
  if (state == Craft::ChipState::busy) {
    row->addWidget(new CraftSpinner(12, this), 0, Qt::AlignVCenter);
  } else {
    row->addWidget(new ChipMark(state, this), 0, Qt::AlignVCenter);
  }
  // Chips may carry names that came from the outside (a model file, a device): never markup.
  label_->setTextFormat(Qt::PlainText);
  label_->setText(text);
  label_->setFont(systemFont(12, QFont::Medium));
  QPalette textPalette = label_->palette();
  textPalette.setColor(QPalette::WindowText, withAlpha(Craft::primary(palette()), 0.75));
  label_->setPalette(textPalette);
  row->addWidget(label_, 0, Qt::AlignVCenter);
  // The capsule paintEvent draws.
  addKeptShadow(this, [](const QSizeF& size) { return roundedShape(size, chipRadius(size)); }, QColor(0, 0, 0, 18), 8,
                3);
}

void CraftChip::wrapBeyond(int width) {
  if (sizeHint().width() <= width) return;
  const int others = sizeHint().width() - label_->sizeHint().width();  // the margins, the mark, the spacing
  label_->setWordWrap(true);
  // Never narrower than its longest word (as the text's own script breaks it): a word is not cut.
  const int textWidth = std::max(label_->minimumSizeHint().width(), width - others);
  label_->setFixedWidth(textWidth);
  label_->setFixedHeight(label_->heightForWidth(textWidth));
  setFixedWidth(others + textWidth);
}

void CraftChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  const qreal radius = chipRadius(QSizeF(size()));
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

// --- CraftEmptyState

CraftEmptyState::CraftEmptyState(const QString& symbol, CraftGradient colors, const QString& message, QWidget* parent)
    : QWidget(parent), message_(new QLabel(this)) {
  auto* column = new QVBoxLayout(this);
  column->setSpacing(18);
  column->addStretch(1);
  column->addWidget(new CraftHero(symbol, std::move(colors), false, false, 110, this), 0, Qt::AlignHCenter);
  message_->setTextFormat(Qt::PlainText);
  message_->setText(message);
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  message_->setMaximumWidth(380);
  message_->setFont(systemFont(13, QFont::Normal));
  QPalette textPalette = message_->palette();
  textPalette.setColor(QPalette::WindowText, Craft::secondary(palette()));
  message_->setPalette(textPalette);
  message_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
  // Centred by stretches rather than by alignment, so the text wraps at its full 380 points
  // instead of at its narrowest.
  auto* centred = new QHBoxLayout;
  centred->addStretch(1);
  centred->addWidget(message_, 100);
  centred->addStretch(1);
  column->addLayout(centred);
  column->addStretch(1);
}

// --- Symbols

namespace {

// Saves the painter and readies it for one glyph filling `rect`: the app's font at most of the
// rectangle's height, in black (the icon is tinted later). The caller restores it.
void beginGlyph(QPainter* painter, const QRect& rect) {
  QFont font = QApplication::font();
  font.setPixelSize(std::max(1, static_cast<int>(rect.height() * 0.86)));
  painter->save();
  painter->setFont(font);
  painter->setPen(Qt::black);
}

// Draws one glyph at whatever size it is asked for; the tint comes later. The glyphs are ones
// the common desktop fonts carry.
class GlyphIconEngine : public QIconEngine {
 public:
  explicit GlyphIconEngine(QString glyph) : glyph_(std::move(glyph)) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    beginGlyph(painter, rect);
    painter->drawText(rect, Qt::AlignCenter, glyph_);
    painter->restore();
  }
  QIconEngine* clone() const override { return new GlyphIconEngine(glyph_); }

 private:
  QString glyph_;
};

const QHash<QString, QString>& symbolGlyphs() {
  static const QHash<QString, QString> glyphs{
      {QStringLiteral("clock"), QStringLiteral("\u25F7")},
      {QStringLiteral("gearshape"), QStringLiteral("\u2699")},
      {QStringLiteral("gearshape.2"), QStringLiteral("\u2699")},
      {QStringLiteral("gearshape.2.fill"), QStringLiteral("\u2699")},
      {QStringLiteral("rectangle.inset.filled.badge.record"), QStringLiteral("\u25A3")},
      {QStringLiteral("rectangle.on.rectangle"), QStringLiteral("\u2750")},
      {QStringLiteral("display.2"), QStringLiteral("\u25AD")},
      {QStringLiteral("mic.fill"), QStringLiteral("\u266A")},
      {QStringLiteral("waveform"), QStringLiteral("\u223F")},
      {QStringLiteral("macwindow.on.rectangle"), QStringLiteral("\u2750")},
      {QStringLiteral("lock.shield.fill"), QStringLiteral("\u26B7")},
      {QStringLiteral("key"), QStringLiteral("\u26B7")},
      {QStringLiteral("key.fill"), QStringLiteral("\u26B7")},
      {QStringLiteral("checkmark"), QStringLiteral("\u2713")},
      {QStringLiteral("checkmark.shield"), QStringLiteral("\u2714")},
      {QStringLiteral("checkmark.circle"), QStringLiteral("\u2714")},
      {QStringLiteral("checkmark.circle.fill"), QStringLiteral("\u2714")},
      {QStringLiteral("arrow.down.circle"), QStringLiteral("\u2B07")},
      {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("\u21BB")},
      {QStringLiteral("pause.fill"), QStringLiteral("\u275A\u275A")},
      {QStringLiteral("play.fill"), QStringLiteral("\u25B6")},
      {QStringLiteral("stop.fill"), QStringLiteral("\u25A0")},
      {QStringLiteral("bolt.fill"), QStringLiteral("\u26A1")},
      {QStringLiteral("tray.full"), QStringLiteral("\u2637")},
      {QStringLiteral("sparkles"), QStringLiteral("\u2726")},
      {QStringLiteral("creditcard"), QStringLiteral("\u25AD")},
      {QStringLiteral("calendar"), QStringLiteral("\u25A6")},
      {QStringLiteral("chevron.left"), QStringLiteral("\u2039")},
      {QStringLiteral("chevron.right"), QStringLiteral("\u203A")},
      {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("\u26A0")},
      {QStringLiteral("wrench.and.screwdriver"), QStringLiteral("\u2692")},
      {QStringLiteral("circle.dotted"), QStringLiteral("\u25CC")},
  };
  return glyphs;
}

}  // namespace

// A raised hand: the faces carry the pointing-up index only as an outline, drawn faint beside
// the solid symbols; the solid pointing-right index turned upwards is as strong as they are.
class RaisedHandIconEngine : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    beginGlyph(painter, rect);
    painter->translate(QRectF(rect).center());
    painter->rotate(-90);
    const QRectF turned(-rect.height() / 2.0, -rect.width() / 2.0, rect.height(), rect.width());
    painter->drawText(turned, Qt::AlignCenter, QStringLiteral("\u261B"));
    painter->restore();
  }
  QIconEngine* clone() const override { return new RaisedHandIconEngine; }
};

// The power symbol drawn as lines: no common face carries its character, and the fallback
// drew a Greek letter in its place.
class PowerIconEngine : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    const qreal side = std::min(rect.width(), rect.height());
    const QPointF centre = QRectF(rect).center();
    const qreal radius = side * 0.34;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(Qt::black, std::max<qreal>(1.0, side * 0.11), Qt::SolidLine, Qt::RoundCap));
    painter->setBrush(Qt::NoBrush);
    // A ring open at the top, and the stroke through the opening.
    painter->drawArc(QRectF(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)), 125 * 16, 290 * 16);
    painter->drawLine(centre - QPointF(0, radius * 1.2), centre - QPointF(0, radius * 0.15));
    painter->restore();
  }
  QIconEngine* clone() const override { return new PowerIconEngine; }
};

// A magnifying glass drawn as lines: the text faces that carry a search sign are not the sans
// face the windows draw in, and a fallback box took its place.
class MagnifierIconEngine : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF box(QRectF(rect).center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    const qreal radius = side * 0.28;
    const QPointF centre = box.topLeft() + QPointF(side * 0.42, side * 0.42);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(Qt::black, std::max<qreal>(1.0, side * 0.11), Qt::SolidLine, Qt::RoundCap));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(centre, radius, radius);
    // The handle leaves the ring towards the lower right.
    const QPointF rim = centre + QPointF(radius, radius) * 0.7071;
    painter->drawLine(rim, box.topLeft() + QPointF(side * 0.86, side * 0.86));
    painter->restore();
  }
  QIconEngine* clone() const override { return new MagnifierIconEngine; }
};

// A double-headed arrow across the square, from corner to corner: lower left to upper right
// (`rising`) for growing to full screen, upper left to lower right for leaving it.
class DiagonalArrowsIconEngine : public QIconEngine {
 public:
  explicit DiagonalArrowsIconEngine(bool rising) : rising_(rising) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF box(QRectF(rect).center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    const qreal inset = side * 0.16;
    const QRectF span = box.adjusted(inset, inset, -inset, -inset);
    const QPointF from = rising_ ? span.bottomLeft() : span.topLeft();
    const QPointF to = rising_ ? span.topRight() : span.bottomRight();
    const qreal head = side * 0.3;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(Qt::black, std::max<qreal>(1.0, side * 0.1), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawLine(from, to);
    // Each head's two strokes run back along the square's sides from its corner.
    for (const auto& [tip, toward] : {std::pair{to, from}, std::pair{from, to}}) {
      const qreal dx = toward.x() > tip.x() ? head : -head;
      const qreal dy = toward.y() > tip.y() ? head : -head;
      painter->drawPolyline(QPolygonF({tip + QPointF(dx, 0), tip, tip + QPointF(0, dy)}));
    }
    painter->restore();
  }
  QIconEngine* clone() const override { return new DiagonalArrowsIconEngine(rising_); }

 private:
  bool rising_;
};

// A clock with an arrow running round it anticlockwise, drawn as lines: the character for it is
// missing from some sans faces, and the status popover's hero then showed an empty box.
class HistoryIconEngine : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    const qreal side = std::min(rect.width(), rect.height());
    const QPointF centre = QRectF(rect).center();
    const qreal radius = side * 0.36;
    const qreal pen = std::max<qreal>(1.0, side * 0.09);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(Qt::black, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    // The ring, open at the upper left, where the arrow ends.
    constexpr qreal kEnd = 150;
    painter->drawArc(QRectF(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)), 210 * 16, 300 * 16);
    // The hands: to twelve and to about two.
    painter->drawPolyline(QPolygonF({centre - QPointF(0, radius * 0.55), centre, centre + QPointF(radius * 0.4, radius * 0.2)}));
    // The head at the ring's end, pointing on anticlockwise.
    const qreal angle = qDegreesToRadians(kEnd);
    const QPointF tip = centre + QPointF(std::cos(angle), -std::sin(angle)) * radius;
    const QPointF along(-std::sin(angle), -std::cos(angle));  // the way the ring runs on, on screen
    const QPointF across(along.y(), -along.x());
    const qreal head = side * 0.2;
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::black);
    painter->drawPolygon(QPolygonF({tip + along * head * 0.6, tip - along * head * 0.4 + across * head * 0.55,
                                    tip - along * head * 0.4 - across * head * 0.55}));
    painter->restore();
  }
  QIconEngine* clone() const override { return new HistoryIconEngine; }
};

QIcon craftSymbolIcon(const QString& symbol) {
  if (symbol == QStringLiteral("power")) return QIcon(new PowerIconEngine);
  if (symbol == QStringLiteral("hand.raised")) return QIcon(new RaisedHandIconEngine);
  if (symbol == QStringLiteral("clock.arrow.circlepath")) return QIcon(new HistoryIconEngine);
  if (symbol == QStringLiteral("magnifyingglass")) return QIcon(new MagnifierIconEngine);
  if (symbol == QStringLiteral("arrow.up.right.and.arrow.down.left")) return QIcon(new DiagonalArrowsIconEngine(true));
  if (symbol == QStringLiteral("arrow.up.left.and.arrow.down.right")) return QIcon(new DiagonalArrowsIconEngine(false));
  const auto glyph = symbolGlyphs().constFind(symbol);
  if (glyph != symbolGlyphs().constEnd()) return QIcon(new GlyphIconEngine(*glyph));
  return QIcon::fromTheme(symbol);
}

QString craftSymbolGlyph(const QString& symbol) { return symbolGlyphs().value(symbol); }

QStringList craftSymbolNames() {
  QStringList names = symbolGlyphs().keys();
  names << QStringLiteral("power") << QStringLiteral("hand.raised") << QStringLiteral("clock.arrow.circlepath")
        << QStringLiteral("magnifyingglass")
        << QStringLiteral("arrow.up.right.and.arrow.down.left") << QStringLiteral("arrow.up.left.and.arrow.down.right");
  names.sort();
  return names;
}

QPixmap craftSymbolPixmap(const QString& symbol, int side, const QColor& color) {
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap pixmap(QSize(side, side) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  paintTintedIcon(painter, craftSymbolIcon(symbol), QRectF(0, 0, side, side), CraftGradient{color});
  return pixmap;
}

}  // namespace orlume::ui

namespace orlume::ui {

void paintCraftCard(QPainter& painter, const QRectF& widgetRect, const QPalette& palette, bool selected, qreal radius) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal r = craftCardReserve;
  const QRectF card = widgetRect.adjusted(r, r - 1, -r, -r);
  painter.setBrush(Qt::NoBrush);
  if (selected) {
    // An accent glow falling a little downwards: rings fading out from the card's edge.
    for (int ring = 1; ring <= craftCardReserve; ++ring) {
      painter.setPen(QPen(withAlpha(Craft::accent(palette), 0.16 / (ring + 1)), 1));
      painter.drawRoundedRect(card.adjusted(-ring + 0.5, -ring + 1.5, ring - 0.5, ring + 0.5), radius + ring, radius + ring);
    }
  } else {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 8));
    painter.drawRoundedRect(card.translated(0, 1), radius, radius);
  }
  const qreal border = selected ? 1.5 : 1.0;
  QColor fill = palette.color(QPalette::Base);
  fill.setAlphaF(selected ? 1.0f : 0.7f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(card, radius, radius);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(selected ? withAlpha(Craft::accent(palette), 0.5) : Craft::hairline(palette), border));
  const qreal half = border / 2;
  painter.drawRoundedRect(card.adjusted(half, half, -half, -half), radius - half, radius - half);
  painter.restore();
}

CraftCardButton::CraftCardButton(bool selected, qreal radius, QWidget* parent)
    : QPushButton(parent), selected_(selected), radius_(radius) {
  setCheckable(true);
  setChecked(selected);
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  setAttribute(Qt::WA_TranslucentBackground);
}

void CraftCardButton::setSelected(bool selected) {
  selected_ = selected;
  setChecked(selected);
  update();
}

QSize CraftCardButton::sizeHint() const { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }

QSize CraftCardButton::minimumSizeHint() const {
  return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
}

void CraftCardButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setOpacity(isDown() ? 0.8 : 1.0);
  paintCraftCard(painter, QRectF(rect()), palette(), selected_, radius_);
}

CraftCardFrame::CraftCardFrame(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void CraftCardFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintCraftCard(painter, QRectF(rect()), palette(), false, radius_);
}

}  // namespace orlume::ui
