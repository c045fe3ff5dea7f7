// Key loading, hashing and signature checks over keys and signatures that
// OpenSSL makes while the test runs.
#include "platform/resource_tree.h"
#include "rcc_pack.h"
#include "test_files.h"
#include "test_keys.h"
#include "updates/update_rules.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

using Type = TestKey::Type;

// Key generation is the slow part (RSA-3072), so each type is made once.
const TestKey &key_of(Type type)
{
    // The map fills on first use and lives until the process ends, so one test run alone makes
    // just the keys it asks for.
    static std::map<Type, std::unique_ptr<TestKey>> keys;
    // operator[] adds an empty pointer for a type not seen before, which the check below turns
    // into a key.
    auto &slot = keys[type];
    if (!slot)
        slot = std::make_unique<TestKey>(type);
    // The reference points at the object behind the unique_ptr, so it stays good when later calls
    // add other types to the map.
    return *slot;
}

// Goes through the PEM text and from_pem, so a test that uses it covers the same reading step as a
// key file does.
PublicKey public_of(Type type)
{
    return PublicKey::from_pem(key_of(type).public_pem());
}

using test_support::write_file;

class SignatureByKeyType : public ::testing::TestWithParam<Type> {};

TEST_P(SignatureByKeyType, VerifiesOwnSignatureAndRejectsTampering)
{
    const TestKey &key = key_of(GetParam());
    const PublicKey pub = PublicKey::from_pem(key.public_pem());
    ASSERT_TRUE(pub.is_valid());
    // Both RSA sizes map to Kind::Rsa; P256 is the sole type here that gives Kind::Ec.
    EXPECT_EQ(pub.kind(), GetParam() == Type::P256 ? PublicKey::Kind::Ec : PublicKey::Kind::Rsa);

    const QByteArray data = R"({"schema":2,"revision":7})";
    const QByteArray sig = key.sign(data);
    ASSERT_FALSE(sig.isEmpty());

    EXPECT_TRUE(UpdateRules::verify_signature(data, sig, {pub}));
    // One added blank changes the signed bytes, so the untouched signature no longer fits them.
    EXPECT_FALSE(UpdateRules::verify_signature(data + ' ', sig, {pub}));
    EXPECT_FALSE(UpdateRules::verify_signature(data, sig.left(sig.size() - 1), {pub}));
    QByteArray flipped = sig;
    // Flipping the lowest bit of the middle byte keeps the length, so unlike the shortened
    // signature above this one cannot be turned down for its size.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
    EXPECT_FALSE(UpdateRules::verify_signature(data, flipped, {pub}));
    // Empty data and an empty signature must both come back as a plain false.
    EXPECT_FALSE(UpdateRules::verify_signature({}, sig, {pub}));
    EXPECT_FALSE(UpdateRules::verify_signature(data, {}, {pub}));
    // A valid signature padded past the size limit is refused unread.
    EXPECT_FALSE(UpdateRules::verify_signature(data, sig + QByteArray(UpdateRules::MAX_SIGNATURE_SIZE + 1 - sig.size(), '\0'), {pub}));
}

TEST_P(SignatureByKeyType, OtherKeysDoNotVerifyButAnyListedKeyDoes)
{
    const Type mine = GetParam();
    // The other key is of the other algorithm: P256 is paired with Rsa2048, and both RSA types are
    // paired with P256. The checks below therefore also cover a signature offered to a key of the
    // wrong kind.
    const Type other = mine == Type::P256 ? Type::Rsa2048 : Type::P256;
    const QByteArray data = "manifest bytes";
    const QByteArray sig = key_of(mine).sign(data);

    EXPECT_FALSE(UpdateRules::verify_signature(data, sig, {public_of(other)}));
    // The key that fails stands first, so this passes only if the search goes on after a mismatch.
    EXPECT_TRUE(UpdateRules::verify_signature(data, sig, {public_of(other), public_of(mine)}));
    // An invalid key in the list has to be passed over without ending the search.
    EXPECT_TRUE(UpdateRules::verify_signature(data, sig, {PublicKey(), public_of(mine)}));
    // With no usable key the answer is no, both for an empty list and for a list that holds just
    // an invalid key.
    EXPECT_FALSE(UpdateRules::verify_signature(data, sig, {}));
    EXPECT_FALSE(UpdateRules::verify_signature(data, sig, {PublicKey()}));
}

