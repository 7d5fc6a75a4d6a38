#include "orlume/UI/TrustView.hpp"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "orlume/AppCore/TrustStatusText.hpp"
#include "orlume/UI/SetupVisuals.hpp"

namespace orlume::ui {

using namespace app;

namespace {

QString cardRowStyle() {
  return QStringLiteral("QPushButton { background: white; border: 1px solid rgba(0,0,0,0.06); border-radius: 9px; "
                        "padding: 9px 12px; text-align: left; font-size: 12.5px; font-weight: 600; }");
}

int64_t wallclockNowNs() { return QDateTime::currentMSecsSinceEpoch() * 1'000'000; }

}  // namespace

TrustView::TrustView(std::shared_ptr<TrustViewModel> model, TrustViewActions actions, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), actions_(std::move(actions)) {
  setFixedWidth(312);
  useLightAppearance(this);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(12);

  auto* header = new QHBoxLayout();
  header->setSpacing(11);
  hero_ = new HeroView(46, this);
  header->addWidget(hero_);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(1);
  title_ = plainLabel(QString(), 12, false, this);
  QFont titleFont = title_->font();
  titleFont.setBold(true);
  title_->setFont(titleFont);
  subtitle_ = plainLabel(QString(), 9, true, this);
  titles->addWidget(title_);
  titles->addWidget(subtitle_);
  header->addLayout(titles, 1);
  column->addLayout(header);

  setupHint_ = new QPushButton(QStringLiteral("\u26A0  Finish setting up Orlume\u2026   \u203A"), this);
  setupHint_->setStyleSheet(cardRowStyle());
  column->addWidget(setupHint_);

  auto* grid = new QGridLayout();
  grid->setSpacing(8);
  const char* labels[4] = {"Last capture", "Screens today", "Spoken today", "Displays"};
  for (int i = 0; i < 4; ++i) {
    QFrame* card = makeCard(this);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(11, 9, 11, 9);
    layout->setSpacing(4);
    layout->addWidget(plainLabel(QString::fromUtf8(labels[i]), 8, true, card));
    statValues_[i] = plainLabel(QString(), 13, false, card);
    QFont valueFont = statValues_[i]->font();
    valueFont.setBold(true);
    statValues_[i]->setFont(valueFont);
    layout->addWidget(statValues_[i]);
    grid->addWidget(card, i / 2, i % 2);
  }
  column->addLayout(grid);

  QFrame* backlog = makeCard(this);
  backlog->setToolTip(QStringLiteral("What the daemon will process next time the machine is idle"));
  auto* backlogLayout = new QVBoxLayout(backlog);
  backlogLayout->setContentsMargins(12, 9, 12, 9);
  backlogLayout->setSpacing(3);
  backlogHeadline_ = plainLabel(QString(), 10, false, backlog);
  backlogDetail_ = plainLabel(QString(), 8, true, backlog);
  backlogLayout->addWidget(backlogHeadline_);
  backlogLayout->addWidget(backlogDetail_);
  column->addWidget(backlog);

  drain_ = new QPushButton(this);
  drain_->setStyleSheet(cardRowStyle());
  column->addWidget(drain_);
  pause_ = new QPushButton(this);
  pause_->setStyleSheet(cardRowStyle());
  column->addWidget(pause_);

  auto* bottom = new QHBoxLayout();
  bottom->setSpacing(8);
  auto* recall = new QPushButton(QStringLiteral("Recall\u2026"), this);
  stylePrimary(recall, Accent::blue);
  recall->setMinimumWidth(0);
  auto* browse = new QPushButton(QStringLiteral("\U0001F4C5 Browse\u2026"), this);
  styleSoft(browse);
  auto* settings = new QPushButton(symbolGlyph("gearshape"), this);
  settings->setToolTip(QStringLiteral("Settings"));
  settings->setFixedSize(34, 34);
  styleSoft(settings);
  auto* quit = new QPushButton(symbolGlyph("power"), this);
  quit->setToolTip(QStringLiteral("Quit Orlume"));
  quit->setFixedSize(34, 34);
  styleSoft(quit);
  bottom->addWidget(recall, 1);
  bottom->addWidget(browse, 1);
  bottom->addWidget(settings);
  bottom->addWidget(quit);
  column->addLayout(bottom);

  const auto call = [](const std::function<void()>& action) {
    return [action] {
      if (action) action();
    };
  };
  QObject::connect(setupHint_, &QPushButton::clicked, this, call(actions_.onSetup));
  QObject::connect(recall, &QPushButton::clicked, this, call(actions_.onRecall));
  QObject::connect(browse, &QPushButton::clicked, this, call(actions_.onBrowse));
  QObject::connect(settings, &QPushButton::clicked, this, call(actions_.onSettings));
  QObject::connect(quit, &QPushButton::clicked, this, call(actions_.onQuit));
  QObject::connect(drain_, &QPushButton::clicked, this, [this] { model_->toggleDraining(); });
  QObject::connect(pause_, &QPushButton::clicked, this, [this] { model_->togglePause(); });

  listener_ = model_->listeners().add([this] { render(); });
  render();
}

TrustView::~TrustView() { model_->listeners().remove(listener_); }

void TrustView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_->backlogVisible = true;
  model_->refresh();
}

