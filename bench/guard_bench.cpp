// Update service speed and memory: a pack of the largest allowed size
// (30 MiB) fetched from a loopback updates host, hashed, stored and staged,
// and the boot verification of that stored pack beside a raw hash of the
// same file. "peak_growth_mib" is how far the process's peak resident size
// rose above its size before the download; it must stay far below the pack.
#include "http_fixture.h"
#include "platform/data_dir.h"
#include "platform/resource_tree.h"
#include "test_keys.h"
#include "updates/build_info.h"
#include "updates/update_guard.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Resident set size and its high-water mark, in KiB.
qint64 status_kib(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Resets the high-water mark to the current size (Linux 4.0 and later).
void reset_peak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

struct Host {
    HttpFixture http;
    TestKey key{TestKey::Type::P256};
    QString pack_path;
    QString keys_dir;

    Host()
    {
        pack_path = scratch().filePath(QStringLiteral("big.pck"));
        QFile f(pack_path);
        f.open(QIODevice::WriteOnly);
        QCryptographicHash sha(QCryptographicHash::Sha256);
        QByteArray block(1 << 20, '\0');
        for (qint64 n = 0; n < UpdateRules::MAX_PACK_SIZE / block.size(); ++n) {
            for (int i = 0; i < block.size(); ++i)
                block[i] = char(((n << 20) + i) * 2654435761u >> 24);
            f.write(block);
            sha.addData(block);
        }
        f.close();
        http.serve_file(QStringLiteral("big.pck"), pack_path);

        const QJsonObject manifest{
            {"schema", 2}, {"package_name", BuildInfo::PACKAGE_NAME}, {"channel", "stable"}, {"revision", 7},
            {"issued_at", "2026-02-01T00:00:00Z"}, {"min_app_version_code", 1},
            {"max_app_version_code", BuildInfo::VERSION_CODE}, {"engine", UpdateRules::engine_tag()},
            {"pack", QJsonObject{{"id", "big"}, {"size", UpdateRules::MAX_PACK_SIZE},
                                 {"sha256", QString::fromLatin1(sha.result().toHex())},
                                 {"url", http.url("big.pck")}}}};
        const QByteArray bytes = QJsonDocument(manifest).toJson();
        http.serve(QStringLiteral("stable/manifest.json"), bytes);
        http.serve(QStringLiteral("stable/manifest.json.sig"), key.sign(bytes));

        keys_dir = scratch().filePath(QStringLiteral("keys"));
        QDir().mkpath(keys_dir);
        QFile pem(keys_dir + QStringLiteral("/pack-k1.pub.pem"));
        pem.open(QIODevice::WriteOnly);
        pem.write(key.public_pem());
        qputenv("ZELMORA_UPDATES_TEST_BASE", http.base_url().toUtf8());
        qputenv("ZELMORA_UPDATES_TEST_KEYS", keys_dir.toUtf8());
    }
};

Host &host()
{
    static Host h;
    return h;
}

void BM_download_verify_stage_30MiB(benchmark::State &state)
{
    host();
    qint64 peak_growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(platform::DataDir::path(QStringLiteral("updates"))).removeRecursively();
        auto guard = std::make_unique<UpdateGuard>();
        guard->start();
        const qint64 before = status_kib("VmRSS:");
        reset_peak();
        state.ResumeTiming();

        const auto result = finish(guard->check_for_updates(CheckMode::background));

        state.PauseTiming();
        peak_growth = qMax(peak_growth, status_kib("VmHWM:") - before);
        if (!result || result->status != CheckStatus::staged)
            state.SkipWithError("the pack was not staged");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * UpdateRules::MAX_PACK_SIZE);
    state.counters["peak_growth_mib"] = double(peak_growth) / 1024.0;
}
BENCHMARK(BM_download_verify_stage_30MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

// The boot-time check of a stored pack (stored manifest and signature,
// size, full hash) beside the hash alone: the difference is the cost of
// everything but hashing.
void BM_boot_verification_vs_raw_hash(benchmark::State &state)
{
    host();
    QDir(platform::DataDir::path(QStringLiteral("updates"))).removeRecursively();
    auto guard = std::make_unique<UpdateGuard>();
    guard->start();
    const auto staged = finish(guard->check_for_updates(CheckMode::background));
    if (!staged || staged->status != CheckStatus::staged) {
        state.SkipWithError("the pack was not staged");
        return;
    }
    const QJsonObject record = guard->state().staged.toObject();
    const QString file = guard->root() + record.value(QStringLiteral("file")).toString();

    double verify_s = 0;
    double hash_s = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(guard->verify_record(record));
        verify_s += t.nsecsElapsed() / 1e9;
        t.restart();
        benchmark::DoNotOptimize(UpdateRules::sha256_file(file));
        hash_s += t.nsecsElapsed() / 1e9;
    }
    state.counters["verify_ms"] = verify_s * 1000.0 / double(state.iterations());
    state.counters["raw_hash_ms"] = hash_s * 1000.0 / double(state.iterations());
    state.counters["verify_over_hash"] = hash_s > 0 ? verify_s / hash_s : 0;
}
BENCHMARK(BM_boot_verification_vs_raw_hash)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // The loopback host reaches the update service through its test
    // variables, which only a development build reads; elsewhere the
    // update service would ask the real host.
    if (!BuildInfo::DEVELOPMENT) {
        std::fprintf(stderr, "bench_guard: skipped: it needs the update service's test variables, which only a"
                             " development build reads (configure with -DZELMORA_DEVELOPMENT=ON)\n");
        return 0;
    }
    // Keep the benchmark's updates directory out of the user's data.
    qputenv("XDG_DATA_HOME", scratch().filePath(QStringLiteral("data")).toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelmora-bench"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
