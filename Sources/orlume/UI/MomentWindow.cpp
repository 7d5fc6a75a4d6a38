#include "orlume/UI/MomentWindow.hpp"

#include <malloc.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsBlurEffect>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

#include "orlume/UI/CraftKit.hpp"
#include "orlume/UI/EscapeWindow.hpp"
#include "orlume/UI/FrameImage.hpp"
#include "orlume/UI/RecallWidgets.hpp"
#include "orlume/UI/TimelineRibbon.hpp"
#include "orlume/UI/ZoomableImageView.hpp"

namespace orlume::ui {

using app::MomentDetailModel;
using app::MomentTimeline;
using Kind = app::TimelineAudioPlayer::Status::Kind;

namespace {

constexpr int kPad = 16;
constexpr int kBarMaxWidth = 780;
constexpr int kCaptionMaxWidth = 640;
constexpr int kDrawerWidth = 330;
constexpr int kRibbonHeight = 78;
// The design's springs and ease-out curves, approximated with an ease-out of about one and a
// half times the spring's response.
constexpr int kIntroBlurMs = 320;
constexpr double kIntroBlur = 14;
constexpr int kDrawerSlideMs = 270;
constexpr int kCaptionFadeMs = 200;
constexpr int kScrollMs = 200;

// The translucent dark chips over the frame; `outline` is the white border's opacity.
QString chipStyle(const char* selector, double outline, int radius, const char* padding) {
  return QString("%1 { background: rgba(36,36,38,200); color: white; border: 1px solid rgba(255,255,255,%2);"
                 " border-radius: %3px; padding: %4; }")
      .arg(selector)
      .arg(static_cast<int>(outline * 255))
      .arg(radius)
      .arg(padding);
}

// The view draws on black whatever the desktop's theme: light text, grey secondary text.
QPalette darkPalette(QPalette palette) {
  const QColor accent = palette.color(QPalette::Highlight);
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Window, QColor(30, 30, 32));
    palette.setColor(group, QPalette::Base, QColor(44, 44, 46));
    palette.setColor(group, QPalette::WindowText, Qt::white);
    palette.setColor(group, QPalette::Text, Qt::white);
    palette.setColor(group, QPalette::ButtonText, Qt::white);
    palette.setColor(group, QPalette::PlaceholderText, QColor(170, 170, 176));
    palette.setColor(group, QPalette::Highlight, accent);
  }
  return palette;
}

QString colourRule(const QColor& colour) { return QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)); }

// The accent glow around the frame: a wide soft stroke under a thin line, along every edge.
class RecallVignette final : public QWidget {
 public:
  explicit RecallVignette(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName("vignette");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    // The 10-point glow, blurred by radius 8: strokes widening and fading outwards, each
    // centred on the edge so half lies inside.
    const int rings = 6;
    for (int i = rings; i >= 1; --i) {
      QColor glow = accent;
      glow.setAlphaF(static_cast<float>(0.5 / rings * 1.6));
      painter.setPen(QPen(glow, 10.0 * i / rings + 8.0 * i / rings));
      painter.drawRect(rect());
    }
    QColor line = accent;
    line.setAlphaF(0.8f);
    painter.setPen(QPen(line, 2));
    painter.drawRect(rect());
  }
};

// The theme's icon in one colour, so the sound switch can show its state in the accent colour.
QIcon tinted(const QIcon& icon, const QColor& colour, int size) {
  QPixmap pixmap = icon.pixmap(size, size);
  QPainter painter(&pixmap);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(pixmap.rect(), colour);
  painter.end();
  return QIcon(pixmap);
}

