// parse_manifest over signed documents: the order of its tests, each field
// rule and the parsed copy it hands back.
#include "test_keys.h"
#include "updates/build_info.h"
#include "updates/update_rules.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The code a manifest was refused with; empty when it was taken.
QString refusal_of(const ParseResult &r)
{
    // The result converts to true on success, and error() is read only on a refusal.
    return r ? QString() : manifest_error_code(r.error());
}

// This base is accepted only when a case also hands it to context() as the test prefix.
const QString TEST_BASE = QStringLiteral("http://127.0.0.1:8931/");
// 8 characters plus 56 sevens make 64, the length of a SHA-256 digest in hex. The first eight also
// stand in the file name of the valid manifest's pack URL.
const QString HEX = QStringLiteral("3fa9c0de") + QString(56, u'7');

// Made on first call and shared by the tests in this file. It signs the documents, and its public
// half is the one key that context() lists, so a change of key here needs no change there.
const TestKey &signer()
{
    static TestKey key(TestKey::Type::P256);
    return key;
}

// The reader's side of the check, matching valid_manifest() in package, channel and engine. An
// empty test_prefix leaves just the normal URL prefixes in force.
ManifestContext context(const QString &test_prefix = {})
{
    ManifestContext ctx;
    ctx.package_name = BuildInfo::PACKAGE_NAME;
    ctx.channel = QStringLiteral("stable");
    ctx.version_code = BuildInfo::VERSION_CODE;
    ctx.engine = UpdateRules::engine_tag();
    ctx.keys = {PublicKey::from_pem(signer().public_pem())};
    ctx.test_prefix = test_prefix;
    return ctx;
}

// The document that the cases below spoil in one place or more. It has to pass as it stands, since
// otherwise a refusal would say nothing about the edit. "x_publisher" is a key without a rule,
// kept to show that such keys survive parsing.
QJsonObject valid_manifest()
{
    return QJsonObject{
        {"schema", 2},
        {"package_name", BuildInfo::PACKAGE_NAME},
        {"channel", "stable"},
        {"revision", 12},
        {"issued_at", "2026-03-04T05:06:07Z"},
        {"min_app_version_code", 1},
        {"max_app_version_code", 100},
        {"rollout_percent", 50},
        {"engine", UpdateRules::engine_tag()},
        {"pack", QJsonObject{{"id", "spring"}, {"size", 4096}, {"sha256", HEX},
                             {"url", UpdateRules::PACK_PREFIX + "12-3fa9c0de.pck"}}},
        {"apk", QJsonObject{{"version_code", 11}, {"version_name", "2.1.0"},
                            {"url", UpdateRules::APK_PREFIX + "zelmora-11.apk"}}},
        {"notes", QJsonObject{{"ru", QJsonObject{{"kid", "Новый остров"}}}}},
        {"x_publisher", QJsonObject{{"build", 77}}},
    };
}

// The compact form has no blanks between tokens, and replace() depends on that: it looks for
// "schema":2 with nothing after the colon.
QByteArray bytes_of(const QJsonObject &m)
{
    return QJsonDocument(m).toJson(QJsonDocument::Compact);
}

using Make = std::function<QByteArray()>;

