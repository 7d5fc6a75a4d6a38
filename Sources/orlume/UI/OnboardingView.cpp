#include "orlume/UI/OnboardingView.hpp"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "orlume/UI/CraftKit.hpp"
#include "orlume/UI/SetupVisuals.hpp"

namespace orlume::ui {

using namespace app;

namespace {

// The width a page's words are laid out at, and the most they may take: the window's width
// inside its margins.
constexpr int kBodyWidth = 460;
constexpr int kColumnWidth = 720 - 2 * 44;

// Step changes move with a spring of 0.5 s without bounce; an ease-out over about one and a
// half times the response looks the same.
constexpr int kPageTurnMs = 750;

// The page as it looks, over nothing: the window's background stays where it is while the
// picture moves.
QPixmap picture(QWidget* page) {
  const qreal ratio = page->devicePixelRatioF();
  QPixmap pixmap(page->size() * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  page->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
  return pixmap;
}

}  // namespace

// Draws a page change over the page area: the old page's picture slides toward the leading
// edge while fading out, the new one's slides in from the trailing edge while fading in. The
// live page stays in place, invisible, until the pictures arrive, so that it keeps its layout
// and its controls.
class PageTransition final : public QWidget {
 public:
  explicit PageTransition(QWidget* parent) : QWidget(parent), move_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
    move_->setDuration(kPageTurnMs);
    move_->setEasingCurve(QEasingCurve::OutCubic);
    move_->setStartValue(0.0);
    move_->setEndValue(1.0);
    connect(move_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      progress_ = value.toDouble();
      update();
    });
    connect(move_, &QVariantAnimation::finished, this, [this] { finish(); });
  }

  bool isRunning() const { return move_->state() == QAbstractAnimation::Running; }

  // `page` already shows the new step; `oldPicture` is how it looked before, at `oldRect`.
  void start(QWidget* page, QPixmap oldPicture, QRect oldRect) {
    move_->stop();
    page_ = page;
    page_->setGraphicsEffect(nullptr);
    if (QWidget* top = parentWidget(); top && top->layout()) top->layout()->activate();
    old_ = std::move(oldPicture);
    oldRect_ = oldRect;
    new_ = picture(page_);
    newRect_ = page_->geometry();
    auto* hidden = new QGraphicsOpacityEffect(page_);
    hidden->setOpacity(0);
    page_->setGraphicsEffect(hidden);
    setGeometry(parentWidget()->rect());
    progress_ = 0;
    show();
    raise();
    move_->start();
  }

  // Where the live page sits once the move is over; a picture of it while it moves.
  void finish() {
    move_->stop();
    if (page_) page_->setGraphicsEffect(nullptr);
    hide();
    old_ = QPixmap();
    new_ = QPixmap();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const qreal distance = width();
    p.setOpacity(1 - progress_);
    p.drawPixmap(oldRect_.topLeft() - QPointF(distance * progress_, 0), old_);
    p.setOpacity(progress_);
    p.drawPixmap(newRect_.topLeft() + QPointF(distance * (1 - progress_), 0), new_);
  }

 private:
  QVariantAnimation* move_;
  QWidget* page_ = nullptr;
  QPixmap old_;
  QPixmap new_;
  QRect oldRect_;
  QRect newRect_;
  qreal progress_ = 0;
};

namespace {

// A column item with its own gap above it, so that the gap goes when the item does.
QWidget* spaced(QWidget* item, int above, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, above, 0, 0);
  layout->setSpacing(0);
  item->setParent(box);
  layout->addWidget(item, 0, Qt::AlignHCenter);
  return box;
}

QWidget* miniCard(const MiniCard& content, QWidget* parent) {
  auto* inner = new QWidget();
  auto* layout = new QVBoxLayout(inner);
  layout->setContentsMargins(8, 0, 8, 0);
  layout->setSpacing(9);
  layout->addStretch(1);
  auto* symbol = new QLabel(inner);
  symbol->setPixmap(craftSymbolPixmap(toQString(content.symbol), 22, Craft::blue().front()));
  layout->addWidget(symbol, 0, Qt::AlignHCenter);
  QLabel* text = plainLabel(toQString(content.text), 11.5, true, inner);
  text->setAlignment(Qt::AlignHCenter);
  layout->addWidget(text);
  layout->addStretch(1);
  QWidget* card = craftRaised(inner, 12, parent);
  card->setFixedSize(150, 92);
  return card;
}

