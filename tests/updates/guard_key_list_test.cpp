// Key rotation on the device: the host's signed key list decides which
// keys, besides the compiled-in ones, may sign manifests, and which are
// revoked.
#include "guard_harness.h"
#include "test_files.h"

#include "updates/build_info.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

namespace {

using test_support::write_file;

// The test keys folder holds two compiled-in keys (the harness's own as
// pack-k1, `second` as pack-k2); `listed` is a key only the list names.
class GuardKeyList : public GuardTest {
public:
    void SetUp() override
    {
        // The base call comes first because it creates the keys folder and writes pack-k1 there;
        // the second key then joins it before a guard is started.
        GuardTest::SetUp();
        write_file(scratch.filePath("keys/pack-k2.pub.pem"), second.public_pem());
    }

    // Publishes a manifest for stable signed by `key`.
    void publish_signed(const QJsonObject &m, const TestKey &key)
    {
        // Takes the same two paths as the harness's publish for stable, so whichever call came
        // last decides whose signature the next check sees.
        const QByteArray bytes = QJsonDocument(m).toJson();
        host.serve("stable/manifest.json", bytes, 200, "application/json");
        host.serve("stable/manifest.json.sig", key.sign(bytes));
    }
    // Publishes a key list signed by `signer`.
    void publish_list(qint64 sequence, const QList<const TestKey *> &allow, const QList<const TestKey *> &revoke,
                      const TestKey &signer)
    {
        key_list::KeyList list;
        list.package_name = BuildInfo::PACKAGE_NAME;
        list.sequence = sequence;
        list.issued_at = "2023-11-01T00:00:00Z";
        for (const TestKey *k : allow)
            list.keys.append({"listed", k->public_pem()});
        // Allowed keys travel as full PEM text, while revoked ones are named by fingerprint, so a
        // revocation holds whatever label the key had.
        for (const TestKey *k : revoke)
            list.revoked.append({"gone", key_list::fingerprint(k->public_pem())});
        const QByteArray bytes = list.to_json();
        host.serve("keys.json", bytes, 200, "application/json");
        host.serve("keys.json.sig", signer.sign(bytes));
    }
    // Both keys are made anew for each test, unlike the harness's key, which is shared by the run.
    TestKey second{TestKey::Type::P256};
    TestKey listed{TestKey::Type::P256};
};

TEST_F(GuardKeyList, AListedKeySignsManifestsOnceACompiledInKeySignedTheList)
{
    boot();
    QJsonObject m = manifest(2, pack_object("p.pck", make_pack({{"marker.txt", "p"}})));
    publish_signed(m, listed);
    EXPECT_EQ(check().error, "signature");

    // The manifest on the host is untouched: the check that just failed on its signature passes
    // once the list vouches for the same key.
    publish_list(1, {&listed}, {}, second);
    EXPECT_EQ(check().status, CheckStatus::staged);
    EXPECT_EQ(guard->key_list_sequence(), 1);
    EXPECT_TRUE(QFile::exists(updates("keys.json")));
    EXPECT_TRUE(QFile::exists(updates("keys.json.sig")));

    // Held across starts, also while the host is unreachable for it.
    host.remove("/keys.json");
    // No check follows this start, so the mount has to judge the stored manifest, signed by the
    // listed key, with the stored key list.
    boot();
    EXPECT_EQ(guard->key_list_sequence(), 1);
    EXPECT_EQ(guard->mount_for_boot().revision, 2);
}

TEST_F(GuardKeyList, ARevokedCompiledInKeySignsNothingMore)
{
    boot();
    publish(manifest(2, pack_object("p2.pck", make_pack({{"marker.txt", "p2"}}))));
    ASSERT_EQ(check().status, CheckStatus::staged);
    ASSERT_EQ(boot_and_mount().revision, 2);
    guard->report_ready();

    // pack-k1 (the harness's key) leaked: pack-k2 revokes it.
    QFile k1(scratch.filePath("keys/pack-k1.pub.pem"));
    ASSERT_TRUE(k1.open(QIODevice::ReadOnly));
    const QByteArray k1_pem = k1.readAll();
    key_list::KeyList list;
    list.package_name = BuildInfo::PACKAGE_NAME;
    list.sequence = 2;
    list.issued_at = "2023-11-01T00:00:00Z";
    // One list both revokes the old key and names its successor, which signs revision 4 below.
    list.keys.append({"listed", listed.public_pem()});
    list.revoked.append({"pack-k1", key_list::fingerprint(k1_pem)});
    const QByteArray bytes = list.to_json();
    host.serve("keys.json", bytes, 200, "application/json");
    host.serve("keys.json.sig", second.sign(bytes));

    // The harness signs with pack-k1. The new list and this manifest are met in the same check,
    // and the error shows that the revocation already counts for it.
    publish(manifest(3, pack_object("p3.pck", make_pack({{"marker.txt", "p3"}}))));
    EXPECT_EQ(check().error, "signature") << "signed by the revoked key";
    EXPECT_EQ(guard->key_list_sequence(), 2);
    // The stored pack's manifest was signed by it too: not started again.
    EXPECT_EQ(boot_and_mount().revision, 0);

    QJsonObject m = manifest(4, pack_object("p4.pck", make_pack({{"marker.txt", "p4"}})));
    publish_signed(m, listed);
    EXPECT_EQ(check().status, CheckStatus::staged);
}

// `publish` puts a list on the host that must not replace the held one, which has sequence 5.
struct BadList {
    const char *name;
    std::function<void(GuardKeyList &)> publish;
};

class GuardKeyListRefuses : public GuardKeyList, public ::testing::WithParamInterface<BadList> {};

TEST_P(GuardKeyListRefuses, AndKeepsTheHeldList)
{
    // Sets up a held list of sequence 5 and proves it works by staging a manifest from the listed
    // key. The bad list then replaces the host's copy, and a further manifest from that key must
    // still be staged.
    boot();
    publish_list(5, {&listed}, {}, second);
    QJsonObject m = manifest(2, pack_object("p.pck", make_pack({{"marker.txt", "p"}})));
    publish_signed(m, listed);
    ASSERT_EQ(check().status, CheckStatus::staged);
    ASSERT_EQ(guard->key_list_sequence(), 5);
    const QByteArray held = [&] {
        QFile f(updates("keys.json"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    GetParam().publish(*this);
    publish_signed(manifest(3, pack_object("p3.pck", make_pack({{"marker.txt", "p3"}}))), listed);
    EXPECT_EQ(check().status, CheckStatus::staged) << "the held list still names the key";
    EXPECT_EQ(guard->key_list_sequence(), 5);
    QFile f(updates("keys.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Comparing the bytes catches what the sequence cannot: a different list that also has
    // sequence 5.
    EXPECT_EQ(f.readAll(), held);
}

// Sequences 4 and 5 fail on order, so their signer is a valid one. The lists with sequence 6 are
// new enough and fail on who signed or whom they revoke. The last one has a good signature, which
// leaves its content as the reason.
INSTANTIATE_TEST_SUITE_P(
    Updates, GuardKeyListRefuses,
    ::testing::Values(
        BadList{"replayed_older_list", [](GuardKeyList &t) { t.publish_list(4, {}, {&t.listed}, t.second); }},
        BadList{"same_sequence_other_content", [](GuardKeyList &t) { t.publish_list(5, {}, {&t.listed}, t.second); }},
        BadList{"signed_by_a_listed_key", [](GuardKeyList &t) { t.publish_list(6, {}, {&t.listed}, t.listed); }},
        BadList{"revokes_its_own_signer", [](GuardKeyList &t) { t.publish_list(6, {&t.listed}, {&t.second}, t.second); }},
        BadList{"not_a_key_list", [](GuardKeyList &t) {
                    t.host.serve("keys.json", "{\"schema\": 1}", 200, "application/json");
                    t.host.serve("keys.json.sig", t.second.sign("{\"schema\": 1}"));
                }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
