/*
 * Runs the service under test inside the test process, on a throw-away SQLite file or PostgreSQL
 * database, and talks to it over loopback HTTP. For each test the fixture makes a database, then a
 * manual clock, then a server and a client for that server's port; teardown goes the other way,
 * because the server must stop before its database goes. Tests act through the JSON client and the
 * family, child and reward helpers, through raw sockets where exact bytes or connection state
 * matter, or through SQL on a connection of their own. A PostgreSQL cluster, when one has to be
 * started, is shared by the whole process, while each test gets a separate database in it.
 * Restarting the server within a test keeps the database, the clock and the access log.
 */
#include "service_fixture.h"

#include "service/storage.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <cstdlib>
#include <unistd.h>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace service_test {

namespace {

// Flattens an HTTP result into plain values that tests can compare. When the exchange itself
// failed, a default Reply comes back, so callers see it through the status check. A missing
// Retry-After header becomes 0, since atoi of an empty string is 0, and a body that is not a JSON
// object gives an empty object; the raw text stays available in both cases.
Reply to_reply(const httplib::Result &result)
{
    Reply reply;
    if (!result)
        return reply;
    reply.status = result->status;
    reply.retry_after = std::atoi(result->get_header_value("Retry-After").c_str());
    reply.body = QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
    reply.etag = result->get_header_value("ETag");
    reply.body_size = result->body.size();
    reply.raw = result->body;
    return reply;
}

// A slow answer on a loaded machine is still an answer: the limits are far
// above anything a test needs, so no result depends on scheduling.
httplib::Client loopback(int port)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(120);
    client.set_read_timeout(120);
    client.set_write_timeout(120);
    return client;
}

// An empty token means no Authorization header at all, not a "Bearer " header with nothing after
// it, so a default token makes an anonymous request.
httplib::Headers headers_for(const QString &token)
{
    httplib::Headers headers;
    if (!token.isEmpty())
        headers.emplace("Authorization", "Bearer " + token.toStdString());
    return headers;
}

// Runs one statement on the PostgreSQL admin database (CREATE/DROP DATABASE
// cannot run inside a prepared transaction).
QString run_admin(const QString &conninfo, const QString &sql)
{
    // Qt keeps connections in one process-wide table by name, and adding a name twice replaces the
    // earlier connection. A fresh UUID keeps this one apart from the others open at the time.
    const QString name = QStringLiteral("pg-admin-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    {
        const auto storage = service::make_storage(service::DatabaseConfig{service::BackendKind::postgres, conninfo});
        error = storage->open(name);
        // The second argument tells Qt not to open the connection itself: storage->open has
        // already tried, and its error is the one to report.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (error.isEmpty()) {
            QSqlQuery query(db);
            if (!query.exec(sql))
                error = query.lastError().text();
        }
        db.close();
    }
    // Must come after the inner block: removeDatabase expects that no QSqlDatabase or QSqlQuery
    // for this name is still alive, and the block's end destroys both.
    QSqlDatabase::removeDatabase(name);
    return error;
}

// Where ZELMORA_TEST_POSTGRES is not set but Debian's PostgreSQL server
// binaries are installed, the tests start a private throw-away cluster on a
// Unix socket in a temporary folder, as they start their own HTTP servers.
class LocalPostgres {
public:
    // The cluster starts on the first call and at most once per process. A failed start is
    // remembered too, so later callers get the same why_not() without another attempt.
    static const LocalPostgres &instance()
    {
        static LocalPostgres server;
        return server;
    }

    QString conninfo() const { return _conninfo; }
    QString why_not() const { return _why_not; }

