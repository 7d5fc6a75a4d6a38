#include "orlume/UI/TrustView.hpp"

#include <algorithm>

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "orlume/AppCore/TrustStatusText.hpp"
#include "orlume/UI/CraftKit.hpp"
#include "orlume/UI/SetupVisuals.hpp"

namespace orlume::ui {

using namespace app;

namespace {

QLabel* iconLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFixedSize(14, 14);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

void setIcon(QLabel* label, const char* symbol, int side, const QColor& color) {
  label->setPixmap(craftSymbolPixmap(QString::fromUtf8(symbol), side, color));
}

QLabel* textLabel(const QString& text, qreal size, QFont::Weight weight, QWidget* parent) {
  QLabel* label = plainLabel(text, size, false, parent);
  label->setFont(craftFont(size, weight));
  return label;
}

// A card row of a button: 8 points apart, 12 points in from the sides and 9 from top and bottom.
QHBoxLayout* cardRow(QWidget* content) {
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(12, 9, 12, 9);
  row->setSpacing(8);
  return row;
}

QPushButton* iconButton(const char* symbol, const QString& help, const QColor& color, QWidget* parent) {
  auto* content = new QWidget();
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* icon = new QLabel(content);
  icon->setPixmap(craftSymbolPixmap(QString::fromUtf8(symbol), 14, color));
  layout->addWidget(icon, 0, Qt::AlignCenter);
  auto* button = new CardButton(content, 9, parent);
  button->setFixedSize(34, 34);
  button->setToolTip(help);
  button->setAccessibleName(help);
  return button;
}

// A card whose words come and go while the popover is open (items arrive and are worked through
// every few seconds) is as high as its words now: the room it may need is held below it, outside
// the card, so that the rows below do not move under the pointer, and no card shows an empty band
// under its words.
QWidget* roomFor(QWidget* card, QWidget* parent) {
  auto* room = new QWidget(parent);
  auto* layout = new QVBoxLayout(room);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(card);
  layout->addStretch(1);
  return room;
}

// The height `widget` needs at its room's width now.
int neededHeight(const QWidget* widget, int width) {
  return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

// Keeps `room` at the tallest its card has needed since the popover last appeared.
void holdRoom(QWidget* room, const QWidget* card) {
  if (!room->isVisible() || room->width() <= 0) return;
  const int needed = neededHeight(card, room->width());
  if (needed > room->minimumHeight()) room->setMinimumHeight(needed);
}

// The height a label takes for this many lines of its font, measured as the label measures
// wrapped text.
int linesHigh(const QLabel* label, int lines) {
  QStringList rows;
  for (int i = 0; i < lines; ++i) rows << QStringLiteral("X");
  return QFontMetrics(label->font()).boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignLeft, rows.join('\n')).height();
}

// Room from the start for what comes and goes while the popover is open: a headline on two
// lines, two parts, a trend, in a card of 9 points above and below.
int backlogRoomHeight(const QLabel* headline, const QLabel* detail, const QLabel* trend, int spacing) {
  return 9 + linesHigh(headline, 2) + spacing + linesHigh(detail, 2) + spacing + linesHigh(trend, 1) + 9;
}

}  // namespace

TrustView::TrustView(std::shared_ptr<TrustViewModel> model, TrustViewActions actions, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), actions_(std::move(actions)) {
  setFixedWidth(312);
  useLightAppearance(this);
  background_ = new BackgroundSlot(QSizeF(0, -120), this);
  const QColor secondary = Craft::secondary(palette());
  const QColor tertiary = withOpacity(Craft::primary(palette()), 0.3);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(12);

  auto* header = new QHBoxLayout();
  header->setContentsMargins(0, 2, 0, 0);
  header->setSpacing(11);
  hero_ = new HeroSlot(46, this);
  header->addWidget(hero_, 0, Qt::AlignVCenter);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(1);
  title_ = textLabel(QString(), 15, QFont::Bold, this);
  // The longer states ("No memory captured yet") take a second line rather than losing words.
  title_->setWordWrap(true);
  subtitle_ = plainLabel(QString(), 11.5, true, this);
  titles->addStretch(1);
  titles->addWidget(title_);
  titles->addWidget(subtitle_);
  titles->addStretch(1);
  header->addLayout(titles, 1);
  // Room for a title on two lines from the start: a state whose title wraps does not push the
  // rows below down.
  header->addStrut(linesHigh(title_, 2) + titles->spacing() + linesHigh(subtitle_, 1));
  column->addLayout(header);

  {
    // The daemon stopped: say so and offer to start it; a failed start says why and what to do.
    auto* content = new QWidget();
    QHBoxLayout* row = cardRow(content);
    QLabel* play = iconLabel(content);
    setIcon(play, "play.fill", 12, Craft::ember().front());
    row->addWidget(play);
    startText_ = textLabel(QString(), 12.5, QFont::DemiBold, content);
    row->addWidget(startText_, 1);
    startService_ = new CardButton(content, 9, this);
    startService_->setObjectName("startService");
    column->addWidget(startService_);
    startError_ = plainLabel(QString(), 11, false, this);
    startError_->setObjectName("startServiceError");
    startError_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(startError_, Craft::systemOrange());
    column->addWidget(startError_);
  }

  // What a running daemon's capture waits for, and what the user can do about it.
  waitingNote_ = plainLabel(QString(), 11, false, this);
  waitingNote_->setObjectName("captureWaiting");
  waitingNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setTextColor(waitingNote_, Craft::systemOrange());
  column->addWidget(waitingNote_);

  {
    auto* content = new QWidget();
    QHBoxLayout* row = cardRow(content);
    QLabel* warning = iconLabel(content);
    setIcon(warning, "exclamationmark.triangle.fill", 13, Craft::systemOrange());
    row->addWidget(warning);
    row->addWidget(textLabel(QStringLiteral("Finish setting up Orlume\u2026"), 12, QFont::DemiBold, content), 1);
    QLabel* chevron = iconLabel(content);
    setIcon(chevron, "chevron.right", 11, tertiary);
    row->addWidget(chevron);
    setupHint_ = new CardButton(content, 9, this);
    setupHint_->setText(QStringLiteral("Finish setting up Orlume\u2026"));
    column->addWidget(setupHint_);
    modelNote_ = plainLabel(QString(), 11, true, this);
    modelNote_->setObjectName("speechModelNote");
    column->addWidget(modelNote_);
    soundNote_ = plainLabel(QString(), 11, true, this);
    soundNote_->setObjectName("soundNote");
    column->addWidget(soundNote_);
    blocklistNote_ = plainLabel(QString(), 11, true, this);
    blocklistNote_->setObjectName("blocklistNote");
    column->addWidget(blocklistNote_);
  }

  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(8);
  const char* icons[4] = {"clock", "rectangle.on.rectangle", "waveform", "display.2"};
  const char* labels[4] = {"Last capture", "Screens today", "Spoken today", "Displays"};
  for (int i = 0; i < 4; ++i) {
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(11, 9, 11, 9);
    layout->setSpacing(4);
    auto* labelRow = new QHBoxLayout();
    labelRow->setSpacing(5);
    QLabel* icon = iconLabel(content);
    setIcon(icon, icons[i], 11, tertiary);
    labelRow->addWidget(icon);
    QLabel* label = plainLabel(QString::fromUtf8(labels[i]), 10.5, true, content);
    label->setWordWrap(false);
    labelRow->addWidget(label, 1);
    layout->addLayout(labelRow);
    statValues_[i] = textLabel(QString(), 16, QFont::Bold, content);
    statValues_[i]->setWordWrap(false);
    layout->addWidget(statValues_[i]);
    grid->addWidget(craftRaised(content, 9, this), i / 2, i % 2);
  }
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  column->addLayout(grid);

  {
    auto* content = new QWidget();
    QHBoxLayout* row = cardRow(content);
    backlogIcon_ = iconLabel(content);
    row->addWidget(backlogIcon_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    backlogHeadline_ = textLabel(QString(), 12.5, QFont::DemiBold, content);
    backlogDetail_ = plainLabel(QString(), 10.5, true, content);
    backlogTrend_ = textLabel(QString(), 10.5, QFont::Medium, content);
    // Each line is as high as its words; one without words takes no room in the card.
    for (QLabel* label : {backlogHeadline_, backlogDetail_, backlogTrend_}) {
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      texts->addWidget(label);
    }
    row->addLayout(texts, 1);
    backlogCard_ = craftRaised(content, 9, this);
    backlogCard_->setToolTip(QStringLiteral("What the daemon will process next time the machine is idle"));
    backlogRoom_ = roomFor(backlogCard_, this);
    backlogRoom_->setMinimumHeight(backlogRoomHeight(backlogHeadline_, backlogDetail_, backlogTrend_, texts->spacing()));
    column->addWidget(backlogRoom_);
  }

  {
    auto* content = new QWidget();
    QHBoxLayout* row = cardRow(content);
    drainIcon_ = iconLabel(content);
    row->addWidget(drainIcon_);
    drainText_ = textLabel(QString(), 12.5, QFont::DemiBold, content);
    row->addWidget(drainText_, 1);
    drainSpinner_ = new CraftSpinner(12, content);
    row->addWidget(drainSpinner_);
    drain_ = new CardButton(content, 9, this);
    drainRoom_ = roomFor(drain_, this);
    column->addWidget(drainRoom_);
  }
  {
    auto* content = new QWidget();
    QHBoxLayout* row = cardRow(content);
    pauseIcon_ = iconLabel(content);
    row->addWidget(pauseIcon_);
    pauseText_ = textLabel(QString(), 12.5, QFont::DemiBold, content);
    pauseText_->setWordWrap(false);
    row->addWidget(pauseText_, 1);
    pausedNote_ = plainLabel(QStringLiteral("paused"), 11, true, content);
    pausedNote_->setWordWrap(false);
    row->addWidget(pausedNote_);
    pause_ = new CardButton(content, 9, this);
    column->addWidget(pause_);
  }

  auto* bottom = new QHBoxLayout();
  bottom->setSpacing(8);
  auto* recall = new CraftPrimaryButton(QStringLiteral("Recall\u2026"), Craft::blue(), this);
  recall->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  recall->setFont(craftFont(12.5, QFont::DemiBold));
  QWidget* browseContent = new QWidget();
  {
    auto* row = new QHBoxLayout(browseContent);
    row->setContentsMargins(8, 9, 8, 9);
    row->setSpacing(5);
    row->addStretch(1);
    QLabel* calendar = iconLabel(browseContent);
    setIcon(calendar, "calendar", 12, Craft::primary(palette()));
    row->addWidget(calendar);
    QLabel* text = textLabel(QStringLiteral("Browse\u2026"), 12.5, QFont::Medium, browseContent);
    text->setWordWrap(false);
    row->addWidget(text);
    row->addStretch(1);
  }
  auto* browse = new CardButton(browseContent, 9, this);
  browse->setText(QStringLiteral("Browse\u2026"));
  browse->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QPushButton* settings = iconButton("gearshape", QStringLiteral("Settings"), secondary, this);
  QPushButton* quit = iconButton("power", QStringLiteral("Quit Orlume"), secondary, this);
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
  QObject::connect(startService_, &QPushButton::clicked, this, [this] { model_->startService(); });
  QObject::connect(recall, &QPushButton::clicked, this, call(actions_.onRecall));
  QObject::connect(browse, &QPushButton::clicked, this, call(actions_.onBrowse));
  QObject::connect(settings, &QPushButton::clicked, this, call(actions_.onSettings));
  QObject::connect(quit, &QPushButton::clicked, this, call(actions_.onQuit));
  QObject::connect(drain_, &QPushButton::clicked, this, [this] { model_->toggleDraining(); });
  // What is recorded changes by a click the user sees, never by a key meant for another window:
  // the button takes no keyboard focus, and the popover goes once it was pressed.
  pause_->setFocusPolicy(Qt::NoFocus);
  QObject::connect(pause_, &QPushButton::clicked, this, [this] {
    model_->togglePause();
    if (actions_.onPauseToggled) actions_.onPauseToggled();
  });

  listener_ = model_->listeners().add([this] { render(); });
  render();
}

TrustView::~TrustView() { model_->listeners().remove(listener_); }

void TrustView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_->backlogVisible = true;
  shownAtNs_ = model_->now();
  // Each appearance fits its words afresh; from then on the backlog's room only holds.
  backlogRoom_->setMinimumHeight(backlogRoomHeight(backlogHeadline_, backlogDetail_, backlogTrend_, 3));
  render();
  model_->refresh();
}

void TrustView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  model_->backlogVisible = false;
  shownAtNs_.reset();
}

