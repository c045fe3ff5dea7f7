/*
 * Turns JSON bodies and decoded query maps into the forms of family_forms.h, or refuses them with
 * a text for the field at fault. Reading ends at the first bad field, so a caller gets a whole
 * form or one failure, never a half-read one. The functions share no state and look nothing up:
 * they judge shape and range, not whether an id exists.
 */
#include "family_forms.h"

#include "forms.h"
#include "texts.h"

#include <QJsonArray>

namespace service {

namespace {

Failure invalid(const char *text)
{
    return fail(Fault::invalid, QString::fromUtf8(text));
}

bool has(const QJsonObject &body, const char *key)
{
    return body.contains(QLatin1String(key));
}

// A whole number written in a query string ("12", "-3"); nullopt for
// anything else ("1.5", "x", "").
std::optional<qint64> query_integer(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // A number too large for qint64 clears ok. The trimmed comparison also refuses blanks around
    // the digits, such as " 12", even where the conversion alone would take them.
    if (!ok || text.trimmed() != text)
        return std::nullopt;
    return value;
}

} // namespace

Outcome<RuleUpdateForm> read_rule_update_form(const QJsonObject &body)
{
    RuleUpdateForm form;
    // An absent key leaves its optional empty. A key that is present must be valid, so one bad
    // field refuses the update even if the other is good.
    if (has(body, "title")) {
        form.title = text_field(body, "title", 1, MAX_TITLE);
        if (!form.title)
            return invalid(texts::FIELD_TITLE);
    }
    if (has(body, "points")) {
        const auto points = integer_field(body, "points", MIN_AMOUNT, MAX_AMOUNT);
        if (!points)
            return invalid(texts::FIELD_POINTS);
        form.points = static_cast<int>(*points);
    }
    // Either field is enough; a body with neither, such as {}, is refused instead of passing as an
    // update that does nothing.
    if (!form.title && !form.points)
        return invalid(texts::FIELD_NOTHING_TO_CHANGE);
    return form;
}

Outcome<RewardUpdateForm> read_reward_update_form(const QJsonObject &body)
{
    RewardUpdateForm form;
    if (has(body, "title")) {
        form.title = text_field(body, "title", 1, MAX_TITLE);
        if (!form.title)
            return invalid(texts::FIELD_TITLE);
    }
    if (has(body, "cost")) {
        const auto cost = integer_field(body, "cost", MIN_AMOUNT, MAX_AMOUNT);
        if (!cost)
            return invalid(texts::FIELD_COST);
        form.cost = static_cast<int>(*cost);
    }
    if (!form.title && !form.cost)
        return invalid(texts::FIELD_NOTHING_TO_CHANGE);
    return form;
}

Outcome<ReasonForm> read_reason_form(const QJsonObject &body)
{
    const QJsonValue value = body.value(QLatin1String("reason"));
    // Absent and null both mean no reason given, and neither is an error. Any other value goes
    // through text_field.
    if (value.isUndefined() || value.isNull())
        return ReasonForm{};
    const auto reason = text_field(body, "reason", 0, MAX_REASON);
    if (!reason)
        return invalid(texts::FIELD_REASON);
    return ReasonForm{*reason};
}

Outcome<IdsForm> read_ids_form(const QJsonObject &body)
{
    const QJsonValue value = body.value(QLatin1String("ids"));
    // The size is checked before any entry is read: 100 ids pass this line, 101 or an empty list
    // do not.
    if (!value.isArray() || value.toArray().isEmpty() || value.toArray().size() > MAX_BULK_IDS)
        return invalid(texts::FIELD_IDS);
    IdsForm form;
    for (const QJsonValue &entry : value.toArray()) {
        // Each entry is wrapped in an object of its own because id_field reads by key. One bad
        // entry refuses the whole list; repeats and order are kept, so [4, 4] gives two ids.
        const auto id = id_field(QJsonObject{{QStringLiteral("id"), entry}}, "id");
        if (!id)
            return invalid(texts::FIELD_IDS);
        form.ids.push_back(*id);
    }
    return form;
}

Outcome<GoalForm> read_goal_form(const QJsonObject &body)
{
    const QJsonValue value = body.value(QLatin1String("reward_id"));
    // Only an explicit null clears the goal. A missing key is undefined, not null, so it goes on
    // to id_field.
    if (value.isNull())
        return GoalForm{};
    const auto id = id_field(body, "reward_id");
    if (!id)
        return invalid(texts::FIELD_GOAL);
    return GoalForm{*id};
}

Outcome<PasswordForm> read_password_form(const QJsonObject &body)
{
    const QJsonValue value = body.value(QLatin1String("password"));
    // The password is handed on exactly as sent, blanks included, because delete_family checks it
    // against the stored hash.
    if (!value.isString() || value.toString().isEmpty() || length_of(value.toString()) > MAX_PASSWORD)
        return invalid(texts::FIELD_OWN_PASSWORD);
    return PasswordForm{value.toString()};
}

Outcome<HistoryQuery> read_history_query(const Query &query)
{
    HistoryQuery out;
    if (query.contains(QStringLiteral("child_id"))) {
        const auto child = query_integer(query.value(QStringLiteral("child_id")));
        if (!child || *child < 1)
            return invalid(texts::FIELD_CHILD_ID);
        out.child_id = *child;
    }
    if (query.contains(QStringLiteral("before"))) {
        const auto before = query_integer(query.value(QStringLiteral("before")));
        if (!before || *before < 1)
            return invalid(texts::FIELD_BEFORE);
        out.before = *before;
    }
    if (query.contains(QStringLiteral("limit"))) {
        const auto limit = query_integer(query.value(QStringLiteral("limit")));
        // A page size out of range is refused, not cut: 0 and 101 both fail. The wait of a changes
        // query is treated differently.
        if (!limit || *limit < 1 || *limit > MAX_HISTORY_PAGE)
            return invalid(texts::FIELD_LIMIT);
        out.limit = static_cast<int>(*limit);
    }
    return out;
}

Outcome<ChangesQuery> read_changes_query(const Query &query)
{
    ChangesQuery out;
    if (query.contains(QStringLiteral("since"))) {
        out.since = query_integer(query.value(QStringLiteral("since")));
        if (!out.since)
            return invalid(texts::FIELD_SINCE);
    }
    if (query.contains(QStringLiteral("wait"))) {
        const auto wait = query_integer(query.value(QStringLiteral("wait")));
        if (!wait || *wait < 0)
            return invalid(texts::FIELD_WAIT);
        // Cut as a qint64 first and narrowed after: 5000000000 becomes 30, where narrowing first
        // would lose its high bits.
        out.wait_seconds = static_cast<int>(std::min<qint64>(*wait, MAX_WAIT_SECONDS));
    }
    return out;
}

} // namespace service
