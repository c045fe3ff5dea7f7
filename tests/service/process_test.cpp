// The service executable itself: graceful stop on SIGTERM, data kept
// across restarts, nothing committed lost to kill -9 in the middle of
// writes, and its command line.
#include "service_fixture.h"

#include "service/command_line.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <csignal>
#include <mutex>
#include <thread>

namespace service_test {
namespace {

// One run of zelmora-family-service on a free port.
class ServiceProcess {
public:
    // Returns once the service has announced its port or has failed to. There is no exception on
    // failure: port() stays 0, so a test checks it before use, unless it expects the start to be
    // refused.
    explicit ServiceProcess(const TestDatabase &database, const QStringList &more = {})
    {
        _process.setProgram(QStringLiteral(ZELMORA_SERVICE_BINARY));
        // A few threads, as in the in-process tests: by default the service
        // takes several per core, each with a database connection, which on a
        // large machine is more than a test PostgreSQL accepts.
        QStringList arguments{"--listen", "127.0.0.1:0", "--database", database.url(), "--timezone", "UTC",
                              "--threads",  "4",           "--quiet"};
        // The option is left out when the test database has no secret file.
        if (!database.secret_file().isEmpty())
            arguments << "--secret-file" << database.secret_file();
        _process.setArguments(arguments + more);
        // Both streams go into one, so the announcement and any error message are found whichever
        // stream they were written to.
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start();
        if (!_process.waitForStarted(10000))
            return;
        // The service announces its address once it answers.
        QByteArray seen;
        // Output may arrive in pieces, so it is gathered until the whole line is there. The loop
        // also ends, with the port still 0, when the process exits or stays silent for 20 seconds.
        while (_port == 0 && _process.waitForReadyRead(20000)) {
            seen += _process.readAll();
            _output += seen;
            const int at = seen.indexOf("listening on http://127.0.0.1:");
            const int end = seen.indexOf('\n', at);
            if (at >= 0 && end > at)
                _port = seen.mid(at + 30, end - at - 30).toInt();
        }
    }

    // A failed assertion can leave a test at any point, so a process still running is killed here.
    // This is no graceful stop; tests that want one call terminate().
    ~ServiceProcess()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(10000);
        }
    }

    int port() const { return _port; }
    qint64 pid() const { return _process.processId(); }

    // For a start that is refused: the exit code once it ended (-1 if it
    // does not), and what it wrote.
    int exit_code(QByteArray *output)
    {
        // The wait is skipped for a process already known to have ended, because waitForFinished()
        // returns false for it.
        if (_process.state() != QProcess::NotRunning)
            _process.waitForFinished(20000);
        // Death by a signal counts as a crash, not a normal exit, and gives -1 instead of a code.
        const bool ended = _process.state() == QProcess::NotRunning && _process.exitStatus() == QProcess::NormalExit;
        *output = _output + _process.readAll();
        return ended ? _process.exitCode() : -1;
    }

    // SIGTERM and wait; the exit code, or -1 when it did not end normally.
    int terminate()
    {
        ask_to_stop();
        return exit_code();
    }

    // Sends the signal and returns at once, so a test can go on reading replies while the service
    // shuts down.
    void ask_to_stop() { ::kill(static_cast<pid_t>(_process.processId()), SIGTERM); }

    // Waits for the end; the exit code, or -1 when it did not end normally.
    int exit_code()
    {
        if (!_process.waitForFinished(60000) || _process.exitStatus() != QProcess::NormalExit)
            return -1;
        return _process.exitCode();
    }

    void kill_hard()
    {
        ::kill(static_cast<pid_t>(_process.processId()), SIGKILL);
        // Waits until the process is really gone, so that the next one does not open the database
        // beside it.
        _process.waitForFinished(20000);
    }

private:
    QProcess _process;
    int _port = 0;
    QByteArray _output;
};

