#include "orlume/UI/SettingsView.hpp"

#include "orlume/UI/SeenWatch.hpp"

#include <QClipboard>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QVBoxLayout>

#include "orlume/AppCore/SetupPages.hpp"
#include "orlume/AppCore/UpdateController.hpp"
#include "orlume/UI/CraftKit.hpp"
#include "orlume/UI/SetupVisuals.hpp"

namespace orlume::ui {

using namespace app;

namespace {

QLabel* semibold(const QString& text, qreal size, QWidget* parent = nullptr) {
  QLabel* label = plainLabel(text, size, false, parent);
  label->setFont(craftFont(size, QFont::DemiBold));
  return label;
}

// A card: the round icon beside title and blurb, then the content column on a raised panel.
// `hero`, when given, receives the icon as a slot whose look can change.
QVBoxLayout* addSection(QVBoxLayout* column, const QString& title, const char* symbol, Accent accent,
                        const QString& blurb, QWidget** card = nullptr, HeroSlot** hero = nullptr,
                        QLabel** blurbLabel = nullptr) {
  auto* section = new QWidget();
  auto* layout = new QVBoxLayout(section);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* head = new QHBoxLayout();
  head->setSpacing(11);
  if (hero) {
    *hero = new HeroSlot(40, section);
    (*hero)->set(symbol, accent, false, false);
    head->addWidget(*hero, 0, Qt::AlignVCenter);
  } else {
    head->addWidget(new CraftHero(QString::fromUtf8(symbol), gradient(accent), false, false, 40, section), 0,
                    Qt::AlignVCenter);
  }
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  texts->addStretch(1);
  texts->addWidget(semibold(title, 14, section));
  QLabel* blurbText = plainLabel(blurb, 11.5, true, section);
  texts->addWidget(blurbText);
  if (blurbLabel) *blurbLabel = blurbText;
  texts->addStretch(1);
  head->addLayout(texts, 1);
  layout->addLayout(head);
  auto* panel = new QWidget();
  auto* content = new QVBoxLayout(panel);
  content->setContentsMargins(16, 16, 16, 16);
  content->setSpacing(12);
  layout->addWidget(craftRaised(panel, 10, section));
  column->addWidget(section);
  if (card) *card = section;
  return content;
}

QFrame* hairline(const QPalette& palette) {
  auto* line = new QFrame();
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette linePalette = palette;
  linePalette.setColor(QPalette::Window, Craft::hairline(palette));
  line->setPalette(linePalette);
  return line;
}

QPushButton* soft(const QString& text) {
  auto* button = new SoftButton(text, false);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  button->setFont(craftFont(12, QFont::Medium));
  return button;
}

// A switch row: title, subtitle and an optional chip beside a switch in the startup colour.
struct ToggleRow {
  QWidget* row;
  QLabel* subtitle;
  ChipSlot* chip;
  QCheckBox* toggle;
};

ToggleRow toggleRow(const QString& title) {
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 4, 0, 4);
  layout->setSpacing(12);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(3);
  texts->addWidget(semibold(title, 13, row));
  QLabel* subtitle = plainLabel(QString(), 11.5, true, row);
  texts->addWidget(subtitle);
  auto* chip = new ChipSlot(row);
  chip->setContentsMargins(0, 2, 0, 0);
  texts->addWidget(chip, 0, Qt::AlignLeft);
  layout->addLayout(texts, 1);
  auto* toggle = new SwitchBox(Craft::teal().front(), row);
  layout->addWidget(toggle, 0, Qt::AlignTop);
  return {row, subtitle, chip, toggle};
}

}  // namespace