// A translucent dark plate under the controls, drawn rather than styled so that the widgets on
// it keep the view's dark palette. `radius` 0 draws only a line along the left edge.
class Plate final : public QFrame {
 public:
  Plate(int radius, double outline, QWidget* parent) : QFrame(parent), radius_(radius), outline_(outline) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill(36, 36, 38, 214);
    QColor line(255, 255, 255);
    line.setAlphaF(static_cast<float>(outline_));
    if (radius_ == 0) {
      // The drawer lies over the bar's text: nearly opaque, as no blur hides what is beneath.
      fill.setAlpha(246);
      painter.fillRect(rect(), fill);
      painter.fillRect(QRect(0, 0, 1, height()), line);
      return;
    }
    painter.setBrush(fill);
    painter.setPen(QPen(line, 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
  }

 private:
  int radius_;
  double outline_;
};

// A line of the transcript; the current one sits on an accent-tinted rounded rectangle.
class TranscriptRow final : public ClickableFrame {
 public:
  void setCurrent(bool current) {
    if (current == property("current").toBool()) return;
    setProperty("current", current);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!property("current").toBool()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = palette().color(QPalette::Highlight);
    tint.setAlphaF(0.18f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(QRectF(rect()), 7, 7);
  }
};

QPushButton* barButton(const QString& text, double points, QWidget* parent, const char* name) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setFlat(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setCursor(Qt::PointingHandCursor);
  QFont font = button->font();
  font.setPointSizeF(points);
  button->setFont(font);
  button->setStyleSheet("QPushButton { border: none; background: transparent; color: white; padding: 0; }");
  return button;
}

}  // namespace

MomentWindow::MomentWindow() : layout_(new QVBoxLayout(this)) {
  setObjectName("momentWindow");
  setWindowTitle(QStringLiteral("Orlume"));
  layout_->setContentsMargins(0, 0, 0, 0);
  resize(1100, 740);
  setMinimumSize(640, 460);
  saysItHoldsScreenBack(*this, *layout_);
}

void MomentWindow::setDetail(MomentDetailView* detail) {
  if (detail_) {
    // At once, not later: the old view lets go of the shared player before the new one takes it.
    layout_->removeWidget(detail_);
    delete detail_;
    detail_ = nullptr;
    // The view's frames were made on decoder threads, in allocation arenas of their own that
    // keep freed pages until asked to give them back.
    malloc_trim(0);
  }
  if (!detail) return;
  detail_ = detail;
  layout_->addWidget(detail_);
  detail_->model().setFullScreen(isFullScreen());
}

void MomentWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (isFullScreen()) {
      showNormal();
    } else {
      close();
    }
    return;
  }
  QWidget::keyPressEvent(event);
}

void MomentWindow::closeEvent(QCloseEvent* event) {
  // The detail view's playback ends with the window, as its disappearance would end it.
  if (detail_) detail_->model().disappear();
  QWidget::closeEvent(event);
  if (onDismiss) onDismiss();
}

void MomentWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && detail_) detail_->model().setFullScreen(isFullScreen());
}

