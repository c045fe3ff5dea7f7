// Families, parents, children and devices: everything about who may act.
#include "changes.h"
#include "clock.h"
#include "db.h"
#include "domain.h"
#include "secrets.h"
#include "texts.h"
#include "throttle.h"

#include <cstdio>

namespace service {

namespace {

// Sign-in: per address, enough for a family that mistypes, far too few to
// guess a password; per address and family fewer still. Failed sign-ins of
// a family from everywhere only tighten the per-address budget for that
// family: the parents' own address always keeps some attempts.
constexpr int SIGNIN_ADDRESS_FREE = 20;
constexpr int SIGNIN_FAMILY_FREE = 10;
constexpr int SIGNIN_FAMILY_FREE_UNDER_ATTACK = 3;
constexpr qint64 FAMILY_UNDER_ATTACK = 30;
// Keys: per address; once the whole service has seen KEY_CEILING failed
// keys, each address gets fewer, but a fresh one still pairs.
constexpr int KEY_ADDRESS_FREE = 20;
constexpr int KEY_ADDRESS_FREE_UNDER_ATTACK = 5;
constexpr qint64 KEY_CEILING = 2000;
// Sign-up: each one is an Argon2id hash and a family row.
constexpr int SIGNUP_ADDRESS_FREE = 5;
constexpr qint64 FIRST_DELAY = 60;
constexpr qint64 SIGNUP_DELAY = THROTTLE_WINDOW_SECONDS;

const QString KEY_TALLY = QStringLiteral("keys-all");

QString family_tally(const QString &family_key)
{
    return QStringLiteral("signin-family:") + family_key;
}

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
    const qint64 now = ctx.clock.now();
    // Sessions of this parent that lapsed are of no use to anyone.
    auto cleared = ctx.db.change("DELETE FROM parent_sessions WHERE parent_id = ? AND last_used_at <= ?",
                                 {parent_id, now - SESSION_IDLE_SECONDS});
    if (!cleared)
        return cleared.error();
    auto inserted = ctx.db.insert("INSERT INTO parent_sessions (parent_id, token_hash, created_at, last_used_at)"
                                  " VALUES (?, ?, ?, ?) RETURNING id",
                                  {parent_id, ctx.hasher.hash(token), now, now});
    if (!inserted)
        return inserted.error();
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
                              {now, ctx.hasher.hash(key), purpose, now});
    if (!claimed)
        return claimed.error();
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
        return query.error();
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
            {ctx.hasher.hash(key), QString::fromLatin1(purpose), family_id, child_id, parent_id, expires});
        if (!inserted)
            return inserted.error();
        if (inserted.value())
            return IssuedKey{key, expires};
    }
    return text_failure(Fault::internal, texts::INTERNAL);
}

Outcome<std::vector<Limit>> key_limits(Context &ctx, const char *purpose, const Origin &origin)
{
    auto failed = tally_of(ctx, KEY_TALLY);
    if (!failed)
        return failed.error();
    const int free = failed.value() >= KEY_CEILING ? KEY_ADDRESS_FREE_UNDER_ATTACK : KEY_ADDRESS_FREE;
    return std::vector<Limit>{
        Limit{QString::fromLatin1(purpose) + QStringLiteral("-ip:") + address_group(origin.address), free, FIRST_DELAY}};
}

} // namespace

