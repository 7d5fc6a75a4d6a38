// The X11 layer against a real X server: Xvfb with openbox, windows made by the test.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fstream>
#include <sstream>

#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/ScreenCaptureFrameGrabber.hpp"
#include "OrlumeCore/Capture/Linux/SystemContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/X11IdleTime.hpp"
#include "OrlumeCore/Capture/Linux/X11ImageReader.hpp"
#include "OrlumeCore/Capture/Linux/X11Monitors.hpp"
#include "OrlumeCore/Capture/Linux/X11OwnWindowLocator.hpp"
#include "OrlumeCore/Capture/Linux/X11WindowReader.hpp"
#include "OrlumeCore/Capture/Linux/XcbConnection.hpp"
#include "OrlumeCore/Capture/MaskingFrameGrabber.hpp"
#include "OrlumeCore/Capture/PrivacyGate.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/X11TestWindow.hpp"
#include "Support/XvfbServer.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;
using testing::X11TestWindow;
using testing::XvfbServer;
using testing::waitForCondition;

// The BGRA bytes of a 0xRRGGBB colour as the grabber hands them out.
bool pixelIs(const PixelImage& image, int64_t x, int64_t y, uint32_t rgb) {
  const uint8_t* p = image.pixel(x, y);
  return p[0] == (rgb & 0xFF) && p[1] == ((rgb >> 8) & 0xFF) && p[2] == ((rgb >> 16) & 0xFF) && p[3] == 0xFF;
}

// Whether the masking grabber greyed this pixel out.
bool grey(const PixelImage& image, int64_t x, int64_t y) {
  const uint8_t* p = image.pixel(x, y);
  return p[0] == MaskingFrameGrabber::maskTone && p[1] == MaskingFrameGrabber::maskTone &&
         p[2] == MaskingFrameGrabber::maskTone;
}

// Splits the Xvfb screen into two monitors side by side, as "xrandr --setmonitor" would: the
// left one takes over the server's only output and is primary, the right one has none.
void makeTwoMonitors(const std::string& display) {
  auto connection = XcbConnection::open(display);
  xcb_connection_t* c = connection->raw();
  auto* resources = xcb_randr_get_screen_resources_current_reply(
      c, xcb_randr_get_screen_resources_current(c, connection->root()), nullptr);
  ASSERT_NE(resources, nullptr);
  ASSERT_GT(xcb_randr_get_screen_resources_current_outputs_length(resources), 0);
  const xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources)[0];
  std::free(resources);
  // libxcb's generated SetMonitor request mis-sizes the variable part, so the request is sent
  // by hand: header, then the monitor with its outputs.
  const auto setMonitor = [&](xcb_randr_monitor_info_t info, std::vector<xcb_randr_output_t> outputs) {
    info.nOutput = static_cast<uint16_t>(outputs.size());
    std::vector<uint8_t> body(sizeof info + outputs.size() * sizeof(xcb_randr_output_t));
    std::memcpy(body.data(), &info, sizeof info);
    if (!outputs.empty()) std::memcpy(body.data() + sizeof info, outputs.data(), outputs.size() * sizeof outputs[0]);
    xcb_randr_set_monitor_request_t header{};
    header.window = connection->root();
    iovec parts[4] = {{}, {}, {&header, sizeof header}, {body.data(), body.size()}};
    const xcb_protocol_request_t request{2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    const unsigned sequence = xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &request);
    return xcb_request_check(c, xcb_void_cookie_t{sequence});
  };
  xcb_randr_monitor_info_t left{connection->atom("LEFT-VIRTUAL"), 1, 0, 0, 0, 0, 960, 1080, 254, 286};
  xcb_randr_monitor_info_t right{connection->atom("RIGHT-VIRTUAL"), 0, 0, 0, 960, 0, 960, 1080, 254, 286};
  ASSERT_EQ(setMonitor(left, {output}), nullptr);
  ASSERT_EQ(setMonitor(right, {}), nullptr);
}

std::vector<X11Monitor> monitorsOf(const std::string& display) {
  auto connection = XcbConnection::open(display);
  return listMonitors(*connection);
}

// Segments of the System V shared-memory table created by this process, with their modes.
std::vector<std::string> ownSharedSegmentModes() {
  std::ifstream table("/proc/sysvipc/shm");
  std::string line;
  std::getline(table, line);  // header
  std::vector<std::string> modes;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string key, id, perms, size, cpid;
    fields >> key >> id >> perms >> size >> cpid;
    if (cpid == std::to_string(::getpid())) modes.push_back(perms);
  }
  return modes;
}

