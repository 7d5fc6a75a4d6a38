// The pieces of the browse window: the three sidebars (days, entities, meetings) and the four
// panes (day, week, entity profile, meeting), each a thin view over the one browse model that
// rebuilds itself from the model's published state in refresh(). Text from the store is always
// shown as plain text. GUI thread only.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orlume/AppCore/BrowseViewModel.hpp"

class QVBoxLayout;

namespace orlume::app {

using OpenDeep = std::function<void(int64_t wallclock, std::optional<int64_t> displayId)>;
using AskAbout = std::function<void(const std::string& text)>;

// A label that never interprets its text as markup.
QLabel* plainLabel(const std::string& text, double pointSize, bool bold = false, int alpha = 255);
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

// The selected day: its label, its search marks, and a way into the moment window.
class DayPane : public QWidget {
 public:
  DayPane(BrowseViewModel& vm, OpenDeep onOpenDeep, QWidget* parent = nullptr);
  void refresh();

 private:
  BrowseViewModel& vm_;
  OpenDeep onOpenDeep_;
  std::string loadedKey_;  // the day and reload token last loaded
  QVBoxLayout* content_;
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
