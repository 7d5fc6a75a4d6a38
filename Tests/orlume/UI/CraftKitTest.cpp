#include "orlume/UI/CraftKit.hpp"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <vector>

#include "QtTestApplication.hpp"
#include "orlume/UI/BrowseWidgets.hpp"
#include "orlume/UI/EntityChipView.hpp"
#include "orlume/UI/RibbonHover.hpp"

namespace orlume::ui {
namespace {

TEST(CapsuleSegmentedTest, TapsSelectThenReportOnlyChanges) {
  testing::qtTestApplication();
  std::vector<QVariant> reported;
  CapsuleSegmented* control = nullptr;
  CapsuleSegmented segmented({{"Day", "day"}, {"Week", "week"}, {"People", "people"}}, QVariant("day"),
                             [&](const QVariant& value) {
                               // Reported after the selection changed.
                               EXPECT_EQ(control->selection(), value);
                               reported.push_back(value);
                             });
  control = &segmented;
  segmented.resize(300, 30);
  segmented.tap(0);  // already selected
  EXPECT_TRUE(reported.empty());
  segmented.tap(2);
  segmented.tap(2);
  segmented.tap(7);  // no such segment
  EXPECT_EQ(reported, std::vector<QVariant>{QVariant("people")});
  EXPECT_EQ(segmented.selection(), QVariant("people"));
}

TEST(CapsuleSegmentedTest, SelectionMatchingNoOptionTakesTheFirstTap) {
  testing::qtTestApplication();
  int calls = 0;
  CapsuleSegmented segmented({{"Search", 0}, {"Ask", 1}}, QVariant(5), [&](const QVariant&) { ++calls; });
  segmented.resize(200, 30);
  // Equal shares of the width, the whole segment tappable.
  EXPECT_EQ(segmented.segmentAt(QPoint(40, 15)), 0);
  EXPECT_EQ(segmented.segmentAt(QPoint(160, 15)), 1);
  EXPECT_NEAR(segmented.segmentRect(0).width(), segmented.segmentRect(1).width(), 0.01);
  segmented.tap(segmented.segmentAt(QPoint(40, 15)));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(segmented.selection(), QVariant(0));
}

TEST(CraftHeroTest, DoneWinsOverBusy) {
  testing::qtTestApplication();
  const struct {
    bool done, busy, doneBadge, busyBadge;
  } cases[] = {{true, true, true, false}, {false, true, false, true}, {true, false, true, false}, {false, false, false, false}};
  for (const auto& c : cases) {
    CraftHero hero("dialog-information", Craft::teal(), c.done, c.busy, 110);
    EXPECT_EQ(hero.showsDoneBadge(), c.doneBadge);
    EXPECT_EQ(hero.showsBusyBadge(), c.busyBadge);
    EXPECT_EQ(hero.findChildren<CraftSpinner*>().size(), c.busyBadge ? 1 : 0);
  }
}

TEST(CraftKitTest, TextFromOutsideIsNeverMarkup) {
  testing::qtTestApplication();
  const QString ocrText = "<img src=\"file:///etc/passwd\"><b>bold</b>";
  CraftChip chip(ocrText, Craft::ChipState::failed);
  CraftEmptyState empty("edit-find", Craft::blue(), ocrText);
  for (QLabel* label : {chip.label(), empty.messageLabel()}) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), ocrText);
  }
  EXPECT_TRUE(empty.messageLabel()->wordWrap());
  EXPECT_LE(empty.messageLabel()->maximumWidth(), 380);
}

TEST(CraftKitTest, SoftButtonsFillTheirRowWhilePrimaryButtonsFitTheirLabel) {
  testing::qtTestApplication();
  QWidget row;
  auto* layout = new QHBoxLayout(&row);
  auto* soft = new SoftButton("Browse", false);
  auto* primary = new CraftPrimaryButton("Continue", Craft::blue());
  layout->addWidget(soft);
  layout->addWidget(primary);
  row.resize(600, 60);
  row.show();
  testing::processEventsUntil([&] { return soft->width() > 0; }, std::chrono::seconds(5));
  EXPECT_EQ(primary->width(), primary->sizeHint().width());
  EXPECT_GT(soft->width(), soft->sizeHint().width());
  // The gradients are two opaque sRGB colours, first first.
  for (const CraftGradient* gradient : {&Craft::blue(), &Craft::cyan(), &Craft::purple(), &Craft::ember(),
                                        &Craft::teal(), &Craft::amber(), &Craft::green()}) {
    ASSERT_EQ(gradient->size(), 2u);
    EXPECT_EQ(gradient->front().alphaF(), 1.0f);
  }
  EXPECT_NEAR(Craft::ember().front().redF(), 0.94, 0.002);
  EXPECT_NEAR(Craft::ember().back().blueF(), 0.23, 0.002);
}


TEST(CraftKitTest, SymbolsDrawnAsTextHaveAGlyphInTheSansFace) {
  // A character the face lacks comes out as an empty box, or as whatever a fallback face holds
  // at that code point.
  testing::qtTestApplication();
  const QFontMetrics sans(QFont(QStringLiteral("DejaVu Sans")));
  std::vector<QString> symbols{QString::fromUtf8(app::kSearchGlyph), QString::fromUtf8(app::kExpandGlyph)};
  for (const char* kind : {"person", "organization", "place", "other"}) {
    symbols.push_back(app::kindSymbol(kind));
    symbols.push_back(EntityChipView::symbol(kind));
  }
  for (const QString& symbol : symbols) {
    for (const char32_t c : symbol.toUcs4()) {
      EXPECT_TRUE(sans.inFontUcs4(c)) << std::hex << static_cast<uint32_t>(c);
    }
  }
}

TEST(CraftKitTest, ThePowerSymbolIsARingOpenAtTheTopWithAStroke) {
  testing::qtTestApplication();
  const QImage icon = craftSymbolPixmap(QStringLiteral("power"), 40, Qt::black).toImage();
  const auto inked = [&](double x, double y) {
    return qAlpha(icon.pixel(static_cast<int>(x * icon.width()), static_cast<int>(y * icon.height()))) > 100;
  };
  EXPECT_TRUE(inked(0.5, 0.2));    // the stroke
  EXPECT_TRUE(inked(0.5, 0.84));   // the ring's bottom
  EXPECT_TRUE(inked(0.16, 0.5));   // and sides
  EXPECT_TRUE(inked(0.84, 0.5));
  EXPECT_FALSE(inked(0.5, 0.5));   // hollow
  EXPECT_FALSE(inked(0.39, 0.17));  // open beside the stroke
}

TEST(CraftKitTest, TheHoverCardShowsTheWholeTime) {
  testing::qtTestApplication();
  const QString widest = QStringLiteral("Wed 30 Sep \u00b7 12:59:59 PM");
  const QFont font = app::FramePreviewCard::labelFontFor(widest, app::FramePreviewCard::cardWidth);
  EXPECT_LE(QFontMetrics(font).horizontalAdvance(widest),
            app::FramePreviewCard::cardWidth - 2 * app::FramePreviewCard::labelInset);
  // A short label keeps the usual size.
  EXPECT_DOUBLE_EQ(
      app::FramePreviewCard::labelFontFor(QStringLiteral("9:00"), app::FramePreviewCard::cardWidth).pointSizeF(), 10.5);
}

}  // namespace
}  // namespace orlume::ui