TEST(X11DesktopIntegrationTest, GrabbedPixelsEqualWhatTheWindowDrew) {
  XvfbServer server;
  X11TestWindow window({.display = server.display()});
  ASSERT_TRUE(waitForCondition([&] { return window.isViewable(); }, 10s));
  auto connection = XcbConnection::open(server.display());
  X11WindowReader windows(*connection);

  ScreenCaptureFrameGrabber grabber({.displayName = server.display()});
  FramePixels frame;
  X11WindowInfo info;
  // The server paints the window's background once the manager has placed it.
  const bool painted = waitForCondition(
      [&] {
        info = windows.describe(window.id());
        if (!info.x || !info.y) return false;
        frame = grabber.grab(ContextProvider::mainDisplayID);
        const int64_t left = *info.x + 100, right = *info.x + 300, top = *info.y + 75, bottom = *info.y + 225;
        return pixelIs(*frame.image, left, top, X11TestWindow::quadrantColours[0]) &&
               pixelIs(*frame.image, right, top, X11TestWindow::quadrantColours[1]) &&
               pixelIs(*frame.image, left, bottom, X11TestWindow::quadrantColours[2]) &&
               pixelIs(*frame.image, right, bottom, X11TestWindow::quadrantColours[3]);
      },
      10s);
  EXPECT_TRUE(painted);
  EXPECT_EQ(frame.width(), 1920);
  EXPECT_EQ(frame.height(), 1080);
  EXPECT_EQ(frame.image->bytesPerRow(), 1920u * 4);
  // The quadrant borders are exact: the pixel just across each edge has the neighbour's colour.
  ASSERT_TRUE(info.x && info.y);
  EXPECT_TRUE(pixelIs(*frame.image, *info.x + 199, *info.y + 149, X11TestWindow::quadrantColours[0]));
  EXPECT_TRUE(pixelIs(*frame.image, *info.x + 200, *info.y + 149, X11TestWindow::quadrantColours[1]));
  EXPECT_TRUE(pixelIs(*frame.image, *info.x + 199, *info.y + 150, X11TestWindow::quadrantColours[2]));
}

TEST(X11DesktopIntegrationTest, SharedPixelMemoryIsPrivateAndGoneAfterTheReader) {
  XvfbServer server({.windowManager = false});
  auto connection = XcbConnection::open(server.display());
  ASSERT_TRUE(connection->extensions().sharedMemory);
  {
    X11ImageReader reader(*connection);
    const BgraImage image = reader.read(0, 0, 640, 480);
    EXPECT_TRUE(reader.usesSharedMemory());
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.bytes.size(), 640u * 480 * 4);
    // The plain path reads the very same pixels.
    X11ImageReader plain(*connection, /*trySharedMemory=*/false);
    EXPECT_FALSE(plain.usesSharedMemory());
    EXPECT_EQ(plain.read(0, 0, 640, 480).bytes, image.bytes);
    // An odd number of pixels, so that the last one is not half of a pair: every pixel opaque.
    const BgraImage odd = reader.read(3, 5, 7, 3);
    ASSERT_EQ(odd.bytes.size(), 7u * 3 * 4);
    for (size_t at = 3; at < odd.bytes.size(); at += 4) EXPECT_EQ(odd.bytes[at], 0xFF) << "pixel " << at / 4;
    EXPECT_EQ(plain.read(3, 5, 7, 3).bytes, odd.bytes);
    const auto modes = ownSharedSegmentModes();
    ASSERT_FALSE(modes.empty());
    for (const auto& mode : modes) {
      const unsigned bits = static_cast<unsigned>(std::stoul(mode, nullptr, 8));
      EXPECT_EQ(bits & 0777, 0600u) << mode;
      EXPECT_NE(bits & 01000, 0u) << "segment not marked for removal: " << mode;  // SHM_DEST
    }
  }
  // Marked for removal at attach, so nothing is left once both sides detached (the server
  // detaches when it handles our request).
  EXPECT_TRUE(waitForCondition([] { return ownSharedSegmentModes().empty(); }, 10s));
}

TEST(X11DesktopIntegrationTest, AMissingOrRefusedDisplayIsTheMissingRecordingPermission) {
  ScreenCaptureFrameGrabber absent({.displayName = ":65000"});
  try {
    absent.grab(ContextProvider::mainDisplayID);
    FAIL() << "grab without an X server succeeded";
  } catch (const GrabError& error) {
    EXPECT_EQ(error.code(), GrabError::Code::screenRecordingDenied);
    EXPECT_STREQ(error.what(), "Screen Recording not granted — skipping capture (no prompt; #177)");
  }
  XvfbServer server({.windowManager = false});
  int asked = 0;
  ScreenCaptureFrameGrabber refused({.displayName = server.display(), .screenRecordingGranted = [&] {
                                       ++asked;
                                       return false;
                                     }});
  EXPECT_THROW(refused.grab(ContextProvider::mainDisplayID), GrabError);
  EXPECT_EQ(asked, 1);
}

TEST(X11DesktopIntegrationTest, TwoVirtualMonitorsKeepTwoDistinctFingerprintsAcrossRestarts) {
  std::vector<X11Monitor> first, second;
  {
    XvfbServer server({.windowManager = false});
    makeTwoMonitors(server.display());
    first = monitorsOf(server.display());
    ScreenCaptureFrameGrabber grabber({.displayName = server.display()});
    ASSERT_EQ(first.size(), 2u);
    const FramePixels right = grabber.grab(first[1].displayId);
    EXPECT_EQ(right.width(), 960);
    EXPECT_EQ(right.height(), 1080);
    // An unknown number takes the primary monitor, as does the main-display number.
    EXPECT_EQ(grabber.grab(123456).width(), 960);
  }
  {
    XvfbServer server({.windowManager = false});
    makeTwoMonitors(server.display());
    second = monitorsOf(server.display());
  }
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_NE(first[0].fingerprint, first[1].fingerprint);
  EXPECT_TRUE(first[0].fingerprint.starts_with("uuid:")) << first[0].fingerprint;
  EXPECT_EQ(first[0].fingerprint, second[0].fingerprint);
  EXPECT_EQ(first[1].fingerprint, second[1].fingerprint);
  EXPECT_TRUE(first[0].isPrimary);
  EXPECT_EQ(mainMonitor(first)->name, "LEFT-VIRTUAL");
}

