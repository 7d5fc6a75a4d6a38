#include "OrlumeCore/Observability/ReadinessStateFile.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "OrlumeCore/OSLifecycle/ValueCodingError.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

using PS = PermissionState;
using Status = DaemonLifecycle::Status;
namespace fs = std::filesystem;

constexpr int64_t kSecond = 1'000'000'000;

ReadinessState fullState() {
  ReadinessState state;
  state.writtenAtNs = 1'722'945'600'123'456'789;
  state.daemonPid = 4242;
  state.bootPermissions = {PS::denied, PS::granted, PS::notDetermined};
  state.permissions = {PS::granted, PS::granted, PS::granted};
  state.models = {{ModelAsset::transcription, ModelAssetState::present(), std::nullopt, std::nullopt, {}},
                  {ModelAsset::diarization, ModelAssetState::missing(), 0.5, std::nullopt, {}},
                  {ModelAsset::embedding, ModelAssetState::unknown("no contextual embedding model for english"),
                   std::nullopt, "offline", 1'722'945'720'000'000'000}};
  state.registration = Status::requiresApproval;
  state.restartPending = true;
  state.captureHealth = CaptureHealthAlert{
      {{"transcription throughput", 960.5, "transcription throughput: no output for 16m while work is pending"}}};
  state.captureWaiting = CaptureWaiting{.cause = CaptureWaiting::Cause::keyringLocked,
                                        .message = "keychain error 14: the keyring is locked",
                                        .sinceNs = 1'722'945'500'000'000'000,
                                        .nextAttemptNs = 1'722'945'660'000'000'000};
  return state;
}

constexpr const char* kFullDocument =
    R"({"bootPermissions":{"accessibility":"granted","microphone":"notDetermined","screenRecording":"denied"},)"
    R"("captureHealth":{"violations":[{"contract":"transcription throughput",)"
    R"("message":"transcription throughput: no output for 16m while work is pending","stalledForSeconds":960.5}]},)"
    R"("captureWaiting":{"cause":"keyringLocked","message":"keychain error 14: the keyring is locked",)"
    R"("nextAttemptNs":1722945660000000000,"sinceNs":1722945500000000000},)"
    R"("daemonPid":4242,"models":[{"asset":"transcription","state":{"present":{}}},)"
    R"({"asset":"diarization","progress":0.5,"state":{"missing":{}}},)"
    R"({"asset":"embedding","failure":"offline","retryAtNs":1722945720000000000,)"
    R"("state":{"unknown":{"_0":"no contextual embedding model for english"}}}],)"
    R"("permissions":{"accessibility":"granted","microphone":"granted","screenRecording":"granted"},)"
    R"("registration":"requiresApproval","restartPending":true,"writtenAtNs":1722945600123456789})";

constexpr const char* kQuietDocument =
    R"({"bootPermissions":{"accessibility":"granted","microphone":"granted","screenRecording":"granted"},)"
    R"("daemonPid":7,"models":[],)"
    R"("permissions":{"accessibility":"granted","microphone":"granted","screenRecording":"granted"},)"
    R"("registration":"enabled","restartPending":false,"writtenAtNs":5})";

std::string contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(ReadinessStateFile, WritesTheGoldenDocuments) {
  EXPECT_EQ(ReadinessStateFile::encode(fullState()), kFullDocument);

  ReadinessState quiet;
  quiet.writtenAtNs = 5;
  quiet.daemonPid = 7;
  quiet.bootPermissions = quiet.permissions = {PS::granted, PS::granted, PS::granted};
  quiet.registration = Status::enabled;
  EXPECT_EQ(ReadinessStateFile::encode(quiet), kQuietDocument);

  EXPECT_EQ(nlohmann::json(ReadinessState::Permissions{PS::denied, PS::granted, PS::notDetermined}).dump(),
            R"({"accessibility":"granted","microphone":"notDetermined","screenRecording":"denied"})");
  EXPECT_EQ(nlohmann::json(ReadinessState::Model{ModelAsset::diarization, ModelAssetState::missing(), 0.5, {}, {}}).dump(),
            R"({"asset":"diarization","progress":0.5,"state":{"missing":{}}})");
}

