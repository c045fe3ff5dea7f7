// What the managing screens read from the family service's answers, without
// a window: submissions grouped by child and the bulk approval's report,
// which must never count as approved what the reply does not say was.
#include "family/parent_manage_model.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Text that does not parse, or whose top level is not an array, gives an empty array and no error,
// so a slip in a test literal shows up later as a wrong count.
QJsonArray tasks_of(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).array();
}

// Falls back to an empty object in the same silent way. The "no-results" reply below does parse;
// there it is the value under "results" that has the wrong type.
QJsonObject object_of(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(WaitingByChild, GroupsSubmittedTasksByChildInTheirOrder)
{
    // Tasks 1 and 4 share child 7 and must meet in one group although task 3 stands between them.
    // Task 2 is skipped for its status. Task 5 has neither id nor name and task 6 has just a name,
    // so the groups come out as 7, 8, nameless, Лёва.
    const QJsonArray tasks = tasks_of(R"([
      {"id": 1, "status": "submitted", "child_id": 7, "child_name": "Ира"},
      {"id": 2, "status": "available", "child_id": 7, "child_name": "Ира"},
      {"id": 3, "status": "submitted", "child_id": 8, "child_name": "Тёма"},
      {"id": 4, "status": "submitted", "child_id": 7, "child_name": "Ира"},
      {"id": 5, "status": "submitted"},
      {"id": 6, "status": "submitted", "child_name": "Лёва"}
    ])");
    const QList<client::WaitingGroup> groups = client::waiting_by_child(tasks);
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[0].child_name, "Ира");
    EXPECT_EQ(groups[0].ids(), (QList<qint64>{1, 4}));
    EXPECT_EQ(groups[1].ids(), (QList<qint64>{3}));
    // Without an id, a name still tells children apart.
    EXPECT_EQ(groups[2].ids(), (QList<qint64>{5}));
    EXPECT_EQ(groups[3].ids(), (QList<qint64>{6}));
}

// The refused lines follow the order of the asked tasks.
struct ReportCase {
    const char *name;
    const char *reply;
    int approved;
    QStringList refused; // "title: detail"
};

class ApprovalReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ApprovalReport, CountsOnlyWhatTheReplyApproved)
{
    // Both tasks are asked about in every case. The last argument is the fallback detail, expected
    // when a refusal brings no detail, when a task is left out of the reply and when the results
    // cannot be read.
    const QJsonArray asked = tasks_of(R"([{"id": 1, "title": "Полить цветы"}, {"id": 2, "title": "Убрать стол"}])");
    const client::ApprovalReport report =
        client::read_approval_report(object_of(GetParam().reply), asked, QStringLiteral("Сервер не ответил"));
    EXPECT_EQ(report.asked, 2);
    EXPECT_EQ(report.approved, GetParam().approved);
    QStringList refused;
    for (const client::ApprovalRefusal &refusal : report.refused)
        refused.append(refusal.title + ": " + refusal.detail);
    EXPECT_EQ(refused, GetParam().refused);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ApprovalReport,
    ::testing::Values(
        ReportCase{"all", R"({"results": [{"id": 2, "status": "approved"}, {"id": 1, "status": "approved"}]})", 2, {}},
        ReportCase{"one-refused",
                   R"({"results": [{"id": 1, "status": "approved"}, {"id": 2, "status": "conflict", "detail": "Это дело не ждёт проверки"}]})",
                   1, {"Убрать стол: Это дело не ждёт проверки"}},
        ReportCase{"refused-without-detail", R"({"results": [{"id": 1, "status": "approved"}, {"id": 2, "status": "not_found"}]})",
                   1, {"Убрать стол: Сервер не ответил"}},
        ReportCase{"left-out", R"({"results": [{"id": 1, "status": "approved"}]})", 1, {"Убрать стол: Сервер не ответил"}},
        ReportCase{"unasked-id", R"({"results": [{"id": 3, "status": "approved"}]})", 0,
                   {"Полить цветы: Сервер не ответил", "Убрать стол: Сервер не ответил"}},
        ReportCase{"no-results", R"({"results": "approved"})", 0,
                   {"Полить цветы: Сервер не ответил", "Убрать стол: Сервер не ответил"}}),
    [](const auto &info) {
        // GoogleTest accepts letters, digits and underscores in a parameter name, so "one-refused"
        // is registered as "one_refused".
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST(ReasonBody, SendsTheReasonAsTypedOrNone)
{
    // Blankness is judged without the surrounding whitespace, yet a real reason keeps its outer
    // spaces.
    EXPECT_EQ(client::reason_body(""), QJsonObject());
    EXPECT_EQ(client::reason_body(" \t "), QJsonObject());
    EXPECT_EQ(client::reason_body(" Крошки "), (QJsonObject{{"reason", " Крошки "}}));
}

} // namespace
