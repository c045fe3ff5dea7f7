// The update service across simulated starts of the app: mounting, health
// reports, rollback, storage upkeep, reset, notes, channel and offer.
#include "guard_harness.h"
#include "test_files.h"

#include "platform/clock.h"
#include "platform/frame_clock.h"
#include "platform/resource_tree.h"
#include "updates/build_info.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

using platform::FrameClock;

namespace {

bool has_revision(const QJsonValue &list, int revision)
{
    for (const QJsonValue &v : list.toArray())
        if (v.toInt() == revision)
            return true;
    return false;
}

using test_support::write_file;

// Stages revision 2, then starts it once and reports it healthy.
class GuardBootTest : public GuardTest {
public:
    // Publishes a pack whose marker.txt holds mark and downloads it; nothing is mounted until a
    // later start, after which marker() reads mark. A failed ASSERT here leaves only this helper,
    // so the calling test carries on.
    void stage(int revision, const QString &mark, const QJsonObject &notes = {})
    {
        publish_pack(revision, {{"marker.txt", mark.toUtf8()}}, notes);
        ASSERT_EQ(check().status, CheckStatus::staged);
    }
};

// Revision 0 stands for the version built into the app. It goes through the same healthy report as
// a pack, and no attempt is left counted.
TEST_F(GuardBootTest, FirstStartEverMountsNothingAndReportsBaseHealthy)
{
    boot();
    const MountResult m = guard->mount_for_boot();
    EXPECT_EQ(m.revision, 0);
    EXPECT_FALSE(m.rolled_back);
    EXPECT_FALSE(guard->has_pack());
    guard->report_ready();
    EXPECT_EQ(state_file().value("healthy_revision").toInt(), 0);
    EXPECT_EQ(state_file().value("attempts").toInt(), 0);
}

TEST_F(GuardBootTest, StagedPackStartsAtTheNextStartAndBecomesHealthy)
{
    boot();
    stage(2, "r2");
    EXPECT_EQ(marker(), "none") << "a staged pack waits for the next start";

    testing::internal::CaptureStdout();
    const MountResult m = boot_and_mount();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.revision, 2);
    EXPECT_FALSE(m.rolled_back);
    EXPECT_EQ(marker(), "r2");
    EXPECT_EQ(guard->pack_revision(), 2);
    EXPECT_EQ(guard->mounted_record().value("revision").toInt(), 2);
    EXPECT_NE(out.find("[UpdateGuard] mounted revision=2 rolled_back=false attempts=1\n"), std::string::npos) << out;
    EXPECT_EQ(state_file().value("attempts").toInt(), 1) << "counted and saved before the healthy report";
    EXPECT_TRUE(state_file().value("staged").isNull());
    EXPECT_EQ(state_file().value("active").toObject().value("revision").toInt(), 2);

    testing::internal::CaptureStdout();
    guard->report_ready();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[UpdateGuard] ready revision=2\n"), std::string::npos);
    EXPECT_EQ(state_file().value("healthy_revision").toInt(), 2);
    EXPECT_EQ(state_file().value("attempts").toInt(), 0);

    // A second report in the same run changes nothing.
    guard->reset_to_base();
    guard->report_ready();
    // After the reset the healthy revision is 0 while pack 2 is still mounted. Had the second
    // report taken effect it would have written 2 again, so 0 shows it was ignored.
    EXPECT_EQ(state_file().value("healthy_revision").toInt(), 0);

    EXPECT_EQ(boot_and_mount().revision, 0);
}

// Revision 2 is on trial until a report arrives: the first start saves attempts 1, the second 2,
// and the third finds the limit reached. With no previous pack to return to, it falls to the base
// version, revision 0.
TEST_F(GuardBootTest, PackWhoseFirstTwoStartsNeverReportReadyIsRolledBackAtTheThird)
{
    boot();
    stage(2, "r2");
    EXPECT_EQ(boot_and_mount().revision, 2);
    EXPECT_EQ(boot_and_mount().revision, 2);
    EXPECT_EQ(state_file().value("attempts").toInt(), 2);

    const MountResult third = boot_and_mount();
    EXPECT_TRUE(third.rolled_back);
    EXPECT_TRUE(guard->rolled_back());
    EXPECT_EQ(third.revision, 0);
    EXPECT_EQ(marker(), "none");
    EXPECT_TRUE(has_revision(state_file().value("failed_revisions"), 2));

    // The failed revision is not taken again from the same manifest.
    guard->report_ready();
    EXPECT_EQ(check().status, CheckStatus::current);
    EXPECT_TRUE(files_in(updates("packs")).isEmpty()) << "clean-up after the healthy report";
}

