/*
 * Reads and writes the signed key list that helps decide whose manifest signatures count. For
 * reading, load_root_keys() yields the compiled-in keys, read_host_key_list() checks the host's
 * list under them, and manifest_keys() merges the two. For writing, publish() builds the successor
 * of the current list under a file lock, signs it, puts it through the same parse and judge steps
 * as the reading side, and only then stores it. Revocations and listed keys are matched by
 * fingerprint, not by file name or id.
 */
#include "key_lists.h"

#include "common/update_limits.h"
#include "file_lock.h"
#include "signing_key.h"
#include "updates/build_info.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

using zelmora::Error;
using zelmora::Result;

namespace {

Error refuse(const QString &detail)
{
    return Error{QStringLiteral("refused"), detail};
}

// At most one byte past `limit` of the file (so that an oversized file
// fails as it would on a client); none when it cannot be opened.
std::optional<QByteArray> read_bounded(const QString &path, qint64 limit)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.read(limit + 1);
}

// The key list currently in the tree, unchecked beyond its form: it is
// ours to replace.
Result<std::optional<key_list::KeyList>> current_list(const HostTree &tree)
{
    // A missing file is a normal state and gives an empty optional. A file that does not parse is
    // an error instead: treating it as missing would lose its revocations and start the sequence
    // again at 1.
    if (!QFileInfo::exists(tree.key_list_path()))
        return std::optional<key_list::KeyList>();
    const auto bytes = read_bounded(tree.key_list_path(), update_limits::MAX_KEY_LIST_SIZE);
    auto list = bytes ? key_list::KeyList::from_json(*bytes) : zelmora::fail(QStringLiteral("key-list"), QStringLiteral("unreadable"));
    if (!list)
        return refuse(QStringLiteral("the current key list %1 does not read (%2); repair or remove it first")
                          .arg(tree.key_list_path(), list.error().detail));
    return std::optional<key_list::KeyList>(std::move(list).value());
}

} // namespace

QList<RootKey> load_root_keys(const QString &dir)
{
    QList<RootKey> roots;
    // A file that is missing or holds no valid key is left out without an error, so callers have
    // to deal with a short or empty result.
    for (const QString &name : {UpdateRules::KEY_FILE_1, UpdateRules::KEY_FILE_2}) {
        const QByteArray pem = read_bounded(QDir(dir).absoluteFilePath(name), 1 << 16).value_or(QByteArray());
        const PublicKey key = PublicKey::from_pem(pem);
        const QString fp = key_list::fingerprint(pem);
        if (key.is_valid() && !fp.isEmpty())
            roots << RootKey{name, fp, key};
    }
    return roots;
}

Result<HostKeyList> read_host_key_list(const HostTree &tree, const QList<RootKey> &roots)
{
    HostKeyList out;
    if (!QFileInfo::exists(tree.key_list_path()))
        return out;
    const auto read = read_bounded(tree.key_list_path(), update_limits::MAX_KEY_LIST_SIZE);
    const auto signed_by = read_bounded(tree.key_list_signature_path(), update_limits::MAX_SIGNATURE_SIZE);
    if (!read)
        return refuse(QStringLiteral("cannot read %1").arg(tree.key_list_path()));
    if (!signed_by)
        return refuse(QStringLiteral("the key list has no signature at %1").arg(tree.key_list_signature_path()));
    const QByteArray &bytes = *read;
    const QByteArray &signature = *signed_by;
    // Stays empty when none of the root keys verifies the signature; judge() is then given no
    // signer.
    QString signer_fp;
    for (const RootKey &root : roots) {
        if (UpdateRules::verify_signature(bytes, signature, {root.key})) {
            signer_fp = root.fingerprint;
            out.signer = root.file;
            break;
        }
    }
    const auto list = key_list::KeyList::from_json(bytes);
    if (!list)
        return refuse(QStringLiteral("clients reject the key list: %1").arg(list.error().detail));
    const key_list::Verdict verdict = key_list::judge(nullptr, list.value(), signer_fp, false, BuildInfo::PACKAGE_NAME);
    if (verdict != key_list::Verdict::Accept)
        return refuse(QStringLiteral("clients reject the key list: %1").arg(key_list::verdict_name(verdict)));
    out.present = true;
    out.list = list.value();
    return out;
}

// Example: with two root keys and a list that revokes the first and lists one further valid key,
// the result is the second root key followed by the listed one. Without a list, both root keys are
// returned.
QList<PublicKey> manifest_keys(const QList<RootKey> &roots, const HostKeyList &list)
{
    QList<PublicKey> keys;
    for (const RootKey &root : roots) {
        if (!list.present || !list.list.revokes(root.fingerprint))
            keys << root.key;
    }
    if (list.present) {
        for (const key_list::Entry &e : list.list.keys) {
            const PublicKey key = PublicKey::from_pem(e.pem);
            if (key.is_valid())
                keys << key;
        }
    }
    return keys;
}

