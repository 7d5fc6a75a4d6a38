// The recall panel's ask area: a hint while idle, a thinking row while the question runs, and
// the answer: the question, the time-window chip, the local-answer banner, the text with its
// citation markers as links, and the sources. It keeps no state; `show` rebuilds it from the
// recall model. Opening a marker or a source row calls onOpenCitation; a marker that names no
// citation does nothing. Main thread only.
#pragma once

#include <QTextBrowser>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "OrlumeCore/Search/RAGAnswer.hpp"
#include "orlume/AppCore/RecallViewModel.hpp"

class QVBoxLayout;

namespace orlume::ui {

class AskView : public QWidget {
  Q_OBJECT
 public:
  explicit AskView(QWidget* parent = nullptr);

  void show(const std::string& question, const app::RecallViewModel::AskStatus& status,
            const std::optional<RAGAnswer>& answer);

  std::function<void(const Citation&)> onOpenCitation;

  // The answer's text widget while an answer shows (for tests), else null.
  QTextBrowser* answerText() const { return answerText_; }
  // Opens a link of the answer text as a click on it would. The link is taken as written:
  // parsed as a URL, a number host would read as an IPv4 address.
  void openLink(const QString& href);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* hint(const QString& title, const QString& sub, const QString& symbol);
  QWidget* askedRow(const std::string& question);
  QWidget* answerScroll(const std::string& question, const RAGAnswer& answer);
  QWidget* sources(const RAGAnswer& answer);

  QVBoxLayout* layout_;
  QWidget* content_ = nullptr;
  QTextBrowser* answerText_ = nullptr;
  std::vector<Citation> citations_;
};

}  // namespace orlume::ui