// The valid manifest changed by one edit.
Make edit(std::function<void(QJsonObject &)> f)
{
    // The document is built when the test calls the function, so each case edits its own fresh
    // copy and no edit reaches another case.
    return [f] {
        QJsonObject m = valid_manifest();
        f(m);
        return bytes_of(m);
    };
}
// insert() overwrites a key that is there already, so this changes a value as well as adding one.
// For example set("revision", 2000000000) is still accepted while 2000000001 gives "fields".
Make set(const char *key, QJsonValue v)
{
    // The lambda keeps the bare pointer, so key must outlive the call; the string literals used in
    // the table do.
    return edit([key, v](QJsonObject &m) { m.insert(key, v); });
}
// Absent and null are different cases. A missing rollout_percent or notes is accepted but a null
// one is refused, while for pack and apk both forms are accepted.
Make drop(const char *key)
{
    return edit([key](QJsonObject &m) { m.remove(key); });
}
// Changes one member inside pack or apk and leaves its neighbours valid, so the refusal can be
// laid to that member.
Make set_in(const char *object, const char *key, QJsonValue v)
{
    return edit([object, key, v](QJsonObject &m) {
        QJsonObject o = m.value(object).toObject();
        o.insert(key, v);
        // toObject() gave a copy, so without putting it back the manifest would stay unchanged and
        // the case would test the valid document.
        m.insert(object, o);
    });
}
// Takes a member out while its object stays. A pack without "sha256" is refused with "pack",
// although a manifest with no pack at all is accepted.
Make drop_in(const char *object, const char *key)
{
    return edit([object, key](QJsonObject &m) {
        QJsonObject o = m.value(object).toObject();
        o.remove(key);
        // The copy has to be written back here for the same reason as in set_in.
        m.insert(object, o);
    });
}
// Text edits for forms a QJsonObject cannot write (2.0, broken JSON).
Make replace(const char *from, const char *to)
{
    return [from, to] {
        QByteArray b = bytes_of(valid_manifest());
        // Fails the case when the searched text is not there, for instance after valid_manifest()
        // was changed; otherwise the case would go on with an unedited document.
        EXPECT_TRUE(b.contains(from)) << from;
        // QByteArray replaces every match, so replace("}", "") takes out all the closing braces
        // and not just the last one.
        return b.replace(from, to);
    };
}
// For a body that is not derived from the valid manifest, such as a top-level array.
Make raw(QByteArray b)
{
    return [b] { return b; };
}
// Most callers add a file name to PACK_PREFIX, so what is judged is the name alone. With TEST_BASE
// + "12.pck" the result depends on the context: "pack" when no test prefix is set, accepted when
// it is TEST_BASE. A subfolder below TEST_BASE is refused even then.
Make pack_url(const QString &url)
{
    return set_in("pack", "url", url);
}

// One document with the code it must be refused with. test_prefix comes last and has a default, so
// the cases that use just the normal prefixes can leave it out.
struct Case {
    const char *name;
    Make make;
    const char *error; // "" for success
    QString test_prefix = {};
};

class ManifestRules : public ::testing::TestWithParam<Case> {};

TEST_P(ManifestRules, FirstFailingTestGivesTheCode)
{
    const Case &c = GetParam();
    const QByteArray bytes = c.make();
    // The bytes are signed after the edit, so even broken JSON arrives with a good signature and
    // the refusal has to come from a later test.
    const ParseResult r = UpdateRules::parse_manifest(bytes, signer().sign(bytes), context(c.test_prefix));
    EXPECT_EQ(refusal_of(r).toStdString(), std::string(c.error));
    // Checked beside the code because a refusal with an empty code would look like success in the
    // line above.
    EXPECT_EQ(r.ok(), std::string(c.error).empty());
}

// 116 letters and the four of ".pck" make 120 characters, the longest file name accepted. The case
// pack_url_121 puts one "b" in front to go over it.
const QString name120 = QString(116, u'a') + ".pck";

