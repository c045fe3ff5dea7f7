#pragma once

// The signed key list of the updates host: "v2/keys.json" and its
// signature "v2/keys.json.sig", signed (like a manifest) by one of the
// keys compiled into the client. It names further public keys that may
// sign manifests and revokes keys, compiled-in ones included, so that a
// leaked key can be retired without a new installer. Its sequence number
// only grows, so an old list cannot be replayed, and a revocation once
// published is never withdrawn.
//
//   {
//     "schema": 1,
//     "package_name": "org.zelmora.family",
//     "sequence": 2,
//     "issued_at": "2026-12-30T09:00:00Z",
//     "keys":    [{"id": "k3", "pem": "-----BEGIN PUBLIC KEY-----\n..."}],
//     "revoked": [{"id": "k1", "sha256": "<64 hex digits>"}]
//   }
//
// A key is named by its fingerprint: the SHA-256 of its DER public key,
// what `openssl pkey -pubin -outform DER | sha256sum` prints.

#include "common/result.h"
#include "common/update_limits.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>


namespace key_list {

inline constexpr int SCHEMA = 1;
inline constexpr int MAX_KEYS = 16;
inline constexpr int MAX_REVOKED = 64;
inline constexpr int MAX_ID = 32;

// Fingerprint of the first "PUBLIC KEY" block of a PEM text, or empty when
// it holds none.
inline QString fingerprint(const QByteArray &pem)
{
    static const QByteArray begin = "-----BEGIN PUBLIC KEY-----";
    static const QByteArray end = "-----END PUBLIC KEY-----";
    const qsizetype from = pem.indexOf(begin);
    const qsizetype to = from < 0 ? -1 : pem.indexOf(end, from + begin.size());
    if (to < 0)
        return {};
    QByteArray body = pem.mid(from + begin.size(), to - from - begin.size());
    body.removeIf([](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; });
    const auto der = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    if (!der || der.decoded.isEmpty())
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(der.decoded, QCryptographicHash::Sha256).toHex());
}

