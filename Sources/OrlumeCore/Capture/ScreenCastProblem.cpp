#include "OrlumeCore/Capture/ScreenCastProblem.hpp"

#include <array>
#include <cctype>

namespace orlume {

namespace {

struct KnownBackEnd {
  std::string_view name;
  std::string_view words;
};

constexpr std::array<KnownBackEnd, 5> kBackEnds{{
    {"wlr", "the wlroots portal (xdg-desktop-portal-wlr)"},
    {"gnome", "GNOME\u2019s portal (xdg-desktop-portal-gnome)"},
    {"kde", "KDE\u2019s portal (xdg-desktop-portal-kde)"},
    {"hyprland", "Hyprland\u2019s portal (xdg-desktop-portal-hyprland)"},
    {"cosmic", "COSMIC\u2019s portal (xdg-desktop-portal-cosmic)"},
}};

// A name taken from the bus is shown only when it is a plain word: it ends up in status texts.
bool isPlainName(const std::string& name) {
  if (name.empty() || name.size() > 40) return false;
  for (const unsigned char c : name) {
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

std::string capitalised(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

std::string ScreenCastProblem::backEndWords(const std::optional<std::string>& backEnd) {
  if (!backEnd || !isPlainName(*backEnd)) return "the desktop\u2019s screen-sharing portal";
  for (const auto& known : kBackEnds) {
    if (known.name == *backEnd) return std::string(known.words);
  }
  return "xdg-desktop-portal-" + *backEnd;
}

std::string ScreenCastProblem::reason() const {
  const std::string portal = backEndWords(backEnd);
  switch (kind) {
    case Kind::portalMissing:
      return "No screen-sharing portal answers on this Wayland session. Install xdg-desktop-portal with your "
             "desktop\u2019s back-end (-gnome, -kde or -wlr) and make sure PipeWire runs in your session.";
    case Kind::refused:
      return "Screen sharing was declined in the dialog of " + portal +
             ". To record the screen, ask for it again in Orlume\u2019s setup and choose Share.";
    case Kind::endedWithoutScreen:
      return capitalised(portal) +
             " ended the request without sharing a screen. If it asked you which screen to share, ask again in "
             "Orlume\u2019s setup and answer it; if it never asked, it cannot share the screen on this session.";
    case Kind::failed:
      return capitalised(portal) + " could not share the screen (" + detail + "). Orlume tries again by itself.";
    case Kind::streamFailed:
      return "The screen was shared, but its PipeWire stream failed (" + detail + "). Orlume tries again by itself.";
    case Kind::awaitingAnswer:
      return "The screen waits for your answer to the share dialog of " + portal +
             ": choose the screen and press Share to let Orlume record it.";
  }
  return detail;
}

}  // namespace orlume
