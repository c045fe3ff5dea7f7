// The dashboards as they go over the wire: for a family with a bit of
// everything (names that need escaping, goals in both domains and one on
// a deleted reward, open and delivered orders, returned, submitted and
// approved tasks, a paused rule), each body is exactly the compact text
// QJsonDocument writes for the same document, and every object carries
// the keys the client reads, no more and no fewer.
#include "service_fixture.h"

#include <QJsonDocument>

namespace service_test {
namespace {

using Keys = QStringList;

// Builds one family in many states through the API, then fetches each child's dashboard and the
// parent's and judges them in two ways. The raw body must equal what canonical makes by parsing it
// and writing it again, and expect_keys compares the keys of each list entry with a fixed set. The
// long setup matters to both: odd characters exercise the escaping, and an empty list would leave
// no entry to check. Its steps depend on their order, as stars must be earned before they are
// spent.
class DashboardTextTest : public ServiceTest {
protected:
    // Returns the reply even when the status is wrong, so the failure is noted and the caller's
    // checks still run.
    Reply fetch(const std::string &path, const QString &token)
    {
        const Reply reply = http->get(path, token);
        EXPECT_EQ(reply.status, 200) << reply.detail().toStdString();
        return reply;
    }

    // Adding the id first makes a std::string, so the tail is appended as text: id 7 with
    // "/submit" gives /api/tasks/7/submit.
    std::string path_of(const char *head, qint64 id, const char *tail)
    {
        return head + std::to_string(id) + tail;
    }
};

// The text QJsonDocument makes of the document `raw` holds.
std::string canonical(const std::string &raw)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(raw), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    // Qt writes object keys in sorted order, without white space and with its own choice of
    // escapes. A body equal to this text must therefore follow all three.
    return document.toJson(QJsonDocument::Compact).toStdString();
}

// Every entry of `list` has exactly `keys`, plus those of `optional` that
// it carries.
void expect_keys(const char *what, const QJsonArray &list, const Keys &keys, const Keys &optional = {})
{
    // The loop below checks nothing for an empty list, so an empty list is a failure in itself.
    EXPECT_FALSE(list.isEmpty()) << what;
    for (const QJsonValue &entry : list) {
        Keys present = entry.toObject().keys();
        // Optional keys are taken out before comparing, so a task with a reason and one without
        // both come down to the same set. A key that is in neither list stays and fails the
        // comparison.
        for (const QString &key : optional)
            present.removeAll(key);
        // Both lists are compared in order, and QJsonObject gives its keys sorted, so the expected
        // keys must be written alphabetically.
        EXPECT_EQ(present, keys) << what;
    }
}

TEST_P(DashboardTextTest, BodiesAreQtsOwnTextWithEveryKey)
{
    // Quotes and a backslash need escaping in JSON, while the star lies outside the basic plane
    // and takes a surrogate pair in a QString.
    const Family family = create_family(QStringLiteral("Семья \"Ёлка\" \\ 🌟"));
    // A second parent joins with the invitation key. The slash in that name may be written with or
    // without an escape in JSON, so the body has to make the same choice as Qt.
    const QString invite = http->post("/api/parent-invites", {}, family.token).body.value("key").toString();
    ASSERT_EQ(http->post("/api/parents/join", {{"key", invite}, {"name", "папа </script>"}, {"password", "joining-password"}})
                  .status,
              201);

    const QStringList names{QStringLiteral("Оля 🦊"), QStringLiteral("Петя\t\"младший\""), QStringLiteral("Ann/Ана")};
    std::vector<qint64> kids;
    std::vector<QString> tokens;
    for (const QString &name : names) {
        kids.push_back(add_child(family.token, name));
        tokens.push_back(pair_child(family.token, kids.back()));
        // Every child gets five tasks over all four cadences. The titles hold a backslash, a line
        // feed and the control character U+0001, which has no short escape in JSON. The title with
        // the child's name in it is unique in the family, and the rule is looked up by it later.
        assign(family.token, kids.back(), {QStringLiteral("Зубы \\ чистить"), name + QStringLiteral(": постель")}, "daily", 2);
        assign(family.token, kids.back(), {QStringLiteral("Пылесос\nи пыль")}, "weekly", 5);
        assign(family.token, kids.back(), {QStringLiteral("Книга \u0001 глава")}, "monthly", 7);
        assign(family.token, kids.back(), {QStringLiteral("Однажды: гараж")}, "once", 9);
    }
    const qint64 bike = add_reward(family.token, QStringLiteral("Велосипед \"Стриж\""), 40, "chores");
    const qint64 film = add_reward(family.token, QStringLiteral("Кино 🎬"), 3, "chores");
    const qint64 book = add_reward(family.token, QStringLiteral("Книга"), 12, "school");
    const qint64 gone = add_reward(family.token, QStringLiteral("Скоро уйдёт"), 8, "chores");

    // The first child: approved, returned with a reason, submitted; an open
    // order and a delivered one; a goal in stars for chores.
    const QString olya = tokens[0];
    // Two approvals bring 2 + 9 = 11 chore stars, enough for the film at 3 stars twice.
    const qint64 teeth = task_id(olya, QStringLiteral("Зубы \\ чистить"));
    ASSERT_EQ(http->post(path_of("/api/tasks/", teeth, "/submit"), {}, olya).status, 200);
    ASSERT_EQ(http->post(path_of("/api/tasks/", teeth, "/approve"), {}, family.token).status, 200);
    const qint64 once = task_id(olya, QStringLiteral("Однажды: гараж"));
    ASSERT_EQ(http->post(path_of("/api/tasks/", once, "/submit"), {}, olya).status, 200);
    ASSERT_EQ(http->post(path_of("/api/tasks/", once, "/approve"), {}, family.token).status, 200);
    // This return puts a "reason" on one task, with quotes and a line feed that must survive the
    // trip to both dashboards.
    const qint64 vacuum = task_id(olya, QStringLiteral("Пылесос\nи пыль"));
    ASSERT_EQ(http->post(path_of("/api/tasks/", vacuum, "/submit"), {}, olya).status, 200);
    ASSERT_EQ(http->post(path_of("/api/tasks/", vacuum, "/request-changes"), {{"reason", "Под \"диваном\"\nещё"}},
                         family.token)
                  .status,
              200);
    ASSERT_EQ(http->post(path_of("/api/tasks/", task_id(olya, QStringLiteral("Книга \u0001 глава")), "/submit"), {}, olya)
                  .status,
              200);
    // The first order is delivered before the second is made, as a reward with an open order
    // cannot be ordered again. The second stays open and gives the child's reward its
    // redemption_id and the parent a redemption to list.
    const Reply first_film = http->post(path_of("/api/rewards/", film, "/redeem"), {}, olya);
    ASSERT_EQ(first_film.status, 201);
    ASSERT_EQ(http->post(path_of("/api/redemptions/", first_film.body.value("id").toInteger(), "/deliver"), {}, family.token)
                  .status,
              200);
    ASSERT_EQ(http->post(path_of("/api/rewards/", film, "/redeem"), {}, olya).status, 201);
    // A goal may lie beyond the balance: after two films 11 - 6 = 5 stars are left of the 40 it
    // costs.
    ASSERT_EQ(http->post("/api/child/goal", {{"reward_id", bike}}, olya).status, 200);

    // The second: school stars and a school goal; the third: a goal on a
    // reward deleted since, and a paused rule whose task waits.
    award(family.token, kids[1], 5);
    ASSERT_EQ(http->post("/api/child/goal", {{"reward_id", book}}, tokens[1]).status, 200);
    ASSERT_EQ(http->post("/api/child/goal", {{"reward_id", gone}}, tokens[2]).status, 200);
    // The goal is set while the reward still exists and the deletion follows, so a goal that has
    // lost its reward is what the dashboards meet.
    ASSERT_EQ(http->post(path_of("/api/rewards/", gone, "/delete"), {}, family.token).status, 200);
    const qint64 bed = task_id(tokens[2], names[2] + QStringLiteral(": постель"));
    // Submitted before the pause, so the paused rule has a task that waits for the parent.
    ASSERT_EQ(http->post(path_of("/api/tasks/", bed, "/submit"), {}, tokens[2]).status, 200);
    const QJsonArray rules = parent_dashboard(family.token).value("rules").toArray();
    // The rule's id is read from the parent's dashboard by its title; it stays 0 if no title
    // matches.
    qint64 bed_rule = 0;
    for (const QJsonValue &rule : rules) {
        if (rule.toObject().value("title").toString() == names[2] + QStringLiteral(": постель"))
            bed_rule = rule.toObject().value("id").toInteger();
    }
    ASSERT_EQ(http->post(path_of("/api/rules/", bed_rule, "/pause"), {}, family.token).status, 200);

    const Keys task_keys{"cadence", "creator_name", "id", "points", "status", "title"};
    const Keys goal_keys{"cost", "domain", "missing", "reward_id", "title"};
    for (size_t i = 0; i < tokens.size(); ++i) {
        SCOPED_TRACE(names[static_cast<qsizetype>(i)].toStdString());
        const Reply child = fetch("/api/child/dashboard", tokens[i]);
        // Compares the whole text, so a change of key order or a different escape fails even when
        // the data is the same.
        EXPECT_EQ(child.raw, canonical(child.raw));
        EXPECT_EQ(child.body.keys(), (Keys{"balance", "child", "goal", "rewards", "school_balance", "tasks"}));
        EXPECT_EQ(child.body.value("child").toObject().keys(), (Keys{"id", "name"}));
        // The comparison with Qt's text cannot see a character lost before writing, so the decoded
        // name is also held against the one sent.
        EXPECT_EQ(child.body.value("child").toObject().value("name").toString(), names[static_cast<qsizetype>(i)]);
        expect_keys("child tasks", child.body.value("tasks").toArray(), task_keys, {"reason"});
        expect_keys("child rewards", child.body.value("rewards").toArray(), {"cost", "domain", "id", "status", "title"},
                    {"redemption_id"});
        // The first two children have a living goal. For the third the key is still there, as the
        // list above demands, but holds null.
        if (i < 2)
            EXPECT_EQ(child.body.value("goal").toObject().keys(), goal_keys);
        else
            EXPECT_TRUE(child.body.value("goal").isNull());
    }
    const QJsonObject olya_view = fetch("/api/child/dashboard", olya).body;
    // expect_keys accepts a task or a reward with or without its optional key; these two checks
    // prove the keys are there when they have something to say.
    EXPECT_EQ(find_by(olya_view.value("tasks").toArray(), "id", vacuum).value("reason").toString(), "Под \"диваном\"\nещё");
    EXPECT_TRUE(find_by(olya_view.value("rewards").toArray(), "id", film).contains("redemption_id"));

    const Reply parent = fetch("/api/parent/dashboard", family.token);
    EXPECT_EQ(parent.raw, canonical(parent.raw));
    EXPECT_EQ(parent.body.keys(), (Keys{"children", "family", "parents", "redemptions", "rewards", "rules", "tasks"}));
    EXPECT_EQ(parent.body.value("family").toObject().value("name").toString(), QStringLiteral("Семья \"Ёлка\" \\ 🌟"));
    expect_keys("children", parent.body.value("children").toArray(),
                {"balance", "devices", "goal", "id", "name", "school_balance", "waiting_orders", "waiting_tasks"});
    expect_keys("parents", parent.body.value("parents").toArray(), {"id", "name"});
    expect_keys("redemptions", parent.body.value("redemptions").toArray(),
                {"child_id", "child_name", "cost", "domain", "id", "status", "title"});
    expect_keys("rewards", parent.body.value("rewards").toArray(), {"cost", "domain", "id", "title"});
    expect_keys("rules", parent.body.value("rules").toArray(),
                {"cadence", "child_id", "child_name", "creator_name", "id", "points", "status", "title"});
    expect_keys("parent tasks", parent.body.value("tasks").toArray(),
                {"cadence", "child_id", "child_name", "creator_name", "id", "points", "status", "title"}, {"reason"});
    const QJsonArray children = parent.body.value("children").toArray();
    // The parent's list must tell the same about goals as the children's own dashboards: two
    // objects and a null.
    EXPECT_EQ(find_by(children, "id", kids[0]).value("goal").toObject().keys(), goal_keys);
    EXPECT_EQ(find_by(children, "id", kids[1]).value("goal").toObject().value("missing").toInteger(), 7) << "12 wanted, 5 held";
    EXPECT_TRUE(find_by(children, "id", kids[2]).value("goal").isNull());
}

// The same bodies are demanded of both databases.
INSTANTIATE_TEST_SUITE_P(Backends, DashboardTextTest, ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

} // namespace
} // namespace service_test
