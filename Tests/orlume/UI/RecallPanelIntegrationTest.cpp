// The recall road end to end on a private X server, inside the app's own controller: Alt+Space
// brings up the panel, typing a word shows its moment rows, Ctrl+Return opens the moment window
// on the frame where the word was seen with the word boxed, and ask mode shows the answer of a
// language model stand-in on 127.0.0.1 whose citation links open the cited moment. The store is
// seeded with a real video chunk of a rendered screen. Screenshots of each state go to the build
// folder under artefacts/recall/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "OrlumeCore/Capture/FrameLocator.hpp"
#include "OrlumeCore/Capture/Linux/X11OwnWindowLocator.hpp"
#include "OrlumeCore/Capture/PixelImage.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Video/DatabaseVideoChunkSink.hpp"
#include "OrlumeCore/Video/HEVCChunkWriter.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/LocalHttpServer.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TestArtefacts.hpp"
#include "Support/TextScreenRenderer.hpp"
#include "Support/XvfbServer.hpp"
#include "orlume/AppTestSupport.hpp"
#include "orlume/UI/AppController.hpp"
#include "orlume/UI/CraftKit.hpp"
#include "orlume/UI/QtTestApplication.hpp"
#include "orlume/UI/RecallView.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::kSecond;
using testing::processEventsUntil;

constexpr int64_t kSeen = testing::kNoon + 90 * kSecond;
constexpr int64_t kDisplay = 5;

void screenshot(QWidget* widget, const std::string& name) {
  if (widget) widget->grab().save(QString::fromStdString((testing::artefactFolder("recall") / (name + ".png")).string()));
}

// The 32-bit values of a window property, read from the app's own X connection.
std::vector<uint32_t> windowProperty(QWidget* window, const char* name) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11->connection();
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  std::vector<uint32_t> values;
  if (!atom) return values;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, static_cast<xcb_window_t>(window->winId()), atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
      nullptr);
  if (reply && reply->format == 32) {
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  std::free(atom);
  return values;
}

uint32_t atomNamed(const char* name) {
  xcb_connection_t* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const uint32_t value = atom ? atom->atom : 0;
  std::free(atom);
  return value;
}

std::string chatReply(const std::string& content) {
  return R"({"id":"stand-in","model":"stand-in","choices":[{"index":0,"finish_reason":"stop","message":{"role":"assistant","content":")" +
         content + R"("}}]})";
}

class RecallPanelIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("ORLUME_LLM_BASE_URL", model.baseURL().c_str(), 1);
    setenv("FIREWORKS_API_KEY", "stand-in-key", 1);
    // No session bus: the key lookup fails at once and the environment's key is used.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    seed();
    // An application of this test's own, on the private display, gone before the process's
    // exit handlers run (a static one would outlive the toolkit's own statics).
    if (!QApplication::instance()) application = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override {
    controller.reset();
    application.reset();
    unsetenv("ORLUME_LLM_BASE_URL");
    unsetenv("FIREWORKS_API_KEY");
  }

  // A screen with the word on it, stored as the recorder stores it: a video chunk and the
  // recognised text of that frame.
  void seed() {
    const fs::path database = harness.defaultDatabase();
    auto pool = OrlumeStore::openWriter(database, std::nullopt);
    testing::TextScreenLayout layout;
    layout.width = 1280;
    layout.height = 720;
    layout.fontPixels = 28;
    layout.lineSpacing = 48;
    layout.firstBaseline = 80;
    const auto screen = testing::renderTextScreen({"Quarterly invoice for Harrow Ltd", "Due on Friday"}, layout);
    HEVCChunkWriter writer(database.parent_path() / "video", "video", std::make_shared<DatabaseVideoChunkSink>(pool),
                           HEVCChunkWriter::defaultMaxChunkNanos, VideoCompressionConfig::defaultConfig(), -1, nullptr,
                           nullptr, CaptureClock::wallclockNanosNow, [](std::string_view) {});
    for (int i = 0; i < 3; ++i) {
      const int64_t at = kSeen - kSecond + i * kSecond;
      writer.append({screen.image}, kDisplay, CaptureInstant{at, at - testing::kNoon + kSecond, 0, 1});
    }
    writer.finalize();
    pool.reset();
    testing::FixtureStore store(database, std::nullopt);
    store.exec("INSERT INTO display (id, fingerprint, label, width_px, height_px, first_seen_wallclock) "
               "VALUES (?, 'edid:test', 'Built-in', 1280, 720, 0)",
               kDisplay);
    store.moment(1, kSeen, "org.gnome.Evolution", "Inbox");
    store.exec("UPDATE moment SET display_id = ? WHERE id = 1", kDisplay);
    store.ocr(1, 1, kSeen, "Quarterly invoice for Harrow Ltd", "org.gnome.Evolution", "Inbox",
              FrameLocator(kDisplay, kSeen).encoded());
    store.exec("UPDATE ocr_observation SET display_id = ? WHERE id = 1", kDisplay);
  }

  ui::RecallView* recallView() { return controller->recallSurfaces().recallView(); }

  // Launches the app in this process with the harness's environment and opens the recall panel
  // with its hot key, as the user does.
  void launchAndOpenThePanel() {
    for (const auto& [name, value] : harness.environment) setenv(name.c_str(), value.c_str(), 1);
    context = std::make_unique<app::AppCommandContext>(harness.makeContext(out, err));
    controller = std::make_unique<ui::AppController>(*context);
    controller->applicationDidFinishLaunching();
    ASSERT_TRUE(processEventsUntil([&] { return controller->hotKey() != nullptr; }, 5s)) << err.str();
    xvfb.run({"xdotool", "key", "alt+space"});
    ASSERT_TRUE(processEventsUntil([&] { return controller->panel()->isVisible() && recallView(); }, 10s))
        << err.str();
  }

  // No window manager: its own Alt+Space window menu would take the combination.
  int argc = 1;
  char name[16] = "recall-test";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QApplication> application;
  testing::XvfbServer xvfb{testing::XvfbServer::Options{.screen = "1920x1080x24", .windowManager = false}};
  testing::AppHarness harness;
  testing::LocalHttpServer model{chatReply("The invoice for Harrow Ltd is due on Friday [1].")};
  std::ostringstream out, err;
  std::unique_ptr<app::AppCommandContext> context;
  std::unique_ptr<ui::AppController> controller;
};

TEST_F(RecallPanelIntegrationTest, AltSpaceTypeOpenAndAsk) {
  ASSERT_NO_FATAL_FAILURE(launchAndOpenThePanel());
  // On every workspace: the window asks for all desktops and the sticky state.
  EXPECT_EQ(windowProperty(controller->panel(), "_NET_WM_DESKTOP"), std::vector<uint32_t>{0xFFFFFFFF});
  const std::vector<uint32_t> states = windowProperty(controller->panel(), "_NET_WM_STATE");
  EXPECT_NE(std::find(states.begin(), states.end(), atomNamed("_NET_WM_STATE_STICKY")), states.end());
  processEventsUntil([&] { return recallView()->field()->hasFocus(); }, 3s);
  xvfb.run({"xdotool", "type", "--delay", "40", "invoice"});
  ASSERT_TRUE(processEventsUntil([&] { return !recallView()->rows().empty(); }, 15s)) << err.str();
  EXPECT_EQ(controller->recallSurfaces().recallVM().query(), "invoice");
  processEventsUntil([] { return false; }, 300ms);  // the panel grows to the list
  screenshot(controller->panel(), "1-moment-rows");

  xvfb.run({"xdotool", "key", "ctrl+Return"});
  ASSERT_TRUE(processEventsUntil(
      [&] {
        auto* window = controller->recallSurfaces().momentWindow().window();
        return window && window->isVisible() && window->detail() && window->detail()->model().frame();
      },
      20s))
      << err.str();
  auto* window = controller->recallSurfaces().momentWindow().window();
  app::MomentDetailModel& detail = window->detail()->model();
  EXPECT_EQ(detail.playhead(), kSeen);
  ASSERT_TRUE(processEventsUntil([&] { return !detail.highlightBoxes().empty(); }, 30s));
  // The box lies on the first line, in the upper part of the frame (lower-left origin).
  EXPECT_GT(detail.highlightBoxes().front().minY(), 0.7);
  processEventsUntil([] { return false; }, 300ms);
  screenshot(window, "2-moment-window");

  window->close();
  ASSERT_TRUE(processEventsUntil([&] { return controller->panel()->isVisible(); }, 5s));
  xvfb.run({"xdotool", "key", "Tab"});
  ASSERT_TRUE(processEventsUntil(
      [&] { return controller->recallSurfaces().recallVM().mode() == app::RecallViewModel::Mode::ask; }, 5s));
  recallView()->field()->setFocus();
  xvfb.run({"xdotool", "key", "ctrl+a", "BackSpace"});
  xvfb.run({"xdotool", "type", "--delay", "20", "when is the invoice due"});
  processEventsUntil([&] { return controller->recallSurfaces().recallVM().query() == "when is the invoice due"; }, 5s);
  xvfb.run({"xdotool", "key", "Return"});
  auto& vm = controller->recallSurfaces().recallVM();
  ASSERT_TRUE(processEventsUntil(
      [&] { return vm.askStatus().kind == app::RecallViewModel::AskStatus::Kind::answered; }, 30s))
      << err.str();
  ASSERT_TRUE(vm.answer().has_value());
  EXPECT_FALSE(vm.answer()->synthesizedLocally);
  EXPECT_EQ(vm.answer()->text, "The invoice for Harrow Ltd is due on Friday [1].");
  processEventsUntil([&] { return recallView()->askView()->answerText() != nullptr; }, 5s);
  processEventsUntil([] { return false; }, 300ms);
  screenshot(controller->panel(), "3-answer");

  // The marker is a link to the first source: opening it peeks at the cited moment.
  recallView()->askView()->openLink("orlumecite://1");
  ASSERT_TRUE(vm.peek().has_value());
  EXPECT_EQ(vm.peek()->primaryFacet().wallclock, kSeen);
  processEventsUntil([] { return false; }, 300ms);
  screenshot(controller->panel(), "4-cited-peek");
  controller.reset();
}

