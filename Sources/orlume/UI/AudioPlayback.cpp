#include "orlume/UI/AudioPlayback.hpp"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

namespace orlume::app {

AudioPlayButton::AudioPlayButton(std::shared_ptr<AudioPlayer> player, std::string key, int64_t segmentId,
                                 std::optional<int64_t> startMs, int64_t wallclock, QWidget* parent)
    : QWidget(parent), player_(std::move(player)), key_(std::move(key)), segmentId_(segmentId), startMs_(startMs),
      wallclock_(wallclock), button_(new QToolButton(this)), reason_(new QLabel(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  reason_->setTextFormat(Qt::PlainText);
  QFont small = reason_->font();
  small.setPointSizeF(10);
  reason_->setFont(small);
  reason_->setStyleSheet(QStringLiteral("color: #FF9500;"));
  layout->addWidget(reason_);
  button_->setAutoRaise(true);
  button_->setFixedSize(20, 20);
  button_->setIconSize(QSize(14, 14));
  layout->addWidget(button_);
  connect(button_, &QToolButton::clicked, this, [this] { player_->toggle(key_, segmentId_, startMs_, wallclock_); });
  token_ = player_->observers().add([this] { refresh(); });
  refresh();
}

AudioPlayButton::~AudioPlayButton() { player_->observers().remove(token_); }

void AudioPlayButton::refresh() {
  const AudioPlayer::Status& status = player_->status();
  const bool mine = status.isFor(key_);
  using Kind = AudioPlayer::Status::Kind;
  const Kind kind = mine ? status.kind : Kind::idle;
  reason_->setVisible(kind == Kind::unavailable);
  reason_->setText(QString::fromStdString(kind == Kind::unavailable ? status.reason : std::string()));
  switch (kind) {
    case Kind::loading:
      button_->setIcon(QIcon());
      button_->setText(QStringLiteral("\u2026"));
      button_->setToolTip(QStringLiteral("Play this audio"));
      break;
    case Kind::playing:
      button_->setText({});
      button_->setIcon(QIcon::fromTheme(QStringLiteral("media-playback-pause"), style()->standardIcon(QStyle::SP_MediaPause)));
      button_->setToolTip(QStringLiteral("Pause"));
      break;
    case Kind::paused:
      button_->setText({});
      button_->setIcon(QIcon::fromTheme(QStringLiteral("media-playback-start"), style()->standardIcon(QStyle::SP_MediaPlay)));
      button_->setToolTip(QStringLiteral("Resume"));
      break;
    case Kind::unavailable:
      button_->setText({});
      button_->setIcon(QIcon::fromTheme(QStringLiteral("audio-volume-muted"), style()->standardIcon(QStyle::SP_MediaVolumeMuted)));
      button_->setToolTip(QString::fromStdString(status.reason));
      break;
    case Kind::idle:
      button_->setText({});
      button_->setIcon(QIcon::fromTheme(QStringLiteral("media-playback-start"), style()->standardIcon(QStyle::SP_MediaPlay)));
      button_->setToolTip(QStringLiteral("Play this audio"));
      break;
  }
}

}  // namespace orlume::app
