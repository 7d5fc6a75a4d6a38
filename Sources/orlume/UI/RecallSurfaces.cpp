#include "orlume/UI/RecallSurfaces.hpp"

#include <QElapsedTimer>

#include <chrono>

#include "OrlumeCore/Capture/FrameLocator.hpp"
#include "orlume/AppCore/FrameHighlighter.hpp"
#include "orlume/AppCore/RecallModels.hpp"

namespace orlume::ui {

using app::MomentGroup;
using app::RecallViewModel;

namespace {

int64_t monotonicNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

MomentWindowServices windowServices(const RecallSurfaces::Services& services, std::shared_ptr<app::TimelineModel> timeline,
                                    std::shared_ptr<app::TimelineAudioPlayer> audio) {
  app::MomentFrames frames;
  std::weak_ptr<app::FrameStore> store = services.frames;
  frames.hasExtractor = [store] {
    const auto s = store.lock();
    return s && s->hasExtractor();
  };
  frames.extract = [store](std::optional<int64_t> displayId, int64_t at, std::function<void(app::FrameImage)> done) {
    if (auto s = store.lock()) {
      s->extract(FrameLocator(displayId, at, 1), std::move(done));
    } else {
      done(nullptr);
    }
  };
  frames.openRecording = [store](std::optional<int64_t> displayId, int64_t at,
                                 std::function<void(std::optional<int64_t>)> done) {
    if (auto s = store.lock()) {
      s->openRecording(FrameLocator(displayId, at, 1).encoded(), std::move(done));
    } else {
      done(std::nullopt);
    }
  };
  frames.release = [store] {
    if (auto s = store.lock()) s->release();
  };
  frames.boxes = services.boxes ? services.boxes
                                : [](app::FrameImage, std::vector<std::string>, std::function<void(std::vector<NormalizedRect>)> done) {
                                    done({});
                                  };
  return MomentWindowServices{std::make_shared<app::TimelineWindow>(std::move(timeline)), frames, std::move(audio),
                              services.executor};
}

}  // namespace

MomentGroup momentAt(int64_t instant, int tzOffset, std::optional<int64_t> displayId, std::optional<std::string> frameLocator,
                     std::optional<int64_t> audioSegmentId, bool spoken) {
  app::Facet facet;
  facet.id = app::freshIdentifier();
  facet.kind = spoken ? app::Facet::Kind::audio : app::Facet::Kind::screen;
  facet.wallclock = instant;
  facet.tzOffset = tzOffset;
  facet.displayId = displayId;
  facet.frameLocator = std::move(frameLocator);
  facet.audioSegmentId = audioSegmentId;
  const int64_t shown = facet.instant();
  return MomentGroup({facet}, shown, shown, tzOffset, 0);
}

MomentGroup deepOpenMoment(int64_t instant, std::optional<int64_t> displayId, const TimeZone& zone) {
  const int64_t seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::nanoseconds(instant)).count();
  return momentAt(instant, static_cast<int>(zone.offsetSeconds(seconds)), displayId,
                  FrameLocator(displayId, instant, 1).encoded(), std::nullopt, false);
}

namespace {

// Services without a log write nowhere.
RecallSurfaces::Services withLog(RecallSurfaces::Services services) {
  if (!services.log) services.log = [](std::string_view) {};
  return services;
}

}  // namespace

RecallSurfaces::RecallSurfaces(Services services)
    : services_(withLog(std::move(services))),
      recallVM_(std::make_shared<RecallViewModel>(services_.openReader, services_.makeRAG, services_.executor,
                                                  services_.noHitsNote)),
      timelineAudio_(std::make_shared<app::TimelineAudioPlayer>(app::TimelineAudioPlayer::Services{
          .resolveEnv = services_.resolveEnv,
          .output = services_.output,
          .executor = services_.executor,
          .log = services_.log,
          .now = monotonicNanos,
      })),
      timeline_(std::make_shared<app::TimelineModel>(services_.openReader, services_.executor, services_.log)),
      momentWindow_(windowServices(services_, timeline_, timelineAudio_)) {
  recallVM_->hasCloudModel = services_.hasCloudModel;
  // The two players never sound together: starting either stops the other.
  std::weak_ptr<app::AudioPlayer> single = services_.audioPlayer;
  timelineAudio_->onWillPlay = [single] {
    if (auto player = single.lock()) player->stop();
  };
  if (services_.audioPlayer) {
    std::weak_ptr<app::TimelineAudioPlayer> timeline = timelineAudio_;
    services_.audioPlayer->onWillPlay = [timeline] {
      if (auto player = timeline.lock()) player->stop();
    };
  }
}

