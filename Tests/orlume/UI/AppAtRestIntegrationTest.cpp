// The app at rest on a real X server with a window manager: browse and Settings left open do no
// work while nobody can see them (wholly covered by another program's window, or minimised the
// way a task bar asks the window manager to) and catch up once seen again. What Settings reads
// each second is counted at the service manager it asks; the browse window's day follows the
// store only while its timer runs.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <memory>
#include <sstream>
#include <string>

#include "OrlumeCore/Observability/ReadinessStateFile.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "Support/XvfbServer.hpp"
#include "orlume/AppTestSupport.hpp"
#include "orlume/UI/AppController.hpp"
#include "orlume/UI/QtTestApplication.hpp"

namespace orlume::ui {
namespace {

using namespace std::chrono_literals;
using testing::processEventsUntil;

// Another program on the same X server: its own connection, its own windows.
class OtherProgram {
 public:
  explicit OtherProgram(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  }
  ~OtherProgram() { xcb_disconnect(connection_); }

  // A window over the whole screen, above every other (as a full-screen player or a screen
  // locker puts one).
  void coverTheScreen() {
    if (cover_ == 0) {
      cover_ = xcb_generate_id(connection_);
      const uint32_t values[] = {screen_->black_pixel, 1};
      xcb_create_window(connection_, XCB_COPY_FROM_PARENT, cover_, screen_->root, 0, 0, screen_->width_in_pixels,
                        screen_->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    }
    xcb_map_window(connection_, cover_);
    xcb_flush(connection_);
  }
  void uncover() {
    xcb_unmap_window(connection_, cover_);
    xcb_flush(connection_);
  }

  // What a task bar does on a click on the window's button: asks the window manager to iconify
  // it (ICCCM WM_CHANGE_STATE), or to make it the active window again (EWMH).
  void minimise(uint32_t window) { sendToRoot(window, atom("WM_CHANGE_STATE"), {3 /* IconicState */, 0, 0}); }
  void activate(uint32_t window) { sendToRoot(window, atom("_NET_ACTIVE_WINDOW"), {2 /* a pager */, 0, 0}); }

 private:
  xcb_atom_t atom(const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, strlen(name), name), nullptr), &free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }
  void sendToRoot(uint32_t window, xcb_atom_t type, std::array<uint32_t, 3> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = data[0];
    event.data.data32[1] = data[1];
    event.data.data32[2] = data[2];
    xcb_send_event(connection_, 0, screen_->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

  xcb_connection_t* connection_;
  xcb_screen_t* screen_ = nullptr;
  xcb_window_t cover_ = 0;
};

class AppAtRestIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = std::make_unique<testing::XvfbServer>();
    if (!QApplication::instance()) {
      ::setenv("DISPLAY", x_->display().c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    testing::qtTestApplication();
    ReadinessState state;
    state.writtenAtNs = CaptureClock::wallclockNanosNow();
    state.daemonPid = static_cast<int32_t>(::getpid());
    state.permissions = {PermissionState::granted, PermissionState::granted, PermissionState::granted};
    state.bootPermissions = state.permissions;
    ReadinessStateFile::write(state, ReadinessStateFile::url(harness_.directories()));
    context_.emplace(harness_.makeContext(out_, err_));
    controller_ = std::make_unique<AppController>(*context_);
    controller_->applicationDidFinishLaunching();
  }
  void TearDown() override {
    if (controller_) controller_->applicationWillTerminate();
    controller_.reset();
  }

  // How often Settings has asked the service manager about the service so far.
  size_t settingsReads() const {
    size_t reads = 0;
    for (const auto& call : harness_.serviceControl->calls()) {
      if (!call.empty() && call.front() == "show") ++reads;
    }
    return reads;
  }
  // Whether Settings reads again within a few seconds (it reads every second while seen).
  bool settingsReadsOn() {
    const size_t before = settingsReads();
    return processEventsUntil([&] { return settingsReads() >= before + 2; }, 5s);
  }
  // Whether it stays without reading for three seconds, once a read under way has landed.
  bool settingsRests() {
    processEventsUntil([] { return false; }, 1500ms);
    const size_t before = settingsReads();
    processEventsUntil([] { return false; }, 3s);
    return settingsReads() == before;
  }
  // The timer by which the browse window's day follows the store; none without a browse view.
  QTimer* dayFollower() const {
    EscapeWindow* window = controller_->browseWindow().window();
    return window ? window->findChild<QTimer*>("day-follow") : nullptr;
  }
  bool following() const { return dayFollower() && dayFollower()->isActive(); }

  testing::AppHarness harness_;
  std::ostringstream out_;
  std::ostringstream err_;
  std::unique_ptr<testing::XvfbServer> x_;
  std::optional<app::AppCommandContext> context_;
  std::unique_ptr<AppController> controller_;
};

TEST_F(AppAtRestIntegrationTest, BrowseAndSettingsRestWhileCoveredOrMinimisedAndCatchUpWhenSeen) {
  controller_->openSurface(app::LaunchSurface::browse);
  controller_->openSurface(app::LaunchSurface::settings);
  QWidget* browse = controller_->browseWindow().window();
  QWidget* settings = controller_->settingsWindow().window();
  ASSERT_TRUE(browse && settings);
  ASSERT_TRUE(processEventsUntil(
      [&] {
        return browse->windowHandle() && browse->windowHandle()->isExposed() && settings->windowHandle() &&
               settings->windowHandle()->isExposed();
      },
      20s));
  ASSERT_NE(dayFollower(), nullptr);
  EXPECT_TRUE(settingsReadsOn()) << "Settings reads every second while seen";
  EXPECT_TRUE(following());

  // Another program's window over the whole screen.
  OtherProgram other(x_->display());
  other.coverTheScreen();
  EXPECT_TRUE(processEventsUntil([&] { return !following(); }, 10s)) << "browse follows its day unseen";
  EXPECT_TRUE(settingsRests()) << "Settings reads behind another window";

  other.uncover();
  EXPECT_TRUE(processEventsUntil([&] { return following(); }, 10s)) << "browse seen again";
  EXPECT_TRUE(settingsReadsOn()) << "Settings seen again";

  // Settings minimised as a task bar asks for it: it rests; brought back, it reads again.
  other.minimise(static_cast<uint32_t>(settings->winId()));
  ASSERT_TRUE(processEventsUntil([&] { return settings->isMinimized(); }, 10s)) << "the window manager did not iconify";
  EXPECT_TRUE(settingsRests()) << "Settings reads while minimised";
  other.activate(static_cast<uint32_t>(settings->winId()));
  ASSERT_TRUE(processEventsUntil([&] { return !settings->isMinimized(); }, 10s));
  EXPECT_TRUE(settingsReadsOn()) << "Settings brought back";

  // Browse minimised: its day rests too.
  other.minimise(static_cast<uint32_t>(browse->winId()));
  ASSERT_TRUE(processEventsUntil([&] { return browse->isMinimized(); }, 10s));
  EXPECT_TRUE(processEventsUntil([&] { return !following(); }, 10s));
  other.activate(static_cast<uint32_t>(browse->winId()));
  EXPECT_TRUE(processEventsUntil([&] { return following(); }, 10s));
}

// A closed browse window keeps nothing of what it showed: its view goes, and the frames cached
// for it with it.
TEST_F(AppAtRestIntegrationTest, AClosedBrowseWindowLetsGoOfItsViewAndCachedFrames) {
  for (int opening = 0; opening < 3; ++opening) {
    controller_->openSurface(app::LaunchSurface::browse);
    EscapeWindow* browse = controller_->browseWindow().window();
    ASSERT_TRUE(browse);
    ASSERT_TRUE(processEventsUntil([&] { return browse->isVisible() && dayFollower(); }, 20s));
    browse->close();  // its close button
    ASSERT_TRUE(processEventsUntil([&] { return !browse->isVisible(); }, 10s));
    EXPECT_EQ(browse->rootView(), nullptr) << opening;
    EXPECT_TRUE(processEventsUntil([&] { return dayFollower() == nullptr; }, 10s)) << "the closed view was deleted";
    EXPECT_EQ(controller_->frameStore()->cachedCount(), 0u);
  }
}

}  // namespace
}  // namespace orlume::ui
