#include "orlume/UI/CraftKit.hpp"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGraphicsDropShadowEffect>
#include <QPaintEvent>
#include <QVBoxLayout>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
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

TEST(CapsuleSegmentedTest, EveryLabelIsDrawnAtOneSizeThatLetsTheLongestFit) {
  testing::qtTestApplication();
  CapsuleSegmented segmented({{"Day", 0}, {"Week", 1}, {"Entities", 2}, {"Meetings", 3}}, QVariant(0), nullptr);
  // Wide enough for all: the full 12 points.
  segmented.resize(600, 30);
  EXPECT_DOUBLE_EQ(segmented.labelFont().pointSizeF(), 12);
  // The browse sidebar's switch at its widest: the longest label is short of room, and all
  // labels take the size it fits at, none cut short.
  segmented.resize(276, 30);
  const QFont font = segmented.labelFont();
  EXPECT_LT(font.pointSizeF(), 12);
  EXPECT_GE(font.pointSizeF(), 9);
  for (int i = 0; i < 4; ++i) {
    const QString label = std::vector<QString>{"Day", "Week", "Entities", "Meetings"}[i];
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(label), segmented.segmentRect(i).width() - 8) << i;
  }
}

TEST(CapsuleSegmentedTest, AtTheNarrowestSidebarEveryLabelIsReadWhole) {
  testing::qtTestApplication();
  const std::vector<QString> labels{"Day", "Week", "Entities", "Meetings"};
  CapsuleSegmented segmented({{labels[0], 0}, {labels[1], 1}, {labels[2], 2}, {labels[3], 3}}, QVariant(0), nullptr);
  // The browse sidebar's narrowest column (232) less the switch's margins.
  for (const int width : {208}) {
    segmented.resize(width, 30);
    const QFont font = segmented.labelFont();
    EXPECT_GE(font.pointSizeF(), 9) << width;
    qreal right = 0;
    for (int i = 0; i < 4; ++i) {
      const QRectF segment = segmented.segmentRect(i);
      EXPECT_LE(QFontMetricsF(font).horizontalAdvance(labels[i]), segment.width() - 8) << width << " " << i;
      EXPECT_GE(segment.left(), right) << "segments overlap";
      right = segment.right();
      EXPECT_EQ(segmented.segmentAt(segment.center().toPoint()), i);
    }
    EXPECT_LE(right, width);
  }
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

// A busy chip's spinner in a raised card steps eight times a second. Each step repaints only the
// spinner and what lies on the card's white around it: the card, the chip, their shadows and the
// window beneath are not drawn again (drawing the card whole under a shadow blurred from it cost a
// sixth of a core). The card with its shadow looks as it did with Qt's own drop shadow, and its
// white inside drawn apart looks as the card drew it.
TEST(CraftKitTest, ASpinnerInARaisedCardRepaintsOnlyAroundItselfAndTheShadowLooksAsBefore) {
  testing::qtTestApplication();
  const auto makeHost = [](Craft::ChipState state, QWidget*& card) {
    auto* host = new QWidget;
    host->setAutoFillBackground(true);
    host->resize(420, 180);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(30, 30, 30, 30);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(14, 14, 14, 14);
    row->addWidget(new QLabel(QStringLiteral("Speech recognition")));
    row->addWidget(new CraftChip(QStringLiteral("Downloading\u2026"), state));
    card = craftRaised(content, 10, host);
    layout->addWidget(card);
    return host;
  };

  QWidget* card = nullptr;
  std::unique_ptr<QWidget> busy(makeHost(Craft::ChipState::busy, card));
  busy->show();
  CraftSpinner* spinner = busy->findChild<CraftSpinner*>();
  ASSERT_NE(spinner, nullptr);
  struct PaintLog final : QObject {
    std::vector<std::pair<QWidget*, QRect>> painted;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint) {
        painted.emplace_back(static_cast<QWidget*>(watched), static_cast<QPaintEvent*>(event)->rect());
      }
      return false;
    }
  } log;
  const auto paintsOf = [&](const QWidget* widget) {
    return std::count_if(log.painted.begin(), log.painted.end(), [&](const auto& paint) { return paint.first == widget; });
  };
  qApp->installEventFilter(&log);
  // Laid out and drawn once whole, then a step of the spinner alone: what was drawn whole is over.
  ASSERT_TRUE(testing::processEventsUntil(
      [&] {
        return spinner->isTurning() && card->height() > 0 && paintsOf(card) > 0 && !log.painted.empty() &&
               log.painted.back().first == spinner;
      },
      std::chrono::seconds(10)));
  log.painted.clear();
  // Three steps more, counted as they come (eight a second; the ceiling is for a loaded machine).
  const bool turned = testing::processEventsUntil([&] { return paintsOf(spinner) >= 3; }, std::chrono::seconds(10));
  qApp->removeEventFilter(&log);
  ASSERT_TRUE(turned) << "the spinner turned";
  const QRect around = QRect(spinner->mapTo(busy.get(), QPoint(0, 0)), spinner->size());
  const std::set<const QWidget*> beneath = {busy.get(), card, busy->findChild<CraftChip*>()};
  for (const auto& [widget, rect] : log.painted) {
    EXPECT_FALSE(beneath.contains(widget) || widget->objectName() == QLatin1String(kKeptShadowName))
        << "a step drew " << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    const QRect where(widget->mapTo(busy.get(), rect.topLeft()), rect.size());
    EXPECT_TRUE(around.contains(where)) << "drawn at " << where.x() << "," << where.y() << " " << where.width() << "x"
                                        << where.height();
  }

  // The look, without the spinner (a waiting chip): Qt's own drop shadow of the same colour,
  // blur and offset on the card and the chip (and no kept one) against the kept one.
  QWidget* plainCard = nullptr;
  std::unique_ptr<QWidget> plain(makeHost(Craft::ChipState::waiting, plainCard));
  plain->show();
  testing::runEventLoopFor(std::chrono::milliseconds(200));
  const QImage kept = plain->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const auto qtShadow = [](QWidget* widget, int alpha) {
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setColor(QColor(0, 0, 0, alpha));
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 3);
    widget->setGraphicsEffect(shadow);
  };
  qtShadow(plainCard, 15);
  qtShadow(plain->findChild<CraftChip*>(), 18);
  for (QWidget* shadow : plain->findChildren<QWidget*>(QString::fromLatin1(kKeptShadowName))) delete shadow;
  testing::runEventLoopFor(std::chrono::milliseconds(200));
  const QImage before = plain->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(kept.size(), before.size());
  int worst = 0;
  int darkened = 0;  // pixels the shadow darkened at all
  for (int y = 0; y < kept.height(); ++y) {
    for (int x = 0; x < kept.width(); ++x) {
      const QRgb a = kept.pixel(x, y);
      const QRgb b = before.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      darkened += qRed(a) < qRed(kept.pixel(5, 5)) && !QRect(plainCard->geometry()).contains(x, y);
    }
  }
  EXPECT_LE(worst, 4);
  EXPECT_GT(darkened, 500) << "a shadow is drawn around the card";

  // The white insides drawn apart, against the card and the chip drawing all their white.
  QWidget* wholeCard = nullptr;
  std::unique_ptr<QWidget> whole(makeHost(Craft::ChipState::waiting, wholeCard));
  whole->show();
  testing::runEventLoopFor(std::chrono::milliseconds(200));
  const QImage withPlates = whole->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const auto plates = whole->findChildren<QWidget*>(QString::fromLatin1(kWhitePlateName));
  ASSERT_EQ(plates.size(), 2) << "the card's and the chip's";
  for (QWidget* plate : plates) delete plate;
  testing::runEventLoopFor(std::chrono::milliseconds(200));
  EXPECT_EQ(whole->grab().toImage().convertToFormat(QImage::Format_ARGB32), withPlates);
}

