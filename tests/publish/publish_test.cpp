// zelmora-publish end to end: each test runs the real tool and checks what
// it wrote with the client's own update rules.
#include "platform/resource_tree.h"
#include "publish_support.h"
#include "updates/build_info.h"
#include "updates/update_rules.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// The same tag client_context puts into its context, so a release made with it targets the engine
// the client checks for.
const QString ENGINE = UpdateRules::engine_tag();

// Pairs the type name given to keygen with the kind the client's loader must report for the
// resulting public key.
struct KeyType {
    const char *name; // keygen --type
    PublicKey::Kind kind;
};

class Keygen : public ::testing::TestWithParam<KeyType> {};

// Checks both halves of a key pair: the private file by its permissions, the public one by loading
// the folder the way the client does. The same folder is then used again to show that a taken slot
// is refused and a free one is added.
TEST_P(Keygen, WritesAnOwnerOnlyPrivateKeyAndAClientPublicKey)
{
    QTemporaryDir dir;
    const ToolRun run = run_tool({"keygen", "--out", dir.path(), "--type", GetParam().name});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const QFileInfo priv(dir.filePath("pack-k1.key.pem"));
    ASSERT_TRUE(priv.isFile());
    // Masks out the owner's bits, so the comparison below fails on any single right given to group
    // or others, whatever the owner may do.
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                        | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(priv.permissions() & others, QFile::Permissions()) << "group or others may use the private key";
    EXPECT_TRUE(priv.permissions() & QFile::ReadOwner);

    const QList<PublicKey> keys = UpdateRules::load_public_keys(dir.path());
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(keys.first().kind(), GetParam().kind);

    // A key pair is never silently replaced.
    const QByteArray before = read_file(priv.filePath());
    // Names no slot and must collide with the pack-k1 pair written above. The exit code alone
    // would not show that the old key survived, so its bytes are compared as well.
    EXPECT_EQ(run_tool({"keygen", "--out", dir.path()}).exit_code, 1);
    EXPECT_EQ(read_file(priv.filePath()), before);

    // A second slot sits beside the first in the same folder, and the client loads both keys.
    ASSERT_EQ(run_tool({"keygen", "--out", dir.path(), "--slot", "2"}).exit_code, 0);
    EXPECT_EQ(UpdateRules::load_public_keys(dir.path()).size(), 2);
}

// The name also becomes the suffix of the test's name, where gtest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Publish, Keygen,
                         ::testing::Values(KeyType{"p256", PublicKey::Kind::Ec}, KeyType{"rsa3072", PublicKey::Kind::Rsa}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Pack, BuildsAPackTheResourceTreeMountsAtItsRoot)
{
    QTemporaryDir dir;
    const QString src = dir.filePath("src");
    // The Cyrillic key here and the space and ampersand in the file name below must come through
    // packing and mounting unchanged, in content and in path.
    make_pack_source(src, R"({"Привет":"Hello from the pack"})");
    write_file(src + "/assets/logo & co.png", "png");
    const QString pck = dir.filePath("out/p.pck");
    const ToolRun run = run_tool({"pack", src, "--out", pck});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    // Everything in this source lies in folders the client reads, so a warning here would be a
    // false alarm.
    EXPECT_FALSE(run.err.contains("warning")) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(UpdateRules::sha256_file(pck))) << run.out.toStdString();

    ASSERT_TRUE(platform::ResourceTree::mount(pck));
    const auto text = platform::ResourceTree::read("locales/en.json");
    const auto logo = platform::ResourceTree::read("assets/logo & co.png");
    // Unmounts before the results are asserted: a failed ASSERT leaves the test at once, and the
    // pack would stay mounted for the tests that run later in this process.
    platform::ResourceTree::unmount_all();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QByteArray(R"({"Привет":"Hello from the pack"})"));
    // A missing logo becomes an empty array and fails as a plain mismatch, with no need to test
    // the optional first.
    EXPECT_EQ(logo.value_or(QByteArray()), "png");
}