Outcome<Caller> authenticate(Context &ctx, const QString &token)
{
    if (token.isEmpty())
        return text_failure(Fault::unauthorized, texts::NO_TOKEN);
    const QString hash = ctx.hasher.hash(token);
    const qint64 now = ctx.clock.now();

    // A parent's session or a child's device, in one round trip; a parent
    // session comes first, should a token ever name both.
    auto holder = ctx.db.run("SELECT 0, p.family_id, p.id, s.id, s.last_used_at FROM parent_sessions s"
                             " JOIN parents p ON p.id = s.parent_id WHERE s.token_hash = ?"
                             " UNION ALL SELECT 1, c.family_id, c.id, 0, 0 FROM devices d JOIN children c"
                             " ON c.id = d.child_id WHERE d.token_hash = ? AND d.revoked_at IS NULL ORDER BY 1",
                             {hash, hash});
    if (!holder)
        return holder.error();
    if (!holder->next())
        return text_failure(Fault::unauthorized, texts::NO_TOKEN);
    if (holder->value(0).toInt() == 1)
        return Caller{Role::child, holder->value(1).toLongLong(), 0, holder->value(2).toLongLong()};

    Caller caller{Role::parent, holder->value(1).toLongLong(), holder->value(2).toLongLong(), 0,
                  holder->value(3).toLongLong()};
    const qint64 last_used = holder->value(4).toLongLong();
    holder->finish();
    if (last_used <= now - SESSION_IDLE_SECONDS)
        return text_failure(Fault::unauthorized, texts::NO_TOKEN);
    if (now - last_used >= SESSION_TOUCH_SECONDS) {
        // Only the lifetime rides on this write: a request that cannot
        // make it still gets its answer.
        auto touched = ctx.db.write([&] {
            return ctx.db.change("UPDATE parent_sessions SET last_used_at = ? WHERE id = ? AND last_used_at < ?",
                                 {now, caller.session_id, now});
        });
        if (!touched)
            std::fprintf(stderr, "database: a session's last use was not written: %s\n",
                         qPrintable(touched.error().detail));
    }
    return caller;
}

Outcome<Done> sign_out(Context &ctx, const Caller &caller)
{
    return ctx.db.write([&]() -> Outcome<Done> {
        auto ended = ctx.db.change("DELETE FROM parent_sessions WHERE id = ?", {caller.session_id});
        if (!ended)
            return ended.error();
        return Done{};
    });
}

Outcome<Session> create_family(Context &ctx, const FamilyForm &form, const Origin &origin)
{
    const std::vector<Limit> limits{
        Limit{QStringLiteral("signup-ip:") + address_group(origin.address), SIGNUP_ADDRESS_FREE, SIGNUP_DELAY}};
    if (auto admitted = admit(ctx, limits); !admitted)
        return admitted.error();
    auto hash = hash_or_fail(form.password);
    if (!hash)
        return hash.error();
    const qint64 now = ctx.clock.now();
    return ctx.db.write([&]() -> Outcome<Session> {
        auto family = ctx.db.insert_unique(
            "INSERT INTO families (name, name_key, created_at) VALUES (?, ?, ?) ON CONFLICT DO NOTHING RETURNING id",
            {form.family_name, name_key(form.family_name), now});
        if (!family)
            return family.error();
        if (!family.value())
            return text_failure(Fault::conflict, texts::FAMILY_TAKEN);
        const qint64 family_id = *family.value();
        auto parent = ctx.db.insert("INSERT INTO parents (family_id, name, name_key, password_hash, created_at)"
                                    " VALUES (?, ?, ?, ?, ?) RETURNING id",
                                    {family_id, form.parent_name, name_key(form.parent_name), hash.value(), now});
        if (!parent)
            return parent.error();
        return new_parent_session(ctx, parent.value(), family_id);
    });
}

