// A real GTK window of the test tool application-window.py beside the test programs, on a private
// X server with its accessibility bus, and the screen read once it stopped changing.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/ScreenCaptureFrameGrabber.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/XvfbServer.hpp"

namespace orlume::testing {

inline std::string programBesideTests(const std::string& name) {
  return (std::filesystem::path(ChildProcess::currentExecutable()).parent_path() / name).string();
}

// Starts the window with `content` (and the tool's further options, and variables of its
// environment beside the bus's and the display's) and waits until it has been drawn; its standard
// input is a pipe when `pipeStandardInput`. Throws, naming `what`, when it never says so.
inline std::unique_ptr<ChildProcess> showApplicationWindow(const PrivateSessionBus& bus, const XvfbServer& x,
                                                           const nlohmann::json& content,
                                                           const std::vector<std::string>& options = {},
                                                           const std::string& what = "the window",
                                                           const ChildProcess::Environment& moreEnvironment = {},
                                                           bool pipeStandardInput = false) {
  ChildProcess::Environment environment = bus.serviceEnvironment();
  for (const auto& [name, value] : x.environment()) {
    if (name != "HOME") environment[name] = value;
  }
  environment["GSETTINGS_BACKEND"] = "memory";
  for (const auto& [name, value] : moreEnvironment) environment[name] = value;
  std::vector<std::string> arguments = {programBesideTests("application-window.py"), content.dump()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  // Now and then, on a machine busy with other test servers, the tool never says it was drawn,
  // however long it is given (seen after 60 s and after 180 s alike): a window not drawn within a
  // minute is started again, twice at most, before the test gives up.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto program = std::make_unique<ChildProcess>(
        ChildProcess::Options{.arguments = arguments,
                              .environment = environment,
                              .pipeStandardInput = pipeStandardInput,
                              .pipeStandardOutput = true});
    const std::optional<std::string> line = program->readLine(std::chrono::seconds(60));
    if (line && *line == "shown") return program;
    program->stop();
  }
  throw std::runtime_error(what + " was not shown");
}

// The screen once two reads in a row are the same; nothing when it never settles.
inline std::shared_ptr<const PixelImage> settledScreen(const XvfbServer& x) {
  ScreenCaptureFrameGrabber grabber(ScreenCaptureFrameGrabber::Options{.displayName = x.display()});
  std::shared_ptr<const PixelImage> previous, settled;
  waitForCondition(
      [&] {
        auto current = grabber.grab(ContextProvider::mainDisplayID).image;
        const bool same = previous && current && std::ranges::equal(previous->bytes(), current->bytes());
        previous = std::move(current);
        if (same) settled = previous;
        return same;
      },
      std::chrono::seconds(30), std::chrono::milliseconds(400));
  return settled;
}

}  // namespace orlume::testing