TEST(Pack, RefusesKeysWarnsAboutFilesTheClientNeverReads)
{
    QTemporaryDir dir;
    const QString src = dir.filePath("src");
    make_pack_source(src, "{}");
    // Neither of these two files stops the build: the tool names each on stderr and still exits
    // with 0. The locale file, which the client does read, must not be named.
    write_file(src + "/boot/splash.png", "splash");
    write_file(src + "/notes.txt", "stray");
    const ToolRun warned = run_tool({"pack", src, "--out", dir.filePath("w.pck")});
    EXPECT_EQ(warned.exit_code, 0) << warned.err.toStdString();
    EXPECT_TRUE(warned.err.contains("warning: boot/splash.png")) << warned.err.toStdString();
    EXPECT_TRUE(warned.err.contains("warning: notes.txt")) << warned.err.toStdString();
    EXPECT_FALSE(warned.err.contains("locales/en.json"));

    // The only change to the source since the run that exited with 0, so the refusal comes from
    // the key file. No output may be left behind under the requested name.
    write_file(src + "/boot/keys/pack-k1.pub.pem", "-----BEGIN PUBLIC KEY-----");
    const ToolRun refused = run_tool({"pack", src, "--out", dir.filePath("k.pck")});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_TRUE(refused.err.contains("boot/keys/pack-k1.pub.pem")) << refused.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("k.pck")));

    // A folder that exists but holds no files is refused rather than packed into an empty archive.
    QDir().mkpath(dir.filePath("empty"));
    EXPECT_EQ(run_tool({"pack", dir.filePath("empty"), "--out", dir.filePath("e.pck")}).exit_code, 1);
    EXPECT_EQ(run_tool({"pack", src, "--out", dir.filePath("x.zip")}).exit_code, 1);
}

// A host tree with a key pair and a pack, for the release tests.
class Release : public ::testing::Test {
protected:
    // Each test needs the key pair and the pack, so both steps are fatal: gtest skips the test
    // body when SetUp fails fatally.
    void SetUp() override
    {
        ASSERT_EQ(run_tool({"keygen", "--out", keys()}).exit_code, 0);
        make_pack_source(dir.filePath("src"), R"({"a":"1"})");
        ASSERT_EQ(run_tool({"pack", dir.filePath("src"), "--out", pack()}).exit_code, 0);
    }

    QString keys() const { return dir.filePath("keys"); }
    QString key() const { return dir.filePath("keys/pack-k1.key.pem"); }
    QString host() const { return dir.filePath("host"); }
    QString pack() const { return dir.filePath("p.pck"); }
    QString manifest(const QString &channel = "stable") const { return host() + "/v2/" + channel + "/manifest.json"; }

    // Arguments for a release on the stable channel, with extra appended last. Tests that need
    // another key or channel look up the option with indexOf and replace the element after it, so
    // each option must stay directly in front of its value.
    QStringList release_args(int revision, const QStringList &extra = {}) const
    {
        return QStringList{"release", "--host-dir", host(), "--channel", "stable", "--revision", QString::number(revision),
                           "--engine", ENGINE, "--min-version", "1", "--max-version", "100", "--key", key()}
               + extra;
    }
    ToolRun release(int revision, const QStringList &extra = {}) const { return run_tool(release_args(revision, extra)); }
    // Takes the folder of public keys, as a client would, and not the private key that signed the
    // release.
    ToolRun verify(const QString &channel = "stable") const
    {
        return run_tool({"verify", "--host-dir", host(), "--channel", channel, "--keys", keys()});
    }

    // gtest builds a new fixture for every test, so each one starts with its own empty folder,
    // which is removed with the fixture.
    QTemporaryDir dir;
};