MomentDetailView::MomentDetailView(app::MomentGroup moment, std::vector<std::string> terms,
                                   const MomentWindowServices& services, std::function<void()> toggleFullScreen,
                                   std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), audio_(services.audio) {
  setObjectName("momentDetail");
  setPalette(darkPalette(palette()));
  setAutoFillBackground(false);
  setMinimumSize(640, 460);
  std::weak_ptr<app::TimelineAudioPlayer> weakAudio = audio_;
  app::MomentSound sound{
      .play = [weakAudio](int64_t from) { if (auto a = weakAudio.lock()) a->play(from); },
      .stop = [weakAudio] { if (auto a = weakAudio.lock()) a->stop(); },
      .status = [weakAudio] { auto a = weakAudio.lock(); return a ? a->status() : app::TimelineAudioPlayer::Status{}; },
  };
  model_ = std::make_unique<MomentDetailModel>(std::move(moment), std::move(terms), services.timeline, services.frames,
                                               sound, services.executor);
  lastStatus_ = audio_->status();
  lastClock_ = audio_->currentWallclock();

  // The frame layer: the zoomable frame, or in its place a spinner or why there is none.
  imageView_ = new app::ZoomableImageView(this);
  imageView_->setObjectName("momentFrame");
  imageView_->viewport()->setAutoFillBackground(false);
  imageView_->setStyleSheet("background: transparent;");
  placeholder_ = new QWidget(this);
  placeholder_->setObjectName("framePlaceholder");
  auto* placeholderColumn = new QVBoxLayout(placeholder_);
  placeholderColumn->setSpacing(8);
  placeholderColumn->addStretch(1);
  spinnerBox_ = new CraftSpinner(32, placeholder_);
  placeholderColumn->addWidget(spinnerBox_, 0, Qt::AlignHCenter);
  QLabel* warning = plainLabel(QStringLiteral("\u26A0"), 30, placeholder_);
  warning->setObjectName("frameSymbol");
  warning->setForegroundRole(QPalette::PlaceholderText);
  warning->setAlignment(Qt::AlignHCenter);
  placeholderColumn->addWidget(warning, 0, Qt::AlignHCenter);
  frameMessage_ = plainLabel(QString(), 12, placeholder_);
  frameMessage_->setObjectName("frameMessage");
  frameMessage_->setForegroundRole(QPalette::PlaceholderText);
  frameMessage_->setAlignment(Qt::AlignHCenter);
  frameMessage_->setWordWrap(true);
  frameMessage_->setMaximumWidth(460);
  // Centred by stretches, not by an alignment: a wrapped label placed with an alignment is given
  // the height of its widest layout, and its second line is cut off.
  auto* messageRow = new QHBoxLayout;
  messageRow->addStretch(1);
  messageRow->addWidget(frameMessage_, 100);
  messageRow->addStretch(1);
  placeholderColumn->addLayout(messageRow);
  placeholderColumn->addStretch(1);
  vignette_ = new RecallVignette(this);

  // The top row: back button and clock chip.
  auto* back = new QPushButton(QStringLiteral("\u2039  Back"), this);
  back->setObjectName("momentBack");
  back->setCursor(Qt::PointingHandCursor);
  back->setFocusPolicy(Qt::NoFocus);
  QFont backFont = back->font();
  backFont.setPointSizeF(12.5);
  backFont.setWeight(QFont::Medium);
  back->setFont(backFont);
  back->setStyleSheet(chipStyle("QPushButton", 0.18, 13, "6px 11px"));
  back->setToolTip(QStringLiteral("Back to where you came from (Esc)"));
  connect(back, &QPushButton::clicked, this, [onBack] { onBack(); });
  back_ = back;
  clock_ = plainLabel(QString(), 12, this);
  clock_->setObjectName("momentClock");
  QFont clockFont = clock_->font();
  clockFont.setWeight(QFont::Medium);
  clock_->setFont(clockFont);
  clock_->setStyleSheet(chipStyle("QLabel", 0.18, 13, "7px 12px"));

  // The caption of the line being heard: who, then what, on the first baseline.
  caption_ = new Plate(10, 0.14, this);
  caption_->setObjectName("momentCaption");
  auto* captionRow = new QHBoxLayout(caption_);
  captionRow->setContentsMargins(14, 8, 14, 8);
  captionRow->setSpacing(8);
  captionWho_ = plainLabel(QString(), 11, caption_, true);
  captionWho_->setObjectName("captionWho");
  captionRow->addWidget(captionWho_, 0, Qt::AlignTop);
  captionText_ = plainLabel(QString(), 13, caption_);
  captionText_->setObjectName("captionText");
  captionText_->setWordWrap(true);
  captionRow->addWidget(captionText_, 1, Qt::AlignTop);
  caption_->setMaximumWidth(kCaptionMaxWidth);
  auto* captionOpacity = new QGraphicsOpacityEffect(caption_);
  captionOpacity->setOpacity(1.0);
  caption_->setGraphicsEffect(captionOpacity);
  captionFade_ = new QVariantAnimation(this);
  captionFade_->setDuration(kCaptionFadeMs);
  captionFade_->setEasingCurve(QEasingCurve::OutCubic);
  connect(captionFade_, &QVariantAnimation::valueChanged, this,
          [captionOpacity](const QVariant& v) { captionOpacity->setOpacity(v.toDouble()); });
  connect(captionFade_, &QVariantAnimation::finished, this, [this] {
    if (!shownCaption_) caption_->hide();
  });
  caption_->hide();

  bar_ = static_cast<QFrame*>(buildControlBar());
  drawer_ = buildDrawer();
  drawerSlide_ = new QVariantAnimation(this);
  drawerSlide_->setDuration(kDrawerSlideMs);
  drawerSlide_->setEasingCurve(QEasingCurve::OutCubic);
  connect(drawerSlide_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { drawer_->move(v.toInt(), 0); });
  connect(drawerSlide_, &QVariantAnimation::finished, this, [this] {
    if (!drawerOpen_) drawer_->hide();
  });
  drawerScrollMove_ = new QVariantAnimation(this);
  drawerScrollMove_->setDuration(kScrollMs);
  drawerScrollMove_->setEasingCurve(QEasingCurve::OutCubic);
  connect(drawerScrollMove_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { drawerScroll_->verticalScrollBar()->setValue(v.toInt()); });

  connect(play_, &QPushButton::clicked, this, [this] { model_->togglePlay(); });
  connect(sound_, &QPushButton::clicked, this, [this] { model_->toggleSound(); });
  connect(transcriptButton_, &QPushButton::clicked, this, [this] { model_->toggleTranscript(); });
  connect(fullScreen_, &QPushButton::clicked, this, [toggleFullScreen] { toggleFullScreen(); });
  ribbon_->onScrub = [this](int64_t t) { model_->handleScrub(t); };

  modelToken_ = model_->observers().add([this] { refresh(); });
  audioToken_ = audio_->observers().add([this] { playerChanged(); });
  stackLayers();
  animateIn();
  model_->initialLoad();
  refresh();
}

MomentDetailView::~MomentDetailView() {
  model_->observers().remove(modelToken_);
  audio_->observers().remove(audioToken_);
  model_->disappear();
}

