// The state behind the recall panel. In search mode the typed text, once typing rests for
// 140 ms, runs a keyword search whose hits are grouped into recalled moments; in ask mode
// Return sends the text as one question to the answering service. Reads only, through one
// read-only reader opened by the first search and kept. Main thread only: searches and
// questions run in the background and publish on the main thread, dropped when their task was
// cancelled or the model is gone.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"
#include "OrlumeCore/Observability/ReadinessState.hpp"
#include "OrlumeCore/Search/RAGService.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "orlume/AppCore/AppExecutor.hpp"
#include "orlume/AppCore/AppReaderFactory.hpp"
#include "orlume/AppCore/RecallModels.hpp"
#include "orlume/AppCore/TaskSlot.hpp"

namespace orlume::app {

class RecallViewModel {
 public:
  enum class Mode { search, ask };

  struct Status {
    enum class Kind { results, error, idle, searching, empty, noDatabase };
    Kind kind = Kind::idle;
    int count = 0;        // results: the number of moments
    std::string message;  // error: the failure's description; empty: why sound could not be found, if known

    static Status results(int n) { return {Kind::results, n, {}}; }
    static Status error(std::string text) { return {Kind::error, 0, std::move(text)}; }
    static Status of(Kind kind) { return {kind, 0, {}}; }
    bool operator==(const Status&) const = default;
  };

  struct AskStatus {
    enum class Kind { unavailable, idle, asking, answered };
    Kind kind = Kind::idle;
    std::string message;  // unavailable only

    static AskStatus unavailable(std::string text) { return {Kind::unavailable, std::move(text)}; }
    static AskStatus of(Kind kind) { return {kind, {}}; }
    bool operator==(const AskStatus&) const = default;
  };

  // OpenReader: a read-only reader, or throws why none can be had (StoreError::databaseMissing
  // without a file). Called on a worker thread.
  // The answering service, or none when the database cannot be opened. Called on the main
  // thread once per question.
  using MakeRAG = std::function<std::shared_ptr<const RAGService>()>;
  // What a search that found nothing adds about the store (recorded sound that waits for the
  // speech model, say), or nothing. Called on a worker thread with the search's reader.
  using NoHitsNote = std::function<std::optional<std::string>(DatabaseReader&)>;

  // What an empty result adds: `soundNote` (recorded sound that waits for transcription), and,
  // while the running daemon (its readiness written in the last `daemonFreshSeconds`) does not
  // record the screen, that only what was heard can match. Nothing when neither applies.
  static std::optional<std::string> noHitsNoteOf(std::optional<std::string> soundNote,
                                                 const std::optional<ReadinessState>& daemon, DesktopSession session,
                                                 int64_t nowNs);
  static constexpr double daemonFreshSeconds = 45;

  static constexpr std::chrono::milliseconds debounceDelay{140};
  static constexpr int searchLimit = 80;
  static constexpr int askContextLimit = 12;
  static inline const std::string noHistoryMessage = "Couldn't open your history.";
  static inline const std::string noAnswerMessage = "The answer couldn't be generated.";

  RecallViewModel(OpenReader openReader, MakeRAG makeRAG, std::shared_ptr<AppExecutor> executor,
                  NoHitsNote noHitsNote = nullptr);
  ~RecallViewModel();
  RecallViewModel(const RecallViewModel&) = delete;
  RecallViewModel& operator=(const RecallViewModel&) = delete;

  // Published state.
  Mode mode() const { return mode_; }
  const std::string& query() const { return query_; }
  const std::vector<MomentGroup>& moments() const { return moments_; }
  const std::optional<std::string>& selection() const { return selection_; }
  const Status& status() const { return status_; }
  const std::optional<MomentGroup>& peek() const { return peek_; }
  const std::optional<RAGAnswer>& answer() const { return answer_; }
  const AskStatus& askStatus() const { return askStatus_; }

  // Told after every change of the published state; the panel redraws from it.
  ChangeObservers& observers() { return observers_; }

  // The panel's field writes the text; the caller then calls queryChanged.
  void setQuery(std::string text);
  void queryChanged();
  void setMode(Mode mode);
  void submitAsk();
  void moveSelection(int step);
  void openPeek(const std::optional<MomentGroup>& moment);
  void closePeek();
  void searchEntity(const std::string& name);
  void askAbout(const std::string& name);
  void reset();
  // Escape in ask mode while a question runs or an answer shows.
  void dismissAnswer();

  // Whether a debounce, search or question is still running (tests and the panel's spinner).
  bool isSearchPending() const;

  // Whether a question's retrieved context would go to the cloud model: a language-model key is
  // at hand. Asked on a worker thread each time ask mode opens; none: never asked.
  std::function<bool()> hasCloudModel;
  // In ask mode, asks hasCloudModel again (each time the panel shows: the key may have been
  // saved or removed meanwhile); otherwise nothing.
  void checkCloudModel();
  // Its last answer; none until one came in.
  const std::optional<bool>& cloudModel() const { return cloudModel_; }

 private:
  void run(const std::string& trimmed);
  void changed();

  OpenReader openReader_;
  MakeRAG makeRAG_;
  std::shared_ptr<AppExecutor> executor_;
  NoHitsNote noHitsNote_;
  ChangeObservers observers_;

  Mode mode_ = Mode::search;
  std::string query_;
  std::vector<MomentGroup> moments_;
  std::optional<std::string> selection_;
  Status status_;
  std::optional<MomentGroup> peek_;
  std::optional<RAGAnswer> answer_;
  AskStatus askStatus_;
  std::optional<bool> cloudModel_;

  std::shared_ptr<DatabaseReader> reader_;
  TaskSlot searchTask_;
  TaskSlot askTask_;
  TaskSlot debounce_;
  // Tasks watch this: a model that is gone ends them without effect.
  Liveness liveness_;
};

// White space and line breaks removed at both ends.
std::string trimmedText(const std::string& text);

}  // namespace orlume::app
