// A family's data is the family's: the export holds everything stored
// about it and no secret; a delete with the parent's own password removes
// it all, every token and key of it stops working and its name is free.
#include "service_fixture.h"

#include "service/secrets.h"

#include <QJsonDocument>
#include <future>

namespace service_test {
namespace {

using FamilyDataTest = ServiceTest;

// Every kind of record is created first, so the export has something to show in each section. The
// secrets are then looked for in the serialized text, which catches one wherever it is nested.
TEST_P(FamilyDataTest, ExportHoldsEverythingAndNoSecret)
{
    const Family family = create_family("Выгрузкины", "мама", "export-password");
    const qint64 kid = add_child(family.token, "Зоя");
    const QString child = pair_child(family.token, kid);
    assign(family.token, kid, {"Читать"}, "daily", 3);
    award(family.token, kid, 11);
    const qint64 reward = add_reward(family.token, "Пазл", 5, "school");
    // The order is placed with the child's token and costs 5 of the 11 school stars awarded above.
    // It also gives the export a redemption to hold.
    ASSERT_EQ(http->post("/api/rewards/" + std::to_string(reward) + "/redeem", {}, child).status, 201);
    // This key is issued and left unused, so a live pairing key exists while the export is made.
    // The join key below is there for the same reason.
    const QString pending_key =
        http->post("/api/children/" + std::to_string(kid) + "/invite", {}, family.token).body.value("key").toString();
    const QString join_key = http->post("/api/parent-invites", {}, family.token).body.value("key").toString();

    const Reply exported = http->get("/api/family/export", family.token);
    ASSERT_EQ(exported.status, 200) << exported.detail().toStdString();
    const QJsonObject data = exported.body;
    EXPECT_EQ(data.value("family").toObject().value("name").toString(), "Выгрузкины");
    EXPECT_EQ(data.value("parents").toArray().size(), 1);
    const QJsonObject zoya = find_by(data.value("children").toArray(), "id", kid);
    EXPECT_EQ(zoya.value("name").toString(), "Зоя");
    // 11 awarded minus 5 reserved by the order leaves 6.
    EXPECT_EQ(zoya.value("school_balance").toInteger(), 6);
    // An empty section fails here. Without this check the search for secrets below would pass on
    // an export that had left the data out.
    for (const char *section : {"devices", "rules", "tasks", "rewards", "redemptions", "school_awards", "ledger"}) {
        SCOPED_TRACE(section);
        EXPECT_FALSE(data.value(section).toArray().isEmpty());
    }

    // Neither a secret nor anything a secret is stored as.
    const QString text = QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
    // Each token and key is looked for as issued and as its SHA-256 hex digest, since a digest in
    // the export would reveal the stored form.
    for (const QString &secret : {family.token, child, pending_key, join_key}) {
        EXPECT_FALSE(text.contains(secret));
        EXPECT_FALSE(text.contains(service::secrets::sha256_hex(secret)));
    }
    // Encoded Argon2 hashes begin with the algorithm's name, so this finds a password hash without
    // knowing its salt. The next check also catches any field whose name contains "hash".
    EXPECT_FALSE(text.contains("argon2"));
    EXPECT_FALSE(text.contains("hash"));
    EXPECT_FALSE(text.contains("export-password"));
}

TEST_P(FamilyDataTest, DeleteNeedsThePasswordAndLeavesNothingWorking)
{
    const Family family = create_family("Уходящие", "мама", "leaving-password");
    const qint64 kid = add_child(family.token, "Лиза");
    const QString child = pair_child(family.token, kid);
    assign(family.token, kid, {"Гулять"}, "daily", 3);
    award(family.token, kid, 5);
    // The inner call adds the reward as the parent and the outer request orders it as the child,
    // so the family has an open order and a spent balance when it is deleted.
    ASSERT_EQ(http->post("/api/rewards/" + std::to_string(add_reward(family.token, "Мяч", 2, "school")) + "/redeem", {}, child)
                  .status,
              201);
    // Both keys stay unused until after the delete. A refusal then comes from the family being
    // gone and not from a key already spent.
    const QString pending_key =
        http->post("/api/children/" + std::to_string(kid) + "/invite", {}, family.token).body.value("key").toString();
    const QString join_key = http->post("/api/parent-invites", {}, family.token).body.value("key").toString();
    // The same parent signs in again. The token from this reply is the "other-session" case below:
    // the delete is sent with family.token, and must end this session too.
    const Reply second_parent = http->post("/api/login", {{"name", "Уходящие"}, {"parent_name", "мама"}, {"password", "leaving-password"}});
    ASSERT_EQ(second_parent.status, 200);
    const Family neighbours = create_family("Остающиеся");

    // The token is valid and only the password is wrong, so a signed-in session alone is not
    // enough to delete. The child's dashboard is read next to show that the refusal changed
    // nothing.
    const Reply wrong = http->post("/api/family/delete", {{"password", "not-the-password"}}, family.token);
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.detail(), "Неверный пароль");
    EXPECT_EQ(http->get("/api/child/dashboard", child).status, 200) << "nothing happened";

