#pragma once

#include "outcome.h"
#include "periods.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// Request bodies read into checked values. Everything the domain receives
// has passed these checks: types, lengths and ranges.
namespace service {

enum class RewardDomain { chores, school };

QString domain_text(RewardDomain domain);

inline constexpr int MIN_AMOUNT = 1;
inline constexpr int MAX_AMOUNT = 10000;
inline constexpr int MAX_TITLE = 120;
inline constexpr int MAX_TITLES = 50;
inline constexpr int MAX_FAMILY_NAME = 80;
inline constexpr int MAX_PERSON_NAME = 60;
inline constexpr int MIN_PASSWORD = 10;
// Argon2 takes any length, but a megabyte "password" is only a way to make
// the server hash for longer.
inline constexpr int MAX_PASSWORD = 1024;
inline constexpr int MAX_DESCRIPTION = 500;

struct FamilyForm {
    QString family_name; // trimmed
    QString parent_name; // trimmed
    QString password;    // exactly as typed
};

struct JoinForm {
    QString key; // normalised
    QString parent_name;
    QString password;
};

struct PairForm {
    QString key; // normalised
};

struct ChildForm {
    QString name;
};

struct TaskListForm {
    qint64 child_id = 0;
    QStringList titles;
    Cadence cadence = Cadence::daily;
    int points = 0;
};

struct RewardForm {
    QString title;
    int cost = 0;
    RewardDomain domain = RewardDomain::chores;
};

struct AwardForm {
    qint64 child_id = 0;
    QString description;
    int points = 0;
};

Outcome<FamilyForm> read_family_form(const QJsonObject &body);
Outcome<JoinForm> read_join_form(const QJsonObject &body);
Outcome<PairForm> read_pair_form(const QJsonObject &body);
Outcome<ChildForm> read_child_form(const QJsonObject &body);
Outcome<TaskListForm> read_task_list_form(const QJsonObject &body);
Outcome<RewardForm> read_reward_form(const QJsonObject &body);
Outcome<AwardForm> read_award_form(const QJsonObject &body);

// Case-folded form of a name, for "same name" comparisons in any script.
QString name_key(const QString &name);

// The checks the forms are made of, for forms kept elsewhere.
// Length as a person counts it: code points, not UTF-16 units.
int length_of(const QString &text);
// A trimmed text of min..max characters in composed form (NFC), so that
// the same name typed on two keyboards is the same name; nullopt for a
// missing key, a non-text value, a length out of range, or a text that
// would show nothing although it must say something (min >= 1).
std::optional<QString> text_field(const QJsonObject &body, const char *key, int min, int max);
// An integer is a JSON number with a whole value; anything else (a text
// "10", 10.5, true) is refused.
std::optional<qint64> integer_field(const QJsonObject &body, const char *key, qint64 min, qint64 max);
// An id: an integer from 1 up.
std::optional<qint64> id_field(const QJsonObject &body, const char *key);

} // namespace service
