#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace qapp {

namespace {
constexpr int kAnswerMs = 1000;
const QByteArray kRaise = QByteArrayLiteral("raise\n");

// Only a process of this user may be the running instance or ask it for its window.
bool PeerIsThisUser(const QLocalSocket& socket) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  const int fd = static_cast<int>(socket.socketDescriptor());
  return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// The user's runtime folder when the session has one (private to the user), else the temporary one.
QString SocketDir() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
    return runtime;
  return QDir::tempPath();
}
} // namespace

TSingleInstance::TSingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::NameFor(const QString& executablePath, unsigned uid) {
  const QByteArray hash =
      QCryptographicHash::hash(executablePath.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  return QDir(SocketDir()).filePath(QStringLiteral("quorbel-%1-%2").arg(uid).arg(QString::fromLatin1(hash)));
}

bool TSingleInstance::AskRunningInstance() {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(kAnswerMs))
    return false;
  if (!PeerIsThisUser(socket))
    throw std::runtime_error("The instance socket \"" + name_.toStdString() + "\" belongs to another user");
  socket.write(kRaise);
  socket.waitForBytesWritten(kAnswerMs);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState)
    socket.waitForDisconnected(kAnswerMs);
  return true;
}

bool TSingleInstance::Claim() {
  // Two starts at once must not both find no server and both listen.
  QLockFile lock(name_ + QStringLiteral(".lock"));
  lock.setStaleLockTime(10000);
  lock.lock();
  if (AskRunningInstance())
    return false;
  // Nobody answered: whatever socket file is there was left by a crash.
  QLocalServer::removeServer(name_);
  server_ = new QLocalServer(this);
  // Only this user may ask for the window.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name_))
    throw std::runtime_error("Cannot listen on the instance socket \"" + name_.toStdString() +
                             "\": " + server_->errorString().toStdString());
  connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::OnConnection);
  return true;
}

void TSingleInstance::OnConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    if (!PeerIsThisUser(*socket)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // A request is one line; anything else is ignored.
      while (socket->canReadLine())
        if (socket->readLine() == kRaise)
          emit RaiseRequested();
      if (socket->bytesAvailable() > 64)
        socket->abort();
    });
  }
}

} // namespace qapp