SettingsView::SettingsView(std::shared_ptr<SettingsModel> settings, std::function<void()> onDone,
                           std::function<void()> onOpenSetup, QWidget* parent, UpdateController* updates)
    : QWidget(parent),
      settings_(std::move(settings)),
      onDone_(std::move(onDone)),
      onOpenSetup_(std::move(onOpenSetup)),
      updates_(updates) {
  setMinimumSize(600, 560);
  useLightAppearance(this);
  background_ = new BackgroundSlot(QSizeF(0, -160), this);
  background_->set(Accent::blue);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* header = new QHBoxLayout();
  header->setContentsMargins(26, 20, 26, 12);
  header->addWidget(semibold(QStringLiteral("Settings"), 17));
  header->addStretch(1);
  done_ = new CraftPrimaryButton(QStringLiteral("Done"), Craft::blue());
  done_->setFont(craftFont(12.5, QFont::DemiBold));
  header->addWidget(done_);
  outer->addLayout(header);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The cards scroll over the window's background, not over a panel of their own.
  QPalette clear = scroll->palette();
  clear.setColor(QPalette::Window, Qt::transparent);
  scroll->setPalette(clear);
  scroll->viewport()->setPalette(clear);
  scroll->viewport()->setAutoFillBackground(false);
  auto* sheet = new QWidget();
  sheet->setPalette(clear);
  sheet->setAutoFillBackground(false);
  auto* centred = new QHBoxLayout(sheet);
  centred->setContentsMargins(0, 0, 0, 0);
  auto* cards = new QWidget(sheet);
  cards->setMaximumWidth(560);
  centred->addWidget(cards);
  auto* column = new QVBoxLayout(cards);
  column->setContentsMargins(26, 22, 26, 22);
  column->setSpacing(18);
  scroll->setWidget(sheet);
  outer->addWidget(scroll, 1);

  // Setup & permissions.
  QVBoxLayout* setup = addSection(
      column, QStringLiteral("Setup & desktop services"), "checkmark.shield", Accent::teal,
      QStringLiteral("Capture needs the background service running, the desktop services it records through, an "
                     "unlocked keyring and the on-device models. Re-open the guided setup any time to re-check."),
      nullptr, &setupHero_);
  for (size_t i = 0; i < settings_->setupRows().size(); ++i) {
    if (i > 0) setup->addWidget(hairline(palette()));
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    QLabel* title = semibold(QString(), 13);
    title->setWordWrap(false);
    auto* chip = new ChipSlot();
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(chip);
    setup->addLayout(row);
    // The row's sentence, wrapped under it: a reason and a retry time are read whole.
    QLabel* detail = plainLabel(QString(), 11.5, true);
    detail->setObjectName("setupDetail");
    detail->setWordWrap(true);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detail->setVisible(false);
    setup->addWidget(detail);
    setupRows_.push_back(row);
    setupTitles_.push_back(title);
    setupChips_.push_back(chip);
    setupDetails_.push_back(detail);
  }
  setupPanel_ = setup->parentWidget();
  // What the blocklist keeps off the record, which differs between X11 and Wayland.
  setup->addWidget(hairline(palette()));
  blockedNote_ = plainLabel(QString(), 11.5, true);
  blockedNote_->setObjectName("blockedApplicationsNote");
  blockedNote_->setWordWrap(true);
  setup->addWidget(blockedNote_);
  auto* setupButtons = new QHBoxLayout();
  setupButtons->setContentsMargins(0, 2, 0, 0);
  setupButtons->addStretch(1);
  setup_ = new CraftPrimaryButton(QString(), Craft::teal());
  setup_->setFont(craftFont(12.5, QFont::DemiBold));
  setupButtons->addWidget(setup_);
  setup->addLayout(setupButtons);

  // Synthesis.
  QVBoxLayout* synthesis = addSection(
      column, QStringLiteral("Synthesis"), "sparkles", Accent::purple,
      QStringLiteral("Ask composes written answers and meetings get generated summaries when synthesis is on. Without "
                     "it, Orlume is still complete \u2014 Ask shows the matching moments and meetings keep their "
                     "transcripts."));
  auto* keyChipRow = new QHBoxLayout();
  keyChipRow->setSpacing(10);
  keyChip_ = new ChipSlot();
  keyChipRow->addWidget(keyChip_);
  keyChipRow->addStretch(1);
  synthesis->addLayout(keyChipRow);
  keyForm_ = new QWidget();
  auto* form = new QVBoxLayout(keyForm_);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(10);
  auto* fieldBox = new FilledBox(Craft::softFill(palette()), Craft::hairline(palette()), 8);
  auto* fieldLayout = new QHBoxLayout(fieldBox);
  fieldLayout->setContentsMargins(11, 9, 11, 9);
  keyField_ = new QLineEdit(fieldBox);
  keyField_->setEchoMode(QLineEdit::Password);
  keyField_->setPlaceholderText(QStringLiteral("Fireworks API key"));
  keyField_->setFrame(false);
  keyField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
  fieldLayout->addWidget(keyField_);
  form->addWidget(fieldBox);
  // Said before the key is stored: what a key sends, and when.
  keyFormNote_ = plainLabel(QString::fromStdString(app::SetupPages::sentWithKeyText()), 11.5, true, keyForm_);
  form->addWidget(keyFormNote_);
  auto* formButtons = new QHBoxLayout();
  formButtons->setSpacing(8);
  saveKey_ = new CraftPrimaryButton(QStringLiteral("Save key"), Craft::purple());
  saveKey_->setFont(craftFont(12.5, QFont::DemiBold));
  cancelKey_ = soft(QStringLiteral("Cancel"));
  formButtons->addWidget(saveKey_);
  formButtons->addWidget(cancelKey_);
  formButtons->addStretch(1);
  form->addLayout(formButtons);
  synthesis->addWidget(keyForm_);
  keySummary_ = new QWidget();
  auto* summary = new QHBoxLayout(keySummary_);
  summary->setContentsMargins(0, 0, 0, 0);
  summary->setSpacing(8);
  summary->addWidget(plainLabel(QStringLiteral("Synthesis runs through your own Fireworks account. ") +
                                    QString::fromStdString(app::SetupPages::sentWithKeyText()),
                                11.5, true),
                     1);
  summary->addSpacing(8);
  auto* replace = soft(QStringLiteral("Replace key"));
  removeKey_ = soft(QStringLiteral("Remove"));
  summary->addWidget(replace, 0, Qt::AlignVCenter);
  summary->addWidget(removeKey_, 0, Qt::AlignVCenter);
  synthesis->addWidget(keySummary_);

  // Connect to Claude.
  QVBoxLayout* claude = addSection(
      column, QStringLiteral("Connect to Claude"), "sparkles", Accent::green,
      QStringLiteral("Let Claude search your memory, read daily summaries, and ask questions of it \u2014 over a local, "
                     "read-only connection. Nothing listens on the network; Claude spawns it on demand."));
  claude->setSpacing(14);
  const auto copyable = [&](QVBoxLayout* into, const QString& title, QLabel*& text, QPushButton*& button) {
    auto* rowColumn = new QVBoxLayout();
    rowColumn->setSpacing(6);
    rowColumn->addWidget(semibold(title, 12));
    auto* box = new FilledBox(withOpacity(Craft::primary(palette()), 0.04), withOpacity(Craft::primary(palette()), 0.08), 8);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(11, 11, 11, 11);
    row->setSpacing(8);
    text = plainLabel(QString(), 11, false, box);
    QFont mono = craftFont(11);
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    text->setFont(mono);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    button = soft(QStringLiteral("Copy"));
    row->addWidget(text, 1, Qt::AlignTop);
    row->addWidget(button, 0, Qt::AlignTop);
    rowColumn->addWidget(box);
    into->addLayout(rowColumn);
  };
  copyable(claude, QStringLiteral("Claude Code \u2014 run this in a terminal"), command_, copyCommand_);
  auto* desktop = new QVBoxLayout();
  desktop->setSpacing(6);
  copyable(desktop, QStringLiteral("Claude Desktop \u2014 add to claude_desktop_config.json"), json_, copyJson_);
  desktop->addWidget(plainLabel(
      QStringLiteral("Settings \u25B8 Developer \u25B8 Edit Config, paste under \"mcpServers\", then restart Claude."),
      11, true));
  claude->addLayout(desktop);
  copied_ = new QWidget();
  auto* copiedRow = new QHBoxLayout(copied_);
  copiedRow->setContentsMargins(0, 0, 0, 0);
  copiedRow->setSpacing(5);
  auto* copiedIcon = new QLabel(copied_);
  copiedIcon->setPixmap(craftSymbolPixmap(QStringLiteral("checkmark.circle.fill"), 12, Craft::green().front()));
  copiedRow->addWidget(copiedIcon);
  QLabel* copiedText = plainLabel(QStringLiteral("Copied to clipboard"), 11.5, false, copied_);
  copiedText->setFont(craftFont(11.5, QFont::Medium));
  setTextColor(copiedText, Craft::green().front());
  copiedRow->addWidget(copiedText);
  copiedRow->addStretch(1);
  copiedOpacity_ = new QGraphicsOpacityEffect(copied_);
  copiedOpacity_->setOpacity(0);
  copied_->setGraphicsEffect(copiedOpacity_);
  // The default animation of a note coming and going: a quarter second's ease.
  copiedFade_ = new QPropertyAnimation(copiedOpacity_, "opacity", this);
  copiedFade_->setDuration(250);
  copiedFade_->setEasingCurve(QEasingCurve::InOutQuad);
  connect(copiedFade_, &QPropertyAnimation::finished, this, [this] {
    if (copiedOpacity_->opacity() <= 0) copied_->hide();
  });
  copied_->hide();
  claude->addWidget(copied_);

  // Startup.
  // Its line depends on whether a tray host shows the icon: set at each render.
  QVBoxLayout* startup =
      addSection(column, QStringLiteral("Startup"), "power", Accent::teal, QString(), nullptr, nullptr, &startupNote_);
  toggles_ = new QWidget();
  auto* toggles = new QVBoxLayout(toggles_);
  toggles->setContentsMargins(0, 0, 0, 0);
  toggles->setSpacing(12);
  const ToggleRow capture = toggleRow(QStringLiteral("Capture at login"));
  captureSubtitle_ = capture.subtitle;
  captureSwitch_ = capture.toggle;
  captureChip_ = capture.chip;
  toggles->addWidget(capture.row);
  toggles->addWidget(hairline(palette()));
  const ToggleRow app = toggleRow(QStringLiteral("Open Orlume at login"));
  appSubtitle_ = app.subtitle;
  appSwitch_ = app.toggle;
  appChip_ = app.chip;
  toggles->addWidget(app.row);
  startup->addWidget(toggles_);
  devNote_ = new QWidget();
  auto* dev = new QHBoxLayout(devNote_);
  dev->setContentsMargins(0, 0, 0, 0);
  dev->setSpacing(10);
  auto* wrench = new QLabel(devNote_);
  wrench->setPixmap(craftSymbolPixmap(QStringLiteral("wrench.and.screwdriver"), 13, Craft::secondary(palette())));
  wrench->setContentsMargins(0, 1, 0, 0);
  dev->addWidget(wrench, 0, Qt::AlignTop);
  auto* devTexts = new QVBoxLayout();
  devTexts->setSpacing(4);
  devTitle_ = semibold(QString(), 13);
  devTexts->addWidget(devTitle_);
  devTexts->addWidget(plainLabel(QStringLiteral("Start at login needs orlumed installed beside orlume. This build runs "
                                                "the capture service by hand and can't register the systemd user "
                                                "service or the autostart entry."),
                                 11.5, true));
  dev->addLayout(devTexts, 1);
  startup->addWidget(devNote_);

  // Updates, only with an updater inside the app.
  if (updates_) {
    QVBoxLayout* update = addSection(
        column, QStringLiteral("Updates"), "arrow.triangle.2.circlepath", Accent::blue,
        QStringLiteral("Orlume updates itself in the background and verifies every release\u2019s signature before "
                       "installing. Your permissions and captured history carry across an update untouched."),
        &updatesCard_);
    auto* versionRow = new QHBoxLayout();
    auto* versionTexts = new QVBoxLayout();
    versionTexts->setSpacing(3);
    versionTexts->addWidget(semibold(QStringLiteral("Current version"), 13));
    versionTexts->addWidget(plainLabel(toQString(UpdateController::currentVersion()), 11.5, true));
    versionRow->addLayout(versionTexts, 1);
    auto* check = new CraftPrimaryButton(QStringLiteral("Check for Updates\u2026"), Craft::blue());
    check->setFont(craftFont(12.5, QFont::DemiBold));
    versionRow->addWidget(check, 0, Qt::AlignTop);
    update->addLayout(versionRow);
    update->addWidget(hairline(palette()));
    const ToggleRow automatic = toggleRow(QStringLiteral("Automatically check for updates"));
    automatic.subtitle->setText(
        QStringLiteral("Recommended \u2014 security and reliability fixes arrive without a manual download."));
    automatic.chip->hide();
    autoUpdateSwitch_ = automatic.toggle;
    update->addWidget(automatic.row);
    QObject::connect(check, &QPushButton::clicked, this, [this] {
      if (SoftwareUpdater* updater = updates_->updater()) updater->checkNow();
    });
    QObject::connect(autoUpdateSwitch_, &QCheckBox::clicked, this, [this](bool on) {
      autoUpdate_ = on;
      if (SoftwareUpdater* updater = updates_->updater()) updater->setAutomaticallyChecks(on);
      render();
    });
  }

  // Plan.
  QVBoxLayout* plan =
      addSection(column, QStringLiteral("Plan"), "creditcard", Accent::amber,
                 QStringLiteral("Today, synthesis uses your own Fireworks key. An Orlume subscription with bundled "
                                "synthesis \u2014 no key to manage \u2014 is coming."));
  auto* planRow = new QHBoxLayout();
  planRow->setSpacing(10);
  auto* planChip = new ChipSlot();
  planChip->set({"Bring your own key", ChipState::done});
  planRow->addWidget(planChip);
  planRow->addStretch(1);
  QLabel* soon = plainLabel(QStringLiteral("Subscription coming soon"), 11.5, true);
  soon->setFont(craftFont(11.5, QFont::Medium));
  soon->setWordWrap(false);
  planRow->addWidget(soon);
  plan->addLayout(planRow);

  // The last action's error, under the header outside the scrolling cards, so it is seen
  // wherever the user scrolled to.
  error_ = new FilledBox(withOpacity(Craft::systemOrange(), 0.08), withOpacity(Craft::systemOrange(), 0.25), 11);
  auto* errorRow = new QHBoxLayout(error_);
  errorRow->setContentsMargins(12, 12, 12, 12);
  errorRow->setSpacing(9);
  auto* warning = new QLabel(error_);
  warning->setPixmap(craftSymbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 13, Craft::systemOrange()));
  errorRow->addWidget(warning, 0, Qt::AlignVCenter);
  errorText_ = plainLabel(QString(), 12, false, error_);
  setTextColor(errorText_, withOpacity(Craft::primary(palette()), 0.8));
  errorRow->addWidget(errorText_, 1);
  auto* errorHolder = new QHBoxLayout();
  errorHolder->setContentsMargins(26, 0, 26, 0);
  errorHolder->addWidget(error_);
  outer->insertLayout(1, errorHolder);
  column->addStretch(1);

  QObject::connect(done_, &QPushButton::clicked, this, [this] {
    if (onDone_) onDone_();
  });
  QObject::connect(setup_, &QPushButton::clicked, this, [this] {
    if (onOpenSetup_) onOpenSetup_();
  });
  QObject::connect(keyField_, &QLineEdit::textEdited, this,
                   [this](const QString& text) { settings_->setKeyDraft(text.toStdString()); });
  QObject::connect(saveKey_, &QPushButton::clicked, this, [this] { settings_->saveKey(); });
  QObject::connect(cancelKey_, &QPushButton::clicked, this, [this] { settings_->cancelKeyEdit(); });
  QObject::connect(replace, &QPushButton::clicked, this, [this] { settings_->replaceKey(); });
  QObject::connect(removeKey_, &QPushButton::clicked, this, [this] { settings_->removeKey(); });
  QObject::connect(copyCommand_, &QPushButton::clicked, this, [this] { copy(toQString(settings_->mcpCommand())); });
  QObject::connect(copyJson_, &QPushButton::clicked, this, [this] { copy(toQString(settings_->mcpJson())); });
  // A switch only asks; it moves when the model reads the new registration back.
  QObject::connect(captureSwitch_, &QCheckBox::clicked, this, [this](bool on) {
    if (on) settings_->model().registerService();
    else settings_->model().unregisterService();
    render();
  });
  QObject::connect(appSwitch_, &QCheckBox::clicked, this, [this](bool on) {
    settings_->model().setAppAtLogin(on);
    render();
  });

  listener_ = settings_->listeners().add([this] { render(); });
  render();
}