TEST(ReadinessStateFile, ReadsBackWhatItWrote) {
  testing::TemporaryDirectory folder;
  const fs::path location = folder / "data/state/readiness.json";  // the folder does not exist yet
  ReadinessStateFile::write(fullState(), location);
  EXPECT_EQ(contents(location), kFullDocument);
  EXPECT_EQ(ReadinessStateFile::read(location), fullState());
  EXPECT_EQ(ReadinessStateFile::decode(kQuietDocument).captureHealth, std::nullopt);
  EXPECT_EQ(ReadinessStateFile::decode(kQuietDocument).captureWaiting, std::nullopt);
}

// A Wayland daemon says that it reads no screen while the app's windows show; an X11 daemon,
// which masks them, leaves the key out.
TEST(ReadinessStateFile, AScreenThatPausesForTheAppsWindowsIsSaidOnlyWhenItDoes) {
  ReadinessState state = ReadinessStateFile::decode(kQuietDocument);
  EXPECT_FALSE(state.screenPausesForOwnWindows);
  state.screenPausesForOwnWindows = true;
  const std::string written = ReadinessStateFile::encode(state);
  EXPECT_NE(written.find(R"("restartPending":false,"screenPausesForOwnWindows":true,"writtenAtNs")"), std::string::npos)
      << written;
  EXPECT_EQ(ReadinessStateFile::decode(written), state);
  auto document = nlohmann::json::parse(kQuietDocument);
  document["screenPausesForOwnWindows"] = nullptr;
  EXPECT_FALSE(ReadinessStateFile::decode(document.dump()).screenPausesForOwnWindows);
  document["screenPausesForOwnWindows"] = "yes";
  EXPECT_THROW(ReadinessStateFile::decode(document.dump()), ValueCodingError);
}

// While the app's windows hold the screen back the document says since when and which; an older
// app reads past the key.
TEST(ReadinessStateFile, TheScreenHeldBackForTheAppsWindowsIsCarriedOnlyWhileItIs) {
  ReadinessState state = ReadinessStateFile::decode(kQuietDocument);
  EXPECT_EQ(state.screenHeldBack, std::nullopt);
  state.screenPausesForOwnWindows = true;
  state.screenHeldBack = OwnWindowsPause{.sinceNs = 42, .windows = {"browse"}};
  const std::string written = ReadinessStateFile::encode(state);
  EXPECT_NE(written.find(R"("screenHeldBack":{"sinceNs":42,"windows":["browse"]},)"), std::string::npos) << written;
  EXPECT_EQ(ReadinessStateFile::decode(written), state);
  auto document = nlohmann::json::parse(written);
  document["screenHeldBack"] = nullptr;
  EXPECT_EQ(ReadinessStateFile::decode(document.dump()).screenHeldBack, std::nullopt);
  document["screenHeldBack"] = {{"windows", {"browse"}}};
  EXPECT_THROW(ReadinessStateFile::decode(document.dump()), ValueCodingError);
}

// Whether the daemon can tell which program has the keyboard is carried both ways, and absent
// (an older daemon's document) reads as not said.
TEST(ReadinessStateFile, WhetherTheDaemonKnowsWhoHasTheKeyboardIsCarriedWhenSaid) {
  ReadinessState state = ReadinessStateFile::decode(kQuietDocument);
  EXPECT_EQ(state.knowsKeyboardProgram, std::nullopt);
  for (const bool knows : {false, true}) {
    state.knowsKeyboardProgram = knows;
    const std::string written = ReadinessStateFile::encode(state);
    EXPECT_NE(written.find(std::string(R"("knowsKeyboardProgram":)") + (knows ? "true" : "false")), std::string::npos)
        << written;
    EXPECT_EQ(ReadinessStateFile::decode(written), state);
  }
  auto document = nlohmann::json::parse(kQuietDocument);
  document["knowsKeyboardProgram"] = "no";
  EXPECT_THROW(ReadinessStateFile::decode(document.dump()), ValueCodingError);
}