// The Search/Ask toggle clicked with the pointer, as the user does between words: the keys typed
// right after each click land in the field, and Return asks what was typed, not an older text.
TEST_F(RecallPanelIntegrationTest, KeysTypedRightAfterSwitchingModeReplaceTheWordsInTheField) {
  ASSERT_NO_FATAL_FAILURE(launchAndOpenThePanel());
  auto& vm = controller->recallSurfaces().recallVM();
  ASSERT_TRUE(processEventsUntil([&] { return recallView()->field()->hasFocus(); }, 5s));
  xvfb.run({"xdotool", "type", "--delay", "30", "Quarterly"});
  ASSERT_TRUE(processEventsUntil([&] { return vm.query() == "Quarterly"; }, 5s)) << vm.query();
  // A click on a segment of the toggle, at its place on the screen.
  const auto click = [&](int segment) {
    ui::CapsuleSegmented* toggle = recallView()->modeToggle();
    const QPoint at = toggle->mapToGlobal(toggle->segmentRect(segment).center().toPoint());
    xvfb.run({"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
  };
  // A switch, by the toggle or by Tab, selects the words in the field: a question typed after a
  // search replaces them ("guest wifiwhat is the guest wifi key?" was asked), and the Right key
  // keeps them to go on from.
  const struct {
    int segment;  // -1: Tab
    app::RecallViewModel::Mode mode;
    std::vector<std::string> keys;  // pressed before typing
    const char* typed;
    const char* query;
  } steps[] = {
      {1, app::RecallViewModel::Mode::ask, {}, "What is Green", "What is Green"},
      {0, app::RecallViewModel::Mode::search, {}, "invoice", "invoice"},
      {-1, app::RecallViewModel::Mode::ask, {}, "When is the invoice due", "When is the invoice due"},
      {-1, app::RecallViewModel::Mode::search, {"Right"}, " paid", "When is the invoice due paid"},
      {-1, app::RecallViewModel::Mode::ask, {"BackSpace"}, "Who paid the invoice", "Who paid the invoice"},
  };
  for (const auto& step : steps) {
    if (step.segment < 0) {
      xvfb.run({"xdotool", "key", "Tab"});
    } else {
      click(step.segment);
    }
    for (const std::string& key : step.keys) xvfb.run({"xdotool", "key", key});
    // No wait between the click and the keys, as a user types on.
    xvfb.run({"xdotool", "type", "--delay", "30", step.typed});
    ASSERT_TRUE(processEventsUntil([&] { return vm.query() == step.query; }, 5s))
        << "typed \"" << step.typed << "\" after the click, the field holds \"" << vm.query() << "\"";
    EXPECT_EQ(vm.mode(), step.mode) << step.typed;
    EXPECT_TRUE(recallView()->field()->hasFocus()) << step.typed;
  }
  xvfb.run({"xdotool", "key", "Return"});
  ASSERT_TRUE(processEventsUntil(
      [&] { return vm.askStatus().kind == app::RecallViewModel::AskStatus::Kind::answered; }, 30s))
      << err.str();
  ASSERT_FALSE(model.requests().empty());
  EXPECT_NE(model.requests().back().body.find("Who paid the invoice"), std::string::npos)
      << model.requests().back().body;
  controller.reset();
}

// Without a model key the answer is made on the device. A screen left open was read again and
// again: its text is one source, listed once, and the panel says once that the answer is local.
TEST_F(RecallPanelIntegrationTest, ALocalAnswerListsEachTextOnceAndSaysSoOnce) {
  unsetenv("FIREWORKS_API_KEY");
  {
    testing::FixtureStore store(harness.defaultDatabase(), std::nullopt);
    for (int64_t id = 2; id <= 5; ++id) {
      const int64_t at = kSeen + id * 60 * kSecond;
      store.moment(id, at, "org.gnome.Evolution", "Inbox");
      store.ocr(id, id, at, "Quarterly invoice for Harrow Ltd", "org.gnome.Evolution", "Inbox");
    }
    store.moment(6, kSeen + 600 * kSecond, "org.gnome.Evolution", "Inbox");
    store.ocr(6, 6, kSeen + 600 * kSecond,
              "The invoice for Harrow Ltd is to be paid by the end of the month, from the operating account, once "
              "the purchase order has been matched against the delivery note and signed off",
              "org.gnome.Evolution", "Inbox");
  }
  ASSERT_NO_FATAL_FAILURE(launchAndOpenThePanel());
  auto& vm = controller->recallSurfaces().recallVM();
  vm.setMode(app::RecallViewModel::Mode::ask);
  vm.setQuery("invoice Harrow");
  vm.submitAsk();
  ASSERT_TRUE(processEventsUntil(
      [&] { return vm.askStatus().kind == app::RecallViewModel::AskStatus::Kind::answered; }, 30s))
      << err.str();
  ASSERT_TRUE(vm.answer().has_value());
  ASSERT_TRUE(vm.answer()->synthesizedLocally);
  processEventsUntil([&] { return recallView()->askView()->answerText() != nullptr; }, 5s);
  processEventsUntil([] { return false; }, 500ms);
  QWidget* panel = controller->panel();
  const QImage shot = panel->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  shot.save(QString::fromStdString((testing::artefactFolder("recall") / "5-local-answer-sources.png").string()));

  // Each text once: the five reads of the open screen are one source.
  std::vector<std::string> snippets;
  for (const Citation& citation : vm.answer()->citations) snippets.push_back(citation.snippet);
  std::vector<std::string> distinct = snippets;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_EQ(distinct.size(), snippets.size()) << ::testing::PrintToString(snippets);
  EXPECT_EQ(snippets.size(), 2u) << ::testing::PrintToString(snippets);

  // Said once, in the banner: not in the answer's text, not in the footer.
  EXPECT_EQ(recallView()->askView()->answerText()->toPlainText().indexOf(QStringLiteral("nswered locally")), -1)
      << recallView()->askView()->answerText()->toPlainText().toStdString();
  auto* disclosure = panel->findChild<QLabel*>("askDisclosure");
  ASSERT_NE(disclosure, nullptr);
  EXPECT_FALSE(disclosure->isVisible()) << disclosure->text().toStdString();
  // And on screen, as read back from the panel's pixels.
  std::vector<uint8_t> bytes(shot.constBits(), shot.constBits() + shot.sizeInBytes());
  const auto pixels =
      PixelImage::make(shot.width(), shot.height(), static_cast<size_t>(shot.bytesPerLine()), std::move(bytes));
  std::string text;
  TesseractOCREngine ocr;
  for (const OCRLine& line : ocr.recognizeText(*pixels)) text += line.text + "\n";
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  size_t said = 0;
  for (size_t at = text.find("locally"); at != std::string::npos; at = text.find("locally", at + 1)) ++said;
  for (size_t at = text.find("on-device"); at != std::string::npos; at = text.find("on-device", at + 1)) ++said;
  EXPECT_EQ(said, 1u) << text;
  controller.reset();
}

// After an answer, Escape (a real key press) first clears it, as the footer then says, and a
// second Escape closes the panel, as the footer then says; the closed panel is no window of the
// app on the screen any more, so the recorder masks nothing there. Opened again after the key was
// removed, the ask footer no longer says that questions go to the cloud model.
TEST_F(RecallPanelIntegrationTest, EscapeAfterAnAnswerClearsItThenClosesThePanelAsTheFooterSays) {
  ASSERT_NO_FATAL_FAILURE(launchAndOpenThePanel());
  auto& vm = controller->recallSurfaces().recallVM();
  QWidget* panel = controller->panel();
  const auto escapeSays = [&] { return panel->findChild<QLabel*>("askEscapeLabel")->text().toStdString(); };
  const auto disclosure = [&] { return panel->findChild<QLabel*>("askDisclosure"); };
  ASSERT_TRUE(processEventsUntil([&] { return recallView()->field()->hasFocus(); }, 5s));
  xvfb.run({"xdotool", "key", "Tab"});
  ASSERT_TRUE(processEventsUntil([&] { return vm.mode() == app::RecallViewModel::Mode::ask; }, 5s));
  EXPECT_EQ(escapeSays(), "close");
  xvfb.run({"xdotool", "type", "--delay", "20", "when is the invoice due"});
  ASSERT_TRUE(processEventsUntil([&] { return vm.query() == "when is the invoice due"; }, 5s)) << vm.query();
  xvfb.run({"xdotool", "key", "Return"});
  ASSERT_TRUE(processEventsUntil(
      [&] { return vm.askStatus().kind == app::RecallViewModel::AskStatus::Kind::answered; }, 30s))
      << err.str();
  EXPECT_EQ(escapeSays(), "clear");
  EXPECT_TRUE(disclosure()->isVisible());
  EXPECT_TRUE(disclosure()->text().contains("cloud model")) << disclosure()->text().toStdString();

  // The setup window that opened beside it (setup is not finished here) is closed: the panel is
  // then the app's one window on the screen.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window != panel && window->isVisible()) window->close();
  }
  // Where the recorder finds the app's windows: this process stands for the app by its name.
  testing::TemporaryDirectory processes;
  fs::create_directories(processes / std::to_string(::getpid()));
  std::ofstream(processes / std::to_string(::getpid()) / "comm") << "orlume\n";
  X11OwnWindowLocator locator(X11OwnWindowLocator::Options{.displayName = xvfb.display(), .procRoot = processes.path()});
  std::vector<ScreenRect> masked;
  EXPECT_TRUE(processEventsUntil([&] { return (masked = locator.ownWindowsOn(0)).size() == 1; }, 5s));
  const std::vector<ScreenRect> panelRect = {ScreenRect{panel->x(), panel->y(), panel->width(), panel->height()}};
  EXPECT_EQ(masked, panelRect)
      << "the open panel is masked";

  xvfb.run({"xdotool", "key", "Escape"});
  ASSERT_TRUE(processEventsUntil([&] { return !vm.answer().has_value(); }, 5s));
  EXPECT_TRUE(panel->isVisible()) << "the first Escape clears the answer";
  EXPECT_EQ(escapeSays(), "close");
  xvfb.run({"xdotool", "key", "Escape"});
  ASSERT_TRUE(processEventsUntil([&] { return !panel->isVisible(); }, 5s));
  EXPECT_TRUE(processEventsUntil([&] { return (masked = locator.ownWindowsOn(0)).empty(); }, 5s))
      << "the screen under it is still masked: " << masked.size() << " rectangles, the first "
      << masked.front().x << "," << masked.front().y << " " << masked.front().width << "x" << masked.front().height
      << "; the panel was at " << panel->geometry().x() << "," << panel->geometry().y();

  // The key removed while the panel was away.
  unsetenv("FIREWORKS_API_KEY");
  xvfb.run({"xdotool", "key", "alt+space"});
  ASSERT_TRUE(processEventsUntil([&] { return panel->isVisible(); }, 10s));
  EXPECT_EQ(vm.mode(), app::RecallViewModel::Mode::ask) << "the panel keeps its mode between showings";
  EXPECT_TRUE(processEventsUntil([&] { return vm.cloudModel() == false; }, 10s));
  EXPECT_FALSE(disclosure()->text().contains("cloud model")) << disclosure()->text().toStdString();
  controller.reset();
}

// On a desktop with a window manager (openbox here) the user opens recall, then clicks another
// program's window: the panel goes instead of staying on top of their work, and nothing of the
// app is masked out of the screen there any more.
TEST(RecallPanelLeftIntegrationTest, AClickOnAnotherWindowHidesThePanelAndItIsMaskedNoMore) {
  testing::XvfbServer xvfb{testing::XvfbServer::Options{.screen = "1280x720x24"}};
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  testing::AppHarness harness;
  for (const auto& [name, value] : harness.environment) setenv(name.c_str(), value.c_str(), 1);
  int argc = 1;
  char name[16] = "recall-test";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QApplication> application;
  if (!QApplication::instance()) application = std::make_unique<QApplication>(argc, argv);
  std::ostringstream out, err;
  auto context = std::make_unique<app::AppCommandContext>(harness.makeContext(out, err));
  auto controller = std::make_unique<ui::AppController>(*context);
  controller->applicationDidFinishLaunching();
  // The setup window that opens while setup is not finished is closed: the panel is then the
  // app's one window.
  processEventsUntil([] { return false; }, 300ms);
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible()) window->close();
  }

  // Another program's window in the top-left corner, beside where the panel shows.
  testing::ChildProcess terminal(testing::ChildProcess::Options{
      .arguments = {"xterm", "-geometry", "40x10+0+0"}, .environment = {{"DISPLAY", xvfb.display()}}});
  ASSERT_EQ(xvfb.run({"xdotool", "search", "--sync", "--onlyvisible", "--class", "xterm"}), 0);

  controller->showPanel();  // what the hot key and the tray item call
  QWidget* panel = controller->panel();
  ASSERT_TRUE(processEventsUntil([&] { return panel->isVisible() && QGuiApplication::focusWindow() == panel->windowHandle(); }, 10s))
      << "the panel did not take the keyboard";
  testing::TemporaryDirectory processes;
  fs::create_directories(processes / std::to_string(::getpid()));
  std::ofstream(processes / std::to_string(::getpid()) / "comm") << "orlume\n";
  X11OwnWindowLocator locator(X11OwnWindowLocator::Options{.displayName = xvfb.display(), .procRoot = processes.path()});
  EXPECT_FALSE(locator.ownWindowsOn(0).empty()) << "the open panel is masked";

  // The search field's own menu (a right click) takes the keyboard too, and belongs to the panel.
  QLineEdit* field = controller->recallSurfaces().recallView()->field();
  const QPoint inField = field->mapToGlobal(field->rect().center());
  xvfb.run({"xdotool", "mousemove", std::to_string(inField.x()), std::to_string(inField.y()), "click", "3"});
  ASSERT_TRUE(processEventsUntil([&] { return QApplication::activePopupWidget() != nullptr; }, 5s)) << "no menu opened";
  processEventsUntil([] { return false; }, 300ms);
  EXPECT_TRUE(panel->isVisible()) << "the panel went when its field's menu opened";
  xvfb.run({"xdotool", "key", "Escape"});
  ASSERT_TRUE(processEventsUntil([&] { return QApplication::activePopupWidget() == nullptr; }, 5s));
  processEventsUntil([] { return false; }, 300ms);
  EXPECT_TRUE(panel->isVisible()) << "the panel went when its field's menu closed";

  xvfb.run({"xdotool", "mousemove", "40", "60", "click", "1"});
  EXPECT_TRUE(processEventsUntil([&] { return !panel->isVisible(); }, 10s)) << "the panel stays on top";
  std::vector<ScreenRect> masked;
  EXPECT_TRUE(processEventsUntil([&] { return (masked = locator.ownWindowsOn(0)).empty(); }, 5s))
      << masked.size() << " rectangles of the app are still masked";
  controller.reset();
  context.reset();
  application.reset();
}

}  // namespace
}  // namespace orlume
