#pragma once

#include "service/family_server.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <optional>
#include <string>

namespace service_test {

struct Reply {
    int status = 0;
    QJsonObject body;
    std::string etag;     // the ETag header, empty when none came
    size_t body_size = 0; // bytes of body as received
    std::string raw;      // the body as received
    int retry_after = 0;  // the Retry-After header, 0 when there is none
    QString detail() const { return body.value(QStringLiteral("detail")).toString(); }
};

// How a raw body travels: with Content-Length (as the client sends it),
// in chunks without a length, or gzip-compressed.
enum class Framing { length, chunked, gzip };

// A plain HTTP client on loopback, one connection per request, as a phone
// on a flaky network would behave.
class ServiceClient {
public:
    explicit ServiceClient(int port) : _port(port) {}
    Reply get(const std::string &path, const QString &token = QString()) const;
    // A GET that sends If-None-Match: `etag`.
    Reply get_if_changed(const std::string &path, const QString &token, const std::string &etag) const;
    Reply post(const std::string &path, const QJsonObject &body = {}, const QString &token = QString()) const;
    Reply post_raw(const std::string &path, const std::string &body, const QString &token = QString(),
                   Framing framing = Framing::length) const;
    // A POST as a reverse proxy forwards it: `forwarded_for` is the
    // X-Forwarded-For header, whose last entry the proxy wrote.
    Reply post_via_proxy(const std::string &forwarded_for, const std::string &path, const QJsonObject &body,
                         const QString &token = QString()) const;
    // Sends `bytes` as they are on a new connection and returns what comes
    // back: one whole answer, or whatever arrived before the service closed.
    std::string exchange_raw(const std::string &bytes) const;
    int port() const { return _port; }

private:
    int _port;
};

// One TCP connection to the service, read and written as raw bytes, for
// shapes a client library would not send and for holding connections open.
class RawConnection {
public:
    explicit RawConnection(int port, const char *source = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool connected() const { return _connected; }
    bool send(const std::string &bytes);
    // One whole reply (head, and the body its Content-Length gives), taken
    // from what was received; empty when the connection ended first or
    // nothing whole came within `wait`.
    std::string read_reply(std::chrono::milliseconds wait = std::chrono::seconds(20));
    // Reads until the service ends the connection; true when it did within
    // `wait`. What came before the end stays in `received`.
    bool wait_for_close(std::chrono::milliseconds wait = std::chrono::seconds(20));

    std::string received;

private:
    bool receive_until(std::chrono::steady_clock::time_point deadline);

    int _fd = -1;
    bool _connected = false;
    bool _ended = false;
};

// The status of a raw reply ("HTTP/1.1 200 OK..." gives 200), 0 for none.
int status_of(const std::string &reply);

enum class Backend { sqlite, postgres };

// A fresh, empty database for one test: an SQLite file in a temporary
// folder, or a new database on the PostgreSQL server named by
// ZELMORA_TEST_POSTGRES (a libpq conninfo), dropped afterwards.
class TestDatabase {
public:
    static std::unique_ptr<TestDatabase> make(Backend backend, QString *why_not);
    // Conninfo of the PostgreSQL server the tests use, empty when none.
    static QString postgres_admin(QString *why_not);
    ~TestDatabase();
    QString url() const { return _url; }
    QString sqlite_path() const { return _sqlite_path; }
    // Where the service keeps its secret for this database: for SQLite the
    // default beside the file (empty here), for PostgreSQL a temporary file.
    QString secret_file() const { return _secret_file; }

private:
    TestDatabase() = default;
    std::unique_ptr<QTemporaryDir> _dir;
    QString _url;
    QString _sqlite_path;
    QString _secret_file;
    QString _pg_admin;
    QString _pg_name;
};

std::string backend_name(const ::testing::TestParamInfo<Backend> &info);

// Wednesday 2026-03-04 10:00 UTC: mid-week, mid-month.
inline constexpr qint64 START_TIME = 1772618400;

struct Family {
    QString token;
    qint64 id = 0;
};

// A real service per test, on a fresh database, with a hand-stepped clock
// and UTC periods; run once per available back end.
class ServiceTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts (again) on the same database, as after a restart.
    void restart();
    // The settings restart() starts with, before configure() adjusts them.
    service::ServerSettings settings() const;
    // Read by restart(): the service trusts X-Forwarded-For, as behind a proxy.
    bool behind_proxy = false;
    // Adjusts the settings before each start (limits a test needs small).
    virtual void configure(service::ServerSettings &) {}

    Family create_family(const QString &name, const QString &parent = QStringLiteral("мама"),
                         const QString &password = QStringLiteral("correct horse"));
    qint64 add_child(const QString &parent_token, const QString &name);
    QString pair_child(const QString &parent_token, qint64 child_id);
    void assign(const QString &parent_token, qint64 child_id, const QStringList &titles, const QString &cadence,
                int points);
    qint64 add_reward(const QString &parent_token, const QString &title, int cost, const QString &domain);
    void award(const QString &parent_token, qint64 child_id, int points);
    QJsonObject child_dashboard(const QString &child_token);
    QJsonObject parent_dashboard(const QString &parent_token);
    // Id of the current task titled `title` on the child's dashboard, 0 if none.
    qint64 task_id(const QString &child_token, const QString &title);

    // The first column of every row `sql` returns, read straight from the
    // database (not through the service); empty strings stand for NULL.
    QStringList column(const QString &sql) const;
    // Runs statements straight on the database; the first error, or empty.
    QString execute(const QStringList &statements) const;

    // Every access-log line the server wrote so far.
    QStringList access_log() const;

    std::shared_ptr<service::ManualClock> clock;
    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<service::FamilyServer> server;
    std::unique_ptr<ServiceClient> http;

private:
    struct Log {
        std::mutex mutex;
        QStringList lines;
    };
    std::shared_ptr<Log> _log = std::make_shared<Log>();
};

QJsonObject find_by(const QJsonArray &list, const QString &key, const QJsonValue &value);

// Runs `count` copies of `request` at once and returns their statuses.
template <typename F>
std::vector<int> race(int count, F request)
{
    std::vector<int> statuses(static_cast<size_t>(count));
    std::latch start(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            statuses[static_cast<size_t>(i)] = request(i);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    return statuses;
}

inline int count_of(const std::vector<int> &statuses, int status)
{
    return static_cast<int>(std::count(statuses.begin(), statuses.end(), status));
}

} // namespace service_test