QWidget* MomentDetailView::buildControlBar() {
  auto* bar = new Plate(14, 0.14, this);
  bar->setObjectName("controlBar");
  bar->setMaximumWidth(kBarMaxWidth);
  auto* column = new QVBoxLayout(bar);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(9);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  play_ = barButton(QString(), 14, bar, "playButton");
  play_->setFixedWidth(20);
  sound_ = barButton(QString(), 12.5, bar, "soundButton");
  sound_->setFixedWidth(20);
  transcriptButton_ = barButton(QStringLiteral("\u275D"), 12.5, bar, "transcriptButton");
  transcriptButton_->setFixedWidth(20);
  transcriptButton_->setToolTip(QStringLiteral("Transcript \u2014 tap a line to jump there"));
  spinner_ = new CraftSpinner(12, bar);
  spinner_->setObjectName("soundSpinner");
  soundError_ = plainLabel(QString(), 10.5, bar);
  soundError_->setObjectName("soundError");
  soundError_->setStyleSheet(colourRule(Craft::systemOrange()));
  // On a line of its own above the buttons, wrapped: the buttons and the display picker keep
  // their places when playback fails, and the reason is read whole.
  soundError_->setWordWrap(true);
  soundError_->setVisible(false);
  column->addWidget(soundError_);
  // The spinner's place is kept while it is hidden, so that the picker does not move when
  // sound starts loading.
  QSizePolicy keptPlace = spinner_->sizePolicy();
  keptPlace.setRetainSizeWhenHidden(true);
  spinner_->setSizePolicy(keptPlace);
  displays_ = new QWidget(bar);
  displays_->setObjectName("displayGroup");
  auto* displayRow = new QHBoxLayout(displays_);
  displayRow->setContentsMargins(0, 0, 0, 0);
  displayRow->setSpacing(8);
  displayDetail_ = plainLabel(QString(), 11, displays_);
  displayDetail_->setObjectName("displayDetail");
  displayDetail_->setForegroundRole(QPalette::PlaceholderText);
  displayRow->addWidget(displayDetail_);
  fullScreen_ = barButton(QString(), 12, bar, "fullScreenButton");
  fullScreen_->setToolTip(QStringLiteral("Full-screen scrubbing"));
  for (QWidget* w : std::initializer_list<QWidget*>{play_, sound_, transcriptButton_, spinner_, displays_}) {
    buttons->addWidget(w);
  }
  buttons->addStretch(1);
  buttons->addWidget(fullScreen_);
  column->addLayout(buttons);
  // No hover preview here: the frame above already shows the instant under the playhead.
  ribbon_ = new app::TimelineRibbon(nullptr, nullptr, bar);
  ribbon_->setObjectName("ribbon");
  ribbon_->setFixedHeight(kRibbonHeight);
  ribbon_->setTzOffset(model_->moment().tzOffset);
  column->addWidget(ribbon_);
  return bar;
}

QWidget* MomentDetailView::buildDrawer() {
  auto* drawer = new Plate(0, 0.12, this);
  drawer->setObjectName("transcriptDrawer");
  drawer->setFixedWidth(kDrawerWidth);
  auto* column = new QVBoxLayout(drawer);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  QLabel* header = plainLabel(QStringLiteral("TRANSCRIPT"), 10, drawer, true);
  header->setForegroundRole(QPalette::PlaceholderText);
  header->setContentsMargins(14, 12, 14, 6);
  column->addWidget(header);
  drawerScroll_ = new QScrollArea(drawer);
  drawerScroll_->setObjectName("transcriptScroll");
  drawerScroll_->setWidgetResizable(true);
  drawerScroll_->setFrameShape(QFrame::NoFrame);
  drawerScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  drawerScroll_->viewport()->setAutoFillBackground(false);
  auto* rows = new QWidget;
  rows->setAutoFillBackground(false);
  rows->setPalette(palette());
  drawerRows_ = new QVBoxLayout(rows);
  drawerRows_->setContentsMargins(8, 0, 8, 10);
  drawerRows_->setSpacing(2);
  drawerRows_->addStretch(1);
  drawerScroll_->setWidget(rows);
  rows->setAutoFillBackground(false);  // the drawer's plate shows through
  // Rows are built a batch at a time as the list nears its last built row.
  QScrollBar* drawerBar = drawerScroll_->verticalScrollBar();
  QObject::connect(drawerBar, &QScrollBar::valueChanged, this, [this](int) { buildVisibleDrawerRows(); });
  QObject::connect(drawerBar, &QScrollBar::rangeChanged, this, [this](int, int) { buildVisibleDrawerRows(); });
  column->addWidget(drawerScroll_, 1);
  drawer->hide();
  return drawer;
}