// A wrapped label placed with an alignment gets no height for its width from the layout; it is
// given the height its text needs at its fixed width. Measured on a fresh label of the same words,
// font and width: a rich-text label measures itself within the height it was last given, so a
// page shown again would keep the room of the longer words shown before it, its own words
// drawn in the middle of that room, over the chip and the button below.
void fitHeight(QLabel* label) {
  QLabel measure;
  measure.setFont(label->font());
  measure.setTextFormat(label->textFormat());
  measure.setWordWrap(label->wordWrap());
  measure.setMargin(label->margin());
  measure.setIndent(label->indent());
  measure.setContentsMargins(label->contentsMargins());
  measure.setText(label->text());
  label->setFixedHeight(label->text().isEmpty() ? 0 : std::max(0, measure.heightForWidth(label->width())));
}

// A flat button (Back, the secondary action): no frame, but a ring while it has the keyboard's
// focus, as the drawn buttons show; the ring's room is kept either way, so nothing moves.
QString flatButtonStyle(int padding) {
  return QStringLiteral("QPushButton { border: 2px solid transparent; border-radius: 5px; background: transparent; "
                        "padding: %1px; } QPushButton:focus { border-color: palette(highlight); }")
      .arg(padding);
}

QPushButton* borderedButton(const QString& text, QWidget* parent) {
  auto* button = new SoftButton(text, false, parent);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  button->setFont(craftFont(12, QFont::Medium));
  return button;
}

}  // namespace

