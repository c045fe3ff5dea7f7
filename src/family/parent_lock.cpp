/*
 * Keeps a parent's sign-in as a small JSON file, optionally behind a PIN. Reading goes through a
 * strict parser, and a file that fails it is deleted, so callers meet only complete sign-ins. A
 * PIN try loads the file afresh, checks the hash and writes a changed count back before it
 * answers, so no count lives in memory between calls.
 */
#include "family/parent_lock.h"

#include "family/child_client_link.h"
#include "family/child_client_session.h"
#include "platform/json_util.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <sodium.h>

namespace client {

namespace {
const QString TOKEN = QStringLiteral("token");
const QString SERVER = QStringLiteral("server");
const QString PIN_HASH = QStringLiteral("pin_hash");
const QString WRONG_PINS = QStringLiteral("wrong_pins");

std::optional<StoredSignIn> parse(const QByteArray &text)
{
    const auto object = platform::json::parse_object(text);
    if (!object)
        return std::nullopt;
    const QJsonValue token = object->value(TOKEN);
    const QJsonValue server = object->value(SERVER);
    const QJsonValue hash = object->value(PIN_HASH);
    const QJsonValue wrong = object->value(WRONG_PINS);
    if (!token.isString() || token.toString().isEmpty() || !server.isString()
        || !is_service_address(server.toString()))
        return std::nullopt;
    StoredSignIn sign_in{token.toString(), server.toString(), {}, 0};
    if (!hash.isUndefined()) {
        // A hash that is present must carry the Argon2id prefix, which also refuses an empty
        // string; a missing key means a sign-in without a PIN.
        if (!hash.isString() || !hash.toString().startsWith(QLatin1String(crypto_pwhash_argon2id_STRPREFIX)))
            return std::nullopt;
        sign_in.pin_hash = hash.toString();
    }
    if (!wrong.isUndefined()) {
        // -1 stands for a value that is no number. The range is tested before the cast, so the
        // cast cannot overflow: 2 passes, while 1.5 and 3 refuse the whole file.
        const double count = wrong.toDouble(-1);
        if (!wrong.isDouble() || count < 0 || count >= PIN_TRIES || count != static_cast<int>(count))
            return std::nullopt;
        sign_in.wrong_pins = static_cast<int>(count);
    }
    return sign_in;
}
} // namespace

bool is_pin(const QString &text)
{
    if (text.size() < PIN_MIN_DIGITS || text.size() > PIN_MAX_DIGITS)
        return false;
    // Compares with ASCII digits because QChar::isDigit also takes those of other scripts. Leading
    // zeros count, so "0042" is a PIN.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

std::optional<QString> hash_pin(const QString &pin)
{
    // A repeated start answers 1, so only a negative result is a failure.
    if (sodium_init() < 0)
        return std::nullopt;
    const QByteArray data = pin.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, data.constData(), static_cast<unsigned long long>(data.size()),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return std::nullopt;
    return QString::fromLatin1(out);
}

bool pin_matches(const QString &pin_hash, const QString &pin)
{
    if (sodium_init() < 0)
        return false;
    const QByteArray stored = pin_hash.toLatin1();
    const QByteArray data = pin.toUtf8();
    return crypto_pwhash_str_verify(stored.constData(), data.constData(),
                                    static_cast<unsigned long long>(data.size()))
        == 0;
}

std::optional<StoredSignIn> ParentLock::load() const
{
    QFile in(_file);
    if (!in.exists())
        return std::nullopt;
    std::optional<StoredSignIn> sign_in;
    if (in.open(QIODevice::ReadOnly))
        sign_in = parse(in.readAll());
    // Closed before the removal below, since Windows does not normally delete an open file.
    in.close();
    if (!sign_in)
        forget();
    return sign_in;
}

bool ParentLock::save(const StoredSignIn &sign_in) const
{
    QJsonObject object{{TOKEN, sign_in.token}, {SERVER, sign_in.server}};
    // Without a PIN both keys stay out, and parse reads their absence as no PIN and no wrong
    // tries.
    if (sign_in.has_pin()) {
        object.insert(PIN_HASH, sign_in.pin_hash);
        object.insert(WRONG_PINS, sign_in.wrong_pins);
    }
    return write_owner_only(_file, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void ParentLock::forget() const
{
    QFile::remove(_file);
}

ParentLock::PinResult ParentLock::try_pin(const QString &pin) const
{
    std::optional<StoredSignIn> sign_in = load();
    if (!sign_in || !sign_in->has_pin())
        return {PinAnswer::NoSignIn, 0, std::nullopt};
    if (pin_matches(sign_in->pin_hash, pin)) {
        // A failed reset only leaves earlier wrong tries counted.
        if (sign_in->wrong_pins > 0) {
            sign_in->wrong_pins = 0;
            (void)save(*sign_in);
        }
        return {PinAnswer::Right, 0, sign_in};
    }
    ++sign_in->wrong_pins;
    // The limit is tested first, so a count of 3, which parse would refuse, is not written. From a
    // stored 1, a wrong PIN saves 2 and leaves one try; the next deletes the file.
    if (sign_in->wrong_pins >= PIN_TRIES || !save(*sign_in)) {
        forget();
        return {PinAnswer::LockedOut, 0, std::nullopt};
    }
    return {PinAnswer::Wrong, PIN_TRIES - sign_in->wrong_pins, std::nullopt};
}

} // namespace client
