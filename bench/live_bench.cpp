// Live dashboards against the family service executable on loopback (its
// own process, SQLite in a temporary directory):
//   BM_ChangeOnSecondParentsScreen/change:0|1  Through the API, 50 times
//       one after another, Mom assigns a task (0) or Ира's device sends one
//       of hers for checking (1); each time, how long until Dad's client has
//       rebuilt its tasks tab with the new task in it (median_ms, p95_ms,
//       max_ms, from sending Mom's request), and how much of it passed
//       before his change watch heard of it (notice_median_ms,
//       notice_p95_ms); the rest is the dashboard's reload and rebuild.
//   BM_IdleParentDashboard/live:1|0/frames:1|0  Dad's family tab left
//       alone, with live updates on and off: requests the client sent, bytes
//       each way (counted on the wire by a relay in front of the service)
//       and the client's CPU time (the process's, less the relay's thread).
//       frames:1 has the frame clock ticking as in the app; frames:0 stops
//       it, so what is left is the screen's own cost.
// The idle cases run ZELMORA_LIVE_IDLE_SECONDS each (600, ten minutes, when
// unset). The client runs on Qt's offscreen platform without the island.
#include "card_bench.h"
#include "counting_proxy.h"
#include "family/app.h"
#include "family/child_client_link.h"
#include "platform/frame_clock.h"
#include "platform/json_util.h"
#include "support/screen_probe.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <cmath>
#include <sys/resource.h>
#include <vector>

namespace {

using client::Method;

constexpr int CHANGES = 50;

double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int idle_seconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("ZELMORA_LIVE_IDLE_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : 600;
}

void run_for_msec(int msec)
{
    QEventLoop loop;
    QTimer::singleShot(msec, &loop, &QEventLoop::quit);
    loop.exec();
}

template <typename Pred>
bool run_until(Pred done, int safety_ms = 30'000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.hasExpired(safety_ms))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The family service executable, started on a free port.
class ServiceProcess {
public:
    ~ServiceProcess()
    {
        if (_process.state() == QProcess::NotRunning)
            return;
        _process.terminate();
        if (!_process.waitForFinished(5000))
            _process.kill();
        _process.waitForFinished(1000);
    }

    // Empty on success, else what went wrong.
    QString start(const QString &directory)
    {
        const QString program = qEnvironmentVariableIsSet("ZELMORA_SERVICE_BIN")
                                    ? qEnvironmentVariable("ZELMORA_SERVICE_BIN")
                                    : QStringLiteral(ZELMORA_SERVICE_PROGRAM);
        _process.setProgram(program);
        _process.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--database"),
                               QStringLiteral("sqlite:") + directory + QStringLiteral("/family.db"),
                               QStringLiteral("--quiet")});
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start();
        if (!_process.waitForStarted(5000))
            return program + QStringLiteral(" did not start");
        const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:(\\d+))"));
        QByteArray said;
        QElapsedTimer waited;
        waited.start();
        while (!waited.hasExpired(15'000)) {
            _process.waitForReadyRead(200);
            said += _process.readAll();
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(said));
            if (match.hasMatch()) {
                url = match.captured(1);
                port = match.captured(2).toInt();
                return {};
            }
            if (_process.state() == QProcess::NotRunning)
                break;
        }
        return QStringLiteral("the service did not say where it listens: ") + QString::fromUtf8(said);
    }

    QString url;
    int port = 0;

private:
    QProcess _process;
};

// One call of the family service, waited for.
struct Answer {
    int status = 0;
    QJsonObject body;
};

Answer call(client::ServiceLink &link, const QString &url, Method method, const QString &path, const QString &token,
            const QJsonObject &payload = {})
{
    Answer answer;
    QEventLoop loop;
    const bool sent = link.send(method, url, path, token, payload, &loop, [&](int status, const QByteArray &body) {
        answer.status = status;
        answer.body = platform::json::parse_object(body).value_or(QJsonObject{});
        loop.quit();
    });
    if (sent)
        loop.exec();
    return answer;
}