OnboardingView::OnboardingView(std::shared_ptr<SetupWizard> wizard, std::function<void()> onDone, QWidget* parent)
    : QWidget(parent), wizard_(std::move(wizard)), onDone_(std::move(onDone)) {
  setFixedSize(720, 620);
  useLightAppearance(this);
  // The glow sits 110 points above the centre, in the step's colour.
  background_ = new BackgroundSlot(QSizeF(0, -110), this);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(44, 22, 44, 34);
  column->setSpacing(0);

  // Top bar: the dots centred over the whole width, Back over them at the leading edge.
  auto* top = new QWidget(this);
  top_ = top;
  top->setFixedHeight(22);
  auto* topGrid = new QGridLayout(top);
  topGrid->setContentsMargins(0, 0, 0, 0);
  dots_ = new StepDotsView(top);
  topGrid->addWidget(dots_, 0, 0);
  auto* backRow = new QWidget(top);
  auto* topRow = new QHBoxLayout(backRow);
  topRow->setContentsMargins(0, 0, 0, 0);
  back_ = new QPushButton(backRow);
  back_->setFlat(true);
  back_->setCursor(Qt::PointingHandCursor);
  back_->setIcon(craftSymbolPixmap(QStringLiteral("chevron.left"), 12, Craft::secondary(palette())));
  back_->setText(QStringLiteral("Back"));
  back_->setFont(craftFont(12));
  back_->setStyleSheet(flatButtonStyle(0));
  setTextColor(back_, Craft::secondary(palette()));
  topRow->addWidget(back_);
  topRow->addStretch(1);
  topGrid->addWidget(backRow, 0, 0);
  column->addWidget(top);
  column->addStretch(1);

  page_ = new QWidget(this);
  auto* pageLayout = new QVBoxLayout(page_);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->setSpacing(0);
  hero_ = new HeroSlot(152, page_);
  ring_ = new RingView(page_);
  pageLayout->addWidget(hero_, 0, Qt::AlignHCenter);
  pageLayout->addWidget(ring_, 0, Qt::AlignHCenter);
  pageLayout->addSpacing(26);
  title_ = plainLabel(QString(), 26, false, page_);
  title_->setFont(craftFont(26, QFont::Bold));
  title_->setAlignment(Qt::AlignCenter);
  title_->setFixedWidth(632);
  pageLayout->addWidget(title_, 0, Qt::AlignHCenter);
  pageLayout->addSpacing(10);
  body_ = plainLabel(QString(), 13, true, page_);
  body_->setTextFormat(Qt::RichText);  // our own constants; every piece is escaped first
  body_->setAlignment(Qt::AlignCenter);
  body_->setFixedWidth(kBodyWidth);
  pageLayout->addWidget(body_, 0, Qt::AlignHCenter);

  chip_ = new ChipSlot();
  chipBox_ = spaced(chip_, 22, page_);
  pageLayout->addWidget(chipBox_, 0, Qt::AlignHCenter);
  note_ = plainLabel(QString(), 12, true);
  note_->setAlignment(Qt::AlignCenter);
  note_->setFixedWidth(kBodyWidth - 40);
  noteBox_ = spaced(note_, 14, page_);
  pageLayout->addWidget(noteBox_, 0, Qt::AlignHCenter);

  // Welcome page: three cards and the keyring note.
  cards_ = new QWidget(page_);
  auto* cardsRow = new QHBoxLayout(cards_);
  cardsRow->setContentsMargins(0, 26, 0, 0);
  cardsRow->setSpacing(12);
  pageLayout->addWidget(cards_, 0, Qt::AlignHCenter);
  auto* keyringRow = new QWidget();
  auto* keyringLayout = new QHBoxLayout(keyringRow);
  keyringLayout->setContentsMargins(12, 12, 12, 12);
  keyringLayout->setSpacing(8);
  auto* lock = new QLabel(keyringRow);
  lock->setPixmap(craftSymbolPixmap(QStringLiteral("lock.shield.fill"), 14, Craft::blue().front()));
  lock->setContentsMargins(0, 1, 0, 0);
  keyringLayout->addWidget(lock, 0, Qt::AlignTop);
  keyringText_ = plainLabel(QString(), 11.5, true, keyringRow);
  keyringText_->setTextFormat(Qt::RichText);  // our own constant, escaped
  keyringText_->setFixedWidth(480 - 24 - 8 - 14);
  keyringLayout->addWidget(keyringText_, 0, Qt::AlignTop);
  keyringNote_ = spaced(craftRaised(keyringRow, 10), 14, page_);
  pageLayout->addWidget(keyringNote_, 0, Qt::AlignHCenter);

  // Models page: one row per model, or the waiting chip.
  // Rows 400 wide, with room around them for their shadows (16 points of blur, 3 down), which
  // the holder would otherwise cut off at the sides and under the last row.
  modelRows_ = new QWidget(page_);
  modelRows_->setFixedWidth(400 + 2 * 16);
  modelRowsLayout_ = new QVBoxLayout(modelRows_);
  modelRowsLayout_->setSpacing(6);
  modelRowsLayout_->setContentsMargins(16, 18, 16, 16 + 3);
  pageLayout->addWidget(modelRows_, 0, Qt::AlignHCenter);
  modelsWaiting_ = new ChipSlot();
  modelsWaiting_->set({"Waiting for the capture service\u2026", ChipState::waiting});

  // Synthesis page: the key field and its button, or the remove button.
  auto* keyColumnBox = new QWidget();
  auto* keyColumn = new QVBoxLayout(keyColumnBox);
  keyColumn->setContentsMargins(0, 0, 0, 0);
  keyColumn->setSpacing(10);
  keyForm_ = new QWidget(keyColumnBox);
  auto* keyRow = new QHBoxLayout(keyForm_);
  keyRow->setContentsMargins(0, 0, 0, 0);
  keyRow->setSpacing(8);
  keyField_ = new QLineEdit(keyForm_);
  keyField_->setEchoMode(QLineEdit::Password);
  keyField_->setPlaceholderText(QStringLiteral("Fireworks API key"));
  keyField_->setFixedWidth(260);
  saveKey_ = borderedButton(QStringLiteral("Save"), keyForm_);
  keyRow->addWidget(keyField_, 0, Qt::AlignVCenter);
  keyRow->addWidget(saveKey_, 0, Qt::AlignVCenter);
  keyColumn->addWidget(keyForm_, 0, Qt::AlignHCenter);
  removeKey_ = borderedButton(QStringLiteral("Remove key"), keyColumnBox);
  removeKey_->setFont(craftFont(11, QFont::Medium));
  keyColumn->addWidget(removeKey_, 0, Qt::AlignHCenter);
  keyBox_ = spaced(keyColumnBox, 22, page_);
  pageLayout->addWidget(keyBox_, 0, Qt::AlignHCenter);

  review_ = borderedButton(QStringLiteral("Review remaining steps"), nullptr);
  reviewBox_ = spaced(review_, 22, page_);
  pageLayout->addWidget(reviewBox_, 0, Qt::AlignHCenter);
  column->addWidget(page_);
  column->addStretch(1);

  auto* bottom = new QWidget(this);
  bottom_ = bottom;
  auto* bottomLayout = new QVBoxLayout(bottom);
  bottomLayout->setContentsMargins(0, 0, 0, 0);
  bottomLayout->setSpacing(10);
  error_ = plainLabel(QString(), 11.5, false, bottom);
  setTextColor(error_, Craft::systemOrange());
  error_->setAlignment(Qt::AlignCenter);
  error_->setFixedWidth(480);
  primary_ = new ProminentButton(bottom);
  hint_ = plainLabel(QString(), 11.5, true, bottom);
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setFixedWidth(kBodyWidth);
  hint_->setTextInteractionFlags(Qt::TextSelectableByMouse);  // commands to copy into a terminal
  secondary_ = new QPushButton(bottom);
  secondary_->setFlat(true);
  secondary_->setCursor(Qt::PointingHandCursor);
  secondary_->setFont(craftFont(12));
  secondary_->setStyleSheet(flatButtonStyle(2));
  setTextColor(secondary_, Craft::secondary(palette()));
  bottomLayout->addWidget(error_, 0, Qt::AlignHCenter);
  bottomLayout->addWidget(primary_, 0, Qt::AlignHCenter);
  bottomLayout->addWidget(hint_, 0, Qt::AlignHCenter);
  bottomLayout->addWidget(secondary_, 0, Qt::AlignHCenter);
  column->addWidget(bottom);

  transition_ = new PageTransition(this);

  // Tab walks the window as it reads, top to bottom: Back, the page's own controls (the key field
  // before its Save), then the step's buttons. Hidden and disabled ones are passed over.
  QWidget* const reading[] = {back_, keyField_, saveKey_, removeKey_, review_, primary_, secondary_};
  for (size_t i = 1; i < std::size(reading); ++i) QWidget::setTabOrder(reading[i - 1], reading[i]);

  QObject::connect(back_, &QPushButton::clicked, this, [this] { wizard_->back(); });
  QObject::connect(primary_, &QPushButton::clicked, this, [this] { wizard_->performPrimary(onDone_); });
  QObject::connect(secondary_, &QPushButton::clicked, this, [this] { wizard_->performSecondary(); });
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

QPushButton* OnboardingView::primaryButton() const { return primary_; }

QLabel* OnboardingView::chipLabel() const { return chip_->chip()->label(); }

bool OnboardingView::isTurningPage() const { return transition_->isRunning(); }

void OnboardingView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  wizard_->appear();
}

