/*
 * Runs an update service against a local host whose manifests are signed with one key shared by
 * the whole run. SetUp fixes the clock, empties the update folder, writes the public key file and
 * sets the environment before a guard exists. Tests then publish content, built up through
 * pack_object, manifest and publish, and call boot with check, or boot_and_mount. Booting again
 * leaves the files on disk, so the state of one simulated start carries over to the next.
 */
#include "guard_harness.h"

#include "platform/clock.h"
#include "platform/data_dir.h"
#include "platform/resource_tree.h"
#include "rcc_pack.h"
#include "updates/build_info.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace {

const TestKey &shared_key()
{
    // Key generation is slow for RSA; one P-256 key serves the whole run.
    static TestKey key(TestKey::Type::P256);
    return key;
}

} // namespace

void GuardTest::SetUp()
{
    platform::Clock::set_manual(1'700'000'000);
    platform::ResourceTree::unmount_all();
    QDir(updates()).removeRecursively();

    const QString keys = scratch.filePath(QStringLiteral("keys"));
    QDir().mkpath(keys);
    QFile pem(keys + QStringLiteral("/pack-k1.pub.pem"));
    ASSERT_TRUE(pem.open(QIODevice::WriteOnly));
    pem.write(shared_key().public_pem());
    // Closing flushes the buffered PEM, so the key file is complete before a guard starts.
    pem.close();

    qputenv("ZELMORA_UPDATES_TEST_BASE", host.base_url().toUtf8());
    qputenv("ZELMORA_UPDATES_TEST_KEYS", keys.toUtf8());
    qunsetenv("ZELMORA_UPDATES_TEST_QUIT");
}

void GuardTest::TearDown()
{
    guard.reset();
    platform::ResourceTree::unmount_all();
    QDir(updates()).removeRecursively();
    platform::Clock::set_real();
    qunsetenv("ZELMORA_UPDATES_TEST_BASE");
    qunsetenv("ZELMORA_UPDATES_TEST_KEYS");
    qunsetenv("ZELMORA_UPDATES_TEST_QUIT");
}

UpdateGuard &GuardTest::boot()
{
    // Assigning the new guard directly would construct it while the old one still lives, so the
    // old one is destroyed first.
    guard.reset();
    platform::ResourceTree::unmount_all();
    guard = std::make_unique<UpdateGuard>();
    guard->start();
    return *guard;
}

MountResult GuardTest::boot_and_mount()
{
    boot();
    (void)check(CheckMode::boot);
    return guard->mount_for_boot();
}

CheckResult GuardTest::check(CheckMode mode)
{
    auto result = finish(guard->check_for_updates(mode));
    EXPECT_TRUE(result.has_value()) << "check never ended";
    // A check that never ends marks the test failed and yields a default result, so callers can
    // read the fields regardless.
    return result.value_or(CheckResult{});
}

QJsonObject GuardTest::manifest(int revision, const std::optional<QJsonObject> &pack) const
{
    // Revision 5 is issued at 2023-10-05T10:00:00Z; revision 40 is capped to day 28, which keeps
    // the date valid.
    QJsonObject m{
        {"schema", 2},
        {"package_name", BuildInfo::PACKAGE_NAME},
        {"channel", "stable"},
        {"revision", revision},
        // Before the tests' device clock (2023-11-14): a manifest issued
        // ahead of the device is stale.
        {"issued_at", QStringLiteral("2023-10-%1T10:00:00Z").arg(qMin(revision, 28), 2, 10, QLatin1Char('0'))},
        {"min_app_version_code", 1},
        {"max_app_version_code", BuildInfo::VERSION_CODE + 5},
        {"engine", UpdateRules::engine_tag()},
    };
    if (pack)
        m.insert(QStringLiteral("pack"), *pack);
    return m;
}

QJsonObject GuardTest::pack_object(const QString &name, const QByteArray &bytes, qint64 declared_size)
{
    host.serve(name, bytes);
    // "r2.pck" gets the id "pack-r2". A declared size of zero or more may contradict the bytes,
    // while the hash still describes what is served.
    return QJsonObject{
        {"id", "pack-" + name.section(u'.', 0, 0)},
        {"size", declared_size < 0 ? bytes.size() : declared_size},
        {"sha256", QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())},
        {"url", host.url(name)},
    };
}