Outcome<Session> sign_in(Context &ctx, const FamilyForm &form, const Origin &origin)
{
    const QString family_key = name_key(form.family_name);
    const QString party = address_group(origin.address);
    auto pressure = tally_of(ctx, family_tally(family_key));
    if (!pressure)
        return pressure.error();
    const int family_free = pressure.value() >= FAMILY_UNDER_ATTACK ? SIGNIN_FAMILY_FREE_UNDER_ATTACK : SIGNIN_FAMILY_FREE;
    const std::vector<Limit> limits{
        Limit{QStringLiteral("signin-ip:") + party, SIGNIN_ADDRESS_FREE, FIRST_DELAY},
        Limit{QStringLiteral("signin-ip-family:") + party + QLatin1Char('|') + family_key, family_free, FIRST_DELAY},
    };
    if (auto admitted = admit(ctx, limits); !admitted)
        return admitted.error();

    auto found = ctx.db.run("SELECT p.id, p.family_id, p.password_hash FROM parents p JOIN families f ON f.id = p.family_id"
                            " WHERE f.name_key = ? AND p.name_key = ?",
                            {family_key, name_key(form.parent_name)});
    if (!found)
        return found.error();
    const bool known = found->next();
    const qint64 parent_id = known ? found->value(0).toLongLong() : 0;
    const qint64 family_id = known ? found->value(1).toLongLong() : 0;
    const QString stored = known ? found->value(2).toString() : decoy_hash();
    // An open read would pin this connection to an old snapshot, which
    // SQLite cannot turn into a write once another writer has committed.
    found->finish();
    if (!secrets::verify_password(stored, form.password) || !known) {
        if (auto counted = tally(ctx, family_tally(family_key)); !counted)
            return counted.error();
        return text_failure(Fault::unauthorized, texts::BAD_LOGIN);
    }
    return ctx.db.write([&]() -> Outcome<Session> {
        if (auto given_back = refund(ctx, limits); !given_back)
            return given_back.error();
        return new_parent_session(ctx, parent_id, family_id);
    });
}

Outcome<Session> join_family(Context &ctx, const JoinForm &form, const Origin &origin)
{
    const auto limits = key_limits(ctx, "join", origin);
    if (!limits)
        return limits.error();
    if (auto admitted = admit(ctx, limits.value()); !admitted)
        return admitted.error();

    // Hashing costs real memory and time, so a guessed key is turned away
    // before it; the claim below decides for good.
    auto live = ctx.db.run("SELECT 1 FROM access_keys WHERE key_hash = ? AND purpose = 'join'"
                           " AND used_at IS NULL AND expires_at > ?",
                           {ctx.hasher.hash(form.key), ctx.clock.now()});
    if (!live)
        return live.error();
    const bool is_live = live->next();
    live->finish();
    if (!is_live) {
        if (auto counted = tally(ctx, KEY_TALLY); !counted)
            return counted.error();
        return text_failure(Fault::unauthorized, texts::BAD_KEY);
    }
    auto hash = hash_or_fail(form.password);
    if (!hash)
        return hash.error();

    // The hash may have waited for a free slot: the key is judged again at
    // the time of the claim.
    const qint64 now = ctx.clock.now();
    bool bad_key = false;
    bool name_taken = false;
    auto session = ctx.db.write([&]() -> Outcome<Session> {
        bad_key = false;
        name_taken = false;
        const auto claimed = claim_key(ctx, QStringLiteral("join"), form.key, now, &bad_key);
        if (!claimed)
            return claimed.error();
        const qint64 family_id = claimed->family_id;
        auto parent = ctx.db.insert_unique("INSERT INTO parents (family_id, name, name_key, password_hash, created_at)"
                                           " VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING RETURNING id",
                                           {family_id, form.parent_name, name_key(form.parent_name), hash.value(), now});
        if (!parent)
            return parent.error();
        // The rollback leaves the key unused, so the parent may retry with
        // another name.
        if (!parent.value()) {
            name_taken = true;
            return text_failure(Fault::conflict, texts::PARENT_TAKEN);
        }
        if (auto given_back = refund(ctx, limits.value()); !given_back)
            return given_back.error();
        if (auto noted = note_change(ctx, family_id); !noted)
            return noted.error();
        return new_parent_session(ctx, *parent.value(), family_id);
    });
    if (bad_key) {
        if (auto counted = tally(ctx, KEY_TALLY); !counted)
            return counted.error();
    }
    // A right key under a taken name is no guess.
    if (name_taken) {
        if (auto given_back = refund(ctx, limits.value()); !given_back)
            return given_back.error();
    }
    return session;
}