TEST(X11DesktopIntegrationTest, ActiveWindowClassTitleAndProcessAreRead) {
  XvfbServer server;
  X11TestWindow window({.display = server.display(), .title = "Quarterly report — draft ✓"});
  ASSERT_TRUE(waitForCondition([&] { return window.isViewable(); }, 10s));
  window.activate();
  auto connection = XcbConnection::open(server.display());
  X11WindowReader windows(*connection);
  ASSERT_TRUE(waitForCondition([&] { return windows.activeWindow() == window.id(); }, 10s));
  const X11WindowInfo info = windows.describe(window.id());
  EXPECT_EQ(info.appId, "OrlumeTest");
  EXPECT_EQ(info.wmInstance, "orlumetest");
  EXPECT_EQ(info.wmClass, "OrlumeTest");
  EXPECT_EQ(info.title, "Quarterly report — draft ✓");
  EXPECT_EQ(info.pid, ::getpid());
  std::ifstream comm("/proc/self/comm");
  std::string ownName;
  std::getline(comm, ownName);
  EXPECT_EQ(info.processName, ownName);
}

// Every name a window gives is read: its GTK application id or KDE desktop file (without
// ".desktop") names the application, else its class; both parts of WM_CLASS and the process's
// names follow, each once.
TEST(X11DesktopIntegrationTest, EachNameAWindowGivesIsRead) {
  XvfbServer server;
  std::ifstream comm("/proc/self/comm");
  std::string ownName;
  std::getline(comm, ownName);
  const struct {
    X11TestWindow::Options options;
    std::string appId;
    std::vector<std::string> names;  // before the process's
  } cases[] = {
      {{.display = server.display(), .instance = "seahorse", .className = "Seahorse", .title = "gtk",
        .applicationId = "org.gnome.seahorse.Application"},
       "org.gnome.seahorse.Application",
       {"org.gnome.seahorse.Application", "seahorse", "Seahorse"}},
      {{.display = server.display(), .instance = "kwalletmanager5", .className = "kwalletmanager5", .title = "kde",
        .desktopFile = "org.kde.kwalletmanager5.desktop"},
       "org.kde.kwalletmanager5",
       {"org.kde.kwalletmanager5", "kwalletmanager5"}},
      {{.display = server.display(), .instance = "safe", .className = "Safe", .title = "kde without suffix",
        .desktopFile = "org.keepassxc.KeePassXC"},
       "org.keepassxc.KeePassXC",
       {"org.keepassxc.KeePassXC", "safe", "Safe"}},
      {{.display = server.display(), .instance = "keepass2", .className = "KeePass2", .title = "class"},
       "KeePass2",
       {"keepass2", "KeePass2"}},
  };
  auto connection = XcbConnection::open(server.display());
  X11WindowReader windows(*connection);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.title);
    X11TestWindow window(c.options);
    ASSERT_TRUE(waitForCondition([&] { return window.isViewable(); }, 10s));
    const X11WindowInfo info = windows.describe(window.id());
    EXPECT_EQ(info.appId, c.appId);
    ASSERT_GE(info.names.size(), c.names.size());
    EXPECT_EQ(std::vector<std::string>(info.names.begin(), info.names.begin() + static_cast<std::ptrdiff_t>(c.names.size())),
              c.names);
    EXPECT_EQ(info.names.at(c.names.size()), ownName) << "then the process's command name";
  }
}

TEST(X11DesktopIntegrationTest, DisplayContextsNameEachMonitorsWindowAndResolveStableRows) {
  testing::TemporaryDirectory dir;
  auto pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  auto registry = std::make_shared<DisplayRegistry>(pool);
  XvfbServer server;
  makeTwoMonitors(server.display());
  X11TestWindow left({.display = server.display(), .x = 100, .y = 100, .title = "left window"});
  X11TestWindow right({.display = server.display(), .x = 1300, .y = 200, .instance = "viewer",
                       .className = "Viewer", .title = "right window"});
  ASSERT_TRUE(waitForCondition([&] { return left.isViewable() && right.isViewable(); }, 10s));
  left.activate();
  std::vector<std::string> printed;
  SystemContextProvider provider(registry, {.displayName = server.display(),
                                            .print = [&](std::string_view line) { printed.emplace_back(line); }});
  std::vector<DisplayContext> contexts;
  ASSERT_TRUE(waitForCondition(
      [&] {
        contexts = provider.currentDisplayContexts();
        return contexts.size() == 2 && contexts[0].isForeground && contexts[0].context.windowTitle == "left window" &&
               contexts[1].context.windowTitle == "right window";
      },
      10s));
  EXPECT_EQ(contexts[0].context.appBundleId, "OrlumeTest");
  EXPECT_EQ(contexts[1].context.appBundleId, "Viewer");
  // Both windows are this process's: each monitor's context names the program that draws it.
  std::ifstream comm("/proc/self/comm");
  std::string ownName;
  std::getline(comm, ownName);
  EXPECT_EQ(contexts[0].context.appName, ownName);
  EXPECT_EQ(contexts[1].context.appName, ownName);
  EXPECT_FALSE(contexts[0].context.ownAppWindow);
  EXPECT_FALSE(contexts[1].context.ownAppWindow);
  EXPECT_FALSE(contexts[1].isForeground);
  EXPECT_FALSE(contexts[0].context.url);  // not a browser
  ASSERT_TRUE(contexts[0].context.displayId && contexts[1].context.displayId);
  EXPECT_NE(*contexts[0].context.displayId, *contexts[1].context.displayId);

  const CaptureContext front = provider.currentContext();
  EXPECT_EQ(front.windowTitle, "left window");
  EXPECT_EQ(front.displayId, contexts[0].context.displayId);
  // The same monitors resolve to the same rows on the next cycle.
  const auto again = provider.currentDisplayContexts();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].context.displayId, contexts[0].context.displayId);
  EXPECT_EQ(again[1].context.displayId, contexts[1].context.displayId);
  EXPECT_TRUE(printed.empty());
}