// Follows one release through all its readers: the verify command, the client's parser and the
// client's decision. It also ties the announced pack to the stored file by hash, size and name.
TEST_F(Release, RoundTripIsAcceptedByVerifyAndByTheClient)
{
    const ToolRun run = release(1, {"--pack", pack(), "--rollout", "40"});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const ToolRun checked = verify();
    EXPECT_EQ(checked.exit_code, 0) << checked.err.toStdString();
    EXPECT_TRUE(checked.out.contains("pack verified")) << checked.out.toStdString();

    const ParseResult parsed = client_parse(host(), "stable", keys());
    ASSERT_TRUE(parsed.ok()) << refusal_of(parsed).toStdString();
    const QJsonObject p = parsed.value().value("pack").toObject();
    const QString sha = UpdateRules::sha256_file(pack());
    EXPECT_EQ(p.value("sha256").toString(), sha);
    EXPECT_EQ(p.value("size").toInteger(), UpdateRules::file_size(pack()));
    // The name is the revision, a dash and the first 8 hex digits of the hash: revision 1 with a
    // hash starting ab12cd34 gives 1-ab12cd34.pck. The stored file checked below must carry the
    // same name, or the announced URL would lead nowhere.
    EXPECT_EQ(p.value("url").toString(), UpdateRules::PACK_PREFIX + "1-" + sha.left(8) + ".pck");
    EXPECT_EQ(UpdateRules::sha256_file(host() + "/v2/packs/1-" + sha.left(8) + ".pck"), sha);
    EXPECT_EQ(parsed.value().value("_rollout").toInteger(), 40);

    UpdateState state = UpdateRules::default_state(BuildInfo::VERSION_CODE);
    // Buckets count from 0, and a rollout of 40 takes those below 40. So 39 is the last bucket to
    // get the pack and 40 the first to be held back.
    state.bucket = 39;
    EXPECT_EQ(UpdateRules::decide(parsed.value(), state, client_context("stable", keys())).action, UpdateAction::Pack);
    state.bucket = 40;
    EXPECT_EQ(UpdateRules::decide(parsed.value(), state, client_context("stable", keys())).action, UpdateAction::Rollout);

    // Nothing half-written is left for the server to hand out.
    for (const QString &name : QDir(host() + "/v2/stable").entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(name.endsWith(".tmp")) << name.toStdString();
}

TEST_F(Release, RefusesARevisionNotAboveTheCurrentAndAnEarlierIssueTime)
{
    // Issue times ahead of now, within the day clients allow.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Two times 8 hours apart: the later one lets the refused revisions below carry a valid, newer
    // issue time.
    const QString ahead = iso_time(now + 12 * 3600), further = iso_time(now + 20 * 3600);
    ASSERT_EQ(release(5, {"--pack", pack(), "--issued-at", ahead}).exit_code, 0);
    const QByteArray published = read_file(manifest());

    // Covers the equal revision as well as lower ones. As the issue time is later than the
    // published one, only the revision can be the reason for the refusal.
    for (int revision : {5, 4, 1}) {
        const ToolRun run = release(revision, {"--pack", pack(), "--issued-at", further});
        EXPECT_EQ(run.exit_code, 1) << revision;
        EXPECT_TRUE(run.err.contains("not above")) << run.err.toStdString();
    }
    // Now is before the current issue time: a newer revision issued
    // earlier is refused too.
    const ToolRun earlier = release(6, {"--pack", pack()});
    EXPECT_EQ(earlier.exit_code, 1);
    EXPECT_TRUE(earlier.err.contains("earlier")) << earlier.err.toStdString();
    // After four refused attempts the manifest must still be the first one, byte for byte.
    EXPECT_EQ(read_file(manifest()), published);

    // The same issue time as revision 5 is accepted: only a strictly earlier one is refused. It
    // also shows that the refusals above did not use up revision 6.
    EXPECT_EQ(release(6, {"--pack", pack(), "--issued-at", ahead}).exit_code, 0);
}

TEST_F(Release, TamperingWithTheManifestSignatureOrPackFailsVerify)
{
    ASSERT_EQ(release(1, {"--pack", pack()}).exit_code, 0);
    ASSERT_EQ(verify().exit_code, 0);
    const QString stored_pack = host() + "/v2/packs/1-" + UpdateRules::sha256_file(pack()).left(8) + ".pck";

    // Damages one file, runs verify and puts the good bytes back before returning, so each case
    // starts from a valid tree and has a single fault.
    const auto tampered = [&](const QString &path, auto change) {
        const QByteArray good = read_file(path);
        QByteArray bad = good;
        change(bad);
        write_file(path, bad);
        const ToolRun run = verify();
        write_file(path, good);
        return run;
    };
    // The pattern relies on the manifest's exact spacing. If it did not match, nothing would
    // change, verify would exit with 0 and the check below would fail. The edited text is still
    // valid JSON, so it is left to the signature to catch it.
    ToolRun run = tampered(manifest(), [](QByteArray &b) { b.replace("\"revision\": 1", "\"revision\": 2"); });
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.contains("signature")) << run.err.toStdString();

    // Flips the lowest bit of the third byte from the end, which keeps the signature's length and
    // changes its value.
    run = tampered(manifest() + ".sig", [](QByteArray &b) { b[b.size() - 3] = static_cast<char>(b[b.size() - 3] ^ 1); });
    EXPECT_EQ(run.exit_code, 1);

    // One flipped bit in the middle keeps the size the same, so only the hash can tell. The next
    // case adds a byte instead and must be reported by size.
    run = tampered(stored_pack, [](QByteArray &b) { b[b.size() / 2] = static_cast<char>(b[b.size() / 2] ^ 1); });
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.contains("SHA-256")) << run.err.toStdString();

    run = tampered(stored_pack, [](QByteArray &b) { b.append('x'); });
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.contains("bytes")) << run.err.toStdString();

    // Proves that the tree was restored, so the failure after the removal is due to the missing
    // pack.
    ASSERT_EQ(verify().exit_code, 0);
    QFile::remove(stored_pack);
    EXPECT_EQ(verify().exit_code, 1);

    // The client's keys must be the ones that signed.
    QTemporaryDir other;
    ASSERT_EQ(run_tool({"keygen", "--out", other.path()}).exit_code, 0);
    EXPECT_EQ(run_tool({"verify", "--host-dir", host(), "--channel", "stable", "--keys", other.path()}).exit_code, 1);
}

