// The pieces of the browse window: the three sidebars (days, entities, meetings) and the four
// panes (day, week, entity profile, meeting), each a thin view over the one browse model that
// rebuilds itself from the model's published state in refresh(), drawn with the app's design
// kit. Text from the store is always shown as plain text. GUI thread only.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orlume/AppCore/AudioPlayer.hpp"
#include "orlume/AppCore/BrowseViewModel.hpp"
#include "orlume/AppCore/FrameStore.hpp"
#include "orlume/AppCore/HoverPreviewModel.hpp"
#include "orlume/AppCore/TimelineModel.hpp"
#include "orlume/UI/CraftKit.hpp"

class QHBoxLayout;
class QStackedLayout;
class QScrollArea;
class QVBoxLayout;

namespace orlume::app {

class TimelineRibbon;
class FramePreviewCard;

using OpenDeep = std::function<void(int64_t wallclock, std::optional<int64_t> displayId)>;
using AskAbout = std::function<void(const std::string& text)>;

// The hierarchical text styles of the window.
enum class Tone { primary, secondary, tertiary };

// A plain-text label in the system font at `pointSize` and `weight`, in `tone`.
QLabel* browseLabel(const std::string& text, double pointSize, QFont::Weight weight = QFont::Normal,
                    Tone tone = Tone::primary);
// The same on one line, ending in "…" when the text is wider than the label.
QLabel* elidedLabel(const std::string& text, double pointSize, QFont::Weight weight = QFont::Normal,
                    Tone tone = Tone::primary);
// Colours a label's text.
void setTextColor(QLabel* label, const QColor& color);
// A section title: 10 points semibold, tertiary.
QLabel* sectionTitle(const std::string& text);
// A frameless, transparent vertical scroll area around a new column with the given margins;
// `column` is set.
QScrollArea* scrollingColumn(QVBoxLayout*& column, int left, int top, int right, int bottom);
// Where a list is scrolled to (0 without a list), read before the list is rebuilt.
int scrollPosition(const QScrollArea* area);
// Puts a rebuilt list back where the old one was scrolled to, as soon as its content is tall
// enough (the rows are laid out after this returns).
void restoreScroll(QScrollArea* area, int position);
// A sidebar's empty text, wrapped, under which nothing else shows.
void showEmptyText(QVBoxLayout* rows, const std::string& text);
// A rounded panel named `name` filled with `fill`, with an optional 1-point edge, around a new
// row (`row`) inset by `horizontal` and `vertical` points.
QWidget* panel(const char* name, const QColor& fill, std::optional<QColor> edge, int radius, QHBoxLayout*& row,
               int horizontal, int vertical, int spacing);
// A card row named `name` for tests and tools, selected or not; `lines` receives its column,
// inset by `horizontal` and `vertical` points inside the card.
ui::CraftCardButton* cardRow(const std::string& name, bool selected, int horizontal, int vertical, QVBoxLayout*& lines);
// Removes and deletes every item of the layout, nested layouts included.
void clearLayout(QLayout* layout);
// The symbol of an entity kind.
QString kindSymbol(const std::string& kind);
// Symbols drawn as text come from the common sans face (its fallbacks draw some as empty boxes):
// a lens for a search and an arrow for opening a moment in full.
inline constexpr const char* kSearchGlyph = "\u26b2";
inline constexpr const char* kExpandGlyph = "\u2197";

// A symbol painted with a two-colour gradient from the top-leading to the bottom-trailing
// corner, as wide as it is or as `width` when given.
class GradientSymbol : public QWidget {
 public:
  GradientSymbol(QString symbol, double pointSize, ui::CraftGradient colors, QFont::Weight weight = QFont::Normal,
                 int width = 0, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  ui::CraftGradient colors_;
};

// The 24 hourly bars of a day row.
class Sparkline : public QWidget {
 public:
  Sparkline(std::array<int64_t, 24> counts, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<int64_t, 24> counts_;
};

// One day of the week drawn as bands: captured, video along the top, audio along the bottom,
// gaps by kind and search hits as dots. Resting the pointer previews the frame there in a card
// above; a click hands over the instant under the pointer.
class DayHeatStrip : public QWidget {
 public:
  DayHeatStrip(DayDensity day, std::shared_ptr<FrameStore> frames, std::shared_ptr<AppExecutor> executor,
               std::function<void(int64_t)> onSelect, QWidget* parent = nullptr);
  const HoverPreviewModel& hover() const noexcept { return hover_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void placeCard();

  DayDensity day_;
  std::shared_ptr<FrameStore> frames_;
  std::function<void(int64_t)> onSelect_;
  HoverPreviewModel hover_;
  FramePreviewCard* card_;
};

// An entity's activity histogram: one bar per week or month, the busiest at full height; a
// click scopes or widens the time step.
class HistogramBars : public QWidget {
 public:
  static constexpr int barsHeight = 56;
  HistogramBars(std::vector<ProfileFacets::Bar> bars, std::function<void(const ProfileFacets::Bar&)> onBar,
                QWidget* parent = nullptr);
  // The bar under x, when there is one.
  std::optional<size_t> barAt(double x) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  std::vector<ProfileFacets::Bar> bars_;
  std::function<void(const ProfileFacets::Bar&)> onBar_;
};

// A capsule chip of the profile's facets: symbol, label and count; filled when its filter is on.
class DrillChip : public QPushButton {
 public:
  DrillChip(const QString& icon, const std::string& label, int64_t count, bool active, QWidget* parent = nullptr);
  bool isActive() const noexcept { return active_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString icon_;
  QString label_;
  QString count_;
  bool active_;
};

class DaySidebar : public QWidget {
 public:
  DaySidebar(BrowseViewModel& vm, QWidget* parent = nullptr);
  void refresh();

