#include "orlume/UI/BrowseQtServices.hpp"

#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <iostream>

#include "OrlumeCore/Control/ControlChannel.hpp"

namespace orlume::app {

BrowseViewModel::Services makeBrowseQtServices(QObject* context,
                                               std::function<std::shared_ptr<DatabaseReader>()> openReader) {
  QPointer<QObject> target(context);
  const auto onMain = [target](BrowseViewModel::Task task) {
    if (!target) return;
    QMetaObject::invokeMethod(target.data(), std::move(task), Qt::QueuedConnection);
  };
  return BrowseViewModel::Services{
      .openReader = std::move(openReader),
      .runInBackground = [](BrowseViewModel::Task task) { QThreadPool::globalInstance()->start(std::move(task)); },
      .runOnMain = onMain,
      .runOnMainAfter =
          [target](std::chrono::milliseconds delay, BrowseViewModel::Task task) {
            if (target) QTimer::singleShot(delay, target.data(), std::move(task));
          },
      .sendMeeting = [](const control::MeetingCommand& command) { ControlChannel::send(command); },
      .sendSpeaker = [](const control::SpeakerCommand& command) { ControlChannel::send(command); },
      .calendar = [] { return currentCalendar(); },
      .now = [] { return icu::Calendar::getNow(); },
      .log = [](std::string_view line) { std::cerr << line << std::endl; }};
}

}  // namespace orlume::app