// Holds just the database. Each test starts its own processes on it, which is how one process can
// find what an earlier one left.
class ProcessTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        QString why_not;
        database = TestDatabase::make(GetParam(), &why_not);
        if (!database)
            GTEST_SKIP() << why_not.toStdString();
    }

    // The family every test here works with, made through the running service.
    static void create_family(const ServiceClient &http, Family *family)
    {
        const Reply created =
            http.post("/api/families", {{"name", "Процессовы"}, {"parent_name", "мама"}, {"password", PASSWORD}});
        // ASSERT_* needs a void function, hence the out parameter; callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE. The family is filled in after the check, so it stays as it was
        // on failure.
        ASSERT_EQ(created.status, 201);
        *family = Family{created.body.value("token").toString(), created.body.value("family_id").toInteger()};
    }

    Family sign_in(const ServiceClient &http)
    {
        const Reply reply = http.post("/api/login", {{"name", "Процессовы"}, {"parent_name", "мама"}, {"password", PASSWORD}});
        // A function that returns a value cannot use ASSERT_*, so a failed sign-in is recorded and
        // the test goes on with whatever the reply contained.
        EXPECT_EQ(reply.status, 200) << reply.detail().toStdString();
        return Family{reply.body.value("token").toString(), reply.body.value("family_id").toInteger()};
    }

    static constexpr const char *PASSWORD = "process-password";
    std::unique_ptr<TestDatabase> database;
};

TEST_P(ProcessTest, StopsGracefullyOnSigtermAndKeepsEverythingAcrossRestart)
{
    QString child_token;
    qint64 child = 0;
    {
        // The block ends the first process before the second is started on the same database. The
        // token and the child's id are declared outside to survive it.
        ServiceProcess run(*database);
        ASSERT_GT(run.port(), 0);
        const ServiceClient http(run.port());
        Family family;
        ASSERT_NO_FATAL_FAILURE(create_family(http, &family));
        const QString &token = family.token;
        child = http.post("/api/children", {{"name", "Саша"}}, token).body.value("id").toInteger();
        const QString key = http.post("/api/children/" + std::to_string(child) + "/invite", {}, token).body.value("key").toString();
        child_token = http.post("/api/pair", {{"key", key}}).body.value("token").toString();
        ASSERT_EQ(http.post("/api/school-awards", {{"child_id", child}, {"description", ""}, {"points", 9}}, token).status, 201);
        // 0 means the service handled SIGTERM and left by itself; death by the signal would give
        // -1.
        EXPECT_EQ(run.terminate(), 0);
    }

    ServiceProcess again(*database);
    ASSERT_GT(again.port(), 0);
    const ServiceClient http(again.port());
    const Reply dash = http.get("/api/child/dashboard", child_token);
    ASSERT_EQ(dash.status, 200) << "the device token survives the restart";
    EXPECT_EQ(dash.body.value("school_balance").toInteger(), 9);
    // The parent signs in afresh instead of using the old token, so this also shows that the
    // family and its password hash were kept.
    EXPECT_EQ(find_by(http.get("/api/parent/dashboard", sign_in(http).token).body.value("children").toArray(), "id", child)
                  .value("name")
                  .toString(),
              "Саша");
}

