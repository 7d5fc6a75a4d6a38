// How a later launch reaches the running app: the running app (the one that holds the instance
// lock) listens on a local socket in the user's private runtime folder, or where that folder
// cannot hold one (read-only), on a name in the abstract socket namespace; a later launch hands
// its `ORLUME_OPEN` request to whichever answers and exits. A socket left behind by a crashed app
// is replaced. Only the user's own processes are heard, and a launch hands over only to one of
// the user's. GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Storage/XdgDirectories.hpp"

class QLocalServer;

namespace orlume::ui {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // Requests longer than this are not a surface name; they are dropped.
  static constexpr qsizetype maxRequestBytes = 256;

  // Where the running app may listen, in the order it tries them: $XDG_RUNTIME_DIR/orlume/app.socket
  // (the folder made private to the user; without a runtime folder, "tmp" inside the app's data
  // folder) while that folder can be used, then always a name in the abstract socket namespace,
  // written "@name" (OwnWindowsFlag::appSocketName): a folder that cannot hold the socket (a
  // read-only one) leaves the name, which needs no folder.
  static std::vector<QString> socketPaths(const XdgDirectories& directories);

  // Sends `request` (the value of ORLUME_OPEN, or nothing) to a running app at `path`; true when
  // one of the user's own processes took it.
  static bool handOver(const QString& path, const std::optional<std::string>& request, int timeoutMs = 2000);
  // The same at each of `paths` in turn, until one takes it.
  static bool handOver(const std::vector<QString>& paths, const std::optional<std::string>& request, int timeoutMs);

  explicit SingleInstance(QObject* parent = nullptr);
  // Starts listening at the first of `paths` that can be made; the path listened on, nothing when
  // none could be (the app then runs on alone). `why` (when given) says what stood in the way of
  // each path passed over.
  std::optional<QString> listen(const std::vector<QString>& paths, std::string* why = nullptr);
  // The same, telling `log` once what is true of it when it is not the first path: where a later
  // launch finds this app, or that none will.
  std::optional<QString> listen(const std::vector<QString>& paths, const std::function<void(std::string_view)>& log);

  // Called with each handed-over request.
  std::function<void(const std::optional<std::string>&)> onRequest;

 private:
  QLocalServer* server_;
};

}  // namespace orlume::ui