// A card a view hides (a note whose state went, a row no longer needed) takes its shadow with it:
// nothing of it darkens the window where the card was. Shown again, its shadow is back; deleted,
// it leaves none behind at the very next drawing. A chip, whose shadow is kept the same way,
// likewise.
TEST(CraftKitTest, AHiddenCardOrChipLeavesNoShadowDrawn) {
  testing::qtTestApplication();
  const struct {
    const char* name;
    bool chip;
    bool deleted;  // else hidden, then shown again
  } cases[] = {
      {"a card hidden", false, false},
      {"a card deleted", false, true},
      {"a chip hidden", true, false},
      {"a chip deleted", true, true},
  };
  for (const auto& c : cases) {
    QWidget host;
    host.setAutoFillBackground(true);
    host.resize(360, 200);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(40, 40, 40, 40);
    QWidget* raised = nullptr;
    if (c.chip) {
      raised = new CraftChip(QStringLiteral("Waiting"), Craft::ChipState::waiting, &host);
      layout->addWidget(raised, 0, Qt::AlignCenter);
    } else {
      auto* content = new QLabel(QStringLiteral("Finish setting up Orlume"));
      content->setContentsMargins(14, 14, 14, 14);
      raised = craftRaised(content, 9, &host);
      layout->addWidget(raised);
    }
    host.show();
    ASSERT_TRUE(testing::processEventsUntil([&] { return raised->isVisible() && raised->height() > 0; },
                                            std::chrono::seconds(10)))
        << c.name;
    // Pixels darker than the window's own background, outside where the widget lies.
    const QRect place = raised->geometry();
    const auto shaded = [&] {
      const QImage image = host.grab().toImage().convertToFormat(QImage::Format_ARGB32);
      const QRgb background = image.pixel(2, 2);
      int count = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          count += !place.contains(x, y) && qRed(image.pixel(x, y)) < qRed(background);
        }
      }
      return count;
    };
    ASSERT_GT(shaded(), 100) << c.name << ": a shadow is drawn around it while it shows";
    if (c.deleted) {
      delete raised;
      EXPECT_EQ(shaded(), 0) << c.name;
      continue;
    }
    raised->setVisible(false);
    EXPECT_EQ(shaded(), 0) << c.name;
    raised->setVisible(true);
    EXPECT_GT(shaded(), 100) << c.name << ": shown again, its shadow is back";
  }
}