// Every refusal ahead of the final write leaves the host's list and signature as they were.
Result<KeyListReport> KeyListPublisher::publish(const KeyListRequest &r) const
{
    const auto key = SigningKey::load(r.key_file);
    if (!key)
        return key.error();
    const QString signer = key_list::fingerprint(key->public_pem());

    // Read every named file before anything is locked or written.
    QList<key_list::Entry> allow;
    for (const QString &file : r.allow) {
        const auto pem = read_bounded(file, 1 << 16);
        if (!pem || key_list::fingerprint(*pem).isEmpty() || !PublicKey::from_pem(*pem).is_valid())
            return refuse(QStringLiteral("%1 holds no PEM public key").arg(file));
        allow << key_list::Entry{QFileInfo(file).baseName(), *pem};
    }
    QList<key_list::Revoked> revoke;
    for (const QString &item : r.revoke) {
        // The form decides: an item that reads as a fingerprint is never opened as a file. It
        // brings no name, so its id stays empty.
        if (key_list::is_fingerprint(item)) {
            revoke << key_list::Revoked{QString(), item};
            continue;
        }
        const QString fp = key_list::fingerprint(read_bounded(item, 1 << 16).value_or(QByteArray()));
        if (fp.isEmpty())
            return refuse(QStringLiteral("--revoke %1 is neither a PEM public key file nor a fingerprint").arg(item));
        revoke << key_list::Revoked{QFileInfo(item).baseName(), fp};
    }

    // Taken before the current list is read and held until return, so the sequence worked out from
    // that list still holds at the write. Otherwise two runs could both read 7 and both write 8.
    FileLock lock(_tree.root() + QStringLiteral("/v2/.keys.lock"));
    if (!lock.acquire())
        return refuse(QStringLiteral("cannot lock the key list of %1").arg(_tree.root()));
    const auto current = current_list(_tree);
    if (!current)
        return current.error();

    key_list::KeyList next;
    if (current.value())
        next = *current.value();
    next.package_name = BuildInfo::PACKAGE_NAME;
    const qint64 held = current.value() ? current.value()->sequence : 0;
    // Zero or less counts as not given. With 7 held, the default is 8, a given 12 skips ahead, and
    // a given 7 is refused below. Without a current list, held is 0 and the default is 1.
    next.sequence = r.sequence > 0 ? r.sequence : held + 1;
    if (next.sequence <= held)
        return refuse(QStringLiteral("sequence %1 is not above the current key list's %2").arg(next.sequence).arg(held));
    if (next.sequence > update_limits::MAX_REVISION)
        return refuse(QStringLiteral("--sequence must be at most %1").arg(update_limits::MAX_REVISION));
    qint64 issued = QDateTime::currentSecsSinceEpoch();
    if (!r.issued_at.isEmpty()) {
        issued = UpdateRules::iso_to_unix(r.issued_at);
        if (issued <= 0)
            return refuse(QStringLiteral("--issued-at must read YYYY-MM-DDTHH:MM:SSZ (UTC), after 1970"));
    }
    // Formatted anew from the seconds, so the field has the same form whether the time was given
    // or taken from the clock.
    next.issued_at = QDateTime::fromSecsSinceEpoch(issued, Qt::UTC).toString(Qt::ISODate);

    // Revocations go in before the allowed keys, so a key named for both in one request is refused
    // below instead of being listed. A key that is already revoked is not entered twice, and a
    // listed key drops out once it is revoked.
    for (const key_list::Revoked &rv : revoke) {
        if (!next.revokes(rv.sha256))
            next.revoked << rv;
        next.keys.removeIf([&](const key_list::Entry &e) { return key_list::fingerprint(e.pem) == rv.sha256; });
    }
    for (const key_list::Entry &e : allow) {
        const QString fp = key_list::fingerprint(e.pem);
        if (next.revokes(fp))
            return refuse(QStringLiteral("%1 is revoked; a revoked key is never listed again").arg(e.id));
        // A key that is already listed keeps its old entry and id, even when it is allowed again
        // from a file of another name.
        if (!next.lists(fp))
            next.keys << e;
    }
    // Tested on the finished list, so this also catches a revocation of the signer carried over
    // from an earlier list.
    if (next.revokes(signer))
        return refuse(QStringLiteral("the list would revoke the key that signs it; sign with the other compiled-in key"));
    if (next.keys.size() > key_list::MAX_KEYS || next.revoked.size() > key_list::MAX_REVOKED)
        return refuse(QStringLiteral("a key list holds at most %1 keys and %2 revocations").arg(key_list::MAX_KEYS).arg(key_list::MAX_REVOKED));

    // These same bytes are signed, read back and written. The signature covers the exact bytes, so
    // they must not be changed or replaced after signing.
    const QByteArray bytes = next.to_json();
    const auto signature = key->sign(bytes);
    if (!signature)
        return signature.error();
    // Read back as a client holding the current list would.
    const auto parsed = key_list::KeyList::from_json(bytes);
    if (!parsed)
        return refuse(QStringLiteral("clients would reject this key list (%1)").arg(parsed.error().detail));
    const PublicKey pub = PublicKey::from_pem(key->public_pem());
    // Checks the new signature with the public half of the signing key. If that fails, judge()
    // gets an empty signer, as in read_host_key_list().
    const QString verified = UpdateRules::verify_signature(bytes, signature.value(), {pub}) ? signer : QString();
    const key_list::Verdict verdict = key_list::judge(current.value() ? &*current.value() : nullptr, parsed.value(), verified,
                                                      false, BuildInfo::PACKAGE_NAME);
    if (verdict != key_list::Verdict::Accept)
        return refuse(QStringLiteral("clients would reject this key list (%1)").arg(key_list::verdict_name(verdict)));

    const QString path = _tree.key_list_path();
    const QString sig_path = _tree.key_list_signature_path();
    // The signature first: a client that reads the new list beside the old
    // signature refuses it and keeps the list it holds.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())
        || !UpdateRules::write_atomic_pair(sig_path, signature.value(), path, bytes))
        return refuse(QStringLiteral("cannot write into %1").arg(QFileInfo(path).absolutePath()));

    KeyListReport report;
    report.path = path;
    report.sequence = next.sequence;
    // The report covers the whole new list, including entries carried over, not just what this
    // request changed.
    for (const key_list::Entry &e : next.keys)
        report.listed << e.id;
    for (const key_list::Revoked &rv : next.revoked)
        report.revoked << rv.sha256;
    return report;
}
