#include "orlume/UI/MomentRowView.hpp"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "orlume/UI/AudioPlayback.hpp"
#include "orlume/UI/EntityChipView.hpp"
#include "orlume/UI/FrameImage.hpp"
#include "orlume/UI/FlowLayout.hpp"
#include "orlume/UI/RecallWidgets.hpp"

namespace orlume::ui {

using app::Facet;
using app::MomentGroup;

namespace {

constexpr int64_t chipMarginNanos = 60'000'000'000;

QString facetIcon(const Facet& facet) {
  return facet.kind == Facet::Kind::audio ? QStringLiteral("\u223F") : QStringLiteral("\u2637");
}

QString tint(const Facet& facet) {
  return facet.kind == Facet::Kind::audio ? QStringLiteral("color: rgb(36,173,158);") : QStringLiteral("color: rgb(71,125,250);");
}

}  // namespace

std::string MomentRow::countLabel(const MomentGroup& moment) {
  std::string label;
  if (moment.screenCount() >= 1) label = std::to_string(moment.screenCount()) + " screen";
  if (moment.audioCount() >= 1) label += (label.empty() ? "" : " \u00B7 ") + std::to_string(moment.audioCount()) + " spoken";
  return label;
}

MomentRow::MomentRow(const MomentGroup& moment, bool selected, QWidget* parent) : QFrame(parent), momentId_(moment.id) {
  setObjectName("momentRow");
  setCursor(Qt::PointingHandCursor);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(6);
  auto* header = new QHBoxLayout;
  header->setSpacing(7);
  QLabel* when = plainLabel(app::RecallTime::momentLabel(moment.start, moment.end, moment.tzOffset), 11, this, true);
  when->setObjectName("rowWhen");
  when->setForegroundRole(QPalette::PlaceholderText);
  header->addWidget(when);
  const auto apps = moment.apps();
  if (!apps.empty()) {
    std::string names = apps[0];
    if (apps.size() > 1) names += " + " + apps[1];
    QLabel* appText = elidedPlainLabel("\u00B7 " + names, 11, this);
    appText->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(appText);
  }
  header->addStretch(1);
  QLabel* counts = plainLabel(countLabel(moment), 10.5, this);
  counts->setObjectName("countLabel");
  counts->setForegroundRole(QPalette::PlaceholderText);
  header->addWidget(counts);
  column->addLayout(header);
  for (size_t i = 0; i < moment.facets.size() && i < 3; ++i) {
    const Facet& facet = moment.facets[i];
    auto* line = new QHBoxLayout;
    line->setSpacing(9);
    QLabel* icon = plainLabel(facetIcon(facet), 12, this);
    icon->setFixedWidth(18);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon->setStyleSheet(tint(facet));
    line->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* snippet = new StyledTextView(Facet::aroundMatch(facet.snippet), 13, 2, false, this);
    snippet->setObjectName("snippet");
    texts->addWidget(snippet);
    // A window's title may be any length: it ends in "…" rather than widen the list.
    QLabel* context = elidedPlainLabel(facet.context, 11, this);
    context->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(context);
    line->addLayout(texts, 1);
    column->addLayout(line);
  }
  if (moment.facets.size() >= 4) {
    QLabel* more = plainLabel("+" + std::to_string(moment.facets.size() - 3) + " more in this moment", 10.5, this);
    more->setObjectName("moreLabel");
    more->setContentsMargins(27, 0, 0, 0);
    more->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(more);
  }
  setSelected(selected);
}

void MomentRow::setSelected(bool selected) {
  setProperty("selected", selected);
  setStyleSheet(selected ? "QFrame#momentRow { background: rgba(71,125,250,26); border: 1.5px solid rgba(71,125,250,140); border-radius: 11px; }"
                         : "QFrame#momentRow { background: palette(base); border: 1px solid rgba(0,0,0,18); border-radius: 11px; }");
}

void MomentRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) {
    onClick();
    return;
  }
  QFrame::mouseReleaseEvent(event);
}