// A spinner's steps are drawn from pictures made once: each step shows the next of its twelve
// positions, and the twelfth step the first again; a spinner of another ink has its own.
TEST(CraftKitTest, ASpinnerShowsTwelvePositionsInTurnInItsOwnInk) {
  testing::qtTestApplication();
  CraftSpinner spinner(16);
  const auto drawn = [&] { return spinner.grab().toImage().convertToFormat(QImage::Format_ARGB32); };
  std::vector<QImage> positions;
  for (int step = 0; step < 12; ++step) {
    positions.push_back(drawn());
    spinner.turn();
  }
  EXPECT_EQ(drawn(), positions.front()) << "a whole turn";
  for (size_t step = 1; step < positions.size(); ++step) {
    EXPECT_NE(positions[step], positions[step - 1]) << "step " << step;
  }
  QPalette red = spinner.palette();
  red.setColor(QPalette::WindowText, Qt::red);
  spinner.setPalette(red);
  const QImage inRed = drawn();
  EXPECT_NE(inRed, positions.front());
  EXPECT_GT(qRed(inRed.pixel(8, 2)), qBlue(inRed.pixel(8, 2))) << "drawn in the new ink";
}

// The window background's glow is a round fade about its centre, whatever part of it repaints.
TEST(CraftKitTest, TheBackgroundsGlowIsRoundAboutItsCentre) {
  testing::qtTestApplication();
  CraftBackground background(Craft::purple(), QSizeF(0, 0));
  background.resize(760, 640);
  const QImage drawn = background.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const QPoint centre(380, 320);
  int worst = 0;
  for (const QPoint offset : {QPoint(100, 0), QPoint(0, 100), QPoint(200, 150), QPoint(260, 0), QPoint(0, 300)}) {
    const QRgb right = drawn.pixel(centre + QPoint(offset.x(), 0) + QPoint(0, offset.y()));
    const QRgb left = drawn.pixel(centre - QPoint(offset.x(), 0) + QPoint(0, offset.y()));
    worst = std::max({worst, std::abs(qRed(right) - qRed(left)), std::abs(qGreen(right) - qGreen(left)),
                      std::abs(qBlue(right) - qBlue(left))});
  }
  EXPECT_LE(worst, 1) << "the same on both sides";
  const QRgb middle = drawn.pixel(centre);
  const QRgb corner = drawn.pixel(2, 320);
  EXPECT_LT(qGreen(middle), qGreen(corner)) << "tinted at its centre, not at the side";
}

