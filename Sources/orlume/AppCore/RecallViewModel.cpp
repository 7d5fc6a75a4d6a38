#include "orlume/AppCore/RecallViewModel.hpp"

#include <algorithm>
#include <exception>

#include "OrlumeCore/Common/ExceptionText.hpp"
#include "OrlumeCore/Observability/Readiness.hpp"
#include "OrlumeCore/Search/SearchService.hpp"
#include "OrlumeCore/Storage/StoreError.hpp"
#include "orlume/AppCore/FullTextPrefixQuery.hpp"

namespace orlume::app {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool isDatabaseMissing(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const StoreError& e) {
    return e.code() == StoreError::Code::databaseMissing;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::string trimmedText(const std::string& text) {
  // Unicode white space beyond ASCII (no-break space, line separator) is trimmed as well, as a
  // pasted line from another program often carries it.
  static const std::string wideSpaces[] = {"\u00A0", "\u2028", "\u2029", "\u3000", "\u2009", "\u200A", "\u2002", "\u2003"};
  size_t begin = 0, end = text.size();
  bool moved = true;
  while (moved && begin < end) {
    moved = false;
    if (isBlank(text[begin])) {
      ++begin;
      moved = true;
      continue;
    }
    for (const std::string& s : wideSpaces) {
      if (text.compare(begin, s.size(), s) == 0) {
        begin += s.size();
        moved = true;
        break;
      }
    }
  }
  moved = true;
  while (moved && end > begin) {
    moved = false;
    if (isBlank(text[end - 1])) {
      --end;
      moved = true;
      continue;
    }
    for (const std::string& s : wideSpaces) {
      if (end - begin >= s.size() && text.compare(end - s.size(), s.size(), s) == 0) {
        end -= s.size();
        moved = true;
        break;
      }
    }
  }
  return text.substr(begin, end - begin);
}

RecallViewModel::RecallViewModel(OpenReader openReader, MakeRAG makeRAG, std::shared_ptr<AppExecutor> executor,
                                 NoHitsNote noHitsNote)
    : openReader_(std::move(openReader)),
      makeRAG_(std::move(makeRAG)),
      executor_(std::move(executor)),
      noHitsNote_(std::move(noHitsNote)) {}

RecallViewModel::~RecallViewModel() {
  debounce_.cancel();
  searchTask_.cancel();
  askTask_.cancel();
}

void RecallViewModel::changed() { observers_.notify(); }

void RecallViewModel::setQuery(std::string text) {
  if (text == query_) return;
  query_ = std::move(text);
  changed();
}

bool RecallViewModel::isSearchPending() const { return debounce_.isPending() || searchTask_.isPending(); }

void RecallViewModel::queryChanged() {
  if (mode_ == Mode::ask) return;
  debounce_.cancel();
  const std::string trimmed = trimmedText(query_);
  if (!trimmed.empty()) {
    const TaskHandle task = debounce_.start();
    const std::weak_ptr<bool> alive = liveness_.watch();
    executor_->onMainAfter(debounceDelay.count(), [this, alive, task, trimmed] {
      if (task.isCancelled() || !Liveness::isAlive(alive)) return;
      task.cancel();  // done: a debounce that has fired is no longer pending
      run(trimmed);
    });
    return;
  }
  searchTask_.cancel();
  moments_.clear();
  selection_.reset();
  status_ = Status::of(Status::Kind::idle);
  changed();
}

std::optional<std::string> RecallViewModel::noHitsNoteOf(std::optional<std::string> soundNote,
                                                         const std::optional<ReadinessState>& daemon,
                                                         DesktopSession session, int64_t nowNs) {
  std::optional<std::string> screen;
  if (daemon && daemon->isFresh(nowNs, daemonFreshSeconds)) {
    if (auto why = Readiness::ofDaemon(*daemon, session).screenNotRecorded()) {
      screen = *why + " Only what was heard can be found.";
    }
  }
  if (!screen) return soundNote;
  if (!soundNote) return screen;
  return *screen + "\n" + *soundNote;
}

void RecallViewModel::run(const std::string& trimmed) {
  status_ = Status::of(Status::Kind::searching);
  changed();
  const TaskHandle task = searchTask_.start();
  const std::weak_ptr<bool> alive = liveness_.watch();
  SearchQuery query;
  query.text = FullTextPrefixQuery::toFTS(trimmed);
  query.mode = SearchMode::keyword;
  query.limit = searchLimit;
  auto reader = reader_;
  auto openReader = openReader_;
  auto executor = executor_;
  auto noHitsNote = noHitsNote_;
  executor_->inBackground([this, alive, task, query, reader, openReader, executor, noHitsNote]() mutable {
    std::exception_ptr openError, searchError;
    std::vector<SearchHit> hits;
    std::optional<std::string> note;
    if (!reader) {
      try {
        reader = openReader();
      } catch (...) {
        openError = std::current_exception();
      }
    }
    if (reader && !task.isCancelled()) {
      try {
        for (SearchHit& hit : SearchService(reader, nullptr).search(query)) {
          if (hit.kind != SearchHit::Kind::summary) hits.push_back(std::move(hit));
        }
      } catch (...) {
        searchError = std::current_exception();
      }
      if (!searchError && hits.empty() && noHitsNote && !task.isCancelled()) {
        try {
          note = noHitsNote(*reader);
        } catch (...) {
          // The note only explains an empty result; without it the result stands.
        }
      }
    }
    executor->onMain([this, alive, task, reader, openError, searchError, note, hits = std::move(hits)]() mutable {
      if (!Liveness::isAlive(alive)) return;
      if (reader && !reader_) reader_ = reader;
      if (task.isCancelled()) return;
      task.cancel();
      if (openError) {
        status_ = isDatabaseMissing(openError) ? Status::of(Status::Kind::noDatabase) : Status::error(exceptionText(openError));
        moments_.clear();
      } else if (searchError) {
        status_ = Status::error(exceptionText(searchError));
      } else {
        moments_ = MomentGrouping::group(hits, MomentGrouping::recallGapNanos);
        selection_ = moments_.empty() ? std::nullopt : std::optional<std::string>(moments_.front().id);
        status_ = moments_.empty() ? Status{Status::Kind::empty, 0, note.value_or("")}
                                   : Status::results(static_cast<int>(moments_.size()));
      }
      changed();
    });
  });
}

void RecallViewModel::checkCloudModel() {
  if (mode_ != Mode::ask || !hasCloudModel) return;
  // The key may have been saved or removed since the last look: nothing is claimed until the
  // key source has answered again.
  if (cloudModel_) {
    cloudModel_.reset();
    changed();
  }
  const std::weak_ptr<bool> alive = liveness_.watch();
  auto executor = executor_;
  executor_->inBackground([this, alive, executor, check = hasCloudModel] {
    const bool cloud = check();
    executor->onMain([this, alive, cloud] {
      if (!Liveness::isAlive(alive) || cloudModel_ == cloud) return;
      cloudModel_ = cloud;
      changed();
    });
  });
}

void RecallViewModel::setMode(Mode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  if (mode == Mode::ask) checkCloudModel();
  if (mode == Mode::search) {
    askTask_.cancel();
    answer_.reset();
    askStatus_ = AskStatus::of(AskStatus::Kind::idle);
    changed();
    queryChanged();
    return;
  }
  // A search still waiting for typing to rest would otherwise fill the results behind the ask
  // area, so ask mode ends it along with the running one.
  debounce_.cancel();
  searchTask_.cancel();
  moments_.clear();
  selection_.reset();
  peek_.reset();
  status_ = Status::of(Status::Kind::idle);
  changed();
}

void RecallViewModel::submitAsk() {
  const std::string question = trimmedText(query_);
  if (question.empty()) return;
  askTask_.cancel();
  answer_.reset();
  askStatus_ = AskStatus::of(AskStatus::Kind::asking);
  changed();
  const TaskHandle task = askTask_.start();
  const std::weak_ptr<bool> alive = liveness_.watch();
  auto executor = executor_;
  executor_->inBackground([this, alive, task, makeRAG = makeRAG_, question, executor] {
    // Made here, off the main thread: opening the store may wait on the keyring.
    const std::shared_ptr<const RAGService> service = makeRAG ? makeRAG() : nullptr;
    std::optional<RAGAnswer> result;
    try {
      if (service) result = service->answer(question, std::nullopt, std::nullopt, askContextLimit);
    } catch (...) {
      result.reset();
    }
    executor->onMain([this, alive, task, noService = !service, result = std::move(result)]() mutable {
      if (!Liveness::isAlive(alive) || task.isCancelled()) return;
      task.cancel();
      if (noService) {
        askStatus_ = AskStatus::unavailable(noHistoryMessage);
      } else if (result) {
        answer_ = std::move(result);
        askStatus_ = AskStatus::of(AskStatus::Kind::answered);
      } else {
        askStatus_ = AskStatus::unavailable(noAnswerMessage);
      }
      changed();
    });
  });
}

void RecallViewModel::moveSelection(int step) {
  if (moments_.empty()) return;
  long position = -1;
  for (size_t i = 0; i < moments_.size(); ++i) {
    if (selection_ && moments_[i].id == *selection_) position = static_cast<long>(i);
  }
  const long last = static_cast<long>(moments_.size()) - 1;
  const long next = std::clamp(position + step, 0L, last);
  selection_ = moments_[static_cast<size_t>(next)].id;
  changed();
}

void RecallViewModel::openPeek(const std::optional<MomentGroup>& moment) {
  if (moment) {
    peek_ = moment;
    selection_ = moment->id;
    changed();
    return;
  }
  if (selection_) {
    const auto found = std::find_if(moments_.begin(), moments_.end(), [&](const MomentGroup& m) { return m.id == *selection_; });
    if (found != moments_.end()) {
      peek_ = *found;
      changed();
      return;
    }
  }
  if (moments_.empty()) return;
  peek_ = moments_.front();
  selection_ = moments_.front().id;
  changed();
}

void RecallViewModel::closePeek() {
  if (!peek_) return;
  peek_.reset();
  changed();
}

void RecallViewModel::searchEntity(const std::string& name) {
  setMode(Mode::search);
  peek_.reset();
  query_ = name;
  changed();
  queryChanged();
}

void RecallViewModel::askAbout(const std::string& name) {
  setMode(Mode::ask);
  askTask_.cancel();
  answer_.reset();
  askStatus_ = AskStatus::of(AskStatus::Kind::idle);
  peek_.reset();
  query_ = name + " ";
  changed();
}

void RecallViewModel::reset() {
  query_.clear();
  moments_.clear();
  selection_.reset();
  peek_.reset();
  status_ = Status::of(Status::Kind::idle);
  answer_.reset();
  askStatus_ = AskStatus::of(AskStatus::Kind::idle);
  askTask_.cancel();
  changed();
  // The cleared field is a change of the query, as it would be for the panel's field.
  queryChanged();
}

void RecallViewModel::dismissAnswer() {
  askTask_.cancel();
  answer_.reset();
  askStatus_ = AskStatus::of(AskStatus::Kind::idle);
  changed();
}

}  // namespace orlume::app
