// Requests per second of the family service on loopback over keep-alive
// connections: both dashboards (a family with a week of tasks and a shop),
// the 304 a dashboard answers while nothing changed, and task submission. Runs on SQLite in a temporary folder;
// BENCH_SERVICE_DATABASE may name another database (postgres:...).
#include "service/family_server.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Index i of child_tokens and tasks belongs to the same child, so a benchmark thread that takes
// slot i gets a token together with the tasks that token may submit. The one parent token covers
// the family all eight children are in.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<service::FamilyServer> server;
    int port = 0;
    QString parent_token;
    std::vector<QString> child_tokens; // one per benchmark thread
    std::vector<std::vector<qint64>> tasks; // each child's current tasks
};

// No answer from the service gives an empty object, and the HTTP status is not looked at. A
// refusal therefore shows up as missing fields, which value() turns into an empty string or 0.
// Anything other than "GET" is sent as a POST.
QJsonObject call(httplib::Client &client, const char *method, const std::string &path, const QJsonObject &body,
                 const QString &token)
{
    httplib::Headers headers;
    if (!token.isEmpty())
        headers.emplace("Authorization", "Bearer " + token.toStdString());
    const std::string text = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
    // The string_view makes this compare the text; two const char pointers would compare
    // addresses.
    auto result = std::string_view(method) == "GET" ? client.Get(path.c_str(), headers)
                                                    : client.Post(path.c_str(), headers, text, "application/json");
    if (!result)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
}

// Built once for the whole process. Several benchmark threads may come here together: C++ lets one
// of them run the initialiser while the others wait. Callers ask for it before their timed loop,
// so the set-up stays out of the figures. The object is never deleted, so the server keeps running
// from one benchmark to the next.
Fixture &fixture()
{
    static Fixture *made = [] {
        auto *f = new Fixture;
        service::ServerSettings settings;
        settings.database = qEnvironmentVariable("BENCH_SERVICE_DATABASE",
                                                 QStringLiteral("sqlite:") + f->dir.filePath(QStringLiteral("bench.db")));
        settings.time_zone = QStringLiteral("UTC");
        settings.secret_file = f->dir.filePath(QStringLiteral("bench.secret"));
        f->server = std::make_unique<service::FamilyServer>(settings);
        const auto started = f->server->start();
        if (!started) {
            // There is no benchmark state here to report the error through, so the process ends.
            std::fprintf(stderr, "bench: %s\n", qPrintable(started.error().detail));
            std::exit(1);
        }
        f->port = started.value();
        httplib::Client client("127.0.0.1", f->port);
        client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
        // The process id keeps family names apart when BENCH_SERVICE_DATABASE names a database
        // that outlives the run.
        const QString family = QStringLiteral("Бенчмарковы %1").arg(QCoreApplication::applicationPid());
        f->parent_token = call(client, "POST", "/api/families",
                               {{"name", family}, {"parent_name", "мама"}, {"password", "benchmark-password"}}, {})
                              .value("token")
                              .toString();
        // Eight children match the largest thread count below, Threads(8), so each of eight
        // threads can act as a different child.
        for (int i = 0; i < 8; ++i) {
            const qint64 child = call(client, "POST", "/api/children", {{"name", QStringLiteral("Ребёнок %1").arg(i)}},
                                      f->parent_token)
                                     .value("id")
                                     .toInteger();
            // Pairing takes two steps: the parent's token obtains a key for this child, and the
            // key alone, sent without a token, is exchanged for the child's own token.
            const QString key = call(client, "POST", "/api/children/" + std::to_string(child) + "/invite", {},
                                     f->parent_token)
                                    .value("key")
                                    .toString();
            const QString token = call(client, "POST", "/api/pair", {{"key", key}}, {}).value("token").toString();
            // Three cadences of four titles make 12 tasks for a child, 96 for the family.
            for (const char *cadence : {"daily", "weekly", "monthly"}) {
                QJsonArray titles;
                for (int t = 0; t < 4; ++t)
                    titles.append(QStringLiteral("%1 дело %2").arg(QString::fromLatin1(cadence)).arg(t));
                call(client, "POST", "/api/task-lists",
                     {{"child_id", child}, {"titles", titles}, {"cadence", cadence}, {"points", 10}}, f->parent_token);
            }
            // The request names no child, so the rewards add up over the outer loop: 8 times 6
            // gives a shop of 48. The index i in the title keeps them distinct.
            for (int r = 0; r < 6; ++r)
                call(client, "POST", "/api/rewards",
                     {{"title", QStringLiteral("Награда %1-%2").arg(i).arg(r)}, {"cost", 50}, {"domain", "chores"}},
                     f->parent_token);
            std::vector<qint64> ids;
            // The ids are read back through the child's own dashboard, after the task lists were
            // made. BM_SubmitTask later takes the first of them, so the list must not be empty.
            for (const QJsonValue &task : call(client, "GET", "/api/child/dashboard", {}, token).value("tasks").toArray())
                ids.push_back(task.toObject().value("id").toInteger());
            f->child_tokens.push_back(token);
            f->tasks.push_back(ids);
        }
        return f;
    }();
    return *made;
}