void OnboardingView::renderModelRows(const std::vector<ModelRowLook>& rows) {
  auto look = std::make_pair(wizard_->values().state.has_value(), rows);
  if (shownRows_ == look) return;
  shownRows_ = std::move(look);
  while (QLayoutItem* item = modelRowsLayout_->takeAt(0)) {
    if (item->widget() != modelsWaiting_) delete item->widget();
    delete item;
  }
  modelsWaiting_->hide();
  if (!wizard_->values().state) {
    modelRowsLayout_->addWidget(modelsWaiting_, 0, Qt::AlignHCenter);
    modelsWaiting_->show();
    return;
  }
  for (const auto& row : rows) {
    auto* inner = new QWidget();
    auto* layout = new QHBoxLayout(inner);
    layout->setContentsMargins(14, 7, 14, 7);
    layout->setSpacing(8);
    switch (row.icon) {
      case ModelRowLook::Icon::downloading: layout->addWidget(new CraftSpinner(12, inner)); break;
      case ModelRowLook::Icon::present:
      case ModelRowLook::Icon::failed:
      case ModelRowLook::Icon::waiting: {
        auto* icon = new QLabel(inner);
        const bool present = row.icon == ModelRowLook::Icon::present;
        const bool failed = row.icon == ModelRowLook::Icon::failed;
        QColor tertiary = Craft::primary(palette());
        tertiary.setAlphaF(0.3f);
        icon->setPixmap(craftSymbolPixmap(present  ? QStringLiteral("checkmark.circle.fill")
                                          : failed ? QStringLiteral("exclamationmark.triangle.fill")
                                                   : QStringLiteral("circle.dotted"),
                                          13, present ? Craft::systemGreen() : failed ? Craft::systemOrange() : tertiary));
        layout->addWidget(icon);
        break;
      }
    }
    QLabel* name = plainLabel(toQString(row.name), 12, true, inner);
    name->setWordWrap(false);
    layout->addWidget(name);
    layout->addStretch(1);
    QLabel* trailing = plainLabel(toQString(row.trailing), 12, !row.trailingIsProgress, inner);
    trailing->setWordWrap(false);
    QColor trailingColor = Craft::primary(palette());
    trailingColor.setAlphaF(row.trailingIsProgress ? 0.55f : 0.3f);
    setTextColor(trailing, trailingColor);
    layout->addWidget(trailing);
    QWidget* card = craftRaised(inner, 9, modelRows_);
    modelRowsLayout_->addWidget(card);
    // Shown now, not at the next turn of the event loop as a new child would be: the page's fit
    // below counts only the rows that show.
    card->show();
  }
}

