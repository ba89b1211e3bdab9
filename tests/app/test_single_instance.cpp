// The single-instance guard: a later start reaches the first and asks it to the front; a socket
// left by a crashed instance is taken over.
#include "app/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTest>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using qapp::TSingleInstance;

// Two guard objects in one process stand in for two program starts that share a name. The first to
// call Claim gets true and owns the socket; a later Claim on that name returns false and makes the
// owner emit RaiseRequested. That signal arrives through the event loop, so the tests attach a spy
// first and then wait up to 2000 ms.
class TestSingleInstance : public QObject {
  Q_OBJECT
private slots:
  void nameDependsOnPathAndUser();
  void secondStartRaisesFirst();
  void socketOfCrashedInstanceIsTakenOver();

private:
  QString Unique(const char* tag) {
    // The tag keeps the tests apart and the process id keeps parallel runs apart, so none meets
    // another's socket.
    return TSingleInstance::NameFor(QStringLiteral("/test/%1/%2").arg(tag).arg(getpid()), getuid());
  }
};

void TestSingleInstance::nameDependsOnPathAndUser() {
  const QString a = TSingleInstance::NameFor("/usr/bin/quorbel", 1000);
  QCOMPARE(TSingleInstance::NameFor("/usr/bin/quorbel", 1000), a);
  QVERIFY(TSingleInstance::NameFor("/opt/quorbel/bin/quorbel", 1000) != a);
  QVERIFY(TSingleInstance::NameFor("/usr/bin/quorbel", 1001) != a);
  QVERIFY(!QFileInfo(a).fileName().contains(' '));
  QVERIFY(QFileInfo(a).isAbsolute());
}

void TestSingleInstance::secondStartRaisesFirst() {
  TSingleInstance first(Unique("raise"));
  QVERIFY(first.Claim());
  QSignalSpy raised(&first, &TSingleInstance::RaiseRequested);
  TSingleInstance second(first.Name());
  QVERIFY(!second.Claim());
  QVERIFY(raised.wait(2000));
  QCOMPARE(raised.count(), 1);
}

void TestSingleInstance::socketOfCrashedInstanceIsTakenOver() {
  const QString name = Unique("crash");
  // What a killed instance leaves: a socket file nobody listens on.
  const QString path = name;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  qstrncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof(addr.sun_path));
  // Binding creates the socket file, and closing the descriptor does not remove it. With no listen
  // call, connections to it are refused.
  QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0);
  ::close(fd);
  QVERIFY(QFile::exists(path));
  TSingleInstance again(name);
  QVERIFY(again.Claim());
  QSignalSpy raised(&again, &TSingleInstance::RaiseRequested);
  TSingleInstance later(name);
  QVERIFY(!later.Claim());
  // The taken-over name must work fully, so a later start still reaches the new owner.
  QVERIFY(raised.wait(2000));
}

QTEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
