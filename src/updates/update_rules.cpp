/*
 * Decides whether a published manifest may be used and what it asks of the device. Keys from
 * load_public_keys go into the context of parse_manifest, which checks size, signature and then
 * the fields; decide weighs the parsed object against the stored state, which it only reads. The
 * parser adds the keys "_issued_unix" and "_rollout" that decide relies on, so decide must be
 * given the parsed object and not the raw manifest. Failures come back as values: an error code
 * for a manifest, and an empty string, -1, 0 or null from the helpers.
 */
#include "updates/update_rules.h"

#include "platform/json_util.h"
#include "platform/resource_tree.h"
#include "updates/state_numbers.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTime>
#include <QVersionNumber>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

using platform::json::text_of;

using update_numbers::to_int;

// ---------------------------------------------------------------------------
// Public keys

struct PublicKey::Impl {
    // Owned: the destructor frees it, so an Impl must never be copied, or the same key would be
    // freed twice. The PublicKey holds its Impl through a shared pointer instead.
    EVP_PKEY *pkey = nullptr;
    Kind kind = Kind::None;
    ~Impl() { EVP_PKEY_free(pkey); }
};

PublicKey PublicKey::from_pem(const QByteArray &pem)
{
    PublicKey key;
    if (pem.isEmpty())
        return key;
    // The BIO reads from pem's own buffer without copying it, so pem has to stay alive until
    // BIO_free.
    BIO *bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    if (!bio)
        return key;
    EVP_PKEY *pkey = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!pkey)
        return key;
    Kind kind = Kind::None;
    // Keys restricted to RSA-PSS carry an id of their own and end in the default branch, which
    // fits verify_signature, as that sets PKCS#1 v1.5 padding for RSA.
    switch (EVP_PKEY_get_base_id(pkey)) {
    case EVP_PKEY_RSA:
        kind = Kind::Rsa;
        break;
    case EVP_PKEY_EC:
        kind = Kind::Ec;
        break;
    default:
        break;
    }
    if (kind == Kind::None) {
        // Only the two schemes the publisher signs with are accepted.
        EVP_PKEY_free(pkey);
        return key;
    }
    auto impl = std::make_shared<Impl>();
    impl->pkey = pkey;
    impl->kind = kind;
    key._impl = std::move(impl);
    return key;
}

PublicKey::Kind PublicKey::kind() const
{
    return _impl ? _impl->kind : Kind::None;
}

int PublicKey::bits() const
{
    return _impl ? EVP_PKEY_get_bits(_impl->pkey) : 0;
}

// SHA-256 over the DER form of the key, not over the PEM text, so line breaks or text around the
// key in its file do not change the result.
QString PublicKey::fingerprint() const
{
    if (!_impl)
        return {};
    unsigned char *der = nullptr;
    const int len = i2d_PUBKEY(_impl->pkey, &der);
    if (len <= 0)
        return {};
    const QByteArray digest = UpdateRules::sha256_bytes(QByteArray(reinterpret_cast<const char *>(der), len));
    OPENSSL_free(der);
    return QString::fromLatin1(digest.toHex());
}

// ---------------------------------------------------------------------------
// Result names

QString manifest_error_code(ManifestError error)
{
    switch (error) {
    case ManifestError::Size: return QStringLiteral("size");
    case ManifestError::Signature: return QStringLiteral("signature");
    case ManifestError::Json: return QStringLiteral("json");
    case ManifestError::Schema: return QStringLiteral("schema");
    case ManifestError::Target: return QStringLiteral("target");
    case ManifestError::Fields: return QStringLiteral("fields");
    case ManifestError::Pack: return QStringLiteral("pack");
    case ManifestError::Apk: return QStringLiteral("apk");
    case ManifestError::Notes: return QStringLiteral("notes");
    case ManifestError::Stale: return QStringLiteral("stale");
    }
    return {};
}