// A pack that fails to load need not use up its starts. The report raises attempts straight to the
// limit, and the usual rollback at the next start does the rest.
TEST_F(GuardBootTest, ReportFailedRollsBackToTheHealthyPreviousPackAtTheNextStart)
{
    boot();
    stage(2, "r2");
    boot_and_mount();
    // Revision 2 has to be healthy before 3 replaces it; a pack still on trial would not be kept
    // as the previous one.
    guard->report_ready();
    stage(3, "r3");
    EXPECT_EQ(boot_and_mount().revision, 3);
    EXPECT_EQ(state_file().value("previous").toObject().value("revision").toInt(), 2);

    testing::internal::CaptureStdout();
    guard->report_failed();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[UpdateGuard] load failed revision=3\n"), std::string::npos);
    EXPECT_EQ(state_file().value("attempts").toInt(), UpdateGuard::MAX_ATTEMPTS);

    const MountResult next = boot_and_mount();
    EXPECT_TRUE(next.rolled_back);
    EXPECT_EQ(next.revision, 2);
    EXPECT_EQ(marker(), "r2");
    EXPECT_TRUE(has_revision(state_file().value("failed_revisions"), 3));
}

// There is no trial to end for the base version or for a pack already healthy. Comparing whole
// state files catches a change in any field.
TEST_F(GuardBootTest, ReportFailedForBaseOrHealthyPackChangesNothing)
{
    boot();
    guard->mount_for_boot();
    const QJsonObject base_state = state_file();
    guard->report_failed();
    EXPECT_EQ(state_file(), base_state);

    stage(2, "r2");
    boot_and_mount();
    guard->report_ready();
    const QJsonObject healthy = state_file();
    guard->report_failed();
    EXPECT_EQ(state_file(), healthy);
}

// A file damaged on disk says nothing about the revision as published, so the mount is refused and
// the previous pack takes over, but 3 stays off the failed list.
TEST_F(GuardBootTest, OneChangedByteRefusesTheMountWithoutMarkingItFailed)
{
    boot();
    stage(2, "r2");
    boot_and_mount();
    guard->report_ready();
    stage(3, "r3");
    boot_and_mount();
    guard->report_ready();
    const QString file = updates(state_file().value("active").toObject().value("file").toString());

    QFile pack(file);
    ASSERT_TRUE(pack.open(QIODevice::ReadWrite));
    QByteArray bytes = pack.readAll();
    // Flipping one bit keeps the length, so the file size cannot give the change away.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
    pack.seek(0);
    pack.write(bytes);
    pack.close();

    const MountResult m = boot_and_mount();
    EXPECT_EQ(m.revision, 2) << "the previous pack still verifies";
    EXPECT_EQ(marker(), "r2");
    EXPECT_EQ(guard->last_error(), "stored pack failed verification");
    EXPECT_FALSE(has_revision(state_file().value("failed_revisions"), 3));
    EXPECT_TRUE(state_file().value("previous").isNull());

    guard->report_ready();
    EXPECT_FALSE(QFile::exists(file)) << "the changed pack goes with the next clean-up";
}

// The stored manifest is verified as well as the pack. Revision 2 is still in the staged slot when
// its manifest is overwritten, so the start promotes it, refuses it, and with no previous record
// leaves the active slot empty.
TEST_F(GuardBootTest, ChangedStoredManifestWithNoPreviousRunsTheBaseVersion)
{
    boot();
    stage(2, "r2");
    const QString manifest = updates(state_file().value("staged").toObject().value("manifest_file").toString());
    write_file(manifest, "{\"schema\": 2}");
    EXPECT_EQ(boot_and_mount().revision, 0);
    EXPECT_TRUE(state_file().value("active").isNull());
    EXPECT_EQ(guard->last_error(), "stored pack failed verification");
}

