#include "orlume/UI/SetupVisuals.hpp"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "orlume/AppCore/SetupPages.hpp"

namespace orlume::ui {

using namespace app;

const CraftGradient& gradient(Accent accent) {
  switch (accent) {
    case Accent::blue: return Craft::blue();
    case Accent::cyan: return Craft::cyan();
    case Accent::purple: return Craft::purple();
    case Accent::ember: return Craft::ember();
    case Accent::teal: return Craft::teal();
    case Accent::amber: return Craft::amber();
    case Accent::green: return Craft::green();
  }
  return Craft::blue();
}

QColor accentColor(Accent accent) { return gradient(accent).front(); }

QColor withOpacity(QColor color, qreal opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

Craft::ChipState chipState(ChipState state) {
  switch (state) {
    case ChipState::done: return Craft::ChipState::done;
    case ChipState::busy: return Craft::ChipState::busy;
    case ChipState::waiting: return Craft::ChipState::waiting;
    case ChipState::failed: return Craft::ChipState::failed;
  }
  return Craft::ChipState::waiting;
}

QString toQString(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString boldMarkup(const std::string& text) {
  QString html;
  const QStringList pieces = toQString(text).split(QStringLiteral("**"));
  for (qsizetype i = 0; i < pieces.size(); ++i) {
    const QString escaped = pieces[i].toHtmlEscaped();
    html += (i % 2 == 1) ? QStringLiteral("<b>") + escaped + QStringLiteral("</b>") : escaped;
  }
  return html;
}

QFont craftFont(qreal pointSize, QFont::Weight weight) {
  QFont font = QApplication::font();
  // These windows have fixed sizes in logical pixels, with texts measured in the same unit;
  // a point of 1/72 inch would make every text a third larger than the room kept for it.
  font.setPointSizeF(pointSize * 72.0 / 96.0);
  font.setWeight(weight);
  return font;
}

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::ButtonText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

QLabel* plainLabel(const QString& text, qreal pointSize, bool secondary, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setWordWrap(true);
  label->setFont(craftFont(pointSize));
  if (secondary) setTextColor(label, Craft::secondary(label->palette()));
  return label;
}

void useLightAppearance(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, QColor(246, 247, 251));
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::WindowText, QColor(29, 29, 31));
  palette.setColor(QPalette::Text, QColor(29, 29, 31));
  palette.setColor(QPalette::ButtonText, QColor(29, 29, 31));
  palette.setColor(QPalette::PlaceholderText, QColor(60, 60, 67, 153));
  palette.setColor(QPalette::Highlight, Craft::blue().front());
  widget->setPalette(palette);
}

// --- BackgroundSlot

BackgroundSlot::BackgroundSlot(QSizeF glowOffset, QWidget* view)
    : QWidget(view), glowOffset_(glowOffset), fade_(new QVariantAnimation(this)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setGeometry(view->rect());
  lower();
  view->installEventFilter(this);
  // With the step's spring of 0.5 s, approximated by an ease-out.
  fade_->setDuration(750);
  fade_->setEasingCurve(QEasingCurve::OutCubic);
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(shown_->graphicsEffect())) effect->setOpacity(value.toDouble());
  });
  connect(fade_, &QVariantAnimation::finished, this, [this] {
    shown_->setGraphicsEffect(nullptr);
    delete leaving_;
    leaving_ = nullptr;
  });
}

void BackgroundSlot::set(Accent accent) {
  if (accent_ == accent) return;
  accent_ = accent;
  fade_->stop();
  delete leaving_;
  leaving_ = shown_;
  shown_ = new CraftBackground(gradient(accent), glowOffset_, this);
  shown_->setGeometry(rect());
  shown_->show();
  if (leaving_ && isVisible()) {
    auto* effect = new QGraphicsOpacityEffect(shown_);
    effect->setOpacity(0);
    shown_->setGraphicsEffect(effect);
    fade_->start();
  } else {
    delete leaving_;
    leaving_ = nullptr;
  }
}

bool BackgroundSlot::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    for (QWidget* layer : {static_cast<QWidget*>(shown_), static_cast<QWidget*>(leaving_)}) {
      if (layer) layer->setGeometry(rect());
    }
  }
  return QWidget::eventFilter(watched, event);
}

// --- HeroSlot

HeroSlot::HeroSlot(qreal diameter, QWidget* parent) : QWidget(parent), diameter_(diameter) {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  set("", Accent::blue, false, false);
}

void HeroSlot::set(const std::string& symbol, Accent accent, bool done, bool busy) {
  auto look = std::make_tuple(symbol, accent, done, busy);
  if (look_ == look) return;
  look_ = look;
  auto* next = new CraftHero(toQString(symbol), gradient(accent), done, busy, diameter_, this);
  if (hero_) {
    layout()->replaceWidget(hero_, next);
    delete hero_;
  } else {
    layout()->addWidget(next);
  }
  // Shown now: a layout shows a new child only at the next turn of the event loop, and a page
  // drawn before that (the page turn's picture of it) would have no hero and no check mark.
  next->show();
  hero_ = next;
  setFixedSize(hero_->sizeHint());
}

