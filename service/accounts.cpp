// Families, parents, children and devices: everything about who may act.
#include "changes.h"
#include "clock.h"
#include "db.h"
#include "domain.h"
#include "secrets.h"
#include "texts.h"
#include "throttle.h"

namespace service {

namespace {

// Per client address: enough for a family that mistypes, far too few to
// guess a password or a fifty-bit key. Per family name: stops a guesser
// that spreads over many addresses. The key ceiling bounds all failed key
// attempts of the whole service.
constexpr int ADDRESS_LIMIT = 20;
constexpr int FAMILY_LIMIT = 10;
constexpr int KEY_CEILING = 2000;

Failure text_failure(Fault fault, const char *text)
{
    return fail(fault, QString::fromUtf8(text));
}

// A verify against a real hash when the family or parent does not exist,
// so a wrong name costs as long as a wrong password and names cannot be
// probed by timing.
const QString &decoy_hash()
{
    static const QString hash = secrets::hash_password(QStringLiteral("decoy-password-never-used")).value_or(QString());
    return hash;
}

Outcome<QString> hash_or_fail(const QString &password)
{
    const auto hash = secrets::hash_password(password);
    if (!hash)
        return text_failure(Fault::internal, texts::INTERNAL);
    return *hash;
}

Outcome<Session> new_parent_session(Context &ctx, qint64 parent_id, qint64 family_id)
{
    const QString token = secrets::new_token();
    auto inserted = ctx.db.insert("INSERT INTO parent_sessions (parent_id, token_hash, created_at) VALUES (?, ?, ?) RETURNING id",
                                  {parent_id, secrets::sha256_hex(token), ctx.clock.now()});
    if (!inserted)
        return inserted.failure();
    return Session{token, family_id};
}

// The family (and, for a pairing key, the child) a claimed key was made for.
struct ClaimedKey {
    qint64 family_id = 0;
    qint64 child_id = 0;
};

// Marks an unused, unexpired key of the purpose as used, inside the caller's
// transaction. Claiming and checking in one statement: of two racing claims
// with the same key exactly one sees a row. A key that is unknown, used or
// expired is refused and sets *bad_key, so the caller can count the failure
// once the transaction is over.
Outcome<ClaimedKey> claim_key(Context &ctx, const QString &purpose, const QString &key, qint64 now, bool *bad_key)
{
    auto claimed = ctx.db.run("UPDATE access_keys SET used_at = ? WHERE key_hash = ? AND purpose = ?"
                              " AND used_at IS NULL AND expires_at > ? RETURNING family_id, child_id",
                              {now, secrets::sha256_hex(key), purpose, now});
    if (!claimed)
        return claimed.failure();
    if (!claimed->next()) {
        *bad_key = true;
        return text_failure(Fault::unauthorized, texts::BAD_KEY);
    }
    const ClaimedKey ids{claimed->value(0).toLongLong(), claimed->value(1).toLongLong()};
    claimed->finish();
    return ids;
}

Outcome<bool> child_in_family(Context &ctx, qint64 child_id, qint64 family_id)
{
    auto query = ctx.db.run("SELECT 1 FROM children WHERE id = ? AND family_id = ?", {child_id, family_id});
    if (!query)
        return query.failure();
    return query->next();
}

// Stores a fresh key (only its hash) and hands out the key itself.
Outcome<IssuedKey> issue_key(Context &ctx, const char *purpose, qint64 family_id, QVariant child_id, qint64 parent_id)
{
    const qint64 expires = ctx.clock.now() + KEY_LIFETIME_SECONDS;
    // A collision of fifty-bit keys is rare; a few fresh draws settle it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QString key = secrets::new_key();
        auto inserted = ctx.db.insert_unique(
            "INSERT INTO access_keys (key_hash, purpose, family_id, child_id, created_by, expires_at)"
            " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING RETURNING id",
            {secrets::sha256_hex(key), QString::fromLatin1(purpose), family_id, child_id, parent_id, expires});
        if (!inserted)
            return inserted.failure();
        if (inserted.value())
            return IssuedKey{key, expires};
    }
    return text_failure(Fault::internal, texts::INTERNAL);
}

std::vector<Bucket> key_buckets(const char *purpose, const Origin &origin)
{
    const QString kind = QString::fromLatin1(purpose);
    return {Bucket{kind + QStringLiteral("-ip:") + origin.address, ADDRESS_LIMIT},
            Bucket{kind + QStringLiteral("-all"), KEY_CEILING}};
}

} // namespace