void MomentDetailView::animateIn() {
  auto* blur = new QGraphicsBlurEffect(this);
  blur->setBlurRadius(kIntroBlur);
  setGraphicsEffect(blur);
  auto* focus = new QPropertyAnimation(blur, "blurRadius", this);
  focus->setStartValue(kIntroBlur);
  focus->setEndValue(0.0);
  focus->setDuration(kIntroBlurMs);
  focus->setEasingCurve(QEasingCurve::OutCubic);
  // Once in focus the effect goes: drawing through it costs a copy of the whole view.
  connect(focus, &QAbstractAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
  // On the next turn of the event loop, so the first picture is the blurred one.
  QTimer::singleShot(0, focus, [focus] { focus->start(QAbstractAnimation::DeleteWhenStopped); });
}

void MomentDetailView::playerChanged() {
  const auto status = audio_->status();
  const int64_t clock = audio_->currentWallclock();
  if (clock != lastClock_) {
    lastClock_ = clock;
    model_->playerClockChanged(clock);
  }
  if (!(status == lastStatus_)) {
    lastStatus_ = status;
    model_->playerStatusChanged();
  }
  refresh();
}

void MomentDetailView::showFrame() {
  const MomentDetailModel& m = *model_;
  const app::FrameImage& frame = m.frame();
  imageView_->setVisible(frame != nullptr);
  placeholder_->setVisible(frame == nullptr);
  if (frame) {
    if (frame != shownFrame_ || m.highlightBoxes() != shownBoxes_) {
      if (frame != shownFrame_) shownImage_ = app::sharedQImage(frame);
      imageView_->setFrame(shownImage_, app::ZoomableImageView::ZoomMode::fit, m.highlightBoxes());
      shownFrame_ = frame;
      shownBoxes_ = m.highlightBoxes();
    }
  } else {
    spinnerBox_->setVisible(m.loadingFrame());
    placeholder_->findChild<QLabel*>("frameSymbol")->setVisible(!m.loadingFrame());
    frameMessage_->setVisible(!m.loadingFrame());
    frameMessage_->setText(QString::fromStdString(m.frameMessage()));
  }
}

void MomentDetailView::showCaption() {
  const auto current = model_->currentUtterance();
  const std::optional<int64_t> id = current ? std::optional<int64_t>(current->id) : std::nullopt;
  if (id == shownCaption_) return;
  shownCaption_ = id;
  captionFade_->stop();
  if (current) {
    // A new line comes in as a new chip, fading in.
    captionWho_->setText(QString::fromStdString(current->who));
    captionWho_->setStyleSheet(
        colourRule(current->isMic ? palette().color(QPalette::Highlight) : palette().color(QPalette::PlaceholderText)));
    captionText_->setText(QString::fromStdString(current->text));
    // At most two lines of the line's text.
    captionText_->setMaximumHeight(captionText_->fontMetrics().lineSpacing() * 2 + 2);
    caption_->show();
    captionFade_->setStartValue(0.0);
    captionFade_->setEndValue(1.0);
  } else {
    captionFade_->setStartValue(1.0);
    captionFade_->setEndValue(0.0);
  }
  captionFade_->start();
  placeLayers();
}

void MomentDetailView::showDisplays() {
  const MomentDetailModel& m = *model_;
  const auto options = m.timeline().availableDisplays();
  auto* row = static_cast<QHBoxLayout*>(displays_->layout());
  if (options != shownDisplays_) {
    shownDisplays_ = options;
    delete picker_;
    picker_ = nullptr;
    if (!options.empty()) {
      std::vector<CapsuleSegmented::Option> segments;
      for (const auto& option : options) {
        segments.push_back({QString::fromStdString(option.label), QVariant::fromValue<qlonglong>(option.id)});
      }
      picker_ = new CapsuleSegmented(std::move(segments), QVariant(), [this](const QVariant& chosen) {
        model_->chooseDisplay(chosen.toLongLong());
      }, displays_);
      picker_->setObjectName("displayPicker");
      picker_->setFixedSize(picker_->sizeHint());
      row->insertWidget(0, picker_);
    }
  }
  displays_->setVisible(!options.empty());
  if (!picker_) return;
  const auto active = m.activeDisplay();
  picker_->setSelection(QVariant::fromValue<qlonglong>(active ? *active : -1));
  std::string detail;
  for (const auto& option : options) {
    if (option.displayId == active) {
      detail = option.detail;
      break;
    }
  }
  displayDetail_->setText(QString::fromStdString(detail));
  displayDetail_->setVisible(!detail.empty());
}

void MomentDetailView::rebuildTranscript() {
  const auto lines = model_->timeline().utterances();
  std::vector<int64_t> ids;
  for (const auto& u : lines) ids.push_back(u.id);
  if (ids == drawerIds_) return;
  drawerIds_ = ids;
  drawerLines_ = lines;
  drawerRowWidgets_.clear();
  shownCurrent_.reset();
  while (drawerRows_->count() > 1) {
    QLayoutItem* item = drawerRows_->takeAt(0);
    delete item->widget();
    delete item;
  }
  // The first batch reaches past the line at the playhead, which the drawer scrolls to.
  size_t count = kDrawerBatch;
  if (const auto current = model_->currentUtterance()) {
    const auto at = std::find(drawerIds_.begin(), drawerIds_.end(), current->id);
    if (at != drawerIds_.end()) count += static_cast<size_t>(at - drawerIds_.begin()) + 1;
  }
  buildDrawerRows(std::min(drawerLines_.size(), count));
}

void MomentDetailView::buildVisibleDrawerRows() {
  if (drawerRowWidgets_.size() >= drawerLines_.size()) return;
  const QScrollBar* bar = drawerScroll_->verticalScrollBar();
  // Rows are ready a screen ahead of what shows.
  if (bar->value() + drawerScroll_->viewport()->height() >= bar->maximum()) {
    buildDrawerRows(std::min(drawerLines_.size(), drawerRowWidgets_.size() + kDrawerBatch));
  }
}

void MomentDetailView::buildDrawerRows(size_t count) {
  const int tz = model_->moment().tzOffset;
  const QColor accent = palette().color(QPalette::Highlight);
  for (size_t index = drawerRowWidgets_.size(); index < count && index < drawerLines_.size(); ++index) {
    const auto& line = drawerLines_[index];
    auto* row = new TranscriptRow;
    row->setObjectName("transcriptRow");
    row->setProperty("utteranceId", QVariant::fromValue<qlonglong>(line.id));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(9, 6, 9, 6);
    column->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    QLabel* who = plainLabel(line.who, 10.5, row, true);
    who->setStyleSheet(colourRule(line.isMic ? accent : palette().color(QPalette::PlaceholderText)));
    first->addWidget(who);
    QLabel* when = plainLabel(app::RecallTime::format(line.t, tz, "h:mm:ss a"), 9.5, row);
    QFont digits = when->font();
    digits.setFamily(QStringLiteral("monospace"));
    digits.setStyleHint(QFont::Monospace);
    when->setFont(digits);
    when->setStyleSheet("color: rgb(128,128,134);");
    first->addWidget(when);
    first->addStretch(1);
    column->addLayout(first);
    QLabel* text = plainLabel(line.text, 11.5, row);
    text->setWordWrap(true);
    column->addWidget(text);
    row->onClick = [this, line] { model_->openUtterance(line); };
    drawerRows_->insertWidget(drawerRows_->count() - 1, row);
    drawerRowWidgets_.push_back(row);
  }
}

void MomentDetailView::scrollDrawerTo(QWidget* row, bool animated) {
  QScrollBar* bar = drawerScroll_->verticalScrollBar();
  const int target = std::clamp(row->y() + row->height() / 2 - drawerScroll_->viewport()->height() / 2,
                                bar->minimum(), bar->maximum());
  drawerScrollMove_->stop();
  if (!animated) {
    bar->setValue(target);
    return;
  }
  drawerScrollMove_->setStartValue(bar->value());
  drawerScrollMove_->setEndValue(target);
  drawerScrollMove_->start();
}

void MomentDetailView::followCurrentLine() {
  const auto current = model_->currentUtterance();
  const std::optional<int64_t> id = current ? std::optional<int64_t>(current->id) : std::nullopt;
  const bool justShown = model_->showTranscript() && !drawerWasShown_;
  drawerWasShown_ = model_->showTranscript();
  if (id == shownCurrent_ && !justShown) return;
  const bool changed = id != shownCurrent_;
  shownCurrent_ = id;
  if (id) {
    // The current line's row, and a batch beyond it, exist before the list moves to it.
    const auto at = std::find(drawerIds_.begin(), drawerIds_.end(), *id);
    if (at != drawerIds_.end()) {
      const size_t index = static_cast<size_t>(at - drawerIds_.begin());
      if (index >= drawerRowWidgets_.size()) buildDrawerRows(std::min(drawerLines_.size(), index + 1 + kDrawerBatch));
    }
  }
  QWidget* currentRow = nullptr;
  for (size_t i = 0; i < drawerRowWidgets_.size(); ++i) {
    const bool isCurrent = id && drawerIds_[i] == *id;
    static_cast<TranscriptRow*>(drawerRowWidgets_[i])->setCurrent(isCurrent);
    if (isCurrent) currentRow = drawerRowWidgets_[i];
  }
  if (!currentRow || !model_->showTranscript()) return;
  if (justShown) {
    // The rows get their places in the next layout pass; scroll once they have them.
    drawerScroll_->widget()->adjustSize();
    QTimer::singleShot(0, this, [this, row = QPointer<QWidget>(currentRow)] {
      if (row) scrollDrawerTo(row, false);
    });
    return;
  }
  // While skimming the mark moves without scrolling; sound playback keeps the heard line in view.
  if (changed && model_->isPlaying() && !model_->soundSession()) return;
  scrollDrawerTo(currentRow, true);
}

void MomentDetailView::slideDrawer() {
  const bool open = model_->showTranscript();
  if (open == drawerOpen_) return;
  drawerOpen_ = open;
  drawerSlide_->stop();
  drawer_->setGeometry(drawer_->x(), 0, kDrawerWidth, height());
  if (open) {
    if (drawer_->isHidden()) drawer_->move(width(), 0);
    drawer_->show();
    drawer_->raise();
  }
  drawerSlide_->setStartValue(drawer_->x());
  drawerSlide_->setEndValue(open ? drawerRestX() : width());
  drawerSlide_->start();
}

void MomentDetailView::refresh() {
  const MomentDetailModel& m = *model_;
  // The label shows whole seconds: it is formatted again only when the second changes, not at
  // every step of the player's clock.
  const int64_t second = m.playhead() / 1'000'000'000 - (m.playhead() % 1'000'000'000 < 0 ? 1 : 0);
  if (!clockSecond_ || *clockSecond_ != second) {
    clockSecond_ = second;
    const QString clockText = QString::fromStdString(app::RecallTime::clockLabel(m.playhead(), m.moment().tzOffset));
    if (clock_->text() != clockText) {
      // The chip is translucent over the frame: everything it covered before the change is
      // painted again, so a narrower time leaves no trace of the wider one.
      const QRect before = clock_->geometry();
      clock_->setText(clockText);
      clock_->resize(clock_->sizeHint());
      update(before.united(clock_->geometry()));
    }
  }
  showFrame();
  showCaption();

  const QColor accent = palette().color(QPalette::Highlight);
  const QColor secondary = palette().color(QPalette::PlaceholderText);
  // Refreshed five times a second while sound plays: a style sheet is parsed and the button
  // polished again only when its colour changes.
  const auto buttonColour = [](QPushButton* button, const QColor& colour) {
    const QString sheet =
        QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; %1 }").arg(colourRule(colour));
    if (button->styleSheet() != sheet) button->setStyleSheet(sheet);
  };
  play_->setText(m.isPlaying() ? QStringLiteral("\u275A\u275A") : QStringLiteral("\u25B6"));
  play_->setToolTip(QString::fromStdString(m.playTooltip()));
  const auto soundButton = m.soundButton();
  const QString symbol = QString::fromStdString(soundButton.symbol) + (soundButton.accent ? "/accent" : "");
  if (sound_->property("symbol").toString() != symbol) {
    const bool waves = soundButton.symbol == "speaker.wave.2.fill";
    const QIcon icon = waves ? QIcon::fromTheme(QStringLiteral("audio-volume-high"), style()->standardIcon(QStyle::SP_MediaVolume))
                             : QIcon::fromTheme(QStringLiteral("audio-volume-muted"),
                                                style()->standardIcon(QStyle::SP_MediaVolumeMuted));
    sound_->setIcon(tinted(icon, soundButton.accent ? accent : secondary, 32));
    sound_->setIconSize(QSize(16, 16));
    sound_->setProperty("symbol", symbol);
  }
  sound_->setToolTip(QString::fromStdString(soundButton.tooltip));
  transcriptButton_->setVisible(!m.timeline().utterances().empty());
  buttonColour(transcriptButton_, m.showTranscript() ? accent : secondary);
  spinner_->setVisible(m.showsSoundSpinner());
  const std::string error = m.soundError();
  soundError_->setText(QString::fromStdString(error));
  if (soundError_->isVisibleTo(bar_) != !error.empty()) {
    soundError_->setVisible(!error.empty());
    placeLayers();  // the bar grows upwards by the error's line, or gives it back
  }
  showDisplays();
  // A space between the drawn arrows and the words, as the other buttons' symbols have.
  const QString fullScreenText = QStringLiteral(" ") + QString::fromStdString(m.fullScreenLabel());
  if (fullScreen_->text() != fullScreenText) {
    // The arrows are drawn: the sans face has no character for them.
    fullScreen_->setIcon(QIcon(craftSymbolPixmap(m.isFullScreen() ? QStringLiteral("arrow.up.left.and.arrow.down.right")
                                                                   : QStringLiteral("arrow.up.right.and.arrow.down.left"),
                                                 12, Qt::white)));
    fullScreen_->setText(fullScreenText);
  }

  const std::pair<int64_t, int64_t> window{m.timeline().windowStart(), m.timeline().windowEnd()};
  if (window != shownWindow_) {
    // The window and its lanes change only with a load.
    shownWindow_ = window;
    ribbon_->setState(m.timeline().ribbonState());
  }
  ribbon_->setPlayhead(m.playhead());

  // The rows are built when the drawer is first opened, not for every window that has lines.
  if (m.showTranscript()) rebuildTranscript();
  slideDrawer();
  followCurrentLine();
  placeLayers();
}

