// The content of the recall panel: a search bar (mode icon, field, clear button, Search/Ask
// toggle, browse button), a hairline, and below it the results, the ask area or the peek of one
// moment. It draws the recall model's state and calls its operations; every action that leaves
// the panel goes to a closure of the host. It handles no keys besides typing: Tab, Return,
// Escape and the arrows belong to the host's key handling. Main thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "orlume/AppCore/RecallViewModel.hpp"
#include "orlume/UI/AskView.hpp"
#include "orlume/UI/MomentRowView.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace orlume::ui {

class CapsuleSegmented;

class RecallView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int compactHeight = 124;
  static constexpr int tallHeight = 540;
  static constexpr int panelWidth = 620;
  // The view is as tall as its target height, whatever holds it.
  QSize sizeHint() const override { return {panelWidth, targetHeight()}; }

  RecallView(std::shared_ptr<app::RecallViewModel> vm, QWidget* parent = nullptr);

  // Closures of the host.
  std::function<void(const app::MomentGroup&)> onOpenWindow;
  std::function<void()> onBrowse;
  std::function<void(const Citation&)> onOpenCitation;
  std::function<void(int height)> onHeight;
  // What the peek needs: chips, frames, the one-segment player.
  PeekActions peekActions;

  // The height the panel should have for the model's state now.
  int targetHeight() const;
  // "redacted context → cloud model" while a language-model key is at hand, "no language-model
  // key — answers stay here" without one, nothing until that is known or while a local answer
  // shows (its banner says so).
  std::string askDisclosure() const;

  ~RecallView() override;
  // Redraws from the model; it runs after every change of the model.
  void refresh();

  // The keyboard to the field with the last query selected, so that what the user types next
  // replaces it; the query stays for Return or the arrow keys. Each time the panel opens.
  void takeKeyboard();

  QLineEdit* field() const { return field_; }
  CapsuleSegmented* modeToggle() const { return modeToggle_; }
  AskView* askView() const { return askView_; }
  PeekView* peekView() const { return peek_; }
  // The result rows shown now, in order (tests).
  std::vector<MomentRow*> rows() const;
  // The hint's text while the results area shows one (tests).
  QString hintText() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuildRows();
  void showHint(const QString& text, const QString& symbol);

  std::shared_ptr<app::RecallViewModel> vm_;
  app::ChangeObservers::Token observing_ = 0;
  QLabel* modeIcon_;
  QLineEdit* field_;
  QPushButton* clear_;
  CapsuleSegmented* modeToggle_;
  QWidget* outline_;
  QStackedLayout* areas_;
  QWidget* resultsArea_;
  QScrollArea* list_;
  QWidget* listInner_;
  QVBoxLayout* rowsColumn_;
  QWidget* hintBox_;
  QLabel* hintSymbol_;
  QLabel* hintLabel_;
  QWidget* resultsFooter_;
  QWidget* askArea_;
  AskView* askView_;
  QLabel* disclosure_;
  QLabel* askEscapeLabel_;  // what Escape does in the ask area now
  QWidget* peekArea_;
  QVBoxLayout* peekColumn_;
  PeekView* peek_ = nullptr;
  std::vector<MomentRow*> rows_;
  std::vector<std::string> shownIds_;
  int reportedHeight_ = -1;
  bool updatingField_ = false;
  // The mode the field last showed: a switch selects the field's words, so that a question typed
  // after search words replaces them (and a key that moves the cursor keeps them).
  std::optional<app::RecallViewModel::Mode> shownMode_;
  // The ask area's last inputs: it is rebuilt only when one of them changes.
  std::optional<std::tuple<std::string, app::RecallViewModel::AskStatus, std::optional<RAGAnswer>>> shownAsk_;
};

}  // namespace orlume::ui