// Mom's family "Ивановы" with a child and Dad joined by key; answers Mom's
// token and the child's id, or an empty token when a step was refused.
struct Family {
    QString mom_token;
    qint64 child_id = 0;
    QString error;
};

Family make_family(const QString &url)
{
    client::ServiceLink link;
    Family family;
    const Answer created = call(link, url, Method::Post, QStringLiteral("/api/families"), {},
                                {{"name", "Ивановы"}, {"parent_name", "Мама"}, {"password", "0123456789"}});
    family.mom_token = created.body.value(QStringLiteral("token")).toString();
    const Answer child = call(link, url, Method::Post, QStringLiteral("/api/children"), family.mom_token, {{"name", "Ира"}});
    const Answer invite = call(link, url, Method::Post, QStringLiteral("/api/parent-invites"), family.mom_token);
    const Answer joined = call(link, url, Method::Post, QStringLiteral("/api/parents/join"), {},
                               {{"key", invite.body.value(QStringLiteral("key")).toString()},
                                {"name", "Папа"},
                                {"password", "9876543210"}});
    const Answer board = call(link, url, Method::Get, QStringLiteral("/api/parent/dashboard"), family.mom_token);
    const QJsonArray children = board.body.value(QStringLiteral("children")).toArray();
    if (!children.isEmpty())
        family.child_id = children.first().toObject().value(QStringLiteral("id")).toInteger();
    if (created.status != 200 && created.status != 201)
        family.error = QStringLiteral("creating the family: %1").arg(created.status);
    else if (child.status >= 300 || joined.status >= 300 || family.child_id == 0)
        family.error = QStringLiteral("setting up the family: %1 %2 %3").arg(child.status).arg(joined.status).arg(board.status);
    return family;
}

class LiveApp : public App {
public:
    explicit LiveApp(bool live) : App(World::NoIsland) { live_updates = live; }
    using App::_switch_tab;
};

// Dad signs in on the client's own screens; answers whether his dashboard
// came.
bool sign_in_dad(LiveApp &app, const QString &url)
{
    using client_test::button_with;
    KitButton *parent = button_with(app.content, QStringLiteral("Я родитель"));
    if (!parent)
        return false;
    parent->click();
    app.server_input->setText(url);
    app.family_field->setText(QStringLiteral("Ивановы"));
    app.parent_name_field->setText(QStringLiteral("Папа"));
    app.password_field->setText(QStringLiteral("9876543210"));
    KitButton *sign_in = button_with(app.content, QStringLiteral("Войти"));
    if (!sign_in)
        return false;
    sign_in->click();
    return run_until([&] { return app.requests_in_flight() == 0; }) && app.screen_kind() == ScreenKind::Parent;
}