TEST(X11DesktopIntegrationTest, TheAppsOwnWindowIsMarkedInFrontAndOnAnotherMonitor) {
  XvfbServer server;
  makeTwoMonitors(server.display());
  X11TestWindow notes({.display = server.display(), .x = 100, .y = 100, .title = "notes"});
  X11TestWindow recall({.display = server.display(), .x = 1300, .y = 200, .instance = "orlume",
                        .className = "orlume", .title = "Orlume Recall"});
  ASSERT_TRUE(waitForCondition([&] { return notes.isViewable() && recall.isViewable(); }, 10s));
  SystemContextProvider provider(nullptr, {.displayName = server.display()});
  std::vector<DisplayContext> contexts;
  const auto shows = [&](const std::string& front) {
    contexts = provider.currentDisplayContexts();
    return contexts.size() == 2 && contexts[0].context.windowTitle == "notes" &&
           contexts[1].context.windowTitle == "Orlume Recall" &&
           (contexts[0].isForeground ? "notes" : "Orlume Recall") == front;
  };

  notes.activate();
  ASSERT_TRUE(waitForCondition([&] { return shows("notes"); }, 10s));
  EXPECT_FALSE(contexts[0].context.ownAppWindow);
  EXPECT_TRUE(contexts[1].context.ownAppWindow);
  EXPECT_FALSE(provider.currentContext().ownAppWindow);

  recall.activate();
  ASSERT_TRUE(waitForCondition([&] { return shows("Orlume Recall"); }, 10s));
  EXPECT_TRUE(contexts[1].isForeground);
  EXPECT_TRUE(contexts[1].context.ownAppWindow);
  EXPECT_TRUE(provider.currentContext().ownAppWindow);
}

// The front window and each monitor's window are judged by every name they give: a window
// whose WM_CLASS instance alone names a password manager (its class another's) is skipped in
// front and on the other monitor, and a window of no such name on either is not.
TEST(X11DesktopIntegrationTest, EachMonitorsWindowIsSkippedByAnyNameItGives) {
  XvfbServer server;
  makeTwoMonitors(server.display());
  X11TestWindow notes({.display = server.display(), .x = 100, .y = 100, .instance = "notes", .className = "Notes",
                       .title = "notes"});
  X11TestWindow vault({.display = server.display(), .x = 1300, .y = 200, .instance = "keepass2",
                       .className = "Notes", .title = "vault"});
  ASSERT_TRUE(waitForCondition([&] { return notes.isViewable() && vault.isViewable(); }, 10s));
  SystemContextProvider provider(nullptr, {.displayName = server.display()});
  std::vector<DisplayContext> contexts;
  const auto shows = [&](const std::string& front) {
    contexts = provider.currentDisplayContexts();
    return contexts.size() == 2 && contexts[0].context.windowTitle == "notes" && contexts[1].context.windowTitle == "vault" &&
           (contexts[0].isForeground ? "notes" : "vault") == front;
  };
  const auto blocked = [](const CaptureContext& context) {
    return PrivacyGate::exclusion(context, false, PrivacyConfig::defaults()).has_value();
  };

  notes.activate();
  ASSERT_TRUE(waitForCondition([&] { return shows("notes"); }, 10s));
  EXPECT_EQ(contexts[1].context.appBundleId, "Notes") << "recorded by its class";
  EXPECT_FALSE(blocked(contexts[0].context));
  EXPECT_TRUE(blocked(contexts[1].context)) << "the password manager on the other monitor";
  EXPECT_FALSE(blocked(provider.currentContext()));

  vault.activate();
  ASSERT_TRUE(waitForCondition([&] { return shows("vault"); }, 10s));
  EXPECT_TRUE(blocked(contexts[1].context)) << "the password manager in front";
  EXPECT_FALSE(blocked(contexts[0].context));
  EXPECT_TRUE(blocked(provider.currentContext()));
}

// Whether some rectangle holds all of `inner` (a client area, whose frame adds decorations).
bool someRectHolds(const std::vector<ScreenRect>& rects, const ScreenRect& inner) {
  return std::any_of(rects.begin(), rects.end(), [&](const ScreenRect& r) {
    return r.x <= inner.x && r.y <= inner.y && r.x + r.width >= inner.x + inner.width &&
           r.y + r.height >= inner.y + inner.height && r.width < inner.width + 100 && r.height < inner.height + 100;
  });
}

bool someRectMeets(const std::vector<ScreenRect>& rects, const ScreenRect& other) {
  return std::any_of(rects.begin(), rects.end(), [&](const ScreenRect& r) {
    return r.x < other.x + other.width && other.x < r.x + r.width && r.y < other.y + other.height &&
           other.y < r.y + r.height;
  });
}

