// Key rotation: the signed key list that zelmora-publish keylist writes,
// its rules for a reader (common/key_list.h), and verify taking manifests
// only under the keys the list leaves usable.
#include "common/key_list.h"
#include "publish_support.h"
#include "updates/build_info.h"
#include "updates/update_rules.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Two compiled-in keys (k1, k2) and a further key (k3) in its own folder.
class KeyList : public ::testing::Test {
protected:
    // The keygen runs without "--slot" write pack-k1 files, so k3 needs a folder of its own to
    // keep it from clashing with k1. As verify is handed roots(), it can learn of k3 through the
    // key list alone.
    void SetUp() override
    {
        ASSERT_EQ(run_tool({"keygen", "--out", roots()}).exit_code, 0);
        ASSERT_EQ(run_tool({"keygen", "--out", roots(), "--slot", "2", "--type", "rsa3072"}).exit_code, 0);
        ASSERT_EQ(run_tool({"keygen", "--out", dir.filePath("k3")}).exit_code, 0);
        make_pack_source(dir.filePath("src"), "{}");
        ASSERT_EQ(run_tool({"pack", dir.filePath("src"), "--out", dir.filePath("p.pck")}).exit_code, 0);
    }
    QString roots() const { return dir.filePath("roots"); }
    QString k1() const { return roots() + "/pack-k1.key.pem"; }
    QString k2() const { return roots() + "/pack-k2.key.pem"; }
    // The file is called pack-k1 in this folder too; the folder tells the two keys apart.
    QString k3() const { return dir.filePath("k3/pack-k1.key.pem"); }
    QString k1_pub() const { return roots() + "/pack-k1.pub.pem"; }
    QString k3_pub() const { return dir.filePath("k3/pack-k1.pub.pem"); }
    QString host() const { return dir.filePath("host"); }
    // The signature lies beside the list, under the same name with ".sig" added.
    QString list_path() const { return host() + "/v2/keys.json"; }

    // Without options the tool still writes a new list: the next sequence number, with the keys
    // listed so far.
    ToolRun keylist(const QString &key, const QStringList &extra = {}) const
    {
        return run_tool(QStringList{"keylist", "--host-dir", host(), "--key", key} + extra);
    }
    // Any of the three keys may sign here. release does not ask whether the key is compiled in,
    // but it does refuse one that the host's list revokes.
    ToolRun release(int revision, const QString &key) const
    {
        return run_tool({"release", "--host-dir", host(), "--channel", "stable", "--revision", QString::number(revision),
                         "--pack", dir.filePath("p.pck"), "--engine", UpdateRules::engine_tag(), "--min-version", "1",
                         "--max-version", "100", "--key", key});
    }
    ToolRun verify() const { return run_tool({"verify", "--host-dir", host(), "--channel", "stable", "--keys", roots()}); }
    // Reads the file anew at each call, so it shows the list after the latest keylist run. A list
    // that does not read fails the test and gives an empty one, which keeps value() from being
    // called on an error.
    key_list::KeyList published() const
    {
        const auto list = key_list::KeyList::from_json(read_file(list_path()));
        EXPECT_TRUE(list.ok()) << (list ? std::string() : list.error().detail.toStdString());
        return list ? list.value() : key_list::KeyList{};
    }

    QTemporaryDir dir;
};

// Works out the fingerprint without the code under test: SHA-256 over the public key in DER form.
QString openssl_fingerprint(const QString &pub)
{
    QProcess p;
    p.start("sh", {"-c", "openssl pkey -pubin -in '" + pub + "' -outform DER | sha256sum"});
    p.waitForFinished(60000);
    // sha256sum prints the digest, blanks and a file name; the part before the first blank is the
    // digest.
    return QString::fromLatin1(p.readAllStandardOutput()).section(' ', 0, 0);
}