// A chip given less room than its words wraps them within that room, over as many lines as it
// needs, all shown; given less than its longest word, it is as wide as that word rather than cut
// one; given room, it stays on one line. In scripts broken at spaces and in one broken anywhere.
TEST(CraftKitTest, AChipWrapsItsWordsInTheRoomGivenButNeverCutsAWord) {
  testing::qtTestApplication();
  // The last, in a script broken between any two letters, has no space.
  const QString texts[] = {
      QStringLiteral("No accessibility bus \u2014 capture goes on without window names"),
      QStringLiteral("Barrierefreiheitsbus nicht erreichbar, Aufnahme l\u00e4uft weiter"),
      QStringLiteral("\u0644\u0627 \u064a\u0648\u062c\u062f \u0646\u0627\u0642\u0644 \u0625\u0645\u0643\u0627\u0646\u064a\u0629 "
                     "\u0627\u0644\u0648\u0635\u0648\u0644"),
      QStringLiteral("\u30a2\u30af\u30bb\u30b7\u30d3\u30ea\u30c6\u30a3\u30d0\u30b9\u304c\u3042\u308a\u307e\u305b\u3093"),
  };
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    const int natural = CraftChip(text, Craft::ChipState::waiting).sizeHint().width();
    const QStringList words = text.contains(' ') ? text.split(' ', Qt::SkipEmptyParts) : QStringList(text.front());
    for (const int room : {natural, natural * 3 / 5, 10, -40}) {
      SCOPED_TRACE("room " + std::to_string(room));
      CraftChip chip(text, Craft::ChipState::waiting);
      chip.wrapBeyond(room);
      const QLabel* label = chip.label();
      if (room >= natural) {
        EXPECT_FALSE(label->wordWrap());
        EXPECT_EQ(chip.sizeHint().width(), natural);
        continue;
      }
      const QFontMetrics metrics(label->font());
      const int textWidth = label->minimumWidth();
      EXPECT_EQ(label->maximumWidth(), textWidth);
      EXPECT_LT(textWidth, metrics.horizontalAdvance(text)) << "wrapped";
      EXPECT_GE(label->minimumHeight(), label->heightForWidth(textWidth)) << "every line shown";
      EXPECT_GE(label->minimumHeight(), 2 * metrics.lineSpacing() - metrics.leading()) << "over lines";
      if (room > 10) EXPECT_LE(chip.minimumWidth(), room);
      for (const QString& word : words) EXPECT_LE(metrics.horizontalAdvance(word), textWidth) << word.toStdString();
      EXPECT_GE(textWidth, metrics.horizontalAdvance(text.front())) << "no sliver narrower than a letter";
    }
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
  std::vector<QString> symbols{QString::fromUtf8(app::kSearchGlyph), QString::fromUtf8(app::kExpandGlyph)};
  for (const char* kind : {"person", "organization", "place", "other"}) {
    symbols.push_back(app::kindSymbol(kind));
    symbols.push_back(EntityChipView::symbol(kind));
  }
  // What the views put in labels and buttons beside their words, by where they show.
  for (const QString& shown : {
           QStringLiteral("recall panel: \u2726 \u2191 \u2193 \u21BA \u21E5 \u23CE \u2601 \u26A0 \u2715 \u2716 \u2192"),
           QStringLiteral("moment rows: \u223F \u2637 \u2039 \u2197"),
           QStringLiteral("ask answers: \u2637 \u223F \u2750 \u2726 \u2197 \u25A6 \u2300 \u2022"),
           QStringLiteral("moment window: \u2039 \u26A0 \u25B6 \u275A\u275A \u275D"),
           QStringLiteral("browse: \u25F7 \u26A0 \u2716 \u25B6 \u275A\u275A"),
           QStringLiteral("entity profile: \u2726 \u203A \u25A2 \u2637 \u223F \u25A6 \u2197 \u00B7"),
           QStringLiteral("meetings: \u2714 \u260E \u270E \u25BE \u2702"),
           QStringLiteral("settings: \u25B8"),
           QStringLiteral("drawn turned: \u261B"),
       }) {
    symbols.push_back(shown);
  }
  // The kit's named symbols that are drawn from a character.
  for (const QString& name : craftSymbolNames()) symbols.push_back(name + ": " + craftSymbolGlyph(name));
  // The windows' face, at both weights their labels use.
  for (const QFont::Weight weight : {QFont::Normal, QFont::Bold}) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setWeight(weight);
    const QFontMetrics sans(font);
    ASSERT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
    for (const QString& symbol : symbols) {
      for (const char32_t c : symbol.toUcs4()) {
        EXPECT_TRUE(sans.inFontUcs4(c)) << symbol.toStdString() << ": " << std::hex << static_cast<uint32_t>(c)
                                        << (weight == QFont::Bold ? " (bold)" : "");
      }
    }
  }
}

