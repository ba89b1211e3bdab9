#pragma once
// One running instance per executable and user. The first start listens on a local socket named
// from the executable's path and the user id; a later start connects, asks the first to come to the
// front, and ends without passing its command line on. Starts are serialised by a lock file, and a
// socket left by a crashed instance (nobody answers) is taken over.
#include <QObject>
#include <QString>

class QLocalServer;

namespace qapp {

class TSingleInstance : public QObject {
  Q_OBJECT
public:
  explicit TSingleInstance(QString name, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // "<runtime folder>/quorbel-<uid>-<hash of the path>": the user's runtime folder when the session
  // has one, else the temporary folder; the path itself would not fit a socket's name.
  static QString NameFor(const QString& executablePath, unsigned uid);

  // True when this process is now the running instance; false when another one answered and has
  // been asked to come to the front. Throws std::runtime_error when the socket cannot be opened or
  // another user's process holds it.
  bool Claim();
  const QString& Name() const { return name_; }

signals:
  // A later start asked this instance to show its window.
  void RaiseRequested();

private:
  bool AskRunningInstance();
  void OnConnection();

  QString name_;
  QLocalServer* server_ = nullptr;
};

} // namespace qapp
