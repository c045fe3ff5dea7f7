// Requests per second of the family service on loopback over keep-alive
// connections: the child dashboard (a family with a week of tasks and a
// shop) and task submission. Runs on SQLite in a temporary folder;
// BENCH_SERVICE_DATABASE may name another database (postgres:...).
#include "service/family_server.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<service::FamilyServer> server;
    int port = 0;
    QString parent_token;
    std::vector<QString> child_tokens; // one per benchmark thread
    std::vector<std::vector<qint64>> tasks; // each child's current tasks
};

QJsonObject call(httplib::Client &client, const char *method, const std::string &path, const QJsonObject &body,
                 const QString &token)
{
    httplib::Headers headers;
    if (!token.isEmpty())
        headers.emplace("Authorization", "Bearer " + token.toStdString());
    const std::string text = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
    auto result = std::string_view(method) == "GET" ? client.Get(path.c_str(), headers)
                                                    : client.Post(path.c_str(), headers, text, "application/json");
    if (!result)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
}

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
            std::fprintf(stderr, "bench: %s\n", qPrintable(started.error));
            std::exit(1);
        }
        f->port = started.port;
        httplib::Client client("127.0.0.1", f->port);
        client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
        const QString family = QStringLiteral("Бенчмарковы %1").arg(QCoreApplication::applicationPid());
        f->parent_token = call(client, "POST", "/api/families",
                               {{"name", family}, {"parent_name", "мама"}, {"password", "benchmark-password"}}, {})
                              .value("token")
                              .toString();
        for (int i = 0; i < 8; ++i) {
            const qint64 child = call(client, "POST", "/api/children", {{"name", QStringLiteral("Ребёнок %1").arg(i)}},
                                      f->parent_token)
                                     .value("id")
                                     .toInteger();
            const QString key = call(client, "POST", "/api/children/" + std::to_string(child) + "/invite", {},
                                     f->parent_token)
                                    .value("key")
                                    .toString();
            const QString token = call(client, "POST", "/api/pair", {{"key", key}}, {}).value("token").toString();
            for (const char *cadence : {"daily", "weekly", "monthly"}) {
                QJsonArray titles;
                for (int t = 0; t < 4; ++t)
                    titles.append(QStringLiteral("%1 дело %2").arg(QString::fromLatin1(cadence)).arg(t));
                call(client, "POST", "/api/task-lists",
                     {{"child_id", child}, {"titles", titles}, {"cadence", cadence}, {"points", 10}}, f->parent_token);
            }
            for (int r = 0; r < 6; ++r)
                call(client, "POST", "/api/rewards",
                     {{"title", QStringLiteral("Награда %1-%2").arg(i).arg(r)}, {"cost", 50}, {"domain", "chores"}},
                     f->parent_token);
            std::vector<qint64> ids;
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
    const QString token = f.child_tokens[static_cast<size_t>(state.thread_index()) % f.child_tokens.size()];
    httplib::Headers headers{{"Authorization", "Bearer " + token.toStdString()}};
    for (auto _ : state) {
        auto result = client.Get("/api/child/dashboard", headers);
        if (!result || result->status != 200) {
            state.SkipWithError("dashboard failed");
            break;
        }
        benchmark::DoNotOptimize(result->body.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChildDashboard)->UseRealTime()->Threads(1)->Threads(8);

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
BENCHMARK(BM_Health)->UseRealTime();

// A submission, then (untimed) the parent returns the task so the next
// iteration can submit it again.
void BM_SubmitTask(benchmark::State &state)
{
    Fixture &f = fixture();
    const size_t slot = static_cast<size_t>(state.thread_index()) % f.child_tokens.size();
    httplib::Client client("127.0.0.1", f.port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    httplib::Headers child{{"Authorization", "Bearer " + f.child_tokens[slot].toStdString()}};
    httplib::Headers parent{{"Authorization", "Bearer " + f.parent_token.toStdString()}};
    const qint64 task = f.tasks[slot].front();
    const std::string submit = "/api/tasks/" + std::to_string(task) + "/submit";
    const std::string give_back = "/api/tasks/" + std::to_string(task) + "/request-changes";
    for (auto _ : state) {
        auto result = client.Post(submit.c_str(), child, "{}", "application/json");
        if (!result || result->status != 200) {
            state.SkipWithError("submit failed");
            break;
        }
        state.PauseTiming();
        client.Post(give_back.c_str(), parent, "{}", "application/json");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SubmitTask)->UseRealTime()->Threads(1)->Threads(8);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
