#include "orlume/UI/SetupVisuals.hpp"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <map>

namespace orlume::ui {

using namespace app;

namespace {

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b)); }

}  // namespace

QColor accentColor(Accent accent, int which) {
  const bool first = which == 0;
  switch (accent) {
    case Accent::blue: return first ? rgb(0.28, 0.49, 0.98) : rgb(0.45, 0.31, 0.95);
    case Accent::cyan: return first ? rgb(0.10, 0.66, 0.86) : rgb(0.22, 0.48, 0.95);
    case Accent::purple: return first ? rgb(0.58, 0.35, 0.95) : rgb(0.82, 0.33, 0.78);
    case Accent::ember: return first ? rgb(0.96, 0.42, 0.28) : rgb(0.90, 0.25, 0.42);
    case Accent::teal: return first ? rgb(0.14, 0.68, 0.62) : rgb(0.18, 0.52, 0.72);
    case Accent::amber: return first ? rgb(0.93, 0.65, 0.18) : rgb(0.95, 0.48, 0.25);
    case Accent::green: return first ? rgb(0.20, 0.72, 0.42) : rgb(0.12, 0.60, 0.55);
  }
  return rgb(0.28, 0.49, 0.98);
}

QString symbolGlyph(const std::string& symbol) {
  static const std::map<std::string, QString> glyphs{
      {"clock.arrow.circlepath", QStringLiteral("\u27F2")},
      {"gearshape.2.fill", QStringLiteral("\u2699")},
      {"gearshape.2", QStringLiteral("\u2699")},
      {"gearshape", QStringLiteral("\u2699")},
      {"rectangle.inset.filled.badge.record", QStringLiteral("\u25A3")},
      {"mic.fill", QStringLiteral("\u266B")},
      {"macwindow.on.rectangle", QStringLiteral("\u2637")},
      {"lock.shield.fill", QStringLiteral("\u26BF")},
      {"key.fill", QStringLiteral("\u26BF")},
      {"key", QStringLiteral("\u26BF")},
      {"checkmark", QStringLiteral("\u2713")},
      {"hand.raised", QStringLiteral("\u2611")},
      {"arrow.down.circle", QStringLiteral("\u2B07")},
      {"pause.fill", QStringLiteral("\u23F8")},
      {"power", QStringLiteral("\u23FB")},
      {"sparkles", QStringLiteral("\u2728")},
      {"checkmark.shield", QStringLiteral("\u2714")},
      {"creditcard", QStringLiteral("\u25AD")},
  };
  const auto it = glyphs.find(symbol);
  return it == glyphs.end() ? QStringLiteral("\u25CF") : it->second;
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

HeroView::HeroView(int diameter, QWidget* parent) : QWidget(parent), diameter_(diameter) {
  setFixedSize(diameter, diameter);
}

void HeroView::set(const std::string& symbol, Accent accent, bool done, bool busy) {
  glyph_ = symbolGlyph(symbol);
  accent_ = accent;
  done_ = done;
  busy_ = busy;
  update();
}

void HeroView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(0, 0, diameter_, diameter_);
  gradient.setColorAt(0, accentColor(accent_, 0));
  gradient.setColorAt(1, accentColor(accent_, 1));
  p.setBrush(gradient);
  p.setPen(Qt::NoPen);
  p.drawEllipse(rect());
  QFont font = p.font();
  font.setPixelSize(diameter_ * 2 / 5);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(rect(), Qt::AlignCenter, glyph_);
  if (!done_ && !busy_) return;
  const int badge = diameter_ / 4;
  const QRect badgeRect(diameter_ - badge - 2, diameter_ - badge - 2, badge, badge);
  p.setPen(QPen(Qt::white, 2));
  p.setBrush(done_ ? QColor(52, 199, 89) : QColor(255, 255, 255));
  p.drawEllipse(badgeRect);
  font.setPixelSize(badge * 3 / 5);
  p.setFont(font);
  p.setPen(done_ ? Qt::white : accentColor(accent_));
  p.drawText(badgeRect, Qt::AlignCenter, done_ ? QStringLiteral("\u2713") : QStringLiteral("\u2026"));
}