// Bytes that are no resource pack never reach the mount now: the
// structural check refuses them at download, by their hash.
TEST_F(GuardBootTest, PackThatCannotBeMountedIsMarkedFailed)
{
    // The manifest is properly published, but the bytes are no pack. The first check records their
    // hash as failed, and a second check of the same manifest ends as current with the hit count
    // still at 1.
    boot();
    const QJsonObject junk = pack_object("junk.pck", bytes_of_size(3000));
    publish(manifest(2, junk));
    ASSERT_EQ(check().status, CheckStatus::hash_mismatch);
    EXPECT_TRUE(state_file().value("failed_hashes").toArray().contains(junk.value("sha256")));
    EXPECT_TRUE(files_in(updates("packs")).isEmpty());
    const MountResult m = boot_and_mount();
    EXPECT_EQ(m.revision, 0);
    EXPECT_EQ(check().status, CheckStatus::current);
    EXPECT_EQ(host.hits("/junk.pck"), 1) << "failed bytes are not fetched again";
    EXPECT_TRUE(state_file().value("active").isNull());
    EXPECT_EQ(state_file().value("attempts").toInt(), 0);
}

// The clean-up keeps what the state refers to and removes the rest of packs and manifests, a
// leftover .tmp included. The tmp folder is left alone, because a download may be using it.
TEST_F(GuardBootTest, HealthyReportCleansUpUnreferencedFilesOnly)
{
    boot();
    stage(2, "r2");
    boot_and_mount();
    write_file(updates("packs/1-deadbeef.pck"), "old");
    write_file(updates("manifests/1-deadbeef.json"), "{}");
    write_file(updates("manifests/2-x.json.tmp"), "left by a crash");
    write_file(updates("tmp/5-cafebabe.pck"), "a download of this run");
    guard->report_ready();

    const QJsonObject active = state_file().value("active").toObject();
    // mid(6) cuts the leading "packs/", as files_in lists bare names.
    EXPECT_EQ(files_in(updates("packs")), QStringList{active.value("file").toString().mid(6)});
    // The two are the active pack's manifest and its signature.
    EXPECT_EQ(files_in(updates("manifests")).size(), 2);
    EXPECT_TRUE(QFile::exists(updates(active.value("manifest_file").toString())));
    EXPECT_TRUE(QFile::exists(updates(active.value("sig_file").toString())));
    EXPECT_EQ(files_in(updates("tmp")), QStringList{"5-cafebabe.pck"});
}

// The reset empties the slots and the folders but keeps manifest_revision at 2. Without that mark
// the host's revision 2 would look new and be downloaded again at the next check.
TEST_F(GuardBootTest, ResetToBaseRemovesPacksAndTheSameRevisionStaysCurrent)
{
    boot();
    stage(2, "r2");
    boot_and_mount();
    guard->report_ready();
    guard->reset_to_base();
    EXPECT_TRUE(guard->has_pack()) << "the mounted pack runs on until the app closes";
    EXPECT_EQ(guard->pack_revision(), 2);
    EXPECT_TRUE(files_in(updates("packs")).isEmpty());
    EXPECT_TRUE(files_in(updates("manifests")).isEmpty());
    const QJsonObject s = state_file();
    EXPECT_TRUE(s.value("active").isNull());
    EXPECT_EQ(s.value("healthy_revision").toInt(), 0);
    EXPECT_EQ(s.value("manifest_revision").toInt(), 2);

    EXPECT_EQ(boot_and_mount().revision, 0);
    EXPECT_FALSE(guard->has_pack());
    EXPECT_EQ(check().status, CheckStatus::current);
}

TEST_F(GuardBootTest, DisabledServiceMountsNothingButStillRecordsTheHealthyBase)
{
    boot();
    stage(2, "r2");
    // The service has to be on for the staging, so the variable is unset afterwards and a fresh
    // start picks up the change.
    qunsetenv("ZELMORA_UPDATES_TEST_BASE");
    boot();
    write_file(updates("packs/1-deadbeef.pck"), "old");
    const QJsonObject before = state_file();
    EXPECT_EQ(guard->mount_for_boot().revision, 0);
    // Unchanged state means the staged record was not promoted and no attempt was counted.
    EXPECT_EQ(state_file(), before);
    guard->report_ready();
    EXPECT_EQ(state_file().value("healthy_revision").toInt(), 0);
    EXPECT_FALSE(QFile::exists(updates("packs/1-deadbeef.pck")));
    // has_pack() is true with nothing mounted, since a staged record counts too; the clean-up
    // spares that pack while it removes the stray one.
    EXPECT_TRUE(guard->has_pack()) << "the staged pack is kept";
}