// Whether the session has an accessibility bus is a key of its own beside the grants, which keep
// their words: a document without it (an older daemon's) reads as not said, and so as before; one
// that says it reads back as written, and its grants read as they did.
TEST(ReadinessStateFile, WhetherTheSessionHasAnAccessibilityBusIsAddedBesideTheGrants) {
  ReadinessState state = ReadinessStateFile::decode(kQuietDocument);
  EXPECT_EQ(state.accessibilityBusAnswers, std::nullopt);
  EXPECT_FALSE(state.noAccessibilityBus());
  EXPECT_EQ(ReadinessStateFile::encode(state).find("accessibilityBusAnswers"), std::string::npos);
  for (const bool answers : {false, true}) {
    state.accessibilityBusAnswers = answers;
    const std::string written = ReadinessStateFile::encode(state);
    EXPECT_NE(written.find(std::string(R"("accessibilityBusAnswers":)") + (answers ? "true" : "false")),
              std::string::npos)
        << written;
    const ReadinessState read = ReadinessStateFile::decode(written);
    EXPECT_EQ(read, state);
    EXPECT_EQ(read.noAccessibilityBus(), !answers);
    // What an older reader relies on is unchanged: the grant keeps its key and its word.
    const auto document = nlohmann::json::parse(written);
    EXPECT_EQ(document["permissions"]["accessibility"], nlohmann::json::parse(kQuietDocument)["permissions"]["accessibility"]);
  }
  auto document = nlohmann::json::parse(kQuietDocument);
  document["accessibilityBusAnswers"] = "no";
  EXPECT_THROW(ReadinessStateFile::decode(document.dump()), ValueCodingError);
  document["accessibilityBusAnswers"] = nullptr;
  EXPECT_EQ(ReadinessStateFile::decode(document.dump()).accessibilityBusAnswers, std::nullopt);
  // A state read again from a document that no longer says it keeps nothing of the earlier read.
  ReadinessState reread = ReadinessStateFile::decode(kQuietDocument);
  reread.accessibilityBusAnswers = false;
  nlohmann::json::parse(kQuietDocument).get_to(reread);
  EXPECT_EQ(reread.accessibilityBusAnswers, std::nullopt);
}

TEST(ReadinessStateFile, NullsReadAsAbsentAndUnknownKeysAreIgnored) {
  auto document = nlohmann::json::parse(kFullDocument);
  document["captureHealth"] = nullptr;
  document["captureWaiting"] = nullptr;
  document["models"][2]["failure"] = nullptr;
  document["models"][1]["progress"] = nullptr;
  document["future"] = {{"anything", 1}};
  const ReadinessState state = ReadinessStateFile::decode(document.dump());
  EXPECT_EQ(state.captureHealth, std::nullopt);
  EXPECT_EQ(state.captureWaiting, std::nullopt);
  EXPECT_EQ(state.models[2].failure, std::nullopt);
  EXPECT_EQ(state.models[1].progress, std::nullopt);
  EXPECT_EQ(ReadinessStateFile::encode(state).find("future"), std::string::npos);
}

// A refused screen cast is tried again only when the user asks: its wait has no next attempt,
// which is left out of the file and reads back as none.
TEST(ReadinessStateFile, AWaitWithoutAPlannedTryRoundTrips) {
  ReadinessState state = fullState();
  state.captureWaiting = CaptureWaiting{.cause = CaptureWaiting::Cause::screenCastUnavailable,
                                        .message = "Screen sharing was declined.",
                                        .sinceNs = 1'722'945'500'000'000'000,
                                        .nextAttemptNs = std::nullopt};
  const std::string text = ReadinessStateFile::encode(state);
  EXPECT_NE(text.find(R"("captureWaiting":{"cause":"screenCastUnavailable","message":"Screen sharing was declined.",)"
                      R"("sinceNs":1722945500000000000})"),
            std::string::npos)
      << text;
  EXPECT_EQ(ReadinessStateFile::decode(text), state);
}

