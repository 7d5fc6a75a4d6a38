#include "orlume/UI/RecallView.hpp"

#include <algorithm>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "orlume/AppCore/RecallPanelKeys.hpp"
#include "orlume/UI/CraftKit.hpp"
#include "orlume/UI/RecallWidgets.hpp"

namespace orlume::ui {

using app::RecallViewModel;
using Kind = RecallViewModel::Status::Kind;
using AskKind = RecallViewModel::AskStatus::Kind;

namespace {

// The search sign is drawn as lines: the sans face the panel draws in has no character for it.
const QString kSearchSign = QStringLiteral("magnifyingglass");

// `symbol` on `label`: the search sign drawn a little under the label's line height in its text
// colour, any other symbol as text.
void showSymbol(QLabel* label, const QString& symbol) {
  if (symbol != kSearchSign) {
    label->setText(symbol);
    return;
  }
  const int side = static_cast<int>(QFontMetrics(label->font()).height() * 0.8);
  label->setPixmap(craftSymbolPixmap(symbol, side, label->palette().color(label->foregroundRole())));
}

QFrame* hairline(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet("color: rgba(128,128,128,64);");
  line->setFixedHeight(1);
  return line;
}

QWidget* footerRow(QWidget* parent, int spacing) {
  auto* footer = new QFrame(parent);
  footer->setObjectName("footer");
  footer->setStyleSheet("QFrame#footer { border-top: 1px solid rgba(128,128,128,64); }");
  auto* row = new QHBoxLayout(footer);
  row->setContentsMargins(16, 9, 16, 9);
  row->setSpacing(spacing);
  return footer;
}

// The panel's edge: a rounded line that brightens whatever lies beneath it, above the content
// and taking no clicks.
class PanelOutline final : public QWidget {
 public:
  explicit PanelOutline(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setPen(QPen(QColor(255, 255, 255, 140), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  }
};

}  // namespace

RecallView::RecallView(std::shared_ptr<RecallViewModel> vm, QWidget* parent) : QWidget(parent), vm_(std::move(vm)) {
  setObjectName("recallView");
  setFixedWidth(panelWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(18, 15, 18, 15);
  bar->setSpacing(11);
  modeIcon_ = plainLabel(QString(), 16, this);
  modeIcon_->setObjectName("modeIcon");
  modeIcon_->setAlignment(Qt::AlignCenter);
  showSymbol(modeIcon_, kSearchSign);
  bar->addWidget(modeIcon_);
  field_ = new QLineEdit(this);
  field_->setObjectName("recallField");
  field_->setFrame(false);
  // The field is where every key typed into the view goes: a click on the view's other controls
  // (the Search/Ask toggle, the bar around it) leaves the keyboard with the field.
  setFocusProxy(field_);
  QFont big = field_->font();
  big.setPointSizeF(18);
  field_->setFont(big);
  // A plain field on the panel: no box of its own.
  QPalette plain = field_->palette();
  plain.setColor(QPalette::Base, Qt::transparent);
  field_->setPalette(plain);
  bar->addWidget(field_, 1);
  clear_ = new QPushButton(QStringLiteral("\u2715"), this);
  clear_->setObjectName("clearButton");
  clear_->setFlat(true);
  clear_->setFocusPolicy(Qt::NoFocus);
  clear_->setCursor(Qt::PointingHandCursor);
  clear_->setFixedSize(22, 22);
  clear_->setStyleSheet("QPushButton { border: none; background: transparent; color: palette(mid); }");
  bar->addWidget(clear_);
  modeToggle_ = new CapsuleSegmented(
      {{QStringLiteral("Search"), QVariant(static_cast<int>(RecallViewModel::Mode::search))},
       {QStringLiteral("Ask"), QVariant(static_cast<int>(RecallViewModel::Mode::ask))}},
      QVariant(static_cast<int>(RecallViewModel::Mode::search)),
      [this](const QVariant& chosen) { vm_->setMode(static_cast<RecallViewModel::Mode>(chosen.toInt())); }, this);
  modeToggle_->setObjectName("modeToggle");
  modeToggle_->setFixedWidth(138);
  modeToggle_->setToolTip(QStringLiteral("\u21E5  switch Search / Ask"));
  bar->addWidget(modeToggle_);
  auto* browse = new QPushButton(QStringLiteral("\u25A6"), this);
  browse->setObjectName("browseButton");
  browse->setFlat(true);
  browse->setFocusPolicy(Qt::NoFocus);
  browse->setCursor(Qt::PointingHandCursor);
  QFont browseFont = browse->font();
  browseFont.setPointSizeF(15);
  browseFont.setWeight(QFont::Medium);
  browse->setFont(browseFont);
  browse->setFixedSize(26, 26);
  browse->setStyleSheet("QPushButton { border: none; background: transparent; color: palette(mid); }");
  browse->setToolTip(QStringLiteral("Browse by day / week"));
  bar->addWidget(browse);
  column->addLayout(bar);
  column->addWidget(hairline(this));

  auto* stackHost = new QWidget(this);
  areas_ = new QStackedLayout(stackHost);

  resultsArea_ = new QWidget(stackHost);
  auto* results = new QVBoxLayout(resultsArea_);
  results->setContentsMargins(0, 0, 0, 0);
  results->setSpacing(0);
  hintBox_ = new QWidget(resultsArea_);
  auto* hintRow = new QHBoxLayout(hintBox_);
  hintRow->setContentsMargins(18, 22, 18, 22);
  hintRow->setSpacing(9);
  hintSymbol_ = plainLabel(QString(), 13, hintBox_);
  hintSymbol_->setForegroundRole(QPalette::PlaceholderText);
  hintRow->addWidget(hintSymbol_);
  hintLabel_ = plainLabel(QString(), 13, hintBox_);
  hintLabel_->setObjectName("hint");
  hintLabel_->setForegroundRole(QPalette::PlaceholderText);
  hintLabel_->setWordWrap(true);
  hintRow->addWidget(hintLabel_, 1);
  results->addWidget(hintBox_);
  list_ = new QScrollArea(resultsArea_);
  list_->setWidgetResizable(true);
  list_->setFrameShape(QFrame::NoFrame);
  // The rows fit the panel's width (their long lines end in "…"): the list scrolls only down.
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  listInner_ = new QWidget;
  rowsColumn_ = new QVBoxLayout(listInner_);
  rowsColumn_->setContentsMargins(8, 8, 8, 8);
  rowsColumn_->setSpacing(4);
  rowsColumn_->addStretch(1);
  list_->setWidget(listInner_);
  results->addWidget(list_, 1);
  resultsFooter_ = footerRow(resultsArea_, 18);
  auto* footRow = static_cast<QHBoxLayout*>(resultsFooter_->layout());
  footRow->addWidget(keyHint(QStringLiteral("\u2191\u2193"), QStringLiteral("navigate"), resultsFooter_));
  footRow->addWidget(keyHint(QStringLiteral("\u23CE"), QStringLiteral("peek"), resultsFooter_));
  footRow->addWidget(keyHint(QStringLiteral("Ctrl\u23CE"), QStringLiteral("open in window"), resultsFooter_));
  footRow->addStretch(1);
  footRow->addWidget(keyHint(QStringLiteral("esc"), QStringLiteral("close"), resultsFooter_));
  results->addWidget(resultsFooter_);
  results->addStretch(0);
  areas_->addWidget(resultsArea_);

  askArea_ = new QWidget(stackHost);
  auto* ask = new QVBoxLayout(askArea_);
  ask->setContentsMargins(0, 0, 0, 0);
  ask->setSpacing(0);
  askView_ = new AskView(askArea_);
  askView_->onOpenCitation = [this](const Citation& citation) {
    if (onOpenCitation) onOpenCitation(citation);
  };
  ask->addWidget(askView_, 1);
  QWidget* askFooter = footerRow(askArea_, 16);
  auto* askRow = static_cast<QHBoxLayout*>(askFooter->layout());
  askRow->addWidget(keyHint(QStringLiteral("\u23CE"), QStringLiteral("ask"), askFooter));
  askRow->addWidget(keyHint(QStringLiteral("\u21E5"), QStringLiteral("search"), askFooter));
  askRow->addStretch(1);
  disclosure_ = plainLabel(QString(), 10.5, askFooter);
  disclosure_->setObjectName("askDisclosure");
  disclosure_->setForegroundRole(QPalette::PlaceholderText);
  askRow->addWidget(disclosure_);
  QWidget* askEscape = keyHint(QStringLiteral("esc"), QStringLiteral("close"), askFooter);
  askEscapeLabel_ = askEscape->findChildren<QLabel*>().back();
  askEscapeLabel_->setObjectName("askEscapeLabel");
  askRow->addWidget(askEscape);
  ask->addWidget(askFooter);
  areas_->addWidget(askArea_);

  peekArea_ = new QWidget(stackHost);
  peekColumn_ = new QVBoxLayout(peekArea_);
  peekColumn_->setContentsMargins(0, 0, 0, 0);
  areas_->addWidget(peekArea_);
  column->addWidget(stackHost, 1);

  connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
    vm_->setQuery(text.toStdString());
    vm_->queryChanged();
  });
  connect(clear_, &QPushButton::clicked, this, [this] { vm_->reset(); });
  connect(browse, &QPushButton::clicked, this, [this] {
    if (onBrowse) onBrowse();
  });
  outline_ = new PanelOutline(this);
  observing_ = vm_->observers().add([this] { refresh(); });
  refresh();
}

void RecallView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  outline_->setGeometry(rect());
  outline_->raise();
}

RecallView::~RecallView() { vm_->observers().remove(observing_); }

int RecallView::targetHeight() const {
  if (vm_->peek()) return tallHeight;
  if (vm_->mode() == RecallViewModel::Mode::search) {
    const Kind kind = vm_->status().kind;
    if (kind == Kind::results || (kind == Kind::searching && !vm_->moments().empty())) return tallHeight;
    if (kind == Kind::empty && !vm_->status().message.empty()) {
      // The note about waiting sound wraps below the one line of advice: grow by its lines
      // (showHint sized the hint for all of them), and by the half line of bottom margin the
      // compact height leaves out.
      const int oneLine = QFontMetrics(hintLabel_->font()).height();
      return std::min(tallHeight, compactHeight + std::max(0, hintLabel_->minimumHeight() - oneLine) + oneLine / 2);
    }
    return compactHeight;
  }
  const AskKind ask = vm_->askStatus().kind;
  return ask == AskKind::asking || ask == AskKind::answered ? tallHeight : compactHeight;
}

std::string RecallView::askDisclosure() const {
  // A local answer says so in its own banner, with the reason; the footer does not repeat it.
  if (vm_->askStatus().kind == AskKind::answered && vm_->answer() && vm_->answer()->synthesizedLocally) return {};
  // Nothing goes out without a language-model key; until that is known, nothing is claimed.
  if (!vm_->cloudModel()) return {};
  return *vm_->cloudModel() ? "redacted context \u2192 cloud model" : "no language-model key \u2014 answers stay here";
}

std::vector<MomentRow*> RecallView::rows() const { return rows_; }

QString RecallView::hintText() const { return hintBox_->isHidden() ? QString() : hintLabel_->text(); }

void RecallView::showHint(const QString& text, const QString& symbol) {
  hintLabel_->setText(text);
  // A hint that wraps keeps all its lines; the results area would give it the height of one.
  hintLabel_->setMinimumHeight(hintLabel_->heightForWidth(panelWidth - 2 * 18 - 9 - hintSymbol_->sizeHint().width()));
  hintBox_->setMinimumHeight(hintLabel_->minimumHeight() + 2 * 22);
  showSymbol(hintSymbol_, symbol);
  hintBox_->setVisible(true);
  list_->setVisible(false);
  resultsFooter_->setVisible(false);
}

void RecallView::rebuildRows() {
  std::vector<std::string> ids;
  for (const auto& m : vm_->moments()) ids.push_back(m.id);
  if (ids != shownIds_) {
    for (MomentRow* row : rows_) {
      rowsColumn_->removeWidget(row);
      row->deleteLater();
    }
    rows_.clear();
    for (const auto& moment : vm_->moments()) {
      auto* row = new MomentRow(moment, false, listInner_);
      row->onClick = [this, moment] { vm_->openPeek(moment); };
      rowsColumn_->insertWidget(static_cast<int>(rows_.size()), row);
      rows_.push_back(row);
    }
    shownIds_ = ids;
  }
  for (MomentRow* row : rows_) row->setSelected(vm_->selection() && *vm_->selection() == row->momentId());
}

void RecallView::refresh() {
  const bool ask = vm_->mode() == RecallViewModel::Mode::ask;
  modeIcon_->setStyleSheet(ask ? "color: rgb(237,166,46);" : "");
  showSymbol(modeIcon_, ask ? QStringLiteral("\u2726") : kSearchSign);
  field_->setPlaceholderText(ask ? QStringLiteral("Ask about your past\u2026") : QStringLiteral("Search your past\u2026"));
  const QString query = QString::fromStdString(vm_->query());
  if (field_->text() != query) field_->setText(query);
  if (shownMode_ && *shownMode_ != vm_->mode()) field_->selectAll();
  shownMode_ = vm_->mode();
  clear_->setVisible(!vm_->query().empty());
  modeToggle_->setSelection(QVariant(static_cast<int>(vm_->mode())));

  if (vm_->peek()) {
    if (!peek_ || peek_->momentId() != vm_->peek()->id) {
      if (peek_) {
        peekColumn_->removeWidget(peek_);
        peek_->hide();
        peek_->deleteLater();
      }
      PeekActions actions = peekActions;
      const app::MomentGroup moment = *vm_->peek();
      actions.onBack = [this] { vm_->closePeek(); };
      actions.onOpenWindow = [this, moment] {
        if (onOpenWindow) onOpenWindow(moment);
      };
      peek_ = new PeekView(moment, actions, peekArea_);
      peekColumn_->addWidget(peek_);
    }
    areas_->setCurrentWidget(peekArea_);
  } else {
    if (peek_) {
      // Later, not now: the peek's own back button may be what closed it.
      peekColumn_->removeWidget(peek_);
      peek_->hide();
      peek_->deleteLater();
      peek_ = nullptr;
    }
    if (ask) {
      const auto inputs = std::make_tuple(vm_->query(), vm_->askStatus(), vm_->answer());
      if (!shownAsk_ || *shownAsk_ != inputs) {
        askView_->show(vm_->query(), vm_->askStatus(), vm_->answer());
        shownAsk_ = inputs;
      }
      // Escape first clears an answer (or stops a question), and only then closes the panel.
      app::RecallKeyState keys;
      keys.mode = app::RecallKeyState::Mode::ask;
      keys.answerPresent = vm_->answer().has_value();
      keys.asking = vm_->askStatus().kind == AskKind::asking;
      askEscapeLabel_->setText(QString::fromUtf8(app::escapeLabel(keys)));
      const std::string disclosure = askDisclosure();
      disclosure_->setText(QStringLiteral("\u2601  ") + QString::fromStdString(disclosure));
      disclosure_->setVisible(!disclosure.empty());
      areas_->setCurrentWidget(askArea_);
    } else {
      const auto& status = vm_->status();
      rebuildRows();
      const bool listShown = status.kind == Kind::results || (status.kind == Kind::searching && !vm_->moments().empty());
      if (listShown) {
        hintBox_->setVisible(false);
        list_->setVisible(true);
        resultsFooter_->setVisible(true);
      } else if (status.kind == Kind::searching) {
        showHint(QStringLiteral("Searching\u2026"), kSearchSign);
      } else if (status.kind == Kind::idle) {
        showHint(QStringLiteral("Type to search what you saw and heard."), QStringLiteral("\u21BA"));
      } else if (status.kind == Kind::empty) {
        QString hint = QStringLiteral("No matches. Try fewer or different words.");
        if (!status.message.empty()) hint += QStringLiteral("\n") + QString::fromStdString(status.message);
        showHint(hint, QStringLiteral("?"));
      } else if (status.kind == Kind::error) {
        showHint(QString::fromStdString(status.message), QStringLiteral("\u26A0"));
      } else {
        showHint(QStringLiteral("No memory captured yet \u2014 the capture daemon hasn\u2019t created the database."),
                 QStringLiteral("\u2716"));
      }
      areas_->setCurrentWidget(resultsArea_);
    }
  }
  const int height = targetHeight();
  // Its own frame is the target height, content pinned to the top; the panel follows.
  if (this->height() != height) resize(panelWidth, height);
  if (height != reportedHeight_ && isVisible()) {
    reportedHeight_ = height;
    if (onHeight) onHeight(height);
  }
}

void RecallView::takeKeyboard() {
  field_->setFocus();
  field_->selectAll();
}

void RecallView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  takeKeyboard();
  // The first report comes even when the panel already has that height.
  reportedHeight_ = targetHeight();
  if (onHeight) onHeight(reportedHeight_);
}

}  // namespace orlume::ui