RecallSurfaces::~RecallSurfaces() { willTerminate(); }

RecallView* RecallSurfaces::makeRecallView() {
  if (recallView_) return recallView_;
  recallView_ = new RecallView(recallVM_);
  recallView_->onOpenWindow = [this](const MomentGroup& moment) { openInWindow(moment); };
  recallView_->onBrowse = [this] {
    const std::string query = app::trimmedText(recallVM_->query());
    if (services_.openBrowse) services_.openBrowse(query.empty() ? std::nullopt : std::optional<std::string>(query));
    if (services_.dismissPanel) services_.dismissPanel();
  };
  recallView_->onOpenCitation = [this](const Citation& citation) { openCitation(citation); };
  recallView_->onHeight = [this](int height) {
    if (services_.setPanelHeight) services_.setPanelHeight(height);
  };
  PeekActions& peek = recallView_->peekActions;
  peek.loadEntities = services_.loadEntities;
  peek.onOpenEntity = [this](const app::EntityChip& chip) { recallVM_->searchEntity(chip.name); };
  peek.frames = services_.frames;
  peek.audio = services_.audioPlayer;
  return recallView_;
}

void RecallSurfaces::toggleMode() {
  recallVM_->setMode(recallVM_->mode() == RecallViewModel::Mode::search ? RecallViewModel::Mode::ask
                                                                       : RecallViewModel::Mode::search);
}

void RecallSurfaces::peekSelected() { recallVM_->openPeek(std::nullopt); }

void RecallSurfaces::openSelected() {
  if (recallVM_->peek()) {
    openInWindow(*recallVM_->peek());
    return;
  }
  for (const MomentGroup& moment : recallVM_->moments()) {
    if (recallVM_->selection() && moment.id == *recallVM_->selection()) {
      openInWindow(moment);
      return;
    }
  }
}

void RecallSurfaces::submitAsk() { recallVM_->submitAsk(); }
void RecallSurfaces::closePeek() { recallVM_->closePeek(); }
void RecallSurfaces::cancelAsk() { recallVM_->dismissAnswer(); }
void RecallSurfaces::moveSelection(int step) { recallVM_->moveSelection(step); }

void RecallSurfaces::openInWindow(const MomentGroup& moment) {
  momentWindow_.show(moment, false, app::FrameHighlighter::terms(recallVM_->query()), [this] {
    if (services_.showPanel) services_.showPanel();
  });
  if (services_.dismissPanel) services_.dismissPanel();
}

void RecallSurfaces::openCitation(const Citation& citation) {
  const bool spoken = citation.source == Citation::Source::audio;
  MomentGroup moment = momentAt(citation.capturedWallclock, citation.tzOffset, citation.displayId, citation.frameLocator,
                                citation.audioSegmentId, spoken);
  // The peek's card shows what the answer cited.
  moment.facets.front().snippet = app::Facet::attributed(citation.snippet);
  moment.facets.front().momentId = citation.momentId;
  recallVM_->openPeek(moment);
}

void RecallSurfaces::openDeep(int64_t instant, std::optional<int64_t> displayId, const std::optional<std::string>& query,
                              std::function<void()> onDismiss) {
  momentWindow_.show(deepOpenMoment(instant, displayId, TimeZone::current()), true,
                     query ? app::FrameHighlighter::terms(*query) : std::vector<std::string>{}, std::move(onDismiss));
}

void RecallSurfaces::willTerminate() {
  if (services_.audioPlayer) services_.audioPlayer->stop();
  timelineAudio_->stop();
}

}  // namespace orlume::ui
