// The setup wizard's window content: the top bar with Back and the step dots, the page of the
// current step, and the bottom bar with the last action's error, the step's button and its
// hint, over a background glowing in the step's colour. It draws what the Qt-free SetupWizard
// and SetupPages decide and forwards every press to them; of its own it keeps only what its
// animations need. A change of step slides the new page in from the trailing edge while the
// old one slides out toward the leading edge, both fading. GUI thread only.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "orlume/AppCore/SetupPages.hpp"
#include "orlume/AppCore/SetupWizard.hpp"

class QVariantAnimation;

namespace orlume::ui {

class HeroSlot;
class ChipSlot;
class RingView;
class StepDotsView;
class PageTransition;
class ProminentButton;
class BackgroundSlot;

class OnboardingView final : public QWidget {
 public:
  // `onDone` runs when the user finishes on the last step; the host closes the window.
  OnboardingView(std::shared_ptr<app::SetupWizard> wizard, std::function<void()> onDone, QWidget* parent = nullptr);
  ~OnboardingView() override;

  app::SetupWizard& wizard() { return *wizard_; }
  // The controls, for the app's own tests.
  QPushButton* primaryButton() const;
  QPushButton* backButton() const { return back_; }
  QPushButton* secondaryButton() const { return secondary_; }
  QPushButton* reviewButton() const { return review_; }
  QPushButton* saveKeyButton() const { return saveKey_; }
  QPushButton* removeKeyButton() const { return removeKey_; }
  QLineEdit* keyField() const { return keyField_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* bodyLabel() const { return body_; }
  QLabel* hintLabel() const { return hint_; }
  QLabel* errorLabel() const { return error_; }
  QLabel* chipLabel() const;
  HeroSlot* heroSlot() const { return hero_; }
  StepDotsView* dotsView() const { return dots_; }
  RingView* ring() const { return ring_; }
  // The models page's rows, one per model.
  QWidget* modelRows() const { return modelRows_; }
  // The step whose page is on screen, and whether a page change is still moving.
  std::optional<app::SetupStep> shownStep() const { return shownStep_; }
  bool isTurningPage() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void render();
  // The page and the controls under it need more than the window's height at times (a failed
  // download's reason and an error under the model rows): the ring gives up its room first,
  // down to a smaller ring, and goes when even that does not fit, so that no row is squeezed,
  // cut off or runs into the button.
  void fitPageIntoWindow();
  // Lays the body, the note and the hint out at `width` (the note 40 points narrower).
  void setWordWidths(int width);
  void renderModelRows(const std::vector<app::ModelRowLook>& rows);
  // The rows built last, and whether the service had reported then: rows that would come out
  // the same are kept (their spinners turning on), not built again at every read.
  std::optional<std::pair<bool, std::vector<app::ModelRowLook>>> shownRows_;

  std::shared_ptr<app::SetupWizard> wizard_;
  std::function<void()> onDone_;
  int listener_ = 0;
  std::optional<app::SetupStep> shownStep_;

  BackgroundSlot* background_ = nullptr;
  QPushButton* back_ = nullptr;
  StepDotsView* dots_ = nullptr;
  QWidget* page_ = nullptr;
  QWidget* top_ = nullptr;
  QWidget* bottom_ = nullptr;
  PageTransition* transition_ = nullptr;
  HeroSlot* hero_ = nullptr;
  RingView* ring_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* body_ = nullptr;
  QWidget* chipBox_ = nullptr;
  ChipSlot* chip_ = nullptr;
  QWidget* noteBox_ = nullptr;
  QLabel* note_ = nullptr;
  QWidget* cards_ = nullptr;
  QWidget* keyringNote_ = nullptr;
  QLabel* keyringText_ = nullptr;
  QWidget* modelRows_ = nullptr;
  QVBoxLayout* modelRowsLayout_ = nullptr;
  ChipSlot* modelsWaiting_ = nullptr;
  QWidget* keyBox_ = nullptr;
  QWidget* keyForm_ = nullptr;
  QLineEdit* keyField_ = nullptr;
  QPushButton* saveKey_ = nullptr;
  QPushButton* removeKey_ = nullptr;
  QWidget* reviewBox_ = nullptr;
  QPushButton* review_ = nullptr;
  QLabel* error_ = nullptr;
  ProminentButton* primary_ = nullptr;
  QPushButton* secondary_ = nullptr;  // "Continue without transcription" and the like
  QLabel* hint_ = nullptr;
};

}  // namespace orlume::ui