TEST_P(ProcessTest, SigtermAnswersEveryRequestSentBeforeIt)
{
    ServiceProcess run(*database);
    ASSERT_GT(run.port(), 0);
    // The same object serves to register the family and to sign in, as both requests take the same
    // three fields.
    const QJsonObject login{{"name", "Семья"}, {"parent_name", "мама"}, {"password", PASSWORD}};
    ASSERT_EQ(ServiceClient(run.port()).post("/api/families", login).status, 201);
    // Sign-ins check a password hash each, so most of them still wait for a
    // worker (or are not even accepted yet) when the signal comes. Correct
    // ones use up no attempt budget, so one address may send them all.
    constexpr int COUNT = 60;
    // Serialised once for all connections. toJson() gives UTF-8, so size() counts bytes, as
    // Content-Length requires, and not the Cyrillic letters, which take two bytes each.
    const std::string body = QJsonDocument(login).toJson(QJsonDocument::Compact).toStdString();
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < COUNT; ++i) {
        // One connection per request lets all of them be sent before any reply is read.
        connections.push_back(std::make_unique<RawConnection>(run.port()));
        ASSERT_TRUE(connections.back()->send("POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Length: "
                                             + std::to_string(body.size()) + "\r\n\r\n" + body));
    }
    run.ask_to_stop();
    int signed_in = 0;
    for (auto &connection : connections)
        signed_in += status_of(connection->read_reply(std::chrono::seconds(60))) == 200;
    EXPECT_EQ(signed_in, COUNT) << "every request sent before the signal is answered";
    EXPECT_EQ(run.exit_code(), 0);

    ServiceProcess again(*database);
    ASSERT_GT(again.port(), 0);
    EXPECT_EQ(ServiceClient(again.port()).post("/api/login", login).status, 200);
}

TEST_P(ProcessTest, KillDuringWritesLosesNothingThatWasAnswered)
{
    Family family;
    qint64 child = 0;
    // Counts awards the service has confirmed with 201; these are the ones that must outlive the
    // kill.
    std::atomic<int> answered{0};
    {
        ServiceProcess run(*database);
        ASSERT_GT(run.port(), 0);
        const ServiceClient http(run.port());
        ASSERT_NO_FATAL_FAILURE(create_family(http, &family));
        child = http.post("/api/children", {{"name", "Коля"}}, family.token).body.value("id").toInteger();

        std::mutex mutex;
        std::condition_variable progressed;
        // Set when the writer stops for any reason, so the wait below ends even if 40 answers are
        // never reached.
        bool writer_done = false;
        // Writes one star at a time until the service disappears.
        std::thread writer([&] {
            // The upper limit keeps the thread from running on if the kill fails; normally the
            // first reply without a 201 ends the loop.
            for (int i = 0; i < 5000; ++i) {
                const Reply reply = http.post("/api/school-awards",
                                              {{"child_id", child}, {"description", "звезда"}, {"points", 1}}, family.token);
                if (reply.status != 201)
                    break;
                // The counter is atomic, yet it is raised under the mutex: a change between the
                // waiter's check and its going to sleep would otherwise go unnoticed.
                std::lock_guard lock(mutex);
                answered.fetch_add(1);
                progressed.notify_all();
            }
            std::lock_guard lock(mutex);
            writer_done = true;
            progressed.notify_all();
        });
        {
            std::unique_lock lock(mutex);
            // The writer does not stop at 40, so the kill falls among further writes. The lock is
            // released with this block, before join(), because the writer still needs the mutex to
            // set writer_done.
            progressed.wait(lock, [&] { return answered.load() >= 40 || writer_done; });
        }
        run.kill_hard();
        writer.join();
    }
    const int acknowledged = answered.load();
    ASSERT_GE(acknowledged, 40) << "the writes stopped before the kill";

    if (GetParam() == Backend::sqlite) {
        // The file is checked directly and before the service starts again, so the check sees what
        // the kill left behind, not what a new start made of it. The connection has its own name
        // to keep it apart from the default one.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("integrity"));
        db.setDatabaseName(database->sqlite_path());
        ASSERT_TRUE(db.open());
        QSqlQuery check(db);
        ASSERT_TRUE(check.exec(QStringLiteral("PRAGMA integrity_check")) && check.next());
        EXPECT_EQ(check.value(0).toString(), "ok");
        check.finish();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("integrity"));
    }

    ServiceProcess again(*database);
    ASSERT_GT(again.port(), 0);
    const ServiceClient http(again.port());
    const QJsonObject kid =
        find_by(http.get("/api/parent/dashboard", sign_in(http).token).body.value("children").toArray(), "id", child);
    const qint64 balance = kid.value("school_balance").toInteger();
    // Every answered award is there; at most the one in flight when the
    // process died may have committed without its answer.
    EXPECT_GE(balance, acknowledged);
    // The writer waits for each answer before sending the next award, so at most one can be open
    // at the kill. With 57 answers the balance may be 57 or 58.
    EXPECT_LE(balance, acknowledged + 1);
}

