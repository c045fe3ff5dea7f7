// Backups of a family service database of 1,000 families (two parents and
// three children each, five daily rules per child with a month of tasks,
// ten school awards per child, five rewards per family: 450,000 tasks,
// about 60 MB): the online copy, the check of the copy, and a restore into
// a fresh file.
#include "service/backup.h"
#include "service/family_server.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int FAMILIES = 1000;
constexpr qint64 NOW = 1772618400;

// Rows as the service writes them, inserted directly: making 1,000
// families through the API would spend minutes on password hashing.
bool fill(const QString &path)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        ok = db.open() && db.transaction();
        QSqlQuery q(db);
        auto run = [&](const QString &sql, const QVariantList &values) {
            if (!ok)
                return qint64(0);
            q.prepare(sql);
            for (const QVariant &value : values)
                q.addBindValue(value);
            ok = q.exec();
            return q.lastInsertId().toLongLong();
        };
        for (int f = 0; f < FAMILIES && ok; ++f) {
            const qint64 family = run(QStringLiteral("INSERT INTO families (name, name_key, created_at) VALUES (?, ?, ?)"),
                                      {QStringLiteral("Семья %1").arg(f), QStringLiteral("семья %1").arg(f), NOW});
            qint64 parent = 0;
            for (int p = 0; p < 2; ++p) {
                parent = run(QStringLiteral("INSERT INTO parents (family_id, name, name_key, password_hash, created_at)"
                                            " VALUES (?, ?, ?, ?, ?)"),
                             {family, QStringLiteral("p%1").arg(p), QStringLiteral("p%1").arg(p),
                              QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$") + QString(60, QLatin1Char('x')), NOW});
                run(QStringLiteral("INSERT INTO parent_sessions (parent_id, token_hash, created_at) VALUES (?, ?, ?)"),
                    {parent, QStringLiteral("%1-%2-").arg(f).arg(p) + QString(50, QLatin1Char('h')), NOW});
            }
            for (int c = 0; c < 3; ++c) {
                const qint64 child = run(
                    QStringLiteral("INSERT INTO children (family_id, name, chores_earned, chores_spent, school_earned,"
                                   " school_spent, created_at) VALUES (?, ?, 500, 200, 100, 50, ?)"),
                    {family, QStringLiteral("c%1").arg(c), NOW});
                run(QStringLiteral("INSERT INTO devices (child_id, token_hash, created_at) VALUES (?, ?, ?)"),
                    {child, QStringLiteral("d%1-").arg(child) + QString(50, QLatin1Char('h')), NOW});
                for (int r = 0; r < 5; ++r) {
                    const qint64 rule = run(
                        QStringLiteral("INSERT INTO rules (family_id, child_id, title, points, cadence, creator_id,"
                                       " created_at) VALUES (?, ?, ?, ?, 'daily', ?, ?)"),
                        {family, child, QStringLiteral("Задача номер %1").arg(r), 5 + r, parent, NOW});
                    for (int d = 1; d <= 30; ++d)
                        run(QStringLiteral("INSERT INTO tasks (rule_id, family_id, child_id, period, status, created_at,"
                                           " submitted_at, decided_at) VALUES (?, ?, ?, ?, 'approved', ?, ?, ?)"),
                            {rule, family, child, QStringLiteral("2026-03-%1").arg(d, 2, 10, QLatin1Char('0')), NOW,
                             NOW, NOW});
                }
                for (int a = 0; a < 10; ++a)
                    run(QStringLiteral("INSERT INTO school_awards (family_id, child_id, parent_id, description, points,"
                                       " created_at) VALUES (?, ?, ?, 'контрольная', 10, ?)"),
                        {family, child, parent, NOW});
            }
            for (int w = 0; w < 5; ++w)
                run(QStringLiteral("INSERT INTO rewards (family_id, title, cost, domain, created_by, created_at)"
                                   " VALUES (?, ?, 20, 'chores', ?, ?)"),
                    {family, QStringLiteral("Награда %1").arg(w), parent, NOW});
        }
        ok = ok && db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return ok;
}

// One database for every benchmark of the run, with the schema the
// service makes.
struct Family1000 {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("family.db"));
    bool ready = false;

    Family1000()
    {
        service::FamilyServer server(path);
        if (!server.start().ok())
            return;
        server.stop();
        ready = fill(path);
    }
};

Family1000 &database()
{
    static Family1000 instance;
    return instance;
}

void BM_Backup1000Families(benchmark::State &state)
{
    Family1000 &db = database();
    if (!db.ready) {
        state.SkipWithError("could not make the database");
        return;
    }
    const QString to = db.dir.filePath(QStringLiteral("family.backup"));
    for (auto _ : state) {
        const auto copied = service::backup::copy(db.path, to);
        if (!copied.ok())
            state.SkipWithError(qPrintable(copied.error().detail));
    }
}
BENCHMARK(BM_Backup1000Families)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Check1000Families(benchmark::State &state)
{
    Family1000 &db = database();
    const QString to = db.dir.filePath(QStringLiteral("family.backup"));
    if (!db.ready || !service::backup::copy(db.path, to).ok()) {
        state.SkipWithError("could not make the backup");
        return;
    }
    for (auto _ : state) {
        if (!service::backup::verify(to).ok())
            state.SkipWithError("the check failed");
    }
}
BENCHMARK(BM_Check1000Families)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Restore1000Families(benchmark::State &state)
{
    Family1000 &db = database();
    const QString from = db.dir.filePath(QStringLiteral("family.backup"));
    if (!db.ready || !service::backup::copy(db.path, from).ok()) {
        state.SkipWithError("could not make the backup");
        return;
    }
    const QString into = db.dir.filePath(QStringLiteral("restored.db"));
    for (auto _ : state) {
        const auto restored = service::backup::restore(from, into);
        if (!restored.ok())
            state.SkipWithError(qPrintable(restored.error().detail));
    }
}
BENCHMARK(BM_Restore1000Families)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