ChipView::ChipView(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
}

void ChipView::set(const StatusChip& chip) {
  QString icon;
  QString colour;
  switch (chip.state) {
    case ChipState::done: icon = QStringLiteral("\u2713 "); colour = QStringLiteral("#1f9d55"); break;
    case ChipState::busy: icon = QStringLiteral("\u21BB "); colour = QStringLiteral("#2f6fde"); break;
    case ChipState::waiting: icon = QStringLiteral("\u25F7 "); colour = QStringLiteral("#8a6d1a"); break;
    case ChipState::failed: icon = QStringLiteral("\u26A0 "); colour = QStringLiteral("#c0392b"); break;
  }
  setText(icon + toQString(chip.text));
  setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(0,0,0,0.05); border-radius: 11px; padding: 3px 10px; "
                               "font-size: 12px; font-weight: 600; }")
                    .arg(colour));
}

RingView::RingView(QWidget* parent) : QWidget(parent) { setFixedSize(152, 152); }

void RingView::set(double fraction, bool done, const QString& percent) {
  fraction_ = fraction;
  done_ = done;
  percent_ = percent;
  update();
}

void RingView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF circle = QRectF(rect()).adjusted(6, 6, -6, -6);
  p.setPen(QPen(QColor(0, 0, 0, 18), 11));
  p.drawEllipse(circle);
  QLinearGradient gradient(circle.topLeft(), circle.bottomRight());
  gradient.setColorAt(0, accentColor(Accent::blue, 0));
  gradient.setColorAt(1, accentColor(Accent::blue, 1));
  // A short sliver stays visible at 0, so the ring reads as a ring that will fill.
  const double shown = std::max(fraction_, 0.015);
  p.setPen(QPen(QBrush(gradient), 11, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(circle, 90 * 16, -static_cast<int>(shown * 360 * 16));
  QFont font = p.font();
  p.setPen(accentColor(Accent::blue));
  if (done_) {
    font.setPixelSize(44);
    p.setFont(font);
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("\u2713"));
    return;
  }
  font.setPixelSize(33);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(rect().adjusted(0, -12, 0, -12), Qt::AlignCenter, percent_);
  font.setPixelSize(11);
  font.setBold(false);
  p.setFont(font);
  p.setPen(QColor(0, 0, 0, 140));
  p.drawText(rect().adjusted(0, 30, 0, 30), Qt::AlignCenter, QStringLiteral("of ~640 MB"));
}

void stylePrimary(QPushButton* button, Accent accent) {
  button->setMinimumWidth(170);
  button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; "
                                       "padding: 8px 18px; font-size: 14px; font-weight: 600; }"
                                       "QPushButton:disabled { background: rgba(0,0,0,0.12); color: rgba(0,0,0,0.45); }")
                            .arg(accentColor(accent).name()));
}

void styleSoft(QPushButton* button) {
  button->setStyleSheet(QStringLiteral("QPushButton { background: rgba(0,0,0,0.05); border: 1px solid rgba(0,0,0,0.10); "
                                       "border-radius: 7px; padding: 4px 12px; }"));
}

QFrame* makeCard(QWidget* parent) {
  auto* card = new QFrame(parent);
  card->setObjectName(QStringLiteral("card"));
  card->setStyleSheet(QStringLiteral("QFrame#card { background: white; border-radius: 10px; border: 1px solid rgba(0,0,0,0.06); }"));
  return card;
}

void useLightAppearance(QWidget* widget) {
  widget->setAutoFillBackground(true);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, QColor(246, 247, 251));
  palette.setColor(QPalette::WindowText, Qt::black);
  widget->setPalette(palette);
}

QLabel* plainLabel(const QString& text, int pointSize, bool secondary, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QFont font = label->font();
  font.setPointSizeF(pointSize);
  label->setFont(font);
  if (secondary) label->setStyleSheet(QStringLiteral("color: rgba(0,0,0,0.55);"));
  return label;
}

}  // namespace orlume::ui
