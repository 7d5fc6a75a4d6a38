// The compositor's outputs followed in a headless Wayland desktop of the test's own: sway adds
// a second headless output on request, as a monitor plugged in, and (from sway 1.8) unplugs it.
#include "OrlumeCore/Capture/Linux/WaylandOutputWatch.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "Support/WaitForCondition.hpp"
#include "Support/WaylandSession.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;
using testing::waitForCondition;
using testing::WaylandSession;
using Names = std::vector<std::string>;

class WaylandOutputWatchIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (WaylandSession::isInsideSession()) GTEST_SKIP() << "starts sessions; not inside one";
    if (!WaylandSession::isAvailable()) GTEST_SKIP() << "the headless Wayland desktop is not installed";
    session_ = std::make_unique<WaylandSession>(WaylandSession::Options{.portal = false});
  }
  std::string socket() const { return (session_->runtimeDirectory() / session_->waylandDisplay()).string(); }

  std::unique_ptr<WaylandSession> session_;
};

TEST_F(WaylandOutputWatchIntegrationTest, AMonitorPluggedInIsSeenWithItsName) {
  WaylandOutputWatch watch(socket());
  EXPECT_EQ(watch.outputs(), Names{"HEADLESS-1"});
  EXPECT_EQ(watch.changes(), 0u);
  EXPECT_EQ(watch.changes(), 0u) << "reading again is no change";

  ASSERT_EQ(session_->swaymsg({"create_output"}), 0);
  ASSERT_TRUE(waitForCondition([&] { return watch.outputs() == Names{"HEADLESS-1", "HEADLESS-2"}; }, 10s))
      << ::testing::PrintToString(watch.outputs());
  EXPECT_EQ(watch.changes(), 1u);
  EXPECT_FALSE(watch.broken());
}

TEST_F(WaylandOutputWatchIntegrationTest, AMonitorUnpluggedIsSeenGone) {
  ASSERT_EQ(session_->swaymsg({"create_output"}), 0);
  WaylandOutputWatch watch(socket());
  ASSERT_TRUE(waitForCondition([&] { return watch.outputs().size() == 2; }, 10s));
  // sway before 1.8 cannot unplug a headless output, and a disabled one keeps its global.
  if (session_->swaymsg({"output", "HEADLESS-2", "unplug"}) != 0) {
    GTEST_SKIP() << "this sway cannot unplug an output";
  }
  ASSERT_TRUE(waitForCondition([&] { return watch.outputs() == Names{"HEADLESS-1"}; }, 10s))
      << ::testing::PrintToString(watch.outputs());
  EXPECT_EQ(watch.changes(), 1u);
}

TEST_F(WaylandOutputWatchIntegrationTest, AMissingDisplayThrowsAndACompositorThatGoesOnlyStopsTheChanges) {
  EXPECT_THROW(WaylandOutputWatch((session_->runtimeDirectory() / "wayland-none").string()), WaylandOutputError);

  WaylandOutputWatch watch(socket());
  session_.reset();  // the whole desktop goes
  EXPECT_TRUE(waitForCondition([&] { return watch.broken(); }, 10s));
  EXPECT_EQ(watch.changes(), 0u);
}

}  // namespace
}  // namespace orlume