inline bool is_fingerprint(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

struct Entry {
    QString id;     // the publisher's label, shown in reports only
    QByteArray pem; // a "PUBLIC KEY" PEM
};

struct Revoked {
    QString id;
    QString sha256;
};

struct KeyList {
    QString package_name;
    qint64 sequence = 0;
    QString issued_at;
    QList<Entry> keys;
    QList<Revoked> revoked;

    bool revokes(const QString &fp) const
    {
        for (const Revoked &r : revoked) {
            if (r.sha256 == fp)
                return true;
        }
        return false;
    }
    bool lists(const QString &fp) const
    {
        for (const Entry &e : keys) {
            if (fingerprint(e.pem) == fp)
                return true;
        }
        return false;
    }

    // The list in a document, or why it is none (code "key-list").
    static zelmora::Result<KeyList> from_json(const QByteArray &bytes)
    {
        const auto refuse = [](const QString &reason) { return zelmora::fail(QStringLiteral("key-list"), reason); };
        if (bytes.isEmpty() || bytes.size() > update_limits::MAX_KEY_LIST_SIZE)
            return refuse(QStringLiteral("a key list has 1 to %1 bytes").arg(update_limits::MAX_KEY_LIST_SIZE));
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject())
            return refuse(QStringLiteral("not a JSON object"));
        const QJsonObject o = doc.object();
        const auto whole = [](const QJsonValue &v, qint64 min, qint64 max) -> qint64 {
            if (!v.isDouble())
                return -1;
            const double d = v.toDouble();
            if (d != static_cast<double>(static_cast<qint64>(d)) || d < double(min) || d > double(max))
                return -1;
            return static_cast<qint64>(d);
        };
        if (whole(o.value(QStringLiteral("schema")), SCHEMA, SCHEMA) != SCHEMA)
            return refuse(QStringLiteral("\"schema\" is not %1").arg(SCHEMA));
        KeyList list;
        list.package_name = o.value(QStringLiteral("package_name")).toString();
        if (list.package_name.isEmpty())
            return refuse(QStringLiteral("no \"package_name\""));
        list.sequence = whole(o.value(QStringLiteral("sequence")), 1, update_limits::MAX_REVISION);
        if (list.sequence < 1)
            return refuse(QStringLiteral("\"sequence\" is not a whole number from 1 to %1").arg(update_limits::MAX_REVISION));
        list.issued_at = o.value(QStringLiteral("issued_at")).toString();
        if (!QDateTime::fromString(list.issued_at, Qt::ISODate).isValid())
            return refuse(QStringLiteral("\"issued_at\" is not a date and time"));

        const QJsonValue keys = o.value(QStringLiteral("keys"));
        const QJsonValue revoked = o.value(QStringLiteral("revoked"));
        if (!keys.isArray() || keys.toArray().size() > MAX_KEYS)
            return refuse(QStringLiteral("\"keys\" is not a list of at most %1 keys").arg(MAX_KEYS));
        if (!revoked.isArray() || revoked.toArray().size() > MAX_REVOKED)
            return refuse(QStringLiteral("\"revoked\" is not a list of at most %1 keys").arg(MAX_REVOKED));
        for (const QJsonValue &v : revoked.toArray()) {
            const QJsonObject r = v.toObject();
            Revoked entry{r.value(QStringLiteral("id")).toString(), r.value(QStringLiteral("sha256")).toString()};
            if (!v.isObject() || !is_fingerprint(entry.sha256) || entry.id.size() > MAX_ID)
                return refuse(QStringLiteral("a revoked key needs a \"sha256\" of 64 lower-case hex digits and an id of at most %1 characters").arg(MAX_ID));
            list.revoked << entry;
        }
        for (const QJsonValue &v : keys.toArray()) {
            const QJsonObject k = v.toObject();
            Entry entry{k.value(QStringLiteral("id")).toString(), k.value(QStringLiteral("pem")).toString().toLatin1()};
            const QString fp = fingerprint(entry.pem);
            if (!v.isObject() || fp.isEmpty() || entry.id.size() > MAX_ID)
                return refuse(QStringLiteral("a listed key needs a \"pem\" public key and an id of at most %1 characters").arg(MAX_ID));
            if (list.revokes(fp))
                return refuse(QStringLiteral("key %1 is both listed and revoked").arg(entry.id));
            list.keys << entry;
        }
        return list;
    }

    QByteArray to_json() const
    {
        QJsonArray k, r;
        for (const Entry &e : keys)
            k.append(QJsonObject{{QStringLiteral("id"), e.id}, {QStringLiteral("pem"), QString::fromLatin1(e.pem)}});
        for (const Revoked &e : revoked)
            r.append(QJsonObject{{QStringLiteral("id"), e.id}, {QStringLiteral("sha256"), e.sha256}});
        return QJsonDocument(QJsonObject{{QStringLiteral("schema"), SCHEMA},
                                         {QStringLiteral("package_name"), package_name},
                                         {QStringLiteral("sequence"), sequence},
                                         {QStringLiteral("issued_at"), issued_at},
                                         {QStringLiteral("keys"), k},
                                         {QStringLiteral("revoked"), r}})
            .toJson(QJsonDocument::Indented);
    }
};

enum class Verdict {
    Accept,
    Unchanged,       // the list already held
    Foreign,         // for another package
    Unsigned,        // no compiled-in key verifies its signature
    SignerRevoked,   // signed by a key that it or the held list revokes
    Stale,           // sequence not above the held one (a replay)
    DropsRevocation, // withdraws a revocation of the held list
};

// Whether a reader holding `held` (null: none yet) takes `offered`. `signer`
// is the fingerprint of the compiled-in key whose signature verified, or
// empty when none did; `same_bytes` tells whether `offered` is byte for
// byte the held document.
inline Verdict judge(const KeyList *held, const KeyList &offered, const QString &signer, bool same_bytes,
                     const QString &package_name)
{
    if (offered.package_name != package_name)
        return Verdict::Foreign;
    if (signer.isEmpty())
        return Verdict::Unsigned;
    if (offered.revokes(signer) || (held && held->revokes(signer)))
        return Verdict::SignerRevoked;
    if (held) {
        if (offered.sequence == held->sequence && same_bytes)
            return Verdict::Unchanged;
        if (offered.sequence <= held->sequence)
            return Verdict::Stale;
        for (const Revoked &r : held->revoked) {
            if (!offered.revokes(r.sha256))
                return Verdict::DropsRevocation;
        }
    }
    return Verdict::Accept;
}

inline QString verdict_name(Verdict v)
{
    switch (v) {
    case Verdict::Accept: return QStringLiteral("accept");
    case Verdict::Unchanged: return QStringLiteral("unchanged");
    case Verdict::Foreign: return QStringLiteral("foreign");
    case Verdict::Unsigned: return QStringLiteral("unsigned");
    case Verdict::SignerRevoked: return QStringLiteral("signer-revoked");
    case Verdict::Stale: return QStringLiteral("stale");
    case Verdict::DropsRevocation: return QStringLiteral("drops-revocation");
    }
    return {};
}

} // namespace key_list