void OnboardingView::render() {
  const SetupStep step = wizard_->step();
  const OnboardingValues& values = wizard_->values();
  const SetupPage page = SetupPages::page(step, values);

  // The old page's picture, taken before the page shows the new step.
  const bool turning = shownStep_ && *shownStep_ != step && isVisible();
  QPixmap oldPicture;
  QRect oldRect;
  if (turning) {
    transition_->finish();
    oldPicture = picture(page_);
    oldRect = page_->geometry();
  }
  shownStep_ = step;

  background_->set(accent(step));
  back_->setVisible(showsBack(step));
  dots_->set(stepDots(step, values), accent(step), dotsVisible(step));

  hero_->setVisible(page.hero.has_value());
  if (page.hero) hero_->set(page.hero->symbol, page.hero->accent, page.hero->done, page.hero->busy);
  ring_->setVisible(step == SetupStep::models);
  ring_->set(page.fraction, page.ringDone, toQString(page.ringPercent));
  title_->setText(toQString(page.title));
  fitHeight(title_);
  body_->setText(boldMarkup(page.body));
  fitHeight(body_);
  // The models page keeps its waiting chip among the model rows.
  const bool chipOnPage = page.chip.has_value() && step != SetupStep::models;
  chipBox_->setVisible(chipOnPage);
  if (chipOnPage) chip_->set(*page.chip);
  noteBox_->setVisible(page.note.has_value());
  note_->setText(page.note ? toQString(*page.note) : QString());
  fitHeight(note_);

  cards_->setVisible(!page.cards.empty());
  if (!page.cards.empty() && cards_->layout()->count() == 0) {
    for (const MiniCard& card : page.cards) cards_->layout()->addWidget(miniCard(card, cards_));
  }
  keyringNote_->setVisible(!page.keyringNote.empty());
  keyringText_->setText(boldMarkup(page.keyringNote));
  fitHeight(keyringText_);

  modelRows_->setVisible(step == SetupStep::models);
  if (step == SetupStep::models) renderModelRows(page.rows);

  const bool synthesis = step == SetupStep::synthesis;
  keyBox_->setVisible(synthesis);
  keyForm_->setVisible(!values.hasSynthesisKey);
  removeKey_->setVisible(values.hasSynthesisKey);
  if (keyField_->text().toStdString() != wizard_->synthesisKeyInput()) {
    keyField_->setText(toQString(wizard_->synthesisKeyInput()));
  }
  saveKey_->setEnabled(wizard_->canSaveKey());
  reviewBox_->setVisible(page.offersReview);

  error_->setVisible(values.actionError.has_value());
  error_->setText(values.actionError ? toQString(*values.actionError) : QString());
  fitHeight(error_);
  const CallToAction cta = callToAction(step, values);
  primary_->setVisible(cta.title.has_value());
  if (cta.title) {
    primary_->setText(toQString(*cta.title));
    primary_->setEnabled(cta.enabled);
    primary_->setTint(accentColor(accent(step)));
    primary_->updateGeometry();
  }
  hint_->setVisible(cta.hint.has_value());
  hint_->setText(cta.hint ? toQString(*cta.hint) : QString());
  fitHeight(hint_);
  secondary_->setVisible(cta.secondaryTitle.has_value());
  secondary_->setText(cta.secondaryTitle ? toQString(*cta.secondaryTitle) : QString());

  fitPageIntoWindow();
  if (turning) transition_->start(page_, std::move(oldPicture), oldRect);
}