// The app reads an open share dialog from the file as the daemon wrote it; a file from before
// the key existed reads as no dialog.
TEST(ReadinessStateFile, AnOpenShareDialogRoundTrips) {
  ReadinessState state = fullState();
  state.captureWaiting = CaptureWaiting{.cause = CaptureWaiting::Cause::screenCastUnavailable,
                                        .message = "The screen waits for your answer.",
                                        .sinceNs = 1'722'945'500'000'000'000,
                                        .dialogOpen = true};
  const std::string text = ReadinessStateFile::encode(state);
  EXPECT_NE(text.find(R"("captureWaiting":{"cause":"screenCastUnavailable","dialogOpen":true,)"), std::string::npos)
      << text;
  EXPECT_EQ(ReadinessStateFile::decode(text), state);
  state.captureWaiting->dialogOpen = false;
  EXPECT_EQ(ReadinessStateFile::encode(state).find("dialogOpen"), std::string::npos);
}

// Why the screen is skipped is said only while it is, with its start; a damaged skip spoils the
// document as any damaged key does.
TEST(ReadinessStateFile, AScreenSkipIsWrittenWhileItHoldsAndReadBackWhole) {
  ReadinessState state = ReadinessStateFile::decode(kQuietDocument);
  EXPECT_EQ(state.screenSkip, std::nullopt);
  EXPECT_EQ(ReadinessStateFile::encode(state).find("screenSkip"), std::string::npos);
  for (const auto& [reason, word] : {std::pair{ScreenSkip::Reason::ownWindow, "ownWindow"},
                                     std::pair{ScreenSkip::Reason::userIdle, "userIdle"},
                                     std::pair{ScreenSkip::Reason::passwordField, "passwordField"},
                                     std::pair{ScreenSkip::Reason::appExcluded, "appExcluded"},
                                     std::pair{ScreenSkip::Reason::screenLocked, "screenLocked"}}) {
    state.screenSkip = ScreenSkip{reason, 1'722'945'500'000'000'000};
    const std::string written = ReadinessStateFile::encode(state);
    EXPECT_NE(written.find(std::string(R"("screenSkip":{"reason":")") + word + R"(","sinceNs":1722945500000000000})"),
              std::string::npos)
        << written;
    EXPECT_EQ(ReadinessStateFile::decode(written), state);
  }
  const std::vector<std::pair<std::string, nlohmann::json>> damages{
      {"unknown reason", {{"reason", "asleep"}, {"sinceNs", 5}}},
      {"no start", {{"reason", "userIdle"}}},
      {"no reason", {{"sinceNs", 5}}},
      {"textual start", {{"reason", "ownWindow"}, {"sinceNs", "16:28"}}},
      {"not an object", nlohmann::json::array()},
  };
  for (const auto& [name, skip] : damages) {
    auto document = nlohmann::json::parse(kQuietDocument);
    document["screenSkip"] = skip;
    EXPECT_THROW(ReadinessStateFile::decode(document.dump()), std::exception) << name;
  }
  auto document = nlohmann::json::parse(kQuietDocument);
  document["screenSkip"] = nullptr;
  EXPECT_EQ(ReadinessStateFile::decode(document.dump()).screenSkip, std::nullopt);
}

TEST(ReadinessStateFile, ADamagedFileReadsAsNothing) {
  const std::vector<std::pair<std::string, std::function<void(nlohmann::json&)>>> damages{
      {"two model states", [](auto& d) { d["models"][0]["state"] = {{"present", {}}, {"missing", {}}}; }},
      {"unknown registration", [](auto& d) { d["registration"] = "registered"; }},
      {"unknown grant", [](auto& d) { d["permissions"]["microphone"] = "Granted"; }},
      {"unknown asset", [](auto& d) { d["models"][0]["asset"] = "speech"; }},
      {"pid beyond 32 bits", [](auto& d) { d["daemonPid"] = 2'147'483'648LL; }},
      {"time beyond 64 bits", [](auto& d) { d["writtenAtNs"] = 9'223'372'036'854'775'808ULL; }},
      {"fractional time", [](auto& d) { d["writtenAtNs"] = 1.5; }},
      {"textual flag", [](auto& d) { d["restartPending"] = "true"; }},
      {"missing grants", [](auto& d) { d.erase("permissions"); }},
      {"null pid", [](auto& d) { d["daemonPid"] = nullptr; }},
      {"models not a list", [](auto& d) { d["models"] = nlohmann::json::object(); }},
      {"violation without message", [](auto& d) { d["captureHealth"]["violations"][0].erase("message"); }},
      {"textual stall", [](auto& d) { d["captureHealth"]["violations"][0]["stalledForSeconds"] = "960"; }},
      {"textual progress", [](auto& d) { d["models"][1]["progress"] = "0.5"; }},
      {"unknown waiting cause", [](auto& d) { d["captureWaiting"]["cause"] = "asleep"; }},
      {"waiting without its start", [](auto& d) { d["captureWaiting"].erase("sinceNs"); }},
      {"textual next attempt", [](auto& d) { d["captureWaiting"]["nextAttemptNs"] = "soon"; }},
      {"textual dialog flag", [](auto& d) { d["captureWaiting"]["dialogOpen"] = "yes"; }},
      {"not an object", [](auto& d) { d = nlohmann::json::array(); }},
  };
  testing::TemporaryDirectory folder;
  const fs::path location = folder / "readiness.json";
  for (const auto& [name, damage] : damages) {
    auto document = nlohmann::json::parse(kFullDocument);
    damage(document);
    put(location, document.dump());
    EXPECT_EQ(ReadinessStateFile::read(location), std::nullopt) << name;
  }
  for (const std::string& text : std::vector<std::string>{"", "{", "not json", std::string(kFullDocument).substr(0, 100)}) {
    put(location, text);
    EXPECT_EQ(ReadinessStateFile::read(location), std::nullopt) << text;
  }
  EXPECT_EQ(ReadinessStateFile::read(folder / "absent.json"), std::nullopt);
  EXPECT_EQ(ReadinessStateFile::read(folder.path()), std::nullopt);  // a folder, not a file
}

TEST(ReadinessStateFile, AFailedWriteLeavesTheEarlierFile) {
  testing::TemporaryDirectory folder;
  const fs::path location = folder / "state/readiness.json";
  ReadinessStateFile::write(fullState(), location);

  ReadinessState broken = fullState();
  broken.models[1].progress = std::nan("");
  EXPECT_THROW(ReadinessStateFile::write(broken, location), ValueCodingError);
  broken = fullState();
  broken.captureHealth->violations[0].stalledForSeconds = std::numeric_limits<double>::infinity();
  EXPECT_THROW(ReadinessStateFile::write(broken, location), ValueCodingError);
  EXPECT_EQ(contents(location), kFullDocument);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "state"), fs::directory_iterator()), 1);

  put(folder / "blocker", "a file where a folder should be");
  EXPECT_THROW(ReadinessStateFile::write(fullState(), folder / "blocker/state/readiness.json"), fs::filesystem_error);
}

