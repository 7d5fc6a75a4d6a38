#include "orlume/UI/OnboardingView.hpp"

#include <QHBoxLayout>
#include <algorithm>
#include <QPainter>
#include <QPainterPath>

#include "orlume/AppCore/SetupPages.hpp"
#include "orlume/UI/SetupVisuals.hpp"

namespace orlume::ui {

using namespace app;

class StepDotsView final : public QWidget {
 public:
  explicit StepDotsView(QWidget* parent) : QWidget(parent) { setFixedHeight(22); }
  void set(std::vector<DotLook> dots, Accent accent, bool visible) {
    dots_ = std::move(dots);
    accent_ = accent;
    visible_ = visible;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!visible_ || dots_.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    int width = 0;
    for (DotLook dot : dots_) width += (dot == DotLook::current ? 22 : 7) + 7;
    int x = (this->width() - (width - 7)) / 2;
    const int y = (height() - 7) / 2;
    for (DotLook dot : dots_) {
      const int w = dot == DotLook::current ? 22 : 7;
      QColor colour = dot == DotLook::current ? accentColor(accent_)
                      : dot == DotLook::passed ? QColor(52, 199, 89, 140)
                                               : QColor(0, 0, 0, 31);
      p.setBrush(colour);
      p.setPen(Qt::NoPen);
      p.drawRoundedRect(QRectF(x, y, w, 7), 3.5, 3.5);
      x += w + 7;
    }
  }