// The app's windows are found in the window tree however they are shown (framed by the manager,
// as a popup outside any frame, named by class or only by their process) and placed in the
// pixels of each monitor's frame; a window of another program beside them is left alone, and a
// grab through the masking grabber shows grey where the app's windows are and the rest as drawn.
TEST(X11DesktopIntegrationTest, TheAppsWindowsAreFoundInTheTreeAndMaskedOutOfTheFrame) {
  XvfbServer server;
  makeTwoMonitors(server.display());
  testing::TemporaryDirectory proc;
  constexpr uint32_t appProcess = 424242;  // a process of the app's name, in a stand-in process table
  std::filesystem::create_directories(proc / std::to_string(appProcess));
  std::ofstream(proc / std::to_string(appProcess) / "comm") << "orlume\n";

  X11TestWindow notes({.display = server.display(), .x = 100, .y = 100, .title = "notes"});
  X11TestWindow browse({.display = server.display(), .x = 1100, .y = 200, .instance = "orlume",
                        .className = "orlume", .title = "Orlume"});
  X11TestWindow popover({.display = server.display(), .x = 600, .y = 50, .width = 200, .height = 150,
                         .instance = "orlume", .className = "orlume", .title = "Orlume Status",
                         .overrideRedirect = true});
  X11TestWindow byProcess({.display = server.display(), .x = 300, .y = 600, .width = 300, .height = 200,
                           .instance = "helper", .className = "Helper", .title = "helper",
                           .pid = appProcess});
  ASSERT_TRUE(waitForCondition(
      [&] { return notes.isViewable() && browse.isViewable() && popover.isViewable() && byProcess.isViewable(); },
      10s));
  const auto monitors = monitorsOf(server.display());
  ASSERT_EQ(monitors.size(), 2u);
  const uint32_t left = monitors[0].displayId;
  const uint32_t right = monitors[1].displayId;

  auto locator = std::make_shared<X11OwnWindowLocator>(
      X11OwnWindowLocator::Options{.displayName = server.display(), .procRoot = proc.path()});
  std::vector<ScreenRect> onLeft;
  // The manager frames its windows a moment after they map.
  ASSERT_TRUE(waitForCondition(
      [&] {
        onLeft = locator->ownWindowsOn(left);
        return onLeft.size() == 3 && someRectHolds(onLeft, {300, 600, 300, 200});
      },
      10s));
  EXPECT_TRUE(someRectHolds(onLeft, {600, 50, 200, 150}));
  EXPECT_NE(std::find(onLeft.begin(), onLeft.end(), ScreenRect{600, 50, 200, 150}), onLeft.end())
      << "a popup is placed exactly where it asked to be";
  EXPECT_FALSE(someRectMeets(onLeft, {100, 100, 400, 300})) << "another program's window is kept";
  // The right monitor's frame starts at x = 960 of the screen.
  EXPECT_TRUE(someRectHolds(locator->ownWindowsOn(right), {1100 - 960, 200, 400, 300}));

  MaskingFrameGrabber grabber(std::make_shared<ScreenCaptureFrameGrabber>(
                                  ScreenCaptureFrameGrabber::Options{.displayName = server.display()}),
                              locator);
  FramePixels frame;
  ASSERT_TRUE(waitForCondition(
      [&] {
        frame = grabber.grab(left);
        return pixelIs(*frame.image, 150, 150, X11TestWindow::quadrantColours[0]);
      },
      10s));
  EXPECT_EQ(frame.width(), 960);
  EXPECT_TRUE(grey(*frame.image, 700, 120));  // the popover
  EXPECT_TRUE(grey(*frame.image, 450, 700));  // the window of the app's process
  EXPECT_TRUE(pixelIs(*frame.image, 450, 350, X11TestWindow::quadrantColours[3]));  // the notes, as drawn
  const FramePixels rightFrame = grabber.grab(right);
  EXPECT_TRUE(grey(*rightFrame.image, 1300 - 960, 350));  // the browse window
}

