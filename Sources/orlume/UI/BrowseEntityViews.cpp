// The entity index and the faceted profile of the selected entity.
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

#include "orlume/AppCore/BrowseTexts.hpp"
#include "orlume/UI/BrowseWidgets.hpp"
#include "orlume/UI/FlowLayout.hpp"
#include "orlume/UI/RecallWidgets.hpp"

namespace orlume::app {

namespace {

constexpr std::chrono::milliseconds kFilterPause{220};

QColor teal() { return ui::Craft::teal().front(); }

QColor alpha(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

QLinearGradient tealGradient(const QRectF& rect) {
  QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
  gradient.setColorAt(0, ui::Craft::teal()[0]);
  gradient.setColorAt(1, ui::Craft::teal()[1]);
  return gradient;
}

}  // namespace

DrillChip::DrillChip(const QString& icon, const std::string& label, int64_t count, bool active, QWidget* parent)
    : QPushButton(parent),
      icon_(icon),
      label_(QString::fromStdString(label)),
      count_(QLocale().toString(static_cast<qlonglong>(count))),
      active_(active) {
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  setCheckable(true);
  setChecked(active);
  setText(label_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

namespace {

QFont chipFont(const QFont& base, double size, QFont::Weight weight) {
  QFont font = base;
  font.setPointSizeF(size);
  font.setWeight(weight);
  return font;
}

}  // namespace

QSize DrillChip::sizeHint() const {
  const QFontMetrics icon(chipFont(font(), 9.5, QFont::Normal));
  const QFontMetrics label(chipFont(font(), 11.5, QFont::Medium));
  const QFontMetrics count(chipFont(font(), 10, QFont::Medium));
  const int width = 9 + icon.horizontalAdvance(icon_) + 5 + label.horizontalAdvance(label_) + 5 +
                    count.horizontalAdvance(count_) + 9;
  return QSize(width, label.height() + 8);
}

void DrillChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(isDown() ? 0.7 : 1.0);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = box.height() / 2;
  painter.setPen(active_ ? Qt::NoPen : QPen(alpha(teal(), 0.25), 1));
  if (active_) {
    painter.setBrush(tealGradient(box));
  } else {
    painter.setBrush(alpha(teal(), 0.1));
  }
  painter.drawRoundedRect(box, radius, radius);
  const QColor ink = active_ ? Qt::white : teal();
  double x = 9;
  const auto draw = [&](const QString& text, const QFont& font, double opacity) {
    painter.setFont(font);
    painter.setPen(alpha(ink, opacity));
    const QFontMetricsF metrics(font);
    painter.drawText(QRectF(x, 0, metrics.horizontalAdvance(text) + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text);
    x += metrics.horizontalAdvance(text) + 5;
  };
  draw(icon_, chipFont(font(), 9.5, QFont::Normal), 1);
  draw(label_, chipFont(font(), 11.5, QFont::Medium), 1);
  draw(count_, chipFont(font(), 10, QFont::Medium), active_ ? 0.9 : 0.6);
}

HistogramBars::HistogramBars(std::vector<ProfileFacets::Bar> bars, std::function<void(const ProfileFacets::Bar&)> onBar,
                             QWidget* parent)
    : QWidget(parent), bars_(std::move(bars)), onBar_(std::move(onBar)) {
  setFixedHeight(barsHeight);
  setCursor(Qt::PointingHandCursor);
}

std::optional<size_t> HistogramBars::barAt(double x) const {
  if (bars_.empty() || x < 0 || x >= width()) return std::nullopt;
  const double slot = static_cast<double>(width()) / static_cast<double>(bars_.size());
  return std::min(bars_.size() - 1, static_cast<size_t>(x / slot));
}

void HistogramBars::paintEvent(QPaintEvent*) {
  if (bars_.empty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Every bar takes an equal share of the width less the 3-point gaps; a bar never gets thinner
  // than one point, so hundreds of weeks still show.
  const double n = static_cast<double>(bars_.size());
  const double gap = std::min(3.0, std::max(0.0, (width() - n) / std::max(n - 1, 1.0)));
  const double w = std::max(1.0, (width() - gap * (n - 1)) / n);
  const QColor primary = ui::Craft::primary(palette());
  for (size_t i = 0; i < bars_.size(); ++i) {
    const ProfileFacets::Bar& bar = bars_[i];
    const double h = std::max(bar.frac * barsHeight, 2.0);
    const QRectF shape(static_cast<double>(i) * (w + gap), barsHeight - h, w, h);
    QPainterPath path;
    path.addRoundedRect(shape, 2, 2);
    switch (bar.state) {
      case ProfileFacets::BarState::normal: painter.fillPath(path, alpha(teal(), 0.45)); break;
      case ProfileFacets::BarState::selected: painter.fillPath(path, tealGradient(shape)); break;
      case ProfileFacets::BarState::dimmed: painter.fillPath(path, alpha(primary, 0.12)); break;
    }
  }
}

void HistogramBars::mousePressEvent(QMouseEvent* event) {
  const std::optional<size_t> index = barAt(event->position().x());
  if (index && onBar_) onBar_(bars_[*index]);
}

bool HistogramBars::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (const std::optional<size_t> index = barAt(help->pos().x())) {
      QToolTip::showText(help->globalPos(), QString::fromStdString(BrowseTexts::barTooltip(bars_[*index])), this);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QWidget::event(event);
}

EntitySidebar::EntitySidebar(BrowseViewModel& vm, QWidget* parent) : QWidget(parent), vm_(vm) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  QHBoxLayout* line = nullptr;
  QWidget* field = panel("people-filter", ui::Craft::softFill(palette()), ui::Craft::hairline(palette()), 8, line, 9, 6, 6);
  line->addWidget(browseLabel(kSearchGlyph, 10, QFont::Normal, Tone::secondary));
  filter_ = new QLineEdit;
  filter_->setPlaceholderText("Filter entities");
  filter_->setFrame(false);
  filter_->setStyleSheet("QLineEdit { background: transparent; border: none; }");
  QFont font = filter_->font();
  font.setPointSizeF(12);
  filter_->setFont(font);
  filter_->setText(QString::fromStdString(vm_.peopleFilter()));
  line->addWidget(filter_, 1);
  clear_ = new QPushButton("\u2716");
  clear_->setFlat(true);
  clear_->setCursor(Qt::PointingHandCursor);
  clear_->setStyleSheet("QPushButton { border: none; color: rgba(128, 128, 128, 150); }");
  clear_->setVisible(!vm_.peopleFilter().empty());
  QObject::connect(clear_, &QPushButton::clicked, this, [this] { filter_->clear(); });
  line->addWidget(clear_);
  auto* holder = new QHBoxLayout;
  holder->setContentsMargins(12, 0, 12, 10);
  holder->addWidget(field);
  layout->addLayout(holder);
  rows_ = new QVBoxLayout;
  rows_->setSpacing(0);
  layout->addLayout(rows_, 1);
  debounce_.setSingleShot(true);
  debounce_.setInterval(kFilterPause);
  // One reload once typing pauses; the first load is the window's own.
  QObject::connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
    vm_.setPeopleFilter(text.toStdString());
    clear_->setVisible(!text.isEmpty());
    if (vm_.loadedPeople()) debounce_.start();
  });
  QObject::connect(&debounce_, &QTimer::timeout, this, [this] { vm_.loadPeople(); });
}

void EntitySidebar::refresh() {
  const int scrolled = scrollPosition(area_);
  area_ = nullptr;
  clearLayout(rows_);
  if (vm_.loadedPeople() && vm_.people().empty()) {
    return showEmptyText(rows_, BrowseTexts::entityEmptyText(vm_.peopleFilter()));
  }
  QVBoxLayout* column = nullptr;
  QScrollArea* area = scrollingColumn(column, 10, 0, 10, 10);
  column->setSpacing(5 - 2 * ui::craftCardReserve);
  for (const BrowseTexts::EntityGroup& group : BrowseTexts::peopleByKind(vm_.people())) {
    QLabel* heading = sectionTitle(group.label);
    heading->setContentsMargins(8, 6, 8, 2);
    column->addWidget(heading);
    for (const PersonSummary& person : group.items) {
      QVBoxLayout* lines = nullptr;
      ui::CraftCardButton* row = cardRow("entity-" + std::to_string(person.id),
                                         vm_.selectedPerson() && vm_.selectedPerson()->id == person.id, 11, 8, lines);
      auto* line = new QHBoxLayout;
      line->setSpacing(9);
      line->addWidget(new GradientSymbol(kindSymbol(person.kind), 12, ui::Craft::teal(), QFont::Normal, 16), 0, Qt::AlignVCenter);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(1);
      texts->addWidget(elidedLabel(person.name, 13, QFont::Medium));
      texts->addWidget(browseLabel(BrowseTexts::mentions(person.mentionCount), 10.5, QFont::Normal, Tone::secondary));
      line->addLayout(texts, 1);
      lines->addLayout(line);
      QObject::connect(row, &QPushButton::clicked, this, [this, person] { vm_.selectPerson(person); });
      column->addWidget(row);
    }
  }
  column->addStretch();
  rows_->addWidget(area, 1);
  area_ = area;
  restoreScroll(area_, scrolled);
}

ProfilePane::ProfilePane(BrowseViewModel& vm, OpenDeep onOpenDeep, AskAbout onAskAbout, QWidget* parent)
    : QWidget(parent), vm_(vm), onOpenDeep_(std::move(onOpenDeep)), onAskAbout_(std::move(onAskAbout)) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
}

namespace {

// A section: its title over `body`, 8 points apart.
QVBoxLayout* section(QVBoxLayout* content, const std::string& title) {
  auto* column = new QVBoxLayout;
  column->setSpacing(8);
  column->addWidget(sectionTitle(title));
  content->addLayout(column);
  return column;
}

QWidget* flow(const std::vector<QWidget*>& chips) {
  auto* holder = new QWidget;
  auto* layout = new ui::FlowLayout(6, holder);
  for (QWidget* chip : chips) layout->addWidget(chip);
  return holder;
}

}  // namespace

void ProfilePane::refresh() {
  const std::optional<int64_t> shown =
      vm_.selectedPerson() ? std::optional<int64_t>(vm_.selectedPerson()->id) : std::nullopt;
  const int scrolled = shown == shownPerson_ ? scrollPosition(area_) : 0;
  shownPerson_ = shown;
  area_ = nullptr;
  clearLayout(layout_);
  if (!vm_.selectedPerson()) {
    auto* empty = new ui::CraftEmptyState("avatar-default", ui::Craft::teal(),
                                          "Select a person, organisation or place to see where it appears in your history.");
    empty->setObjectName("profile-empty");
    layout_->addWidget(empty);
    return;
  }
  area_ = scrollingColumn(content_, 22, 28, 22, 22);
  layout_->addWidget(area_);
  restoreScroll(area_, scrolled);
  content_->setSpacing(18);
  const PersonSummary& person = *vm_.selectedPerson();
  const std::optional<ProfileFacets>& facets = vm_.profileFacets();
  const auto calendar = currentCalendar();

  auto* header = new QVBoxLayout;
  header->setSpacing(7);
  auto* first = new QHBoxLayout;
  first->setSpacing(10);
  first->addWidget(new GradientSymbol(kindSymbol(person.kind), 19, ui::Craft::teal()), 0, Qt::AlignVCenter);
  QLabel* name = elidedLabel(person.name, 24, QFont::Bold);
  name->setObjectName("profile-name");
  first->addWidget(name, 1);
  first->addSpacing(12);
  auto* ask = new ui::CraftPrimaryButton(QString::fromStdString("\u2726 Ask about " + person.name), ui::Craft::teal());
  ask->setObjectName("profile-ask");
  ask->setToolTip(QString::fromStdString("Open Ask with \u201c" + person.name +
                                         "\u201d pre-filled \u2014 finish the question and press \u23ce."));
  QObject::connect(ask, &QPushButton::clicked, this, [this, name = person.name] {
    if (onAskAbout_) onAskAbout_(name);
  });
  first->addWidget(ask);
  header->addLayout(first);
  auto* second = new QHBoxLayout;
  second->setSpacing(4);
  QLabel* count = nullptr;
  if (facets && !vm_.drillSteps().empty()) {
    count = browseLabel(BrowseTexts::grouped(facets->filteredCount) + " of " + BrowseTexts::mentions(facets->total), 12,
                        QFont::DemiBold);
    setTextColor(count, teal());
  } else {
    count = browseLabel(BrowseTexts::mentions(facets ? facets->total : person.mentionCount), 12, QFont::Normal,
                        Tone::secondary);
  }
  second->addWidget(count);
  second->addWidget(browseLabel("\u00b7 first seen " + BrowseTexts::dayLabel(person.firstSeen, *calendar) +
                                    " \u00b7 last seen " + BrowseTexts::dayLabel(person.lastSeen, *calendar),
                                12, QFont::Normal, Tone::secondary));
  second->addStretch();
  header->addLayout(second);
  content_->addLayout(header);

  if (!vm_.drillSteps().empty()) {
    auto* crumbs = new QHBoxLayout;
    crumbs->setSpacing(6);
    crumbs->addWidget(browseLabel(person.name, 12.5, QFont::DemiBold));
    for (size_t i = 0; i < vm_.drillSteps().size(); ++i) {
      const std::string label = BrowseTexts::stepLabel(vm_.drillSteps()[i]);
      crumbs->addWidget(browseLabel("\u203a", 8, QFont::DemiBold, Tone::tertiary));
      auto* step = new QPushButton(QString::fromStdString(label));
      step->setObjectName(QString::fromStdString("crumb-" + std::to_string(i)));
      step->setFlat(true);
      step->setCursor(Qt::PointingHandCursor);
      step->setStyleSheet(QString("QPushButton { color: %1; background: %2; border: none; border-radius: 9px; "
                                  "padding: 3px 8px; font-size: 11.5pt; font-weight: 600; }")
                              .arg(teal().name(), alpha(teal(), 0.12).name(QColor::HexArgb)));
      step->setToolTip(QString::fromStdString("Back out \u2014 remove \u201c" + label + "\u201d and everything after it"));
      QObject::connect(step, &QPushButton::clicked, this, [this, i] { vm_.truncateDrill(static_cast<int64_t>(i)); });
      crumbs->addWidget(step);
    }
    crumbs->addSpacing(4);
    auto* clear = new QPushButton("Clear");
    clear->setObjectName("crumb-clear");
    clear->setFlat(true);
    clear->setCursor(Qt::PointingHandCursor);
    clear->setStyleSheet("QPushButton { border: none; font-size: 11pt; font-weight: 600; color: rgba(60, 60, 67, 160); }");
    clear->setToolTip(QString::fromStdString("Back to all " + (facets ? BrowseTexts::grouped(facets->total) + " " : "") +
                                             "mentions"));
    QObject::connect(clear, &QPushButton::clicked, this, [this] { vm_.clearDrill(); });
    crumbs->addWidget(clear);
    crumbs->addStretch();
    content_->addLayout(crumbs);
  }

  if (facets) {
    if (facets->bars.size() > 1) {
      QVBoxLayout* activity = section(content_, "ACTIVITY");
      auto* card = new ui::CraftCardFrame(11);
      card->setObjectName("profile-activity");
      auto* inside = new QVBoxLayout(card);
      const int r = ui::craftCardReserve;
      inside->setContentsMargins(12 + r, 10 + r, 12 + r, 10 + r);
      inside->setSpacing(4);
      inside->addWidget(new HistogramBars(facets->bars, [this](const ProfileFacets::Bar& bar) {
        vm_.toggleDrill(EntityFacetEngine::TimeStep{bar.start, bar.end, bar.label});
      }));
      auto* labels = new QHBoxLayout;
      labels->setSpacing(3);
      const size_t stride = BrowseTexts::histogramLabelStride(facets->bars.size());
      for (size_t i = 0; i < facets->bars.size(); ++i) {
        QLabel* label = browseLabel(i % stride == 0 ? facets->bars[i].label : "", 8.5, QFont::Normal, Tone::tertiary);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        labels->addWidget(label, 1);
      }
      inside->addLayout(labels);
      activity->addWidget(card);
      activity->addWidget(browseLabel(BrowseTexts::activityHint(facets->weeklyBuckets), 10, QFont::Normal, Tone::tertiary));
    }
    if (!facets->people.empty()) {
      std::vector<QWidget*> chips;
      for (const ProfileFacets::PersonChip& other : facets->people) {
        auto* chip = new DrillChip(kindSymbol(other.kind), other.name, other.count, other.selected);
        chip->setObjectName(QString::fromStdString("alongside-" + std::to_string(other.id)));
        chip->setToolTip(QString::fromStdString(other.selected ? "Remove \u201c" + other.name + "\u201d from the filter"
                                                               : "Narrow to the " + BrowseTexts::grouped(other.count) +
                                                                     " mentions with " + other.name + " around"));
        QObject::connect(chip, &QPushButton::clicked, this, [this, other] {
          vm_.toggleDrill(EntityFacetEngine::PersonStep{other.id, other.name});
        });
        chip->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(chip, &QWidget::customContextMenuRequested, this, [this, chip, other](const QPoint& at) {
          QMenu menu;
          QAction* open = menu.addAction(QString::fromStdString("Open " + other.name + "\u2019s profile"));
          QObject::connect(open, &QAction::triggered, this, [this, id = other.id] { vm_.openEntity(id); });
          menu.exec(chip->mapToGlobal(at));
        });
        chips.push_back(chip);
      }
      section(content_, "APPEARS ALONGSIDE")->addWidget(flow(chips));
    }
    std::vector<QWidget*> where;
    for (const ProfileFacets::AppChip& app : facets->apps) {
      auto* chip = new DrillChip(QStringLiteral("\u25a2"), BrowseTexts::appLabel(app.bundleId), app.count, app.selected);
      QObject::connect(chip, &QPushButton::clicked, this,
                       [this, id = app.bundleId] { vm_.toggleDrill(EntityFacetEngine::AppStep{id}); });
      where.push_back(chip);
    }
    if (facets->screenCount >= 1) {
      auto* chip = new DrillChip(QStringLiteral("\u2637"), "Screen", facets->screenCount, facets->sourceSelected == true);
      QObject::connect(chip, &QPushButton::clicked, this, [this] { vm_.toggleDrill(EntityFacetEngine::SourceStep{true}); });
      where.push_back(chip);
    }
    if (facets->audioCount >= 1) {
      auto* chip = new DrillChip(QStringLiteral("\u223f"), "Audio", facets->audioCount, facets->sourceSelected == false);
      QObject::connect(chip, &QPushButton::clicked, this, [this] { vm_.toggleDrill(EntityFacetEngine::SourceStep{false}); });
      where.push_back(chip);
    }
    if (facets->meetingCount >= 1 || facets->meetingsSelected) {
      auto* chip = new DrillChip(QStringLiteral("\u25a6"), "In meetings", facets->meetingCount, facets->meetingsSelected);
      QObject::connect(chip, &QPushButton::clicked, this, [this] { vm_.toggleDrill(EntityFacetEngine::MeetingsStep{}); });
      where.push_back(chip);
    }
    section(content_, "WHERE")->addWidget(flow(where));
  }

  QVBoxLayout* rows = section(content_, "APPEARANCES");
  const std::vector<Appearance>& appearances = vm_.appearances();
  if (appearances.empty()) {
    rows->addWidget(browseLabel("No appearances match.", 12, QFont::Normal, Tone::tertiary));
  } else {
    if (facets && vm_.moreAppearances()) {
      QLabel* note = browseLabel("Showing the newest " + std::to_string(appearances.size()) + " of " +
                                     BrowseTexts::grouped(facets->filteredCount) +
                                     " matching mentions \u2014 narrow further with the chips above.",
                                 11, QFont::Normal, Tone::tertiary);
      note->setWordWrap(true);
      rows->addWidget(note);
    }
    rows->setSpacing(8 - 2 * ui::craftCardReserve);
    for (const Appearance& appearance : appearances) {
      QVBoxLayout* lines = nullptr;
      ui::CraftCardButton* row = cardRow("appearance-" + appearance.id, false, 11, 11, lines);
      auto* line = new QHBoxLayout;
      line->setSpacing(10);
      QLabel* symbol = browseLabel(appearance.isScreen ? "\u2637" : "\u223f", 12, QFont::Normal, Tone::secondary);
      symbol->setFixedWidth(16);
      symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
      line->addWidget(symbol, 0, Qt::AlignTop);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(3);
      // The words around the entity, with the entity itself emphasised, as a recall row shows
      // its match.
      const StyledText snippet = BrowseTexts::appearanceSnippet(appearance.text, appearance.mentionRanges);
      if (!snippet.empty()) {
        auto* said = new ui::StyledTextView(snippet, 13, 2, false);
        said->setObjectName("appearance-snippet");
        texts->addWidget(said);
      }
      texts->addWidget(browseLabel(BrowseTexts::appearanceWhen(appearance.wallclock, appearance.tzOffset), 11,
                                   QFont::Normal, Tone::secondary));
      line->addLayout(texts, 1);
      line->addWidget(browseLabel("\u2197", 10, QFont::Normal, Tone::tertiary), 0, Qt::AlignTop);
      lines->addLayout(line);
      QObject::connect(row, &QPushButton::clicked, this, [this, appearance] {
        if (onOpenDeep_) onOpenDeep_(appearance.wallclock, appearance.displayId);
      });
      rows->addWidget(row);
    }
  }
  content_->addStretch();
}

}  // namespace orlume::app
