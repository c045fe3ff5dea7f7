// 200 parents signing in to one family at the same moment, each from an
// address of its own (the service runs as behind a proxy), while 8 writers
// of another family award stars as fast as they can. Counted per burst:
// server errors (5xx, the goal is none), sign-ins left without an answer
// (the connection failed), sign-ins answered 200, writes, and
// the process's peak resident memory (Argon2id runs on at most one request
// per core, 64 MiB each). SQLite in a temporary folder, or the database
// BENCH_SERVICE_DATABASE names.
#include "service/family_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Also the count of the start latch: it opens only once this many threads have arrived, so the two
// must stay equal.
constexpr int SIGN_INS = 200;
constexpr int WRITERS = 8;

// Built once by fixture() and shared by every burst. The database (unless another is named) and
// the secret file lie in dir, so dir has to last as long as the server runs.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<service::FamilyServer> server;
    int port = 0;
    QString writer_token;
    qint64 child = 0;
};

// Opens a client of its own for each call, so parallel callers never share a connection. The
// result is empty when no answer came: test it before reading the status or body.
httplib::Result post(int port, const std::string &path, const QJsonObject &body, const httplib::Headers &headers)
{
    httplib::Client client("127.0.0.1", port);
    // Sign-ins queue for the few password hashing slots, so the last of a burst may wait long; a
    // short limit would count slow answers as missing ones.
    client.set_connection_timeout(60);
    client.set_read_timeout(60);
    return client.Post(path.c_str(), headers, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                       "application/json");
}

QJsonObject body_of(const httplib::Result &result)
{
    // A failed request or a body that isn't a JSON object gives an empty object, from which the
    // callers read an empty token or the id 0.
    return result ? QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object() : QJsonObject();
}