TEST_F(KeyList, IsSignedByACompiledInKeyAndNamesKeysByTheirFingerprint)
{
    const ToolRun run = keylist(k1(), {"--allow", k3_pub()});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const QByteArray bytes = read_file(list_path());
    const QByteArray sig = read_file(list_path() + ".sig");
    // The signature covers the file's exact bytes, so they are checked as read and not after a
    // parse.
    EXPECT_TRUE(UpdateRules::verify_signature(bytes, sig, UpdateRules::load_public_keys(roots())));

    const key_list::KeyList list = published();
    EXPECT_EQ(list.sequence, 1);
    EXPECT_EQ(list.package_name, BuildInfo::PACKAGE_NAME);
    ASSERT_EQ(list.keys.size(), 1);
    EXPECT_EQ(key_list::fingerprint(list.keys.first().pem), openssl_fingerprint(k3_pub()));
    EXPECT_TRUE(list.revoked.isEmpty());

    // The typed record writes what it reads.
    EXPECT_EQ(list.to_json(), bytes);

    ASSERT_EQ(keylist(k1()).exit_code, 0);
    EXPECT_EQ(published().sequence, 2);
    EXPECT_EQ(published().keys.size(), 1) << "the next list keeps the listed keys";
}

TEST_F(KeyList, AListedKeySignsManifestsARevokedOneNoLonger)
{
    // Releasing with k3 works before any list exists; it is verify that refuses the result. The
    // same manifest passes further down once the list allows k3, with no new release.
    ASSERT_EQ(release(1, k3()).exit_code, 0);
    EXPECT_EQ(verify().exit_code, 1) << "k3 is no compiled-in key";

    ASSERT_EQ(keylist(k1(), {"--allow", k3_pub()}).exit_code, 0);
    const ToolRun listed = verify();
    EXPECT_EQ(listed.exit_code, 0) << listed.err.toStdString();
    EXPECT_TRUE(listed.out.contains("key list sequence 1 verified")) << listed.out.toStdString();

    // k1 leaked: k2 signs a list that revokes it.
    ASSERT_EQ(release(2, k1()).exit_code, 0);
    // Shows that revision 2 is good under k1, so the later refusal can only come from the
    // revocation.
    ASSERT_EQ(verify().exit_code, 0);
    // k2 has to sign, because a list may not revoke the key that signs it.
    const ToolRun revoked = keylist(k2(), {"--revoke", k1_pub()});
    ASSERT_EQ(revoked.exit_code, 0) << revoked.err.toStdString();
    EXPECT_TRUE(revoked.out.contains(openssl_fingerprint(k1_pub()))) << revoked.out.toStdString();
    // The manifest is still revision 2 with its k1 signature. Being compiled in does not help a
    // key that the list revokes.
    const ToolRun stale = verify();
    EXPECT_EQ(stale.exit_code, 1);
    EXPECT_TRUE(stale.err.contains("signature")) << stale.err.toStdString();

    const ToolRun refused = release(3, k1());
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_TRUE(refused.err.contains("revokes this signing key")) << refused.err.toStdString();
    // Revision 3 is still free after the refusal. k3 stays usable although k1 signed the list that
    // first named it, as the list signed by k2 carries it on.
    ASSERT_EQ(release(3, k3()).exit_code, 0);
    EXPECT_EQ(verify().exit_code, 0);
    // k2 is neither listed nor revoked and counts because it is compiled in.
    ASSERT_EQ(release(4, k2()).exit_code, 0);
    EXPECT_EQ(verify().exit_code, 0);
}

// One keylist call that has to fail, made on top of the list that the test publishes first.
struct BadList {
    const char *name;
    // May hold @ROOTS@ in place of the key folder, whose path is not known until the fixture
    // exists.
    QStringList extra;
    const char *key;       // "k1", "k2" or "k3"
    const char *complaint; // in the refusal
};

class KeyListRefuses : public KeyList, public ::testing::WithParamInterface<BadList> {};

TEST_P(KeyListRefuses, AndLeavesTheCurrentListAlone)
{
    // Sequence 5, revoking k2, listing k3.
    ASSERT_EQ(keylist(k1(), {"--allow", k3_pub(), "--revoke", roots() + "/pack-k2.pub.pem", "--sequence", "5"}).exit_code, 0);
    const QByteArray before = read_file(list_path());
    const BadList &c = GetParam();
    QStringList extra = c.extra;
    // Works in place, hence the copy: the parameter itself is const and shared.
    extra.replaceInStrings("@ROOTS@", roots());
    const QString key = QString(c.key) == "k1" ? k1() : QString(c.key) == "k2" ? k2() : k3();
    const ToolRun run = keylist(key, extra);
    EXPECT_EQ(run.exit_code, 1) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(c.complaint)) << run.err.toStdString();
    // A refused call must not touch the file, not even to write the same keys under a new number.
    EXPECT_EQ(read_file(list_path()), before);
}

