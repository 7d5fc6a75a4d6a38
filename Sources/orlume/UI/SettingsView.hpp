// The settings window's content: the setup status with a way back into the wizard, the
// language-model key, the two texts that connect an outside assistant to the daemon's MCP
// server, start at login, updates (only when the app has an updater of its own), the plan, and
// the last action's error. It draws what the Qt-free SettingsModel decides and keeps no
// preference of its own. GUI thread only.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "orlume/AppCore/SettingsModel.hpp"

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QPropertyAnimation;

namespace orlume::app {
class UpdateController;
}

namespace orlume::ui {

class SeenWatch;

class BackgroundSlot;
class ChipSlot;
class HeroSlot;

class SettingsView final : public QWidget {
 public:
  // `onDone` closes the window; `onOpenSetup` opens the setup wizard. `updates`, when given,
  // adds the "Updates" card; it must outlive the view.
  SettingsView(std::shared_ptr<app::SettingsModel> settings, std::function<void()> onDone,
               std::function<void()> onOpenSetup, QWidget* parent = nullptr, app::UpdateController* updates = nullptr);
  ~SettingsView() override;

  app::SettingsModel& settings() { return *settings_; }
  // The controls, for the app's own tests.
  QPushButton* doneButton() const { return done_; }
  QPushButton* setupButton() const { return setup_; }
  QLineEdit* keyField() const { return keyField_; }
  QPushButton* saveKeyButton() const { return saveKey_; }
  QPushButton* removeKeyButton() const { return removeKey_; }
  // What a key sends, said beside the key field.
  QLabel* keyFormNote() const { return keyFormNote_; }
  QPushButton* copyCommandButton() const { return copyCommand_; }
  QPushButton* copyJsonButton() const { return copyJson_; }
  QLabel* commandText() const { return command_; }
  QLabel* jsonText() const { return json_; }
  QWidget* copiedNote() const { return copied_; }
  QCheckBox* captureAtLoginSwitch() const { return captureSwitch_; }
  QCheckBox* autoUpdateSwitch() const { return autoUpdateSwitch_; }
  QWidget* updatesCard() const { return updatesCard_; }
  QLabel* startupNote() const { return startupNote_; }
  QLabel* errorBanner() const { return errorText_; }
  const std::vector<QLabel*>& setupTitles() const { return setupTitles_; }
  const std::vector<ChipSlot*>& setupChips() const { return setupChips_; }
  HeroSlot* setupHero() const { return setupHero_; }
  const std::vector<QLabel*>& setupDetails() const { return setupDetails_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render();
  void copy(const QString& text);
  void showCopied(bool visible);

  std::shared_ptr<app::SettingsModel> settings_;
  std::function<void()> onDone_;
  std::function<void()> onOpenSetup_;
  app::UpdateController* updates_;
  int listener_ = 0;
  SeenWatch* seen_ = nullptr;  // made once the view is in its window
  bool autoUpdate_ = true;

  BackgroundSlot* background_ = nullptr;
  QPushButton* done_ = nullptr;
  HeroSlot* setupHero_ = nullptr;
  QWidget* setupPanel_ = nullptr;  // the raised panel the setup rows stand on
  std::vector<QHBoxLayout*> setupRows_;
  std::vector<QLabel*> setupTitles_;
  std::vector<ChipSlot*> setupChips_;
  std::vector<QLabel*> setupDetails_;
  QPushButton* setup_ = nullptr;
  ChipSlot* keyChip_ = nullptr;
  // Each chip wraps its words where its row leaves it less room than its words need.
  void fitChips();
  QWidget* keyForm_ = nullptr;
  QLineEdit* keyField_ = nullptr;
  QLabel* keyFormNote_ = nullptr;
  QPushButton* saveKey_ = nullptr;
  QPushButton* cancelKey_ = nullptr;
  QPushButton* removeKey_ = nullptr;
  QWidget* keySummary_ = nullptr;
  QLabel* command_ = nullptr;
  QLabel* json_ = nullptr;
  QPushButton* copyCommand_ = nullptr;
  QPushButton* copyJson_ = nullptr;
  QWidget* copied_ = nullptr;
  QGraphicsOpacityEffect* copiedOpacity_ = nullptr;
  QPropertyAnimation* copiedFade_ = nullptr;
  QLabel* startupNote_ = nullptr;
  QLabel* blockedNote_ = nullptr;
  QLabel* appSubtitle_ = nullptr;
  QWidget* toggles_ = nullptr;
  QCheckBox* captureSwitch_ = nullptr;
  QLabel* captureSubtitle_ = nullptr;
  ChipSlot* captureChip_ = nullptr;
  QCheckBox* appSwitch_ = nullptr;
  ChipSlot* appChip_ = nullptr;
  QWidget* devNote_ = nullptr;
  QLabel* devTitle_ = nullptr;
  QWidget* updatesCard_ = nullptr;
  QCheckBox* autoUpdateSwitch_ = nullptr;
  QWidget* error_ = nullptr;
  QLabel* errorText_ = nullptr;
};

}  // namespace orlume::ui
