// The entity index and the faceted profile of the selected entity.
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "orlume/AppCore/BrowseTexts.hpp"
#include "orlume/UI/BrowseWidgets.hpp"

namespace orlume::app {

namespace {

constexpr std::chrono::milliseconds kFilterPause{220};

QPushButton* chip(const std::string& label, int64_t count, bool active, const std::string& tip) {
  auto* button = new QPushButton(QString::fromStdString(label + "  " + std::to_string(count)));
  button->setCheckable(true);
  button->setChecked(active);
  if (!tip.empty()) button->setToolTip(QString::fromStdString(tip));
  return button;
}

QHBoxLayout* chipRow() {
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  return row;
}

std::string stepLabel(const EntityFacetEngine::Step& step) {
  if (const auto* person = std::get_if<EntityFacetEngine::PersonStep>(&step)) return person->name;
  if (const auto* app = std::get_if<EntityFacetEngine::AppStep>(&step)) return app->bundleId;
  if (const auto* source = std::get_if<EntityFacetEngine::SourceStep>(&step)) return source->isScreen ? "Screen" : "Audio";
  if (const auto* time = std::get_if<EntityFacetEngine::TimeStep>(&step)) return time->label;
  return "In meetings";
}

}  // namespace

HistogramBars::HistogramBars(std::vector<ProfileFacets::Bar> bars, std::function<void(const ProfileFacets::Bar&)> onBar,
                             QWidget* parent)
    : QWidget(parent), bars_(std::move(bars)), onBar_(std::move(onBar)) {
  setFixedHeight(64);
  setCursor(Qt::PointingHandCursor);
}

void HistogramBars::paintEvent(QPaintEvent*) {
  if (bars_.empty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double slot = static_cast<double>(width()) / static_cast<double>(bars_.size());
  const QColor teal = QColor::fromRgbF(0.16f, 0.62f, 0.62f);
  for (size_t i = 0; i < bars_.size(); ++i) {
    const ProfileFacets::Bar& bar = bars_[i];
    const double h = std::max(bar.frac * height(), bar.count > 0 ? 2.0 : 1.0);
    QColor color = teal;
    if (bar.state == ProfileFacets::BarState::dimmed) color.setAlphaF(0.25f);
    if (bar.count == 0) color = QColor(128, 128, 128, 40);
    QPainterPath path;
    path.addRoundedRect(QRectF(i * slot + 1, height() - h, std::max(slot - 2, 1.0), h), 2, 2);
    painter.fillPath(path, color);
  }
}

void HistogramBars::mousePressEvent(QMouseEvent* event) {
  if (bars_.empty() || !onBar_) return;
  const double slot = static_cast<double>(width()) / static_cast<double>(bars_.size());
  const size_t index = std::min(bars_.size() - 1, static_cast<size_t>(std::max(0.0, event->position().x() / slot)));
  onBar_(bars_[index]);
}

EntitySidebar::EntitySidebar(BrowseViewModel& vm, QWidget* parent) : QWidget(parent), vm_(vm) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  filter_ = new QLineEdit;
  filter_->setPlaceholderText("Filter entities");
  filter_->setClearButtonEnabled(true);
  filter_->setText(QString::fromStdString(vm_.peopleFilter()));
  auto* filterRow = new QHBoxLayout;
  filterRow->setContentsMargins(12, 0, 12, 10);
  filterRow->addWidget(filter_);
  layout->addLayout(filterRow);
  rows_ = new QVBoxLayout;
  layout->addLayout(rows_, 1);
  debounce_.setSingleShot(true);
  debounce_.setInterval(kFilterPause);
  // One reload once typing pauses; the first load is the window's own.
  QObject::connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
    vm_.setPeopleFilter(text.toStdString());
    if (vm_.loadedPeople()) debounce_.start();
  });
  QObject::connect(&debounce_, &QTimer::timeout, this, [this] { vm_.loadPeople(); });
}

