#include "OrlumeCore/Capture/Linux/SwayFocus.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

// Trees as sway writes them: the focused window is found among tiled and floating windows, at
// any depth, as a Wayland client (app_id) or an Xwayland one (window class); a focused workspace
// with nothing open, or no tree, is no window.
TEST(SwayFocusTest, TheFocusedWindowOfTheTree) {
  const auto tree = [](const std::string& workspace) {
    return R"({"type":"root","focused":false,"nodes":[{"type":"output","name":"HEADLESS-1","focused":false,"nodes":[)" +
           workspace + "]}]}";
  };
  const std::string keepass =
      R"({"type":"con","focused":true,"app_id":"org.keepassxc.KeePassXC","name":"Passwords - KeePassXC","pid":4242})";
  const std::string terminal = R"({"type":"con","focused":false,"app_id":"foot","name":"foot","pid":11})";
  const std::string xwayland =
      R"({"type":"con","focused":true,"app_id":null,"name":"Database.kdbx - KeePass","pid":77,)"
      R"("window_properties":{"class":"KeePass2","instance":"keepass2","title":"Database.kdbx - KeePass"}})";

  const auto tiled = sway_focus::focusedIn(
      tree(R"({"type":"workspace","focused":false,"nodes":[)" + terminal + "," + keepass + R"(],"floating_nodes":[]})"));
  ASSERT_TRUE(tiled.has_value());
  EXPECT_EQ(tiled->appId, "org.keepassxc.KeePassXC");
  EXPECT_EQ(tiled->title, "Passwords - KeePassXC");
  EXPECT_EQ(tiled->pid, 4242);

  const auto floating = sway_focus::focusedIn(
      tree(R"({"type":"workspace","focused":false,"nodes":[)" + terminal + R"(],"floating_nodes":[)" + xwayland + "]}"));
  ASSERT_TRUE(floating.has_value());
  EXPECT_EQ(floating->appId, std::nullopt);
  EXPECT_EQ(floating->windowClass, "KeePass2");
  EXPECT_EQ(floating->windowInstance, "keepass2");

  EXPECT_EQ(sway_focus::focusedIn(tree(R"({"type":"workspace","name":"1","focused":true,"nodes":[]})")), std::nullopt)
      << "an empty workspace";
  EXPECT_EQ(sway_focus::focusedIn(tree(R"({"type":"workspace","focused":false,"nodes":[)" + terminal + "]}")),
            std::nullopt)
      << "nothing focused";
  EXPECT_EQ(sway_focus::focusedIn("not json"), std::nullopt);
  EXPECT_EQ(sway_focus::focusedIn("[]"), std::nullopt);
}

TEST(SwayFocusTest, NoSwayAtTheSocketIsNoAnswer) {
  testing::TemporaryDirectory folder;
  EXPECT_FALSE(sway_focus::ask((folder / "sway-ipc.sock").string(), std::chrono::milliseconds(200)).answered);
  EXPECT_FALSE(sway_focus::ask("", std::chrono::milliseconds(200)).answered);
}

}  // namespace
}  // namespace orlume