void BM_ChildDashboard(benchmark::State &state)
{
    Fixture &f = fixture();
    httplib::Client client("127.0.0.1", f.port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    // The modulo keeps the index in range if more threads than children are ever asked for;
    // threads then share children.
    const QString token = f.child_tokens[static_cast<size_t>(state.thread_index()) % f.child_tokens.size()];
    httplib::Headers headers{{"Authorization", "Bearer " + token.toStdString()}};
    for (auto _ : state) {
        auto result = client.Get("/api/child/dashboard", headers);
        if (!result || result->status != 200) {
            state.SkipWithError("dashboard failed");
            // SkipWithError does not leave a range-for loop by itself, so the break is needed.
            break;
        }
        // Keeps the compiler from treating the unread body as dead.
        benchmark::DoNotOptimize(result->body.data());
    }
    state.SetItemsProcessed(state.iterations());
}
// Real time is used because a client thread spends most of a request blocked on its socket; its
// CPU time would make the rate look far too high.
BENCHMARK(BM_ChildDashboard)->UseRealTime()->Threads(1)->Threads(8);

// Unlike the child case, each thread sends the same token, so eight connections read one and the
// same dashboard.
void BM_ParentDashboard(benchmark::State &state)
{
    Fixture &f = fixture();
    httplib::Client client("127.0.0.1", f.port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    httplib::Headers headers{{"Authorization", "Bearer " + f.parent_token.toStdString()}};
    for (auto _ : state) {
        auto result = client.Get("/api/parent/dashboard", headers);
        if (!result || result->status != 200) {
            state.SkipWithError("dashboard failed");
            break;
        }
        benchmark::DoNotOptimize(result->body.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParentDashboard)->UseRealTime()->Threads(1)->Threads(8);

// One kept-alive connection that sends GETs and reads their answers as
// HTTP has them: a 304 carries no Content-Length and no body (httplib's
// client of this Debian release would wait for one).
class RawClient {
public:
    // The socket blocks, so get() can simply wait for its bytes. A connect that fails is noticed
    // in the first get(), whose send fails and which then returns 0.
    explicit RawClient(int port)
    {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        // Small requests go out at once instead of being held back by Nagle's algorithm, which
        // would add to the round trip.
        const int one = 1;
        ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~RawClient() { ::close(_fd); }

    // The status, and the ETag into *etag when asked; 0 when the connection failed.
    int get(const std::string &path, const std::string &fields, std::string *etag = nullptr)
    {
        // Each line in `fields` must bring its own "\r\n"; the final one here is the blank line
        // that ends the head. Empty `fields` is fine.
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n";
        // MSG_NOSIGNAL turns a connection closed by the server into an error return; otherwise
        // SIGPIPE would end the process.
        if (::send(_fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return 0;
        size_t head_end;
        // The buffer is searched before reading, since an earlier recv may already have brought
        // the head.
        while ((head_end = _buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!fill())
                return 0;
        }
        const std::string head = _buffer.substr(0, head_end);
        // "HTTP/1.1 " is nine characters long, so for "HTTP/1.1 304 Not Modified" atoi starts at
        // the 3 and stops at the space, giving 304.
        const int status = std::atoi(head.c_str() + 9);
        // Stays 0 when the header is absent, which is how a 304 finishes without waiting for a
        // body. The 16 below is the length of "Content-Length: ".
        size_t body = 0;
        if (const size_t at = head.find("Content-Length: "); at != std::string::npos)
            body = std::stoul(head.substr(at + 16));
        if (etag) {
            // The value runs from after the six characters of "ETag: " to the end of its line. If
            // it is the last header, find gives npos, the length becomes huge, and substr stops at
            // the end of the head.
            const size_t at = head.find("ETag: ");
            *etag = at == std::string::npos ? std::string() : head.substr(at + 6, head.find("\r\n", at) - at - 6);
        }
        // The whole answer is head, four characters of blank line, and body: with head_end 150 and
        // a body of 20 the loop reads until 174 bytes are there.
        while (_buffer.size() < head_end + 4 + body) {
            if (!fill())
                return 0;
        }
        // Exactly one answer is removed. A body left behind would be taken for the start of the
        // next answer.
        _buffer.erase(0, head_end + 4 + body);
        return status;
    }

private:
    // One blocking read appended to the buffer. False means the server closed the connection or
    // the read failed; get() then returns 0.
    bool fill()
    {
        char chunk[16384];
        const ssize_t got = ::recv(_fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        _buffer.append(chunk, static_cast<size_t>(got));
        return true;
    }

    int _fd = -1;
    // Bytes received but not yet used. Between successful calls of get() it starts at an answer
    // boundary.
    std::string _buffer;
};

// A dashboard that has not changed since the client's copy: 304, no body.
// Compare with BM_HealthSameClient, the plain round trip through the same
// client, in the same run.
void dashboard_not_modified(benchmark::State &state, const char *path, const QString &token)
{
    // The first request, outside the timed loop, fetches the full dashboard for its ETag; the loop
    // then sends that tag back unchanged. It relies on nobody changing the family meanwhile,
    // because a change would bring a 200 and end the run.
    Fixture &f = fixture();
    RawClient client(f.port);
    const std::string auth = "Authorization: Bearer " + token.toStdString() + "\r\n";
    std::string etag;
    if (client.get(path, auth, &etag) != 200 || etag.empty()) {
        state.SkipWithError("no ETag: a service without change counter");
        return;
    }
    const std::string fields = auth + "If-None-Match: " + etag + "\r\n";
    for (auto _ : state) {
        // A lost connection (0) ends the loop here too.
        if (client.get(path, fields) != 304) {
            state.SkipWithError("not a 304");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_HealthSameClient(benchmark::State &state)
{
    // Each thread opens a connection of its own, as RawClient keeps one buffer and cannot be
    // shared.
    RawClient client(fixture().port);
    for (auto _ : state) {
        if (client.get("/healthz", std::string()) != 200) {
            state.SkipWithError("health failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HealthSameClient)->UseRealTime()->Threads(1)->Threads(8);

void BM_ChildDashboardNotModified(benchmark::State &state)
{
    Fixture &f = fixture();
    dashboard_not_modified(state, "/api/child/dashboard",
                           f.child_tokens[static_cast<size_t>(state.thread_index()) % f.child_tokens.size()]);
}
BENCHMARK(BM_ChildDashboardNotModified)->UseRealTime()->Threads(1)->Threads(8);

void BM_ParentDashboardNotModified(benchmark::State &state)
{
    dashboard_not_modified(state, "/api/parent/dashboard", fixture().parent_token);
}
// No Threads call, so this one runs on a single thread.
BENCHMARK(BM_ParentDashboardNotModified)->UseRealTime();

// The floor under both: one round trip with a trivial query.
void BM_Health(benchmark::State &state)
{
    Fixture &f = fixture();
    httplib::Client client("127.0.0.1", f.port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    for (auto _ : state) {
        auto result = client.Get("/healthz");
        if (!result || result->status != 200) {
            state.SkipWithError("health failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Health)->UseRealTime()->Threads(1)->Threads(8);

// A submission, then (untimed) the parent returns the task so the next
// iteration can submit it again.
void BM_SubmitTask(benchmark::State &state)
{
    Fixture &f = fixture();
    // The slot picks both the token and the task, so with up to eight threads no two submit the
    // same task.
    const size_t slot = static_cast<size_t>(state.thread_index()) % f.child_tokens.size();
    httplib::Client client("127.0.0.1", f.port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    httplib::Headers child{{"Authorization", "Bearer " + f.child_tokens[slot].toStdString()}};
    httplib::Headers parent{{"Authorization", "Bearer " + f.parent_token.toStdString()}};
    // One task is used for the whole run; each iteration submits it and has it returned.
    const qint64 task = f.tasks[slot].front();
    const std::string submit = "/api/tasks/" + std::to_string(task) + "/submit";
    const std::string give_back = "/api/tasks/" + std::to_string(task) + "/request-changes";
    for (auto _ : state) {
        auto result = client.Post(submit.c_str(), child, "{}", "application/json");
        if (!result || result->status != 200) {
            state.SkipWithError("submit failed");
            break;
        }
        // The return goes over the same connection but with the parent's token, and must be
        // finished before the next submit.
        state.PauseTiming();
        client.Post(give_back.c_str(), parent, "{}", "application/json");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SubmitTask)->UseRealTime()->Threads(1)->Threads(8);

// Long-polls: FAMILIES families (BENCH_WAIT_FAMILIES, default 1000) with
// three devices each waiting on /api/changes, and one change a second to
// one family. Each iteration is one change: its time is the slowest wake
// of the changed family's waiters; "stray" counts answers to waiters of
// other families (0 when they stay asleep); "rss_mb" and "cpu_per_s" are
// the process's resident memory and CPU seconds per wall second while the
// waiters wait. The waiters run on one epoll thread of raw sockets.
struct Waiter {
    // One waiting device. `since` is the last counter it was told, `received` gathers an answer
    // that may come in pieces, and `answered` is when its latest counter was read. The socket is
    // non-blocking and is closed at the end of BM_ChangesWake.
    int fd = -1;
    size_t family = 0;
    qint64 since = 0;
    std::string received;
    std::chrono::steady_clock::time_point answered{};
};

// Members are destroyed in reverse order, so the server goes before the folder that holds its
// database.
struct WaitFixture {
    QTemporaryDir dir;
    std::unique_ptr<service::FamilyServer> server;
    int port = 0;
    std::vector<QString> tokens; // one parent token per family
    std::vector<qint64> children;
};

// The socket is non-blocking, so connect usually returns while the connection is still being made.
// Nothing waits for it here; send_wait repeats its send until the socket takes the bytes. The
// caller owns the descriptor.
int connect_loopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    return fd;
}

void send_wait(Waiter &waiter, const WaitFixture &f)
{
    const std::string request = "GET /api/changes?since=" + std::to_string(waiter.since) + "&wait=30 HTTP/1.1\r\nHost: x\r\n"
        + "Authorization: Bearer " + f.tokens[waiter.family].toStdString() + "\r\n\r\n";
    size_t sent = 0;
    // A non-blocking send may take part of the request or nothing, so the rest is offered again
    // from `sent` after yielding.
    while (sent < request.size()) {
        const ssize_t n = ::send(waiter.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else
            std::this_thread::yield();
    }
}

// The counter in a complete answer; -1 while it is incomplete, -2 for a
// complete answer without one (a refusal, 503 when the workers are full).
qint64 answered_change(const std::string &received)
{
    // Completeness is judged by Content-Length. With the blank line at 80 and the body
    // {"change":7}, 12 characters, the answer is complete at 96 bytes and the result is 7.
    const size_t head = received.find("\r\n\r\n");
    const size_t length = received.find("Content-Length: ");
    if (head == std::string::npos || length == std::string::npos)
        return -1;
    if (received.size() < head + 4 + std::stoul(received.substr(length + 16)))
        return -1;
    // The search starts at the end of the head, so header text cannot match. The 9 is the length
    // of "change" with its quotes and colon.
    const size_t at = received.find("\"change\":", head);
    return at == std::string::npos ? -2 : std::stoll(received.substr(at + 9));
}

// Linux gives VmRSS in kB, so "VmRSS: 204800 kB" becomes 200. The result is 0 when the line cannot
// be found.
double rss_mb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// User plus system time of the whole process. Service and waiters share this process, so the
// figure covers both.
double cpu_seconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_ChangesWake(benchmark::State &state)
{
    // The integer value is 0 when the variable is unset or not a number, so those cases, like a
    // negative number, fall back to 1000.
    const size_t families = static_cast<size_t>(qEnvironmentVariableIntValue("BENCH_WAIT_FAMILIES") > 0
                                                    ? qEnvironmentVariableIntValue("BENCH_WAIT_FAMILIES")
                                                    : 1000);
    constexpr size_t DEVICES = 3;
    WaitFixture f;
    service::ServerSettings settings;
    settings.database = QStringLiteral("sqlite:") + f.dir.filePath(QStringLiteral("wait.db"));
    settings.time_zone = QStringLiteral("UTC");
    // Waiting requests hold no worker: a few serve them all. Every waiter
    // comes from 127.0.0.1 here, unlike phones.
    settings.threads = 8;
    settings.limits.max_connections_per_address = 0;
    // Families sign up from addresses of their own (the sign-up limit is
    // per address), given as a proxy would.
    settings.behind_proxy = true;
    f.server = std::make_unique<service::FamilyServer>(settings);
    const auto started = f.server->start();
    if (!started) {
        state.SkipWithError(qPrintable(started.error().detail));
        return;
    }
    f.port = started.value();
    // Sized before the threads start: each thread writes only the elements of the indexes it drew,
    // and the vectors never grow, so no lock is needed.
    f.tokens.resize(families);
    f.children.resize(families);
    {
        std::atomic<size_t> next{0};
        std::vector<std::thread> makers;
        for (int t = 0; t < 8; ++t) {
            makers.emplace_back([&] {
                httplib::Client client("127.0.0.1", f.port);
                client.set_keep_alive(true);
                // fetch_add hands each index to one thread; a thread ends when it draws an index
                // past the last family.
                for (size_t i; (i = next.fetch_add(1)) < families;) {
                    // 250 families share each third number: family 0 gets 0 and 1 as its last two,
                    // family 249 gets 0 and 250, family 250 gets 1 and 1. The third number stays
                    // within 255 up to 64000 families.
                    const std::string address = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
                    const std::string body = QJsonDocument(QJsonObject{{"name", QStringLiteral("Ждущие %1").arg(i)},
                                                                       {"parent_name", "мама"},
                                                                       {"password", "benchmark-password"}})
                                                 .toJson(QJsonDocument::Compact)
                                                 .toStdString();
                    // A busy service (503) is asked again, as a phone would.
                    for (int attempt = 0; attempt < 20 && f.tokens[i].isEmpty(); ++attempt) {
                        // Up to 20 tries with 100 ms after each failure, so about two seconds of
                        // pauses before a family is given up and its token stays empty.
                        auto created = client.Post("/api/families", httplib::Headers{{"X-Forwarded-For", address}}, body,
                                                   "application/json");
                        if (created && created->status == 201)
                            f.tokens[i] = QJsonDocument::fromJson(QByteArray::fromStdString(created->body))
                                              .object()
                                              .value("token")
                                              .toString();
                        else
                            std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                    f.children[i] = call(client, "POST", "/api/children", {{"name", "Ребёнок"}}, f.tokens[i]).value("id").toInteger();
                }
            });
        }
        for (std::thread &maker : makers)
            maker.join();
    }
    // Read after the joins, when no thread writes the tokens any more. No waiter socket is open
    // yet, so returning here leaves none behind.
    if (std::any_of(f.tokens.begin(), f.tokens.end(), [](const QString &token) { return token.isEmpty(); })) {
        state.SkipWithError("a family could not be made");
        return;
    }

    // The vector keeps its size from here on, because epoll events refer to waiters by index.
    std::vector<Waiter> waiters(families * DEVICES);
    const int epoll = ::epoll_create1(0);
    httplib::Client control("127.0.0.1", f.port);
    for (size_t i = 0; i < waiters.size(); ++i) {
        Waiter &w = waiters[i];
        // Three neighbours share a family: waiters 6, 7 and 8 belong to family 2. The timed loop
        // relies on this layout to find them again.
        w.family = i / DEVICES;
        // The present counter is fetched before waiting, so that changes made during set-up are
        // not answered as news.
        w.since = call(control, "GET", "/api/changes", {}, f.tokens[w.family]).value("change").toInteger();
        w.fd = connect_loopback(f.port);
        // The index comes back with each event and leads straight to the waiter. The registration
        // is level-triggered, so unread bytes are reported again.
        epoll_event event{EPOLLIN, {.u64 = i}};
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, w.fd, &event);
    }
    for (Waiter &w : waiters)
        send_wait(w, f);

    // Reads whatever arrived; answers of `family` count as wakes, others
    // as strays; every answered waiter waits again with the new counter.
    int stray = 0;
    int refused = 0;
    // A `family` of SIZE_MAX matches no waiter, so `woken` is then left alone. At most 256 sockets
    // are handled in a call; others that are ready come up in the next one. A failed epoll_wait
    // gives -1 and the loop is skipped.
    const auto pump = [&](size_t family, size_t *woken, int timeout_ms) {
        epoll_event events[256];
        const int ready = ::epoll_wait(epoll, events, 256, timeout_ms);
        for (int e = 0; e < ready; ++e) {
            Waiter &w = waiters[events[e].data.u64];
            char buffer[4096];
            // Reads until the socket has nothing more, which a non-blocking recv reports as -1.
            for (ssize_t n; (n = ::recv(w.fd, buffer, sizeof buffer, 0)) > 0;)
                w.received.append(buffer, static_cast<size_t>(n));
            const qint64 change = answered_change(w.received);
            if (change == -1)
                continue;
            // Clearing loses nothing: a waiter has one request open at a time, so no bytes of a
            // next answer can follow yet.
            w.received.clear();
            if (change == -2) {
                // The waiter asks again with its old counter, so a change it missed is still
                // reported to it.
                ++refused;
                send_wait(w, f);
                continue;
            }
            // The time of reading, so answers handled earlier in the same batch add to it
            // slightly.
            w.answered = std::chrono::steady_clock::now();
            if (w.family == family)
                ++*woken;
            else if (change != w.since)
                ++stray;
            // Waiting with the old counter would ask again for a change already seen. An answer
            // with an unchanged counter, from a wait that ran out, is not a stray.
            w.since = change;
            send_wait(w, f);
        }
    };

    // A fixed seed picks the same sequence of families in each run with the same family count.
    std::mt19937 random(42);
    double slowest = 0, total = 0;
    int changes = 0;
    // Taken after sign-up and connecting, so that work stays out of cpu_per_s.
    const double cpu_before = cpu_seconds();
    const auto wall_before = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const size_t family = random() % families;
        // The clock starts before the change is sent. The call below blocks this thread, which
        // also reads the waiters, so a wake time includes at least that whole round trip.
        const auto sent = std::chrono::steady_clock::now();
        call(control, "POST", "/api/school-awards", {{"child_id", f.children[family]}, {"description", ""}, {"points", 1}},
             f.tokens[family]);
        size_t woken = 0;
        // Ends when the three devices have answered or five seconds have passed.
        while (woken < DEVICES && std::chrono::steady_clock::now() - sent < std::chrono::seconds(5))
            pump(family, &woken, 50);
        double latest = 0;
        // The reverse of family = i / DEVICES: family 4 has waiters 12, 13 and 14. A device that
        // did not answer still holds an older time, which gives a negative difference, so an
        // incomplete wake is set to the full five seconds below.
        for (size_t d = 0; d < DEVICES; ++d)
            latest = std::max(latest, std::chrono::duration<double>(waiters[family * DEVICES + d].answered - sent).count());
        if (woken < DEVICES)
            latest = 5;
        // Reported by hand, so the quiet rest of the second is not counted as wake time.
        state.SetIterationTime(latest);
        slowest = std::max(slowest, latest);
        total += latest;
        ++changes;
        // The rest of the second, with everyone asleep.
        while (std::chrono::steady_clock::now() - sent < std::chrono::seconds(1))
            pump(SIZE_MAX, &woken, 50);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    state.counters["waiters"] = static_cast<double>(waiters.size());
    state.counters["wake_max_ms"] = slowest * 1000;
    // Seconds are averaged and turned into milliseconds: 0.1 s over 20 changes gives 5. Without a
    // change the result is 0 instead of a division by zero.
    state.counters["wake_mean_ms"] = changes ? total / changes * 1000 : 0;
    state.counters["stray"] = stray;
    state.counters["refused"] = refused;
    // Read while the waiters are still connected, so their cost is included.
    state.counters["rss_mb"] = rss_mb();
    state.counters["cpu_per_s"] = (cpu_seconds() - cpu_before) / wall;
    for (Waiter &w : waiters)
        ::close(w.fd);
    ::close(epoll);
    f.server->stop();
}
// The count is fixed because each round lasts at least a second but reports just its wake time;
// left to choose, the library would repeat rounds until those short times added up. Twenty rounds
// take at least 20 seconds.
BENCHMARK(BM_ChangesWake)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Takes the library's own flags out of argv before the benchmarks run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