// GoogleTest builds the test names from the lambda's result, so TestKey::name must give distinct
// texts of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, SignatureByKeyType,
                         ::testing::Values(Type::Rsa2048, Type::Rsa3072, Type::P256),
                         [](const auto &info) { return std::string(TestKey::name(info.param)); });

TEST(PublicKeyTest, RejectsTextThatIsNoPublicKey)
{
    EXPECT_FALSE(PublicKey::from_pem({}).is_valid());
    // The PEM framing is right but the body is no key, so finding the BEGIN and END lines is not
    // enough to count as valid.
    EXPECT_FALSE(PublicKey::from_pem("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n").is_valid());
    // A private key is not accepted where a public key is expected.
    EXPECT_FALSE(PublicKey::from_pem(key_of(Type::P256).private_pem()).is_valid());
    EXPECT_EQ(PublicKey().kind(), PublicKey::Kind::None);
    EXPECT_EQ(public_of(Type::Rsa3072).bits(), 3072);
}

// One mix of key files in a folder. k1_junk matters only when k1 is set, and k2_signature_verifies
// says whether a signature by the P256 key passes with whatever was loaded.
struct KeyFolderCase {
    const char *name;
    bool k1;      // write pack-k1.pub.pem
    bool k1_junk; // ... as unparsable text
    bool k2;      // write pack-k2.pub.pem
    int expected_keys;
    bool k2_signature_verifies;
};

class KeyFolder : public ::testing::TestWithParam<KeyFolderCase> {};

