#include "OrlumeCore/Knowledge/SceneClassifier.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orlume {
namespace {

// A frame is a web page only with a browser in front, known by whichever id its window gives: the
// class or instance of an X11 window, a desktop file, a Wayland or Flatpak app id. Viewers of
// photos and icons, office programs and look-alike names are no browsers.
TEST(SceneClassifier, WebBrowsersAreKnownByEveryIdTheirWindowsGive) {
  const char* browsers[] = {
      "firefox", "Firefox", "org.mozilla.firefox", "firefox.desktop", "firefox-esr", "firefox-developer-edition",
      "Navigator", "LibreWolf", "waterfox", "floorp", "one.ablaze.floorp", "app.zen_browser.zen", "Tor Browser",
      "SeaMonkey", "chromium", "org.chromium.Chromium", "chromium-browser", "com.google.Chrome", "Google-chrome",
      "google-chrome.desktop", "Google-chrome-beta", "Google-chrome-unstable", "Microsoft-edge", "microsoft-edge-beta",
      "Microsoft-edge-dev", "com.microsoft.Edge", "Brave-browser", "com.brave.Browser", "vivaldi", "Vivaldi-stable",
      "Opera", "epiphany", "org.gnome.Epiphany", "falkon", "org.kde.falkon", "konqueror", "org.kde.konqueror",
      "qutebrowser", "org.qutebrowser.qutebrowser", "Midori", "Surf", "luakit", "Dillo",
  };
  for (const char* id : browsers) EXPECT_TRUE(isWebBrowser(std::string(id))) << id;
  const std::optional<std::string> others[] = {
      std::nullopt, "", "eog", "org.gnome.Loupe", "gimp", "libreoffice-calc", "firefoxy", "chrome-remote-desktop",
      "org.example.browser", "edge", ".desktop", "org.gnome.Nautilus",
  };
  for (const auto& id : others) EXPECT_FALSE(isWebBrowser(id)) << id.value_or("(none)");
}

}  // namespace
}  // namespace orlume
