/*
 * Reads JSON request bodies into typed forms, or into a Fault::invalid failure with the message
 * for the first field that does not pass. Each reader takes its fields through small helpers that
 * give nullopt for a missing key, a wrong type or a value out of range, and the reader picks the
 * text to report. Checks run in the order written, so that order decides which message a body with
 * several bad fields gets. No partly filled form is returned.
 */
#include "forms.h"

#include "secrets.h"
#include "texts.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

namespace service {

namespace {

Failure invalid(const char *text)
{
    return fail(Fault::invalid, QString::fromUtf8(text));
}

} // namespace

int length_of(const QString &text)
{
    // A character outside the basic plane, such as most emoji, is two UTF-16 units, so size()
    // would say 2 where this says 1. A letter followed by a combining mark counts as 2 unless it
    // was composed first.
    return static_cast<int>(text.toUcs4().size());
}

namespace {

// Characters that show nothing: white space, controls, format characters
// (zero-width space and joiners, the BOM, the soft hyphen, direction
// marks), and the few letters and marks that are drawn blank.
bool invisible(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Format:
    case QChar::Other_Control:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        break;
    }
    // Unicode files these as letters, marks or symbols, so the category switch does not catch
    // them.
    return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x2800 || c == 0x3164 || c == 0xFFA0
        || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

bool all_invisible(const QString &text)
{
    const QList<uint> points = text.toUcs4();
    // Also true for an empty text, so a caller that allows one must not ask.
    return std::all_of(points.begin(), points.end(), [](uint c) { return invisible(c); });
}

} // namespace

std::optional<QString> text_field(const QJsonObject &body, const char *key, int min, int max)
{
    const QJsonValue value = body.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    // Composing and trimming come before measuring: "e" plus a combining acute counts as 1, and
    // spaces around a 60-character name do not push it past a limit of 60.
    const QString text = value.toString().normalized(QString::NormalizationForm_C).trimmed();
    const int length = length_of(text);
    if (length < min || length > max)
        return std::nullopt;
    // Skipped for min 0, which is what lets an empty description through.
    if (min >= 1 && all_invisible(text))
        return std::nullopt;
    return text;
}

std::optional<qint64> integer_field(const QJsonObject &body, const char *key, qint64 min, qint64 max)
{
    const QJsonValue value = body.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // 10.0 equals its floor and passes as 10; 10.5 has floor 10 and is refused.
    if (!std::isfinite(number) || std::floor(number) != number)
        return std::nullopt;
    // Compared as doubles before the cast, because converting a double outside the range of qint64
    // is undefined. Both ends are allowed: with 1..10000, 10000 passes and 10001 does not.
    if (number < static_cast<double>(min) || number > static_cast<double>(max))
        return std::nullopt;
    return static_cast<qint64>(number);
}

std::optional<qint64> id_field(const QJsonObject &body, const char *key)
{
    // Ids above 2^53 cannot come through a JSON number exactly; none exist.
    return integer_field(body, key, 1, qint64(1) << 53);
}

namespace {

// Unlike text_field, this neither trims nor composes: spaces at the ends belong to the password
// and count towards its length.
std::optional<QString> password_field(const QJsonObject &body)
{
    const QJsonValue value = body.value(QLatin1String("password"));
    if (!value.isString())
        return std::nullopt;
    const QString password = value.toString();
    const int length = length_of(password);
    if (length < MIN_PASSWORD || length > MAX_PASSWORD)
        return std::nullopt;
    return password;
}

std::optional<QString> key_field(const QJsonObject &body)
{
    const QJsonValue value = body.value(QLatin1String("key"));
    if (!value.isString())
        return std::nullopt;
    const QString key = secrets::normalise_key(value.toString());
    // Measured after normalising, in UTF-16 units. Only the form of the key is checked here, not
    // whether such a key exists.
    if (key.isEmpty() || key.size() > 64)
        return std::nullopt;
    return key;
}

} // namespace

QString domain_text(RewardDomain domain)
{
    return domain == RewardDomain::school ? QStringLiteral("school") : QStringLiteral("chores");
}

QString name_key(const QString &name)
{
    // For comparing only, not for display: "  Anna   Maria " and "anna maria" both give "anna
    // maria". It does not compose characters; names that came through text_field already are.
    return name.simplified().toCaseFolded();
}

Outcome<FamilyForm> read_family_form(const QJsonObject &body)
{
    const auto family = text_field(body, "name", 1, MAX_FAMILY_NAME);
    if (!family)
        return invalid(texts::FIELD_FAMILY_NAME);
    const auto parent = text_field(body, "parent_name", 1, MAX_PERSON_NAME);
    if (!parent)
        return invalid(texts::FIELD_PARENT_NAME);
    const auto password = password_field(body);
    if (!password)
        return invalid(texts::FIELD_PASSWORD);
    return FamilyForm{*family, *parent, *password};
}

Outcome<JoinForm> read_join_form(const QJsonObject &body)
{
    const auto key = key_field(body);
    if (!key)
        return invalid(texts::FIELD_KEY);
    // "name" is the parent here, while in the family form it is the family and the parent comes as
    // "parent_name".
    const auto parent = text_field(body, "name", 1, MAX_PERSON_NAME);
    if (!parent)
        return invalid(texts::FIELD_PARENT_NAME);
    const auto password = password_field(body);
    if (!password)
        return invalid(texts::FIELD_PASSWORD);
    return JoinForm{*key, *parent, *password};
}

Outcome<PairForm> read_pair_form(const QJsonObject &body)
{
    const auto key = key_field(body);
    if (!key)
        return invalid(texts::FIELD_KEY);
    return PairForm{*key};
}

Outcome<ChildForm> read_child_form(const QJsonObject &body)
{
    const auto name = text_field(body, "name", 1, MAX_PERSON_NAME);
    if (!name)
        return invalid(texts::FIELD_CHILD_NAME);
    return ChildForm{*name};
}

Outcome<TaskListForm> read_task_list_form(const QJsonObject &body)
{
    TaskListForm form;
    const auto child = id_field(body, "child_id");
    if (!child)
        return invalid(texts::FIELD_CHILD_ID);
    form.child_id = *child;

    const QJsonValue titles = body.value(QLatin1String("titles"));
    if (!titles.isArray() || titles.toArray().isEmpty() || titles.toArray().size() > MAX_TITLES)
        return invalid(texts::FIELD_TITLES);
    // One bad title refuses the whole list. Order and duplicates are kept.
    for (const QJsonValue &entry : titles.toArray()) {
        if (!entry.isString())
            return invalid(texts::FIELD_TITLE);
        // The same steps as in text_field, which looks a value up by key and so cannot read an
        // array entry.
        const QString title = entry.toString().normalized(QString::NormalizationForm_C).trimmed();
        const int length = length_of(title);
        if (length < 1 || length > MAX_TITLE || all_invisible(title))
            return invalid(texts::FIELD_TITLE);
        form.titles.append(title);
    }

    const QJsonValue cadence = body.value(QLatin1String("cadence"));
    const auto parsed = cadence_from_text(cadence.toString());
    // toString() gives an empty text for a number or a missing key, so the type is tested too.
    if (!cadence.isString() || !parsed)
        return invalid(texts::FIELD_CADENCE);
    form.cadence = *parsed;

    const auto points = integer_field(body, "points", MIN_AMOUNT, MAX_AMOUNT);
    if (!points)
        return invalid(texts::FIELD_POINTS);
    // The range check above guarantees that the value fits an int.
    form.points = static_cast<int>(*points);
    return form;
}

Outcome<RewardForm> read_reward_form(const QJsonObject &body)
{
    const auto title = text_field(body, "title", 1, MAX_TITLE);
    if (!title)
        return invalid(texts::FIELD_TITLE);
    const auto cost = integer_field(body, "cost", MIN_AMOUNT, MAX_AMOUNT);
    if (!cost)
        return invalid(texts::FIELD_COST);
    const QJsonValue domain = body.value(QLatin1String("domain"));
    RewardDomain parsed = RewardDomain::chores;
    // QJsonValue equality compares type and content, so a number, null, a missing key or "School"
    // falls through to the refusal. The accepted words are those domain_text() writes.
    if (domain == QJsonValue(QStringLiteral("school")))
        parsed = RewardDomain::school;
    else if (domain != QJsonValue(QStringLiteral("chores")))
        return invalid(texts::FIELD_DOMAIN);
    return RewardForm{*title, static_cast<int>(*cost), parsed};
}

Outcome<AwardForm> read_award_form(const QJsonObject &body)
{
    const auto child = id_field(body, "child_id");
    if (!child)
        return invalid(texts::FIELD_CHILD_ID);
    // The client sends the description as typed, empty included: an award
    // needs no words, only stars.
    const auto description = text_field(body, "description", 0, MAX_DESCRIPTION);
    // Empty passes, but the key must be there and hold a text.
    if (!description)
        return invalid(texts::FIELD_DESCRIPTION);
    const auto points = integer_field(body, "points", MIN_AMOUNT, MAX_AMOUNT);
    if (!points)
        return invalid(texts::FIELD_POINTS);
    return AwardForm{*child, *description, static_cast<int>(*points)};
}

} // namespace service