TEST_P(KeyFolder, LoadsWhatIsThereInOrder)
{
    const KeyFolderCase &c = GetParam();
    QTemporaryDir dir;
    // The first file gets an RSA key and the second an EC key, so the kind of a loaded key tells
    // which file it came from.
    if (c.k1)
        write_file(dir.filePath("pack-k1.pub.pem"), c.k1_junk ? QByteArray("not a key") : key_of(Type::Rsa2048).public_pem());
    if (c.k2)
        write_file(dir.filePath("pack-k2.pub.pem"), key_of(Type::P256).public_pem());

    const QList<PublicKey> keys = UpdateRules::load_public_keys(dir.path());
    EXPECT_EQ(keys.size(), c.expected_keys);
    const QByteArray data = "signed by the second key";
    // In "first_junk" the unreadable file is dropped, one key remains, and the signature still
    // verifies. In "first_only" the RSA key loads but does not fit the P256 signature.
    EXPECT_EQ(UpdateRules::verify_signature(data, key_of(Type::P256).sign(data), keys), c.k2_signature_verifies);
    // Positions are compared only when both files hold real keys; otherwise the list is shorter
    // than two and at(1) would be out of range.
    if (c.k1 && !c.k1_junk && c.k2) {
        EXPECT_EQ(keys.at(0).kind(), PublicKey::Kind::Rsa);
        EXPECT_EQ(keys.at(1).kind(), PublicKey::Kind::Ec);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyFolder,
                         ::testing::Values(KeyFolderCase{"both", true, false, true, 2, true},
                                           KeyFolderCase{"second_only", false, false, true, 1, true},
                                           KeyFolderCase{"first_junk", true, true, true, 1, true},
                                           KeyFolderCase{"first_only", true, false, false, 1, false},
                                           KeyFolderCase{"none", false, false, false, 0, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(KeyFolderTest, ShippedKeysComeFromTheInstalledTreeNeverFromAPack)
{
    const QList<PublicKey> shipped = UpdateRules::load_public_keys();
    ASSERT_EQ(shipped.size(), 2);

    // A pack that carries its own key files must not change what is loaded.
    QTemporaryDir dir;
    // Both key files in the pack hold the test's own P256 key, so the signature made below would
    // verify if either of them were loaded.
    const QString why = test_support::build_pack(dir.filePath("src"),
                                                 {{"boot/keys/pack-k1.pub.pem", key_of(Type::P256).public_pem()},
                                                  {"boot/keys/pack-k2.pub.pem", key_of(Type::P256).public_pem()}},
                                                 dir.filePath("keys.pck"));
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    ASSERT_TRUE(platform::ResourceTree::mount(dir.filePath("keys.pck")));

    const QList<PublicKey> after = UpdateRules::load_public_keys();
    // Unmounting comes before the next ASSERT, which may leave the test early; a pack left mounted
    // would reach the tests that run after this one.
    platform::ResourceTree::unmount_all();
    const QByteArray data = "a manifest signed by the pack's own key";
    const QByteArray sig = key_of(Type::P256).sign(data);
    ASSERT_EQ(after.size(), 2);
    EXPECT_FALSE(UpdateRules::verify_signature(data, sig, after));
}

TEST(HashTest, FilesAreHashedInChunksToTheKnownDigests)
{
    QTemporaryDir dir;
    write_file(dir.filePath("empty"), {});
    write_file(dir.filePath("abc"), "abc");
    // Not a multiple of the chunk size, so the last read is short.
    QByteArray big(3 * UpdateRules::HASH_CHUNK + 123, '\0');
    // Since 131 is odd, the low byte takes all 256 values before it repeats, starting 0, 131, 6,
    // 137. Bytes lost or read twice are thus likely to change the digest.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 131) & 0xff);
    write_file(dir.filePath("big"), big);

    // An empty file has a real digest, which leaves the empty string free to mean that nothing
    // could be hashed, as for the missing file and the folder below.
    EXPECT_EQ(UpdateRules::sha256_file(dir.filePath("empty")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(UpdateRules::sha256_file(dir.filePath("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Compares the chunked read with one hash over the whole buffer, so no fixed digest is needed
    // for the large file.
    EXPECT_EQ(UpdateRules::sha256_file(dir.filePath("big")), QString::fromLatin1(UpdateRules::sha256_bytes(big).toHex()));
    EXPECT_EQ(UpdateRules::sha256_file(dir.filePath("missing")), QString());
    EXPECT_EQ(UpdateRules::sha256_file(dir.path()), QString()); // a folder is no file
    EXPECT_EQ(UpdateRules::sha256_bytes("abc").toHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    EXPECT_EQ(UpdateRules::file_size(dir.filePath("big")), big.size());
    EXPECT_EQ(UpdateRules::file_size(dir.filePath("empty")), 0);
    // A missing file gives -1 because 0 is the true size of an empty one.
    EXPECT_EQ(UpdateRules::file_size(dir.filePath("missing")), -1);
}

TEST(EngineTagTest, IsTheRunningQtVersionWithItsStatusWord)
{
    const QString tag = UpdateRules::engine_tag();
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.stable$").match(tag).hasMatch()) << tag.toStdString();
    // qVersion() is the version of the Qt library loaded at run time. The added dot stops a
    // version ending in 1 from matching a tag whose version ends in 10.
    EXPECT_TRUE(tag.startsWith(QString::fromLatin1(qVersion()) + '.')) << tag.toStdString();
}

TEST(ParseJsonTest, ValueOrNull)
{
    EXPECT_TRUE(UpdateRules::parse_json(R"({"a":1})").isObject());
    EXPECT_TRUE(UpdateRules::parse_json("[1,2]").isArray());
    // Broken text and empty text both give a null value, so a caller has one thing to test for.
    EXPECT_TRUE(UpdateRules::parse_json("{oops").isNull());
    EXPECT_TRUE(UpdateRules::parse_json("").isNull());
}

} // namespace