TEST_P(ProcessTest, KillDuringWritesLeavesEveryBalanceEqualToItsLedger)
{
    Family family;
    qint64 child = 0;
    QString child_token;
    {
        ServiceProcess run(*database);
        ASSERT_GT(run.port(), 0);
        const ServiceClient http(run.port());
        ASSERT_NO_FATAL_FAILURE(create_family(http, &family));
        child = http.post("/api/children", {{"name", "Лёва"}}, family.token).body.value("id").toInteger();
        const QString key = http.post("/api/children/" + std::to_string(child) + "/invite", {}, family.token).body.value("key").toString();
        child_token = http.post("/api/pair", {{"key", key}}).body.value("token").toString();
        // An order costs 2 school points while an award brings 3, so awards and orders move the
        // same balance from different threads.
        const qint64 reward = http.post("/api/rewards", {{"title", "Фишка"}, {"cost", 2}, {"domain", "school"}}, family.token)
                                  .body.value("id")
                                  .toInteger();

        std::atomic<int> answered{0};
        std::atomic<bool> gone{false};
        // Stars in, orders out and back, from three sides at once, until
        // the service disappears.
        const auto writer = [&](int kind) {
            // The first writer to lose the service sets gone, and the others stop at their next
            // pass.
            for (int i = 0; i < 3000 && !gone; ++i) {
                Reply reply;
                if (kind == 0) {
                    reply = http.post("/api/school-awards", {{"child_id", child}, {"description", ""}, {"points", 3}}, family.token);
                } else if (kind == 1) {
                    reply = http.post("/api/rewards/" + std::to_string(reward) + "/redeem", {}, child_token);
                } else {
                    // Takes the first open order; an odd i declines it and an even one delivers
                    // it, so both ways of closing an order are mixed in.
                    const QJsonArray open = http.get("/api/parent/dashboard", family.token).body.value("redemptions").toArray();
                    if (!open.isEmpty())
                        reply = http.post("/api/redemptions/" + std::to_string(open[0].toObject().value("id").toInteger())
                                              + (i % 2 ? "/decline" : "/deliver"),
                                          {}, family.token);
                }
                // Kind 2 sends nothing when no order is open, so its untouched reply says nothing
                // about the service. It relies on gone being set elsewhere.
                if (reply.status == 0 && kind != 2) {
                    gone = true;
                    break;
                }
                // Refusals, such as an order the child cannot pay for, are not counted and do not
                // stop the writer.
                answered += reply.status == 201 || reply.status == 200;
            }
        };
        std::thread awards(writer, 0), orders(writer, 1), decisions(writer, 2);
        while (answered.load() < 90 && !gone)
            std::this_thread::yield();
        run.kill_hard();
        // Set after the kill as well, so that the thread deciding on orders ends even if the other
        // two have not noticed yet. All threads are joined before the variables they refer to go
        // out of scope.
        gone = true;
        awards.join();
        orders.join();
        decisions.join();
        ASSERT_GE(answered.load(), 90) << "the writes stopped before the kill";
    }

    ServiceProcess again(*database);
    ASSERT_GT(again.port(), 0);
    const ServiceClient http(again.port());
    qint64 school = 0;
    qint64 before = 0;
    int entries = 0;
    // Reads the whole history in pages of up to 100. The page runs from newest to oldest, so the
    // last id seen is where the next, older page begins; 0 stands for no page read yet and leaves
    // the parameter out.
    for (;;) {
        const Reply page = http.get("/api/history?limit=100" + (before ? "&before=" + std::to_string(before) : std::string()),
                                    child_token);
        ASSERT_EQ(page.status, 200);
        for (const QJsonValue &entry : page.body.value("entries").toArray()) {
            // Awards and the reward are all in the school domain, so every amount can be summed
            // without looking at the domain. An award adds 3, an order takes 2 and a declined one
            // gives them back.
            school += entry.toObject().value("amount").toInteger();
            before = entry.toObject().value("id").toInteger();
            ++entries;
        }
        if (!page.body.value("more").toBool())
            break;
    }
    EXPECT_GE(entries, 90) << "every answered write left its row";
    // The exact number of writes is not known after a kill, so the stored balance is compared with
    // the sum of its rows. A write that saved one without the other would make them differ.
    EXPECT_EQ(http.get("/api/child/dashboard", child_token).body.value("school_balance").toInteger(), school);
}