void HeroSlot::setDiameter(qreal diameter) {
  if (diameter == diameter_) return;
  diameter_ = diameter;
  if (!look_) return;
  const auto [symbol, accent, done, busy] = *look_;
  look_.reset();
  set(symbol, accent, done, busy);
}

// --- ChipSlot

ChipSlot::ChipSlot(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  set({"", ChipState::waiting});
}

void ChipSlot::set(const StatusChip& chip) {
  if (look_ == chip) return;
  look_ = chip;
  auto* next = new CraftChip(toQString(chip.text), chipState(chip.state), this);
  next->wrapBeyond(wrapWidth_);
  if (chip_) {
    layout()->replaceWidget(chip_, next);
    delete chip_;
  } else {
    layout()->addWidget(next);
  }
  next->show();  // now, as the hero: the page may be drawn before the event loop turns
  chip_ = next;
}

void ChipSlot::setWrapWidth(int width) {
  width = std::min(width, maximumChipWidth);
  if (width == wrapWidth_) return;
  wrapWidth_ = width;
  const app::StatusChip chip = *look_;
  look_.reset();
  set(chip);
}

QString ChipSlot::text() const { return chip_->label()->text(); }

// --- RingView

RingView::RingView(QWidget* parent) : QWidget(parent), move_(new QVariantAnimation(this)) {
  setFixedSize(152, 152);
  setAttribute(Qt::WA_TranslucentBackground);
  // A spring of 0.6 s without bounce, approximated by an ease-out.
  move_->setDuration(900);
  move_->setEasingCurve(QEasingCurve::OutCubic);
  connect(move_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    shown_ = value.toDouble();
    update();
  });
}

void RingView::set(double fraction, bool done, const QString& percent) {
  const double target = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  done_ = done;
  percent_ = percent;
  if (target != target_) {
    target_ = target;
    move_->stop();
    if (isVisible()) {
      move_->setStartValue(shown_);
      move_->setEndValue(target_);
      move_->start();
    } else {
      shown_ = target_;
    }
  }
  update();
}

void RingView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF circle = QRectF(rect()).adjusted(5.5, 5.5, -5.5, -5.5);
  QColor track = Craft::primary(palette());
  track.setAlphaF(0.07f);
  p.setPen(QPen(track, 11));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(circle);
  const CraftGradient& blue = Craft::blue();
  QLinearGradient stroke(circle.topLeft(), circle.bottomRight());
  stroke.setColorAt(0, blue.front());
  stroke.setColorAt(1, blue.back());
  // A short sliver stays visible at 0, so the ring reads as a ring that will fill.
  const double shown = std::max(shown_, 0.015);
  p.setPen(QPen(QBrush(stroke), 11, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(circle, 90 * 16, -static_cast<int>(shown * 360 * 16));
  if (done_) {
    paintTintedIcon(p, craftSymbolIcon(QStringLiteral("checkmark")), QRectF(rect()).adjusted(46, 46, -46, -46), blue);
    return;
  }
  QFont big = craftFont(33, QFont::Bold);
  big.setStyleHint(QFont::Monospace);
  const QFontMetricsF bigMetrics(big);
  const QFont small = craftFont(11);
  const QFontMetricsF smallMetrics(small);
  const qreal height = bigMetrics.height() + 2 + smallMetrics.height();
  const qreal top = (this->height() - height) / 2;
  p.setFont(big);
  p.setPen(Craft::primary(palette()));
  p.drawText(QRectF(0, top, width(), bigMetrics.height()), Qt::AlignCenter, percent_);
  p.setFont(small);
  p.setPen(Craft::secondary(palette()));
  p.drawText(QRectF(0, top + bigMetrics.height() + 2, width(), smallMetrics.height()), Qt::AlignCenter,
             QString::fromStdString("of " + app::SetupPages::downloadSizeText()));
}

// --- ProminentButton

ProminentButton::ProminentButton(QWidget* parent) : QPushButton(parent), tint_(Craft::blue().front()) {
  setFont(craftFont(14, QFont::DemiBold));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QPushButton::pressed, this, qOverload<>(&QWidget::update));
  connect(this, &QPushButton::released, this, qOverload<>(&QWidget::update));
}

void ProminentButton::setTint(const QColor& tint) {
  if (tint == tint_) return;
  tint_ = tint;
  update();
}

QSize ProminentButton::sizeHint() const {
  const QFontMetrics metrics(font());
  // A large control: the label with 3 points above and below inside the button's own margins.
  return QSize(std::max(170, metrics.horizontalAdvance(text())) + 32, metrics.height() + 6 + 14);
}

void ProminentButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  QColor fill = isEnabled() ? tint_ : QColor(0, 0, 0, 20);
  if (isDown()) fill = fill.darker(115);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(rect()), 10, 10);
  p.setFont(font());
  p.setPen(isEnabled() ? QColor(Qt::white) : QColor(0, 0, 0, 64));
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
  // A white ring inside the tint, and the tint's own ring around it, seen on any background.
  if (hasFocus()) {
    drawFocusRing(p, QRectF(rect()).adjusted(2, 2, -2, -2), 8, Qt::white);
    drawFocusRing(p, QRectF(rect()), 10, tint_.darker(140));
  }
}

// --- SwitchBox

SwitchBox::SwitchBox(const QColor& tint, QWidget* parent) : QCheckBox(parent), tint_(tint) {
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

void SwitchBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  QColor off = Craft::primary(palette());
  off.setAlphaF(0.16f);
  p.setBrush(isChecked() ? tint_ : off);
  p.setOpacity(isEnabled() ? 1.0 : 0.5);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const qreal knob = track.height() - 4;
  const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
  p.setBrush(QColor(0, 0, 0, 30));
  p.drawEllipse(QRectF(x, track.top() + 2.5, knob, knob));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

// --- FilledBox

FilledBox::FilledBox(QColor fill, QColor border, qreal radius, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), border_(std::move(border)), radius_(radius) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void FilledBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(fill_);
  p.setPen(QPen(border_, 1));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}

// --- CardButton

CardButton::CardButton(QWidget* content, qreal cornerRadius, QWidget* parent) : QPushButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  QWidget* card = craftRaised(content, cornerRadius, this);
  // The press belongs to the button, wherever on the card it lands.
  card->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(card);
}

// As large as its card, whatever a push button's label would need.
QSize CardButton::sizeHint() const { return layout()->sizeHint(); }

void CardButton::paintEvent(QPaintEvent*) {}

// --- StepDotsView

namespace {

QColor mix(const QColor& from, const QColor& to, qreal t) {
  return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                          static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                          static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t),
                          static_cast<float>(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

}  // namespace

StepDotsView::StepDotsView(QWidget* parent) : QWidget(parent), move_(new QVariantAnimation(this)) {
  setFixedHeight(22);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // A spring of 0.4 s without bounce, approximated by an ease-out.
  move_->setDuration(600);
  move_->setEasingCurve(QEasingCurve::OutCubic);
  move_->setStartValue(0.0);
  move_->setEndValue(1.0);
  connect(move_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    const qreal t = value.toDouble();
    for (size_t i = 0; i < shown_.size(); ++i) {
      shown_[i].width = from_[i].width + (target_[i].width - from_[i].width) * t;
      shown_[i].color = mix(from_[i].color, target_[i].color, t);
    }
    opacity_ = fromOpacity_ + (targetOpacity_ - fromOpacity_) * t;
    update();
  });
}

void StepDotsView::set(const std::vector<DotLook>& dots, Accent accent, bool visible) {
  std::vector<Dot> target;
  QColor faint = Craft::primary(palette());
  faint.setAlphaF(0.12f);
  QColor green = Craft::systemGreen();
  green.setAlphaF(0.55f);
  QColor amber = accentColor(Accent::amber);
  amber.setAlphaF(0.7f);
  for (DotLook dot : dots) {
    target.push_back({dot == DotLook::current ? 22.0 : 7.0, dot == DotLook::current      ? accentColor(accent)
                                                            : dot == DotLook::passed     ? green
                                                            : dot == DotLook::unfinished ? amber
                                                                                         : faint});
  }
  const qreal opacity = visible ? 1.0 : 0.0;
  if (target == target_ && opacity == targetOpacity_) return;
  target_ = target;
  targetOpacity_ = opacity;
  move_->stop();
  if (!isVisible() || shown_.size() != target_.size()) {
    shown_ = target_;
    opacity_ = targetOpacity_;
    update();
    return;
  }
  from_ = shown_;
  fromOpacity_ = opacity_;
  move_->start();
}

std::vector<qreal> StepDotsView::widths() const {
  std::vector<qreal> widths;
  for (const Dot& dot : shown_) widths.push_back(dot.width);
  return widths;
}

void StepDotsView::paintEvent(QPaintEvent*) {
  if (shown_.empty() || opacity_ <= 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity_);
  p.setPen(Qt::NoPen);
  qreal total = 7.0 * static_cast<qreal>(shown_.size() - 1);
  for (const Dot& dot : shown_) total += dot.width;
  qreal x = (width() - total) / 2;
  const qreal y = (height() - 7) / 2.0;
  for (const Dot& dot : shown_) {
    p.setBrush(dot.color);
    p.drawRoundedRect(QRectF(x, y, dot.width, 7), 3.5, 3.5);
    x += dot.width + 7;
  }
}

}  // namespace orlume::ui