// The current list has sequence 5, so 5 and 4 are both too low, and the rows without "--sequence"
// are refused for other reasons. k2 is revoked in that list, so it can neither sign nor be listed
// again. "ABCD" is no key file and far too short for a fingerprint of 64 hex digits.
INSTANTIATE_TEST_SUITE_P(
    Publish, KeyListRefuses,
    ::testing::Values(BadList{"replayed_sequence", {"--sequence", "5"}, "k1", "not above"},
                      BadList{"older_sequence", {"--sequence", "4"}, "k1", "not above"},
                      BadList{"revokes_its_signer", {"--revoke", "@ROOTS@/pack-k1.pub.pem"}, "k1", "revoke the key that signs"},
                      BadList{"lists_a_revoked_key", {"--allow", "@ROOTS@/pack-k2.pub.pem"}, "k1", "never listed again"},
                      BadList{"signed_by_a_revoked_key", {}, "k2", "signs"},
                      BadList{"not_a_key", {"--allow", "@ROOTS@/none.pem"}, "k1", "no PEM public key"},
                      BadList{"bad_revocation", {"--revoke", "ABCD"}, "k1", "neither"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(KeyList, VerifyRefusesAListClientsWouldNotTake)
{
    // The manifest is good under k1 throughout, so the refusals below come from the list.
    ASSERT_EQ(release(1, k1()).exit_code, 0);
    ASSERT_EQ(keylist(k1(), {"--allow", k3_pub()}).exit_code, 0);
    ASSERT_EQ(verify().exit_code, 0);
    const QByteArray good = read_file(list_path());
    const QByteArray good_sig = read_file(list_path() + ".sig");

    // Tampered: a key slipped in after signing.
    QByteArray tampered = good;
    // Changes the sequence from 1 to 9 and leaves valid JSON, so the signature is what gives it
    // away. The search text has to match the written form, with one blank after the colon; without
    // a match the file would stay good and the check below would fail.
    tampered.replace("\"sequence\": 1", "\"sequence\": 9");
    write_file(list_path(), tampered);
    ToolRun run = verify();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.contains("unsigned")) << run.err.toStdString();

    // Signed by a listed key rather than a compiled-in one.
    write_file(list_path(), good);
    // The signature itself is correct, but k3 is known through this very list, and a listed key
    // may not vouch for a list.
    write_file(list_path() + ".sig", openssl_sign(k3(), good));
    run = verify();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.contains("unsigned")) << run.err.toStdString();

    // Putting the right signature back makes verify pass again, which shows that nothing else was
    // damaged on the way.
    write_file(list_path() + ".sig", good_sig);
    ASSERT_EQ(verify().exit_code, 0);
    // A list without its signature is refused, not treated as if there were no list.
    QFile::remove(list_path() + ".sig");
    EXPECT_EQ(verify().exit_code, 1);
}

// The reader's rules, over lists as the publisher writes them.
TEST(KeyListRules, AReaderTakesOnlyNewerListsThatKeepEveryRevocation)
{
    // judge works on fingerprints rather than keys, so strings of 64 characters do here.
    const QString k1 = QString(64, 'a'), k2 = QString(64, 'b'), k3 = QString(64, 'c');
    const QString package = BuildInfo::PACKAGE_NAME;
    key_list::KeyList held;
    held.package_name = package;
    held.sequence = 5;
    held.revoked = {{"k3", k3}};
    // The copy keeps the revocation of k3, which a newer list must not lose.
    key_list::KeyList next = held;
    next.sequence = 6;
    using key_list::Verdict;
    // The arguments are the list held so far (null for none), the offered list, the signer's
    // fingerprint (empty when no accepted key signed it), whether the bytes equal those held, and
    // the reader's own package name.
    EXPECT_EQ(key_list::judge(nullptr, held, k1, false, package), Verdict::Accept);
    EXPECT_EQ(key_list::judge(&held, next, k1, false, package), Verdict::Accept);
    EXPECT_EQ(key_list::judge(&held, held, k1, true, package), Verdict::Unchanged);
    // Held 6, offered 5: an older list is stale even with a good signer.
    EXPECT_EQ(key_list::judge(&next, held, k1, false, package), Verdict::Stale);
    EXPECT_EQ(key_list::judge(&held, held, k1, false, package), Verdict::Stale) << "same number, other bytes";
    EXPECT_EQ(key_list::judge(&held, next, QString(), false, package), Verdict::Unsigned);
    EXPECT_EQ(key_list::judge(&held, next, k1, false, "org.other"), Verdict::Foreign);
    EXPECT_EQ(key_list::judge(&held, next, k3, false, package), Verdict::SignerRevoked) << "revoked by the held list";
    key_list::KeyList self_revoking = next;
    // The offered list revokes its own signer; the held one does not, so both lists have to be
    // looked at.
    self_revoking.revoked.append({"k1", k1});
    EXPECT_EQ(key_list::judge(&held, self_revoking, k1, false, package), Verdict::SignerRevoked);
    key_list::KeyList forgiving = next;
    // Newer and properly signed, but without k3's revocation, which would bring a revoked key
    // back.
    forgiving.revoked.clear();
    EXPECT_EQ(key_list::judge(&held, forgiving, k2, false, package), Verdict::DropsRevocation);
}

TEST(KeyListRules, MalformedListsDoNotRead)
{
    const QByteArray pem = "-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEc1HNDh3hcb6yR/fth+FlANiXAiES\n"
                           "a1KXyCCRSWh04w7gpM3YU1xpA+G6G9BQMtTZvZkw4DSgyDfavDx3QYhDWQ==\n-----END PUBLIC KEY-----\n";
    key_list::KeyList good;
    good.package_name = "org.zelmora.family";
    good.sequence = 3;
    good.issued_at = "2026-12-30T09:00:00Z";
    good.keys = {{"k3", pem}};
    // The unedited list has to read first; otherwise the cases below could fail for a reason other
    // than their edit.
    const auto taken = key_list::KeyList::from_json(good.to_json());
    ASSERT_TRUE(taken.ok()) << taken.error().detail.toStdString();

    // Gives true when the edited list is refused. It starts from the good list at each call, so
    // edits do not add up.
    const auto broken = [&](const std::function<void(QJsonObject &)> &edit) {
        QJsonObject o = QJsonDocument::fromJson(good.to_json()).object();
        edit(o);
        return !key_list::KeyList::from_json(QJsonDocument(o).toJson()).ok();
    };
    EXPECT_TRUE(broken([](QJsonObject &o) { o.insert("schema", 2); }));
    EXPECT_TRUE(broken([](QJsonObject &o) { o.insert("sequence", 0); }));
    // A sequence has to be a whole number; 1.5 must not be rounded or cut to 1.
    EXPECT_TRUE(broken([](QJsonObject &o) { o.insert("sequence", 1.5); }));
    EXPECT_TRUE(broken([](QJsonObject &o) { o.remove("package_name"); }));
    EXPECT_TRUE(broken([](QJsonObject &o) { o.insert("issued_at", "soon"); }));
    EXPECT_TRUE(broken([](QJsonObject &o) { o.insert("keys", QJsonArray{QJsonObject{{"pem", "not a key"}}}); }));
    EXPECT_TRUE(broken([](QJsonObject &o) { o.insert("revoked", QJsonArray{QJsonObject{{"sha256", "ABCD"}}}); }));
    // The fingerprint is that of the key already in "keys", so one key would be both allowed and
    // refused.
    EXPECT_TRUE(broken([&](QJsonObject &o) {
        o.insert("revoked", QJsonArray{QJsonObject{{"sha256", key_list::fingerprint(pem)}}});
    })) << "listed and revoked at once";
    EXPECT_FALSE(key_list::KeyList::from_json(QByteArray(70000, ' ')).ok());
}

} // namespace