 private:
  std::vector<DotLook> dots_;
  Accent accent_ = Accent::blue;
  bool visible_ = false;
};

namespace {

QWidget* miniCard(QWidget* parent) {
  QFrame* card = makeCard(parent);
  card->setFixedSize(150, 92);
  auto* layout = new QVBoxLayout(card);
  layout->setAlignment(Qt::AlignCenter);
  layout->addWidget(plainLabel(QString(), 19), 0, Qt::AlignHCenter);
  layout->addWidget(plainLabel(QString(), 9, true), 0, Qt::AlignHCenter);
  return card;
}

void setMiniCard(QWidget* card, const MiniCard& content) {
  auto labels = card->findChildren<QLabel*>();
  if (labels.size() < 2) return;
  labels[0]->setText(symbolGlyph(content.symbol));
  labels[0]->setStyleSheet(QStringLiteral("color: %1;").arg(accentColor(Accent::blue).name()));
  labels[1]->setText(toQString(content.text));
  labels[1]->setAlignment(Qt::AlignCenter);
}

}  // namespace

OnboardingView::OnboardingView(std::shared_ptr<SetupWizard> wizard, std::function<void()> onDone, QWidget* parent)
    : QWidget(parent), wizard_(std::move(wizard)), onDone_(std::move(onDone)) {
  setFixedSize(720, 620);
  useLightAppearance(this);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(44, 22, 44, 24);
  column->setSpacing(0);

  // Top bar: Back at the leading edge, the dots centred over the whole width.
  auto* top = new QWidget(this);
  top->setFixedHeight(22);
  auto* topLayout = new QHBoxLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  back_ = new QPushButton(QStringLiteral("\u2039 Back"), top);
  back_->setFlat(true);
  back_->setStyleSheet(QStringLiteral("QPushButton { border: none; color: rgba(0,0,0,0.55); font-size: 12px; }"));
  dots_ = new StepDotsView(top);
  topLayout->addWidget(back_);
  topLayout->addWidget(dots_, 1);
  topLayout->addSpacing(back_->sizeHint().width());
  column->addWidget(top);
  column->addStretch(1);

  auto* page = new QWidget(this);
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->setSpacing(0);
  pageLayout->setAlignment(Qt::AlignHCenter);
  hero_ = new HeroView(152, page);
  ring_ = new RingView(page);
  pageLayout->addWidget(hero_, 0, Qt::AlignHCenter);
  pageLayout->addWidget(ring_, 0, Qt::AlignHCenter);
  pageLayout->addSpacing(26);
  title_ = plainLabel(QString(), 20, false, page);
  QFont titleFont = title_->font();
  titleFont.setBold(true);
  title_->setFont(titleFont);
  title_->setAlignment(Qt::AlignCenter);
  title_->setFixedWidth(600);
  pageLayout->addWidget(title_, 0, Qt::AlignHCenter);
  pageLayout->addSpacing(10);
  body_ = new QLabel(page);
  body_->setTextFormat(Qt::RichText);  // our own constants; every piece is escaped first
  body_->setWordWrap(true);
  body_->setAlignment(Qt::AlignCenter);
  body_->setFixedWidth(460);
  body_->setStyleSheet(QStringLiteral("color: rgba(0,0,0,0.6); font-size: 13px;"));
  pageLayout->addWidget(body_, 0, Qt::AlignHCenter);
  // The chip's gap above it goes with it when a page has none.
  chipBox_ = new QWidget(page);
  auto* chipLayout = new QVBoxLayout(chipBox_);
  chipLayout->setContentsMargins(0, 22, 0, 0);
  chip_ = new ChipView(chipBox_);
  chipLayout->addWidget(chip_, 0, Qt::AlignHCenter);
  pageLayout->addWidget(chipBox_, 0, Qt::AlignHCenter);
  note_ = plainLabel(QString(), 9, true, page);
  note_->setAlignment(Qt::AlignCenter);
  note_->setFixedWidth(460);
  pageLayout->addWidget(note_, 0, Qt::AlignHCenter);

  cards_ = new QWidget(page);
  auto* cardsLayout = new QHBoxLayout(cards_);
  cardsLayout->setSpacing(12);
  for (int i = 0; i < 3; ++i) cardsLayout->addWidget(miniCard(cards_));
  pageLayout->addWidget(cards_, 0, Qt::AlignHCenter);
  keyringNote_ = new QLabel(page);
  keyringNote_->setTextFormat(Qt::RichText);  // our own constant, escaped
  keyringNote_->setWordWrap(true);
  keyringNote_->setFixedWidth(480);
  keyringNote_->setStyleSheet(QStringLiteral("background: white; border-radius: 10px; padding: 12px; "
                                             "color: rgba(0,0,0,0.6); font-size: 11px;"));
  pageLayout->addSpacing(14);
  pageLayout->addWidget(keyringNote_, 0, Qt::AlignHCenter);

  modelRows_ = new QWidget(page);
  modelRows_->setMaximumWidth(400);
  modelRows_->setMinimumWidth(400);
  modelRowsLayout_ = new QVBoxLayout(modelRows_);
  modelRowsLayout_->setSpacing(6);
  modelRowsLayout_->setContentsMargins(0, 18, 0, 0);
  pageLayout->addWidget(modelRows_, 0, Qt::AlignHCenter);

  keyForm_ = new QWidget(page);
  auto* keyLayout = new QHBoxLayout(keyForm_);
  keyLayout->setSpacing(8);
  keyField_ = new QLineEdit(keyForm_);
  keyField_->setEchoMode(QLineEdit::Password);
  keyField_->setPlaceholderText(QStringLiteral("Fireworks API key"));
  keyField_->setFixedWidth(260);
  saveKey_ = new QPushButton(QStringLiteral("Save"), keyForm_);
  styleSoft(saveKey_);
  keyLayout->addWidget(keyField_);
  keyLayout->addWidget(saveKey_);
  pageLayout->addWidget(keyForm_, 0, Qt::AlignHCenter);
  removeKey_ = new QPushButton(QStringLiteral("Remove key"), page);
  styleSoft(removeKey_);
  pageLayout->addWidget(removeKey_, 0, Qt::AlignHCenter);
  review_ = new QPushButton(QStringLiteral("Review remaining steps"), page);
  styleSoft(review_);
  pageLayout->addWidget(review_, 0, Qt::AlignHCenter);
  column->addWidget(page);
  column->addStretch(1);

  auto* bottom = new QWidget(this);
  auto* bottomLayout = new QVBoxLayout(bottom);
  bottomLayout->setSpacing(10);
  bottomLayout->setAlignment(Qt::AlignHCenter);
  error_ = plainLabel(QString(), 9, false, bottom);
  error_->setStyleSheet(QStringLiteral("color: #d9730d; font-size: 11.5px;"));
  error_->setAlignment(Qt::AlignCenter);
  error_->setFixedWidth(480);
  primary_ = new QPushButton(bottom);
  hint_ = plainLabel(QString(), 9, true, bottom);
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setFixedWidth(460);
  hint_->setTextInteractionFlags(Qt::TextSelectableByMouse);  // commands to copy into a terminal
  bottomLayout->addWidget(error_, 0, Qt::AlignHCenter);
  bottomLayout->addWidget(primary_, 0, Qt::AlignHCenter);
  bottomLayout->addWidget(hint_, 0, Qt::AlignHCenter);
  column->addWidget(bottom);

  QObject::connect(back_, &QPushButton::clicked, this, [this] { wizard_->back(); });
  QObject::connect(primary_, &QPushButton::clicked, this, [this] { wizard_->performPrimary(onDone_); });
  QObject::connect(review_, &QPushButton::clicked, this,
                   [this] { wizard_->go(nextStep(SetupStep::welcome, wizard_->values())); });
  QObject::connect(keyField_, &QLineEdit::textEdited, this,
                   [this](const QString& text) { wizard_->setSynthesisKeyInput(text.toStdString()); });
  QObject::connect(saveKey_, &QPushButton::clicked, this, [this] { wizard_->saveKey(); });
  QObject::connect(removeKey_, &QPushButton::clicked, this, [this] { wizard_->model().removeSynthesisKey(); });

  listener_ = wizard_->listeners().add([this] { render(); });
  render();
}

OnboardingView::~OnboardingView() { wizard_->listeners().remove(listener_); }

QLabel* OnboardingView::chipLabel() const { return chip_; }

void OnboardingView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  wizard_->appear();
}