// A blocked application's windows are masked wherever they show, beside the window that has the
// keyboard, whichever of its names the window gives (its desktop-file id as GTK or KDE give it,
// the class or the instance of its WM_CLASS); a window whose names only resemble one on the
// blocklist is read.
TEST(X11DesktopIntegrationTest, BlockedApplicationsWindowsAreMaskedBesideTheWindowWithTheKeyboard) {
  XvfbServer server;
  X11TestWindow notes({.display = server.display(), .x = 50, .y = 50, .title = "notes"});
  X11TestWindow byClass({.display = server.display(), .x = 600, .y = 80, .width = 300, .height = 200,
                         .instance = "vault", .className = "KeePassXC", .title = "Passwords"});
  X11TestWindow byInstance({.display = server.display(), .x = 1000, .y = 80, .width = 300, .height = 200,
                            .instance = "bitwarden", .className = "Vault", .title = "Vault"});
  X11TestWindow byId({.display = server.display(), .x = 100, .y = 500, .width = 300, .height = 200,
                      .instance = "passwords", .className = "Passwords", .title = "Safe",
                      .applicationId = "org.keepassxc.KeePassXC"});
  X11TestWindow byDesktopFile({.display = server.display(), .x = 1000, .y = 750, .width = 300, .height = 200,
                               .instance = "safe", .className = "Safe", .title = "Safe",
                               .desktopFile = "org.keepassxc.KeePassXC.desktop"});
  X11TestWindow lookalike({.display = server.display(), .x = 600, .y = 500, .width = 300, .height = 200,
                           .instance = "keepass", .className = "Keepassxc-notes", .title = "Notes on passwords"});
  ASSERT_TRUE(waitForCondition(
      [&] {
        return notes.isViewable() && byClass.isViewable() && byInstance.isViewable() && byId.isViewable() &&
               byDesktopFile.isViewable() && lookalike.isViewable();
      },
      10s));
  notes.activate();

  auto locator = std::make_shared<X11OwnWindowLocator>(X11OwnWindowLocator::Options{
      .displayName = server.display(), .blockedApplications = PrivacyConfig::defaults().blockedBundleIDs});
  std::vector<ScreenRect> masked;
  ASSERT_TRUE(waitForCondition(
      [&] {
        masked = locator->ownWindowsOn(ContextProvider::mainDisplayID);
        return someRectHolds(masked, {600, 80, 300, 200}) && someRectHolds(masked, {1000, 80, 300, 200}) &&
               someRectHolds(masked, {100, 500, 300, 200}) && someRectHolds(masked, {1000, 750, 300, 200});
      },
      10s));
  EXPECT_FALSE(someRectMeets(masked, {50, 50, 400, 300})) << "the window with the keyboard is read";
  EXPECT_FALSE(someRectMeets(masked, {600, 500, 300, 200})) << "a name like a blocked one is not blocked";

  MaskingFrameGrabber grabber(
      std::make_shared<ScreenCaptureFrameGrabber>(ScreenCaptureFrameGrabber::Options{.displayName = server.display()}),
      locator);
  FramePixels frame;
  ASSERT_TRUE(waitForCondition(
      [&] {
        frame = grabber.grab(ContextProvider::mainDisplayID);
        return pixelIs(*frame.image, 100, 100, X11TestWindow::quadrantColours[0]);
      },
      10s));
  EXPECT_TRUE(grey(*frame.image, 750, 180));
  EXPECT_TRUE(grey(*frame.image, 1150, 180));
  EXPECT_TRUE(grey(*frame.image, 250, 600));
  EXPECT_TRUE(grey(*frame.image, 1150, 850));
  EXPECT_TRUE(pixelIs(*frame.image, 850, 650, X11TestWindow::quadrantColours[3])) << "the look-alike, as drawn";

  // With the keyboard, a blocked window is not one of the app's own: it cannot hold a password
  // field's skip as the app's popup does (the blocked application skips the display anyway).
  byClass.activate();
  ASSERT_TRUE(waitForCondition(
      [&] {
        xcb_connection_t* c = xcb_connect(server.display().c_str(), nullptr);
        auto* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        bool inside = false;
        if (reply) {
          xcb_window_t window = reply->focus;
          for (int depth = 0; depth < 4 && window != XCB_WINDOW_NONE; ++depth) {
            if (window == byClass.id()) inside = true;
            auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
            window = tree ? tree->parent : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
            std::free(tree);
          }
        }
        std::free(reply);
        xcb_disconnect(c);
        return inside;
      },
      10s));
  EXPECT_FALSE(locator->keyboardWithOwnWindow());

  // Without a blocklist, only the app's own windows are masked: none here.
  X11OwnWindowLocator plain(X11OwnWindowLocator::Options{.displayName = server.display()});
  EXPECT_TRUE(plain.ownWindowsOn(ContextProvider::mainDisplayID).empty());
}