// Time moves by hand through FrameClock. The quit falls due 0.999 + 0.001 = 1 second after the
// report, but the held check postpones it; once the check has ended it comes after another 0.199 +
// 0.001 = 0.2 seconds. A further 5 seconds must not bring a second one.
TEST_F(GuardBootTest, TestQuitComesOneSecondAfterReadyAndNotDuringACheck)
{
    qputenv("ZELMORA_UPDATES_TEST_QUIT", "1");
    boot();
    int quits = 0;
    guard->set_quit_handler([&] { ++quits; });
    guard->mount_for_boot();
    host.hang("/stable/manifest.json");
    std::optional<CheckResult> result;
    auto task = guard->check_for_updates().then([&](CheckResult r) { result = r; });
    ASSERT_TRUE(spin_until([&] { return host.holding("/stable/manifest.json"); }));

    guard->report_ready();
    FrameClock::instance().step(0.999);
    EXPECT_EQ(quits, 0);
    FrameClock::instance().step(0.001);
    EXPECT_EQ(quits, 0) << "a check is running";
    host.release("/stable/manifest.json");
    ASSERT_TRUE(spin_until([&] { return result.has_value(); }));
    FrameClock::instance().step(0.199);
    EXPECT_EQ(quits, 0);
    FrameClock::instance().step(0.001);
    EXPECT_EQ(quits, 1);
    FrameClock::instance().step(5.0);
    EXPECT_EQ(quits, 1);
}

// Covers a start that stops waiting for its own download. The mount takes what the state holds at
// that moment, and the pack that arrives later is staged for the next start without disturbing the
// mounted one.
TEST_F(GuardBootTest, InlineDownloadEndingAfterTheBootMountStartsAtTheNextStart)
{
    boot();
    stage(2, "r2");
    boot_and_mount();
    guard->report_ready();

    const QByteArray pack = make_pack({{"marker.txt", "r3"}});
    publish(manifest(3, pack_object("r3.pck", pack)));
    // The first 10 bytes go out and the rest is held until release(), which keeps the transfer
    // unfinished while the mount runs.
    host.stall("/r3.pck", pack.left(10), pack.mid(10));

    boot();
    std::optional<CheckResult> result;
    auto task = guard->check_for_updates(CheckMode::boot).then([&](CheckResult r) { result = r; });
    ASSERT_TRUE(spin_until([&] { return host.holding("/r3.pck"); }));
    // The splash's wait is over: it mounts while the transfer carries on.
    EXPECT_EQ(guard->mount_for_boot().revision, 2);
    EXPECT_TRUE(guard->checking());
    host.release("/r3.pck");
    ASSERT_TRUE(spin_until([&] { return result.has_value(); }));
    EXPECT_EQ(result->status, CheckStatus::staged);
    EXPECT_EQ(marker(), "r2") << "this start keeps what it mounted";
    EXPECT_EQ(state_file().value("staged").toObject().value("revision").toInt(), 3);
    EXPECT_EQ(state_file().value("active").toObject().value("revision").toInt(), 2);

    guard->report_ready();
    EXPECT_EQ(boot_and_mount().revision, 3);
    EXPECT_EQ(marker(), "r3");
}

// Fills the three slots first, with 2 previous, 3 active and 4 staged, so that a failed check has
// something to damage in each.
TEST_F(GuardBootTest, FailedChecksLeaveActiveStagedAndPreviousAlone)
{
    boot();
    stage(2, "r2");
    boot_and_mount();
    guard->report_ready();
    stage(3, "r3");
    boot_and_mount();
    guard->report_ready();
    stage(4, "r4");
    const QJsonObject before = state_file();
    ASSERT_TRUE(before.value("previous").isObject());
    ASSERT_TRUE(before.value("active").isObject());
    ASSERT_TRUE(before.value("staged").isObject());
    const QStringList packs = files_in(updates("packs"));

    // The failures run in turn on one host, each over what the last one left. The first two pair
    // 100 bytes with 101 and 101 with 100, one off in either direction; the others spoil the
    // signature and then take the manifest away.
    const QList<std::function<void()>> failures{
        [&] { publish(manifest(5, pack_object("short.pck", bytes_of_size(100), 101))); },
        [&] { publish(manifest(5, pack_object("long.pck", bytes_of_size(101), 100))); },
        [&] { host.serve("/stable/manifest.json.sig", "not a signature"); },
        [&] { host.remove("/stable/manifest.json"); },
    };
    for (const auto &failure : failures) {
        failure();
        (void)check();
        const QJsonObject after = state_file();
        for (const char *slot : {"active", "staged", "previous"})
            EXPECT_EQ(after.value(slot), before.value(slot)) << slot;
        EXPECT_EQ(files_in(updates("packs")), packs);
        EXPECT_TRUE(files_in(updates("tmp")).isEmpty());
    }
}

