// Update rules speed: hashing a pack of the largest allowed size against the
// openssl command line on the same file, and the whole manifest test.
#include "test_keys.h"
#include "updates/build_info.h"
#include "updates/update_rules.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

// A 30 MiB pack-sized file, made once.
const QString &big_file()
{
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        path = dir.filePath("pack.pck");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((i * 2654435761u) >> 24);
        for (qint64 i = 0; i < UpdateRules::MAX_PACK_SIZE / block.size(); ++i)
            f.write(block);
    }
    return path;
}

long max_rss_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double openssl_seconds(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.start("openssl", {"dgst", "-sha256", path});
    p.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e9;
}

// Both sides in one loop, so the ratio compares like with like (same file,
// same page cache). "ratio" is our throughput over openssl's; the target
// is at least 0.9. "rss_growth_kib" shows that hashing does not grow with
// the file.
void BM_sha256_file_vs_openssl_dgst(benchmark::State &state)
{
    const QString &path = big_file();
    (void)UpdateRules::sha256_file(path); // warm the page cache
    const long rss_before = max_rss_kib();
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(UpdateRules::sha256_file(path));
        const double s = timer.nsecsElapsed() / 1e9;
        ours += s;
        theirs += openssl_seconds(path);
        state.SetIterationTime(s);
    }
    const double mib = UpdateRules::MAX_PACK_SIZE / double(1 << 20) * state.iterations();
    state.SetBytesProcessed(state.iterations() * UpdateRules::MAX_PACK_SIZE);
    state.counters["ours_MiBps"] = mib / ours;
    state.counters["openssl_MiBps"] = mib / theirs;
    state.counters["ratio"] = theirs / ours;
    state.counters["rss_growth_kib"] = double(max_rss_kib() - rss_before);
}
BENCHMARK(BM_sha256_file_vs_openssl_dgst)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_parse_manifest(benchmark::State &state)
{
    static TestKey key(TestKey::Type::P256);
    const QByteArray bytes = QJsonDocument(QJsonObject{
        {"schema", 2}, {"package_name", BuildInfo::PACKAGE_NAME}, {"channel", "stable"}, {"revision", 3},
        {"issued_at", "2026-01-01T00:00:00Z"}, {"min_app_version_code", 1}, {"max_app_version_code", 99},
        {"engine", UpdateRules::engine_tag()},
        {"pack", QJsonObject{{"id", "p"}, {"size", 10}, {"sha256", QString(64, u'0')},
                             {"url", UpdateRules::PACK_PREFIX + "3-00000000.pck"}}},
    }).toJson();
    const QByteArray sig = key.sign(bytes);
    ManifestContext ctx;
    ctx.package_name = BuildInfo::PACKAGE_NAME;
    ctx.channel = "stable";
    ctx.version_code = BuildInfo::VERSION_CODE;
    ctx.engine = UpdateRules::engine_tag();
    ctx.keys = {PublicKey::from_pem(key.public_pem())};
    for (auto _ : state) {
        const ParseResult r = UpdateRules::parse_manifest(bytes, sig, ctx);
        if (!r) {
            state.SkipWithError("manifest refused");
            break;
        }
        benchmark::DoNotOptimize(r.value());
    }
}
BENCHMARK(BM_parse_manifest)->Unit(benchmark::kMicrosecond);

// What every start pays for its state file, and for saving after a change.
void BM_load_and_save_state(benchmark::State &state)
{
    QJsonObject s = UpdateRules::default_state(BuildInfo::VERSION_CODE).to_json();
    QJsonArray failed;
    for (int i = 1; i <= 20; ++i)
        failed.append(i);
    s.insert("failed_revisions", failed);
    s.insert("active", QJsonObject{{"revision", 21}, {"file", "packs/21-aaaaaaaa.pck"},
                                   {"notes", QJsonObject{{"ru", QJsonObject{{"kid", "Привет"}}}}}});
    const QByteArray bytes = UpdateRules::state_json(s);
    for (auto _ : state) {
        const UpdateState loaded = UpdateRules::state_from_bytes(bytes, BuildInfo::VERSION_CODE);
        benchmark::DoNotOptimize(UpdateRules::state_json(loaded.to_json()));
    }
}
BENCHMARK(BM_load_and_save_state)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