TEST(CraftKitTest, EveryKitSymbolLeavesAMarkInItsSquare) {
  testing::qtTestApplication();
  for (const QString& name : craftSymbolNames()) {
    const QImage drawn = craftSymbolPixmap(name, 24, Qt::black).toImage().convertToFormat(QImage::Format_ARGB32);
    int inked = 0;
    for (int y = 0; y < drawn.height(); ++y) {
      for (int x = 0; x < drawn.width(); ++x) inked += qAlpha(drawn.pixel(x, y)) > 128;
    }
    // More than a speck, less than a filled square.
    EXPECT_GE(inked, 4) << name.toStdString();
    EXPECT_LT(inked, drawn.width() * drawn.height() * 3 / 4) << name.toStdString();
  }
}

// The welcome page's three cards side by side: the middle one's symbol was an outline, drawn
// faint beside the solid gear and arrow.
TEST(CraftKitTest, TheWelcomeCardsSymbolsAreDrawnAtOneStrength) {
  testing::qtTestApplication();
  const auto strength = [](const QString& name) {
    const QImage drawn = craftSymbolPixmap(name, 22, Qt::black).toImage().convertToFormat(QImage::Format_ARGB32);
    int64_t ink = 0;
    for (int y = 0; y < drawn.height(); ++y) {
      for (int x = 0; x < drawn.width(); ++x) ink += qAlpha(drawn.pixel(x, y));
    }
    return ink;
  };
  const int64_t gear = strength(QStringLiteral("gearshape.2"));
  const int64_t arrow = strength(QStringLiteral("arrow.down.circle"));
  const int64_t hand = strength(QStringLiteral("hand.raised"));
  EXPECT_GE(hand * 10, std::min(gear, arrow) * 6) << "hand " << hand << ", gear " << gear << ", arrow " << arrow;
  // Still a hand, pointing up: more ink in the upper half's middle column than at its sides.
  const QImage drawn = craftSymbolPixmap(QStringLiteral("hand.raised"), 40, Qt::black).toImage();
  int middle = 0, sides = 0;
  for (int y = 2; y < 14; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool inked = qAlpha(drawn.pixel(x, y)) > 128;
      (x >= 14 && x < 26 ? middle : sides) += inked;
    }
  }
  EXPECT_GT(middle, sides);
}

TEST(CraftKitTest, TheDrawnSearchAndFullScreenSymbolsHaveTheirShapes) {
  testing::qtTestApplication();
  const auto inked = [](const QString& name, double x, double y) {
    const QImage icon = craftSymbolPixmap(name, 40, Qt::black).toImage();
    return qAlpha(icon.pixel(static_cast<int>(x * icon.width()), static_cast<int>(y * icon.height()))) > 100;
  };
  // The glass: a hollow ring at the upper left, the handle towards the lower right corner.
  const QString glass = QStringLiteral("magnifyingglass");
  EXPECT_TRUE(inked(glass, 0.14, 0.42));
  EXPECT_TRUE(inked(glass, 0.42, 0.14));
  EXPECT_FALSE(inked(glass, 0.42, 0.42));
  EXPECT_TRUE(inked(glass, 0.78, 0.78));
  EXPECT_FALSE(inked(glass, 0.2, 0.8));
  // Growing runs lower left to upper right; leaving runs upper left to lower right.
  const QString grow = QStringLiteral("arrow.up.right.and.arrow.down.left");
  const QString leave = QStringLiteral("arrow.up.left.and.arrow.down.right");
  for (const double t : {0.3, 0.5, 0.7}) {
    EXPECT_TRUE(inked(grow, t, 1 - t)) << t;
    EXPECT_TRUE(inked(leave, t, t)) << t;
  }
  EXPECT_FALSE(inked(grow, 0.3, 0.3));
  EXPECT_FALSE(inked(leave, 0.7, 0.3));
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