// Revision 3 names the same pack object as revision 2, which is already active. The check
// recognises it, downloads nothing, and still moves manifest_revision on to 3.
TEST_F(GuardBootTest, PackEqualToTheActiveRecordIsCurrentWithoutDownload)
{
    boot();
    const QJsonObject m = publish_pack(2, {{"marker.txt", "r2"}});
    ASSERT_EQ(check().status, CheckStatus::staged);
    boot_and_mount();
    ASSERT_TRUE(state_file().value("staged").isNull());
    publish(manifest(3, m.value("pack").toObject()));
    EXPECT_EQ(check().status, CheckStatus::current);
    EXPECT_EQ(host.hits("/r2.pck"), 1);
    EXPECT_EQ(state_file().value("manifest_revision").toInt(), 3);
}

// A state_version other than the known 1 starts the state afresh, so there is no staged record to
// promote. The pack files then belong to no record, yet stay until a start has proved healthy.
TEST_F(GuardBootTest, StateOfAnotherFormatStartsAfreshAndOldPacksGoAtTheHealthyReport)
{
    boot();
    stage(2, "r2");
    QJsonObject s = state_file();
    s.insert("state_version", 2);
    write_file(updates("state.json"), QJsonDocument(s).toJson());

    boot();
    EXPECT_EQ(guard->mount_for_boot().revision, 0);
    EXPECT_TRUE(state_file().value("staged").isNull());
    EXPECT_EQ(state_file().value("state_version").toInt(), 1);
    EXPECT_FALSE(files_in(updates("packs")).isEmpty()) << "kept until the healthy report";
    guard->report_ready();
    EXPECT_TRUE(files_in(updates("packs")).isEmpty());
    EXPECT_TRUE(files_in(updates("manifests")).isEmpty());
}

// --- notes, channel, offer -------------------------------------------------

const QJsonObject PACK_NOTES{{"ru", QJsonObject{{"kid", "Новая лодка"}, {"added", QJsonArray{"лодка"}}}}};

// On a new install there is no earlier version to compare with, so the running version is marked
// as seen without showing its notes. Before the healthy report a request gives nothing and leaves
// the mark at 0.
TEST_F(GuardBootTest, FirstStartEverShowsNoNotesAndMarksTheVersionSeen)
{
    boot();
    guard->mount_for_boot();
    EXPECT_FALSE(guard->pending_notes().has_value()) << "nothing before the healthy report";
    EXPECT_EQ(state_file().value("seen_notes_version_code").toInt(), 0);
    guard->report_ready();
    EXPECT_FALSE(guard->pending_notes().has_value());
    EXPECT_EQ(state_file().value("seen_notes_version_code").toInt(), BuildInfo::VERSION_CODE);
    EXPECT_EQ(state_file().value("seen_notes_revision").toInt(), 0);
}

TEST_F(GuardBootTest, PackNotesAreHandedOutOncePerPack)
{
    boot();
    // Gets the installed version marked as seen first, so that the later request is about the pack
    // and not about an installer change.
    guard->report_ready();
    (void)guard->pending_notes();
    stage(2, "r2", PACK_NOTES);

    testing::internal::CaptureStdout();
    boot_and_mount();
    EXPECT_FALSE(guard->pending_notes().has_value());
    guard->report_ready();
    const auto notes = guard->pending_notes();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(notes.has_value());
    EXPECT_EQ(notes->kind_name(), "pack");
    EXPECT_EQ(notes->revision, 2);
    EXPECT_EQ(notes->notes, PACK_NOTES);
    EXPECT_NE(out.find("[UpdateGuard] notes revision=2\n"), std::string::npos);
    EXPECT_FALSE(guard->pending_notes().has_value()) << "once only";
    EXPECT_EQ(state_file().value("seen_notes_revision").toInt(), 2);

    const auto latest = guard->latest_notes();
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(latest->kind, NotesEntry::Kind::pack);

    boot_and_mount();
    guard->report_ready();
    EXPECT_FALSE(guard->pending_notes().has_value()) << "not again at the next start";
}