Outcome<Caller> authenticate(Context &ctx, const QString &token)
{
    if (token.isEmpty())
        return text_failure(Fault::unauthorized, texts::NO_TOKEN);
    const QString hash = secrets::sha256_hex(token);

    auto parent = ctx.db.run("SELECT p.id, p.family_id FROM parent_sessions s JOIN parents p ON p.id = s.parent_id"
                             " WHERE s.token_hash = ?",
                             {hash});
    if (!parent)
        return parent.failure();
    if (parent->next())
        return Caller{Role::parent, parent->value(1).toLongLong(), parent->value(0).toLongLong(), 0};

    auto child = ctx.db.run("SELECT c.id, c.family_id FROM devices d JOIN children c ON c.id = d.child_id"
                            " WHERE d.token_hash = ? AND d.revoked_at IS NULL",
                            {hash});
    if (!child)
        return child.failure();
    if (child->next())
        return Caller{Role::child, child->value(1).toLongLong(), 0, child->value(0).toLongLong()};

    return text_failure(Fault::unauthorized, texts::NO_TOKEN);
}

Outcome<Session> create_family(Context &ctx, const FamilyForm &form)
{
    auto hash = hash_or_fail(form.password);
    if (!hash)
        return hash.failure();
    const qint64 now = ctx.clock.now();
    return ctx.db.write([&]() -> Outcome<Session> {
        auto family = ctx.db.insert_unique(
            "INSERT INTO families (name, name_key, created_at) VALUES (?, ?, ?) ON CONFLICT DO NOTHING RETURNING id",
            {form.family_name, name_key(form.family_name), now});
        if (!family)
            return family.failure();
        if (!family.value())
            return text_failure(Fault::conflict, texts::FAMILY_TAKEN);
        const qint64 family_id = *family.value();
        auto parent = ctx.db.insert("INSERT INTO parents (family_id, name, name_key, password_hash, created_at)"
                                    " VALUES (?, ?, ?, ?, ?) RETURNING id",
                                    {family_id, form.parent_name, name_key(form.parent_name), hash.value(), now});
        if (!parent)
            return parent.failure();
        return new_parent_session(ctx, parent.value(), family_id);
    });
}

Outcome<Session> sign_in(Context &ctx, const FamilyForm &form, const Origin &origin)
{
    const std::vector<Bucket> buckets{
        Bucket{QStringLiteral("login-ip:") + origin.address, ADDRESS_LIMIT},
        Bucket{QStringLiteral("login-family:") + name_key(form.family_name), FAMILY_LIMIT},
    };
    if (auto open = check_buckets(ctx, buckets); !open)
        return open.failure();

    auto found = ctx.db.run("SELECT p.id, p.family_id, p.password_hash FROM parents p JOIN families f ON f.id = p.family_id"
                            " WHERE f.name_key = ? AND p.name_key = ?",
                            {name_key(form.family_name), name_key(form.parent_name)});
    if (!found)
        return found.failure();
    if (!found->next()) {
        (void)secrets::verify_password(decoy_hash(), form.password);
        record_failure(ctx, buckets);
        return text_failure(Fault::unauthorized, texts::BAD_LOGIN);
    }
    const qint64 parent_id = found->value(0).toLongLong();
    const qint64 family_id = found->value(1).toLongLong();
    const QString stored = found->value(2).toString();
    if (!secrets::verify_password(stored, form.password)) {
        record_failure(ctx, buckets);
        return text_failure(Fault::unauthorized, texts::BAD_LOGIN);
    }
    return new_parent_session(ctx, parent_id, family_id);
}