    const Reply deleted = http->post("/api/family/delete", {{"password", "leaving-password"}}, family.token);
    ASSERT_EQ(deleted.status, 200) << deleted.detail().toStdString();
    EXPECT_EQ(deleted.body.value("status").toString(), "deleted");

    // Each request is stored as a callable and sent only in the loop below, after the delete. The
    // lambdas capture the tokens and keys by reference, so those locals must outlive the loop.
    const struct {
        const char *name;
        std::function<Reply()> request;
    } gone[] = {
        {"parent-token", [&] { return http->get("/api/parent/dashboard", family.token); }},
        {"other-session", [&] { return http->get("/api/parent/dashboard", second_parent.body.value("token").toString()); }},
        {"child-token", [&] { return http->get("/api/child/dashboard", child); }},
        {"child-changes", [&] { return http->get("/api/changes", child); }},
        {"pairing-key", [&] { return http->post("/api/pair", {{"key", pending_key}}); }},
        {"join-key", [&] {
             return http->post("/api/parents/join", {{"key", join_key}, {"name", "папа"}, {"password", "joining-password"}});
         }},
        {"sign-in", [&] {
             return http->post("/api/login", {{"name", "Уходящие"}, {"parent_name", "мама"}, {"password", "leaving-password"}});
         }},
    };
    // Tokens, keys and the old password all get the same 401. This has to run before the name is
    // taken again below, or the sign-in case would be tried against the new family.
    for (const auto &g : gone) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(g.request().status, 401);
    }
    // The name is given in lower case although the family was created with a capital. Names are
    // matched without regard to case, so 201 means the old entry no longer blocks any spelling of
    // it.
    EXPECT_EQ(http->post("/api/families", {{"name", "уходящие"}, {"parent_name", "мама"}, {"password", "a new beginning"}}).status,
              201)
        << "the name is free again";
    EXPECT_EQ(http->get("/api/parent/dashboard", neighbours.token).status, 200) << "other families stay";
}

TEST_P(FamilyDataTest, WaitersOfADeletedFamilyAreWokenAndTurnedAway)
{
    const Family family = create_family("Ждущие", "мама", "waiting-password");
    const qint64 kid = add_child(family.token, "Ося");
    const QString child = pair_child(family.token, kid);
    // The current change number is passed as "since" below, so the poll has nothing newer to
    // return at once and is held open.
    const qint64 now = http->get("/api/changes", child).body.value("change").toInteger();
    // The request blocks until it is answered, so it runs on its own thread while this one sends
    // the delete. The test does not fix which reaches the server first: a poll arriving after the
    // delete is refused with 401 as well.
    auto waiting = std::async(std::launch::async, [&] {
        return http->get("/api/changes?since=" + std::to_string(now) + "&wait=600", child);
    });
    ASSERT_EQ(http->post("/api/family/delete", {{"password", "waiting-password"}}, family.token).status, 200);
    // get() blocks until the poll is answered.
    EXPECT_EQ(waiting.get().status, 401);
}

INSTANTIATE_TEST_SUITE_P(Backends, FamilyDataTest, ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

} // namespace
} // namespace service_test
