// The pieces of the browse window: the three sidebars (days, entities, meetings) and the four
// panes (day, week, entity profile, meeting), each a thin view over the one browse model that
// rebuilds itself from the model's published state in refresh(). Text from the store is always
// shown as plain text. GUI thread only.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orlume/AppCore/BrowseViewModel.hpp"
#include "orlume/AppCore/FrameStore.hpp"
#include "orlume/AppCore/TimelineModel.hpp"

class QScrollArea;
class QVBoxLayout;

namespace orlume::app {

using OpenDeep = std::function<void(int64_t wallclock, std::optional<int64_t> displayId)>;
using AskAbout = std::function<void(const std::string& text)>;

// A label that never interprets its text as markup.
QLabel* plainLabel(const std::string& text, double pointSize, bool bold = false, int alpha = 255);
// A frameless vertical scroll area around a new column with the given margins; `column` is set.
QScrollArea* scrollingColumn(QVBoxLayout*& column, int left, int top, int right, int bottom);
// A sidebar's empty text, wrapped, under which nothing else shows.
void showEmptyText(QVBoxLayout* rows, const std::string& text);
// A selectable card row named `name` for tests and tools; `lines` receives its column.
QPushButton* cardRow(const std::string& name, bool selected, int verticalMargin, QVBoxLayout*& lines);
// Removes and deletes every item of the layout, nested layouts included.
void clearLayout(QLayout* layout);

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
// gaps by kind and search hits as dots. A click hands over the instant under the pointer.
class DayHeatStrip : public QWidget {
 public:
  DayHeatStrip(DayDensity day, std::function<void(int64_t)> onSelect, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  DayDensity day_;
  std::function<void(int64_t)> onSelect_;
};

// An entity's activity histogram; a click toggles the bar's time step.
class HistogramBars : public QWidget {
 public:
  HistogramBars(std::vector<ProfileFacets::Bar> bars, std::function<void(const ProfileFacets::Bar&)> onBar,
                QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::vector<ProfileFacets::Bar> bars_;
  std::function<void(const ProfileFacets::Bar&)> onBar_;
};

class DaySidebar : public QWidget {
 public:
  DaySidebar(BrowseViewModel& vm, QWidget* parent = nullptr);
  void refresh();

 private:
  BrowseViewModel& vm_;
  QVBoxLayout* rows_;
};

class EntitySidebar : public QWidget {
 public:
  EntitySidebar(BrowseViewModel& vm, QWidget* parent = nullptr);
  void refresh();

 private:
  BrowseViewModel& vm_;
  QLineEdit* filter_;
  QTimer debounce_;
  QVBoxLayout* rows_;
};

class MeetingSidebar : public QWidget {
 public:
  MeetingSidebar(BrowseViewModel& vm, QWidget* parent = nullptr);
  void refresh();

 private:
  BrowseViewModel& vm_;
  QVBoxLayout* rows_;
};

// The selected day as a frame scrubber: its label and the playhead's clock, the frame at the
// playhead (or why there is none), play and pause, the display picker, "Full view" and a slider
// over the whole day. Loads the day into the browse window's timeline model.
class DayPane : public QWidget {
 public:
  DayPane(BrowseViewModel& vm, TimelineModel& timeline, FrameStore& frames, OpenDeep onOpenDeep,
          QWidget* parent = nullptr);
  ~DayPane() override;
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void load();
  void placePlayhead();
  void scrub(int64_t t, bool debounced);
  void fetch(int64_t t, uint64_t generation);
  void step();
  void redraw();

  BrowseViewModel& vm_;
  TimelineModel& timeline_;
  FrameStore& frames_;
  OpenDeep onOpenDeep_;
  ChangeObservers::Token observation_ = 0;
  std::string loadedKey_;  // the day and reload token last loaded
  bool placing_ = false;   // a load waits for the timeline's window before placing the playhead
  int64_t dayStart_ = 0;
  int64_t dayEnd_ = 0;
  int64_t playhead_ = 0;
  std::shared_ptr<const PixelImage> frame_;
  bool loadingFrame_ = true;
  bool fetchFinished_ = false;
  std::optional<int64_t> activeDisplay_;
  uint64_t generation_ = 0;  // raised by every scrub, so only the newest fetch lands
  Liveness liveness_;
  QTimer debounce_;
  QTimer player_;
  QLabel* header_;
  QLabel* clock_;
  QLabel* picture_;
  QPushButton* play_;
  QComboBox* displays_;
  QSlider* slider_;
};

class WeekPane : public QWidget {
 public:
  WeekPane(BrowseViewModel& vm, QWidget* parent = nullptr);
  void refresh();

 private:
  BrowseViewModel& vm_;
  std::optional<DayKey> loadedWeek_;
  std::optional<std::string> loadedQuery_;
  QVBoxLayout* content_;
};

class ProfilePane : public QWidget {
 public:
  ProfilePane(BrowseViewModel& vm, OpenDeep onOpenDeep, AskAbout onAskAbout, QWidget* parent = nullptr);
  void refresh();

 private:
  BrowseViewModel& vm_;
  OpenDeep onOpenDeep_;
  AskAbout onAskAbout_;
  QVBoxLayout* content_;
};

class MeetingPane : public QWidget {
 public:
  MeetingPane(BrowseViewModel& vm, OpenDeep onOpenDeep, QWidget* parent = nullptr);
  void refresh();
  // The clipboard's text after the last copy, for the check that the copy took.
  std::function<bool(const std::string&)> copyToClipboard;

 private:
  void copyTranscript();
  BrowseViewModel& vm_;
  OpenDeep onOpenDeep_;
  QVBoxLayout* content_;
  std::optional<std::string> copyState_;  // "Copied" or the failure shown on the copy button
};

}  // namespace orlume::app
