#include "orlume/AppCore/SetupPages.hpp"

#include <algorithm>
#include <cmath>

#include "orlume/AppCore/BlocklistText.hpp"
#include "orlume/AppCore/LaunchSurface.hpp"
#include "orlume/AppCore/SetupFixes.hpp"
#include "orlume/AppCore/SoundText.hpp"

namespace orlume::app {

namespace {

using Permissions = ReadinessState::Permissions;

constexpr const char* kWaitingForService = "Waiting for the capture service\u2026";

struct GrantPageText {
  SetupStep step;
  PermissionState Permissions::*permission;
  const char* symbol;
  const char* title;
  const char* body;
};

const GrantPageText kGrantPages[] = {
    {SetupStep::screenRecording, &Permissions::screenRecording, "rectangle.inset.filled.badge.record", "Screen",
     "Captures what\u2019s on your screen through your session\u2019s **X display**. X11 asks for no permission "
     "\u2014 the capture service only has to reach the display. When it first does, the service restarts once to "
     "pick it up; this page follows along."},
    {SetupStep::microphone, &Permissions::microphone, "mic.fill", "Sound",
     "Records what you say and what your computer plays through the **sound server** (PulseAudio or PipeWire), so "
     "conversations can be transcribed and searched. Audio never leaves this computer."},
    {SetupStep::accessibility, &Permissions::accessibility, "macwindow.on.rectangle", "Accessibility",
     "Reads window titles and on-screen structure through the **accessibility bus** (AT-SPI), so every captured "
     "moment knows which app and document it came from."},
};

SetupPage withHero(std::string symbol, Accent accentColour, bool done, bool busy, std::string title, std::string body) {
  SetupPage page;
  page.hero = HeroLook{std::move(symbol), accentColour, done, busy};
  page.title = std::move(title);
  page.body = std::move(body);
  return page;
}

SetupPage welcomePage() {
  SetupPage page = withHero("clock.arrow.circlepath", Accent::blue, false, false, "Welcome to Orlume",
                            "Your screen and conversations, captured and searchable \u2014 entirely on this computer. "
                            "A few one-time steps and it runs itself.");
  page.cards = {{"gearshape.2", "Start the\nbackground service"},
                {"hand.raised", "Check the\ndesktop services"},
                {"arrow.down.circle", "Download models\n" + SetupPages::downloadSizeText() + ", once"}};
  page.keyringNote =
      "Your desktop keyring may ask once to **unlock** \u2014 that\u2019s Orlume reaching the key that encrypts "
      "everything it stores. The key never leaves your keyring.";
  return page;
}

StatusChip serviceChip(const OnboardingValues& values) {
  const std::string text = SetupPages::serviceStatusText(values);
  switch (values.health) {
    case ServiceHealth::running: return {text, ChipState::done};
    case ServiceHealth::registeredStarting:
      return {text, values.startStalled ? ChipState::failed : ChipState::busy};
    case ServiceHealth::requiresApproval:
    case ServiceHealth::notRegistered: return {text, ChipState::waiting};
    case ServiceHealth::stale: return {text, ChipState::failed};
    case ServiceHealth::stopped: return {text, ChipState::waiting};
    case ServiceHealth::restarting: return {text, ChipState::busy};
  }
  return {text, ChipState::waiting};
}

SetupPage servicePage(const OnboardingValues& values) {
  const bool busy = values.health == ServiceHealth::registeredStarting || values.health == ServiceHealth::restarting;
  SetupPage page = withHero("gearshape.2.fill", Accent::cyan, values.health == ServiceHealth::running, busy,
                            "The capture service",
                            "A small background service does the capturing and starts at every login as a systemd "
                            "user service. The desktop services you\u2019ll check next are for it \u2014 the app "
                            "itself only reads what it stores.");
  page.chip = serviceChip(values);
  if (values.state) {
    if (auto waiting = SetupFixes::storeProblem(*values.state)) page.note = "Capture is waiting: " + waiting->describe();
  }
  return page;
}

// A Wayland session shares its screen through the desktop portal, not the X display.
constexpr const char* kWaylandScreenBody =
    "Captures what\u2019s on your screen through your desktop\u2019s **screen-sharing portal** and PipeWire. The "
    "first time, your desktop may ask which screen to share \u2014 choose the whole screen; Orlume keeps that "
    "answer, so it asks only once. This page follows along.";

// On X11 the X server names the windows and recognition reads their words: the accessibility
// bus adds what programs tell over it, and capture goes on without it.
constexpr const char* kX11AccessibilityBody =
    "Lets programs tell the capture service their own text, a web page\u2019s address and when a password field "
    "has focus, through the **accessibility bus** (AT-SPI). Optional on X11: without it, window titles come from "
    "the X server and the words on screen from text recognition.";

// On Wayland the bus is how windows and their titles are known; capture goes on without it, on
// the words recognition reads. Programs built with GTK join it whatever the desktop's setting.
constexpr const char* kWaylandAccessibilityBody =
    "Lets programs tell the capture service which window is in front, its title, their own text and when a "
    "password field has focus, through the **accessibility bus** (AT-SPI). Optional: without it, the words on "
    "screen come from text recognition, but which program each moment shows is known only for programs built "
    "with GTK, which join it whatever the desktop\u2019s setting.";

// Without an accessibility bus in the session no program joins it, GTK's neither.
constexpr const char* kWaylandNoBusAccessibilityBody =
    "Lets programs tell the capture service which window is in front, its title, their own text and when a "
    "password field has focus, through the **accessibility bus** (AT-SPI). Optional: without it, the words on "
    "screen come from text recognition. No accessibility bus runs in this session, so which program each moment "
    "shows isn\u2019t known for any program, whatever it is built with.";

// On sway, sway itself names the window with the keyboard and its title: the bus adds what
// programs tell over it, as on X11.
constexpr const char* kSwayAccessibilityBody =
    "Lets programs tell the capture service their own text, a web page\u2019s address and when a password field "
    "has focus, through the **accessibility bus** (AT-SPI). Optional on sway: without it, sway itself tells which "
    "window is in front and its title, and the words on screen come from text recognition.";

SetupPage grantPage(const GrantPageText& text, const OnboardingValues& values) {
  const bool granted = values.state && values.state->permissions.*text.permission == PermissionState::granted;
  const bool screen = text.step == SetupStep::screenRecording;
  const bool wayland = values.session == DesktopSession::wayland;
  const bool optional = text.step == SetupStep::accessibility;
  const bool restarting = screen && values.health == ServiceHealth::restarting;
  const bool noBus = values.state && values.state->noAccessibilityBus();
  SetupPage page = withHero(text.symbol, accent(text.step), granted && !restarting, restarting, text.title,
                            screen && wayland ? kWaylandScreenBody
                            : optional        ? (values.teller() == WindowTeller::accessibilityBus
                                                     ? (noBus ? kWaylandNoBusAccessibilityBody : kWaylandAccessibilityBody)
                                                 : values.teller() == WindowTeller::sway           ? kSwayAccessibilityBody
                                                                                                 : kX11AccessibilityBody)
                                              : text.body);
  // On a Wayland session the screen comes through the desktop portal, which may be missing,
  // refused, or unable to share; the service says which, in words for the user.
  const auto castProblem =
      screen && values.state ? SetupFixes::screenCastProblem(*values.state) : std::optional<CaptureWaiting>{};
  if (restarting) page.chip = StatusChip{"Found \u2014 applying it now (the service restarts itself)\u2026", ChipState::busy};
  else if (granted) page.chip = StatusChip{"Available", ChipState::done};
  else if (values.health != ServiceHealth::running) page.chip = StatusChip{kWaitingForService, ChipState::waiting};
  else if (castProblem && castProblem->dialogOpen) page.chip = StatusChip{"Waiting for your answer\u2026", ChipState::busy};
  else if (castProblem) page.chip = StatusChip{"Waiting \u2014 the screen isn\u2019t shared", ChipState::waiting};
  else if (screen && wayland) page.chip = StatusChip{"Waiting for the screen cast to open\u2026", ChipState::busy};
  else if (optional && noBus) page.chip = StatusChip{"No accessibility bus \u2014 capture goes on without it", ChipState::waiting};
  else if (optional) page.chip = StatusChip{"Off \u2014 capture goes on without it", ChipState::waiting};
  // The sound server answers without an input: no microphone, and what the computer plays is
  // recorded all the same; not a server out of reach.
  else if (text.step == SetupStep::microphone && values.state &&
           values.state->permissions.microphone == PermissionState::denied)
    page.chip = StatusChip{"No microphone \u2014 system sound is still recorded", ChipState::waiting};
  else if (text.step == SetupStep::microphone) page.chip = StatusChip{"Sound server unreachable", ChipState::waiting};
  // The service reads the bus: it answers, but its setting is off and no program registers.
  else if (text.step == SetupStep::accessibility) page.chip = StatusChip{"Off \u2014 no program is read yet", ChipState::waiting};
  else page.chip = StatusChip{"Not reachable yet", ChipState::waiting};
  // The page's own button asks the portal again.
  if (castProblem && !granted) {
    page.note = castProblem->dialogOpen ? castProblem->message
                                        : "The screen isn\u2019t recorded yet. " + castProblem->message +
                                              " Press Check Again to ask once more.";
  }
  return page;
}

SetupPage keyringPage(const OnboardingValues& values) {
  const bool ok = satisfied(SetupStep::keyring, values);
  SetupPage page = withHero("lock.shield.fill", Accent::amber, ok, false, "Keyring",
                            "Orlume encrypts everything it stores with a key kept in your **Secret Service** keyring "
                            "(GNOME Keyring or KWallet). The capture service needs the keyring unlocked to open its "
                            "store.");
  if (!values.state) {
    page.chip = StatusChip{kWaitingForService, ChipState::waiting};
  } else if (auto problem = SetupFixes::keyringProblem(*values.state)) {
    std::string words(CaptureWaiting::words(problem->cause));
    if (!words.empty()) words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
    page.chip = StatusChip{words, ChipState::waiting};
  } else {
    page.chip = StatusChip{"Unlocked", ChipState::done};
  }
  return page;
}

SetupPage modelsPage(const OnboardingValues& values) {
  SetupPage page;
  const bool allPresent = values.state && values.state->allModelsPresent();
  bool failed = false;
  if (values.state) {
    for (const auto& model : values.state->models) failed = failed || (!model.state.isPresent() && model.failure);
  }
  page.title = allPresent ? "On-device models ready"
               : failed   ? "The model download failed"
                          : "Downloading the on-device models";
  page.body =
      "Speech recognition, speaker separation and semantic search all run locally \u2014 these weights are why "
      "nothing needs the cloud. Downloaded once, with the size shown up front.";
  page.fraction = SetupPages::downloadFraction(values.state);
  page.ringDone = allPresent;
  page.ringPercent = SetupPages::percentText(page.fraction);
  if (!values.state) {
    page.chip = StatusChip{kWaitingForService, ChipState::waiting};
  } else {
    for (const auto& model : values.state->models) page.rows.push_back(SetupPages::modelRow(model));
  }
  return page;
}

SetupPage synthesisPage(const OnboardingValues& values) {
  const bool stored = values.hasSynthesisKey;
  return withHero(stored ? "key.fill" : "key", Accent::amber, stored, false, "Written answers \u2014 optional",
                  // What a key sends is said before one is stored, as well as after.
                  (stored ? std::string("Your Fireworks key is saved in your keyring. ")
                          : std::string("Orlume is complete without this. Add your own Fireworks API key and Ask "
                                        "composes written answers and meetings get generated summaries; without one, "
                                        "Ask shows the matching moments and meetings keep their transcripts. ")) +
                      SetupPages::sentWithKeyText());
}

bool speechModelMissing(const ReadinessState& state) {
  for (const auto& model : state.models) {
    if (model.asset == ModelAsset::transcription && !model.state.isPresent()) return true;
  }
  return false;
}

// How the app's own windows stay out of the record, in the words of the session and as the
// daemon reports it now. On Wayland nothing tells where the app's windows lie: the screen is
// held back while one of them is the active window. On X11 they are painted over where they lie,
// and while one of them has the focus the screen is not read at all. Either way, this page's
// window is usually that one while the user reads it.
struct ScreenHold {
  bool now = false;       // the screen is not recorded at this moment for a window of the app
  std::string sentence;   // what the body says of it
};

ScreenHold screenHold(const OnboardingValues& values) {
  const ReadinessState* state = values.state ? &*values.state : nullptr;
  const bool ownWindowSkip = state && state->screenSkip && state->screenSkip->reason == ScreenSkip::Reason::ownWindow;
  // Only a daemon on Wayland reports a hold of its own: its report speaks for its session.
  if (state && state->screenHeldBack) {
    return {true,
            "The screen isn\u2019t recorded while a window of Orlume is the active one \u2014 this one is now; "
            "screens are kept and searchable again once you switch to another window."};
  }
  if (values.session == DesktopSession::wayland) {
    if (ownWindowSkip) {
      return {true,
              "The screen isn\u2019t recorded while a window of Orlume is the active one \u2014 this one is now; "
              "screens are kept and searchable again once you switch to another window."};
    }
    return {false, "Screens are kept and searchable now, except while a window of Orlume is the active one."};
  }
  if (ownWindowSkip) {
    return {true,
            "The screen isn\u2019t recorded while a window of Orlume has the focus \u2014 this one has it now; "
            "screens are kept and searchable again once you switch to another window, with Orlume\u2019s own "
            "windows greyed out."};
  }
  return {false, "Screens are kept and searchable now, with Orlume\u2019s own windows greyed out."};
}

// The chip's first words while capture runs.
constexpr const char* kCapturing = "Capturing";
constexpr const char* kCapturingOnceLeft = "Capturing once you switch to another window";

SetupPage donePage(const OnboardingValues& values) {
  const bool captureWaits = values.state && values.state->captureWaiting.has_value();
  const ScreenHold hold = screenHold(values);
  const bool heldBack = hold.now;
  // Capture runs: the service reports, nothing holds it, and it has every grant it cannot do
  // without on this session. What it goes without is said, but holds nothing open.
  const bool captures = values.health == ServiceHealth::running && values.state && !captureWaits &&
                        !values.state->restartPending && captureGrantsGiven(values.state->permissions, values.session);
  if (captures && !values.allReady()) {
    const ReadinessState& state = *values.state;
    const bool speechWaits = speechModelMissing(state);
    const bool noAccessibility = state.permissions.accessibility != PermissionState::granted;
    const bool noMicrophone = state.permissions.microphone == PermissionState::denied;
    const bool noSoundServer = state.permissions.microphone != PermissionState::granted && !noMicrophone;
    std::string body = hold.sentence;
    std::string chip = heldBack ? kCapturingOnceLeft : kCapturing;
    if (noSoundServer) {
      body += " No sound is recorded: the sound server can\u2019t be reached. Sound is recorded again once "
              "PulseAudio or PipeWire runs in your session.";
      chip += " \u00B7 no sound";
    } else if (speechWaits) {
      body += " Sound is recorded; it becomes searchable once the speech model is downloaded and transcribes it "
              "\u2014 the download is retried in the background, and settings show how it goes.";
      chip += " \u00B7 transcription waits for its model";
    } else if (!state.allModelsPresent()) {
      body += " Sound is kept and searchable now. What the models still downloading do starts by itself once they "
              "are in.";
      chip += " \u00B7 models still downloading";
    } else {
      body += " Sound is kept and searchable now.";
    }
    if (noMicrophone) {
      body += " Without a microphone, what you say isn\u2019t recorded; what your computer plays is. Connect one "
              "any time: settings show when the sound server offers it.";
      chip += " \u00B7 no microphone";
    }
    if (noAccessibility) {
      // Without the bus a focused password field cannot be noticed at all: its screen is recorded
      // like any other, which the user must know, not read as a field that is skipped.
      const bool noBus = state.noAccessibilityBus();
      body += values.teller() == WindowTeller::accessibilityBus && noBus
                  ? " No accessibility bus runs in this session: the words on screen come from text recognition, "
                    "but which program and window each moment shows isn\u2019t known for any program, so excluded "
                    "programs are recorded like any other, and a focused password field can\u2019t be detected, so "
                    "the screen around it is recorded like any other. Install at-spi2-core so that the bus starts "
                    "with your session, then turn the desktop\u2019s accessibility setting on."
              : values.teller() == WindowTeller::accessibilityBus
                  ? " Without the accessibility bus, the words on screen come from text recognition; which program "
                    "and window each moment shows isn\u2019t known but for programs built with GTK, so excluded "
                    "programs are recorded like any other (those built with GTK while they don\u2019t have the "
                    "keyboard), and a focused password field can\u2019t be detected, so the screen around it is "
                    "recorded like any other. " +
                        BlocklistText::turningItOn()
                  : " Without the accessibility bus, window titles come from " +
                        std::string(windowTellerName(values.teller())) +
                        " and their words from text recognition; programs\u2019 own text and web pages\u2019 "
                        "addresses aren\u2019t read, and a focused password field can\u2019t be detected, so the "
                        "screen around it is recorded like any other. " +
                        BlocklistText::turningItOn();
      // A bus that answers is there: what is off is the desktop's setting. A daemon that does not
      // say is read as before it could.
      chip += state.accessibilityBusAnswers == true ? " \u00B7 accessibility setting off" : " \u00B7 no accessibility bus";
    }
    SetupPage page =
        withHero("checkmark", Accent::green, false, false, heldBack ? "Orlume is set up" : "Orlume is capturing", body);
    page.chip = StatusChip{chip, ChipState::waiting};
    // What capture goes without can still be set up: setup reopened here (it opens on this page
    // once capture runs) leads back to those steps.
    page.offersReview = true;
    return page;
  }
  const bool ready = values.allReady() && !captureWaits;
  std::string notReady;
  for (const std::string& line : SetupPages::notWorking(values)) notReady += line + "\n";
  // An unfinished setup shows no check mark: the page says what is not working, its picture too.
  const std::string readyTitle = heldBack ? "Orlume is set up" : "Orlume is capturing";
  const std::string readyBody = (heldBack ? hold.sentence + " " : std::string()) +
                                "Everything from here on is automatic. " + values.reach.everydaySentence();
  SetupPage page = withHero(ready ? "checkmark" : "exclamationmark.triangle.fill", ready ? Accent::green : Accent::amber,
                            false, false, ready ? readyTitle : "Setup isn\u2019t finished yet",
                            ready ? readyBody
                                  : notReady + "Go back to finish what waits, or close and pick this up later " +
                                        values.reach.laterWay() + ".");
  if (ready) page.chip = StatusChip{"Desktop services reachable \u00B7 models ready \u00B7 service running", ChipState::done};
  page.offersReview = !ready;
  return page;
}

}  // namespace

std::vector<std::string> SetupPages::notWorking(const OnboardingValues& values) {
  if (values.health != ServiceHealth::running || !values.state) {
    return {"The capture service isn\u2019t running \u2014 nothing is recorded."};
  }
  const ReadinessState& state = *values.state;
  std::vector<std::string> lines;
  if (state.captureWaiting && state.captureWaiting->cause != CaptureWaiting::Cause::screenCastUnavailable) {
    // The store cannot open: nothing at all is recorded, whatever the grants say.
    return {"Nothing is recorded yet: " + state.captureWaiting->describe() + "."};
  }
  // A cast that waits records no screen, whatever the last grant said.
  if (state.permissions.screenRecording != PermissionState::granted || SetupFixes::screenCastProblem(state)) {
    if (auto cast = SetupFixes::screenCastProblem(state)) {
      lines.push_back(cast->dialogOpen ? cast->message : "Screens aren\u2019t recorded: " + cast->message);
    } else if (values.session == DesktopSession::wayland) {
      lines.push_back("Screens aren\u2019t recorded yet: the desktop portal\u2019s screen cast hasn\u2019t opened.");
    } else {
      lines.push_back("Screens aren\u2019t recorded: the capture service can\u2019t read the X display.");
    }
  }
  if (auto sound = SoundText::missing(state.permissions.microphone)) lines.push_back(*sound);
  if (state.permissions.accessibility != PermissionState::granted) {
    lines.push_back(values.teller() == WindowTeller::accessibilityBus && state.noAccessibilityBus()
                        ? "Window titles aren\u2019t read: no accessibility bus runs in this session, so which "
                          "program each moment shows isn\u2019t known for any program."
                    : values.teller() == WindowTeller::accessibilityBus && state.accessibilityBusAnswers == true
                        ? "Window titles aren\u2019t read but for programs built with GTK: the desktop\u2019s "
                          "accessibility setting is off."
                    : values.teller() == WindowTeller::accessibilityBus
                        ? "Window titles aren\u2019t read: the accessibility bus is off."
                        : "Programs\u2019 own text isn\u2019t read: the accessibility bus is off (window titles come "
                          "from " +
                              std::string(windowTellerName(values.teller())) +
                              ", the words on screen from text recognition).");
  }
  if (speechModelMissing(state)) {
    lines.push_back("Speech isn\u2019t transcribed yet: the speech model isn\u2019t downloaded.");
  }
  if (state.restartPending) lines.push_back("The capture service is restarting to pick up the screen.");
  return lines;
}

int64_t SetupPages::downloadWeight(ModelAsset asset) {
  // A model that ships inside the programs is never fetched: counting it would show a share of
  // the download done before a byte came in.
  return approxBytes(asset).value_or(0);
}

SetupPage SetupPages::page(SetupStep step, const OnboardingValues& values) {
  switch (step) {
    case SetupStep::welcome: return welcomePage();
    case SetupStep::service: return servicePage(values);
    case SetupStep::keyring: return keyringPage(values);
    case SetupStep::models: return modelsPage(values);
    case SetupStep::synthesis: return synthesisPage(values);
    case SetupStep::done: return donePage(values);
    case SetupStep::screenRecording:
    case SetupStep::microphone:
    case SetupStep::accessibility:
      for (const auto& text : kGrantPages) {
        if (text.step == step) return grantPage(text, values);
      }
      break;
  }
  return SetupPage{};
}

std::string SetupPages::serviceStatusText(const OnboardingValues& values) {
  switch (values.health) {
    case ServiceHealth::running:
      return std::string("Running") +
             (values.registration == DaemonLifecycle::Status::enabled ? " \u00B7 starts at login" : " \u00B7 dev install");
    case ServiceHealth::registeredStarting:
      return values.startStalled ? "Registered \u2014 but it never reported"
                                 : "Registered \u2014 waiting for its first report\u2026";
    case ServiceHealth::requiresApproval: return "Masked \u2014 waiting for you to unmask it";
    case ServiceHealth::notRegistered: return "Not running yet";
    case ServiceHealth::stale: return "Not responding \u2014 that\u2019s a real failure, not a maybe";
    case ServiceHealth::stopped: return "Stopped \u2014 not running now";
    case ServiceHealth::restarting: return "Picking up the screen \u2014 restarting\u2026";
  }
  return "Not running yet";
}

std::string SetupPages::sentWithKeyText() {
  return "With a key, Orlume sends text to your own account, never ours: what it retrieved for a question you ask "
         "or a meeting that ended, when that happens; and once a day, by itself while you are away, that day\u2019s "
         "screen text, meetings, scene labels and the people, links and action items found in it, for the daily "
         "summary and for a second request that checks it (the week\u2019s daily summaries for the weekly one). "
         "Card numbers, keys and passwords are removed where they are recognised; a secret written as ordinary "
         "words may not be. Screenshots, video and sound never leave this computer.";
}

std::string SetupPages::megabytesText(int64_t bytes) { return std::to_string((bytes + 500'000) / 1'000'000) + " MB"; }

std::string SetupPages::downloadSizeText() {
  int64_t total = 0;
  for (const ModelAsset asset : allModelAssets()) total += approxBytes(asset).value_or(0);
  return "~" + megabytesText(total);
}

double SetupPages::downloadFraction(const std::optional<ReadinessState>& state) {
  if (!state || state->models.empty()) return 0;
  double total = 0;
  double done = 0;
  for (const auto& model : state->models) {
    const double weight = static_cast<double>(downloadWeight(model.asset));
    total += weight;
    if (model.state.isPresent()) {
      done += weight;
    } else if (model.progress && std::isfinite(*model.progress)) {
      done += weight * std::clamp(*model.progress, 0.0, 1.0);
    }
  }
  return total > 0 ? done / total : 0;
}

std::string SetupPages::percentText(double fraction) {
  if (!std::isfinite(fraction)) return "\u2014%";
  const double clamped = std::clamp(fraction, 0.0, 1.0);
  return std::to_string(static_cast<int>(std::floor(clamped * 100))) + "%";
}

ModelRowLook SetupPages::modelRow(const ReadinessState::Model& model) {
  ModelRowLook row;
  row.name = std::string(displayName(model.asset));
  if (model.state.isPresent()) row.icon = ModelRowLook::Icon::present;
  else if (model.failure) row.icon = ModelRowLook::Icon::failed;
  else if (model.progress) row.icon = ModelRowLook::Icon::downloading;
  else row.icon = ModelRowLook::Icon::waiting;

  if (!model.state.isPresent() && model.progress) {
    row.trailingIsProgress = true;
    // A progress that is no number says a download runs, not how far.
    row.trailing = std::isfinite(*model.progress) ? percentText(*model.progress) : "unknown";
  } else if (auto bytes = approxBytes(model.asset)) {
    row.trailing = megabytesText(*bytes);
  }
  return row;
}

}  // namespace orlume::app
