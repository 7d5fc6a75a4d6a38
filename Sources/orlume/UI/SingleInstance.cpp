#include "orlume/UI/SingleInstance.hpp"

#include <QLocalServer>
#include <QLocalSocket>
#include <filesystem>
#include <system_error>

#include "orlume/AppCore/InstanceLock.hpp"

namespace orlume::ui {

namespace fs = std::filesystem;

std::optional<QString> SingleInstance::socketPath(const XdgDirectories& directories) {
  const std::optional<fs::path> folder = app::InstanceLock::runtimeFolder(directories);
  if (!folder) return std::nullopt;
  return QString::fromStdString((*folder / "app.socket").string());
}

bool SingleInstance::handOver(const QString& path, const std::optional<std::string>& request, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(timeoutMs)) return false;
  QByteArray message = request ? QByteArray::fromStdString(*request) : QByteArray();
  message.append('\n');
  socket.write(message);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  // The running app closes the connection once it has read the request.
  socket.waitForDisconnected(timeoutMs);
  return true;
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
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

bool SingleInstance::listen(const QString& path) {
  if (server_->listen(path)) return true;
  if (server_->serverError() != QAbstractSocket::AddressInUseError) return false;
  // No app answered there (the caller tried), so the socket is a leftover of one that ended.
  QLocalServer::removeServer(path);
  return server_->listen(path);
}

}  // namespace orlume::ui