void TrustView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  model_->backlogVisible = false;
}

void TrustView::render() {
  const auto& snap = model_->snap();
  const bool paused = model_->isPaused();
  const bool draining = model_->isDraining();
  const std::optional<double> age = TrustStatusText::ageSeconds(snap, wallclockNowNs());

  hero_->set(paused ? "pause.fill" : "clock.arrow.circlepath", TrustStatusText::stateAccent(paused, snap, age), false,
             false);
  title_->setText(toQString(TrustStatusText::stateTitle(paused, snap, age)));
  subtitle_->setText(toQString(TrustStatusText::stateSubtitle(paused, snap, age)));
  setupHint_->setVisible(model_->setupNeeded());

  const bool recent = age && *age < TrustViewModel::recordingWithinSeconds;
  statValues_[0]->setText(age ? toQString(TrustStatusText::ago(*age)) : QStringLiteral("\u2014"));
  statValues_[0]->setStyleSheet(recent ? QStringLiteral("color: %1;").arg(accentColor(Accent::green).name()) : QString());
  statValues_[1]->setText(QString::number(snap.screensToday));
  statValues_[2]->setText(QString::number(snap.spokenToday));
  statValues_[3]->setText(toQString(TrustStatusText::displaysValue(snap)));
  statValues_[3]->setStyleSheet(TrustStatusText::displaysOK(snap)
                                    ? QStringLiteral("color: %1;").arg(accentColor(Accent::green).name())
                                    : QString());

  const int64_t total = snap.backlogTotal();
  const bool processing = TrustStatusText::processing(snap, draining);
  const QString mark = total == 0 ? QStringLiteral("\u2714 ") : processing ? QStringLiteral("\u26A1 ") : QStringLiteral("\u25A4 ");
  backlogHeadline_->setText(mark + toQString(TrustStatusText::backlogHeadline(snap, draining)));
  QStringList detail;
  if (total >= 1) {
    for (const auto& part : TrustStatusText::backlogParts(snap)) detail << toQString(part);
    if (model_->backlogTrend()) detail << toQString(*model_->backlogTrend());
  }
  backlogDetail_->setVisible(!detail.isEmpty());
  backlogDetail_->setText(detail.join(QLatin1Char('\n')));

  drain_->setVisible(total > 0 || draining);
  drain_->setText(draining ? QStringLiteral("\u25A0  Processing now \u2014 return to idle")
                           : QStringLiteral("\u26A1  Process backlog now"));
  drain_->setToolTip(draining ? QStringLiteral("The daemon is draining the backlog regardless of idle \u2014 click to "
                                               "return to idle-gated processing")
                              : QStringLiteral("Force the daemon to process the backlog now, even while you're using "
                                               "the machine"));
  pause_->setText(paused ? QStringLiteral("\u25B6  Resume capture          paused")
                         : QStringLiteral("\u23F8  Pause capture"));
}

}  // namespace orlume::ui