PeekView::PeekView(const MomentGroup& moment, PeekActions actions, QWidget* parent)
    : QWidget(parent), moment_(moment), actions_(std::move(actions)) {
  setObjectName("peekView");
  const Facet& primary = moment_.primaryFacet();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(14, 11, 14, 11);
  header->setSpacing(10);
  auto* back = new QPushButton(QStringLiteral("\u2039 Results"), this);
  back->setObjectName("peekBack");
  back->setFlat(true);
  back->setCursor(Qt::PointingHandCursor);
  back->setStyleSheet("QPushButton { color: rgb(71,125,250); border: none; background: transparent; padding: 0;"
                      " font-size: 12.5pt; font-weight: 500; }");
  connect(back, &QPushButton::clicked, this, [this] {
    if (actions_.onBack) actions_.onBack();
  });
  header->addWidget(back);
  // The frame's instant, as the moment window's clock shows it.
  QLabel* clock = plainLabel(app::RecallTime::clockLabel(primary.instant(), primary.tzOffset), 12, this);
  clock->setObjectName("peekClock");
  clock->setForegroundRole(QPalette::PlaceholderText);
  header->addWidget(clock);
  header->addStretch(1);
  outer->addLayout(header);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFixedHeight(1);
  divider->setStyleSheet("color: rgba(128,128,128,64);");
  outer->addWidget(divider);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Its lines end in "…" or wrap; the peek scrolls only down.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* inner = new QWidget;
  column_ = new QVBoxLayout(inner);
  column_->setContentsMargins(14, 14, 14, 14);
  column_->setSpacing(13);

  auto* thumbnail = new app::FrameThumbnail(actions_.frames, 230, inner);
  thumbnail->setObjectName("peekFrame");
  thumbnail->setLocator(primary.frameLocator);
  column_->addWidget(thumbnail);
  std::weak_ptr<int> alive = alive_;

  if (primary.kind == Facet::Kind::screen) {
    auto* pills = new QHBoxLayout;
    pills->setSpacing(7);
    const auto pill = [&](const std::string& label, const std::string& value) {
      auto* box = new QFrame(inner);
      box->setObjectName("pill");
      box->setStyleSheet("QFrame#pill { background: rgba(0,0,0,13); border: 1px solid rgba(0,0,0,15); border-radius: 10px; }");
      auto* line = new QHBoxLayout(box);
      line->setContentsMargins(10, 4, 10, 4);
      line->setSpacing(5);
      QLabel* name = plainLabel(label, 11.5, box);
      name->setForegroundRole(QPalette::PlaceholderText);
      line->addWidget(name);
      line->addWidget(elidedPlainLabel(value, 11.5, box));
      pills->addWidget(box);
    };
    if (const auto app = Facet::appName(primary.appBundleId)) pill("app", *app);
    if (primary.windowTitle && !primary.windowTitle->empty()) pill("window", *primary.windowTitle);
    pills->addStretch(1);
    column_->addLayout(pills);
  }

  chipRow_ = new QWidget(inner);
  chipRow_->setObjectName("chipRow");
  chipRow_->setVisible(false);
  column_->addWidget(chipRow_);

  for (const Facet& facet : moment_.facets) {
    auto* card = new QFrame(inner);
    card->setObjectName("facetCard");
    card->setStyleSheet("QFrame#facetCard { background: palette(base); border: 1px solid rgba(0,0,0,15); border-radius: 9px; }");
    auto* lines = new QVBoxLayout(card);
    lines->setContentsMargins(11, 11, 11, 11);
    lines->setSpacing(4);
    auto* caption = new QHBoxLayout;
    caption->setSpacing(8);
    QLabel* kind = plainLabel(std::string(facet.kind == Facet::Kind::audio ? "SAID" : "ON SCREEN"), 10, card, true);
    kind->setForegroundRole(QPalette::PlaceholderText);
    caption->addWidget(kind);
    caption->addStretch(1);
    if (facet.kind == Facet::Kind::audio && facet.audioSegmentId && actions_.audio) {
      // Keyed by the hit, from the instant it was said within its segment.
      auto* play = new app::AudioPlayButton(actions_.audio, "facet-" + QString::fromStdString(facet.id).toUpper().toStdString(),
                                            *facet.audioSegmentId, std::nullopt, facet.wallclock, card);
      play->setObjectName("facetPlay");
      caption->addWidget(play);
    }
    lines->addLayout(caption);
    auto* snippet = new StyledTextView(facet.snippet, 13, 0, true, card);
    snippet->setObjectName("snippet");
    lines->addWidget(snippet);
    QLabel* context = elidedPlainLabel(facet.context, 11, card);
    context->setForegroundRole(QPalette::PlaceholderText);
    lines->addWidget(context);
    column_->addWidget(card);
  }
  column_->addStretch(1);
  scroll->setWidget(inner);
  outer->addWidget(scroll, 1);

  auto* footer = new QFrame(this);
  footer->setObjectName("peekFooter");
  footer->setStyleSheet("QFrame#peekFooter { border-top: 1px solid rgba(128,128,128,64); }");
  auto* foot = new QHBoxLayout(footer);
  foot->setContentsMargins(16, 9, 16, 9);
  foot->setSpacing(18);
  foot->addWidget(keyHint(QStringLiteral("esc"), QStringLiteral("back to results"), footer));
  foot->addStretch(1);
  auto* open = new QPushButton(QStringLiteral("Ctrl\u23CE  open in window \u2197"), footer);
  open->setObjectName("peekOpen");
  open->setFlat(true);
  open->setCursor(Qt::PointingHandCursor);
  open->setStyleSheet("QPushButton { color: rgb(71,125,250); border: none; background: transparent; font-size: 11pt; }");
  connect(open, &QPushButton::clicked, this, [this] {
    if (actions_.onOpenWindow) actions_.onOpenWindow();
  });
  foot->addWidget(open);
  outer->addWidget(footer);

  if (actions_.loadEntities) {
    actions_.loadEntities(moment_.start - chipMarginNanos, moment_.end + chipMarginNanos,
                          [this, alive](std::vector<app::EntityChip> chips) {
                            if (!alive.expired()) showChips(chips);
                          });
  }
}

PeekView::~PeekView() {
  alive_.reset();
  if (actions_.audio) actions_.audio->stop();
}

void PeekView::showChips(const std::vector<app::EntityChip>& chips) {
  chips_ = chips;
  delete chipRow_->layout();
  for (QWidget* child : chipRow_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
  auto* flow = new FlowLayout(6, chipRow_);
  for (const app::EntityChip& chip : chips_) {
    flow->addWidget(new EntityChipView(chip, [this, chip] {
      if (actions_.onOpenEntity) actions_.onOpenEntity(chip);
    }, chipRow_));
  }
  chipRow_->setVisible(!chips_.empty());
}

std::vector<std::string> PeekView::chipNames() const {
  std::vector<std::string> names;
  for (const app::EntityChip& chip : chips_) names.push_back(chip.name);
  return names;
}

}  // namespace orlume::ui