// The pack is published without notes and with an empty changelog, so neither source has anything
// to show. The mark still moves to 2, which settles this pack for later starts.
TEST_F(GuardBootTest, PackWithEmptyNotesShowsNothingButIsMarkedSeen)
{
    boot();
    guard->report_ready();
    (void)guard->pending_notes();
    publish_pack(2, {{"marker.txt", "r2"}, {"boot/changelog.json", "{}"}});
    ASSERT_EQ(check().status, CheckStatus::staged);
    boot_and_mount();
    guard->report_ready();
    EXPECT_FALSE(guard->pending_notes().has_value());
    EXPECT_EQ(state_file().value("seen_notes_revision").toInt(), 2);
    EXPECT_FALSE(guard->latest_notes().has_value()) << "no pack notes and no installer notes";
}

// Revision 3 replaces revision 2 while 2 is still staged, so the start mounts 3 with its
// changelog. The installer notes for the running version are read from that file, and pack 2's own
// notes do not appear.
TEST_F(GuardBootTest, InstallerNotesAfterAnUpgradeComeFromTheResourceTree)
{
    const QJsonObject apk_notes{{"en", QJsonObject{{"added", QJsonArray{"islands"}}}}};
    const QJsonObject changelog{{QString::number(BuildInfo::VERSION_CODE), apk_notes}};
    boot();
    guard->report_ready();
    (void)guard->pending_notes();
    // The pack carries its own installer notes file, which wins over the installed one.
    stage(2, "r2", PACK_NOTES);
    publish_pack(3, {{"marker.txt", "r3"}, {"boot/changelog.json", QJsonDocument(changelog).toJson()}});
    ASSERT_EQ(check().status, CheckStatus::staged);

    // An installer upgrade: the notes mark is from the version before.
    QJsonObject s = state_file();
    // One below the running version makes the next start look like the first after an upgrade.
    s.insert("seen_notes_version_code", BuildInfo::VERSION_CODE - 1);
    ASSERT_TRUE(UpdateRules::write_atomic_bytes(updates("state.json"), UpdateRules::state_json(s)));

    EXPECT_EQ(boot_and_mount().revision, 3);
    EXPECT_EQ(UpdateGuard::installer_notes(BuildInfo::VERSION_CODE), apk_notes);
    guard->report_ready();
    const auto notes = guard->pending_notes();
    ASSERT_TRUE(notes.has_value());
    EXPECT_EQ(notes->kind, NotesEntry::Kind::apk);
    EXPECT_EQ(notes->version_code, BuildInfo::VERSION_CODE);
    EXPECT_EQ(notes->notes, apk_notes);
    EXPECT_EQ(state_file().value("seen_notes_revision").toInt(), 3) << "the pack of this start counts as seen";
    EXPECT_FALSE(guard->pending_notes().has_value());

    const auto latest = guard->latest_notes();
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(latest->kind, NotesEntry::Kind::apk) << "pack 3 has no notes of its own";
}

// A version mark below the running one makes this an upgrade, and an upgrade asks for installer
// notes alone. Finding none, it shows nothing, and both marks move on so that the pack's notes do
// not turn up later.
TEST_F(GuardBootTest, UpgradeWithoutInstallerNotesShowsNothingNotEvenPackNotes)
{
    boot();
    guard->report_ready();
    (void)guard->pending_notes();
    // The pack's own installer notes file has no entry for this version.
    publish_pack(2, {{"marker.txt", "r2"}, {"boot/changelog.json", "{}"}}, PACK_NOTES);
    ASSERT_EQ(check().status, CheckStatus::staged);
    QJsonObject s = state_file();
    s.insert("seen_notes_version_code", BuildInfo::VERSION_CODE - 1);
    ASSERT_TRUE(UpdateRules::write_atomic_bytes(updates("state.json"), UpdateRules::state_json(s)));

    boot_and_mount();
    ASSERT_TRUE(UpdateGuard::installer_notes(BuildInfo::VERSION_CODE).isEmpty());
    guard->report_ready();
    EXPECT_FALSE(guard->pending_notes().has_value());
    EXPECT_EQ(state_file().value("seen_notes_version_code").toInt(), BuildInfo::VERSION_CODE);
    EXPECT_EQ(state_file().value("seen_notes_revision").toInt(), 2);
}