void TrustView::render() {
  const auto& snap = model_->snap();
  const bool paused = model_->isPaused();
  const bool draining = model_->isDraining();
  const int64_t now = model_->now();
  const std::optional<double> age = TrustStatusText::ageSeconds(snap, now);
  const bool running = model_->serviceRunning();
  const auto& waiting = model_->captureWaiting();
  const bool ownWindows = model_->screenPausesForOwnWindows();
  const std::optional<app::ScreenSkipNote>& skip = model_->screenSkipNote();
  // Where the popover holds the screen back itself, the state is the one it opened on.
  const std::optional<double> stateAge =
      ownWindows && shownAtNs_ ? TrustStatusText::ageSeconds(snap, std::min(now, *shownAtNs_)) : age;
  const Accent stateAccent = TrustStatusText::stateAccent(paused, snap, stateAge, running, waiting, skip);
  const QColor primary = Craft::primary(palette());
  const QColor secondary = Craft::secondary(palette());

  background_->set(stateAccent);
  hero_->set(paused ? "pause.fill" : "clock.arrow.circlepath", stateAccent, false, false);
  title_->setText(toQString(TrustStatusText::stateTitle(paused, snap, stateAge, running, waiting, ownWindows, skip)));
  subtitle_->setText(
      toQString(TrustStatusText::stateSubtitle(paused, snap, age, running, waiting, model_->soundReachable(), skip,
                                               running ? std::optional(model_->microphone()) : std::nullopt)));
  const auto note = TrustStatusText::waitingNote(running && !paused ? waiting : std::nullopt);
  waitingNote_->setVisible(note.has_value());
  waitingNote_->setText(note ? toQString(*note) : QString());
  setupHint_->setVisible(model_->setupNeeded());
  const auto& modelNote = model_->speechModelNote();
  modelNote_->setVisible(modelNote.has_value());
  modelNote_->setText(modelNote ? toQString(*modelNote) : QString());
  const auto& soundNote = model_->soundNote();
  soundNote_->setVisible(soundNote.has_value());
  soundNote_->setText(soundNote ? toQString(*soundNote) : QString());
  const auto& blocklistNote = model_->blocklistNote();
  blocklistNote_->setVisible(blocklistNote.has_value());
  blocklistNote_->setText(blocklistNote ? toQString(*blocklistNote) : QString());
  const bool starting = model_->startingService();
  startService_->setVisible(!running || starting);
  startService_->setEnabled(!starting);
  startText_->setText(starting ? QStringLiteral("Starting the service\u2026") : QStringLiteral("Start the Service"));
  startService_->setText(startText_->text());
  const auto& startError = model_->startError();
  startError_->setVisible(startError.has_value() && !running);
  startError_->setText(startError ? QStringLiteral("Couldn\u2019t start the service: ") + toQString(*startError)
                                  : QString());

  statValues_[0]->setText(age ? toQString(TrustStatusText::ago(*age)) : QStringLiteral("\u2014"));
  const bool live = TrustStatusText::lastCaptureLive(paused, snap, stateAge, running, waiting, skip);
  setTextColor(statValues_[0], live ? Craft::green().front() : primary);
  statValues_[1]->setText(QString::number(snap.screensToday));
  statValues_[2]->setText(QString::number(snap.spokenToday));
  statValues_[3]->setText(toQString(TrustStatusText::displaysValue(snap)));
  // Today's count of displays read stays, but its green says they are read now: never beside a
  // pause, a skipped screen or a service that is not running.
  setTextColor(statValues_[3], live && TrustStatusText::displaysOK(snap) ? Craft::green().front() : primary);

  const int64_t total = snap.backlogTotal();
  const bool processing = TrustStatusText::processing(snap, draining, running);
  const bool waits = total >= 1 && !processing && (!running || TrustStatusText::movableBacklog(snap) <= 0);
  if (total == 0) setIcon(backlogIcon_, "checkmark.circle", 12, Craft::green().front());
  else if (processing) setIcon(backlogIcon_, "bolt.fill", 12, Craft::blue().front());
  else if (waits) setIcon(backlogIcon_, "clock", 12, secondary);
  else setIcon(backlogIcon_, "tray.full", 12, secondary);
  backlogHeadline_->setText(toQString(TrustStatusText::backlogHeadline(snap, draining, running)));
  QStringList parts;
  if (total >= 1) {
    for (const auto& part : TrustStatusText::backlogDetailParts(snap, draining, running)) parts << toQString(part);
  }
  backlogDetail_->setText(parts.join(QLatin1Char('\n')));
  // The note above or the headline says what speech waits for; the trend line would only repeat
  // it.
  const bool trendRepeatsNote =
      (modelNote.has_value() || TrustStatusText::headlineSaysWhatWaits(snap, draining, running)) &&
      model_->backlogTrend() == std::string(TrustViewModel::waitsForModelTrend);
  const bool showsTrend = total >= 1 && model_->backlogTrend().has_value() && !trendRepeatsNote;
  backlogTrend_->setText(showsTrend ? toQString(*model_->backlogTrend()) : QString());
  setTextColor(backlogTrend_, processing ? Craft::blue().front() : secondary);
  backlogDetail_->setVisible(!backlogDetail_->text().isEmpty());
  backlogTrend_->setVisible(!backlogTrend_->text().isEmpty());
  holdRoom(backlogRoom_, backlogCard_);

  using DrainLook = TrustStatusText::DrainLook;
  const DrainLook drainLook = TrustStatusText::drainLook(snap, draining, running);
  // The row stays in place when there is nothing to speed up, so that the buttons below keep
  // theirs; it is only not offered.
  drain_->setEnabled(drainLook != DrainLook::hidden);
  const QColor drainInk = processing                       ? Craft::blue().front()
                          : drainLook == DrainLook::hidden ? secondary
                                                           : primary;
  setIcon(drainIcon_, draining ? "stop.fill" : "bolt.fill", 12, drainInk);
  drainText_->setText(toQString(TrustStatusText::drainTitle(snap, draining, running)));
  // The row's room is as high as its longest words need from the start: a click that changes
  // them (one wraps onto a second line) does not move the rows below under the pointer, while
  // the card itself stays as high as the words it shows.
  if (drainText_->width() > 0) {
    const QFontMetrics metrics(drainText_->font());
    int tallest = 0;
    for (const std::string& text : TrustStatusText::drainTitles()) {
      tallest = std::max(tallest, metrics.boundingRect(QRect(0, 0, drainText_->width(), 1000), Qt::TextWordWrap,
                                                       toQString(text)).height());
    }
    // Measured at the width the words have now, not held from a narrower first layout.
    const int room = 9 + std::max(tallest, drainIcon_->height()) + 9;
    if (room != drainRoom_->minimumHeight()) drainRoom_->setMinimumHeight(room);
  }
  drain_->setText(drainText_->text());
  setTextColor(drainText_, drainInk);
  drainSpinner_->setVisible(processing);
  drain_->setToolTip(processing ? QStringLiteral("The daemon is draining the backlog regardless of idle \u2014 click to "
                                                 "return to idle-gated processing")
                     : draining ? QStringLiteral("Processing was asked for, but nothing can move now \u2014 click to "
                                                 "return to idle-gated processing")
                     : drainLook == DrainLook::hidden
                         ? QStringLiteral("Nothing waiting can be processed now")
                         : QStringLiteral("Force the daemon to process the backlog now, even while you're using "
                                          "the machine"));

  const auto pauseTitle = TrustStatusText::pauseTitle(paused, running, waiting, model_->soundReachable());
  pause_->setVisible(pauseTitle.has_value());
  const QColor pauseInk = paused ? Craft::amber().front() : primary;
  setIcon(pauseIcon_, paused ? "play.fill" : "pause.fill", 12, pauseInk);
  pauseText_->setText(toQString(pauseTitle.value_or("")));
  pause_->setText(pauseText_->text());
  setTextColor(pauseText_, pauseInk);
  pausedNote_->setVisible(paused);
}

}  // namespace orlume::ui