// Release already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ReleaseKeyTypes : public Release, public ::testing::WithParamInterface<const char *> {};

TEST_P(ReleaseKeyTypes, ManifestsSignedByEitherKeyTypeAreAcceptedByTheClient)
{
    // Hides the fixture's keys() inside this test. The folder holds a pair in slot 2 alone, so the
    // client must accept a signature without any key in slot 1.
    QTemporaryDir keys;
    ASSERT_EQ(run_tool({"keygen", "--out", keys.path(), "--type", GetParam(), "--slot", "2"}).exit_code, 0);
    QStringList args = release_args(3, {"--pack", pack()});
    // Replaces the fixture's key in place, so the manifest is signed with the key type under test.
    args[args.indexOf("--key") + 1] = keys.filePath("pack-k2.key.pem");
    ASSERT_EQ(run_tool(args).exit_code, 0);
    const ParseResult parsed = client_parse(host(), "stable", keys.path());
    EXPECT_TRUE(parsed.ok()) << refusal_of(parsed).toStdString();
    EXPECT_EQ(run_tool({"verify", "--host-dir", host(), "--channel", "stable", "--keys", keys.path()}).exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(Publish, ReleaseKeyTypes, ::testing::Values("p256", "rsa3072"));

TEST_F(Release, WithoutAPackClientsReturnToBase)
{
    ASSERT_EQ(release(1, {"--pack", pack()}).exit_code, 0);
    // A release without --pack is valid and still needs a higher revision than the one before.
    ASSERT_EQ(release(2).exit_code, 0);
    EXPECT_EQ(verify().exit_code, 0);
    const ParseResult parsed = client_parse(host(), "stable", keys());
    ASSERT_TRUE(parsed.ok());
    // True only for an explicit JSON null; a missing "pack" member would be undefined and fail
    // here.
    EXPECT_TRUE(parsed.value().value("pack").isNull());
    UpdateState state = UpdateRules::default_state(BuildInfo::VERSION_CODE);
    // Places the client at revision 1, the one that had a pack, so that revision 2 is news to it
    // and sends it back to base.
    state.progress.manifest_revision = 1;
    EXPECT_EQ(UpdateRules::decide(parsed.value(), state, client_context("stable", keys())).action, UpdateAction::Base);
}

TEST_F(Release, RolloutIsRaisedOnTheSameRevision)
{
    // At 0 percent even bucket 0, the first to be let in, is held back. The same state is decided
    // on again after the raise, so the changed result comes from the manifest alone.
    ASSERT_EQ(release(2, {"--pack", pack(), "--rollout", "0"}).exit_code, 0);
    UpdateState state = UpdateRules::default_state(BuildInfo::VERSION_CODE);
    state.bucket = 0;
    state.progress.manifest_revision = 1;
    const ManifestContext ctx = client_context("stable", keys());
    EXPECT_EQ(UpdateRules::decide(client_parse(host(), "stable", keys()).value(), state, ctx).action, UpdateAction::Rollout);

    // The percentage is part of the signed manifest, so changing it needs the private key again.
    // The revision stays at 2.
    const ToolRun raised = run_tool({"rollout", "--host-dir", host(), "--channel", "stable", "--percent", "100", "--key", key()});
    ASSERT_EQ(raised.exit_code, 0) << raised.err.toStdString();
    const ParseResult parsed = client_parse(host(), "stable", keys());
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value().value("revision").toInteger(), 2);
    EXPECT_EQ(parsed.value().value("_rollout").toInteger(), 100);
    EXPECT_EQ(UpdateRules::decide(parsed.value(), state, ctx).action, UpdateAction::Pack);
    EXPECT_EQ(verify().exit_code, 0);

    // No release was made for pilot in this tree, so there is no manifest whose rollout could be
    // changed.
    EXPECT_EQ(run_tool({"rollout", "--host-dir", host(), "--channel", "pilot", "--percent", "5", "--key", key()}).exit_code, 1);
    EXPECT_NE(run_tool({"rollout", "--host-dir", host(), "--channel", "stable", "--percent", "101", "--key", key()}).exit_code, 0);
}

TEST_F(Release, InstallerOfferAndNotesGoIntoTheManifest)
{
    write_file(dir.filePath("z.apk"), "apk bytes");
    // The two languages carry different fields, so notes need not be complete or alike to be
    // accepted.
    write_file(dir.filePath("notes.json"), R"({"ru":{"kid":"Новое!","added":["а"]},"en":{"fixed":["b"]}})");
    const ToolRun run = release(1, {"--pack", pack(), "--notes", dir.filePath("notes.json"), "--apk-version-code", "11",
                                    "--apk-version-name", "2.1.0", "--apk-file", dir.filePath("z.apk")});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const ParseResult parsed = client_parse(host(), "stable", keys());
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value().value("notes").toObject().value("ru").toObject().value("kid").toString(), "Новое!");
    const QJsonObject apk = parsed.value().value("apk").toObject();
    EXPECT_EQ(apk.value("version_code").toInteger(), 11);
    EXPECT_TRUE(apk.value("url").toString().startsWith(UpdateRules::APK_PREFIX));
    // Cutting the prefix off the URL leaves the file name, which must exist under v2/apk with the
    // bytes that were handed in.
    EXPECT_EQ(read_file(host() + "/v2/apk/" + apk.value("url").toString().mid(UpdateRules::APK_PREFIX.size())), "apk bytes");
    // The decision must pass on the whole installer object unchanged, so it is compared as one and
    // not field by field.
    EXPECT_EQ(UpdateRules::decide(parsed.value(), UpdateRules::default_state(BuildInfo::VERSION_CODE), client_context("stable", keys()))
                  .apk.toObject(),
              apk);
    EXPECT_EQ(verify().exit_code, 0);
}

