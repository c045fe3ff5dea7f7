// What the clients announce, worked out from two successive dashboards:
// the rules per side as a table of cases, the tracker that keeps a sign-in's
// last dashboard, and the file that keeps the user's switch.
#include "family/family_notices.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

using namespace client;

namespace {

// Text that is not valid JSON gives a null document and so an empty object: a slip in a row's JSON
// acts like an empty dashboard instead of raising a parse error.
QJsonObject parse(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The notice as shown in Russian: "%s"/"%d" filled in order, summary and
// body joined by " | " (the body left out when empty).
QString rendered(const QString &source, const QVariantList &values)
{
    QString out;
    int next = 0;
    for (qsizetype i = 0; i < source.size(); ++i) {
        // A mark is replaced only while values remain, so one mark too many stays in the output
        // and breaks the comparison with the expected line. A '%' at the very end, or before
        // another letter, is copied as it is. With the value 20, "+%d" becomes "+20".
        if (source[i] == QLatin1Char('%') && i + 1 < source.size()
            && (source[i + 1] == QLatin1Char('s') || source[i + 1] == QLatin1Char('d')) && next < values.size()) {
            // The value goes straight to the output and is not scanned again, so a title that
            // itself holds "%s" uses up no later value. The extra step below, with the loop's own,
            // passes both characters of the mark.
            out += values[next++].toString();
            ++i;
            continue;
        }
        out += source[i];
    }
    return out;
}

// Gives one line per notice in the order received, so a comparison covers the order of the
// announcements as well as their words.
QStringList rendered(const QList<Notice> &notices)
{
    QStringList out;
    for (const Notice &notice : notices) {
        QString line = rendered(notice.summary, notice.summary_values);
        if (!notice.body.isEmpty())
            line += QStringLiteral(" | ") + rendered(notice.body, notice.body_values);
        out.append(line);
    }
    return out;
}

QStringList lines(const std::vector<const char *> &texts)
{
    QStringList out;
    for (const char *text : texts)
        out.append(QString::fromUtf8(text));
    return out;
}

// One case of the table. The name becomes part of the gtest name, so it has to be unique and made
// of letters, digits and underscores. The texts are pointers to string literals, which live as
// long as the program, so copies of a row stay valid.
struct NoticeRow {
    const char *name;
    NoticeSide side;
    const char *before;
    const char *after;
    // Expected lines in order, in the form that rendered() gives; an empty list means that the
    // change must pass in silence.
    std::vector<const char *> expected;
    // Task ids handed to child_notices() as taken back by the child itself. Parent rows have no
    // use for it, and the default lets a row leave it out.
    std::vector<qint64> withdrawn_here = {};
};

class Notices : public ::testing::TestWithParam<NoticeRow> {};

// Runs once per row and calls the rule functions directly, without a tracker, so a row depends on
// nothing but its two dashboards and the withdrawn ids.
TEST_P(Notices, AnnounceWhatChangedBetweenTwoDashboards)
{
    const NoticeRow &row = GetParam();
    QSet<qint64> withdrawn;
    for (const qint64 id : row.withdrawn_here)
        withdrawn.insert(id);
    const QList<Notice> notices = row.side == NoticeSide::Parent
                                      ? parent_notices(parse(row.before), parse(row.after))
                                      : child_notices(parse(row.before), parse(row.after), withdrawn);
    // Both sides are joined into one std::string, so a failure prints readable text with one
    // notice per line, and a missing, surplus or misplaced notice fails the row.
    EXPECT_EQ(rendered(notices).join('\n').toStdString(), lines(row.expected).join('\n').toStdString());
}

// Parent dashboards: tasks with their child, open orders.
#define TASK(id, status, title) \
    R"({"id":)" #id R"(,"status":")" status R"(","title":")" title R"(","child_id":1,"child_name":"Маша","points":10})"
// The pieces are adjacent literals that the compiler joins, so a title must be passed as a string
// literal, while #id turns the bare number into text. Words inside the raw strings are not macro
// parameters and stay as they are.
#define ORDER(id, title) R"({"id":)" #id R"(,"status":"requested","title":")" title R"(","child_name":"Маша","cost":30})"

// Child dashboards: a task's reason, the school balance, open orders.
#define CTASK(id, status, title, points) \
    R"({"id":)" #id R"(,"status":")" status R"(","title":")" title R"(","points":)" #points "}"

// The school rows compare the balance with what the child's own orders explain. From 50 to 20 with
// a new order of 30 leaves 20 - 50 + 30 = 0, so nothing is said; from 50 to 40 with the same order
// leaves 40 - 50 + 30 = 20, an award. A refund from 20 to 50 is 30 minus the 30 given back, again
// 0. Up to three tasks are announced one by one and four become a count, with orders kept apart;
// four approvals add up their points: 5 + 10 + 15 + 20 = 50.
INSTANTIATE_TEST_SUITE_P(
    Rows, Notices,
    ::testing::Values(
        NoticeRow{"parent_submission", NoticeSide::Parent, "{\"tasks\":[" TASK(1, "available", "Убрать игрушки") "]}",
                  "{\"tasks\":[" TASK(1, "submitted", "Убрать игрушки") "]}",
                  {"Маша отправил(а) «Убрать игрушки» | Ждёт проверки"}},
        NoticeRow{"parent_still_waiting", NoticeSide::Parent, "{\"tasks\":[" TASK(1, "submitted", "Убрать игрушки") "]}",
                  "{\"tasks\":[" TASK(1, "submitted", "Убрать игрушки") "]}", {}},
        // Made and sent between two looks (a new period's task, say).
        NoticeRow{"parent_task_first_seen_waiting", NoticeSide::Parent, "{\"tasks\":[]}",
                  "{\"tasks\":[" TASK(7, "submitted", "Полить цветы") "]}",
                  {"Маша отправил(а) «Полить цветы» | Ждёт проверки"}},
        // Another parent's decision is no child's news.
        NoticeRow{"parent_other_parent_decided", NoticeSide::Parent,
                  "{\"tasks\":[" TASK(1, "submitted", "А") "," TASK(2, "submitted", "Б") "]}",
                  "{\"tasks\":[" TASK(1, "approved", "А") "," TASK(2, "available", "Б") "]}", {}},
        NoticeRow{"parent_resubmitted_after_return", NoticeSide::Parent, "{\"tasks\":[" TASK(1, "available", "А") "]}",
                  "{\"tasks\":[" TASK(1, "submitted", "А") "]}", {"Маша отправил(а) «А» | Ждёт проверки"}},
        NoticeRow{"parent_new_order", NoticeSide::Parent, "{\"redemptions\":[" ORDER(4, "Мороженое") "]}",
                  "{\"redemptions\":[" ORDER(4, "Мороженое") "," ORDER(5, "Кино") "]}",
                  {"Маша заказал(а) «Кино» | Ждёт выдачи"}},
        NoticeRow{"parent_order_closed", NoticeSide::Parent, "{\"redemptions\":[" ORDER(4, "Мороженое") "]}",
                  "{\"redemptions\":[]}", {}},
        NoticeRow{"parent_many_submissions_counted", NoticeSide::Parent, "{}",
                  "{\"tasks\":[" TASK(1, "submitted", "А") "," TASK(2, "submitted", "Б") "," TASK(3, "submitted", "В") "," TASK(
                      4, "submitted", "Г") "],\"redemptions\":[" ORDER(9, "Кино") "]}",
                  {"Новых дел на проверке: 4", "Маша заказал(а) «Кино» | Ждёт выдачи"}},
        NoticeRow{"parent_three_submissions_each", NoticeSide::Parent, "{}",
                  "{\"tasks\":[" TASK(1, "submitted", "А") "," TASK(2, "submitted", "Б") "," TASK(3, "submitted", "В") "]}",
                  {"Маша отправил(а) «А» | Ждёт проверки", "Маша отправил(а) «Б» | Ждёт проверки",
                   "Маша отправил(а) «В» | Ждёт проверки"}},

        NoticeRow{"child_approved", NoticeSide::Child, "{\"tasks\":[" CTASK(1, "submitted", "Убрать игрушки", 15) "]}",
                  "{\"tasks\":[" CTASK(1, "approved", "Убрать игрушки", 15) "],\"balance\":15}",
                  {"Дело подтверждено: «Убрать игрушки» | Звёзды за дела: +15"}},
        // Sent and approved between two looks of the child's screen.
        NoticeRow{"child_approved_unseen_send", NoticeSide::Child, "{\"tasks\":[" CTASK(1, "available", "А", 5) "]}",
                  "{\"tasks\":[" CTASK(1, "approved", "А", 5) "]}", {"Дело подтверждено: «А» | Звёзды за дела: +5"}},
        NoticeRow{"child_returned_with_reason", NoticeSide::Child, "{\"tasks\":[" CTASK(1, "submitted", "А", 5) "]}",
                  R"({"tasks":[{"id":1,"status":"available","title":"А","points":5,"reason":"Под кроватью ещё машинки"}]})",
                  {"Дело вернули: «А» | Причина: Под кроватью ещё машинки"}},
        NoticeRow{"child_returned_without_reason", NoticeSide::Child, "{\"tasks\":[" CTASK(1, "submitted", "А", 5) "]}",
                  "{\"tasks\":[" CTASK(1, "available", "А", 5) "]}", {"Дело вернули: «А»"}},
        // A reason left from an earlier return does not make the child's own
        // withdrawal a return.
        NoticeRow{"child_withdrew_itself", NoticeSide::Child, "{\"tasks\":[" CTASK(1, "submitted", "А", 5) "]}",
                  R"({"tasks":[{"id":1,"status":"available","title":"А","points":5,"reason":"старая"}]})", {}, {1}},
        NoticeRow{"child_sent_itself", NoticeSide::Child, "{\"tasks\":[" CTASK(1, "available", "А", 5) "]}",
                  "{\"tasks\":[" CTASK(1, "submitted", "А", 5) "]}", {}},
        NoticeRow{"child_new_tasks", NoticeSide::Child, "{\"tasks\":[]}",
                  "{\"tasks\":[" CTASK(1, "available", "А", 5) "," CTASK(2, "approved", "Б", 5) "]}", {}},
        NoticeRow{"child_many_approved_counted", NoticeSide::Child,
                  "{\"tasks\":[" CTASK(1, "submitted", "А", 5) "," CTASK(2, "submitted", "Б", 10) "," CTASK(
                      3, "submitted", "В", 15) "," CTASK(4, "submitted", "Г", 20) "]}",
                  "{\"tasks\":[" CTASK(1, "approved", "А", 5) "," CTASK(2, "approved", "Б", 10) "," CTASK(
                      3, "approved", "В", 15) "," CTASK(4, "approved", "Г", 20) "]}",
                  {"Подтверждено дел: 4 | Звёзды за дела: +50"}},
        NoticeRow{"child_school_award", NoticeSide::Child, R"({"school_balance":5})", R"({"school_balance":25})",
                  {"Звёзды за учёбу: +20 | Так держать!"}},
        NoticeRow{"child_own_school_order", NoticeSide::Child,
                  R"({"school_balance":50,"rewards":[{"id":3,"domain":"school","cost":30,"status":""}]})",
                  R"({"school_balance":20,"rewards":[{"id":3,"domain":"school","cost":30,"status":"requested","redemption_id":8}]})",
                  {}},
        // Declined or cancelled: the cost comes back, which is no award.
        NoticeRow{"child_school_refund", NoticeSide::Child,
                  R"({"school_balance":20,"rewards":[{"id":3,"domain":"school","cost":30,"status":"requested","redemption_id":8}]})",
                  R"({"school_balance":50,"rewards":[{"id":3,"domain":"school","cost":30,"status":""}]})", {}},
        NoticeRow{"child_award_beside_own_order", NoticeSide::Child,
                  R"({"school_balance":50,"rewards":[{"id":3,"domain":"school","cost":30,"status":""}]})",
                  R"({"school_balance":40,"rewards":[{"id":3,"domain":"school","cost":30,"status":"requested","redemption_id":8}]})",
                  {"Звёзды за учёбу: +20 | Так держать!"}},
        NoticeRow{"child_chores_refund_is_no_school_award", NoticeSide::Child,
                  R"({"balance":0,"school_balance":0,"rewards":[{"id":3,"domain":"chores","cost":30,"status":"requested","redemption_id":8}]})",
                  R"({"balance":30,"school_balance":0,"rewards":[{"id":3,"domain":"chores","cost":30,"status":""}]})", {}},
        NoticeRow{"child_approved_and_awarded", NoticeSide::Child,
                  "{\"school_balance\":0,\"tasks\":[" CTASK(1, "submitted", "А", 5) "]}",
                  "{\"school_balance\":7,\"tasks\":[" CTASK(1, "approved", "А", 5) "]}",
                  {"Дело подтверждено: «А» | Звёзды за дела: +5", "Звёзды за учёбу: +7 | Так держать!"}}),
    [](const ::testing::TestParamInfo<NoticeRow> &info) { return std::string(info.param.name); });

#undef TASK
#undef ORDER
#undef CTASK

// A child's dashboard with the single task 1 worth 5 points. Only its status and the school
// balance vary, so a notice in the tracker tests can come from nothing else.
QJsonObject child_board(const char *status, qint64 school = 0)
{
    return QJsonObject{{"school_balance", school},
                       {"tasks", QJsonArray{QJsonObject{{"id", 1}, {"status", status}, {"title", "А"}, {"points", 5}}}}};
}

// Each take() compares the dashboard with the last one kept for the same token and then keeps the
// new one. The steps below therefore build on each other and cannot be reordered.
TEST(NoticeTracker, TheFirstDashboardOfASignInOnlySetsTheBaseline)
{
    NoticeTracker tracker(NoticeSide::Child);
    // An approved task and 40 stars would both be news against an earlier dashboard; with nothing
    // to compare they are just the starting point.
    EXPECT_TRUE(tracker.take("token-a", child_board("approved", 40)).isEmpty());
    // The same again (a rebuild, a reload that found nothing): nothing.
    EXPECT_TRUE(tracker.take("token-a", child_board("approved", 40)).isEmpty());
    // 45 against the kept 40 gives +5. The task is approved in both, so it adds no line.
    EXPECT_EQ(rendered(tracker.take("token-a", child_board("approved", 45))),
              lines({"Звёзды за учёбу: +5 | Так держать!"}));
    // Shows that the announced dashboard became the new baseline: measured against 40 the award
    // would be told again.
    EXPECT_TRUE(tracker.take("token-a", child_board("approved", 45)).isEmpty());

    // Another sign-in starts afresh, and so does a reset.
    EXPECT_TRUE(tracker.take("token-b", child_board("approved", 90)).isEmpty());
    // The token stays the same on purpose: if the reset kept the dashboard, going from 90 to 100
    // would be announced as +10.
    tracker.reset();
    EXPECT_TRUE(tracker.take("token-b", child_board("approved", 100)).isEmpty());
    // No sign-in, no news.
    EXPECT_TRUE(tracker.take("", child_board("approved", 500)).isEmpty());
}

// Follows one withdrawal mark through its life: it must survive a dashboard that still shows the
// task as sent, silence the one step back to available, and then be gone.
TEST(NoticeTracker, AWithdrawalOutlivesAnAnswerFromBeforeIt)
{
    NoticeTracker tracker(NoticeSide::Child);
    EXPECT_TRUE(tracker.take("t", child_board("submitted")).isEmpty());
    // The mark is set before any dashboard shows the withdrawal, as happens when the child's press
    // runs ahead of the next load.
    tracker.withdrawn_here(1);
    // An answer that left the service before the withdrawal still shows the
    // task as sent (with other news), then the withdrawal shows.
    EXPECT_EQ(rendered(tracker.take("t", child_board("submitted", 3))), lines({"Звёзды за учёбу: +3 | Так держать!"}));
    // The step from submitted to available is the one the mark was waiting for. Had the previous
    // answer used the mark up, the child would be told here that its task was returned.
    EXPECT_TRUE(tracker.take("t", child_board("available", 3)).isEmpty());
    // Sent again and returned by a parent this time: that is news.
    EXPECT_TRUE(tracker.take("t", child_board("submitted", 3)).isEmpty());
    // The same step as the silent one above, now announced, which proves that the mark covers one
    // withdrawal and not the task for good.
    EXPECT_EQ(rendered(tracker.take("t", child_board("available", 3))), lines({"Дело вернули: «А»"}));
}

TEST(NoticeTracker, AParentsSubmissionIsAnnouncedOnce)
{
    NoticeTracker tracker(NoticeSide::Parent);
    // The task has no child_id or points here: the parent's notice is built from the title and the
    // child's name.
    const auto board = [](const char *status) {
        return QJsonObject{{"tasks", QJsonArray{QJsonObject{
                                         {"id", 3}, {"status", status}, {"title", "Убрать игрушки"}, {"child_name", "Маша"}}}}};
    };
    EXPECT_TRUE(tracker.take("p", board("available")).isEmpty());
    EXPECT_EQ(tracker.take("p", board("submitted")).size(), 1);
    QJsonObject reloaded = board("submitted");
    // A change that has nothing to do with tasks makes the two dashboards differ, so the silence
    // must come from comparing the task itself and not from finding two equal objects.
    reloaded.insert("parents", QJsonArray{QJsonObject{{"name", "Мама"}}});
    EXPECT_TRUE(tracker.take("p", reloaded).isEmpty());
}

// Gives each test a temporary folder of its own, in which the file does not exist until something
// writes it; the folder goes away with the fixture.
class NoticeChoiceFile : public ::testing::Test {
protected:
    QString file() const { return dir.filePath("notifications.json"); }
    // Puts raw text in the file, past write_notice_choice(), so that content it would not produce
    // can be tested. WriteOnly truncates, so earlier content is replaced, and the QFile closes on
    // return, before the next read. The method must return void because ASSERT_TRUE leaves it with
    // a plain return.
    void write(const QByteArray &text)
    {
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    }
    QTemporaryDir dir;
};

TEST_F(NoticeChoiceFile, KeepsEachSideAndReadsBadFilesAsOn)
{
    // No file has been written yet, which is the state of a device where the switch was not
    // touched: both sides are on.
    NoticeChoice missing = read_notice_choice(file());
    EXPECT_TRUE(missing.parent);
    EXPECT_TRUE(missing.child);

    NoticeChoice choice;
    // Only one side is changed, so the read below shows both that "off" is stored and that the
    // other side keeps its value.
    choice.set(NoticeSide::Child, false);
    ASSERT_TRUE(write_notice_choice(file(), choice));
    const NoticeChoice read = read_notice_choice(file());
    EXPECT_TRUE(read.on(NoticeSide::Parent));
    EXPECT_FALSE(read.on(NoticeSide::Child));

    write("not json");
    EXPECT_TRUE(read_notice_choice(file()).child);
    // Each key is judged by itself: a "parent" that is no boolean falls back to on, while the
    // valid false beside it still counts.
    write(R"({"parent":"no","child":false})");
    EXPECT_TRUE(read_notice_choice(file()).parent);
    EXPECT_FALSE(read_notice_choice(file()).child);

    // The parent folder does not exist. The write reports failure through its result and does not
    // create the folder.
    EXPECT_FALSE(write_notice_choice(dir.filePath("missing/folder/notifications.json"), choice));
}

} // namespace