// Cases with two faults pin the order of the tests: a missing schema with a wrong channel gives
// "schema", a wrong channel with revision 0 and a bad pack gives "target", and a missing revision
// with a bad pack gives "fields". Limits come in pairs, so a pack size of 31457280 passes and
// 31457281 does not. An issue time needs a real date and a time joined by "T"; the "Z" may be left
// out, and the time must lie after the epoch, so one second past it is enough.
INSTANTIATE_TEST_SUITE_P(
    Manifest, ManifestRules,
    ::testing::Values(
        Case{"valid", edit([](QJsonObject &) {}), ""},
        // json
        Case{"top_level_array", raw("[1,2,3]"), "json"},
        Case{"broken_json", replace("}", ""), "json"},
        Case{"invalid_utf8", replace("spring", "spr\xff\xfeng"), "json"},
        // schema
        Case{"schema_2_0", replace("\"schema\":2", "\"schema\":2.0"), ""},
        Case{"schema_2_5", replace("\"schema\":2", "\"schema\":2.5"), "schema"},
        Case{"schema_text", set("schema", "2"), "schema"},
        Case{"schema_3", set("schema", 3), "schema"},
        Case{"schema_missing", drop("schema"), "schema"},
        Case{"schema_missing_and_wrong_channel",
             edit([](QJsonObject &m) { m.remove("schema"); m.insert("channel", "pilot"); }), "schema"},
        // target
        Case{"other_package", set("package_name", "org.example.other"), "target"},
        Case{"no_package", drop("package_name"), "target"},
        Case{"other_channel", set("channel", "pilot"), "target"},
        Case{"other_channel_and_bad_fields",
             edit([](QJsonObject &m) { m.insert("channel", "pilot"); m.insert("revision", 0); m.insert("pack", 5); }),
             "target"},
        // fields
        Case{"revision_0", set("revision", 0), "fields"},
        Case{"revision_max", set("revision", 2000000000), ""},
        Case{"revision_over_max", set("revision", 2000000001), "fields"},
        Case{"revision_fraction", set("revision", 12.5), "fields"},
        Case{"revision_text", set("revision", "12"), "fields"},
        Case{"revision_huge", set("revision", 1e300), "fields"},
        Case{"revision_missing_and_bad_pack",
             edit([](QJsonObject &m) { m.remove("revision"); m.insert("pack", QJsonArray()); }), "fields"},
        Case{"min_0", set("min_app_version_code", 0), "fields"},
        Case{"max_over_limit", set("max_app_version_code", 2100000001), "fields"},
        Case{"max_below_min", set("max_app_version_code", 0.0), "fields"},
        Case{"max_equal_min", edit([](QJsonObject &m) { m.insert("min_app_version_code", 7); m.insert("max_app_version_code", 7); }), ""},
        Case{"max_one_below_min", edit([](QJsonObject &m) { m.insert("min_app_version_code", 7); m.insert("max_app_version_code", 6); }), "fields"},
        Case{"rollout_absent", drop("rollout_percent"), ""},
        Case{"rollout_0", set("rollout_percent", 0), ""},
        Case{"rollout_100", set("rollout_percent", 100), ""},
        Case{"rollout_101", set("rollout_percent", 101), "fields"},
        Case{"rollout_negative", set("rollout_percent", -1), "fields"},
        Case{"rollout_null", set("rollout_percent", QJsonValue::Null), "fields"},
        Case{"issued_missing", drop("issued_at"), "fields"},
        Case{"issued_garbage", set("issued_at", "yesterday"), "fields"},
        Case{"issued_number", set("issued_at", 1767000000), "fields"},
        Case{"issued_epoch", set("issued_at", "1970-01-01T00:00:00"), "fields"},
        Case{"issued_one_second", set("issued_at", "1970-01-01T00:00:01Z"), ""},
        Case{"issued_without_z", set("issued_at", "2026-03-04T05:06:07"), ""},
        Case{"issued_no_such_day", set("issued_at", "2026-02-30T05:06:07Z"), "fields"},
        Case{"issued_date_only", set("issued_at", "2026-03-04"), "fields"},
        Case{"issued_space", set("issued_at", "2026-03-04 05:06:07"), "fields"},
        // pack
        Case{"pack_null", set("pack", QJsonValue::Null), ""},
        Case{"pack_absent", drop("pack"), ""},
        Case{"pack_array", set("pack", QJsonArray{1}), "pack"},
        Case{"pack_text", set("pack", "12-3fa9c0de.pck"), "pack"},
        Case{"pack_size_0", set_in("pack", "size", 0), "pack"},
        Case{"pack_size_max", set_in("pack", "size", 31457280), ""},
        Case{"pack_size_over", set_in("pack", "size", 31457281), "pack"},
        Case{"pack_size_fraction", set_in("pack", "size", 10.5), "pack"},
        Case{"pack_sha_upper", set_in("pack", "sha256", HEX.toUpper()), "pack"},
        Case{"pack_sha_short", set_in("pack", "sha256", HEX.left(63)), "pack"},
        Case{"pack_sha_missing", drop_in("pack", "sha256"), "pack"},
        Case{"pack_id_missing", drop_in("pack", "id"), "pack"},
        Case{"pack_id_empty", set_in("pack", "id", ""), "pack"},
        Case{"pack_id_32", set_in("pack", "id", QString(32, u'x')), ""},
        Case{"pack_id_33", set_in("pack", "id", QString(33, u'x')), "pack"},
        Case{"pack_id_number", set_in("pack", "id", 7), ""},
        Case{"pack_url_missing", drop_in("pack", "url"), "pack"},
        Case{"pack_url_caps_ext", pack_url(UpdateRules::PACK_PREFIX + "12.PCK"), "pack"},
        Case{"pack_url_query", pack_url(UpdateRules::PACK_PREFIX + "12?x=1.pck"), "pack"},
        Case{"pack_url_fragment", pack_url(UpdateRules::PACK_PREFIX + "12#x.pck"), "pack"},
        Case{"pack_url_escape", pack_url(UpdateRules::PACK_PREFIX + "12%2F.pck"), "pack"},
        Case{"pack_url_parent", pack_url(UpdateRules::PACK_PREFIX + "..12.pck"), "pack"},
        Case{"pack_url_blank", pack_url(UpdateRules::PACK_PREFIX + "12 a.pck"), "pack"},
        Case{"pack_url_backslash", pack_url(UpdateRules::PACK_PREFIX + "a\\12.pck"), "pack"},
        Case{"pack_url_subfolder", pack_url(UpdateRules::PACK_PREFIX + "old/12.pck"), "pack"},
        Case{"pack_url_only_ext", pack_url(UpdateRules::PACK_PREFIX + ".pck"), "pack"},
        Case{"pack_url_one_char", pack_url(UpdateRules::PACK_PREFIX + "a.pck"), ""},
        Case{"pack_url_120", pack_url(UpdateRules::PACK_PREFIX + name120), ""},
        Case{"pack_url_121", pack_url(UpdateRules::PACK_PREFIX + "b" + name120), "pack"},
        Case{"pack_url_other_host", pack_url("https://evil.example/v2/packs/12.pck"), "pack"},
        Case{"pack_url_under_apk", pack_url(UpdateRules::APK_PREFIX + "12.pck"), "pack"},
        Case{"pack_url_test_base_unset", pack_url(TEST_BASE + "12.pck"), "pack"},
        Case{"pack_url_test_base", pack_url(TEST_BASE + "12.pck"), "", TEST_BASE},
        Case{"pack_url_test_base_subfolder", pack_url(TEST_BASE + "v2/packs/12.pck"), "pack", TEST_BASE},
        Case{"pack_url_normal_with_test_base", edit([](QJsonObject &) {}), "", TEST_BASE},
        // apk
        Case{"apk_null", set("apk", QJsonValue::Null), ""},
        Case{"apk_absent", drop("apk"), ""},
        Case{"apk_array", set("apk", QJsonArray()), "apk"},
        Case{"apk_code_0", set_in("apk", "version_code", 0), "apk"},
        Case{"apk_code_text", set_in("apk", "version_code", "11"), "apk"},
        Case{"apk_name_empty", set_in("apk", "version_name", ""), "apk"},
        Case{"apk_name_33", set_in("apk", "version_name", QString(33, u'9')), "apk"},
        Case{"apk_name_32", set_in("apk", "version_name", QString(32, u'9')), ""},
        Case{"apk_url_caps", set_in("apk", "url", UpdateRules::APK_PREFIX + "z.APK"), "apk"},
        Case{"apk_url_under_packs", set_in("apk", "url", UpdateRules::PACK_PREFIX + "z.apk"), "apk"},
        Case{"apk_url_test_base", set_in("apk", "url", TEST_BASE + "z.apk"), "", TEST_BASE},
        // notes
        Case{"notes_null", set("notes", QJsonValue::Null), "notes"},
        Case{"notes_array", set("notes", QJsonArray()), "notes"},
        Case{"notes_absent", drop("notes"), ""},
        Case{"notes_contents_unchecked", set("notes", QJsonObject{{"en", 5}}), ""},
        // compatibility is judged later, not here
        Case{"engine_absent", drop("engine"), ""},
        Case{"engine_other", set("engine", "5.0.0.beta"), ""},
        Case{"versions_exclude_this_build", edit([](QJsonObject &m) { m.insert("min_app_version_code", 500); m.insert("max_app_version_code", 600); }), ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ManifestGates, SizeIsTestedBeforeTheSignatureAndTheSignatureBeforeTheJson)
{
    const ManifestContext ctx = context();
    QByteArray full = bytes_of(valid_manifest());
    full.chop(1);
    // With the closing brace cut off, the remaining length plus the blanks plus the new brace
    // comes to exactly MAX_MANIFEST_SIZE. JSON allows blanks before the brace, so the document
    // stays valid at the limit.
    full += QByteArray(UpdateRules::MAX_MANIFEST_SIZE - full.size() - 1, ' ') + '}';
    ASSERT_EQ(full.size(), UpdateRules::MAX_MANIFEST_SIZE);
    EXPECT_TRUE(UpdateRules::parse_manifest(full, signer().sign(full), ctx).ok());
    // At the limit the size test lets the document through, so the bad signature is what gets
    // reported.
    EXPECT_EQ(refusal_of(UpdateRules::parse_manifest(full, "bad", ctx)), "signature");

    const QByteArray over = full + ' ';
    // One byte over the limit is refused although the signature fits these very bytes.
    EXPECT_EQ(refusal_of(UpdateRules::parse_manifest(over, signer().sign(over), ctx)), "size");
    // The signature belongs to other data and would fail too, so getting "size" here shows that
    // the size is tested first.
    EXPECT_EQ(refusal_of(UpdateRules::parse_manifest({}, signer().sign("x"), ctx)), "size");

    const QByteArray junk = "definitely not json";
    // The same junk is used twice. With a bad signature the answer is "signature", and once
    // properly signed it is "json", so nothing is said about the content before the signature has
    // passed.
    EXPECT_EQ(refusal_of(UpdateRules::parse_manifest(junk, "xx", ctx)), "signature");
    EXPECT_EQ(refusal_of(UpdateRules::parse_manifest(junk, signer().sign(junk), ctx)), "json");

    const QByteArray good = bytes_of(valid_manifest());
    ManifestContext no_keys = ctx;
    // A context without keys refuses a properly signed manifest; an empty list does not switch the
    // check off.
    no_keys.keys.clear();
    EXPECT_EQ(refusal_of(UpdateRules::parse_manifest(good, signer().sign(good), no_keys)), "signature");
    // A key of the same type as the signer's but not listed in the context, so the refusal is due
    // to the key and not to its algorithm.
    TestKey stranger(TestKey::Type::P256);
    EXPECT_EQ(refusal_of(UpdateRules::parse_manifest(good, stranger.sign(good), ctx)), "signature");
    EXPECT_EQ(refusal_of(UpdateRules::parse_manifest(good, {}, ctx)), "signature");
}

TEST(ManifestCopy, KeepsEveryKeyAndAddsTheDerivedFields)
{
    QJsonObject m = valid_manifest();
    // The sender's own "_rollout" is text, so finding the number 50 below shows that the derived
    // value replaces whatever arrived under that name.
    m.insert("_rollout", "overwritten");
    const QByteArray bytes = bytes_of(m);
    const ParseResult r = UpdateRules::parse_manifest(bytes, signer().sign(bytes), context());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().value("x_publisher").toObject().value("build").toInt(), 77);
    EXPECT_EQ(r.value().value("notes").toObject(), m.value("notes").toObject());
    EXPECT_EQ(r.value().value("_rollout").toInteger(), 50);
    // 1 January 2026 is 1767225600; 62 days add 5356800 and 05:06:07 adds 18367, which makes
    // 1772600767.
    EXPECT_EQ(r.value().value("_issued_unix").toInteger(), 1772600767); // 2026-03-04T05:06:07Z
    EXPECT_EQ(r.value().value("pack").toObject(), m.value("pack").toObject());

    QJsonObject no_rollout = valid_manifest();
    no_rollout.remove("rollout_percent");
    const QByteArray b2 = bytes_of(no_rollout);
    // A manifest without rollout_percent gets 100, so readers of the parsed copy find a number
    // under "_rollout" in either case.
    EXPECT_EQ(UpdateRules::parse_manifest(b2, signer().sign(b2), context()).value().value("_rollout").toInteger(), 100);
}

// The format is what the world's tools make: a manifest signed by the
// openssl command line is accepted, for both key types.
class OpensslCli : public ::testing::TestWithParam<TestKey::Type> {};

TEST_P(OpensslCli, SignatureFromDgstSignIsAccepted)
{
    const TestKey key(GetParam());
    QTemporaryDir dir;
    const QByteArray bytes = bytes_of(valid_manifest());
    // ASSERT_TRUE returns from the lambda and not from the test, so after a failed open the test
    // goes on and fails at the openssl step.
    const auto write = [&](const QString &name, const QByteArray &b) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is closed when f goes out of scope at the end of the lambda, which flushes the
        // bytes before openssl reads them.
        f.write(b);
    };
    write("key.pem", key.private_pem());
    write("manifest.json", bytes);

    QProcess openssl;
    // Lets the arguments be bare file names, and the signature lands in the temporary folder that
    // is deleted with dir.
    openssl.setWorkingDirectory(dir.path());
    openssl.start("openssl", {"dgst", "-sha256", "-sign", "key.pem", "-out", "manifest.json.sig", "manifest.json"});
    // Also false when the program could not be started, so a machine without the openssl tool on
    // its path fails here. The limit is 120 seconds.
    ASSERT_TRUE(openssl.waitForFinished(120000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    QFile sig(dir.filePath("manifest.json.sig"));
    ASSERT_TRUE(sig.open(QIODevice::ReadOnly));

    ManifestContext ctx = context();
    // Replaces the key from context(), because this manifest was signed with the key made for this
    // test and not by signer().
    ctx.keys = {PublicKey::from_pem(key.public_pem())};
    // The signature file is handed over as the tool wrote it, in binary, with no decoding in
    // between.
    const ParseResult r = UpdateRules::parse_manifest(bytes, sig.readAll(), ctx);
    EXPECT_TRUE(r.ok()) << refusal_of(r).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Manifest, OpensslCli, ::testing::Values(TestKey::Type::Rsa2048, TestKey::Type::P256),
                         [](const auto &info) { return std::string(TestKey::name(info.param)); });

TEST(IntField, WholeNumbersWithinBounds)
{
    // One value of each kind JSON can hold apart from arrays and objects; the key "missing" used
    // below is left out on purpose.
    const QJsonObject o{{"a", 5}, {"b", 5.0}, {"c", 5.5}, {"d", "5"}, {"e", true}, {"f", QJsonValue::Null}, {"g", -3}};
    EXPECT_EQ(UpdateRules::_int_field(o, "a", 0, 10), 5);
    EXPECT_EQ(UpdateRules::_int_field(o, "b", 0, 10), 5);
    // Both bounds are inclusive: 5 passes with 5 to 5, but fails with 6 to 10 and with 0 to 4.
    EXPECT_EQ(UpdateRules::_int_field(o, "a", 5, 5), 5);
    EXPECT_EQ(UpdateRules::_int_field(o, "a", 6, 10), -1);
    EXPECT_EQ(UpdateRules::_int_field(o, "a", 0, 4), -1);
    // Nothing is converted: the text "5" and the value true are refused just like a fraction, a
    // null or an absent key.
    for (const char *k : {"c", "d", "e", "f", "missing"})
        EXPECT_EQ(UpdateRules::_int_field(o, k, 0, 10), -1) << k;
    // A whole number below the range. The result -1 means refusal, and it cannot be mistaken for a
    // value as long as the lower bound is 0 or more.
    EXPECT_EQ(UpdateRules::_int_field(o, "g", 0, 10), -1);
}

} // namespace