void GuardTest::publish(const QJsonObject &manifest, const QString &channel)
{
    // The signature covers these exact bytes, so they are serialised once for both files.
    // `channel` picks the path alone; the manifest's own "channel" field must already match.
    const QByteArray bytes = QJsonDocument(manifest).toJson();
    host.serve(channel + QStringLiteral("/manifest.json"), bytes, 200, "application/json");
    host.serve(channel + QStringLiteral("/manifest.json.sig"), shared_key().sign(bytes));
}

QJsonObject GuardTest::publish_pack(int revision, const QList<QPair<QString, QByteArray>> &files,
                                    const QJsonObject &notes)
{
    QJsonObject m = manifest(revision, pack_object(QStringLiteral("r%1.pck").arg(revision), make_pack(files)));
    if (!notes.isEmpty())
        m.insert(QStringLiteral("notes"), notes);
    publish(m);
    return m;
}

void GuardTest::publish_stalled_pack()
{
    const QByteArray bytes = pack_of_size(4000);
    const QJsonObject pack = pack_object(QStringLiteral("slow.pck"), bytes);
    host.stall(QStringLiteral("/slow.pck"), bytes.left(1000), bytes.mid(1000));
    publish(manifest(2, pack));
}

QByteArray GuardTest::make_pack(const QList<QPair<QString, QByteArray>> &files)
{
    // The counter gives each call its own source folder, so no pack picks up files of an earlier
    // one.
    const QString src = scratch.filePath(QStringLiteral("pack-src-%1").arg(++_packs_made));
    const QString out = src + QStringLiteral(".pck");
    const QString why = test_support::build_pack(src, files, out);
    EXPECT_TRUE(why.isEmpty()) << why.toStdString();
    QFile pack(out);
    EXPECT_TRUE(pack.open(QIODevice::ReadOnly));
    return pack.readAll();
}

QByteArray GuardTest::pack_of_size(qint64 size)
{
    const auto noise = [](qint64 n) {
        QByteArray out(n, Qt::Uninitialized);
        // The fixed start value makes the noise identical on every run.
        quint32 x = 2463534242u;
        for (qint64 i = 0; i < n; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            out[i] = char(x & 0xff);
        }
        return out;
    };
    // The pack's own bytes (header, tree, name) do not depend on the
    // file's length: measure them once, then fill up to the size.
    const qint64 overhead = make_pack({{"filler.bin", noise(100)}}).size() - 100;
    // If the 100-byte probe gave a 350-byte pack, the overhead would be 250 and a 4000-byte pack
    // would need 3750 bytes of noise. `size` must not be below the overhead.
    const QByteArray pack = make_pack({{"filler.bin", noise(size - overhead)}});
    EXPECT_EQ(pack.size(), size);
    return pack;
}

QByteArray GuardTest::bytes_of_size(qint64 size, char seed)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        out[i] = char(seed + (i * 31) % 97);
    return out;
}

QString GuardTest::updates(const QString &relative) const
{
    return platform::DataDir::path(QStringLiteral("updates/")) + relative;
}

QJsonObject GuardTest::state_file() const
{
    QFile f(updates(QStringLiteral("state.json")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A missing or unparsable file gives an empty object, whose numbers read as 0.
    return QJsonDocument::fromJson(f.readAll()).object();
}

QStringList GuardTest::files_in(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QString GuardTest::marker() const
{
    return QString::fromUtf8(platform::ResourceTree::read(QStringLiteral("marker.txt")).value_or("none"));
}