QString Decision::action_name() const
{
    switch (action) {
    case UpdateAction::Current: return QStringLiteral("current");
    case UpdateAction::Incompatible: return QStringLiteral("incompatible");
    case UpdateAction::Rollout: return QStringLiteral("rollout");
    case UpdateAction::Base: return QStringLiteral("base");
    case UpdateAction::Pack: return QStringLiteral("pack");
    }
    return {};
}

// ---------------------------------------------------------------------------
// Constants

const QString UpdateRules::UPDATES_HOST = QStringLiteral(ZELMORA_UPDATES_BASE_URL);
// The literals are joined as they stand, so the base URL macro must be a string literal ending in
// a slash. The prefixes end in one too, as safe_file_url takes what follows them as a bare file
// name.
const QString UpdateRules::PACK_PREFIX = QStringLiteral(ZELMORA_UPDATES_BASE_URL "v2/packs/");
const QString UpdateRules::APK_PREFIX = QStringLiteral(ZELMORA_UPDATES_BASE_URL "v2/apk/");
const QString UpdateRules::KEYS_DIR = QStringLiteral("boot/keys");
const QString UpdateRules::KEY_FILE_1 = QStringLiteral("pack-k1.pub.pem");
const QString UpdateRules::KEY_FILE_2 = QStringLiteral("pack-k2.pub.pem");

namespace {

// Number of characters as a reader counts them (code points, not UTF-16
// units), so a name limit means the same for every script.
qsizetype char_count(const QString &s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A surrogate pair counts once: 30 letters and two emoji are 34 UTF-16 units but 32
        // characters, which still fits the limit of 32 for a pack id. A lone surrogate also counts
        // as one.
        if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

std::optional<QByteArray> read_key_file(const QString &dir, const QString &name)
{
    if (QDir::isAbsolutePath(dir)) {
        QFile f(dir + u'/' + name);
        if (!f.exists() || !f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return f.read(64 * 1024);
    }
    // Installed tree only: packs are deliberately not consulted for keys.
    QFile f(QString::fromLatin1(platform::ResourceTree::INSTALLED_ROOT) + dir + u'/' + name);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.read(64 * 1024);
}

} // namespace

// ---------------------------------------------------------------------------
// Keys, hashing, signatures

QList<PublicKey> UpdateRules::load_public_keys(const QString &dir)
{
    // A key file that is missing or holds no accepted key is skipped, so the list has none, one or
    // two keys. With an empty list verify_signature refuses everything.
    QList<PublicKey> keys;
    for (const QString &name : {KEY_FILE_1, KEY_FILE_2}) {
        const auto pem = read_key_file(dir, name);
        if (!pem)
            continue;
        PublicKey key = PublicKey::from_pem(*pem);
        if (key.is_valid())
            keys.append(key);
    }
    return keys;
}

QJsonValue UpdateRules::parse_json(const QString &text)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Null);
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    return QJsonValue(QJsonValue::Null);
}

QByteArray UpdateRules::sha256_bytes(const QByteArray &data)
{
    QByteArray digest(32, '\0');
    unsigned int len = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()),
                   reinterpret_cast<unsigned char *>(digest.data()), &len, EVP_sha256(), nullptr) != 1
        || len != 32)
        return {};
    return digest;
}

QString UpdateRules::sha256_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    if (!md)
        return {};
    const auto done = qScopeGuard([md] { EVP_MD_CTX_free(md); });
    if (EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1)
        return {};
    std::vector<char> chunk(static_cast<size_t>(HASH_CHUNK));
    for (;;) {
        const qint64 n = file.read(chunk.data(), HASH_CHUNK);
        // A read error must not pass for the end of the file, or the hash of the part read so far
        // would be returned as the whole file's.
        if (n < 0)
            return {};
        if (n == 0)
            break;
        if (EVP_DigestUpdate(md, chunk.data(), static_cast<size_t>(n)) != 1)
            return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(md, digest, &len) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), len).toHex());
}

qint64 UpdateRules::file_size(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.size();
}