 private:
  BrowseViewModel& vm_;
  QVBoxLayout* rows_;
  QScrollArea* area_ = nullptr;
};

class EntitySidebar : public QWidget {
 public:
  EntitySidebar(BrowseViewModel& vm, QWidget* parent = nullptr);
  void refresh();

 private:
  BrowseViewModel& vm_;
  QLineEdit* filter_;
  QPushButton* clear_;
  QTimer debounce_;
  QVBoxLayout* rows_;
  QScrollArea* area_ = nullptr;
};

class MeetingSidebar : public QWidget {
 public:
  MeetingSidebar(BrowseViewModel& vm, QWidget* parent = nullptr);
  void refresh();

 private:
  BrowseViewModel& vm_;
  QVBoxLayout* rows_;
  QScrollArea* area_ = nullptr;
};

// The selected day as a frame scrubber: its label and the playhead's clock, the frame at the
// playhead (or why there is none), play and pause, the display picker, "Full view" and the
// timeline ribbon over the whole day. Loads the day into the browse window's timeline model.
class DayPane : public QWidget {
 public:
  DayPane(BrowseViewModel& vm, std::shared_ptr<TimelineModel> timeline, std::shared_ptr<FrameStore> frames,
          OpenDeep onOpenDeep, QWidget* parent = nullptr);
  ~DayPane() override;
  void refresh();
  // Today's window read again in place, so that its lanes follow new captures up to now: the
  // playhead, the frame and playing stay as they are. Does nothing for a day read after its end.
  // The pane does it by itself every followInterval while shown.
  void follow();
  static constexpr std::chrono::milliseconds followInterval{15'000};
  // Whether anyone can see the pane's window (SeenWatch): while not, it neither follows the day
  // nor plays; seen again, it follows at once.
  void setSeen(bool seen);
  bool isFollowing() const;
  // None until a loaded day has placed it.
  std::optional<int64_t> playhead() const noexcept { return playhead_; }
  bool isPlaying() const noexcept { return playing_; }
  TimelineRibbon* ribbon() const noexcept { return ribbon_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void load();
  void placePlayhead();
  void scrub(int64_t t, bool debounced);
  void fetch(int64_t t, uint64_t generation);
  void requestFrame(int64_t t, uint64_t generation);
  void step();
  void stopPlaying();
  void redraw();
  void rebuildDisplays();

  BrowseViewModel& vm_;
  std::shared_ptr<TimelineModel> timeline_;
  std::shared_ptr<FrameStore> frames_;
  OpenDeep onOpenDeep_;
  ChangeObservers::Token observation_ = 0;
  std::string loadedKey_;  // the day and reload token last loaded
  bool placing_ = false;   // a load waits for the timeline's window before placing the playhead
  int64_t dayStart_ = 0;
  int64_t dayEnd_ = 0;
  std::optional<int64_t> playhead_;
  bool playing_ = false;  // skimming: one step per frame shown
  std::shared_ptr<const PixelImage> frame_;
  const PixelImage* shownFrame_ = nullptr;  // the frame the picture holds, converted once
  bool loadingFrame_ = true;
  bool fetchFinished_ = false;
  // The playhead's frame came back empty from a video still being written: the day read that
  // finds the video closed fetches it again.
  bool awaitsVideoClose_ = false;
  std::optional<int64_t> activeDisplay_;
  uint64_t generation_ = 0;  // raised by every scrub and play step, so only the newest fetch lands
  Liveness liveness_;
  QTimer debounce_;
  QTimer player_;
  QTimer* follower_;  // a child, so tests find it by name
  std::vector<TimelineModel::DisplayOption> shownDisplays_;  // what the picker was built from
  QLabel* header_;
  QLabel* clock_;
  QWidget* frameLayer_;
  QStackedLayout* framePages_;
  QWidget* noticePage_;
  QLabel* picture_;
  QLabel* emptySymbol_;
  QLabel* message_;
  QWidget* spinner_;
  QPushButton* play_;
  QWidget* displaysHolder_;
  ui::CapsuleSegmented* displays_ = nullptr;
  TimelineRibbon* ribbon_;
};

class WeekPane : public QWidget {
 public:
  WeekPane(BrowseViewModel& vm, std::shared_ptr<FrameStore> frames, QWidget* parent = nullptr);
  void refresh();

 private:
  BrowseViewModel& vm_;
  std::shared_ptr<FrameStore> frames_;
  std::optional<DayKey> loadedWeek_;
  std::optional<std::string> loadedQuery_;
  QVBoxLayout* content_;
  QScrollArea* area_ = nullptr;
};

class ProfilePane : public QWidget {
 public:
  ProfilePane(BrowseViewModel& vm, OpenDeep onOpenDeep, AskAbout onAskAbout, QWidget* parent = nullptr);
  void refresh();

 private:
  BrowseViewModel& vm_;
  OpenDeep onOpenDeep_;
  AskAbout onAskAbout_;
  QVBoxLayout* layout_;
  QVBoxLayout* content_;
  QScrollArea* area_ = nullptr;
  std::optional<int64_t> shownPerson_;  // the profile keeps its scroll position while it shows
};

class MeetingPane : public QWidget {
 public:
  static constexpr size_t kLineBatch = 40;
  MeetingPane(BrowseViewModel& vm, std::shared_ptr<AudioPlayer> audio, OpenDeep onOpenDeep, QWidget* parent = nullptr);
  void refresh();
  // How many transcript rows exist so far (they are built as the list scrolls).
  size_t builtLines() const noexcept { return builtLines_; }
  // Puts the text on the clipboard; false when the clipboard did not take it.
  std::function<bool(const std::string&)> copyToClipboard;

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void copyTranscript();
  // Builds the next batch of transcript rows; buildVisibleLines does so when the list is
  // scrolled near its last built row.
  void appendLines();
  void buildVisibleLines();
  void openRename(QWidget* anchor, const Meeting& meeting);
  void nameSpeaker(int64_t speakerId, const std::optional<std::string>& name);
  QWidget* header(const Meeting& meeting);
  QWidget* transcriptRow(const MeetingLine& line, bool first, int64_t meetingId);

  BrowseViewModel& vm_;
  std::shared_ptr<AudioPlayer> audio_;
  OpenDeep onOpenDeep_;
  QVBoxLayout* layout_;
  QVBoxLayout* content_;
  QScrollArea* area_ = nullptr;
  QVBoxLayout* transcriptRows_ = nullptr;
  std::vector<MeetingLine> shownLines_;  // the lines the rows are built from, as last refreshed
  int64_t linesMeeting_ = 0;
  size_t builtLines_ = 0;
  std::optional<int64_t> shownMeeting_;  // a change of meeting stops a playing line
  std::optional<std::string> copyState_;  // "Copied" or the failure shown on the copy button
};

}  // namespace orlume::app