TEST_P(ProcessTest, ChangeThroughOneInstanceWakesWaitersOfAnother)
{
    // On SQLite the instances of one process share their wake-ups; across
    // processes only PostgreSQL's NOTIFY carries them.
    if (GetParam() != Backend::postgres)
        GTEST_SKIP() << "across processes on PostgreSQL only";
    ServiceProcess run(*database);
    ASSERT_GT(run.port(), 0);
    const ServiceClient there(run.port());
    Family family;
    ASSERT_NO_FATAL_FAILURE(create_family(there, &family));

    // The second instance runs inside the test process, on the same database and secret file, so
    // the token issued by the first is valid here too.
    service::ServerSettings settings;
    settings.database = database->url();
    settings.time_zone = QStringLiteral("UTC");
    settings.threads = 4;
    settings.secret_file = database->secret_file();
    service::FamilyServer here(settings);
    const auto started = here.start();
    ASSERT_TRUE(started.ok()) << started.error().detail.toStdString();
    const ServiceClient http(started.value());

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Taken before the change is made, so the answer must carry a larger number than this.
        const qint64 now = http.get("/api/changes", family.token).body.value("change").toInteger();
        const auto asked = std::chrono::steady_clock::now();
        // The request can stay open for up to 30 seconds, so it runs on its own thread while this
        // one makes the change through the other instance.
        auto waiting = std::async(std::launch::async, [&] {
            return http.get("/api/changes?since=" + std::to_string(now) + "&wait=30", family.token);
        });
        ASSERT_EQ(there.post("/api/children", {{"name", QStringLiteral("Ребёнок %1").arg(round)}}, family.token).status, 201);
        const Reply woken = waiting.get();
        EXPECT_GT(woken.body.value("change").toInteger(), now);
        // Woken by the other instance, not by the end of the wait.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(20));
    }
    here.stop();
}