    ~LocalPostgres()
    {
        // A non-empty _conninfo means that pg_ctl start succeeded, so there is a server to stop.
        // The destructor body runs before the members are destroyed, hence the server is down
        // before _dir deletes the data folder. Immediate mode skips the orderly shutdown, which is
        // fine for data about to be removed.
        if (!_conninfo.isEmpty()) {
            const std::string stop = _as_postgres + _bin.toStdString() + "/pg_ctl -D " + _dir->filePath("data").toStdString()
                + " -m immediate -w stop >/dev/null 2>&1";
            (void)std::system(stop.c_str());
        }
    }

private:
    LocalPostgres()
    {
        // The folders come sorted by name and the last one holding initdb wins: with 15 and 16
        // both installed, _bin ends up pointing at 16.
        const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &version : versions) {
            if (QFile::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(version)))
                _bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
        }
        if (_bin.isEmpty()) {
            _why_not = QStringLiteral("no PostgreSQL server here (set ZELMORA_TEST_POSTGRES to use one)");
            return;
        }
        // Holds the data folder, the socket and the server log together, so removing this one
        // folder removes the whole cluster.
        _dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zelmora-pg-XXXXXX"));
        QStringList prefix;
        // PostgreSQL refuses to run as root; the package's own user runs it.
        if (::geteuid() == 0) {
            if (QProcess::execute(QStringLiteral("chown"), {QStringLiteral("postgres"), _dir->path()}) != 0) {
                _why_not = QStringLiteral("cannot hand a folder to the postgres user");
                return;
            }
            // The same switch of user is kept in two forms: an argument list for QProcess here,
            // and a shell prefix for the stop command in the destructor. Change them together.
            prefix = {QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")};
            _as_postgres = "runuser -u postgres -- ";
        }
        // Runs one PostgreSQL tool and waits up to two minutes for it. Success needs a normal exit
        // with code 0; otherwise the merged output goes into _why_not, so the skip message of a
        // test shows what the tool said.
        auto run = [&](const QString &tool, const QStringList &arguments) {
            QProcess process;
            process.setProcessChannelMode(QProcess::MergedChannels);
            if (prefix.isEmpty())
                process.start(_bin + QLatin1Char('/') + tool, arguments);
            else
                process.start(QStringLiteral("runuser"), prefix + QStringList{_bin + QLatin1Char('/') + tool} + arguments);
            const bool ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
                && process.exitCode() == 0;
            if (!ok)
                _why_not = tool + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll()).trimmed();
            return ok;
        };
        const QString data = _dir->filePath(QStringLiteral("data"));
        // Gives 20000 to 49999, as bounded(30000) excludes its upper end. With TCP switched off
        // below, the number only becomes part of the socket file's name.
        const int port = 20000 + static_cast<int>(QRandomGenerator::global()->bounded(30000));
        if (!run(QStringLiteral("initdb"), {QStringLiteral("-D"), data, QStringLiteral("-A"), QStringLiteral("trust"),
                                            QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("--no-sync")}))
            return;
        // -k puts the socket into the temporary folder and the empty listen_addresses closes TCP.
        // fsync=off trades crash safety for speed, which costs nothing on a cluster that is never
        // reused.
        const QString options = QStringLiteral("-k %1 -p %2 -c listen_addresses= -c fsync=off").arg(_dir->path()).arg(port);
        if (!run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), data, QStringLiteral("-o"), options, QStringLiteral("-l"),
                                            _dir->filePath(QStringLiteral("log")), QStringLiteral("-w"), QStringLiteral("start")}))
            return;
        // Set last on purpose: each early return above leaves it empty, and both postgres_admin()
        // and the destructor read empty as "no server".
        _conninfo = QStringLiteral("host=%1 port=%2 user=postgres dbname=postgres").arg(_dir->path()).arg(port);
    }

    QString _bin;
    std::unique_ptr<QTemporaryDir> _dir;
    std::string _as_postgres;
    QString _conninfo;
    QString _why_not;
};

} // namespace

Reply ServiceClient::get(const std::string &path, const QString &token) const
{
    httplib::Client client = loopback(_port);
    return to_reply(client.Get(path.c_str(), headers_for(token)));
}

