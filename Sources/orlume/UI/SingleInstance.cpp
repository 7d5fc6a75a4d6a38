#include "orlume/UI/SingleInstance.hpp"

#include <QLocalServer>
#include <QLocalSocket>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"
#include "orlume/AppCore/InstanceLock.hpp"

namespace orlume::ui {

namespace fs = std::filesystem;

namespace {

// "@name": a name in the abstract namespace, given without its mark.
bool isAbstract(const QString& path) { return path.startsWith(QLatin1Char('@')); }

// Whether the process at the other end of a local connection is this user's.
bool peerIsOurs(const QLocalSocket& socket) {
  ucred peer{};
  socklen_t length = sizeof peer;
  const auto fd = static_cast<int>(socket.socketDescriptor());
  return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

}  // namespace

std::vector<QString> SingleInstance::socketPaths(const XdgDirectories& directories) {
  std::vector<QString> paths;
  if (const std::optional<fs::path> folder = app::InstanceLock::runtimeFolder(directories)) {
    paths.push_back(QString::fromStdString((*folder / "app.socket").string()));
  }
  fs::path intended;
  try {
    intended = OwnWindowsFlag::folder(directories);
  } catch (const std::exception&) {
    // No folder can be named: the user's id alone tells the name.
  }
  paths.push_back(QStringLiteral("@") + QString::fromStdString(OwnWindowsFlag::appSocketName(intended)));
  return paths;
}

bool SingleInstance::handOver(const QString& path, const std::optional<std::string>& request, int timeoutMs) {
  QLocalSocket socket;
  if (isAbstract(path)) socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
  socket.connectToServer(isAbstract(path) ? path.mid(1) : path);
  if (!socket.waitForConnected(timeoutMs)) return false;
  // Any user's process may bind a name in the abstract namespace: the request goes to the user's
  // own app only, never to one that took the name first.
  if (!peerIsOurs(socket)) {
    socket.abort();
    return false;
  }
  QByteArray message = request ? QByteArray::fromStdString(*request) : QByteArray();
  message.append('\n');
  socket.write(message);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  // The running app closes the connection once it has read the request.
  socket.waitForDisconnected(timeoutMs);
  return true;
}

bool SingleInstance::handOver(const std::vector<QString>& paths, const std::optional<std::string>& request,
                              int timeoutMs) {
  return std::any_of(paths.begin(), paths.end(),
                     [&](const QString& path) { return handOver(path, request, timeoutMs); });
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      // A name in the abstract namespace has no file whose mode keeps other users out.
      if (!peerIsOurs(*socket)) {
        socket->abort();
        socket->deleteLater();
        continue;
      }
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
          if (socket->bytesAvailable() > maxRequestBytes) socket->abort();
          return;
        }
        QByteArray line = socket->readLine(maxRequestBytes + 1);
        socket->disconnectFromServer();
        if (!line.endsWith('\n')) return;
        line.chop(1);
        const std::optional<std::string> request =
            line.isEmpty() ? std::nullopt : std::optional<std::string>(line.toStdString());
        if (onRequest) onRequest(request);
      });
    }
  });
}

std::optional<QString> SingleInstance::listen(const std::vector<QString>& paths, std::string* why) {
  for (const QString& path : paths) {
    bool listening = false;
    if (isAbstract(path)) {
      // The kernel lets the name go with its last holder: nothing is ever left behind.
      server_->setSocketOptions(QLocalServer::AbstractNamespaceOption);
      listening = server_->listen(path.mid(1));
    } else {
      server_->setSocketOptions(QLocalServer::UserAccessOption);
      listening = server_->listen(path);
      if (!listening && server_->serverError() == QAbstractSocket::AddressInUseError) {
        // No app answered there (the caller tried), so the socket is a leftover of one that ended.
        QLocalServer::removeServer(path);
        listening = server_->listen(path);
      }
    }
    if (listening) return path;
    if (why) *why += (why->empty() ? "" : "; ") + path.toStdString() + ": " + server_->errorString().toStdString();
  }
  return std::nullopt;
}

std::optional<QString> SingleInstance::listen(const std::vector<QString>& paths,
                                              const std::function<void(std::string_view)>& log) {
  std::string why;
  const std::optional<QString> listening = listen(paths, &why);
  if (!listening) {
    log("Orlume: could not open the app's local socket (" + why + ") \u2014 a second launch will not find this one.");
  } else if (!why.empty()) {
    log("Orlume: the runtime folder cannot hold the app's local socket (" + why +
        ") \u2014 a second launch finds this one by name instead.");
  }
  return listening;
}

}  // namespace orlume::ui