// A blocked application is known by the names of the process that draws its window too: a real
// Qt window whose WM_CLASS and title name another program ("notes", "Notes"), run from a copy
// of its program under a password manager's name, is masked out of the captured frame, beside
// the window with the keyboard, whether that name is its command name, its file's whole name
// past the kernel's 15 letters, or the name it was started as; a copy under a name on no list is
// captured as drawn.
TEST(X11DesktopIntegrationTest, AWindowIsMaskedByTheNameOfTheProcessThatDrawsItWhateverItsClass) {
  const std::string program =
      (std::filesystem::path(testing::ChildProcess::currentExecutable()).parent_path() / "orlume-qt-named-window").string();
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "the Qt test window was not built";
  XvfbServer server;
  testing::TemporaryDirectory folder;
  const auto copyNamed = [&](const std::string& name) {
    const std::filesystem::path copy = folder / name;
    std::filesystem::copy_file(program, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    return copy.string();
  };
  testing::ChildProcess::Environment environment = testing::ChildProcess::currentEnvironment();
  environment["DISPLAY"] = server.display();
  environment["QT_QPA_PLATFORM"] = "xcb";
  const struct {
    const char* what;
    std::vector<std::string> start;  // the program, as it is started
    int x, y;
    bool masked;
  } windows[] = {
      {"its command name", {copyNamed("seahorse")}, 40, 40, true},
      {"its file's whole name", {copyNamed("gnome-passwordsafe")}, 700, 40, true},
      {"the name it was started as", {"bash", "-c", "exec -a keepassxc \"$0\" \"$@\"", program}, 40, 520, true},
      {"a name on no list", {copyNamed("notekeeper")}, 700, 520, false},
  };
  // Qt takes the WM_CLASS instance from RESOURCE_NAME, the class from the name the program gives
  // itself.
  environment["RESOURCE_NAME"] = "notes";
  std::vector<std::unique_ptr<testing::ChildProcess>> shown;
  for (const auto& w : windows) {
    std::vector<std::string> arguments = w.start;
    for (const char* part : {"Notes", w.what, "Entry otter"}) arguments.emplace_back(part);
    shown.push_back(std::make_unique<testing::ChildProcess>(
        testing::ChildProcess::Options{.arguments = arguments, .environment = environment}));
    // A window that never shows ends the wait, and the test, within the minute.
    ASSERT_EQ(server.run({"timeout", "60", "xdotool", "search", "--sync", "--onlyvisible", "--name",
                          std::string("^") + w.what + "$", "windowmove", "--sync", std::to_string(w.x),
                          std::to_string(w.y)}),
              0)
        << w.what;
  }
  X11TestWindow keyboard({.display = server.display(), .x = 1400, .y = 40, .width = 300, .height = 200, .title = "keys"});
  ASSERT_TRUE(waitForCondition([&] { return keyboard.isViewable(); }, 10s));
  keyboard.activate();

  auto locator = std::make_shared<X11OwnWindowLocator>(X11OwnWindowLocator::Options{
      .displayName = server.display(), .blockedApplications = PrivacyConfig::defaults().blockedBundleIDs});
  MaskingFrameGrabber grabber(
      std::make_shared<ScreenCaptureFrameGrabber>(ScreenCaptureFrameGrabber::Options{.displayName = server.display()}),
      locator);
  FramePixels frame;
  // Every blocked window masked once all four are drawn (the test window's own colour shows).
  ASSERT_TRUE(waitForCondition(
      [&] {
        frame = grabber.grab(ContextProvider::mainDisplayID);
        return pixelIs(*frame.image, 1450, 90, X11TestWindow::quadrantColours[0]) && grey(*frame.image, 340, 190) &&
               grey(*frame.image, 1000, 190) && grey(*frame.image, 340, 670);
      },
      20s))
      << "a window of a blocked process is captured";
  for (const auto& w : windows) {
    EXPECT_EQ(grey(*frame.image, w.x + 300, w.y + 150), w.masked) << w.what;
    EXPECT_EQ(grey(*frame.image, w.x + 20, w.y + 280), w.masked) << w.what;
  }
}

bool someRectHoldsPoint(const std::vector<ScreenRect>& rects, int64_t x, int64_t y) {
  return std::any_of(rects.begin(), rects.end(),
                     [&](const ScreenRect& r) { return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height; });
}

// Another program's window in front of the app's window is read where it covers it, and only the
// part of the app's window that shows is masked; the tree is read again only after a window moved.
TEST(X11DesktopIntegrationTest, AWindowInFrontOfTheAppsWindowIsKeptAndTheTreeIsReadOnlyAfterAChange) {
  XvfbServer server;
  X11TestWindow browse({.display = server.display(), .x = 100, .y = 100, .instance = "orlume", .className = "orlume",
                        .title = "Orlume"});
  ASSERT_TRUE(waitForCondition([&] { return browse.isViewable(); }, 10s));
  X11TestWindow terminal({.display = server.display(), .x = 300, .y = 250, .title = "terminal"});
  ASSERT_TRUE(waitForCondition([&] { return terminal.isViewable(); }, 10s));
  terminal.activate();

  auto locator = std::make_shared<X11OwnWindowLocator>(X11OwnWindowLocator::Options{.displayName = server.display()});
  MaskingFrameGrabber grabber(
      std::make_shared<ScreenCaptureFrameGrabber>(ScreenCaptureFrameGrabber::Options{.displayName = server.display()}),
      locator);
  // The terminal's top-left quadrant (300..500, 250..400) lies over the browse window
  // (100..500, 100..400): it is drawn as the terminal drew it.
  FramePixels frame;
  ASSERT_TRUE(waitForCondition(
      [&] {
        frame = grabber.grab(ContextProvider::mainDisplayID);
        return pixelIs(*frame.image, 350, 300, X11TestWindow::quadrantColours[0]) && grey(*frame.image, 150, 150);
      },
      10s));
  EXPECT_TRUE(grey(*frame.image, 250, 380)) << "the browse window left of the terminal";
  EXPECT_TRUE(pixelIs(*frame.image, 480, 380, X11TestWindow::quadrantColours[0])) << "the terminal over the browse window";
  EXPECT_TRUE(pixelIs(*frame.image, 650, 500, X11TestWindow::quadrantColours[3])) << "the terminal beside it";
  const std::vector<ScreenRect> parts = locator->ownWindowsOn(ContextProvider::mainDisplayID);
  EXPECT_TRUE(someRectHoldsPoint(parts, 150, 150));
  EXPECT_FALSE(someRectMeets(parts, {300, 250, 400, 300})) << "no part of the terminal is masked";

  // Nothing moved: grabs and answers come from the same reading of the tree.
  const uint64_t listings = locator->listings();
  for (int i = 0; i < 3; ++i) (void)grabber.grab(ContextProvider::mainDisplayID);
  EXPECT_TRUE(locator->unchangedSinceLastAnswer());
  EXPECT_EQ(locator->listings(), listings);

  // The terminal moves away: the change is seen, the tree read again, and the whole browse
  // window masked.
  terminal.moveTo(900, 600);
  ASSERT_TRUE(waitForCondition([&] { return !locator->unchangedSinceLastAnswer(); }, 10s));
  ASSERT_TRUE(waitForCondition(
      [&] {
        frame = grabber.grab(ContextProvider::mainDisplayID);
        return grey(*frame.image, 350, 300);
      },
      10s));
  EXPECT_GT(locator->listings(), listings);
  EXPECT_TRUE(pixelIs(*frame.image, 950, 650, X11TestWindow::quadrantColours[0])) << "the terminal at its new place";

  // The terminal comes back, now underneath the browse window: a window below uncovers nothing,
  // so the whole browse window is masked and only the terminal's part beside it is read.
  terminal.moveTo(300, 250);
  browse.activate();
  ASSERT_TRUE(waitForCondition(
      [&] {
        frame = grabber.grab(ContextProvider::mainDisplayID);
        // Asked after the grab, so it knows at least what the grab's pixels show.
        const std::vector<ScreenRect> now = locator->ownWindowsOn(ContextProvider::mainDisplayID);
        return pixelIs(*frame.image, 650, 500, X11TestWindow::quadrantColours[3]) &&
               someRectHolds(now, {100, 100, 400, 300}) && grey(*frame.image, 350, 300) && grey(*frame.image, 480, 380);
      },
      10s))
      << "the browse window is masked whole over the terminal";
}

// Where the keyboard is, as the password field's skip needs to know: with one of the app's
// windows when the focus lies in one (named by its class or by its process, inside the manager's
// frame) or while a popup of the app shows (it takes the keyboard by a grab, leaving the focus
// where it was); with another program's window otherwise.
TEST(X11DesktopIntegrationTest, TheKeyboardIsWithTheAppWhileItsWindowHasTheFocusOrItsPopupShows) {
  XvfbServer server;
  testing::TemporaryDirectory proc;
  constexpr uint32_t appProcess = 434343;
  std::filesystem::create_directories(proc / std::to_string(appProcess));
  std::ofstream(proc / std::to_string(appProcess) / "comm") << "orlume\n";
  X11OwnWindowLocator locator({.displayName = server.display(), .procRoot = proc.path()});

  X11TestWindow dialog({.display = server.display(), .x = 100, .y = 100, .title = "Sign in"});
  X11TestWindow browse({.display = server.display(), .x = 700, .y = 100, .instance = "orlume", .className = "orlume",
                        .title = "Orlume"});
  X11TestWindow byProcess({.display = server.display(), .x = 300, .y = 600, .width = 300, .height = 200,
                           .instance = "helper", .className = "Helper", .title = "helper", .pid = appProcess});
  ASSERT_TRUE(waitForCondition([&] { return dialog.isViewable() && browse.isViewable() && byProcess.isViewable(); }, 10s));
  const auto keyboardWithApp = [&](bool expected) {
    return waitForCondition([&] { return locator.keyboardWithOwnWindow() == expected; }, 10s);
  };

  const struct {
    const char* name;
    const X11TestWindow* focused;
    bool withApp;
  } steps[] = {
      {"another program's window", &dialog, false},
      {"the app's window, framed by the manager", &browse, true},
      {"back to the other program", &dialog, false},
      {"a window of the app's process", &byProcess, true},
      {"the other program again", &dialog, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.focused->activate();
    EXPECT_TRUE(keyboardWithApp(step.withApp));
  }
  {
    X11TestWindow popup({.display = server.display(), .x = 600, .y = 50, .width = 200, .height = 150,
                         .instance = "orlume", .className = "orlume", .title = "Orlume Status",
                         .overrideRedirect = true});
    ASSERT_TRUE(waitForCondition([&] { return popup.isViewable(); }, 10s));
    EXPECT_TRUE(keyboardWithApp(true)) << "the app's popup shows over the other program";
    // Hidden, as a toolkit hides a popup it keeps for later: it takes the keyboard no more.
    ASSERT_EQ(server.run({"xdotool", "windowunmap", "--sync", std::to_string(popup.id())}), 0);
    EXPECT_TRUE(keyboardWithApp(false)) << "a hidden popup of the app";
    ASSERT_EQ(server.run({"xdotool", "windowmap", "--sync", std::to_string(popup.id())}), 0);
    EXPECT_TRUE(keyboardWithApp(true)) << "shown again";
    X11TestWindow otherPopup({.display = server.display(), .x = 900, .y = 50, .width = 200, .height = 150,
                              .title = "menu", .overrideRedirect = true});
    ASSERT_TRUE(waitForCondition([&] { return otherPopup.isViewable(); }, 10s));
    EXPECT_TRUE(locator.keyboardWithOwnWindow());
  }
  EXPECT_TRUE(keyboardWithApp(false)) << "the popup went";
  {
    X11TestWindow otherPopup({.display = server.display(), .x = 900, .y = 50, .width = 200, .height = 150,
                              .title = "menu", .overrideRedirect = true});
    ASSERT_TRUE(waitForCondition([&] { return otherPopup.isViewable(); }, 10s));
    EXPECT_FALSE(locator.keyboardWithOwnWindow()) << "another program's popup";
  }
}

TEST(X11DesktopIntegrationTest, IdleTimeGrowsWithoutInputAndResetsAfterAnEvent) {
  XvfbServer server({.windowManager = false});
  std::vector<std::string> logged;
  X11IdleTimeReader reader(server.display(), [&](std::string_view line) { logged.emplace_back(line); });
  ASSERT_TRUE(waitForCondition([&] { return reader.idleSeconds() >= 1.0; }, 10s));
  const double before = reader.idleSeconds();
  ASSERT_EQ(server.run({"xdotool", "mousemove", "321", "123"}), 0);
  EXPECT_TRUE(waitForCondition([&] { return reader.idleSeconds() < before; }, 10s));
  EXPECT_TRUE(logged.empty());
}

TEST(X11DesktopIntegrationTest, IdleTimeWithoutAServerCountsTheUserAsPresentAndSaysSoOnce) {
  std::vector<std::string> logged;
  X11IdleTimeReader reader(":65000", [&](std::string_view line) { logged.emplace_back(line); });
  EXPECT_EQ(reader.idleSeconds(), 0.0);
  EXPECT_EQ(reader.idleSeconds(), 0.0);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("idle time unavailable"), std::string::npos);
}

}  // namespace
}  // namespace orlume