bool UpdateRules::verify_signature(const QByteArray &data, const QByteArray &signature,
                            const QList<PublicKey> &keys)
{
    if (data.isEmpty() || signature.isEmpty() || signature.size() > MAX_SIGNATURE_SIZE)
        return false;
    const QByteArray digest = sha256_bytes(data);
    if (digest.size() != 32)
        return false;
    for (const PublicKey &key : keys) {
        if (!key.is_valid())
            continue;
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key._impl->pkey, nullptr);
        if (!ctx)
            continue;
        // The order matters: padding and digest can be set only after the init call. A failed step
        // skips the remaining ones but still reaches the free below, and the next key is tried.
        bool good = EVP_PKEY_verify_init(ctx) == 1;
        // The padding setting exists for RSA only; on an EC key the call would fail and a good
        // signature would be refused.
        if (good && key.kind() == PublicKey::Kind::Rsa)
            good = EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1;
        if (good)
            good = EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) == 1;
        // OpenSSL returns 0 for a wrong signature and may return a negative value for an error, so
        // only 1 counts as a match. It is given the digest, not the data.
        if (good)
            good = EVP_PKEY_verify(ctx, reinterpret_cast<const unsigned char *>(signature.constData()),
                                   static_cast<size_t>(signature.size()),
                                   reinterpret_cast<const unsigned char *>(digest.constData()),
                                   static_cast<size_t>(digest.size()))
                   == 1;
        EVP_PKEY_CTX_free(ctx);
        if (good)
            return true;
    }
    return false;
}

QString UpdateRules::engine_tag()
{
    // qVersion() names the Qt library loaded at run time, not the one compiled against. Only its
    // numbers are taken, so a suffix on the version is dropped; the tag is major, minor and micro,
    // then "stable", joined by dots.
    const QVersionNumber v = QVersionNumber::fromString(QString::fromLatin1(qVersion()));
    return QStringLiteral("%1.%2.%3.%4")
        .arg(v.majorVersion())
        .arg(v.minorVersion())
        .arg(v.microVersion())
        .arg(QStringLiteral("stable"));
}

// ---------------------------------------------------------------------------
// A record's revision, read as the state loader reads numbers

qint64 UpdateRules::revision_of(const QJsonValue &record)
{
    // A value that is no object, such as an empty slot, gives 0, which is below every revision
    // that the parser accepts.
    return to_int(record.toObject().value(QStringLiteral("revision")), 0);
}

// ---------------------------------------------------------------------------
// Field rules

bool UpdateRules::is_hex64(const QJsonValue &value)
{
    if (!value.isString())
        return false;
    const QString s = value.toString();
    if (s.size() != 64)
        return false;
    for (QChar c : s) {
        // Uppercase digits are refused, so a hash has one spelling and can be compared as text
        // with stored hashes and with the lowercase output of sha256_file.
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f')))
            return false;
    }
    return true;
}

bool UpdateRules::safe_file_url(const QJsonValue &value, const QString &prefix, const QString &extension,
                         const QString &test_prefix)
{
    if (!value.isString())
        return false;
    const QString url = value.toString();
    // The test prefix replaces the normal one only for a URL that starts with it; the rules below
    // apply to both alike.
    const QString &use = (!test_prefix.isEmpty() && url.startsWith(test_prefix)) ? test_prefix : prefix;
    if (use.isEmpty() || !url.startsWith(use) || !url.endsWith(extension))
        return false;
    const QString name = url.mid(use.size());
    const qsizetype len = char_count(name);
    // With ".pck" the name needs at least five characters, as in "a.pck"; the bare extension is
    // refused.
    if (len <= char_count(extension) || len > MAX_FILE_NAME)
        return false;
    // The file has to lie directly under the prefix: no subfolder, no query or fragment, and no
    // percent escape that could stand for one of these characters.
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(u'?') || name.contains(u'#')
        || name.contains(u'%') || name.contains(QLatin1String("..")))
        return false;
    for (QChar c : name) {
        if (c.isSpace())
            return false;
    }
    return true;
}

