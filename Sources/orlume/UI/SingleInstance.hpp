// How a later launch reaches the running app: the running app (the one that holds the instance
// lock) listens on a local socket in the user's private runtime folder; a later launch hands its
// `ORLUME_OPEN` request to it and exits. A socket left behind by a crashed app is replaced.
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "OrlumeCore/Storage/XdgDirectories.hpp"

class QLocalServer;

namespace orlume::ui {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // Requests longer than this are not a surface name; they are dropped.
  static constexpr qsizetype maxRequestBytes = 256;

  // $XDG_RUNTIME_DIR/orlume/app.socket (the folder made private to the user); without a runtime
  // folder, "tmp" inside the app's data folder. Where that folder cannot be used (read-only), a
  // name in the abstract socket namespace, written "@name" (OwnWindowsFlag::appSocketName), on
  // which only the user's own processes are answered.
  static std::optional<QString> socketPath(const XdgDirectories& directories);

  // Sends `request` (the value of ORLUME_OPEN, or nothing) to a running app; true when one
  // took it.
  static bool handOver(const QString& path, const std::optional<std::string>& request, int timeoutMs = 2000);

  explicit SingleInstance(QObject* parent = nullptr);
  // Starts listening; false when the socket cannot be made (the app then runs on alone).
  bool listen(const QString& path);

  // Called with each handed-over request.
  std::function<void(const std::optional<std::string>&)> onRequest;

 private:
  QLocalServer* server_;
};

}  // namespace orlume::ui
