// The play button on a transcript line or a search result: play, pause and resume of one item
// of the app's one-item player, a spinner while it loads, and the reason beside it when the item
// cannot be played. Every button on screen follows the same player. Main thread only.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "orlume/AppCore/AudioPlayer.hpp"

class QLabel;
class QToolButton;

namespace orlume::app {

class AudioPlayButton final : public QWidget {
  Q_OBJECT
 public:
  // Plays `segmentId` from `startMs` into it, or from `wallclock` when no startMs is given.
  AudioPlayButton(std::shared_ptr<AudioPlayer> player, std::string key, int64_t segmentId, std::optional<int64_t> startMs,
                  int64_t wallclock, QWidget* parent = nullptr);
  ~AudioPlayButton() override;

  QToolButton* button() const noexcept { return button_; }
  QLabel* reason() const noexcept { return reason_; }

 private:
  void refresh();

  std::shared_ptr<AudioPlayer> player_;
  std::string key_;
  int64_t segmentId_;
  std::optional<int64_t> startMs_;
  int64_t wallclock_;
  ChangeObservers::Token token_;
  QToolButton* button_;
  QLabel* reason_;
};

}  // namespace orlume::app