void EntitySidebar::refresh() {
  clearLayout(rows_);
  if (vm_.loadedPeople() && vm_.people().empty()) {
    return showEmptyText(rows_, BrowseTexts::entityEmptyText(vm_.peopleFilter()));
  }
  QVBoxLayout* column = nullptr;
  QScrollArea* area = scrollingColumn(column, 10, 0, 10, 10);
  column->setSpacing(5);
  for (const BrowseTexts::EntityGroup& group : BrowseTexts::peopleByKind(vm_.people())) {
    QLabel* heading = plainLabel(group.label, 10, true, 110);
    heading->setContentsMargins(8, 6, 8, 2);
    column->addWidget(heading);
    for (const PersonSummary& person : group.items) {
      QVBoxLayout* lines = nullptr;
      QPushButton* row = cardRow("entity-" + std::to_string(person.id),
                                 vm_.selectedPerson() && vm_.selectedPerson()->id == person.id, 8, lines);
      lines->setSpacing(1);
      lines->addWidget(plainLabel(person.name, 13, true));
      lines->addWidget(plainLabel(BrowseTexts::mentions(person.mentionCount), 10.5, false, 160));
      row->setMinimumHeight(48);
      QObject::connect(row, &QPushButton::clicked, this, [this, person] { vm_.selectPerson(person); });
      column->addWidget(row);
    }
  }
  column->addStretch();
  rows_->addWidget(area, 1);
}

ProfilePane::ProfilePane(BrowseViewModel& vm, OpenDeep onOpenDeep, AskAbout onAskAbout, QWidget* parent)
    : QWidget(parent), vm_(vm), onOpenDeep_(std::move(onOpenDeep)), onAskAbout_(std::move(onAskAbout)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scrollingColumn(content_, 22, 28, 22, 22));
  content_->setSpacing(18);
}

