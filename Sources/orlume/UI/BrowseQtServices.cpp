#include "orlume/UI/BrowseQtServices.hpp"

#include <iostream>

#include "OrlumeCore/Control/ControlChannel.hpp"
#include "orlume/UI/QtAppExecutor.hpp"

namespace orlume::app {

BrowseViewModel::Services makeBrowseQtServices(std::function<std::shared_ptr<DatabaseReader>()> openReader) {
  return BrowseViewModel::Services{
      .openReader = std::move(openReader),
      .executor = std::make_shared<QtAppExecutor>(),
      .sendMeeting = [](const control::MeetingCommand& command) { ControlChannel::send(command); },
      .sendSpeaker = [](const control::SpeakerCommand& command) { ControlChannel::send(command); },
      .calendar = [] { return currentCalendar(); },
      .now = [] { return icu::Calendar::getNow(); },
      .log = [](std::string_view line) { std::cerr << line << std::endl; }};
}

}  // namespace orlume::app