Outcome<Session> pair_device(Context &ctx, const PairForm &form, const Origin &origin)
{
    const auto limits = key_limits(ctx, "pair", origin);
    if (!limits)
        return limits.error();
    if (auto admitted = admit(ctx, limits.value()); !admitted)
        return admitted.error();

    const qint64 now = ctx.clock.now();
    bool bad_key = false;
    auto session = ctx.db.write([&]() -> Outcome<Session> {
        bad_key = false;
        const auto claimed = claim_key(ctx, QStringLiteral("pair"), form.key, now, &bad_key);
        if (!claimed)
            return claimed.error();
        const QString token = secrets::new_token();
        auto device = ctx.db.insert("INSERT INTO devices (child_id, token_hash, created_at) VALUES (?, ?, ?) RETURNING id",
                                    {claimed->child_id, ctx.hasher.hash(token), now});
        if (!device)
            return device.error();
        if (auto given_back = refund(ctx, limits.value()); !given_back)
            return given_back.error();
        if (auto noted = note_change(ctx, claimed->family_id); !noted)
            return noted.error();
        return Session{token, claimed->family_id};
    });
    if (bad_key) {
        if (auto counted = tally(ctx, KEY_TALLY); !counted)
            return counted.error();
    }
    return session;
}

Outcome<qint64> add_child(Context &ctx, const Caller &caller, const ChildForm &form)
{
    return ctx.db.write([&] {
        return ctx.db.insert("INSERT INTO children (family_id, name, created_at) VALUES (?, ?, ?) RETURNING id",
                             {caller.family_id, form.name, ctx.clock.now()});
    });
}

Outcome<IssuedKey> invite_child(Context &ctx, const Caller &caller, qint64 child_id)
{
    return ctx.db.write([&]() -> Outcome<IssuedKey> {
        auto found = child_in_family(ctx, child_id, caller.family_id);
        if (!found)
            return found.error();
        if (!found.value())
            return text_failure(Fault::not_found, texts::NO_CHILD);
        // One live pairing key per child: a new key retires the last one.
        auto retired = ctx.db.change("UPDATE access_keys SET expires_at = ? WHERE child_id = ? AND purpose = 'pair'"
                                     " AND used_at IS NULL AND expires_at > ?",
                                     {ctx.clock.now(), child_id, ctx.clock.now()});
        if (!retired)
            return retired.error();
        return issue_key(ctx, "pair", caller.family_id, child_id, caller.parent_id);
    });
}

Outcome<IssuedKey> invite_parent(Context &ctx, const Caller &caller)
{
    return ctx.db.write([&] {
        return issue_key(ctx, "join", caller.family_id, QVariant(QMetaType(QMetaType::LongLong)), caller.parent_id);
    });
}

Outcome<int> revoke_child(Context &ctx, const Caller &caller, qint64 child_id)
{
    return ctx.db.write([&]() -> Outcome<int> {
        auto found = child_in_family(ctx, child_id, caller.family_id);
        if (!found)
            return found.error();
        if (!found.value())
            return text_failure(Fault::not_found, texts::NO_CHILD);
        const qint64 now = ctx.clock.now();
        auto revoked = ctx.db.change("UPDATE devices SET revoked_at = ? WHERE child_id = ? AND revoked_at IS NULL",
                                     {now, child_id});
        if (!revoked)
            return revoked.error();
        // A key handed out before the revocation must not bring a device
        // straight back.
        auto retired = ctx.db.change("UPDATE access_keys SET expires_at = ? WHERE child_id = ? AND purpose = 'pair'"
                                     " AND used_at IS NULL AND expires_at > ?",
                                     {now, child_id, now});
        if (!retired)
            return retired.error();
        return revoked.value();
    });
}

} // namespace service
