// One recalled moment in the recall panel: a result row (when, in which apps, how many screen
// and spoken hits, the first three snippets) and the peek that replaces the list to show one
// moment whole: its frame, app and window, the entities around it and a card per hit. Both
// show a moment they are given and read nothing themselves. Main thread only.
#pragma once

#include <QFrame>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orlume/AppCore/AudioPlayer.hpp"
#include "orlume/AppCore/EntityChips.hpp"
#include "orlume/AppCore/FrameStore.hpp"
#include "orlume/AppCore/MomentDetailModel.hpp"
#include "orlume/AppCore/RecallViewModel.hpp"

class QLabel;
class QVBoxLayout;

namespace orlume::ui {

class MomentRow : public QFrame {
  Q_OBJECT
 public:
  MomentRow(const app::MomentGroup& moment, bool selected, QWidget* parent = nullptr);
  void setSelected(bool selected);
  const std::string& momentId() const { return momentId_; }
  std::function<void()> onClick;

  // "2 screen · 1 spoken"; empty without hits of either kind.
  static std::string countLabel(const app::MomentGroup& moment);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::string momentId_;
};

struct PeekActions {
  std::function<void()> onBack;
  std::function<void()> onOpenWindow;
  // The chips of [start, end]; `done` runs on the main thread, with an empty list on failure.
  std::function<void(int64_t start, int64_t end, std::function<void(std::vector<app::EntityChip>)> done)> loadEntities;
  std::function<void(const app::EntityChip&)> onOpenEntity;
  // The app's frame cache, for the frame thumbnail; none shows no frame.
  std::shared_ptr<app::FrameStore> frames;
  // The app's one-segment player: spoken hits play from where they were said, and the peek
  // going away silences its clip. None shows no play buttons.
  std::shared_ptr<app::AudioPlayer> audio;
};

class PeekView : public QWidget {
  Q_OBJECT
 public:
  PeekView(const app::MomentGroup& moment, PeekActions actions, QWidget* parent = nullptr);
  ~PeekView() override;
  const std::string& momentId() const { return moment_.id; }
  // The chip names shown now (tests).
  std::vector<std::string> chipNames() const;

 private:
  void showChips(const std::vector<app::EntityChip>& chips);

  app::MomentGroup moment_;
  PeekActions actions_;
  QVBoxLayout* column_ = nullptr;
  QWidget* chipRow_ = nullptr;
  std::vector<app::EntityChip> chips_;
  // Loads hold this weakly: a result for a peek that is gone, or for another moment, is dropped.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace orlume::ui
