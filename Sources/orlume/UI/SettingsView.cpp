#include "orlume/UI/SettingsView.hpp"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "orlume/UI/SetupVisuals.hpp"

namespace orlume::ui {

using namespace app;

namespace {

// A card: the round icon beside title and blurb, then the content column on a white panel.
QVBoxLayout* addSection(QVBoxLayout* column, const QString& title, const std::string& symbol, Accent accent,
                        const QString& blurb) {
  auto* section = new QWidget();
  auto* layout = new QVBoxLayout(section);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* head = new QHBoxLayout();
  head->setSpacing(11);
  auto* hero = new HeroView(40, section);
  hero->set(symbol, accent, false, false);
  head->addWidget(hero, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  QLabel* titleLabel = plainLabel(title, 11, false, section);
  QFont font = titleLabel->font();
  font.setBold(true);
  titleLabel->setFont(font);
  texts->addWidget(titleLabel);
  texts->addWidget(plainLabel(blurb, 9, true, section));
  head->addLayout(texts, 1);
  layout->addLayout(head);
  QFrame* panel = makeCard(section);
  auto* content = new QVBoxLayout(panel);
  content->setContentsMargins(16, 16, 16, 16);
  content->setSpacing(12);
  layout->addWidget(panel);
  column->addWidget(section);
  return content;
}

QFrame* hairline() {
  auto* line = new QFrame();
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color: rgba(0,0,0,0.08);"));
  return line;
}

}  // namespace

SettingsView::SettingsView(std::shared_ptr<SettingsModel> settings, std::function<void()> onDone,
                           std::function<void()> onOpenSetup, QWidget* parent)
    : QWidget(parent), settings_(std::move(settings)), onDone_(std::move(onDone)), onOpenSetup_(std::move(onOpenSetup)) {
  setMinimumSize(600, 560);
  useLightAppearance(this);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* header = new QHBoxLayout();
  header->setContentsMargins(26, 20, 26, 12);
  QLabel* heading = plainLabel(QStringLiteral("Settings"), 13);
  QFont headingFont = heading->font();
  headingFont.setBold(true);
  heading->setFont(headingFont);
  header->addWidget(heading);
  header->addStretch(1);
  done_ = new QPushButton(QStringLiteral("Done"));
  stylePrimary(done_, Accent::blue);
  done_->setMinimumWidth(0);
  header->addWidget(done_);
  outer->addLayout(header);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* cards = new QWidget();
  cards->setMaximumWidth(560);
  auto* column = new QVBoxLayout(cards);
  column->setContentsMargins(26, 22, 26, 22);
  column->setSpacing(18);
  scroll->setWidget(cards);
  outer->addWidget(scroll, 1);

  // Setup & permissions.
  QVBoxLayout* setup = addSection(
      column, QStringLiteral("Setup & desktop services"), "checkmark.shield", Accent::teal,
      QStringLiteral("Capture needs the background service running, the desktop services it records through, an "
                     "unlocked keyring and the on-device models. Re-open the guided setup any time to re-check."));
  for (size_t i = 0; i < settings_->setupRows().size(); ++i) {
    if (i > 0) setup->addWidget(hairline());
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    QLabel* title = plainLabel(QString(), 10);
    title->setWordWrap(false);
    auto* chip = new ChipView();
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(chip);
    setup->addLayout(row);
    setupTitles_.push_back(title);
    setupChips_.push_back(chip);
  }
  setup_ = new QPushButton();
  stylePrimary(setup_, Accent::teal);
  setup->addWidget(setup_, 0, Qt::AlignRight);

  // Synthesis.
  QVBoxLayout* synthesis = addSection(
      column, QStringLiteral("Synthesis"), "sparkles", Accent::purple,
      QStringLiteral("Ask composes written answers and meetings get generated summaries when synthesis is on. Without "
                     "it, Orlume is still complete \u2014 Ask shows the matching moments and meetings keep their "
                     "transcripts."));
  keyChip_ = new ChipView();
  synthesis->addWidget(keyChip_, 0, Qt::AlignLeft);
  keyForm_ = new QWidget();
  auto* form = new QVBoxLayout(keyForm_);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(10);
  keyField_ = new QLineEdit();
  keyField_->setEchoMode(QLineEdit::Password);
  keyField_->setPlaceholderText(QStringLiteral("Fireworks API key"));
  form->addWidget(keyField_);
  auto* formButtons = new QHBoxLayout();
  saveKey_ = new QPushButton(QStringLiteral("Save key"));
  stylePrimary(saveKey_, Accent::purple);
  saveKey_->setMinimumWidth(0);
  cancelKey_ = new QPushButton(QStringLiteral("Cancel"));
  styleSoft(cancelKey_);
  formButtons->addWidget(saveKey_);
  formButtons->addWidget(cancelKey_);
  formButtons->addStretch(1);
  form->addLayout(formButtons);
  synthesis->addWidget(keyForm_);
  keySummary_ = new QWidget();
  auto* summary = new QHBoxLayout(keySummary_);
  summary->setContentsMargins(0, 0, 0, 0);
  summary->addWidget(plainLabel(QStringLiteral("Synthesis runs through your own Fireworks account \u2014 only "
                                               "retrieved context for an explicit question or an ended meeting is "
                                               "sent, never the capture stream."),
                                9, true),
                     1);
  auto* replace = new QPushButton(QStringLiteral("Replace key"));
  auto* remove = new QPushButton(QStringLiteral("Remove"));
  styleSoft(replace);
  styleSoft(remove);
  summary->addWidget(replace);
  summary->addWidget(remove);
  synthesis->addWidget(keySummary_);

  // Connect to Claude.
  QVBoxLayout* claude = addSection(
      column, QStringLiteral("Connect to Claude"), "sparkles", Accent::green,
      QStringLiteral("Let Claude search your memory, read daily summaries, and ask questions of it \u2014 over a local, "
                     "read-only connection. Nothing listens on the network; Claude spawns it on demand."));
  const auto copyable = [&](const QString& title, QLabel*& text, QPushButton*& button) {
    claude->addWidget(plainLabel(title, 9));
    auto* box = new QFrame();
    box->setStyleSheet(QStringLiteral("QFrame { background: rgba(0,0,0,0.04); border: 1px solid rgba(0,0,0,0.08); "
                                      "border-radius: 8px; }"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(11, 11, 11, 11);
    text = plainLabel(QString(), 9, false, box);
    text->setFont(QFont(QStringLiteral("monospace"), 9));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    button = new QPushButton(QStringLiteral("Copy"), box);
    styleSoft(button);
    row->addWidget(text, 1);
    row->addWidget(button, 0, Qt::AlignTop);
    claude->addWidget(box);
  };
  copyable(QStringLiteral("Claude Code \u2014 run this in a terminal"), command_, copyCommand_);
  copyable(QStringLiteral("Claude Desktop \u2014 add to claude_desktop_config.json"), json_, copyJson_);
  claude->addWidget(plainLabel(
      QStringLiteral("Settings \u25B8 Developer \u25B8 Edit Config, paste under \"mcpServers\", then restart Claude."), 8,
      true));
  copied_ = plainLabel(QStringLiteral("\u2714 Copied to clipboard"), 9);
  copied_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(accentColor(Accent::green).name()));
  claude->addWidget(copied_);

  // Startup.
  QVBoxLayout* startup =
      addSection(column, QStringLiteral("Startup"), "power", Accent::teal,
                 QStringLiteral("Orlume is most useful always-on. The capture service runs headless; opening the app "
                                "brings back the tray icon and search."));
  toggles_ = new QWidget();
  auto* toggles = new QVBoxLayout(toggles_);
  toggles->setContentsMargins(0, 0, 0, 0);
  const auto toggleRow = [&](const QString& title, QLabel*& subtitle, QCheckBox*& box, ChipView*& chip) {
    auto* row = new QHBoxLayout();
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    texts->addWidget(plainLabel(title, 10));
    subtitle = plainLabel(QString(), 9, true);
    texts->addWidget(subtitle);
    chip = new ChipView();
    texts->addWidget(chip, 0, Qt::AlignLeft);
    row->addLayout(texts, 1);
    box = new QCheckBox();
    row->addWidget(box, 0, Qt::AlignTop);
    toggles->addLayout(row);
  };
  QLabel* appSubtitle = nullptr;
  toggleRow(QStringLiteral("Capture at login"), captureSubtitle_, captureSwitch_, captureChip_);
  toggles->addWidget(hairline());
  toggleRow(QStringLiteral("Open Orlume at login"), appSubtitle, appSwitch_, appChip_);
  appSubtitle->setText(QStringLiteral("Brings back the tray icon and search after a reboot."));
  startup->addWidget(toggles_);
  devNote_ = new QWidget();
  auto* dev = new QVBoxLayout(devNote_);
  dev->setContentsMargins(0, 0, 0, 0);
  devTitle_ = plainLabel(QString(), 10);
  dev->addWidget(devTitle_);
  dev->addWidget(plainLabel(QStringLiteral("Start at login needs orlumed installed beside orlume. This build runs the "
                                           "capture service by hand and can't register the systemd user service or "
                                           "the autostart entry."),
                            9, true));
  startup->addWidget(devNote_);

  // Plan.
  QVBoxLayout* plan =
      addSection(column, QStringLiteral("Plan"), "creditcard", Accent::amber,
                 QStringLiteral("Today, synthesis uses your own Fireworks key. An Orlume subscription with bundled "
                                "synthesis \u2014 no key to manage \u2014 is coming."));
  auto* planRow = new QHBoxLayout();
  auto* planChip = new ChipView();
  planChip->set({"Bring your own key", ChipState::done});
  planRow->addWidget(planChip);
  planRow->addStretch(1);
  planRow->addWidget(plainLabel(QStringLiteral("Subscription coming soon"), 9, true));
  plan->addLayout(planRow);

  error_ = plainLabel(QString(), 10);
  error_->setStyleSheet(QStringLiteral("QLabel { background: rgba(255,149,0,0.08); border: 1px solid rgba(255,149,0,0.25); "
                                       "border-radius: 11px; padding: 12px; color: rgba(0,0,0,0.8); }"));
  column->addWidget(error_);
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
  QObject::connect(remove, &QPushButton::clicked, this, [this] { settings_->removeKey(); });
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

void SettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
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

void SettingsView::render() {
  const auto rows = settings_->setupRows();
  for (size_t i = 0; i < rows.size() && i < setupChips_.size(); ++i) {
    setupTitles_[i]->setText(toQString(rows[i].title));
    setupChips_[i]->set(rows[i].chip);
  }
  setup_->setText(toQString(settings_->setupButtonTitle()));

  keyChip_->set(settings_->keyChip());
  keyForm_->setVisible(settings_->showsKeyForm());
  keySummary_->setVisible(!settings_->showsKeyForm());
  cancelKey_->setVisible(settings_->editingKey());
  if (keyField_->text().toStdString() != settings_->keyDraft()) keyField_->setText(toQString(settings_->keyDraft()));
  saveKey_->setEnabled(settings_->canSaveKey());

  command_->setText(toQString(settings_->mcpCommand()));
  json_->setText(toQString(settings_->mcpJson()));
  copied_->setVisible(settings_->copiedVisible());

  const bool manage = settings_->canManageLoginItems();
  toggles_->setVisible(manage);
  devNote_->setVisible(!manage);
  devTitle_->setText(toQString(settings_->developmentInstallTitle()));
  captureSwitch_->setChecked(settings_->captureAtLogin());
  captureSubtitle_->setText(toQString(settings_->captureLoginSubtitle()));
  const auto captureChip = settings_->captureLoginChip();
  captureChip_->setVisible(captureChip.has_value());
  if (captureChip) captureChip_->set(*captureChip);
  appSwitch_->setChecked(settings_->appAtLogin());
  const auto appChip = settings_->appLoginChip();
  appChip_->setVisible(appChip.has_value());
  if (appChip) appChip_->set(*appChip);

  const auto& error = settings_->values().actionError;
  error_->setVisible(error.has_value());
  error_->setText(error ? QStringLiteral("\u26A0 ") + toQString(*error) : QString());
}

}  // namespace orlume::ui
