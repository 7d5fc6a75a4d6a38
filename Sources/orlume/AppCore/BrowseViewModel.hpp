// The one model behind the browse window: which surface shows, the days that have data with a
// summary each, the selected day's search marks, the selected week's coverage, the entity index
// with one entity's faceted profile, and the meetings with one meeting's transcript. It reads
// the daemon's database through a read-only reader opened at the first read, and sends meeting
// and speaker changes to the daemon as command files; it never writes the database.
// Confined to the main thread: every member is used there, the reads run on background work
// that touches nothing of the model and hands plain values back to the main thread. Results of
// a selection or load that has since been superseded are dropped, never shown.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrlumeCore/Common/ExceptionText.hpp"
#include "OrlumeCore/Control/ControlCommands.hpp"
#include "OrlumeCore/Knowledge/EntityFacetEngine.hpp"
#include "OrlumeCore/Search/SearchHit.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "orlume/AppCore/AppExecutor.hpp"
#include "orlume/AppCore/BrowseModels.hpp"
#include "orlume/AppCore/DayKey.hpp"
#include "orlume/AppCore/TimelineModel.hpp"

namespace orlume::app {

class BrowseViewModel {
 public:
  enum class Mode { day, week, people, meetings };
  static constexpr std::array<Mode, 4> allModes{Mode::day, Mode::week, Mode::people, Mode::meetings};
  // "Day", "Week", "Entities", "Meetings"; modeFromString matches exactly these.
  static std::string_view toString(Mode mode);
  static std::optional<Mode> modeFromString(std::string_view text);

  using Task = std::function<void()>;
  using Done = std::function<void()>;
  using Step = EntityFacetEngine::Step;

  // What the model needs of its surroundings; every member must be set.
  struct Services {
    // A new read-only reader of the daemon's database; throws what prevented it.
    std::function<std::shared_ptr<DatabaseReader>()> openReader;
    // Where reads run and where their results and the delayed reloads come back.
    std::shared_ptr<AppExecutor> executor;
    // Write one command file into the control channel; throw when it cannot be written.
    std::function<void(const control::MeetingCommand&)> sendMeeting;
    std::function<void(const control::SpeakerCommand&)> sendSpeaker;
    // The user's current calendar, made afresh for each use.
    CalendarSource calendar;
    // The present instant.
    std::function<Instant()> now;
    // One line of the app's log, "Orlume browse: " included.
    std::function<void(std::string_view)> log;
    // Whether the daemon reports the speech model missing, so that recorded sound cannot be
    // transcribed; called on background work. The one member that may be left empty: the
    // model then counts as present.
    std::function<bool()> speechModelMissing{};
  };

  // The week's rows as one read returns them (wall-clock nanoseconds throughout).
  struct WeekRaw {
    struct Chunk {
      int64_t s = 0;
      int64_t e = 0;
      std::optional<int64_t> did{};
    };
    struct Interval {
      int64_t s = 0;
      int64_t e = 0;
    };
    struct Event {
      int64_t t = 0;
      std::string kind{};
    };
    std::vector<int64_t> moments{};
    std::vector<Chunk> chunks{};
    std::vector<Interval> audio{};
    std::vector<int64_t> talks{};  // starts of the recordings in which something was said
    std::vector<Event> events{};
    // The first screen or sound ever recorded (not only this week's); none when nothing was.
    std::optional<int64_t> firstCapture{};
  };

  struct Neighbors {
    std::optional<Meeting> earlier{};  // the next older meeting in the list
    std::optional<Meeting> later{};    // the next newer one
  };

  // Opens nothing and reads nothing; selectedDay is today.
  explicit BrowseViewModel(Services services);
  ~BrowseViewModel();
  BrowseViewModel(const BrowseViewModel&) = delete;
  BrowseViewModel& operator=(const BrowseViewModel&) = delete;

  // Told after every change of the published state, on the main thread.
  ChangeObservers& observers() { return observers_; }
  // The model's clock; the views ask it rather than the system clock, so what they call "Today"
  // is the model's day.
  Instant now() const { return services_.now(); }
  // The local day of the model's clock.
  DayKey today() const;