SettingsView::~SettingsView() { settings_->listeners().remove(listener_); }

// A chip is as wide as its words up to the page's body; in a row beside its title, on a window
// narrower than that, the words wrap at the room the row leaves rather than being cut off. (The
// key's chip, alone on its row with a few words, always has room.)
void SettingsView::fitChips() {
  const QMargins margins = setupPanel_->layout()->contentsMargins();
  const int rowRoom = setupPanel_->width() - margins.left() - margins.right();
  for (size_t i = 0; i < setupChips_.size(); ++i) {
    setupChips_[i]->setWrapWidth(rowRoom - setupTitles_[i]->sizeHint().width() - setupRows_[i]->spacing());
  }
}

// The setup panel follows the window's width: its layout has set it by the time the window is
// told of its new size.
void SettingsView::resizeEvent(QResizeEvent*) { fitChips(); }

void SettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (updates_) {
    SoftwareUpdater* updater = updates_->updater();
    autoUpdate_ = updater && updater->automaticallyChecks();
    render();
  }
  // The model reads the service, the keyring and the daemon's report every second, but only
  // while someone can see what it reads: not behind other windows, minimised or closed.
  if (!seen_) {
    seen_ = new SeenWatch(this, [this](bool seen) {
      if (!isVisible()) return;
      if (seen) {
        settings_->model().startPolling();
      } else {
        settings_->model().stopPolling();
      }
    });
  }
  settings_->model().startPolling();
}

