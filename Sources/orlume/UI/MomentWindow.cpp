#include "orlume/UI/MomentWindow.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include "orlume/UI/RecallWidgets.hpp"

namespace orlume::ui {

using app::MomentDetailModel;
using app::MomentTimeline;
using Kind = app::TimelineAudioPlayer::Status::Kind;

namespace {

constexpr int64_t kSecondNanos = 1'000'000'000;
const char* chipStyle =
    "background: rgba(40,40,40,190); color: white; border: 1px solid rgba(255,255,255,46); border-radius: 12px;";

// The frame at the playhead, fitted to the view, with the term boxes and the accent glow frame;
// where there is no frame, a spinner or the reason.
class FrameCanvas final : public QWidget {
 public:
  explicit FrameCanvas(MomentDetailModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("momentFrame");
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 242));
    const app::FrameImage& image = model_.frame();
    const QColor accent = palette().highlight().color();
    if (image) {
      const QImage view(image->bytes().data(), static_cast<int>(image->width()), static_cast<int>(image->height()),
                        static_cast<qsizetype>(image->bytesPerRow()), QImage::Format_ARGB32_Premultiplied);
      QSizeF size(view.size());
      size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
      const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(target, view);
      // Boxes come normalised with the origin at the lower left.
      painter.setPen(QPen(QColor(255, 196, 0), 2));
      painter.setBrush(QColor(255, 196, 0, 60));
      for (const NormalizedRect& box : model_.highlightBoxes()) {
        const QRectF r(target.left() + box.minX() * target.width(), target.top() + (1 - box.maxY()) * target.height(),
                       box.absWidth() * target.width(), box.absHeight() * target.height());
        painter.drawRect(r);
      }
    } else {
      painter.setPen(QColor(200, 200, 200));
      QFont font = painter.font();
      font.setPointSizeF(12);
      painter.setFont(font);
      const QString text = model_.loadingFrame() ? QStringLiteral("\u2026")
                                                 : QStringLiteral("\u26A0\n") + QString::fromStdString(model_.frameMessage());
      painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text);
    }
    QColor glow = accent;
    glow.setAlphaF(0.5);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(glow, 10));
    painter.drawRect(rect());
    glow.setAlphaF(0.8);
    painter.setPen(QPen(glow, 2));
    painter.drawRect(rect());
  }

 private:
  MomentDetailModel& model_;
};

QPushButton* barButton(const QString& text, QWidget* parent, const char* name) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setFlat(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setStyleSheet("color: white;");
  return button;
}

}  // namespace

MomentWindow::MomentWindow() : layout_(new QVBoxLayout(this)) {
  setObjectName("momentWindow");
  setWindowTitle(QStringLiteral("Orlume"));
  layout_->setContentsMargins(0, 0, 0, 0);
  resize(1100, 740);
  setMinimumSize(640, 460);
}