// Gives -1 for a value that is no integer or lies outside the range, so it suits only ranges that
// start at 0 or above. With 0 to 100, a result of 0 is valid, which is why the callers test for
// less than 0.
qint64 UpdateRules::_int_field(const QJsonObject &obj, const QString &key, qint64 min, qint64 max)
{
    const QJsonValue v = obj.value(key);
    if (!platform::json::is_integer(v))
        return -1;
    const double d = v.toDouble();
    // The range is checked on the double, because casting one that qint64 cannot hold is undefined
    // behaviour.
    if (d < static_cast<double>(min) || d > static_cast<double>(max))
        return -1;
    return static_cast<qint64>(d);
}

qint64 UpdateRules::iso_to_unix(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})Z?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return 0;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return 0;
    // Read as UTC with or without the Z, so one day after the epoch gives 86400. As 0 stands for
    // failure, the epoch itself and earlier times count as invalid.
    const qint64 t = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    return t > 0 ? t : 0;
}

ParseResult UpdateRules::parse_manifest(const QByteArray &manifest, const QByteArray &signature,
                                 const ManifestContext &ctx)
{
    if (manifest.isEmpty() || manifest.size() > MAX_MANIFEST_SIZE)
        return ManifestError::Size;
    // The signature covers the exact bytes received, so it is checked on them before the JSON is
    // parsed.
    if (!verify_signature(manifest, signature, ctx.keys))
        return ManifestError::Signature;
    return _parse_body(manifest, ctx);
}

ParseResult UpdateRules::_parse_body(const QByteArray &bytes, const ManifestContext &ctx)
{
    const auto parsed = platform::json::parse_object(bytes);
    if (!parsed)
        return ManifestError::Json;
    const QJsonObject &m = *parsed;

    if (_int_field(m, QStringLiteral("schema"), SCHEMA, SCHEMA) != SCHEMA)
        return ManifestError::Schema;

    if (text_of(m.value(QStringLiteral("package_name"))) != ctx.package_name
        || text_of(m.value(QStringLiteral("channel"))) != ctx.channel)
        return ManifestError::Target;

    const qint64 revision = _int_field(m, QStringLiteral("revision"), 1, update_limits::MAX_REVISION);
    const qint64 min_code = _int_field(m, QStringLiteral("min_app_version_code"), 1, update_limits::MAX_VERSION_CODE);
    const qint64 max_code = _int_field(m, QStringLiteral("max_app_version_code"), 1, update_limits::MAX_VERSION_CODE);
    // Absence gives 100, but a value that is present and no integer from 0 to 100 gives -1 and
    // refuses the manifest.
    const qint64 rollout = m.contains(QStringLiteral("rollout_percent"))
                               ? _int_field(m, QStringLiteral("rollout_percent"), 0, 100)
                               : 100;
    const qint64 issued = iso_to_unix(text_of(m.value(QStringLiteral("issued_at"))));
    if (revision < 0 || min_code < 0 || max_code < 0 || max_code < min_code || rollout < 0 || issued <= 0)
        return ManifestError::Fields;
    // Optional (manifests of older publishers have none); when present, a
    // time after the issue time.
    const bool has_expiry = m.contains(QStringLiteral("expires_at"));
    // A time that is present but unreadable gives 0, which is below the issue time and so fails
    // the next check instead of counting as no expiry.
    const qint64 expires = has_expiry ? iso_to_unix(text_of(m.value(QStringLiteral("expires_at")))) : 0;
    if (has_expiry && expires <= issued)
        return ManifestError::Fields;

    const QJsonValue pack = m.value(QStringLiteral("pack"));
    if (!pack.isUndefined() && !pack.isNull()) {
        if (!pack.isObject())
            return ManifestError::Pack;
        const QJsonObject p = pack.toObject();
        const qsizetype id_len = char_count(text_of(p.value(QStringLiteral("id"))));
        if (_int_field(p, QStringLiteral("size"), 1, MAX_PACK_SIZE) < 0
            || !is_hex64(p.value(QStringLiteral("sha256"))) || id_len == 0 || id_len > 32
            || !safe_file_url(p.value(QStringLiteral("url")), PACK_PREFIX, QStringLiteral(".pck"),
                              ctx.test_prefix))
            return ManifestError::Pack;
    }

    const QJsonValue apk = m.value(QStringLiteral("apk"));
    if (!apk.isUndefined() && !apk.isNull()) {
        if (!apk.isObject())
            return ManifestError::Apk;
        const QJsonObject a = apk.toObject();
        const qsizetype name_len = char_count(text_of(a.value(QStringLiteral("version_name"))));
        if (_int_field(a, QStringLiteral("version_code"), 1, update_limits::MAX_VERSION_CODE) < 0 || name_len == 0
            || name_len > 32
            || !safe_file_url(a.value(QStringLiteral("url")), APK_PREFIX, QStringLiteral(".apk"),
                              ctx.test_prefix))
            return ManifestError::Apk;
    }

    if (m.contains(QStringLiteral("notes")) && !m.value(QStringLiteral("notes")).isObject())
        return ManifestError::Notes;

    // With ctx.now at 0 or below, the age check is left out. It comes last, so Stale means that
    // the checks before it have passed.
    if (ctx.now > 0 && update_limits::freshness(issued, expires, ctx.now) != update_limits::Freshness::Fresh)
        return ManifestError::Stale;

    QJsonObject manifest = m;
    // insert replaces a key of the same name in the manifest, so decide reads the values computed
    // here and not ones the manifest brought along.
    manifest.insert(QStringLiteral("_issued_unix"), issued);
    manifest.insert(QStringLiteral("_rollout"), rollout);
    return manifest;
}