double percentile(std::vector<double> sorted, double share)
{
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank.
    const size_t rank = size_t(std::ceil(share * double(sorted.size())));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

// Ира's device paired by a key Mom asks for; answers the child's token.
QString pair_child(const QString &url, const Family &family)
{
    client::ServiceLink link;
    const Answer invite = call(link, url, Method::Post, QStringLiteral("/api/children/%1/invite").arg(family.child_id),
                               family.mom_token);
    const Answer paired = call(link, url, Method::Post, QStringLiteral("/api/pair"), {},
                               {{"key", invite.body.value(QStringLiteral("key")).toString()}});
    return paired.body.value(QStringLiteral("token")).toString();
}

int count_of(const QStringList &texts, const QString &text)
{
    return int(std::count(texts.begin(), texts.end(), text));
}

// The change made each time: through the API, by Mom or by Ира's device.
enum class Change { MomAssigns, ChildSubmits };

// Sends change `i` and answers whether Dad's screen shows it now.
struct ChangeStep {
    std::function<void(int i, std::function<void(bool taken)> answered)> send;
    std::function<bool(int i, const QStringList &dad_sees)> shown;
};

ChangeStep change_step(Change change, const QString &url, const Family &family, client::ServiceLink &link,
                       LiveApp &dad, QString &setup_error)
{
    const auto answered_by = [](std::function<void(bool)> answered) {
        return [answered](int status, const QByteArray &) { answered(status >= 200 && status <= 299); };
    };
    if (change == Change::MomAssigns) {
        return {[&, url, family, answered_by](int i, std::function<void(bool)> answered) {
                    link.send(Method::Post, url, QStringLiteral("/api/task-lists"), family.mom_token,
                              {{"child_id", family.child_id},
                               {"titles", QJsonArray{QStringLiteral("Дело %1").arg(i + 1)}},
                               {"cadence", "daily"},
                               {"points", 5}},
                              &dad, answered_by(answered));
                },
                [](int i, const QStringList &sees) { return sees.contains(QStringLiteral("Дело %1").arg(i + 1)); }};
    }
    // The child's fifty tasks are assigned first; each change sends one of
    // them for checking, and Dad's tab gains its approval card.
    const QString child_token = pair_child(url, family);
    QStringList titles;
    for (int i = 0; i < CHANGES; ++i)
        titles.append(QStringLiteral("Дело %1").arg(i + 1));
    const Answer assigned = call(link, url, Method::Post, QStringLiteral("/api/task-lists"), family.mom_token,
                                 {{"child_id", family.child_id},
                                  {"titles", QJsonArray::fromStringList(titles)},
                                  {"cadence", "daily"},
                                  {"points", 5}});
    const Answer board = call(link, url, Method::Get, QStringLiteral("/api/child/dashboard"), child_token);
    auto ids = std::make_shared<std::vector<qint64>>();
    for (const QJsonValue &task : board.body.value(QStringLiteral("tasks")).toArray())
        ids->push_back(task.toObject().value(QStringLiteral("id")).toInteger());
    if (child_token.isEmpty() || assigned.status >= 300 || int(ids->size()) < CHANGES)
        setup_error = QStringLiteral("the child's tasks could not be set up: %1 %2").arg(assigned.status).arg(ids->size());
    return {[&, url, child_token, ids, answered_by](int i, std::function<void(bool)> answered) {
                link.send(Method::Post, url, QStringLiteral("/api/tasks/%1/submit").arg((*ids)[size_t(i)]), child_token,
                          {}, &dad, answered_by(answered));
            },
            [](int i, const QStringList &sees) { return count_of(sees, QStringLiteral("+5 · Ира")) == i + 1; }};
}

void BM_ChangeOnSecondParentsScreen(benchmark::State &state)
{
    const auto change = Change(state.range(0));
    platform::FrameClock::instance().start();
    for (auto _ : state) {
        QTemporaryDir directory;
        ServiceProcess service;
        if (const QString error = service.start(directory.path()); !error.isEmpty()) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        const Family family = make_family(service.url);
        if (!family.error.isEmpty()) {
            state.SkipWithError(family.error.toStdString().c_str());
            return;
        }
        client::ServiceLink link;
        LiveApp dad(true);
        QString setup_error;
        const ChangeStep step = change_step(change, service.url, family, link, dad, setup_error);
        if (!setup_error.isEmpty()) {
            state.SkipWithError(setup_error.toStdString().c_str());
            return;
        }
        dad.resize(540, 960);
        dad.show();
        dad.start();
        if (!sign_in_dad(dad, service.url)) {
            state.SkipWithError("Dad could not sign in");
            return;
        }
        dad._switch_tab(1);
        // His first poll has come back and the next one waits on the service.
        run_for_msec(500);

        std::vector<double> latencies;
        std::vector<double> notices;
        QElapsedTimer since_sent;
        double notice_ms = -1;
        QObject::connect(&dad.change_watch(), &client::ChangeWatch::changed, &dad, [&] {
            if (notice_ms < 0)
                notice_ms = double(since_sent.nsecsElapsed()) / 1e6;
        });
        for (int i = 0; i < CHANGES; ++i) {
            bool answered = false;
            bool taken = false;
            notice_ms = -1;
            int checked = dad.screens_built();
            since_sent.start();
            step.send(i, [&](bool ok) {
                answered = true;
                taken = ok;
            });
            double latency_ms = -1;
            // A screen is looked at only when one was built.
            const bool seen = run_until([&] {
                if (dad.screens_built() == checked)
                    return false;
                checked = dad.screens_built();
                if (!step.shown(i, client_test::label_texts(dad.content)))
                    return false;
                latency_ms = double(since_sent.nsecsElapsed()) / 1e6;
                return true;
            });
            if (!seen || !run_until([&] { return answered; }) || !taken) {
                state.SkipWithError("a change did not reach Dad's screen");
                return;
            }
            latencies.push_back(latency_ms);
            notices.push_back(notice_ms);
            // Changes come apart, as a family's do.
            run_for_msec(200);
        }
        state.counters["changes"] = double(latencies.size());
        state.counters["median_ms"] = percentile(latencies, 0.5);
        state.counters["p95_ms"] = percentile(latencies, 0.95);
        state.counters["max_ms"] = *std::max_element(latencies.begin(), latencies.end());
        state.counters["min_ms"] = *std::min_element(latencies.begin(), latencies.end());
        state.counters["notice_median_ms"] = percentile(notices, 0.5);
        state.counters["notice_p95_ms"] = percentile(notices, 0.95);
    }
}
// change:0 Mom assigns a task; change:1 Ира's device sends one for checking.
BENCHMARK(BM_ChangeOnSecondParentsScreen)
    ->ArgName("change")
    ->Arg(int(Change::MomAssigns))
    ->Arg(int(Change::ChildSubmits))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_IdleParentDashboard(benchmark::State &state)
{
    const bool live = state.range(0) != 0;
    auto &frames = platform::FrameClock::instance();
    if (state.range(1) != 0)
        frames.start();
    else
        frames.stop();
    for (auto _ : state) {
        QTemporaryDir directory;
        ServiceProcess service;
        if (const QString error = service.start(directory.path()); !error.isEmpty()) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        const Family family = make_family(service.url);
        if (!family.error.isEmpty()) {
            state.SkipWithError(family.error.toStdString().c_str());
            return;
        }
        CountingProxy relay(service.port);
        if (!relay.start()) {
            state.SkipWithError("the relay could not listen");
            return;
        }
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(relay.port());
        LiveApp dad(live);
        dad.resize(540, 960);
        dad.show();
        dad.start();
        if (!sign_in_dad(dad, url)) {
            state.SkipWithError("Dad could not sign in");
            return;
        }
        // Past the sign-in and the first poll.
        run_for_msec(1000);

        relay.reset();
        const double cpu_before = process_cpu_seconds() - relay.cpu_seconds();
        QElapsedTimer wall;
        wall.start();
        run_for_msec(idle_seconds() * 1000);
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        const double cpu = process_cpu_seconds() - relay.cpu_seconds() - cpu_before;
        const CountingProxy::Counts counts = relay.counts();

        state.counters["seconds"] = seconds;
        state.counters["requests"] = double(counts.requests);
        state.counters["bytes_sent"] = double(counts.bytes_sent);
        state.counters["bytes_received"] = double(counts.bytes_received);
        state.counters["cpu_ms"] = 1000.0 * cpu;
        state.counters["cpu_percent"] = 100.0 * cpu / seconds;
        state.counters["screens_built"] = dad.screens_built();
    }
}
BENCHMARK(BM_IdleParentDashboard)
    ->ArgNames({"live", "frames"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The client's files (sessions, settings) go to a folder of the run's
    // own, not to the user's.
    QTemporaryDir home;
    if (home.isValid()) {
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    }
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zelmora"));
    QCoreApplication::setApplicationName(QStringLiteral("zelmora-bench"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