// One release that must be refused: name labels the test, extra holds the arguments added to the
// fixture's usual ones.
struct BadRelease {
    const char *name;
    QStringList extra;
};

class ReleaseRefuses : public Release, public ::testing::WithParamInterface<BadRelease> {};

TEST_P(ReleaseRefuses, WritesNothing)
{
    // Both bad input files are written for every case, though each is used by just one of them.
    write_file(dir.filePath("bad-notes.json"), R"({"ru":{"kid":5}})");
    write_file(dir.filePath("not-a-pack.pck"), "plain text");
    QStringList extra = GetParam().extra;
    // The parameters are built before any fixture exists, so they cannot know its temporary
    // folder. The placeholder is filled in here, on a copy, since the parameter itself is const.
    extra.replaceInStrings("@DIR@", dir.path());
    const ToolRun run = release(1, extra);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_FALSE(run.err.isEmpty());
    EXPECT_FALSE(QFile::exists(manifest()));
    // A folder that was never created lists as empty too, so this holds whether or not the tool
    // got as far as making it.
    EXPECT_TRUE(QDir(host() + "/v2/packs").entryList(QDir::Files).isEmpty());
}

// Except for not_a_pack and missing_pack, each case passes the fixture's good pack, so the refusal
// must come from its other argument. missing_key gives --key a second time, after the fixture's
// own.
INSTANTIATE_TEST_SUITE_P(
    Publish, ReleaseRefuses,
    ::testing::Values(BadRelease{"long_pack_id", {"--pack", "@DIR@/p.pck", "--pack-id", QString(33, 'x')}},
                      BadRelease{"rollout_101", {"--pack", "@DIR@/p.pck", "--rollout", "101"}},
                      BadRelease{"bad_notes", {"--pack", "@DIR@/p.pck", "--notes", "@DIR@/bad-notes.json"}},
                      BadRelease{"not_a_pack", {"--pack", "@DIR@/not-a-pack.pck"}},
                      BadRelease{"missing_pack", {"--pack", "@DIR@/none.pck"}},
                      BadRelease{"apk_without_file", {"--pack", "@DIR@/p.pck", "--apk-version-code", "11"}},
                      BadRelease{"foreign_base_url", {"--pack", "@DIR@/p.pck", "--base-url", "https://elsewhere.example/"}},
                      BadRelease{"bad_issue_time", {"--pack", "@DIR@/p.pck", "--issued-at", "tomorrow"}},
                      BadRelease{"missing_key", {"--pack", "@DIR@/p.pck", "--key", "@DIR@/none.pem"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Release, OtherChannelIsIndependentAndBadChannelRefused)
{
    QStringList args = release_args(1, {"--pack", pack()});
    // The same arguments with only the channel changed. The release must reach pilot and leave
    // stable without a manifest, so verifying stable fails.
    args[args.indexOf("--channel") + 1] = "pilot";
    ASSERT_EQ(run_tool(args).exit_code, 0);
    EXPECT_TRUE(client_parse(host(), "pilot", keys()).ok());
    EXPECT_EQ(verify("stable").exit_code, 1);
    args[args.indexOf("--channel") + 1] = "beta";
    EXPECT_EQ(run_tool(args).exit_code, 1);
}

TEST_F(Release, DevelopmentBaseAnnouncesPacksDirectlyUnderTheTestBase)
{
    // A loopback address that is only written into the manifest; the test reads the tree from disk
    // and needs no server.
    const QString base = "http://127.0.0.1:8123/";
    ASSERT_EQ(release(1, {"--pack", pack(), "--base-url", base}).exit_code, 0);
    // The client's test base has to include the v2/ part, as pack URLs start with it: the name
    // follows v2/ directly, with no packs/ in between.
    const ParseResult parsed = client_parse(host(), "stable", keys(), base + "v2/");
    ASSERT_TRUE(parsed.ok()) << refusal_of(parsed).toStdString();
    const QString url = parsed.value().value("pack").toObject().value("url").toString();
    EXPECT_EQ(url, base + "v2/1-" + UpdateRules::sha256_file(pack()).left(8) + ".pck");
    // A release client (no test base) refuses it.
    EXPECT_EQ(refusal_of(client_parse(host(), "stable", keys())), "pack");
    // verify is told the same base, so it can match the announced URL to this tree.
    EXPECT_EQ(run_tool({"verify", "--host-dir", host(), "--channel", "stable", "--keys", keys(), "--base-url", base}).exit_code, 0);
}

} // namespace
