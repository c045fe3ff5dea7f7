#pragma once

#include "ledger.h"
#include "outcome.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>
#include <vector>

// Bodies and query strings of the requests that manage what a family made,
// read into checked values.
namespace service {

inline constexpr int MAX_REASON = 200;
inline constexpr int MAX_BULK_IDS = 100;
inline constexpr int MAX_HISTORY_PAGE = 100;
inline constexpr int DEFAULT_HISTORY_PAGE = 50;
inline constexpr int MAX_WAIT_SECONDS = 30;

// A query string as the request carried it, decoded; first value per key.
using Query = QMap<QString, QString>;

struct RuleUpdateForm {
    std::optional<QString> title;
    std::optional<int> points;
};

struct RewardUpdateForm {
    std::optional<QString> title;
    std::optional<int> cost;
};

// An optional "reason" of at most MAX_REASON characters; empty when absent.
struct ReasonForm {
    QString reason;
};

struct IdsForm {
    std::vector<qint64> ids;
};

struct GoalForm {
    std::optional<qint64> reward_id; // nullopt: no goal
};

struct PasswordForm {
    QString password;
};

struct ChangesQuery {
    std::optional<qint64> since; // nullopt: answer at once
    int wait_seconds = 0;        // 0..MAX_WAIT_SECONDS; more is cut to the maximum
};

Outcome<RuleUpdateForm> read_rule_update_form(const QJsonObject &body);
Outcome<RewardUpdateForm> read_reward_update_form(const QJsonObject &body);
Outcome<ReasonForm> read_reason_form(const QJsonObject &body);
Outcome<IdsForm> read_ids_form(const QJsonObject &body);
Outcome<GoalForm> read_goal_form(const QJsonObject &body);
Outcome<PasswordForm> read_password_form(const QJsonObject &body);
Outcome<HistoryQuery> read_history_query(const Query &query);
Outcome<ChangesQuery> read_changes_query(const Query &query);

} // namespace service