void OnboardingView::setWordWidths(int width) {
  // The note stands a little narrower than the body above it, as the hint under the button.
  for (auto [label, labelWidth] : {std::pair{body_, width}, std::pair{note_, width - 40}, std::pair{hint_, width}}) {
    if (label->width() == labelWidth) continue;
    label->setFixedWidth(labelWidth);
    fitHeight(label);
  }
}

void OnboardingView::fitPageIntoWindow() {
  constexpr int fullRing = 152;
  constexpr int smallestRing = 96;
  // A clear band between the page and the controls, as the stretches give when there is room.
  constexpr int gap = 16;
  const QMargins margins = layout()->contentsMargins();
  // The page's words at their own widths, each time anew: a page shown again starts from these,
  // whatever the page before it needed.
  setWordWidths(kBodyWidth);
  if (!ring_->isVisibleTo(this)) {
    if (ring_->minimumHeight() != fullRing) ring_->setFixedSize(fullRing, fullRing);
    // A page of many words (the last page, saying everything capture goes without, with a
    // chip of several lines) makes room by a smaller hero, never by words drawn over each
    // other: the layout would squeeze the body under the chip.
    constexpr qreal fullHero = 152;
    constexpr qreal smallestHero = 80;  // from 75 up, the hero's side grows with its disc alone
    if (!hero_->isVisibleTo(this)) return;
    const auto overWithFullHero = [&] {
      const int heroNow = hero_->minimumHeight();
      const int heroFull = heroNow + static_cast<int>(std::ceil(fullHero) - std::ceil(hero_->diameter()));
      const int needed = margins.top() + top_->height() + page_->sizeHint().height() - heroNow + heroFull + gap +
                         bottom_->sizeHint().height() + margins.bottom();
      return needed - height();
    };
    int over = overWithFullHero();
    // More than the smallest hero gives back: the words take the column's whole width, fewer
    // lines; and where even that is too much, the hero goes rather than any word.
    if (over > fullHero - smallestHero) {
      setWordWidths(kColumnWidth);
      over = overWithFullHero();
    }
    const qreal diameter = over <= 0 ? fullHero : std::max(smallestHero, fullHero - over);
    hero_->setDiameter(diameter);
    if (over > fullHero - smallestHero) hero_->hide();
    return;
  }
  // What the page (as it would stand with the full ring) and the controls ask for, not the
  // least they could do with: below that the layout squeezes the rows. The ring's size is set
  // only when it changes, so that fitting again after the layout settled asks for no new layout.
  const int pageWithFullRing = page_->sizeHint().height() - ring_->minimumHeight() + fullRing;
  const int needed = margins.top() + top_->height() + pageWithFullRing + gap + bottom_->sizeHint().height() +
                     margins.bottom();
  const int over = needed - height();
  // Where even the smallest ring leaves too little (longer texts, a larger font), the ring goes:
  // the rows say each model's share themselves, and a layout short of room would squeeze them
  // to slivers.
  if (over > 0 && fullRing - over < smallestRing) {
    ring_->hide();
    return;
  }
  const int side = over <= 0 ? fullRing : fullRing - over;
  if (ring_->minimumHeight() != side) ring_->setFixedSize(side, side);
}

}  // namespace orlume::ui