TEST_F(GuardBootTest, ChannelSwitchTakesOnlyKnownChannelsAndSavesOnlyChanges)
{
    boot();
    EXPECT_EQ(guard->channel(), "stable");
    guard->set_channel("beta");
    EXPECT_EQ(guard->channel(), "stable");
    // Deleting the state file makes a save visible: it comes back only if something writes it.
    // Setting the current channel leaves it missing, and switching to pilot writes it.
    QFile::remove(updates("state.json"));
    guard->set_channel("stable");
    EXPECT_FALSE(QFile::exists(updates("state.json"))) << "the current channel does not save";
    guard->set_channel("pilot");
    EXPECT_EQ(state_file().value("channel").toString(), "pilot");

    QJsonObject m = manifest(4);
    // Set to match the channel being checked; the tests on stable leave it as manifest() made it.
    // With no pack inside, the check ends as base.
    m.insert("channel", "pilot");
    publish(m, "pilot");
    EXPECT_EQ(check().status, CheckStatus::base);
    EXPECT_EQ(host.hits("/pilot/manifest.json"), 1);
}

// Switching channels must not strand a pack already staged. The record carries the channel it came
// from, and that is kept across the switch back.
TEST_F(GuardBootTest, PackTakenFromPilotKeepsStartingAfterASwitchBackToStable)
{
    boot();
    guard->set_channel("pilot");
    QJsonObject m = manifest(3, pack_object("p3.pck", make_pack({{"marker.txt", "p3"}})));
    m.insert("channel", "pilot");
    publish(m, "pilot");
    ASSERT_EQ(check().status, CheckStatus::staged);
    EXPECT_EQ(state_file().value("staged").toObject().value("channel").toString(), "pilot");
    guard->set_channel("stable");

    // The stored manifest is tested against the record's channel, not the
    // device's current one.
    EXPECT_EQ(boot_and_mount().revision, 3);
    EXPECT_EQ(marker(), "p3");
    EXPECT_TRUE(guard->last_error().isEmpty()) << guard->last_error().toStdString();
    // Progress is per channel: pilot's revision 3 waits under "channels"
    // while stable counts from its own.
    EXPECT_EQ(state_file().value("manifest_revision").toInt(), 0);
    EXPECT_EQ(state_file().value("channels").toObject().value("pilot").toObject().value("manifest_revision").toInt(), 3);
}

// Equal version codes give no offer, so the app does not propose the installer it already runs.
// The check itself ends as base, since the manifest has no pack.
TEST_F(GuardBootTest, InstallerOfferOnlyForANewerVersionCode)
{
    boot();
    EXPECT_FALSE(guard->apk_required().has_value());
    QJsonObject m = manifest(1);
    m.insert("apk", QJsonObject{{"version_code", BuildInfo::VERSION_CODE}, {"version_name", "2.0.0"},
                                {"url", host.url("same.apk")}});
    publish(m);
    EXPECT_EQ(check().status, CheckStatus::base);
    EXPECT_FALSE(guard->apk_required().has_value());

    // A stored offer is tested against the running version at every call.
    QJsonObject s = state_file();
    // Written straight into the stored state, one version ahead, and picked up by the next boot()
    // without a check.
    s.insert("apk", QJsonObject{{"version_code", BuildInfo::VERSION_CODE + 1}, {"version_name", "2.1.0"},
                                {"url", host.url("next.apk")}});
    ASSERT_TRUE(UpdateRules::write_atomic_bytes(updates("state.json"), UpdateRules::state_json(s)));
    boot();
    ASSERT_TRUE(guard->apk_required().has_value());
    EXPECT_EQ(guard->apk_required()->value("version_name").toString(), "2.1.0");
}

TEST_F(GuardBootTest, VersionQueries)
{
    boot();
    EXPECT_EQ(guard->version_name(), BuildInfo::VERSION_NAME);
    EXPECT_EQ(guard->version_code(), BuildInfo::VERSION_CODE);
    EXPECT_EQ(guard->last_check_unix(), 0);
    publish(manifest(1));
    // Fixes the clock, so the time saved by the check can be compared exactly; before a first
    // check it reads 0.
    platform::Clock::set_unix_seconds(1'750'000'000);
    (void)check();
    EXPECT_EQ(guard->last_check_unix(), 1'750'000'000);
}

} // namespace