void ProfilePane::refresh() {
  clearLayout(content_);
  if (!vm_.selectedPerson()) {
    QLabel* empty = plainLabel("Select a person, organisation or place to see where it appears in your history.", 12,
                               false, 160);
    empty->setWordWrap(true);
    content_->addWidget(empty);
    content_->addStretch();
    return;
  }
  const PersonSummary& person = *vm_.selectedPerson();
  const std::optional<ProfileFacets>& facets = vm_.profileFacets();
  const auto calendar = currentCalendar();

  auto* header = new QHBoxLayout;
  header->addWidget(plainLabel(person.name, 24, true));
  header->addStretch();
  auto* ask = new QPushButton(QString::fromStdString("Ask about " + person.name));
  ask->setToolTip(QString::fromStdString("Open Ask with \u201c" + person.name +
                                         "\u201d pre-filled \u2014 finish the question and press Return."));
  QObject::connect(ask, &QPushButton::clicked, this, [this, name = person.name] {
    if (onAskAbout_) onAskAbout_(name);
  });
  header->addWidget(ask);
  content_->addLayout(header);
  std::string count;
  if (facets && !vm_.drillSteps().empty()) {
    count = std::to_string(facets->filteredCount) + " of " + std::to_string(facets->total) + " mentions";
  } else {
    count = BrowseTexts::mentions(facets ? facets->total : person.mentionCount);
  }
  content_->addWidget(plainLabel(count + " \u00b7 first seen " + BrowseTexts::dayLabel(person.firstSeen, *calendar) +
                                     " \u00b7 last seen " + BrowseTexts::dayLabel(person.lastSeen, *calendar),
                                 12, false, 160));

  if (!vm_.drillSteps().empty()) {
    auto* crumbs = chipRow();
    crumbs->addWidget(plainLabel(person.name, 12.5, true));
    for (size_t i = 0; i < vm_.drillSteps().size(); ++i) {
      const std::string label = stepLabel(vm_.drillSteps()[i]);
      auto* step = new QPushButton(QString::fromStdString("\u203a " + label));
      step->setFlat(true);
      step->setToolTip(QString::fromStdString("Back out \u2014 remove \u201c" + label + "\u201d and everything after it"));
      QObject::connect(step, &QPushButton::clicked, this, [this, i] { vm_.truncateDrill(static_cast<int64_t>(i)); });
      crumbs->addWidget(step);
    }
    auto* clear = new QPushButton("Clear");
    clear->setFlat(true);
    clear->setToolTip(QString::fromStdString("Back to all " + (facets ? std::to_string(facets->total) + " " : "") +
                                             "mentions"));
    QObject::connect(clear, &QPushButton::clicked, this, [this] { vm_.clearDrill(); });
    crumbs->addWidget(clear);
    crumbs->addStretch();
    content_->addLayout(crumbs);
  }

  if (facets) {
    if (facets->bars.size() > 1) {
      content_->addWidget(plainLabel("ACTIVITY", 10, true, 110));
      content_->addWidget(new HistogramBars(facets->bars, [this](const ProfileFacets::Bar& bar) {
        vm_.toggleDrill(EntityFacetEngine::TimeStep{bar.start, bar.end, bar.label});
      }));
    }
    if (!facets->people.empty()) {
      content_->addWidget(plainLabel("APPEARS ALONGSIDE", 10, true, 110));
      auto* row = chipRow();
      for (const ProfileFacets::PersonChip& other : facets->people) {
        const std::string tip = other.selected ? "Remove \u201c" + other.name + "\u201d from the filter"
                                               : "Narrow to the " + std::to_string(other.count) + " mentions with " +
                                                     other.name + " around";
        QPushButton* button = chip(other.name, other.count, other.selected, tip);
        QObject::connect(button, &QPushButton::clicked, this, [this, other] {
          vm_.toggleDrill(EntityFacetEngine::PersonStep{other.id, other.name});
        });
        row->addWidget(button);
      }
      row->addStretch();
      content_->addLayout(row);
    }
    content_->addWidget(plainLabel("WHERE", 10, true, 110));
    auto* where = chipRow();
    for (const ProfileFacets::AppChip& app : facets->apps) {
      QPushButton* button = chip(app.bundleId, app.count, app.selected, "");
      QObject::connect(button, &QPushButton::clicked, this,
                       [this, id = app.bundleId] { vm_.toggleDrill(EntityFacetEngine::AppStep{id}); });
      where->addWidget(button);
    }
    if (facets->screenCount >= 1) {
      QPushButton* button = chip("Screen", facets->screenCount, facets->sourceSelected == true, "");
      QObject::connect(button, &QPushButton::clicked, this, [this] { vm_.toggleDrill(EntityFacetEngine::SourceStep{true}); });
      where->addWidget(button);
    }
    if (facets->audioCount >= 1) {
      QPushButton* button = chip("Audio", facets->audioCount, facets->sourceSelected == false, "");
      QObject::connect(button, &QPushButton::clicked, this, [this] { vm_.toggleDrill(EntityFacetEngine::SourceStep{false}); });
      where->addWidget(button);
    }
    if (facets->meetingCount >= 1 || facets->meetingsSelected) {
      QPushButton* button = chip("In meetings", facets->meetingCount, facets->meetingsSelected, "");
      QObject::connect(button, &QPushButton::clicked, this, [this] { vm_.toggleDrill(EntityFacetEngine::MeetingsStep{}); });
      where->addWidget(button);
    }
    where->addStretch();
    content_->addLayout(where);
  }

  content_->addWidget(plainLabel("APPEARANCES", 10, true, 110));
  const std::vector<Appearance>& appearances = vm_.appearances();
  if (appearances.empty()) {
    content_->addWidget(plainLabel("No appearances match.", 12, false, 110));
  } else {
    if (facets && static_cast<int64_t>(appearances.size()) < facets->filteredCount) {
      content_->addWidget(plainLabel("Showing the newest " + std::to_string(appearances.size()) + " of " +
                                         std::to_string(facets->filteredCount) +
                                         " matching mentions \u2014 narrow further with the chips above.",
                                     11, false, 110));
    }
    for (const Appearance& appearance : appearances) {
      auto* row = new QPushButton;
      row->setFlat(true);
      auto* lines = new QVBoxLayout(row);
      lines->setContentsMargins(10, 8, 10, 8);
      lines->setSpacing(3);
      QLabel* snippet = plainLabel(BrowseTexts::appearanceSnippet(appearance.text), 13);
      snippet->setWordWrap(true);
      lines->addWidget(snippet);
      lines->addWidget(plainLabel((appearance.isScreen ? "Screen \u00b7 " : "Audio \u00b7 ") +
                                      BrowseTexts::appearanceWhen(appearance.wallclock, appearance.tzOffset),
                                  11, false, 160));
      row->setMinimumHeight(lines->sizeHint().height());
      QObject::connect(row, &QPushButton::clicked, this, [this, appearance] {
        if (onOpenDeep_) onOpenDeep_(appearance.wallclock, appearance.displayId);
      });
      content_->addWidget(row);
    }
  }
  content_->addStretch();
}

}  // namespace orlume::app