void SettingsView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  settings_->model().stopPolling();
}

void SettingsView::copy(const QString& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
  settings_->noteCopied();
}

void SettingsView::showCopied(bool visible) {
  const qreal target = visible ? 1.0 : 0.0;
  if (copiedFade_->state() == QAbstractAnimation::Running ? copiedFade_->endValue().toDouble() == target
                                                           : copiedOpacity_->opacity() == target) {
    return;
  }
  copiedFade_->stop();
  if (visible) copied_->show();
  copiedFade_->setStartValue(copiedOpacity_->opacity());
  copiedFade_->setEndValue(target);
  copiedFade_->start();
}

void SettingsView::render() {
  const auto rows = settings_->setupRows();
  for (size_t i = 0; i < rows.size() && i < setupChips_.size(); ++i) {
    setupTitles_[i]->setText(toQString(rows[i].title));
    setupChips_[i]->set(rows[i].chip);
    setupDetails_[i]->setText(toQString(rows[i].detail));
    setupDetails_[i]->setVisible(!rows[i].detail.empty());
  }
  fitChips();
  // The card's head shows its check only while every row below it works.
  if (settings_->setupWorks()) setupHero_->set("checkmark.shield", Accent::teal, false, false);
  else setupHero_->set("exclamationmark.triangle.fill", Accent::amber, false, false);
  setup_->setText(toQString(settings_->setupButtonTitle()));
  setup_->updateGeometry();

  keyChip_->set(settings_->keyChip());
  keyForm_->setVisible(settings_->showsKeyForm());
  keySummary_->setVisible(!settings_->showsKeyForm());
  cancelKey_->setVisible(settings_->editingKey());
  if (keyField_->text().toStdString() != settings_->keyDraft()) keyField_->setText(toQString(settings_->keyDraft()));
  saveKey_->setEnabled(settings_->canSaveKey());

  command_->setText(toQString(settings_->mcpCommand()));
  json_->setText(toQString(settings_->mcpJson()));
  showCopied(settings_->copiedVisible());

  const bool manage = settings_->canManageLoginItems();
  toggles_->setVisible(manage);
  devNote_->setVisible(!manage);
  devTitle_->setText(toQString(settings_->developmentInstallTitle()));
  captureSwitch_->setChecked(settings_->captureAtLogin());
  captureSubtitle_->setText(toQString(settings_->captureLoginSubtitle()));
  const auto captureChip = settings_->captureLoginChip();
  captureChip_->setVisible(captureChip.has_value());
  if (captureChip) captureChip_->set(*captureChip);
  startupNote_->setText(toQString(settings_->startupNote()));
  blockedNote_->setText(toQString(settings_->blockedApplicationsNote()));
  appSubtitle_->setText(toQString(settings_->appLoginSubtitle()));
  appSwitch_->setChecked(settings_->appAtLogin());
  const auto appChip = settings_->appLoginChip();
  appChip_->setVisible(appChip.has_value());
  if (appChip) appChip_->set(*appChip);
  if (autoUpdateSwitch_) autoUpdateSwitch_->setChecked(autoUpdate_);

  const auto& error = settings_->values().actionError;
  error_->setVisible(error.has_value());
  errorText_->setText(error ? toQString(*error) : QString());
}

}  // namespace orlume::ui