TEST_P(ProcessTest, ARemovedDatabaseIsNotMadeAgainEmptyUnlessAsked)
{
    if (GetParam() != Backend::sqlite)
        GTEST_SKIP() << "only an SQLite file can be removed under the service";
    Family family;
    {
        ServiceProcess run(*database);
        ASSERT_GT(run.port(), 0);
        ASSERT_NO_FATAL_FAILURE(create_family(ServiceClient(run.port()), &family));
        EXPECT_EQ(run.terminate(), 0);
    }
    // SQLite may keep recent writes in the -wal file beside the database, so both side files are
    // removed with it. The secret file stays, which is how the service can tell a lost database
    // from a first start.
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(database->sqlite_path() + suffix);

    ServiceProcess refused(*database);
    QByteArray output;
    EXPECT_EQ(refused.exit_code(&output), 1);
    EXPECT_TRUE(output.contains("is missing, but its secret file")) << output.toStdString();
    // Opening a missing SQLite file normally creates it, so this makes sure that the refusal came
    // before that.
    EXPECT_FALSE(QFile::exists(database->sqlite_path()));

    // The same start as the refused one, with just --create added.
    ServiceProcess created(*database, {"--create"});
    ASSERT_GT(created.port(), 0);
    const ServiceClient http(created.port());
    EXPECT_EQ(http.get("/healthz").status, 200);
    EXPECT_EQ(http.get("/api/parent/dashboard", family.token).status, 401) << "a new, empty database";
    EXPECT_EQ(created.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, ProcessTest, ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

TEST(CommandLineTest, ReadsTheOptionsScriptsUse)
{
    const auto parsed = service::parse_command_line(
        {"zelmora-family-service", "--listen", "0.0.0.0:8765", "--database", "sqlite:/tmp/f.db", "--timezone", "Europe/Berlin"});
    // The result is a variant of options, error or help; get_if gives null unless it holds the
    // options.
    const auto *options = std::get_if<service::CommandLine>(&parsed);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->host, "0.0.0.0");
    EXPECT_EQ(options->port, 8765);
    EXPECT_EQ(options->database, "sqlite:/tmp/f.db");
    EXPECT_EQ(options->time_zone, "Europe/Berlin");

    // The first argument is the program's name, so any text will do. --db is a shorter spelling of
    // --database, and without --listen the port is the default, 8787.
    const auto short_form = service::parse_command_line({"x", "--db", "postgresql://u@h/db"});
    ASSERT_TRUE(std::get_if<service::CommandLine>(&short_form));
    EXPECT_EQ(std::get<service::CommandLine>(short_form).database, "postgresql://u@h/db");
    EXPECT_EQ(std::get<service::CommandLine>(short_form).port, 8787);

    // Every limit gets a different number, so a value stored in the wrong field would be noticed.
    const auto limits = service::parse_command_line({"x", "--io-threads", "3", "--queue-limit", "64", "--max-connections",
                                                     "900", "--max-connections-per-address", "0", "--head-timeout", "5",
                                                     "--body-timeout", "7", "--idle-timeout", "60"});
    const auto *with_limits = std::get_if<service::CommandLine>(&limits);
    ASSERT_TRUE(with_limits);
    EXPECT_EQ(with_limits->io_threads, 3);
    EXPECT_EQ(with_limits->queue_limit, 64);
    EXPECT_EQ(with_limits->max_connections, 900);
    EXPECT_EQ(with_limits->max_connections_per_address, 0) << "0: no per-address cap";
    EXPECT_EQ(with_limits->head_timeout_seconds, 5);
    EXPECT_EQ(with_limits->body_timeout_seconds, 7);
    EXPECT_EQ(with_limits->idle_timeout_seconds, 60);
}

TEST(CommandLineTest, RefusesWhatItCannotUse)
{
    // The cases cover an address without a host, a port above 65535, options whose value is
    // missing at the end, zero where at least one is needed, text instead of a number, an unknown
    // option and a negative cap.
    const QStringList bad[] = {
        {"x", "--listen", "8765"}, {"x", "--listen", "host:99999"}, {"x", "--database"},
        {"x", "--threads", "0"},   {"x", "--frobnicate"},            {"x", "--secret-file"},
        {"x", "--queue-limit", "0"}, {"x", "--io-threads", "many"}, {"x", "--head-timeout"},
        {"x", "--max-connections-per-address", "-1"},
    };
    for (const QStringList &arguments : bad) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        EXPECT_TRUE(std::holds_alternative<service::CommandLineError>(service::parse_command_line(arguments)));
    }
    // Asking for help has its own alternative, so it is not mistaken for an error.
    EXPECT_TRUE(std::holds_alternative<service::CommandLineHelp>(service::parse_command_line({"x", "--help"})));
}

TEST(CommandLineTest, ServiceRefusesAnUnknownDatabaseAddress)
{
    QProcess process;
    // Started directly, because ServiceProcess passes its own database address and waits for an
    // announcement that does not come here. The channels stay separate, so the last check also
    // shows that the message goes to standard error.
    process.start(QStringLiteral(ZELMORA_SERVICE_BINARY), {"--listen", "127.0.0.1:0", "--database", "mysql://nope"});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains("unknown database address"));
}

} // namespace
} // namespace service_test