  // Published state.
  Mode mode() const { return mode_; }
  const std::vector<PersonSummary>& people() const { return people_; }
  const std::optional<PersonSummary>& selectedPerson() const { return selectedPerson_; }
  const std::vector<Appearance>& appearances() const { return appearances_; }
  // More sources hold matching mentions than `appearances` shows (it keeps the newest 100).
  bool moreAppearances() const { return moreAppearances_; }
  bool loadedPeople() const { return loadedPeople_; }
  const std::string& peopleFilter() const { return peopleFilter_; }
  const std::vector<Step>& drillSteps() const { return drillSteps_; }
  const std::optional<ProfileFacets>& profileFacets() const { return profileFacets_; }
  const std::vector<Meeting>& meetings() const { return meetings_; }
  const std::optional<Meeting>& selectedMeeting() const { return selectedMeeting_; }
  const std::vector<MeetingLine>& meetingLines() const { return meetingLines_; }
  // The meeting whose transcript meetingLines holds; nothing while it is loading or failed.
  std::optional<int64_t> meetingLinesOf() const { return meetingLinesOf_; }
  // Whether the transcript had more lines than the 4000 shown.
  bool meetingLinesTruncated() const { return meetingLinesTruncated_; }
  bool loadedMeetings() const { return loadedMeetings_; }
  const DayKey& selectedDay() const { return selectedDay_; }
  const std::string& query() const { return query_; }
  const std::vector<DayKey>& daysWithData() const { return daysWithData_; }
  const std::map<std::string, DaySummary>& summaries() const { return summaries_; }
  // As last read with the day summaries: recorded sound waits for a speech model that is missing.
  bool speechModelMissing() const { return speechModelMissing_; }
  const std::vector<DayDensity>& weekDensity() const { return weekDensity_; }
  const std::vector<TimelineModel::Tick>& dayTicks() const { return dayTicks_; }
  bool loadedDays() const { return loadedDays_; }
  const std::optional<std::string>& readError() const { return readError_; }
  int64_t dayReloadToken() const { return dayReloadToken_; }
  const std::optional<int64_t>& desiredPlayhead() const { return desiredPlayhead_; }
  bool surgeryPending() const { return surgeryPending_; }
  const EntityFacetEngine* facetEngine() const { return facetEngine_.get(); }
  // Where the views' own timers and previews come back to the main thread.
  const std::shared_ptr<AppExecutor>& executor() const { return services_.executor; }

  // What the views write directly.
  void setMode(Mode mode);
  void setSelectedPerson(std::optional<PersonSummary> person);
  void setPeopleFilter(std::string filter);
  void setSelectedMeeting(std::optional<Meeting> meeting);
  void setSelectedDay(DayKey day);
  void setQuery(std::string query);
  void setDesiredPlayhead(std::optional<int64_t> playhead);

  // Days: the day list newest first (keeping selectedDay on a day with data) with the
  // summaries, and the selected day's search marks.
  void loadDaysWithData(Done done = {});
  void loadSummaries(Done done = {});
  void loadDayTicks(Done done = {});
  // "YYYY-MM-DD" with any numbers; nothing unless three decimal pieces.
  static std::optional<DayKey> parseDay(std::string_view text);

  // The selected day's week, one density per day.
  void loadWeek(Done done = {});
  // Nothing is kept after `nowNs`: a chunk still being written ends now, and the rest of today
  // and the days after it are neither captured nor a gap.
  static DayDensity buildDay(const DayKey& day, const WeekRaw& raw, std::vector<int64_t> hits,
                             const icu::Calendar& calendar, int64_t nowNs);

  // The day list, then the data of the surface that shows.
  void refreshCurrentSurface(bool includeDayPane, Done done = {});

  // Entities: the index for peopleFilter, one entity's profile, an entity by id.
  void loadPeople(Done done = {});
  void selectPerson(const PersonSummary& person, Done done = {});
  void openEntity(int64_t id, Done done = {});

  // The profile's drill-down; each change recomputes the facets at once and reloads the
  // appearances in the background.
  void toggleDrill(const Step& step);
  void truncateDrill(int64_t index);
  void clearDrill();
  // Removes the last step; false (and nothing changed) without steps.
  bool escapeBack();

  // Meetings: the list, one meeting's transcript, and the changes sent to the daemon.
  void loadMeetings(Done done = {});
  void selectMeeting(const Meeting& meeting, Done done = {});
  void sendMeetingCommand(control::MeetingCommand::Action action, std::optional<std::string> title);
  Neighbors neighbors(const Meeting& meeting) const;
  void sendMeetingSurgery(const control::MeetingCommand& command);
  void renameSpeaker(int64_t speakerId, std::string_view name);