// VmHWM or VmRSS of this process, in MiB.
double memory_mib(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // Files under /proc report a size of 0, so the text is read whole and then split, not read in
    // a loop on atEnd().
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The field is passed with its colon. "VmHWM:  204800 kB" leaves "204800 kB" after the cut
        // and trim, and 204800 / 1024 gives 200 MiB.
        if (line.startsWith(field))
            return line.mid(static_cast<int>(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Starts the server and signs up both families on the first call; later calls return the same
// fixture.
Fixture &fixture()
{
    static Fixture *made = [] {
        auto *f = new Fixture;
        service::ServerSettings settings;
        settings.database = qEnvironmentVariable("BENCH_SERVICE_DATABASE",
                                                 QStringLiteral("sqlite:") + f->dir.filePath(QStringLiteral("sign-in.db")));
        settings.secret_file = f->dir.filePath(QStringLiteral("sign-in.secret"));
        settings.time_zone = QStringLiteral("UTC");
        settings.behind_proxy = true;
        f->server = std::make_unique<service::FamilyServer>(settings);
        const auto started = f->server->start();
        if (!started) {
            std::fprintf(stderr, "bench: %s\n", qPrintable(started.error().detail));
            std::exit(1);
        }
        f->port = started.value();
        // A database named from outside may still hold the families of an earlier run; the process
        // id keeps the names apart. The benchmark builds the same name again to sign in.
        const QString pid = QString::number(QCoreApplication::applicationPid());
        const httplib::Headers none;
        post(f->port, "/api/families",
             {{"name", "Входящие " + pid}, {"parent_name", "мама"}, {"password", "sign-in-password"}}, none);
        // Only this family's token is kept: the writers work with it and never sign in themselves.
        f->writer_token = body_of(post(f->port, "/api/families",
                                       {{"name", "Пишущие " + pid}, {"parent_name", "папа"}, {"password", "writer-password"}},
                                       none))
                              .value("token")
                              .toString();
        const httplib::Headers parent{{"Authorization", "Bearer " + f->writer_token.toStdString()}};
        f->child = body_of(post(f->port, "/api/children", {{"name", "Вова"}}, parent)).value("id").toInteger();
        return f;
    }();
    return *made;
}

void BM_SignInBurstWhileAnotherFamilyWrites(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString family = QStringLiteral("Входящие ") + QString::number(QCoreApplication::applicationPid());
    const httplib::Headers parent{{"Authorization", "Bearer " + f.writer_token.toStdString()}};
    long server_errors = 0, unanswered = 0, signed_in = 0, writes = 0, write_errors = 0;
    int burst = 0;
    for (auto _ : state) {
        // Flag and counters are made anew for each burst. The threads hold references to them, so
        // all must be joined before the loop body ends.
        std::atomic<bool> signing{true};
        std::atomic<long> burst_writes{0}, burst_write_errors{0}, burst_errors{0}, burst_ok{0}, burst_unanswered{0};
        std::vector<std::thread> threads;
        for (int w = 0; w < WRITERS; ++w) {
            threads.emplace_back([&] {
                while (signing.load()) {
                    const auto result = post(f.port, "/api/school-awards",
                                             {{"child_id", f.child}, {"description", "x"}, {"points", 1}}, parent);
                    // Counts attempts, failed ones included. A write without an answer is added to
                    // the errors too, whereas sign-ins count that case apart.
                    burst_writes.fetch_add(1);
                    if (!result || result->status >= 500)
                        burst_write_errors.fetch_add(1);
                }
            });
        }
        // Holds every parent back until the last thread is up; otherwise the first would be done
        // while others were still being created.
        std::latch start(SIGN_INS);
        std::vector<std::thread> parents;
        for (int i = 0; i < SIGN_INS; ++i) {
            // i is copied because the loop goes on changing it; burst can be a reference, as it
            // grows only after the joins. In burst 2, parent 199 gets 10.2.0.200.
            parents.emplace_back([&, i] {
                // A fresh range of addresses per burst: no earlier burst's
                // attempts count against this one.
                const httplib::Headers from{
                    {"X-Forwarded-For", "10." + std::to_string(burst % 250) + "." + std::to_string(i / 250) + "."
                                            + std::to_string(i % 250 + 1)}};
                start.arrive_and_wait();
                const auto result =
                    post(f.port, "/api/login", {{"name", family}, {"parent_name", "мама"}, {"password", "sign-in-password"}},
                         from);
                // Other answers, such as a 4xx refusal, enter no counter, so the three may add up
                // to less than 200.
                if (!result)
                    burst_unanswered.fetch_add(1);
                else if (result->status >= 500)
                    burst_errors.fetch_add(1);
                else if (result->status == 200)
                    burst_ok.fetch_add(1);
            });
        }
        // The order matters: the writers keep up the load until the last sign-in is answered, and
        // they leave their loop only once the flag is cleared, so it has to be cleared before they
        // are joined.
        for (std::thread &thread : parents)
            thread.join();
        signing = false;
        for (std::thread &thread : threads)
            thread.join();
        server_errors += burst_errors;
        unanswered += burst_unanswered;
        signed_in += burst_ok;
        writes += burst_writes;
        write_errors += burst_write_errors;
        ++burst;
    }
    // The counters are means per burst: 600 sign-ins over 3 bursts show as 200.
    const double bursts = static_cast<double>(state.iterations());
    state.counters["sign_in_5xx"] = static_cast<double>(server_errors) / bursts;
    state.counters["sign_in_unanswered"] = static_cast<double>(unanswered) / bursts;
    state.counters["signed_in"] = static_cast<double>(signed_in) / bursts;
    state.counters["writes"] = static_cast<double>(writes) / bursts;
    state.counters["write_5xx"] = static_cast<double>(write_errors) / bursts;
    // The clients run in this same process, so their threads count towards both memory figures.
    // The peak covers the process's whole life, setup included.
    state.counters["peak_rss_MiB"] = memory_mib("VmHWM:");
    state.counters["rss_after_MiB"] = memory_mib("VmRSS:");
}
// Real time, because the work is done on other threads while this one mostly waits in join().
BENCHMARK(BM_SignInBurstWhileAnotherFamilyWrites)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
