// The service executable tells systemd (Type=notify) that it is ready only
// once it answers, and that it is stopping when asked to stop. A Unix
// datagram socket of the test stands in for systemd's NOTIFY_SOCKET.
#include "service_fixture.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace service_test {
namespace {

class NotifySocket {
public:
    explicit NotifySocket(const QString &path) : _path(path)
    {
        // SOCK_CLOEXEC keeps the descriptor out of the service process started later, which
        // reaches the socket by its path only.
        _fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        // Strictly shorter than sun_path, because a terminating zero must fit as well; it comes
        // from the zeroed address. With the 108 bytes of Linux a path of 107 is accepted and one
        // of 108 is not, leaving bound() false.
        if (_fd < 0 || name.size() >= static_cast<int>(sizeof(address.sun_path)))
            return;
        std::memcpy(address.sun_path, name.constData(), name.size());
        _bound = ::bind(_fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    }
    ~NotifySocket()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    bool bound() const { return _bound; }

    // The next message, or an empty one when none comes within `limit_ms`.
    QByteArray next(int limit_ms)
    {
        pollfd wait{_fd, POLLIN, 0};
        // poll() gives 0 on a timeout and -1 on an error; both end as an empty message.
        if (::poll(&wait, 1, limit_ms) != 1)
            return {};
        char buffer[4096];
        // One recv() takes one whole datagram, so messages are never joined or split across calls
        // of next().
        const ssize_t size = ::recv(_fd, buffer, sizeof(buffer), 0);
        return size > 0 ? QByteArray(buffer, static_cast<int>(size)) : QByteArray();
    }

private:
    QString _path;
    // -1 means no socket was made, and the destructor then has nothing to close.
    int _fd = -1;
    bool _bound = false;
};

TEST(ReadinessTest, ReadyOnceTheServiceAnswersAndStoppingOnSigterm)
{
    QTemporaryDir dir;
    // Bound before the service starts, so its first message already has a receiver.
    NotifySocket notify(dir.filePath(QStringLiteral("notify")));
    ASSERT_TRUE(notify.bound());

    QProcess service;
    // The variable is added to a copy of the test's own environment, so whatever the executable
    // needs from there, such as library paths, stays set.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), dir.filePath(QStringLiteral("notify")));
    service.setProcessEnvironment(environment);
    service.setProgram(QStringLiteral(ZELMORA_SERVICE_BINARY));
    service.setArguments({"--listen", "127.0.0.1:0", "--database",
                          QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("family.db")), "--threads", "2",
                          "--quiet"});
    service.start();
    ASSERT_TRUE(service.waitForStarted(10000));

    const QByteArray ready = notify.next(30000);
    ASSERT_TRUE(ready.contains("READY=1")) << ready.toStdString();
    // The service was given port 0, so the port to connect to is known only from this status text,
    // which must come in the same message as READY=1.
    const QRegularExpressionMatch address =
        QRegularExpression(QStringLiteral("STATUS=listening on http://127\\.0\\.0\\.1:(\\d+)")).match(QString::fromUtf8(ready));
    ASSERT_TRUE(address.hasMatch()) << ready.toStdString();
    // Told ready means answering, with the database open.
    const Reply health = ServiceClient(address.captured(1).toInt()).get("/healthz");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body.value("status").toString(), QStringLiteral("ok"));

    ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
    // This must be the very next message after the ready one; another status sent in between would
    // fail the check.
    const QByteArray stopping = notify.next(30000);
    EXPECT_TRUE(stopping.contains("STOPPING=1")) << stopping.toStdString();
    ASSERT_TRUE(service.waitForFinished(30000));
    // A process ended by the signal itself would count as a crash exit, so this shows that SIGTERM
    // is handled and leads to an orderly end.
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 0);
}

TEST(ReadinessTest, NothingIsToldWhenTheServiceCannotStart)
{
    QTemporaryDir dir;
    NotifySocket notify(dir.filePath(QStringLiteral("notify")));
    ASSERT_TRUE(notify.bound());
    QProcess service;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), dir.filePath(QStringLiteral("notify")));
    service.setProcessEnvironment(environment);
    // A database in a folder that does not exist cannot be opened.
    service.start(QStringLiteral(ZELMORA_SERVICE_BINARY),
                  {"--listen", "127.0.0.1:0", "--database",
                   QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("missing/family.db")), "--quiet"});
    // Waiting for the exit first makes the last check conclusive: a message sent by then would
    // already be queued, so a limit of 0 ms is enough to find it.
    ASSERT_TRUE(service.waitForFinished(30000));
    EXPECT_NE(service.exitCode(), 0);
    EXPECT_EQ(notify.next(0), QByteArray());
}

} // namespace
} // namespace service_test