namespace {

// A wrapped label placed with an alignment gets no height for its width from the layout; it is
// given the height its text needs at its fixed width.
void fitHeight(QLabel* label) { label->setFixedHeight(std::max(0, label->heightForWidth(label->width()))); }

}  // namespace

void OnboardingView::renderModelRows(const std::vector<ModelRowLook>& rows) {
  while (QLayoutItem* item = modelRowsLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const auto& row : rows) {
    QFrame* card = makeCard(modelRows_);
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(14, 7, 14, 7);
    layout->setSpacing(8);
    QString icon;
    QString colour;
    switch (row.icon) {
      case ModelRowLook::Icon::present: icon = QStringLiteral("\u2714"); colour = QStringLiteral("#1f9d55"); break;
      case ModelRowLook::Icon::failed: icon = QStringLiteral("\u26A0"); colour = QStringLiteral("#d9730d"); break;
      case ModelRowLook::Icon::downloading: icon = QStringLiteral("\u21BB"); colour = QStringLiteral("#2f6fde"); break;
      case ModelRowLook::Icon::waiting: icon = QStringLiteral("\u25CC"); colour = QStringLiteral("#999999"); break;
    }
    QLabel* iconLabel = plainLabel(icon, 9, false, card);
    iconLabel->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    iconLabel->setWordWrap(false);
    layout->addWidget(iconLabel);
    QLabel* name = plainLabel(toQString(row.name), 9, true, card);
    name->setWordWrap(false);
    layout->addWidget(name);
    layout->addStretch(1);
    QLabel* trailing = plainLabel(toQString(row.trailing), 9, true, card);
    trailing->setWordWrap(false);
    layout->addWidget(trailing);
    modelRowsLayout_->addWidget(card);
  }
}

void OnboardingView::render() {
  const SetupStep step = wizard_->step();
  const OnboardingValues& values = wizard_->values();
  const SetupPage page = SetupPages::page(step, values);

  back_->setVisible(showsBack(step));
  dots_->set(stepDots(step, values), accent(step), dotsVisible(step));

  hero_->setVisible(page.hero.has_value());
  if (page.hero) hero_->set(page.hero->symbol, page.hero->accent, page.hero->done, page.hero->busy);
  ring_->setVisible(step == SetupStep::models);
  ring_->set(page.fraction, page.ringDone, toQString(page.ringPercent));
  title_->setText(toQString(page.title));
  body_->setText(boldMarkup(page.body));
  fitHeight(body_);
  chipBox_->setVisible(page.chip.has_value());
  if (page.chip) chip_->set(*page.chip);
  note_->setVisible(page.note.has_value());
  note_->setText(page.note ? toQString(*page.note) : QString());
  fitHeight(note_);

  cards_->setVisible(!page.cards.empty());
  const auto cardWidgets = cards_->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly);
  for (qsizetype i = 0; i < cardWidgets.size() && i < static_cast<qsizetype>(page.cards.size()); ++i) {
    setMiniCard(cardWidgets[i], page.cards[static_cast<size_t>(i)]);
  }
  keyringNote_->setVisible(!page.keyringNote.empty());
  keyringNote_->setText(boldMarkup(page.keyringNote));
  fitHeight(keyringNote_);

  modelRows_->setVisible(step == SetupStep::models && !page.rows.empty());
  if (step == SetupStep::models) renderModelRows(page.rows);

  const bool synthesis = step == SetupStep::synthesis;
  keyForm_->setVisible(synthesis && !values.hasSynthesisKey);
  removeKey_->setVisible(synthesis && values.hasSynthesisKey);
  if (keyField_->text().toStdString() != wizard_->synthesisKeyInput()) {
    keyField_->setText(toQString(wizard_->synthesisKeyInput()));
  }
  saveKey_->setEnabled(wizard_->canSaveKey());
  review_->setVisible(page.offersReview);

  error_->setVisible(values.actionError.has_value());
  error_->setText(values.actionError ? toQString(*values.actionError) : QString());
  fitHeight(error_);
  const CallToAction cta = callToAction(step, values);
  primary_->setVisible(cta.title.has_value());
  if (cta.title) {
    primary_->setText(toQString(*cta.title));
    primary_->setEnabled(cta.enabled);
    stylePrimary(primary_, accent(step));
  }
  hint_->setVisible(cta.hint.has_value());
  hint_->setText(cta.hint ? toQString(*cta.hint) : QString());
  fitHeight(hint_);
}

}  // namespace orlume::ui
