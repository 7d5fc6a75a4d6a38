// The tray popover's content: whether capture runs, what was captured today, how much
// background work waits and how fast it goes, and the few controls a user needs without a
// window (start a stopped service, pause, drain, finish setup, recall, browse, settings, quit).
// It draws the trust model and acts through it and through the five callbacks of its host.
// GUI thread only.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "orlume/AppCore/StatusChip.hpp"
#include "orlume/AppCore/TrustViewModel.hpp"

namespace orlume::ui {

class HeroSlot;
class BackgroundSlot;
class CraftSpinner;

struct TrustViewActions {
  std::function<void()> onRecall;
  std::function<void()> onBrowse;
  std::function<void()> onSetup;
  std::function<void()> onSettings;
  std::function<void()> onQuit;
  // After Pause or Resume was pressed.
  std::function<void()> onPauseToggled{};
};

class TrustView final : public QWidget {
 public:
  TrustView(std::shared_ptr<app::TrustViewModel> model, TrustViewActions actions, QWidget* parent = nullptr);
  ~TrustView() override;

  // The labels and buttons, for the app's own tests.
  QLabel* titleLabel() const { return title_; }
  QLabel* subtitleLabel() const { return subtitle_; }
  QLabel* lastCaptureValue() const { return statValues_[0]; }
  QLabel* displaysValue() const { return statValues_[3]; }
  QLabel* backlogHeadline() const { return backlogHeadline_; }
  QLabel* backlogDetail() const { return backlogDetail_; }
  QLabel* backlogTrend() const { return backlogTrend_; }
  // The backlog's card (as high as its words) and the room held for it in the column.
  QWidget* backlogCard() const { return backlogCard_; }
  QWidget* backlogRoom() const { return backlogRoom_; }
  QPushButton* setupHint() const { return setupHint_; }
  QLabel* speechModelNote() const { return modelNote_; }
  QLabel* soundNote() const { return soundNote_; }
  QLabel* blocklistNote() const { return blocklistNote_; }
  QPushButton* startServiceButton() const { return startService_; }
  QLabel* startServiceError() const { return startError_; }
  QLabel* waitingNote() const { return waitingNote_; }
  QPushButton* drainButton() const { return drain_; }
  QPushButton* pauseButton() const { return pause_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // When the view last appeared: where it holds the screen back itself, the capture state is
  // said as of then.
  std::optional<int64_t> shownAtNs_;
  void render();

  std::shared_ptr<app::TrustViewModel> model_;
  TrustViewActions actions_;
  int listener_ = 0;
  BackgroundSlot* background_ = nullptr;
  HeroSlot* hero_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QPushButton* setupHint_ = nullptr;
  QLabel* modelNote_ = nullptr;
  QLabel* soundNote_ = nullptr;
  QLabel* blocklistNote_ = nullptr;
  QPushButton* startService_ = nullptr;
  QLabel* startText_ = nullptr;
  QLabel* startError_ = nullptr;
  QLabel* waitingNote_ = nullptr;
  QLabel* statValues_[4] = {};
  QLabel* backlogIcon_ = nullptr;
  QLabel* backlogHeadline_ = nullptr;
  QLabel* backlogDetail_ = nullptr;
  QLabel* backlogTrend_ = nullptr;
  QWidget* backlogCard_ = nullptr;
  QWidget* backlogRoom_ = nullptr;
  QWidget* drainRoom_ = nullptr;
  QPushButton* drain_ = nullptr;
  QLabel* drainIcon_ = nullptr;
  QLabel* drainText_ = nullptr;
  CraftSpinner* drainSpinner_ = nullptr;
  QPushButton* pause_ = nullptr;
  QLabel* pauseIcon_ = nullptr;
  QLabel* pauseText_ = nullptr;
  QLabel* pausedNote_ = nullptr;
};

}  // namespace orlume::ui