// ---------------------------------------------------------------------------
// Decisions

Decision UpdateRules::decide(const QJsonObject &manifest, const UpdateState &state, const ManifestContext &ctx)
{
    Decision d;
    const QJsonValue apk = manifest.value(QStringLiteral("apk"));
    // The installer offer is settled before the pack rules, so every return below carries it, even
    // with Current or Incompatible.
    if (apk.isObject()
        && to_int(apk.toObject().value(QStringLiteral("version_code")), 0) > ctx.version_code)
        d.apk = apk;
    else
        d.apk = QJsonValue(QJsonValue::Null);

    const qint64 revision = to_int(manifest.value(QStringLiteral("revision")), 0);
    const qint64 issued = to_int(manifest.value(QStringLiteral("_issued_unix")), 0);
    // The revision must rise, while the issue time may stay equal: with revision 12 issued at 1000
    // stored, revision 13 issued at 999 is Current and 13 issued at 1000 goes on.
    if (revision <= state.progress.manifest_revision || issued < state.progress.manifest_issued) {
        d.action = UpdateAction::Current;
        return d;
    }
    const qint64 min_code = to_int(manifest.value(QStringLiteral("min_app_version_code")), 0);
    const qint64 max_code = to_int(manifest.value(QStringLiteral("max_app_version_code")), 0);
    const QString engine = text_of(manifest.value(QStringLiteral("engine")));
    // A manifest without an engine never applies, whatever the device's tag.
    if (ctx.version_code < min_code || ctx.version_code > max_code || engine.isEmpty()
        || engine != ctx.engine) {
        d.action = UpdateAction::Incompatible;
        return d;
    }
    // Buckets count from 0: at a rollout of 30, buckets 0 to 29 pass and 30 waits, and a rollout
    // of 0 holds back every device.
    if (state.bucket >= to_int(manifest.value(QStringLiteral("_rollout")), update_limits::ROLLOUT_BUCKETS)) {
        d.action = UpdateAction::Rollout;
        return d;
    }
    const QJsonValue pack = manifest.value(QStringLiteral("pack"));
    // Failed bytes stay failed under any revision they are published as.
    if (state.progress.failed_revisions.contains(revision)
        || (pack.isObject() && state.failed_hashes.contains(pack.toObject().value(QStringLiteral("sha256")).toString()))) {
        // Reported like an old manifest, so a pack that failed before is not asked for again.
        d.action = UpdateAction::Current;
        return d;
    }
    d.action = (pack.isUndefined() || pack.isNull()) ? UpdateAction::Base : UpdateAction::Pack;
    return d;
}