void MomentDetailView::placeLayers() {
  if (!drawerSlide_) return;  // still being built
  const QRect all = rect();
  imageView_->setGeometry(all);
  placeholder_->setGeometry(all);
  vignette_->setGeometry(all);
  const QSize backSize = back_->sizeHint();
  back_->setGeometry(kPad, kPad, backSize.width(), backSize.height());
  const QSize clockSize = clock_->sizeHint();
  clock_->setGeometry(kPad + backSize.width() + 10, kPad + (backSize.height() - clockSize.height()) / 2,
                      clockSize.width(), clockSize.height());
  const int barWidth = std::min(kBarMaxWidth, width() - 2 * kPad);
  // A wrapped line (a playback error) needs the bar's width to know its height.
  const int barHeight = soundError_->isVisibleTo(bar_) && bar_->hasHeightForWidth() ? bar_->heightForWidth(barWidth)
                                                                                     : bar_->sizeHint().height();
  const QRect barBox((width() - barWidth) / 2, height() - kPad - barHeight, barWidth, barHeight);
  bar_->setGeometry(barBox);
  if (!caption_->isHidden()) {
    const int captionWidth = std::min({kCaptionMaxWidth, width() - 2 * kPad, caption_->sizeHint().width()});
    const int captionHeight = caption_->heightForWidth(captionWidth) > 0 ? caption_->heightForWidth(captionWidth)
                                                                          : caption_->sizeHint().height();
    // Above the bar, with the column's default spacing between them.
    caption_->setGeometry((width() - captionWidth) / 2, barBox.top() - 8 - captionHeight, captionWidth, captionHeight);
  }
  if (drawerSlide_->state() != QAbstractAnimation::Running && !drawer_->isHidden()) {
    drawer_->setGeometry(drawerOpen_ ? drawerRestX() : width(), 0, kDrawerWidth, height());
  } else {
    drawer_->resize(kDrawerWidth, height());
  }
}

