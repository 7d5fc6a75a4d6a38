// The setup wizard's window content: the top bar with Back and the step dots, the page of the
// current step, and the bottom bar with the last action's error, the step's button and its
// hint. It draws what the Qt-free SetupWizard and SetupPages decide and forwards every press to
// them; it keeps no state of its own. GUI thread only.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>

#include "orlume/AppCore/SetupPages.hpp"
#include "orlume/AppCore/SetupWizard.hpp"

namespace orlume::ui {

class HeroView;
class ChipView;
class RingView;
class StepDotsView;

class OnboardingView final : public QWidget {
 public:
  // `onDone` runs when the user finishes on the last step; the host closes the window.
  OnboardingView(std::shared_ptr<app::SetupWizard> wizard, std::function<void()> onDone, QWidget* parent = nullptr);
  ~OnboardingView() override;

  app::SetupWizard& wizard() { return *wizard_; }
  // The controls, for the app's own tests.
  QPushButton* primaryButton() const { return primary_; }
  QPushButton* backButton() const { return back_; }
  QPushButton* reviewButton() const { return review_; }
  QPushButton* saveKeyButton() const { return saveKey_; }
  QPushButton* removeKeyButton() const { return removeKey_; }
  QLineEdit* keyField() const { return keyField_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* hintLabel() const { return hint_; }
  QLabel* errorLabel() const { return error_; }
  QLabel* chipLabel() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void render();
  void renderModelRows(const std::vector<app::ModelRowLook>& rows);

  std::shared_ptr<app::SetupWizard> wizard_;
  std::function<void()> onDone_;
  int listener_ = 0;

  QPushButton* back_ = nullptr;
  StepDotsView* dots_ = nullptr;
  HeroView* hero_ = nullptr;
  RingView* ring_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* body_ = nullptr;
  QWidget* chipBox_ = nullptr;
  ChipView* chip_ = nullptr;
  QLabel* note_ = nullptr;
  QWidget* cards_ = nullptr;
  QLabel* keyringNote_ = nullptr;
  QWidget* modelRows_ = nullptr;
  QVBoxLayout* modelRowsLayout_ = nullptr;
  QWidget* keyForm_ = nullptr;
  QLineEdit* keyField_ = nullptr;
  QPushButton* saveKey_ = nullptr;
  QPushButton* removeKey_ = nullptr;
  QPushButton* review_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* primary_ = nullptr;
  QLabel* hint_ = nullptr;
};

}  // namespace orlume::ui