// The etag goes out exactly as given, quotes included, so the etag field of an earlier Reply can
// be passed straight in.
Reply ServiceClient::get_if_changed(const std::string &path, const QString &token, const std::string &etag) const
{
    httplib::Client client = loopback(_port);
    httplib::Headers headers = headers_for(token);
    headers.emplace("If-None-Match", etag);
    return to_reply(client.Get(path.c_str(), headers));
}

Reply ServiceClient::post(const std::string &path, const QJsonObject &body, const QString &token) const
{
    return post_raw(path, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), token);
}

// Sends the body unparsed, so it may be malformed JSON. Chunked framing has its own call and
// returns from the switch; the other two framings share the plain Post at the end.
Reply ServiceClient::post_raw(const std::string &path, const std::string &body, const QString &token,
                             Framing framing) const
{
    httplib::Client client = loopback(_port);
    switch (framing) {
    case Framing::length:
        break;
    case Framing::chunked:
        // A provider without a length makes httplib use chunked transfer encoding. It is called
        // again with a growing offset: a 5000-byte body goes out as 4096 bytes, then 904, and the
        // call at offset 5000 ends the body. Capturing body by reference works because Post
        // returns only after the exchange is over.
        return to_reply(client.Post(
            path.c_str(), headers_for(token),
            httplib::ContentProviderWithoutLength([&body](size_t offset, httplib::DataSink &sink) {
                constexpr size_t CHUNK = 4096;
                if (offset < body.size())
                    sink.write(body.data() + offset, std::min(CHUNK, body.size() - offset));
                else
                    sink.done();
                return true;
            }),
            "application/json"));
    case Framing::gzip:
        client.set_compress(true);
        break;
    }
    return to_reply(client.Post(path.c_str(), headers_for(token), body, "application/json"));
}

Reply ServiceClient::post_via_proxy(const std::string &forwarded_for, const std::string &path, const QJsonObject &body,
                                   const QString &token) const
{
    httplib::Client client = loopback(_port);
    httplib::Headers headers = headers_for(token);
    headers.emplace("X-Forwarded-For", forwarded_for);
    return to_reply(client.Post(path.c_str(), headers, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                                "application/json"));
}

// Sends the bytes untouched, so a test can write requests that httplib would not build. Reading
// stops at the end of the first complete reply or when the peer closes; a failed connect or send
// gives an empty string.
std::string ServiceClient::exchange_raw(const std::string &raw) const
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it, SIGPIPE
    // would end the whole test process.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(raw.size())) {
        char buffer[4096];
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            answer.append(buffer, static_cast<size_t>(got));
            const size_t head = answer.find("\r\n\r\n");
            const size_t length = answer.find("Content-Length: ");
            // The blank line is 4 bytes and "Content-Length: " is 16. With the blank line at 100
            // and a length of 20, the reply is complete at 124 bytes. This check is what ends the
            // loop on a connection the server keeps open.
            if (head != std::string::npos && length != std::string::npos
                && answer.size() >= head + 4 + std::stoul(answer.substr(length + 16)))
                break;
        }
    }
    ::close(fd);
    return answer;
}

RawConnection::RawConnection(int port, const char *source)
{
    _fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    _connected = ::bind(_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0
        && ::connect(_fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) == 0;
}

RawConnection::~RawConnection()
{
    if (_fd >= 0)
        ::close(_fd);
}

bool RawConnection::send(const std::string &bytes)
{
    return ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Takes exactly one reply off the front of received and leaves the rest for the next call, so
// replies that arrive together are returned one by one. An empty string means that time ran out or
// the connection ended first; bytes of an unfinished reply stay in received.
std::string RawConnection::read_reply(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const size_t head = received.find("\r\n\r\n");
        if (head != std::string::npos) {
            // Searching backwards from the blank line keeps the match inside the headers, so the
            // same text in a body is not taken for the length. A reply without the header counts
            // as having no body.
            const size_t at = received.rfind("Content-Length: ", head);
            const size_t length = at == std::string::npos ? 0 : std::stoul(received.substr(at + 16));
            if (received.size() >= head + 4 + length) {
                std::string reply = received.substr(0, head + 4 + length);
                received.erase(0, head + 4 + length);
                return reply;
            }
        }
        if (!receive_until(deadline))
            return std::string();
    }
}

// True once the peer has closed, false if the time runs out first. Bytes that arrive while waiting
// are kept in received, so read_reply can still return them afterwards.
bool RawConnection::wait_for_close(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!_ended) {
        if (!receive_until(deadline))
            return _ended;
    }
    return true;
}