 private:
  // The reader, opened once; the open runs off the main thread (it may wait on the keyring).
  // `then` gets it on the main thread, or null after a failure (logged and published as
  // readError); it is not called once the model is gone.
  void withReader(std::function<void(std::shared_ptr<DatabaseReader>)> then);
  // Every database read: the body on the reader off the main thread, `then` back on the main
  // thread with its value, or with nothing after a failure (logged and published as readError).
  template <class T>
  void read(std::string what, std::function<T(DatabaseConnection&)> body,
            std::function<void(std::optional<T>)> then);
  using SearchResult = std::pair<std::vector<SearchHit>, std::exception_ptr>;
  void runSearch(std::shared_ptr<DatabaseReader> reader, int64_t since, int64_t until,
                 std::function<void(SearchResult)> then);

  // Runs `task` on the main thread later unless the model is gone by then.
  void later(Task task);
  void afterDelay(std::chrono::milliseconds delay, Task task);
  void changed();
  void failed(std::string source, std::string text);
  void clearErrorOf(const std::string& source);

  void finishWeek(const std::array<DayKey, 7>& days, WeekRaw raw, std::map<std::string, std::vector<int64_t>> hits,
                  DayKey day, std::string query, Done done);
  // The selected entity read anew from the list, its drill-down kept.
  void followPerson(const PersonSummary& person, Done done);
  // The profile of `person` (its co-mention candidates, mentions and appearances), dropped when
  // another selection raised personGeneration past `generation` meanwhile.
  void readProfile(const PersonSummary& person, uint64_t generation, Done done);
  void recomputeFacets();
  void reloadAppearances(Done done = {});
  void applyDrillChange();
  void applyTimeStep(const EntityFacetEngine::TimeStep& step);
  void replaceMeeting(const Meeting& meeting);
  bool sendMeeting(const control::MeetingCommand& command, const char* logWhat);

  Services services_;
  Liveness liveness_;
  ChangeObservers observers_;

  Mode mode_ = Mode::day;
  std::vector<PersonSummary> people_;
  std::optional<PersonSummary> selectedPerson_;
  std::vector<Appearance> appearances_;
  bool moreAppearances_ = false;
  bool loadedPeople_ = false;
  std::string peopleFilter_;
  std::vector<Step> drillSteps_;
  std::optional<ProfileFacets> profileFacets_;
  std::shared_ptr<const EntityFacetEngine> facetEngine_;
  uint64_t personGeneration_ = 0;  // raised by every selection, so older reads know they lost
  std::vector<Meeting> meetings_;
  std::optional<Meeting> selectedMeeting_;
  std::vector<MeetingLine> meetingLines_;
  std::optional<int64_t> meetingLinesOf_;
  bool meetingLinesTruncated_ = false;
  uint64_t meetingGeneration_ = 0;  // raised by every selection change of a meeting
  bool loadedMeetings_ = false;
  DayKey selectedDay_;
  std::string query_;
  std::vector<DayKey> daysWithData_;
  std::map<std::string, DaySummary> summaries_;
  bool speechModelMissing_ = false;
  std::vector<DayDensity> weekDensity_;
  std::vector<TimelineModel::Tick> dayTicks_;
  bool loadedDays_ = false;
  std::optional<std::string> readError_;
  std::string readErrorSource_;  // which operation's failure readError shows
  int64_t dayReloadToken_ = 0;
  std::optional<int64_t> desiredPlayhead_;
  std::shared_ptr<DatabaseReader> reader_;
  bool surgeryPending_ = false;
};

template <class T>
void BrowseViewModel::read(std::string what, std::function<T(DatabaseConnection&)> body,
                           std::function<void(std::optional<T>)> then) {
  if (!reader_) {
    withReader([this, what = std::move(what), body = std::move(body),
                then = std::move(then)](std::shared_ptr<DatabaseReader> opened) mutable {
      if (!opened) return then(std::nullopt);
      read<T>(std::move(what), std::move(body), std::move(then));
    });
    return;
  }
  std::shared_ptr<DatabaseReader> reader = reader_;
  std::weak_ptr<bool> alive = liveness_.watch();
  services_.executor->inBackground([this, alive, reader, what = std::move(what), body = std::move(body),
                                    then = std::move(then), executor = services_.executor]() mutable {
    std::optional<T> value{};
    std::exception_ptr error{};
    try {
      value.emplace(reader->read(body));
    } catch (...) {
      error = std::current_exception();
    }
    executor->onMain([this, alive, what = std::move(what), value = std::move(value), error,
                      then = std::move(then)]() mutable {
      if (!Liveness::isAlive(alive)) return;
      if (error) {
        services_.log("Orlume browse: reading " + what + " FAILED: " + exceptionText(error));
        failed(what, "Couldn't read " + what + " \u2014 " + exceptionText(error));
        then(std::nullopt);
        return;
      }
      clearErrorOf(what);
      then(std::move(value));
    });
  });
}

}  // namespace orlume::app