TEST(ReadinessStateFile, LivesInTheStateFolderBesideTheDatabase) {
  testing::TemporaryDirectory folder;
  const std::string data = (folder / "data").string();
  XdgDirectories directories([data](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME") return data;
    return std::nullopt;
  });
  EXPECT_EQ(ReadinessStateFile::url(directories), folder / "data/cc.zunt.orlume/state/readiness.json");
  XdgDirectories nowhere([](std::string_view) -> std::optional<std::string> { return std::nullopt; });
  EXPECT_THROW(ReadinessStateFile::url(nowhere), XdgDirectories::Error);
}

TEST(ReadinessState, AFailedDownloadSaysWhyAndWhenItIsTriedAgain) {
  constexpr int64_t now = 1'722'945'600'000'000'000;
  struct Case {
    const char* name;
    std::optional<std::string> failure;
    std::optional<int64_t> retryAtNs;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"no failure, nothing to say", std::nullopt, now + 60 * kSecond, std::nullopt},
      {"minutes round up", "host unreachable", now + 181 * kSecond, "host unreachable \u2014 retrying in 4 min"},
      {"a minute or less", "checksum mismatch", now + 60 * kSecond, "checksum mismatch \u2014 retrying within a minute"},
      {"a try that is due", "HTTP 500", now - kSecond, "HTTP 500 \u2014 retrying now"},
      {"no planned try", "insufficient disk", std::nullopt,
       "insufficient disk \u2014 retry from the setup wizard or with `orlumed prefetch-models`"},
      {"a damaged time is due", "HTTP 500", std::numeric_limits<int64_t>::min(), "HTTP 500 \u2014 retrying now"},
  };
  for (const auto& c : cases) {
    const ReadinessState::Model model{ModelAsset::transcription, ModelAssetState::missing(), std::nullopt, c.failure,
                                      c.retryAtNs};
    EXPECT_EQ(model.downloadProblem(now), c.expected) << c.name;
  }
}