Outcome<Session> join_family(Context &ctx, const JoinForm &form, const Origin &origin)
{
    const auto buckets = key_buckets("join", origin);
    if (auto open = check_buckets(ctx, buckets); !open)
        return open.failure();

    // Hashing costs real memory and time, so a guessed key is turned away
    // before it; the claim below decides for good.
    auto live = ctx.db.run("SELECT 1 FROM access_keys WHERE key_hash = ? AND purpose = 'join'"
                           " AND used_at IS NULL AND expires_at > ?",
                           {secrets::sha256_hex(form.key), ctx.clock.now()});
    if (!live)
        return live.failure();
    if (!live->next()) {
        record_failure(ctx, buckets);
        return text_failure(Fault::unauthorized, texts::BAD_KEY);
    }
    live->finish();
    auto hash = hash_or_fail(form.password);
    if (!hash)
        return hash.failure();

    // The hash may have waited for a free slot: the key is judged again at
    // the time of the claim.
    const qint64 now = ctx.clock.now();
    bool bad_key = false;
    auto session = ctx.db.write([&]() -> Outcome<Session> {
        const auto claimed = claim_key(ctx, QStringLiteral("join"), form.key, now, &bad_key);
        if (!claimed)
            return claimed.failure();
        const qint64 family_id = claimed->family_id;
        auto parent = ctx.db.insert_unique("INSERT INTO parents (family_id, name, name_key, password_hash, created_at)"
                                           " VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING RETURNING id",
                                           {family_id, form.parent_name, name_key(form.parent_name), hash.value(), now});
        if (!parent)
            return parent.failure();
        // The rollback leaves the key unused, so the parent may retry with
        // another name.
        if (!parent.value())
            return text_failure(Fault::conflict, texts::PARENT_TAKEN);
        if (auto noted = note_change(ctx, family_id); !noted)
            return noted.failure();
        return new_parent_session(ctx, *parent.value(), family_id);
    });
    if (bad_key)
        record_failure(ctx, buckets);
    return session;
}

Outcome<Session> pair_device(Context &ctx, const PairForm &form, const Origin &origin)
{
    const auto buckets = key_buckets("pair", origin);
    if (auto open = check_buckets(ctx, buckets); !open)
        return open.failure();

    const qint64 now = ctx.clock.now();
    bool bad_key = false;
    auto session = ctx.db.write([&]() -> Outcome<Session> {
        const auto claimed = claim_key(ctx, QStringLiteral("pair"), form.key, now, &bad_key);
        if (!claimed)
            return claimed.failure();
        const QString token = secrets::new_token();
        auto device = ctx.db.insert("INSERT INTO devices (child_id, token_hash, created_at) VALUES (?, ?, ?) RETURNING id",
                                    {claimed->child_id, secrets::sha256_hex(token), now});
        if (!device)
            return device.failure();
        if (auto noted = note_change(ctx, claimed->family_id); !noted)
            return noted.failure();
        return Session{token, claimed->family_id};
    });
    if (bad_key)
        record_failure(ctx, buckets);
    return session;
}

Outcome<qint64> add_child(Context &ctx, const Caller &caller, const ChildForm &form)
{
    return ctx.db.insert("INSERT INTO children (family_id, name, created_at) VALUES (?, ?, ?) RETURNING id",
                         {caller.family_id, form.name, ctx.clock.now()});
}

Outcome<IssuedKey> invite_child(Context &ctx, const Caller &caller, qint64 child_id)
{
    return ctx.db.write([&]() -> Outcome<IssuedKey> {
        auto found = child_in_family(ctx, child_id, caller.family_id);
        if (!found)
            return found.failure();
        if (!found.value())
            return text_failure(Fault::not_found, texts::NO_CHILD);
        // One live pairing key per child: a new key retires the last one.
        auto retired = ctx.db.change("UPDATE access_keys SET expires_at = ? WHERE child_id = ? AND purpose = 'pair'"
                                     " AND used_at IS NULL AND expires_at > ?",
                                     {ctx.clock.now(), child_id, ctx.clock.now()});
        if (!retired)
            return retired.failure();
        return issue_key(ctx, "pair", caller.family_id, child_id, caller.parent_id);
    });
}

Outcome<IssuedKey> invite_parent(Context &ctx, const Caller &caller)
{
    return issue_key(ctx, "join", caller.family_id, QVariant(QMetaType(QMetaType::LongLong)), caller.parent_id);
}

Outcome<int> revoke_child(Context &ctx, const Caller &caller, qint64 child_id)
{
    return ctx.db.write([&]() -> Outcome<int> {
        auto found = child_in_family(ctx, child_id, caller.family_id);
        if (!found)
            return found.failure();
        if (!found.value())
            return text_failure(Fault::not_found, texts::NO_CHILD);
        const qint64 now = ctx.clock.now();
        auto revoked = ctx.db.change("UPDATE devices SET revoked_at = ? WHERE child_id = ? AND revoked_at IS NULL",
                                     {now, child_id});
        if (!revoked)
            return revoked.failure();
        // A key handed out before the revocation must not bring a device
        // straight back.
        auto retired = ctx.db.change("UPDATE access_keys SET expires_at = ? WHERE child_id = ? AND purpose = 'pair'"
                                     " AND used_at IS NULL AND expires_at > ?",
                                     {now, child_id, now});
        if (!retired)
            return retired.failure();
        return revoked.value();
    });
}

} // namespace service