void MomentWindow::setDetail(MomentDetailView* detail) {
  if (detail_) {
    // At once, not later: the old view lets go of the shared player before the new one takes it.
    layout_->removeWidget(detail_);
    delete detail_;
    detail_ = nullptr;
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

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  canvas_ = new FrameCanvas(*model_, this);
  stack->addWidget(canvas_);
  auto* overlay = new QVBoxLayout(canvas_);
  overlay->setContentsMargins(16, 16, 16, 16);
  auto* top = new QHBoxLayout;
  top->setSpacing(10);
  auto* back = barButton(QStringLiteral("\u2039 Back"), canvas_, "momentBack");
  back->setStyleSheet(QString("QPushButton { %1 padding: 6px 11px; }").arg(chipStyle));
  back->setToolTip(QStringLiteral("Back to where you came from (Esc)"));
  connect(back, &QPushButton::clicked, this, [onBack] { onBack(); });
  top->addWidget(back);
  clock_ = plainLabel(QString(), 12, canvas_);
  clock_->setObjectName("momentClock");
  clock_->setStyleSheet(QString("QLabel { %1 padding: 7px 12px; }").arg(chipStyle));
  top->addWidget(clock_);
  top->addStretch(1);
  overlay->addLayout(top);
  overlay->addStretch(1);
  caption_ = plainLabel(QString(), 13, canvas_);
  caption_->setObjectName("momentCaption");
  caption_->setWordWrap(true);
  caption_->setMaximumWidth(640);
  caption_->setStyleSheet(QString("QLabel { %1 padding: 8px 14px; }").arg(chipStyle));
  overlay->addWidget(caption_, 0, Qt::AlignHCenter);

  auto* bar = new QFrame(canvas_);
  bar->setObjectName("controlBar");
  bar->setMaximumWidth(780);
  bar->setStyleSheet("QFrame#controlBar { background: rgba(40,40,40,200); border: 1px solid rgba(255,255,255,36); border-radius: 14px; }");
  auto* barColumn = new QVBoxLayout(bar);
  barColumn->setContentsMargins(12, 12, 12, 12);
  barColumn->setSpacing(9);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  play_ = barButton(QString(), bar, "playButton");
  sound_ = barButton(QString(), bar, "soundButton");
  transcriptButton_ = barButton(QStringLiteral("\u275D"), bar, "transcriptButton");
  transcriptButton_->setToolTip(QStringLiteral("Transcript \u2014 tap a line to jump there"));
  spinner_ = plainLabel(QStringLiteral("\u2026"), 11, bar);
  spinner_->setStyleSheet("color: white;");
  soundError_ = plainLabel(QString(), 10.5, bar);
  soundError_->setObjectName("soundError");
  soundError_->setStyleSheet("color: orange;");
  displays_ = new QWidget(bar);
  new QHBoxLayout(displays_);
  displays_->layout()->setContentsMargins(0, 0, 0, 0);
  fullScreen_ = barButton(QString(), bar, "fullScreenButton");
  fullScreen_->setToolTip(QStringLiteral("Full-screen scrubbing"));
  for (QWidget* w : std::initializer_list<QWidget*>{play_, sound_, transcriptButton_, spinner_, soundError_, displays_}) {
    buttons->addWidget(w);
  }
  buttons->addStretch(1);
  buttons->addWidget(fullScreen_);
  barColumn->addLayout(buttons);
  ribbon_ = new QSlider(Qt::Horizontal, bar);
  ribbon_->setObjectName("ribbon");
  ribbon_->setFixedHeight(40);
  barColumn->addWidget(ribbon_);
  overlay->addWidget(bar, 0, Qt::AlignHCenter);
  bar->setMinimumWidth(600);

  drawer_ = new QFrame(this);
  drawer_->setObjectName("transcriptDrawer");
  drawer_->setStyleSheet("QFrame#transcriptDrawer { background: rgba(30,30,30,220); border-left: 1px solid rgba(255,255,255,31); }");
  drawer_->setFixedWidth(330);
  auto* drawerColumn = new QVBoxLayout(drawer_);
  drawerColumn->setContentsMargins(0, 0, 0, 0);
  drawerColumn->setSpacing(0);
  QLabel* header = plainLabel(QStringLiteral("TRANSCRIPT"), 10, drawer_, true);
  header->setStyleSheet("color: rgb(180,180,180);");
  header->setContentsMargins(14, 12, 14, 6);
  drawerColumn->addWidget(header);
  auto* scroll = new QScrollArea(drawer_);
  drawerScroll_ = scroll;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* rows = new QWidget;
  drawerRows_ = new QVBoxLayout(rows);
  drawerRows_->setContentsMargins(8, 0, 8, 10);
  drawerRows_->setSpacing(2);
  drawerRows_->addStretch(1);
  scroll->setWidget(rows);
  drawerColumn->addWidget(scroll, 1);
  drawer_->hide();

  connect(play_, &QPushButton::clicked, this, [this] { model_->togglePlay(); });
  connect(sound_, &QPushButton::clicked, this, [this] { model_->toggleSound(); });
  connect(transcriptButton_, &QPushButton::clicked, this, [this] { model_->toggleTranscript(); });
  connect(fullScreen_, &QPushButton::clicked, this, [toggleFullScreen] { toggleFullScreen(); });
  connect(ribbon_, &QSlider::sliderPressed, this, [this] { dragging_ = true; });
  connect(ribbon_, &QSlider::sliderReleased, this, [this] { dragging_ = false; });
  connect(ribbon_, &QSlider::sliderMoved, this, [this](int seconds) {
    model_->handleScrub(model_->timeline().windowStart() + static_cast<int64_t>(seconds) * kSecondNanos);
  });

  modelToken_ = model_->observers().add([this] { refresh(); });
  audioToken_ = audio_->observers().add([this] { playerChanged(); });
  model_->initialLoad();
}

MomentDetailView::~MomentDetailView() {
  model_->observers().remove(modelToken_);
  audio_->observers().remove(audioToken_);
  model_->disappear();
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

void MomentDetailView::rebuildTranscript() {
  const auto lines = model_->timeline().utterances();
  std::vector<int64_t> ids;
  for (const auto& u : lines) ids.push_back(u.id);
  if (ids == drawerIds_) return;
  drawerIds_ = ids;
  drawerRowWidgets_.clear();
  shownCurrent_.reset();
  while (drawerRows_->count() > 1) {
    QLayoutItem* item = drawerRows_->takeAt(0);
    delete item->widget();
    delete item;
  }
  const int tz = model_->moment().tzOffset;
  for (const auto& line : lines) {
    auto* row = new ClickableFrame;
    row->setObjectName("transcriptRow");
    row->setProperty("utteranceId", QVariant::fromValue<qlonglong>(line.id));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(9, 6, 9, 6);
    column->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    QLabel* who = plainLabel(line.who, 10.5, row, true);
    who->setStyleSheet(line.isMic ? "color: rgb(120,170,255);" : "color: rgb(180,180,180);");
    first->addWidget(who);
    QLabel* when = plainLabel(app::RecallTime::format(line.t, tz, "h:mm:ss a"), 9.5, row);
    when->setStyleSheet("color: rgb(140,140,140);");
    first->addWidget(when);
    first->addStretch(1);
    column->addLayout(first);
    QLabel* text = plainLabel(line.text, 11.5, row);
    text->setStyleSheet("color: white;");
    text->setWordWrap(true);
    column->addWidget(text);
    row->onClick = [this, line] { model_->openUtterance(line); };
    drawerRows_->insertWidget(drawerRows_->count() - 1, row);
    drawerRowWidgets_.push_back(row);
  }
}

void MomentDetailView::followCurrentLine() {
  const auto current = model_->currentUtterance();
  const std::optional<int64_t> id = current ? std::optional<int64_t>(current->id) : std::nullopt;
  const bool justShown = model_->showTranscript() && !drawerWasShown_;
  drawerWasShown_ = model_->showTranscript();
  if (id == shownCurrent_ && !justShown) return;
  const bool changed = id != shownCurrent_;
  shownCurrent_ = id;
  QWidget* currentRow = nullptr;
  for (size_t i = 0; i < drawerRowWidgets_.size(); ++i) {
    const bool isCurrent = id && drawerIds_[i] == *id;
    drawerRowWidgets_[i]->setStyleSheet(isCurrent ? "QFrame#transcriptRow { background: rgba(120,170,255,46); border-radius: 7px; }"
                                                  : "QFrame#transcriptRow { background: transparent; }");
    if (isCurrent) currentRow = drawerRowWidgets_[i];
  }
  if (!currentRow || !model_->showTranscript()) return;
  // While skimming the mark moves without scrolling; sound playback keeps the heard line in view.
  if (changed && !justShown && model_->isPlaying() && !model_->soundSession()) return;
  drawerScroll_->ensureWidgetVisible(currentRow, 0, drawerScroll_->viewport()->height() / 2);
}

void MomentDetailView::refresh() {
  const MomentDetailModel& m = *model_;
  const int tz = m.moment().tzOffset;
  clock_->setText(QString::fromStdString(app::RecallTime::clockLabel(m.playhead(), tz)));
  const auto current = m.currentUtterance();
  caption_->setVisible(current.has_value());
  if (current) caption_->setText(QString::fromStdString(current->who + "  " + current->text));
  play_->setText(m.isPlaying() ? QStringLiteral("\u275A\u275A") : QStringLiteral("\u25B6"));
  play_->setToolTip(QString::fromStdString(m.playTooltip()));
  const auto soundButton = m.soundButton();
  sound_->setText(soundButton.symbol == "speaker.wave.2.fill" ? QStringLiteral("\U0001F50A") : QStringLiteral("\U0001F507"));
  sound_->setToolTip(QString::fromStdString(soundButton.tooltip));
  sound_->setProperty("symbol", QString::fromStdString(soundButton.symbol));
  const bool hasLines = !m.timeline().utterances().empty();
  transcriptButton_->setVisible(hasLines);
  spinner_->setVisible(m.showsSoundSpinner());
  const std::string error = m.soundError();
  soundError_->setText(QString::fromStdString(error));
  soundError_->setVisible(!error.empty());
  fullScreen_->setText(QString::fromStdString(m.fullScreenLabel()));

  // The display picker: one button per display of the window.
  const auto options = m.timeline().availableDisplays();
  auto* pickerRow = static_cast<QHBoxLayout*>(displays_->layout());
  while (QLayoutItem* item = pickerRow->takeAt(0)) {
    item->widget()->hide();
    item->widget()->deleteLater();  // the clicked button may be the caller
    delete item;
  }
  for (const auto& option : options) {
    auto* button = barButton(QString::fromStdString(option.label), displays_, "displayOption");
    button->setCheckable(true);
    button->setChecked(option.displayId == m.activeDisplay());
    const int64_t id = option.id;
    connect(button, &QPushButton::clicked, this, [this, id] { model_->chooseDisplay(id); });
    pickerRow->addWidget(button);
  }
  displays_->setVisible(!options.empty());

  const int64_t start = m.timeline().windowStart();
  const int64_t end = m.timeline().windowEnd();
  if (end > start) {
    const QSignalBlocker block(ribbon_);
    ribbon_->setRange(0, static_cast<int>((end - start) / kSecondNanos));
    if (!dragging_) ribbon_->setValue(static_cast<int>((m.playhead() - start) / kSecondNanos));
  }

  rebuildTranscript();
  followCurrentLine();
  drawer_->setVisible(m.showTranscript());
  if (m.showTranscript()) drawer_->raise();
  canvas_->update();
}

void MomentDetailView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  drawer_->setGeometry(width() - drawer_->width(), 0, drawer_->width(), height());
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
    window_->show();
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
