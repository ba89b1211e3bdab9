#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <stdexcept>

namespace qapp {

namespace {
constexpr int kAnswerMs = 1000;
const QByteArray kRaise = QByteArrayLiteral("raise\n");
} // namespace

TSingleInstance::TSingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::NameFor(const QString& executablePath, unsigned uid) {
  const QByteArray hash =
      QCryptographicHash::hash(executablePath.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  return QStringLiteral("quorbel-%1-%2").arg(uid).arg(QString::fromLatin1(hash));
}

bool TSingleInstance::AskRunningInstance() {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(kAnswerMs))
    return false;
  socket.write(kRaise);
  socket.waitForBytesWritten(kAnswerMs);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState)
    socket.waitForDisconnected(kAnswerMs);
  return true;
}

bool TSingleInstance::Claim() {
  // Two starts at once must not both find no server and both listen.
  QLockFile lock(QDir::temp().filePath(name_ + QStringLiteral(".lock")));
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
