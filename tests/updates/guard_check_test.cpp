// The update service's start-up, checks and downloads against a real
// loopback updates host.
#include "guard_harness.h"
#include "test_files.h"

#include "platform/clock.h"
#include "platform/frame_clock.h"
#include "updates/build_info.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

using platform::FrameClock;

namespace {

using test_support::write_file;

// --- start-up ----------------------------------------------------------------

TEST_F(GuardTest, FirstStartCreatesFoldersAndSavesADefaultStateBeforeAnyCheck)
{
    UpdateGuard &g = boot();
    // The reference from boot() and instance() must be the same object. guard owns it, so the
    // reset at the end of this test has to clear instance() too.
    EXPECT_EQ(UpdateGuard::instance(), &g);
    EXPECT_TRUE(g.enabled());
    EXPECT_EQ(g.test_base(), host.base_url());
    EXPECT_EQ(g.keys().size(), 1) << "the test keys replace the built-in ones";
    for (const char *folder : {"packs", "manifests", "tmp"})
        EXPECT_TRUE(QFileInfo(updates(folder)).isDir()) << folder;

    // No check has run at this point, so whatever the file holds was written by start-up itself;
    // that is also why last_check is still 0.
    const QJsonObject saved = state_file();
    EXPECT_EQ(saved.value("state_version").toInt(), 1);
    EXPECT_EQ(saved.value("base_version_code").toInt(), BuildInfo::VERSION_CODE);
    EXPECT_EQ(saved.value("channel").toString(), "stable");
    EXPECT_EQ(saved.value("last_check").toInt(), 0);
    // The fallback of -1 makes a missing or non-numeric bucket fail the range test below. With the
    // usual fallback of 0 it would pass unnoticed.
    const int bucket = saved.value("bucket").toInt(-1);
    EXPECT_GE(bucket, 0);
    EXPECT_LE(bucket, 99);

    guard.reset();
    EXPECT_EQ(UpdateGuard::instance(), nullptr);
}

TEST_F(GuardTest, AnotherInstallerVersionResetsStateButKeepsBucketChannelAndNotesMark)
{
    // The first boot is there to produce a complete, valid state. The test then edits single
    // fields of it, so the second boot differs from a normal restart only in what is changed here.
    boot();
    QJsonObject old = guard->state().to_json();
    // One below the running build is enough to make the saved state belong to another installer
    // version, which is what triggers the reset.
    old.insert("base_version_code", BuildInfo::VERSION_CODE - 1);
    old.insert("bucket", 42);
    old.insert("channel", "pilot");
    old.insert("seen_notes_version_code", BuildInfo::VERSION_CODE - 1);
    old.insert("seen_notes_revision", 7);
    old.insert("manifest_revision", 9);
    old.insert("failed_revisions", QJsonArray{3});
    ASSERT_TRUE(UpdateRules::write_atomic_bytes(updates("state.json"), UpdateRules::state_json(old)));
    // File names follow the stored form, revision, dash and eight hex digits. One file goes into
    // each folder, because a version change has to empty all three, unlike a plain restart, which
    // keeps packs.
    write_file(updates("packs/9-aaaaaaaa.pck"), "pack");
    write_file(updates("manifests/9-aaaaaaaa.json"), "{}");
    write_file(updates("tmp/10-bbbbbbbb.pck"), "partial");

    boot();
    const QJsonObject s = state_file();
    EXPECT_EQ(s.value("base_version_code").toInt(), BuildInfo::VERSION_CODE);
    EXPECT_EQ(s.value("bucket").toInt(), 42);
    EXPECT_EQ(s.value("channel").toString(), "pilot");
    // The notes mark has two halves and they are treated differently: the version code survives as
    // it was saved, while the revision drops from 7 to 0 together with manifest_revision.
    EXPECT_EQ(s.value("seen_notes_version_code").toInt(), BuildInfo::VERSION_CODE - 1);
    EXPECT_EQ(s.value("seen_notes_revision").toInt(), 0);
    EXPECT_EQ(s.value("manifest_revision").toInt(), 0);
    EXPECT_TRUE(s.value("failed_revisions").toArray().isEmpty());
    EXPECT_TRUE(files_in(updates("packs")).isEmpty());
    EXPECT_TRUE(files_in(updates("manifests")).isEmpty());
    EXPECT_TRUE(files_in(updates("tmp")).isEmpty());
}

TEST_F(GuardTest, EveryStartEmptiesTmpButKeepsStoredPacks)
{
    boot();
    // The version code is unchanged between the two boots, so no reset takes place. The pack has
    // to stay even though no check has run that could have recorded it in the state.
    write_file(updates("packs/3-aaaaaaaa.pck"), "pack");
    write_file(updates("tmp/4-bbbbbbbb.pck"), "partial");
    QDir().mkpath(updates("tmp/sub"));
    boot();
    EXPECT_EQ(files_in(updates("packs")), QStringList{"3-aaaaaaaa.pck"});
    EXPECT_TRUE(files_in(updates("tmp")).isEmpty());
    EXPECT_TRUE(QFileInfo(updates("tmp/sub")).isDir()) << "subfolders are not entered";
}

struct HookCase {
    const char *name;
    // A function instead of a fixed string, because the parameters are built when the suite is
    // registered, before a fixture and its host with a port exist.
    std::function<QString(const HttpFixture &)> base;
    bool enabled;
};

class GuardHooks : public GuardTest, public ::testing::WithParamInterface<HookCase> {};

INSTANTIATE_TEST_SUITE_P(
    DevelopmentVariables, GuardHooks,
    ::testing::Values(
        HookCase{"accepted", [](const HttpFixture &h) { return h.base_url(); }, true},
        HookCase{"no_trailing_slash", [](const HttpFixture &h) { return h.base_url().chopped(1); }, false},
        HookCase{"not_loopback_ip", [](const HttpFixture &h) { return QStringLiteral("http://localhost:%1/").arg(h.port()); }, false},
        HookCase{"https", [](const HttpFixture &h) { return QStringLiteral("https://127.0.0.1:%1/").arg(h.port()); }, false},
        HookCase{"unset", [](const HttpFixture &) { return QString(); }, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(GuardHooks, OnlyAnAcceptedTestBaseEnablesTheService)
{
    const QString base = GetParam().base(host);
    // An empty base removes the variable altogether, so the "unset" case tests absence and not a
    // variable with an empty value.
    if (base.isEmpty())
        qunsetenv("ZELMORA_UPDATES_TEST_BASE");
    else
        qputenv("ZELMORA_UPDATES_TEST_BASE", base.toUtf8());
    // A valid manifest is on offer in every case, so a disabled service has something it could
    // fetch and the zero hits asserted below mean something.
    publish(manifest(1));

    UpdateGuard &g = boot();
    ASSERT_EQ(g.enabled(), GetParam().enabled);
    if (g.enabled()) {
        EXPECT_EQ(check().status, CheckStatus::base);
        return;
    }
    EXPECT_TRUE(g.test_base().isEmpty());
    EXPECT_EQ(g.keys().size(), 2) << "without a test base the built-in keys are used";
    // A disabled check still returns a result to its caller, but it emits no signal, records no
    // time and sends no request for the manifest.
    QSignalSpy finished(&g, &UpdateGuard::check_finished);
    EXPECT_EQ(check().status, CheckStatus::disabled);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(state_file().value("last_check").toInt(), 0);
    EXPECT_EQ(host.hits("/stable/manifest.json"), 0);
    // The snapshot shows that mounting on a disabled service is a pure query: it answers revision
    // 0 and leaves the state exactly as it was.
    const QJsonObject before = g.state().to_json();
    EXPECT_EQ(g.mount_for_boot().revision, 0);
    EXPECT_EQ(g.state().to_json(), before);
}

TEST_F(GuardTest, EmptyTestKeyFolderFallsBackToBuiltInKeys)
{
    // Only the key folder is changed; the test base stays accepted, so the service is still
    // enabled and the check really runs. The host's manifest is signed with the test key, which
    // the built-in keys do not verify, hence "signature" below.
    qputenv("ZELMORA_UPDATES_TEST_KEYS", scratch.filePath("no-keys-here").toUtf8());
    EXPECT_EQ(boot().keys().size(), 2);
    publish(manifest(1));
    const CheckResult r = check();
    EXPECT_EQ(r.status, CheckStatus::rejected);
    EXPECT_EQ(r.error, "signature");
}

// --- checks --------------------------------------------------------------------

struct StatusCase {
    const char *name;
    // Sets up the host for one case. It takes the running fixture as its argument because the
    // table is built before any fixture exists.
    std::function<void(GuardTest &)> host;
    CheckStatus status;
    // Expected CheckResult::error, which is filled for rejected manifests only. A failed download
    // leaves it empty and shows up in last_error alone.
    QString error;
    QString last_error;
};

class GuardStatuses : public GuardTest, public ::testing::WithParamInterface<StatusCase> {};

// Works on its own copy of the manifest, so the caller's object stays unchanged. An undefined
// value removes the key, while any other value, JSON null included, is inserted. Edits go in
// before publish(), so the signature covers them and the check gets past it to the rule under
// test.
QJsonObject with(QJsonObject m, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        m.remove(key);
    else
        m.insert(key, value);
    return m;
}

INSTANTIATE_TEST_SUITE_P(
    Checks, GuardStatuses,
    ::testing::Values(
        StatusCase{"not_found", [](GuardTest &) {}, CheckStatus::no_manifest, {}, {}},
        StatusCase{"redirect", [](GuardTest &s) {
                       // A good manifest waits at the redirect's target. If the redirect were
                       // followed, the check would get past no_manifest, so that status shows it
                       // is not.
                       s.publish(s.manifest(1), "elsewhere");
                       s.host.redirect("/stable/manifest.json", s.host.url("/elsewhere/manifest.json"));
                   }, CheckStatus::no_manifest, {}, {}},
        StatusCase{"manifest_65537_bytes", [](GuardTest &s) {
                       // One byte over 65536. The signature is served but is not a real one, so a
                       // check that got as far as verifying it would end as rejected; no_manifest
                       // shows that the size decides first.
                       s.host.serve("/stable/manifest.json", QByteArray(65537, ' '));
                       s.host.serve("/stable/manifest.json.sig", "sig");
                   }, CheckStatus::no_manifest, {}, {}},
        StatusCase{"signature_404", [](GuardTest &s) {
                       s.publish(s.manifest(1));
                       s.host.remove("/stable/manifest.json.sig");
                   }, CheckStatus::no_manifest, {}, {}},
        StatusCase{"signature_over_2048", [](GuardTest &s) {
                       s.publish(s.manifest(1));
                       // At 2049 bytes the signature counts as missing, not as wrong. Compare the
                       // next case, where 64 bytes are within the limit, get verified and end as
                       // rejected.
                       s.host.serve("/stable/manifest.json.sig", QByteArray(2049, 's'));
                   }, CheckStatus::no_manifest, {}, {}},
        StatusCase{"bad_signature", [](GuardTest &s) {
                       s.publish(s.manifest(1));
                       s.host.serve("/stable/manifest.json.sig", QByteArray(64, 's'));
                   }, CheckStatus::rejected, "signature", "manifest rejected: signature"},
        StatusCase{"wrong_channel", [](GuardTest &s) {
                       s.publish(with(s.manifest(1), "channel", "pilot"));
                   }, CheckStatus::rejected, "target", "manifest rejected: target"},
        StatusCase{"no_engine", [](GuardTest &s) {
                       s.publish(with(s.manifest(1), "engine", QJsonValue::Undefined));
                   }, CheckStatus::incompatible, {}, {}},
        StatusCase{"version_range", [](GuardTest &s) {
                       s.publish(with(s.manifest(1), "min_app_version_code", BuildInfo::VERSION_CODE + 1));
                   }, CheckStatus::incompatible, {}, {}},
        StatusCase{"rollout_zero", [](GuardTest &s) {
                       // Whichever bucket from 0 to 99 this installation holds, zero percent has
                       // to leave it out, so the result does not depend on the bucket chosen at
                       // start-up.
                       s.publish(with(s.manifest(1), "rollout_percent", 0));
                   }, CheckStatus::rollout, {}, {}},
        StatusCase{"base", [](GuardTest &s) {
                       s.publish(s.manifest(1));
                   }, CheckStatus::base, {}, {}},
        StatusCase{"pack_fewer_bytes", [](GuardTest &s) {
                       // The last argument is the size the manifest declares: 1001 declared, 1000
                       // served. A transfer that ends early but cleanly is judged as a hash
                       // mismatch, whereas one byte too many, as in pack_more_bytes, ends as
                       // download_failed.
                       QJsonObject pack = s.pack_object("short.pck", GuardTest::bytes_of_size(1000), 1001);
                       s.publish(s.manifest(1, pack));
                   }, CheckStatus::hash_mismatch, {}, "downloaded pack hash mismatch"},
        StatusCase{"pack_wrong_hash", [](GuardTest &s) {
                       QJsonObject pack = s.pack_object("bad.pck", GuardTest::bytes_of_size(1000));
                       // Sixty-four digits is the proper length of a SHA-256 in hex, so the value
                       // is well formed and only the comparison with the received bytes can fail.
                       pack.insert("sha256", QString(64, u'0'));
                       s.publish(s.manifest(1, pack));
                   }, CheckStatus::hash_mismatch, {}, "downloaded pack hash mismatch"},
        StatusCase{"pack_more_bytes", [](GuardTest &s) {
                       QJsonObject pack = s.pack_object("long.pck", GuardTest::bytes_of_size(1001), 1000);
                       s.publish(s.manifest(1, pack));
                   }, CheckStatus::download_failed, {}, "download failed"},
        StatusCase{"pack_missing", [](GuardTest &s) {
                       QJsonObject pack = s.pack_object("gone.pck", GuardTest::bytes_of_size(1000));
                       // pack_object() has already put the pack on the host, so it is taken away
                       // afterwards; the manifest still names it and the download gets a 404.
                       s.host.remove("/gone.pck");
                       s.publish(s.manifest(1, pack));
                   }, CheckStatus::download_failed, {}, "download failed"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(GuardStatuses, CheckEndsWithItsStatusAndRecordsTheCheck)
{
    const StatusCase &c = GetParam();
    UpdateGuard &g = boot();
    // The host is prepared after boot(), so start-up cannot have seen any of it and every effect
    // asserted below comes from the one check.
    c.host(*this);
    // A fixed time lets last_check be compared exactly. The value is below 2147483647, so reading
    // it back with toInt() does not overflow.
    platform::Clock::set_unix_seconds(1'800'000'000);
    QSignalSpy finished(&g, &UpdateGuard::check_finished);

    const CheckResult r = check();
    // Names are compared instead of enum values so that a failure prints readable text.
    EXPECT_EQ(r.status_name(), CheckResult::status_name(c.status));
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(g.last_error(), c.last_error);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).value<CheckResult>().status, c.status);
    EXPECT_EQ(state_file().value("last_check").toInt(), 1'800'000'000);
    EXPECT_FALSE(g.checking());
    EXPECT_FALSE(g.downloading());
    EXPECT_TRUE(files_in(updates("tmp")).isEmpty()) << "a failed download leaves nothing behind";
    EXPECT_TRUE(files_in(updates("packs")).isEmpty());
    // Every manifest in the table carries revision 1, so the stored revision is 1 if the manifest
    // was accepted and 0 if not. A failed download therefore also leaves the revision where it
    // was.
    const int accepted = state_file().value("manifest_revision").toInt();
    EXPECT_EQ(accepted, c.status == CheckStatus::base ? 1 : 0) << "only accepting statuses take the manifest";
}

TEST_F(GuardTest, NoServerGivesOffline)
{
    const RefusingPort nobody;
    // The address has to be in place before boot(), and nobody has to outlive the check so that
    // its port keeps refusing. A refused connection gives offline, while a host that answers 404
    // gives no_manifest.
    qputenv("ZELMORA_UPDATES_TEST_BASE", nobody.base_url().toUtf8());
    boot();
    EXPECT_EQ(check().status, CheckStatus::offline);
}

struct TimeoutCase {
    const char *name;
    const char *hanging; // the request that never answers
    CheckMode mode;
    double limit;        // seconds
    CheckStatus status;
};

class GuardTimeouts : public GuardTest, public ::testing::WithParamInterface<TimeoutCase> {};

INSTANTIATE_TEST_SUITE_P(
    RequestLimits, GuardTimeouts,
    ::testing::Values(
        TimeoutCase{"boot_manifest", "/stable/manifest.json", CheckMode::boot, 3.0, CheckStatus::offline},
        TimeoutCase{"boot_signature", "/stable/manifest.json.sig", CheckMode::boot, 3.0, CheckStatus::no_manifest},
        TimeoutCase{"background_manifest", "/stable/manifest.json", CheckMode::background, 15.0, CheckStatus::offline}),
    [](const auto &info) { return std::string(info.param.name); });

// A request that gets no answer ends at its mode's limit: "offline" for the
// manifest, "no-manifest" for its signature whatever arrived before.
TEST_P(GuardTimeouts, HangingRequestEndsExactlyAtTheModesLimit)
{
    const TimeoutCase &c = GetParam();
    publish(manifest(1));
    host.hang(c.hanging);
    boot();
    std::optional<CheckResult> result;
    auto task = guard->check_for_updates(c.mode).then([&](CheckResult r) { result = r; });
    // Time may move only once the host really holds the request; stepping earlier would not test a
    // request that is waiting for its answer.
    ASSERT_TRUE(spin_until([&] { return host.holding(c.hanging); }));
    // Stops one millisecond short of the limit, for example at 2.999 s of 3.0 in boot mode. Events
    // are then processed so that a check ending too early has the chance to show itself.
    FrameClock::instance().step(c.limit - 0.001);
    QCoreApplication::processEvents();
    EXPECT_TRUE(guard->checking());
    FrameClock::instance().step(0.001);
    ASSERT_TRUE(spin_until([&] { return result.has_value(); }));
    EXPECT_EQ(result->status_name(), CheckResult::status_name(c.status));
}

TEST_F(GuardTest, SecondCheckWhileOneRunsIsBusyWithoutSignalOrRecord)
{
    host.hang("/stable/manifest.json");
    boot();
    QSignalSpy finished(guard.get(), &UpdateGuard::check_finished);
    auto first = guard->check_for_updates();
    ASSERT_TRUE(guard->checking());
    // The second call finishes at once with its own busy result. It must not emit check_finished
    // or write last_check, since both belong to the first check, which is still waiting.
    const auto second = finish(guard->check_for_updates());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->status, CheckStatus::busy);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(state_file().value("last_check").toInt(), 0);

    host.release("/stable/manifest.json");
    std::optional<CheckResult> result;
    // Attached only now, after the busy call, to show that the first check was not disturbed and
    // still delivers its own result and the single signal.
    auto done = first.then([&](CheckResult r) { result = r; });
    ASSERT_TRUE(spin_until([&] { return result.has_value(); }));
    EXPECT_EQ(result->status, CheckStatus::no_manifest) << "an empty body is no manifest";
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(GuardTest, ServiceDestroyedDuringATransferLeavesNothingRunning)
{
    publish_stalled_pack();
    boot();
    bool ended = false;
    auto task = guard->check_for_updates().then([&](CheckResult) { ended = true; });
    ASSERT_TRUE(spin_until([&] { return host.holding("/slow.pck"); }));
    // The service goes away while the host is still holding the pack, so the check is suspended in
    // the middle of its download.
    guard.reset();
    // Offers a leftover transfer every way to go on: the rest of the answer arrives, 30 s of frame
    // time pass, which is beyond the 20-second stall limit, and the event loop runs. Anything
    // still alive would set ended.
    host.release("/slow.pck");
    FrameClock::instance().step(30.0);
    spin_until([] { return true; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(ended) << "the check ends with its service";
    EXPECT_EQ(UpdateGuard::instance(), nullptr);
}

TEST_F(GuardTest, StagingStoresPackManifestAndSignatureAndLogs)
{
    // Non-ASCII text on purpose, so the comparison further down also covers the notes' way through
    // the manifest and the state file unharmed.
    const QJsonObject notes{{"ru", QJsonObject{{"kid", "Новый домик"}}}};
    QJsonObject m = publish_pack(3, {{"marker.txt", "r3"}}, notes);
    const QJsonObject pack = m.value("pack").toObject();
    // Stored files are named after the revision and the first eight hex digits of the pack's hash:
    // revision 3 with a hash starting 0123abcd gives 3-0123abcd. Pack, manifest and signature
    // share this stem.
    const QString stem = "3-" + pack.value("sha256").toString().left(8);
    boot();
    QSignalSpy progress(guard.get(), &UpdateGuard::download_progress);

    // Capturing starts after boot(), so only output of the check itself is searched.
    testing::internal::CaptureStdout();
    const CheckResult r = check();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(r.status, CheckStatus::staged);
    EXPECT_EQ(r.revision, 3);
    EXPECT_NE(out.find("[UpdateGuard] staged revision=3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[UpdateGuard] check mode=background status=staged\n"), std::string::npos) << out;

    // The record keeps paths relative to the updates folder, which is why they are passed through
    // updates() before the files are opened below.
    const QJsonObject staged = state_file().value("staged").toObject();
    EXPECT_EQ(staged.value("revision").toInt(), 3);
    EXPECT_EQ(staged.value("channel").toString(), "stable");
    EXPECT_EQ(staged.value("file").toString(), "packs/" + stem + ".pck");
    EXPECT_EQ(staged.value("manifest_file").toString(), "manifests/" + stem + ".json");
    EXPECT_EQ(staged.value("sig_file").toString(), "manifests/" + stem + ".json.sig");
    EXPECT_EQ(staged.value("sha256").toString(), pack.value("sha256").toString());
    EXPECT_EQ(staged.value("size").toInt(), pack.value("size").toInt());
    EXPECT_TRUE(staged.value("contains_code").toBool());
    EXPECT_EQ(staged.value("notes").toObject(), notes);
    EXPECT_EQ(state_file().value("manifest_revision").toInt(), 3);

    // The signature is stored next to the manifest and covers its bytes, so writing the JSON out
    // again in another layout would leave a pair that no longer verifies.
    QFile stored_manifest(updates(staged.value("manifest_file").toString()));
    ASSERT_TRUE(stored_manifest.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored_manifest.readAll(), QJsonDocument(m).toJson()) << "the exact bytes as received";
    EXPECT_EQ(UpdateRules::sha256_file(updates(staged.value("file").toString())), pack.value("sha256").toString());
    EXPECT_TRUE(files_in(updates("tmp")).isEmpty());
    // How many reports arrive depends on the frames that run during the transfer, so only the last
    // one is pinned: received and total both equal the pack's size.
    ASSERT_GE(progress.count(), 1);
    EXPECT_EQ(progress.last().at(0).toLongLong(), pack.value("size").toInteger());
    EXPECT_EQ(progress.last().at(1).toLongLong(), pack.value("size").toInteger());
}

TEST_F(GuardTest, PackAlreadyStoredIsCurrentWithoutDownloadAndRaisesTheRevision)
{
    const QJsonObject m = publish_pack(3, {{"marker.txt", "r3"}});
    boot();
    ASSERT_EQ(check().status, CheckStatus::staged);
    EXPECT_EQ(host.hits("/r3.pck"), 1);

    // Revision 4 names the very same pack as revision 3. The hit count stays at 1 because the
    // stored file is reused, and only manifest_revision moves to 4; the staged record keeps 3, the
    // revision it was staged under.
    publish(with(manifest(4, m.value("pack").toObject()), "apk", QJsonValue::Undefined));
    EXPECT_EQ(check().status, CheckStatus::current);
    EXPECT_EQ(host.hits("/r3.pck"), 1);
    EXPECT_EQ(state_file().value("manifest_revision").toInt(), 4);
    EXPECT_EQ(state_file().value("staged").toObject().value("revision").toInt(), 3);
}

TEST_F(GuardTest, EveryParsedManifestReplacesTheInstallerOffer)
{
    const QJsonObject apk{{"version_code", BuildInfo::VERSION_CODE + 1}, {"version_name", "2.1.0"},
                          {"url", host.url("zelmora-11.apk")}};
    // The offer is taken from the manifest even though the check ends as base and there is no pack
    // to fetch.
    publish(with(manifest(1), "apk", apk));
    boot();
    ASSERT_EQ(check().status, CheckStatus::base);
    EXPECT_EQ(guard->apk_required().value_or(QJsonObject{}), apk);

    publish(manifest(1)); // same revision: "current", without an offer
    EXPECT_EQ(check().status, CheckStatus::current);
    // A withdrawn offer is saved as JSON null and read back as an empty optional, so the file and
    // the accessor are both checked.
    EXPECT_TRUE(state_file().value("apk").isNull());
    EXPECT_FALSE(guard->apk_required().has_value());
}

TEST_F(GuardTest, BaseDecisionClearsRecordsAndAcceptsTheManifest)
{
    // A pack is staged first so that there is a record to clear; the manifest of revision 5
    // carries no pack and so sends the service back to its base content.
    publish_pack(2, {{"marker.txt", "r2"}});
    boot();
    ASSERT_EQ(check().status, CheckStatus::staged);
    publish(manifest(5));
    EXPECT_EQ(check().status, CheckStatus::base);
    const QJsonObject s = state_file();
    EXPECT_TRUE(s.value("staged").isNull());
    EXPECT_TRUE(s.value("active").isNull());
    EXPECT_TRUE(s.value("previous").isNull());
    EXPECT_EQ(s.value("manifest_revision").toInt(), 5);
}

struct SpaceCase {
    const char *name;
    qint64 free_minus_needed; // free space reported, relative to size * 2 + 5 MiB
    // Makes the probe report 0 whatever free_minus_needed says. Zero is taken as "unknown" and
    // lets the download go ahead, instead of counting as a full disk.
    bool zero;
    CheckStatus status;
};

class GuardSpace : public GuardTest, public ::testing::WithParamInterface<SpaceCase> {};

INSTANTIATE_TEST_SUITE_P(
    FreeSpace, GuardSpace,
    ::testing::Values(SpaceCase{"one_byte_short", -1, false, CheckStatus::no_space},
                      SpaceCase{"exactly_enough", 0, false, CheckStatus::staged},
                      SpaceCase{"reported_as_zero", 0, true, CheckStatus::staged}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(GuardSpace, FreeSpaceRule)
{
    const QJsonObject m = publish_pack(2, {{"marker.txt", "r2"}});
    // Twice the pack plus 5 MiB. A pack of 1000 bytes would need 2000 + 5242880 = 5244880 free
    // bytes; 5244879 is refused and 5244880 is enough.
    const qint64 needed = m.value("pack").toObject().value("size").toInteger() * 2 + 5242880;
    boot();
    // Set after boot() because the probe belongs to the guard object. The lambda holds needed by
    // reference, which is fine as long as the check finishes inside this test.
    guard->set_free_space_probe([&](const QString &) { return GetParam().zero ? 0 : needed + GetParam().free_minus_needed; });
    EXPECT_EQ(check().status, GetParam().status);
    if (GetParam().status == CheckStatus::no_space) {
        EXPECT_EQ(guard->last_error(), "not enough space");
        // Space is checked before the transfer starts, so the pack is not even requested.
        EXPECT_EQ(host.hits("/r2.pck"), 0);
    }
}

TEST_F(GuardTest, StoreFailureIsReportedAndStagesNothing)
{
    publish_pack(2, {{"marker.txt", "r2"}});
    boot();
    // Done after boot(), which creates the folders. With a plain file in the folder's place the
    // download succeeds but the finished pack cannot be moved in, and the manifest must then not
    // count as accepted.
    QDir(updates("packs")).removeRecursively();
    write_file(updates("packs"), "a file where the folder should be");
    EXPECT_EQ(check().status, CheckStatus::store_failed);
    EXPECT_EQ(guard->last_error(), "could not store pack");
    EXPECT_TRUE(state_file().value("staged").isNull());
    EXPECT_EQ(state_file().value("manifest_revision").toInt(), 0);
    QFile::remove(updates("packs"));
}

struct SizeCase {
    const char *name;
    qint64 size;
    CheckStatus status;
};

class GuardInlineLimit : public GuardTest, public ::testing::WithParamInterface<SizeCase> {};

INSTANTIATE_TEST_SUITE_P(
    BootMode, GuardInlineLimit,
    ::testing::Values(SizeCase{"exactly_5_MiB_inline", 5242880, CheckStatus::staged},
                      SizeCase{"one_byte_more_deferred", 5242881, CheckStatus::downloading_background}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(GuardInlineLimit, BootCheckDownloadsOnlySmallPacksInline)
{
    publish(manifest(6, pack_object("big.pck", pack_of_size(GetParam().size))));
    boot();
    QSignalSpy finished(guard.get(), &UpdateGuard::check_finished);
    const CheckResult r = check(CheckMode::boot);
    ASSERT_EQ(r.status, GetParam().status);
    // Both cases emit exactly one result. For the larger pack it comes when the download is put
    // off, before the pack is stored.
    ASSERT_EQ(finished.count(), 1);
    const qint64 checked_at = state_file().value("last_check").toInteger();

    if (r.status == CheckStatus::downloading_background) {
        EXPECT_FALSE(guard->checking());
        EXPECT_TRUE(state_file().value("staged").isNull());
        // Moves the clock by 50 s so that a wrong write would be visible: if the deferred download
        // recorded itself as a check, last_check would become checked_at + 50.
        platform::Clock::set_unix_seconds(checked_at + 50);
        ASSERT_TRUE(spin_until([&] { return guard->state().staged.isObject(); }));
        EXPECT_FALSE(guard->downloading());
        EXPECT_EQ(finished.count(), 1) << "the deferred download emits no check result";
        EXPECT_EQ(state_file().value("last_check").toInteger(), checked_at);
    }
    // Reached on both paths: inline or deferred, the pack ends up staged with its exact size.
    EXPECT_EQ(state_file().value("staged").toObject().value("size").toInteger(), GetParam().size);
}

TEST_F(GuardTest, BackgroundCheckHoldsBothFlagsDuringTheTransfer)
{
    publish_stalled_pack();
    boot();
    std::optional<CheckResult> result;
    auto task = guard->check_for_updates().then([&](CheckResult r) { result = r; });
    // With the pack request held open, the check is known to be inside its download, where both
    // flags must be set and a further check is turned away as busy.
    ASSERT_TRUE(spin_until([&] { return host.holding("/slow.pck"); }));
    EXPECT_TRUE(guard->checking());
    EXPECT_TRUE(guard->downloading());
    EXPECT_EQ(finish(guard->check_for_updates()).value_or(CheckResult{}).status, CheckStatus::busy);

    host.release("/slow.pck");
    ASSERT_TRUE(spin_until([&] { return result.has_value(); }));
    EXPECT_EQ(result->status, CheckStatus::staged);
    EXPECT_FALSE(guard->checking());
    EXPECT_FALSE(guard->downloading());
}

TEST_F(GuardTest, StalledTransferIsCancelledAfterTwentySeconds)
{
    publish_stalled_pack();
    boot();
    QSignalSpy progress(guard.get(), &UpdateGuard::download_progress);
    std::optional<CheckResult> result;
    auto task = guard->check_for_updates().then([&](CheckResult r) { result = r; });
    // No frame runs until the first 1000 bytes have been counted, so the
    // first frame sees them: it notes the change and makes the first report.
    ASSERT_TRUE(spin_until([&] { return guard->download_received() == 1000; }));
    EXPECT_EQ(progress.count(), 0);
    // A step of zero runs one frame without letting time pass, so the report appears while the
    // stall time is still at its start.
    FrameClock::instance().step(0.0);
    ASSERT_EQ(progress.count(), 1);
    EXPECT_EQ(progress.last().at(0).toLongLong(), 1000);
    // Exactly 20.0 s without new bytes is still tolerated; the next millisecond goes over the
    // limit and cancels the transfer.
    FrameClock::instance().step(20.0);
    EXPECT_TRUE(guard->downloading());
    FrameClock::instance().step(0.001);
    ASSERT_TRUE(spin_until([&] { return result.has_value(); }));
    EXPECT_EQ(result->status, CheckStatus::download_failed);
    EXPECT_EQ(guard->last_error(), "download failed");
    EXPECT_TRUE(files_in(updates("tmp")).isEmpty());
    // The last report stays at 1000 of 4000 bytes: cancelling adds no report that would look like
    // progress or completion.
    EXPECT_EQ(progress.last().at(0).toLongLong(), 1000);
    EXPECT_EQ(progress.last().at(1).toLongLong(), 4000);
}

TEST_F(GuardTest, ResumeStartsABackgroundCheckOnlyAfterReadyAndSixHours)
{
    publish(manifest(1));
    boot();
    (void)check();
    const qint64 last = state_file().value("last_check").toInteger();
    ASSERT_GT(last, 0);

    // Thirty hours is far beyond the six-hour interval, so the missing report_ready() is the only
    // thing left that can hold the check back.
    platform::Clock::set_unix_seconds(last + 30 * 3600);
    guard->application_resumed();
    EXPECT_FALSE(guard->checking()) << "no check before the healthy report";

    guard->report_ready();
    // Sets the clock back to one second short of six hours (6 * 3600 - 1). That no check is
    // running afterwards also shows that report_ready() did not start one itself.
    platform::Clock::set_unix_seconds(last + 21599);
    guard->application_resumed();
    EXPECT_FALSE(guard->checking());

    // The boundary is inclusive: at exactly 21600 s the resume starts a check.
    platform::Clock::set_unix_seconds(last + 21600);
    // Created only now, so it counts this check alone and not the one made at the beginning.
    QSignalSpy finished(guard.get(), &UpdateGuard::check_finished);
    guard->application_resumed();
    EXPECT_TRUE(guard->checking());
    ASSERT_TRUE(spin_until([&] { return finished.count() == 1; }));
    EXPECT_EQ(state_file().value("last_check").toInteger(), last + 21600);
}

} // namespace
