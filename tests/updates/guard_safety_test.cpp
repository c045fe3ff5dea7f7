// The update service where starts used to go wrong: a state that cannot be
// saved, packs with a damaged tree, damaged stored packs, failed bytes
// republished, stale manifests, downloads that never end, and the log.
#include "guard_harness.h"
#include "test_files.h"

#include "platform/clock.h"
#include "platform/frame_clock.h"
#include "updates/build_info.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMutex>
#include <QtEndian>

#include <cstdio>

using platform::FrameClock;

namespace {

using test_support::write_file;

// Collects what the "zelmora.updates" category says while it lives.
class UpdatesLog {
public:
    // Qt's message handler is a plain function without a user pointer, so the living instance is
    // reached through a static. One instance may exist at a time; it is registered before the
    // handler is installed, so the first message already finds it.
    UpdatesLog()
    {
        current() = this;
        _previous = qInstallMessageHandler(&UpdatesLog::handle);
    }
    ~UpdatesLog()
    {
        // The old handler returns before the pointer is cleared, so messages go straight to it
        // again.
        qInstallMessageHandler(_previous);
        current() = nullptr;
    }
    QStringList warnings() const { return _warnings; }
    QStringList infos() const { return _infos; }
    bool warned(const QString &part) const
    {
        for (const QString &w : _warnings) {
            if (w.contains(part))
                return true;
        }
        return false;
    }

private:
    static UpdatesLog *&current()
    {
        static UpdatesLog *log = nullptr;
        return log;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        UpdatesLog *log = current();
        // Messages of other categories are passed on to the previous handler; those of
        // "zelmora.updates" are kept here and not printed. That is why the tests append the
        // collected warnings to their failure texts.
        if (!log || QByteArray(context.category) != "zelmora.updates") {
            if (log && log->_previous)
                log->_previous(type, context, message);
            return;
        }
        (type == QtWarningMsg ? log->_warnings : log->_infos) << message;
    }
    QtMessageHandler _previous = nullptr;
    QStringList _warnings, _infos;
};

// A real pack whose tree is damaged: its root claims 2^31-1 children.
QByteArray damaged(QByteArray pack)
{
    // An rcc file stores the offset of its tree as a big-endian number at byte 8. A directory node
    // there holds a 4-byte name offset and 2 bytes of flags, so its child count starts at byte 6.
    // The length of the pack stays the same, and the caller's array is untouched because the
    // parameter is a copy.
    const quint32 tree = qFromBigEndian<quint32>(pack.constData() + 8);
    qToBigEndian<quint32>(0x7fffffffu, pack.data() + tree + 6);
    return pack;
}

class GuardSafety : public GuardTest {
public:
    // Revision 2 healthy (started once and reported), revision 3 staged.
    void healthy_then_staged()
    {
        // report_ready is what turns revision 2 from a pack on trial into the healthy one to fall
        // back on. Revision 3 is downloaded but not yet started, so its attempts count is still 0
        // when this returns.
        boot();
        publish_pack(2, {{"marker.txt", "r2"}});
        ASSERT_EQ(check().status, CheckStatus::staged);
        ASSERT_EQ(boot_and_mount().revision, 2);
        guard->report_ready();
        publish_pack(3, {{"marker.txt", "r3"}});
        ASSERT_EQ(check().status, CheckStatus::staged);
    }
};

// --- the state cannot be saved ---------------------------------------------

struct Unsaveable {
    const char *name;
    // Makes the state file unwritable from the next start on; the
    // returned function undoes it.
    std::function<std::function<void()>(GuardSafety &)> apply;
};

class GuardUnsaveable : public GuardSafety, public ::testing::WithParamInterface<Unsaveable> {
public:
    // A start whose state writes all fail while `broken` holds.
    MountResult start(bool broken)
    {
        // Each boot creates a new guard, so the failing writer has to be set again on every start,
        // and before the check, which may already want to save. The linked state file needs no
        // writer: there `full_disk` stays false and the disk itself refuses.
        boot();
        if (broken && full_disk)
            guard->set_state_writer([](const QString &, const UpdateState &) { return false; });
        (void)check(CheckMode::boot);
        return guard->mount_for_boot();
    }
    bool full_disk = false;
};

INSTANTIATE_TEST_SUITE_P(
    Updates, GuardUnsaveable,
    ::testing::Values(
        // The state file is a link to a name at the file system's limit
        // (255 bytes): it reads, yet no temporary name for a new version
        // fits beside it, so every save fails.
        Unsaveable{"unwritable_state_file",
                   [](GuardSafety &s) {
                       // The name is 250 characters long, so a temporary name that adds more than
                       // five goes past 255. Reading still works because opening the link follows
                       // it to the target.
                       const QString state = s.updates("state.json");
                       const QString target = s.updates(QString(250, u's'));
                       EXPECT_TRUE(QFile::rename(state, target));
                       EXPECT_TRUE(QFile::link(target, state));
                       return std::function<void()>([state, target] {
                           // Removing the path deletes the link and not its target, which frees
                           // the name for the real file to move back.
                           QFile::remove(state);
                           QFile::rename(target, state);
                       });
                   }},
        // Every write fails, as on a full disk or a read-only data folder.
        Unsaveable{"full_disk",
                   [](GuardSafety &s) {
                       // The cast is needed because `apply` is declared with the base fixture,
                       // before this class exists. It holds because the suite is instantiated for
                       // GuardUnsaveable alone.
                       static_cast<GuardUnsaveable &>(s).full_disk = true;
                       return std::function<void()>([&s] { static_cast<GuardUnsaveable &>(s).full_disk = false; });
                   }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(GuardUnsaveable, ATrialPackIsNeverMountedWithoutItsAttemptOnDisk)
{
    healthy_then_staged();
    // Applied after the setup, so the state on disk already records revision 2 as healthy and
    // revision 3 as staged with no attempts.
    const auto undo = GetParam().apply(*this);
    UpdatesLog log;
    for (int start_no = 0; start_no < 4; ++start_no) {
        const MountResult m = start(true);
        EXPECT_EQ(m.revision, 2) << "start " << start_no << ": the healthy pack, not the one on trial";
        EXPECT_EQ(marker(), "r2");
        guard->report_failed(); // nothing to roll back: the healthy pack runs
        // An attempt that cannot be recorded must not be made: a pack that crashes the app would
        // otherwise be tried at every start without the count ever rising. So the count stays 0
        // and revision 3 stays staged through all four starts.
        EXPECT_EQ(state_file().value("attempts").toInt(), 0);
        EXPECT_EQ(state_file().value("staged").toObject().value("revision").toInt(), 3);
    }
    EXPECT_TRUE(log.warned("cannot be saved")) << log.warnings().join('\n').toStdString();
    EXPECT_EQ(host.hits("/r3.pck"), 1) << "nothing is downloaded again";

    undo();
    // With saving possible again, the same staged pack gets its trial, and its first attempt is on
    // disk as soon as the mount returns.
    const MountResult m = start(false);
    EXPECT_EQ(m.revision, 3);
    EXPECT_EQ(state_file().value("attempts").toInt(), 1);
}

TEST_P(GuardUnsaveable, WithoutAHealthyPackTheBaseRunsAndNothingIsDownloaded)
{
    boot();
    publish_pack(2, {{"marker.txt", "r2"}});
    ASSERT_EQ(check().status, CheckStatus::staged);
    const auto undo = GetParam().apply(*this);
    for (int start_no = 0; start_no < 3; ++start_no) {
        // Revision 2 is staged but was never started, so it is still on trial. With no healthy
        // pack behind it, the mount answers 0 and the resource tree has no marker.
        EXPECT_EQ(start(true).revision, 0);
        EXPECT_EQ(marker(), "none");
    }
    // A newer revision is not fetched while its record could not be kept.
    publish_pack(4, {{"marker.txt", "r4"}});
    (void)start(true);
    EXPECT_EQ(host.hits("/r4.pck"), 0);
    undo();
    // This start's boot check fetches revision 4 and the mount then takes it, passing over
    // revision 2, which was staged earlier and never ran.
    EXPECT_EQ(start(false).revision, 4) << "with room again, the newest pack comes";
}

// --- structure and content -------------------------------------------------

TEST_F(GuardSafety, APackWithADamagedTreeIsRefusedLikeAHashMismatchAndNeverFetchedAgain)
{
    boot();
    UpdatesLog log;
    // The pack is damaged before it is described, so the size and hash in the manifest match the
    // bytes. The structural check is therefore what refuses it, though the status is the one for a
    // hash mismatch.
    const QJsonObject pack = pack_object("broken.pck", damaged(make_pack({{"marker.txt", "broken"}})));
    publish(manifest(2, pack));
    const CheckResult r = check();
    EXPECT_EQ(r.status, CheckStatus::hash_mismatch);
    EXPECT_EQ(guard->last_error(), "downloaded pack hash mismatch");
    EXPECT_TRUE(log.warned("structural check")) << log.warnings().join('\n').toStdString();
    EXPECT_TRUE(files_in(updates("packs")).isEmpty());
    EXPECT_TRUE(files_in(updates("tmp")).isEmpty());
    EXPECT_TRUE(state_file().value("failed_hashes").toArray().contains(pack.value("sha256")));

    // The same bytes under a new revision are not taken either.
    QJsonObject again = manifest(3, pack);
    // A higher revision alone does not reopen the case: the hash is already among the failed ones,
    // so the answer is "current" and the download count stays at 1.
    publish(again);
    EXPECT_EQ(check().status, CheckStatus::current);
    EXPECT_EQ(host.hits("/broken.pck"), 1);
    EXPECT_EQ(boot_and_mount().revision, 0);
}

TEST_F(GuardSafety, ADamagedStoredPackIsRemovedAndFetchedAgainAtTheNextCheck)
{
    boot();
    publish_pack(2, {{"marker.txt", "r2"}});
    ASSERT_EQ(check().status, CheckStatus::staged);
    ASSERT_EQ(boot_and_mount().revision, 2);
    guard->report_ready();
    // The state names the file relative to the update folder.
    const QString file = updates(state_file().value("active").toObject().value("file").toString());
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray bytes = stored.readAll();
    stored.close();
    write_file(file, damaged(bytes));

    // Mounting without a check first shows what the start finds by itself. A check in between
    // could fetch the pack again and hide the refusal.
    boot();
    EXPECT_EQ(guard->mount_for_boot().revision, 0);
    EXPECT_EQ(guard->last_error(), "stored pack failed verification");
    EXPECT_FALSE(QFile::exists(file));
    // Damage on the device says nothing against the published bytes, so their hash must not count
    // as failed here. Otherwise the device could not get revision 2 back.
    EXPECT_EQ(check().status, CheckStatus::staged) << "the same revision is fetched again";
    EXPECT_EQ(host.hits("/r2.pck"), 2);
    EXPECT_EQ(boot_and_mount().revision, 2);
    EXPECT_EQ(marker(), "r2");
}

TEST_F(GuardSafety, FailedBytesStayFailedUnderAnyRevision)
{
    boot();
    const QByteArray bytes = make_pack({{"marker.txt", "bad"}});
    const QJsonObject pack = pack_object("bad.pck", bytes);
    publish(manifest(2, pack));
    ASSERT_EQ(check().status, CheckStatus::staged);
    ASSERT_EQ(boot_and_mount().revision, 2);
    guard->report_failed();
    // The failure is reported in one start and the rollback is seen in the next. No healthy pack
    // came before revision 2, so it ends at the base, revision 0.
    const MountResult rolled = boot_and_mount();
    EXPECT_TRUE(rolled.rolled_back);
    EXPECT_EQ(rolled.revision, 0);
    EXPECT_TRUE(state_file().value("failed_hashes").toArray().contains(pack.value("sha256")));

    // Name, id, address and revision all differ from the first offer; the hash is the one thing in
    // common. No request reaches the host, so the manifest alone was enough to decide.
    publish(manifest(5, pack_object("bad-again.pck", bytes)));
    EXPECT_EQ(check().status, CheckStatus::current);
    EXPECT_EQ(host.hits("/bad-again.pck"), 0);

    publish_pack(6, {{"marker.txt", "good"}});
    EXPECT_EQ(check().status, CheckStatus::staged);
}

// --- resumption --------------------------------------------------------------

TEST_F(GuardSafety, AnInterruptedBackgroundDownloadResumesWhereItBroke)
{
    const qint64 size = 31457280; // the largest pack clients take
    const QByteArray bytes = pack_of_size(size);
    const QJsonObject pack = pack_object("big.pck", bytes);
    // The first transfer breaks at 15728640 of 31457280 bytes, under the entity tag "v1".
    host.resumable("/big.pck", bytes, "\"v1\"", size / 2, 1);
    publish(manifest(2, pack));
    boot();

    EXPECT_EQ(check().status, CheckStatus::download_failed);
    const qint64 first = host.bytes_sent("/big.pck");
    EXPECT_EQ(first, size / 2);
    // What arrived before the connection broke is kept (the last bytes in
    // flight may not have).
    const qint64 kept = QFileInfo(updates("partial/pack.part")).size();
    // Up to 1 MiB of the sent half may be missing, so the kept part lies above 14680064 bytes and
    // is at most 15728640.
    EXPECT_GT(kept, size / 2 - 1048576);
    EXPECT_LE(kept, size / 2);

    boot(); // a later start: the part survives start-up
    EXPECT_EQ(check().status, CheckStatus::staged);
    // The request must start at the length of the kept part, not at what the host sent: bytes lost
    // in flight would otherwise leave a gap. If-Range carries the old tag, so the host continues
    // the file only if it is unchanged.
    EXPECT_EQ(host.last_header("/big.pck", "Range"), QByteArray("bytes=") + QByteArray::number(kept) + "-");
    EXPECT_EQ(host.last_header("/big.pck", "If-Range"), "\"v1\"");
    const qint64 again = host.bytes_sent("/big.pck") - first;
    const double share = double(again) / double(size);
    std::printf("resumed download: %lld of %lld bytes fetched again (%.1f %%)\n", static_cast<long long>(again),
                static_cast<long long>(size), share * 100.0);
    // With the whole half kept, the share is 0.50. With a full 1 MiB lost, 16777216 of 31457280
    // bytes come again, about 0.533, which still fits.
    EXPECT_LE(share, 0.55);
    EXPECT_TRUE(files_in(updates("partial")).isEmpty());
    // The whole file's hash decided, as for any download.
    EXPECT_EQ(boot_and_mount().revision, 2);
}

TEST_F(GuardSafety, APartWhoseBytesChangedOnTheHostStartsOver)
{
    const QByteArray bytes = make_pack({{"marker.txt", "r2"}, {"filler.bin", bytes_of_size(20000)}});
    const QJsonObject pack = pack_object("p.pck", bytes);
    host.resumable("/p.pck", bytes, "\"v1\"", bytes.size() / 2, 1);
    publish(manifest(2, pack));
    boot();
    ASSERT_EQ(check().status, CheckStatus::download_failed);
    const qint64 first = host.bytes_sent("/p.pck");

    // Only the tag changes; the bytes stay the same, so the manifest's hash still fits. The host
    // cannot match "v1" and answers with the whole file, which must replace the kept part and not
    // be appended to it.
    host.resumable("/p.pck", bytes, "\"v2\"");
    EXPECT_EQ(check().status, CheckStatus::staged);
    EXPECT_EQ(host.last_header("/p.pck", "If-Range"), "\"v1\"");
    EXPECT_EQ(host.bytes_sent("/p.pck") - first, bytes.size()) << "the host sent it whole";
    EXPECT_EQ(boot_and_mount().revision, 2);
    EXPECT_EQ(marker(), "r2");
}

// --- channels ----------------------------------------------------------------

TEST_F(GuardSafety, SwitchingChannelsBackAndForthNeverStrandsTheDevice)
{
    boot();
    publish(manifest(5, pack_object("a.pck", make_pack({{"marker.txt", "stable-5"}}))));
    ASSERT_EQ(check().status, CheckStatus::staged);
    ASSERT_EQ(boot_and_mount().revision, 5);
    guard->report_ready();

    QJsonObject pilot = manifest(7, pack_object("b.pck", make_pack({{"marker.txt", "pilot-7"}})));
    // manifest() writes "stable" into this field, so it is overwritten before publish signs the
    // bytes.
    pilot.insert("channel", "pilot");
    publish(pilot, "pilot");
    guard->set_channel("pilot");
    ASSERT_EQ(check().status, CheckStatus::staged);
    ASSERT_EQ(boot_and_mount().revision, 7);
    guard->report_ready();
    EXPECT_EQ(marker(), "pilot-7");

    // Back on stable, whose revision 5 is below pilot's 7: the pilot pack
    // runs only until stable's first decision, which brings stable's back.
    guard->set_channel("stable");
    // The switch brings back stable's own revision at once, while the mounted pack stays until a
    // later start. Measured against pilot's 7, stable's 5 would look old and never be staged.
    EXPECT_EQ(state_file().value("manifest_revision").toInt(), 5);
    EXPECT_EQ(marker(), "pilot-7");
    EXPECT_EQ(check().status, CheckStatus::staged);
    EXPECT_EQ(boot_and_mount().revision, 5);
    EXPECT_EQ(marker(), "stable-5");
    guard->report_ready();
    // An older stable manifest is still refused.
    publish(manifest(4, pack_object("old.pck", make_pack({{"marker.txt", "stable-4"}}))));
    // Progress is kept per channel but still moves forward within one: 4 is below stable's 5.
    EXPECT_EQ(check().status, CheckStatus::current);

    // And pilot again: its own progress (7) was kept.
    guard->set_channel("pilot");
    EXPECT_EQ(state_file().value("manifest_revision").toInt(), 7);
    EXPECT_EQ(check().status, CheckStatus::staged);
    EXPECT_EQ(boot_and_mount().revision, 7);
    EXPECT_EQ(marker(), "pilot-7");
}

TEST_F(GuardSafety, ChannelLeftForOneWithoutAPackReturnsToTheBase)
{
    boot();
    guard->set_channel("pilot");
    QJsonObject pilot = manifest(3, pack_object("p.pck", make_pack({{"marker.txt", "pilot-3"}})));
    pilot.insert("channel", "pilot");
    publish(pilot, "pilot");
    ASSERT_EQ(check().status, CheckStatus::staged);
    ASSERT_EQ(boot_and_mount().revision, 3);
    guard->report_ready();
    guard->set_channel("stable");
    // Revision 1 has no pack and is lower than pilot's 3. It still counts, because stable is
    // judged by its own progress, and it sends the device to the base at the next start.
    publish(manifest(1));
    EXPECT_EQ(check().status, CheckStatus::base);
    EXPECT_EQ(boot_and_mount().revision, 0);
}

// --- freshness -------------------------------------------------------------

struct Freshness {
    const char *name;
    qint64 issued;  // seconds from the device clock
    qint64 expires; // seconds from the device clock; 0: no "expires_at"
    // When set, this text goes into "expires_at" as it stands and `expires` is ignored.
    const char *expires_text;
    CheckStatus status;
    const char *error;
};

class GuardFreshness : public GuardTest, public ::testing::WithParamInterface<Freshness> {};

TEST_P(GuardFreshness, StaleManifestsAreRefused)
{
    const Freshness &c = GetParam();
    const qint64 now = platform::Clock::unix_seconds();
    const auto iso = [](qint64 t) { return QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString(Qt::ISODate); };
    QJsonObject m = manifest(2, pack_object("p.pck", make_pack({{"marker.txt", "p"}})));
    m.insert("issued_at", iso(now + c.issued));
    // The test is on the pointer, so a text of any content reaches the manifest, as "soon" does.
    // The field is left out when there is no text and `expires` is 0.
    if (c.expires_text)
        m.insert("expires_at", c.expires_text);
    else if (c.expires != 0)
        m.insert("expires_at", iso(now + c.expires));
    publish(m);
    boot();
    const CheckResult r = check();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.error, c.error);
    // A stale manifest leaves nothing behind that would make it "current",
    // and does not count as a successful check for the about page.
    const bool refused = c.status == CheckStatus::rejected;
    if (refused) {
        EXPECT_EQ(state_file().value("manifest_revision").toInt(), 0);
    }
    // Two times are kept: a refused manifest moves the time of the last check but not that of the
    // last fresh one, which stays 0 here because no earlier check succeeded.
    EXPECT_EQ(guard->last_fresh_check_unix(), refused ? 0 : now);
    EXPECT_EQ(guard->last_check_unix(), now);
}

// Age alone does not make a manifest stale: 400 days without an expiry pass, while an expiry 10
// days ago does not. A device clock may lag a little, so 86340 seconds ahead is accepted and
// 172800 is refused.
INSTANTIATE_TEST_SUITE_P(
    Updates, GuardFreshness,
    ::testing::Values(Freshness{"fresh", -3600, 30 * 86400, nullptr, CheckStatus::staged, ""},
                      Freshness{"old_field_set_without_expiry", -400 * 86400, 0, nullptr, CheckStatus::staged, ""},
                      Freshness{"expired", -40 * 86400, -10 * 86400, nullptr, CheckStatus::rejected, "stale"},
                      Freshness{"expiry_empty", -86400, 0, "", CheckStatus::rejected, "fields"},
                      Freshness{"expiry_not_a_time", -86400, 0, "soon", CheckStatus::rejected, "fields"},
                      Freshness{"issued_two_days_ahead", 2 * 86400, 30 * 86400, nullptr, CheckStatus::rejected, "stale"},
                      Freshness{"issued_within_a_day", 86400 - 60, 30 * 86400, nullptr, CheckStatus::staged, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(GuardSafety, AStoredManifestPastItsExpiryStillStartsItsPack)
{
    boot();
    QJsonObject m = manifest(2, pack_object("p.pck", make_pack({{"marker.txt", "p"}})));
    const qint64 now = platform::Clock::unix_seconds();
    m.insert("expires_at", QDateTime::fromSecsSinceEpoch(now + 86400, Qt::UTC).toString(Qt::ISODate));
    publish(m);
    ASSERT_EQ(check().status, CheckStatus::staged);
    // This is 39 days past the expiry. The mount follows without a check, so the stored manifest
    // is judged and not the host's offer.
    platform::Clock::set_unix_seconds(now + 40 * 86400);
    boot();
    EXPECT_EQ(guard->mount_for_boot().revision, 2) << "expiry judges offers, not installed packs";
}

// --- deadlines and the log -------------------------------------------------

TEST(DownloadDeadline, BootGetsTheSplashBudgetBackgroundAFloorRatePlusAMinute)
{
    // The boot limit does not depend on the size. In the background it is 60 seconds plus one for
    // every 16384 bytes: 31457280 / 16384 = 1920, so 1980 in all. The divisor is a power of two,
    // which keeps these doubles exact.
    EXPECT_EQ(UpdateGuard::download_timeout(CheckMode::boot, 31457280), 10.0);
    EXPECT_EQ(UpdateGuard::download_timeout(CheckMode::background, 0), 60.0);
    EXPECT_EQ(UpdateGuard::download_timeout(CheckMode::background, 16384 * 100), 160.0);
    EXPECT_EQ(UpdateGuard::download_timeout(CheckMode::background, 31457280), 1980.0);
}

TEST_F(GuardSafety, AnInlineBootDownloadEndsAtTheSplashBudgetAndReleasesTheFlags)
{
    publish_stalled_pack();
    boot();
    UpdatesLog log;
    std::optional<CheckResult> result;
    auto task = guard->check_for_updates(CheckMode::boot).then([&](CheckResult r) { result = r; });
    // Waiting for the first 1000 bytes makes sure the transfer is running before time is moved.
    // Frames stepped earlier would not test a download in progress.
    ASSERT_TRUE(spin_until([&] { return guard->download_received() == 1000; }));
    // Frames keep coming, well inside the stall rule, never past the budget.
    for (int i = 0; i < 9; ++i)
        FrameClock::instance().step(1.0);
    // Nine steps of 1.0 and this one make 9.99 seconds, just inside the budget of 10. The next
    // step brings 10.01 and ends the download.
    FrameClock::instance().step(0.99);
    EXPECT_TRUE(guard->downloading());
    FrameClock::instance().step(0.02);
    ASSERT_TRUE(spin_until([&] { return result.has_value(); }));
    EXPECT_EQ(result->status, CheckStatus::download_failed);
    EXPECT_FALSE(guard->checking());
    EXPECT_FALSE(guard->downloading());
    EXPECT_TRUE(files_in(updates("tmp")).isEmpty());
    EXPECT_TRUE(log.warned("time limit")) << log.warnings().join('\n').toStdString();
    host.release("/slow.pck");
}

TEST_F(GuardSafety, BackgroundDownloadFailuresAreLoggedInEveryBuild)
{
    publish_stalled_pack();
    boot();
    UpdatesLog log;
    // Capturing starts before the check, so whatever it prints is included, and ends before the
    // expectations below can print anything themselves.
    testing::internal::CaptureStdout();
    std::optional<CheckResult> result;
    auto task = guard->check_for_updates().then([&](CheckResult r) { result = r; });
    ASSERT_TRUE(spin_until([&] { return guard->download_received() == 1000; }));
    FrameClock::instance().step(0.0);
    // No bytes arrive for 20.001 seconds, which ends the transfer as stalled. The time limit for
    // 4000 bytes is a little over 60 seconds, so it cannot be the cause.
    FrameClock::instance().step(20.001);
    ASSERT_TRUE(spin_until([&] { return result.has_value(); }));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result->status, CheckStatus::download_failed);
    EXPECT_TRUE(log.warned("download of revision 2 failed after 1000 of 4000 bytes (stalled)"))
        << log.warnings().join('\n').toStdString();
    EXPECT_TRUE(log.infos().contains("check mode=background status=download-failed"));
    // The test interface on standard output is what it was.
    EXPECT_EQ(out, "[UpdateGuard] check mode=background status=download-failed\n");
    host.release("/slow.pck");
}

} // namespace