// Waits for one batch of bytes and appends it to received. False means either timeout or end of
// connection, and _ended tells the two apart. Callers pass a fixed deadline rather than a
// duration, so many small batches cannot stretch the total wait.
bool RawConnection::receive_until(std::chrono::steady_clock::time_point deadline)
{
    if (_ended)
        return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    pollfd entry{_fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
        return false;
    char buffer[8192];
    const ssize_t got = ::recv(_fd, buffer, sizeof buffer, 0);
    // recv returns 0 on an orderly close and a negative value on an error such as a reset; both
    // count as the end of the connection.
    if (got <= 0) {
        _ended = true;
        return false;
    }
    received.append(buffer, static_cast<size_t>(got));
    return true;
}

// Reads the three digits after "HTTP/1.x ": in "HTTP/1.1 200 OK" they are characters 9 to 11. Text
// too short or with another start gives 0, which includes the empty string read_reply returns on
// timeout.
int status_of(const std::string &reply)
{
    if (reply.size() < 12 || reply.compare(0, 7, "HTTP/1.") != 0)
        return 0;
    return std::stoi(reply.substr(9, 3));
}

// Returns null when PostgreSQL cannot be used, with the reason in why_not, which must then be a
// valid pointer. The SQLite branch returns early and never touches PostgreSQL or why_not.
std::unique_ptr<TestDatabase> TestDatabase::make(Backend backend, QString *why_not)
{
    std::unique_ptr<TestDatabase> db(new TestDatabase);
    if (backend == Backend::sqlite) {
        db->_dir = std::make_unique<QTemporaryDir>();
        db->_sqlite_path = db->_dir->filePath(QStringLiteral("family.db"));
        db->_url = QStringLiteral("sqlite:") + db->_sqlite_path;
        return db;
    }
    const QString admin = postgres_admin(why_not);
    if (admin.isEmpty())
        return nullptr;
    // 13 characters of prefix plus 16 hex digits make 29, below PostgreSQL's limit of 63 bytes for
    // a name. Lower-case letters, digits and underscores need no quoting, so the name can be
    // joined into the CREATE and DROP statements as it is.
    db->_pg_name = QStringLiteral("zelmora_test_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    if (QString error = run_admin(admin, QStringLiteral("CREATE DATABASE ") + db->_pg_name); !error.isEmpty()) {
        *why_not = QStringLiteral("PostgreSQL unreachable: ") + error;
        return nullptr;
    }
    db->_pg_admin = admin;
    // The admin string may already name a database, as LocalPostgres's does; for a repeated
    // keyword libpq uses the last value, so the new name has to be appended. This also means
    // ZELMORA_TEST_POSTGRES must hold keyword=value pairs, not a URI.
    db->_url = QStringLiteral("postgres:") + admin + QStringLiteral(" dbname=") + db->_pg_name;
    db->_dir = std::make_unique<QTemporaryDir>();
    db->_secret_file = db->_dir->filePath(QStringLiteral("family.secret"));
    return db;
}

// The environment variable wins, and the private cluster is started only when it is empty. why_not
// is written only when neither gives a connection string.
QString TestDatabase::postgres_admin(QString *why_not)
{
    QString admin = qEnvironmentVariable("ZELMORA_TEST_POSTGRES");
    if (admin.isEmpty())
        admin = LocalPostgres::instance().conninfo();
    if (admin.isEmpty())
        *why_not = LocalPostgres::instance().why_not();
    return admin;
}

TestDatabase::~TestDatabase()
{
    // FORCE ends sessions still connected to the database, which would otherwise make the drop
    // fail. An empty name means the SQLite backend, where deleting _dir is enough.
    if (!_pg_name.isEmpty())
        (void)run_admin(_pg_admin, QStringLiteral("DROP DATABASE IF EXISTS ") + _pg_name + QStringLiteral(" WITH (FORCE)"));
}

std::string backend_name(const ::testing::TestParamInfo<Backend> &info)
{
    return info.param == Backend::sqlite ? "sqlite" : "postgres";
}

// GTEST_SKIP returns from here and the test body does not run, but TearDown still does, which is
// why it checks for a null server.
void ServiceTest::SetUp()
{
    QString why_not;
    database = TestDatabase::make(GetParam(), &why_not);
    if (!database)
        GTEST_SKIP() << why_not.toStdString();
    clock = std::make_shared<service::ManualClock>(START_TIME);
    restart();
}

void ServiceTest::TearDown()
{
    if (server)
        server->stop();
    server.reset();
    database.reset();
}

service::ServerSettings ServiceTest::settings() const
{
    service::ServerSettings settings;
    settings.database = database->url();
    settings.time_zone = QStringLiteral("UTC");
    settings.clock = clock;
    settings.threads = 4;
    settings.behind_proxy = behind_proxy;
    settings.secret_file = database->secret_file();
    // A loaded test machine can keep a write waiting for its turn longer
    // than the service's two seconds; the tests are about outcomes.
    settings.write_patience = std::chrono::seconds(15);
    // The callback holds its own copy of the log pointer and does not reach through the fixture.
    // The mutex is needed because the server's threads append while a test may be reading through
    // access_log().
    settings.access_log = [log = _log](const QString &line) {
        std::lock_guard lock(log->mutex);
        log->lines.append(line);
    };
    return settings;
}

// Also does the first start, from SetUp. The old server is stopped explicitly because the
// assignment below would destroy it only after the new one has been built.
void ServiceTest::restart()
{
    if (server)
        server->stop();
    service::ServerSettings adjusted = settings();
    // Runs after settings() has filled in the defaults, so a derived fixture can override any of
    // them, and it runs again on each restart.
    configure(adjusted);
    server = std::make_unique<service::FamilyServer>(adjusted);
    const service::StartResult started = server->start();
    ASSERT_TRUE(started.ok()) << started.error().detail.toStdString();
    // A client is tied to one port, so each start needs a new one; pointers to the previous client
    // are invalid after this.
    http = std::make_unique<ServiceClient>(started.value());
}

namespace {

// One statement after another on a connection of the test's own.
template <typename F>
QString on_database(const QString &url, F &&use)
{
    // Passes an open connection to use, which returns an error text, or an empty one for success.
    // If opening fails, use is not called and the opening error is returned. Queries must live
    // inside use, so that they are gone before the connection is removed.
    const QString name = QStringLiteral("test-direct-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    {
        const auto config = service::parse_database(url);
        const auto storage = service::make_storage(*config);
        error = storage->open(name);
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (error.isEmpty())
            error = use(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

} // namespace

// Returns the first column of each row as text, with SQL NULL as an empty string. An SQL error
// fails the test but still returns a list; EXPECT is used because ASSERT works only in functions
// returning void.
QStringList ServiceTest::column(const QString &sql) const
{
    QStringList values;
    const QString error = on_database(database->url(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        if (!query.exec(sql))
            return query.lastError().text();
        while (query.next())
            values.append(query.value(0).toString());
        return QString();
    });
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return values;
}

// Stops at the first failing statement and returns its error together with the SQL; the statements
// before it have already run. The error is returned rather than reported, so the caller has to
// check it.
QString ServiceTest::execute(const QStringList &statements) const
{
    return on_database(database->url(), [&](QSqlDatabase &db) {
        for (const QString &sql : statements) {
            QSqlQuery query(db);
            if (!query.exec(sql))
                return query.lastError().text() + QStringLiteral(" in ") + sql;
        }
        return QString();
    });
}

QStringList ServiceTest::access_log() const
{
    // The returned copy is made while the lock is still held, so the caller gets a stable snapshot
    // that later requests do not change.
    std::lock_guard lock(_log->mutex);
    return _log->lines;
}

// As in the helpers below, a wrong status marks the test as failed but lets it go on, with an
// empty token and an id of 0 taken from the missing fields.
Family ServiceTest::create_family(const QString &name, const QString &parent, const QString &password)
{
    const Reply reply = http->post("/api/families", {{"name", name}, {"parent_name", parent}, {"password", password}});
    EXPECT_EQ(reply.status, 201) << reply.detail().toStdString();
    return Family{reply.body.value("token").toString(), reply.body.value("family_id").toInteger()};
}

qint64 ServiceTest::add_child(const QString &parent_token, const QString &name)
{
    const Reply reply = http->post("/api/children", {{"name", name}}, parent_token);
    EXPECT_EQ(reply.status, 201) << reply.detail().toStdString();
    return reply.body.value("id").toInteger();
}

// Takes two requests: the parent's token obtains an invitation key, then the key alone is
// exchanged, without any token, for the child's own token.
QString ServiceTest::pair_child(const QString &parent_token, qint64 child_id)
{
    const Reply key = http->post("/api/children/" + std::to_string(child_id) + "/invite", {}, parent_token);
    EXPECT_EQ(key.status, 201) << key.detail().toStdString();
    const Reply paired = http->post("/api/pair", {{"key", key.body.value("key")}});
    EXPECT_EQ(paired.status, 201) << paired.detail().toStdString();
    return paired.body.value("token").toString();
}

void ServiceTest::assign(const QString &parent_token, qint64 child_id, const QStringList &titles,
                         const QString &cadence, int points)
{
    const Reply reply = http->post("/api/task-lists",
                                   {{"child_id", child_id},
                                    {"titles", QJsonArray::fromStringList(titles)},
                                    {"cadence", cadence},
                                    {"points", points}},
                                   parent_token);
    EXPECT_EQ(reply.status, 201) << reply.detail().toStdString();
}

qint64 ServiceTest::add_reward(const QString &parent_token, const QString &title, int cost, const QString &domain)
{
    const Reply reply = http->post("/api/rewards", {{"title", title}, {"cost", cost}, {"domain", domain}}, parent_token);
    EXPECT_EQ(reply.status, 201) << reply.detail().toStdString();
    return reply.body.value("id").toInteger();
}

void ServiceTest::award(const QString &parent_token, qint64 child_id, int points)
{
    const Reply reply = http->post("/api/school-awards",
                                   {{"child_id", child_id}, {"description", "проект"}, {"points", points}}, parent_token);
    EXPECT_EQ(reply.status, 201) << reply.detail().toStdString();
}

QJsonObject ServiceTest::child_dashboard(const QString &child_token)
{
    const Reply reply = http->get("/api/child/dashboard", child_token);
    EXPECT_EQ(reply.status, 200) << reply.detail().toStdString();
    return reply.body;
}

QJsonObject ServiceTest::parent_dashboard(const QString &parent_token)
{
    const Reply reply = http->get("/api/parent/dashboard", parent_token);
    EXPECT_EQ(reply.status, 200) << reply.detail().toStdString();
    return reply.body;
}

// Looks the task up by title on the child's dashboard, so it finds only what that dashboard lists.
// No match gives 0, and of several equal titles the first one counts.
qint64 ServiceTest::task_id(const QString &child_token, const QString &title)
{
    return find_by(child_dashboard(child_token).value("tasks").toArray(), "title", title).value("id").toInteger();
}

// The comparison includes the JSON type, so the number 7 does not match the string "7". An empty
// object stands for "not found", and reading any key from it gives the default value.
QJsonObject find_by(const QJsonArray &list, const QString &key, const QJsonValue &value)
{
    for (const QJsonValue &entry : list) {
        if (entry.toObject().value(key) == value)
            return entry.toObject();
    }
    return QJsonObject();
}

} // namespace service_test