void MomentDetailView::stackLayers() {
  // Back to front: frame, glow, chips and bar, drawer. Once: raising a child repaints all it
  // covers, and the glow covers the whole view.
  vignette_->raise();
  back_->raise();
  clock_->raise();
  caption_->raise();
  bar_->raise();
  drawer_->raise();
}

void MomentDetailView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, 242));
}

void MomentDetailView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeLayers();
}

MomentWindowController::~MomentWindowController() {
  if (!window_) return;
  window_->onDismiss = nullptr;
  delete window_;
}

void MomentWindowController::show(const app::MomentGroup& moment, bool enterFullScreen,
                                  std::vector<std::string> highlightTerms, std::function<void()> onDismiss) {
  const bool created = !window_;
  if (created) {
    window_ = new MomentWindow;
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      window_->move(screen->availableGeometry().center() - window_->rect().center());
    }
  }
  window_->onDismiss = std::move(onDismiss);
  window_->setDetail(nullptr);
  QPointer<MomentWindow> weak = window_;
  auto* detail = new MomentDetailView(
      moment, std::move(highlightTerms), services_,
      [weak] {
        if (!weak) return;
        if (weak->isFullScreen()) {
          weak->showNormal();
        } else {
          weak->showFullScreen();
        }
      },
      [weak] {
        if (weak) weak->close();
      });
  window_->setDetail(detail);
  if (enterFullScreen && !window_->isFullScreen()) {
    window_->showFullScreen();
  } else if (window_->isVisible() || window_->isMinimized() || window_->isFullScreen()) {
    bringWindowToFront(*window_);
    return;
  } else {
    // The opening zoom: from 88 % of the frame about its centre back to the frame.
    const QRect frame = window_->geometry();
    const int dx = frame.width() * 6 / 100, dy = frame.height() * 6 / 100;
    window_->setGeometry(frame.adjusted(dx, dy, -dx, -dy));
    window_->show();
    auto* zoom = new QPropertyAnimation(window_, "geometry", window_);
    zoom->setDuration(280);
    zoom->setEasingCurve(QEasingCurve::OutCubic);
    zoom->setEndValue(frame);
    zoom->start(QAbstractAnimation::DeleteWhenStopped);
  }
  window_->raise();
  window_->activateWindow();
}

}  // namespace orlume::ui