TEST(ReadinessState, IsFreshWithinTheAgeAndNeverFromTheFuture) {
  ReadinessState state;
  state.writtenAtNs = 1'000 * kSecond;
  struct Case {
    int64_t now;
    bool fresh;
  };
  const std::vector<Case> cases{
      {1'000 * kSecond, true},           {1'045 * kSecond, true},
      {1'045 * kSecond + 1, false},      {1'000 * kSecond - 1, false},
      {std::numeric_limits<int64_t>::max(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(state.isFresh(c.now, 45.0), c.fresh) << c.now;
}

TEST(ReadinessState, ADamagedWriteTimeIsNeverFresh) {
  ReadinessState state;
  state.writtenAtNs = std::numeric_limits<int64_t>::min();
  EXPECT_FALSE(state.isFresh(1'722'945'600 * kSecond, 45.0));
  EXPECT_FALSE(state.isFresh(std::numeric_limits<int64_t>::max(), 1e300));
  state.writtenAtNs = std::numeric_limits<int64_t>::max();
  EXPECT_FALSE(state.isFresh(-1, 1e300));
  EXPECT_FALSE(state.isFresh(std::numeric_limits<int64_t>::min(), 1e300));
}

TEST(ReadinessState, SetupNeedsCurrentGrantsModelsAndNoPendingRestart) {
  ReadinessState state = fullState();
  state.captureHealth.reset();
  state.models = {};
  EXPECT_TRUE(state.allModelsPresent());
  state.restartPending = false;
  EXPECT_TRUE(state.setupComplete());  // boot grants, registration and alerts do not count
  state.restartPending = true;
  EXPECT_FALSE(state.setupComplete());
  state.restartPending = false;
  state.models = {{ModelAsset::transcription, ModelAssetState::present(), {}, {}, {}},
                  {ModelAsset::diarization, ModelAssetState::unknown("x"), {}, {}, {}}};
  EXPECT_FALSE(state.allModelsPresent());
  EXPECT_FALSE(state.setupComplete());
  state.models.pop_back();
  state.permissions.microphone = PS::denied;
  EXPECT_FALSE(state.setupComplete());
}

TEST(ReadinessState, OnlyALateScreenGrantAsksForARestart) {
  using P = ReadinessState::Permissions;
  EXPECT_TRUE(ReadinessState::grantAdoptionRequiresRestart(P{PS::denied, PS::denied, PS::denied},
                                                           P{PS::granted, PS::denied, PS::denied}));
  EXPECT_TRUE(ReadinessState::grantAdoptionRequiresRestart(P{PS::notDetermined, PS::granted, PS::granted},
                                                           P{PS::granted, PS::granted, PS::granted}));
  EXPECT_FALSE(ReadinessState::grantAdoptionRequiresRestart(P{PS::granted, PS::denied, PS::denied},
                                                            P{PS::granted, PS::granted, PS::granted}));
  EXPECT_FALSE(ReadinessState::grantAdoptionRequiresRestart(P{PS::denied, PS::denied, PS::denied},
                                                            P{PS::denied, PS::granted, PS::granted}));
}

}  // namespace
}  // namespace orlume
