// The update decision and the boot selection: plain data in, plain data
// out, so each rule is one row.
#include "updates/update_rules.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Lies inside the range 5 to 20 that manifest() allows, so a case has to move a bound to make this
// version incompatible.
constexpr int THIS_VERSION = 10;
const QString ENGINE = QStringLiteral("6.4.2.stable");

ManifestContext context()
{
    ManifestContext ctx;
    ctx.package_name = "org.example.app";
    ctx.channel = "stable";
    ctx.version_code = THIS_VERSION;
    ctx.engine = ENGINE;
    return ctx;
}

// A parsed manifest, as parse_manifest hands it over.
QJsonObject manifest()
{
    // Set against state() to pass the checks: revision 8 is above the stored 7, issue time 2000 is
    // not before 1000, and rollout 100 is above bucket 50. Left unedited it gives Pack, so a
    // different result in a case comes from that case's edit.
    return QJsonObject{
        {"revision", 8},
        {"_issued_unix", 2000},
        {"_rollout", 100},
        {"min_app_version_code", 5},
        {"max_app_version_code", 20},
        {"engine", ENGINE},
        {"pack", QJsonObject{{"size", 10}, {"sha256", QString(64, u'a')}}},
        {"apk", QJsonValue::Null},
    };
}

QJsonObject state()
{
    QJsonObject s = UpdateRules::default_state(THIS_VERSION).to_json();
    s.insert("manifest_revision", 7);
    s.insert("manifest_issued", 1000);
    s.insert("bucket", 50);
    return s;
}

UpdateState typed_state()
{
    return UpdateState::from_json(state(), THIS_VERSION);
}

// One row of the table. edit changes a fresh manifest and a fresh stored state in place before the
// decision; expected is the action that must come out.
struct DecideCase {
    const char *name;
    std::function<void(QJsonObject &m, QJsonObject &s)> edit;
    UpdateAction expected;
};

class Decide : public ::testing::TestWithParam<DecideCase> {};

TEST_P(Decide, FirstRuleThatHoldsGivesTheAction)
{
    QJsonObject m = manifest();
    QJsonObject s = state();
    GetParam().edit(m, s);
    const UpdateState typed = UpdateState::from_json(s, THIS_VERSION);
    // Snapshot to show that the decision leaves the state as it was.
    const QJsonObject before = typed.to_json();
    const Decision d = UpdateRules::decide(m, typed, context());
    // Goes through a Decision so that a mismatch prints the two action names instead of enum
    // numbers.
    Decision expected;
    expected.action = GetParam().expected;
    EXPECT_EQ(d.action_name().toStdString(), expected.action_name().toStdString());
    EXPECT_EQ(typed.to_json(), before);
}

using M = QJsonObject;
// The rows pin the order of the rules: revision and issue time, then engine and version range,
// then rollout, then failed revisions, then the missing pack. Where two rules apply, the earlier
// one answers: revision 8 failed with rollout 0 gives Rollout, and revision 8 failed without a
// pack gives Current. Both version bounds are inclusive. A device is in the rollout when its
// bucket is below the percentage: bucket 50 waits at 50, bucket 0 passes at 1, bucket 99 needs
// 100.
INSTANTIATE_TEST_SUITE_P(
    Rules, Decide,
    ::testing::Values(
        DecideCase{"new_pack", [](M &, M &) {}, UpdateAction::Pack},
        DecideCase{"same_revision_newer_issue", [](M &m, M &) { m.insert("revision", 7); m.insert("_issued_unix", 5000); }, UpdateAction::Current},
        DecideCase{"lower_revision", [](M &m, M &) { m.insert("revision", 6); }, UpdateAction::Current},
        DecideCase{"higher_revision_earlier_issue", [](M &m, M &) { m.insert("_issued_unix", 999); }, UpdateAction::Current},
        DecideCase{"equal_issue_time_passes", [](M &m, M &) { m.insert("_issued_unix", 1000); }, UpdateAction::Pack},
        DecideCase{"old_revision_before_incompatible", [](M &m, M &) { m.insert("revision", 7); m.remove("engine"); }, UpdateAction::Current},
        DecideCase{"no_engine", [](M &m, M &) { m.remove("engine"); }, UpdateAction::Incompatible},
        DecideCase{"empty_engine", [](M &m, M &) { m.insert("engine", ""); }, UpdateAction::Incompatible},
        DecideCase{"other_engine", [](M &m, M &) { m.insert("engine", "6.5.0.stable"); }, UpdateAction::Incompatible},
        DecideCase{"version_at_min", [](M &m, M &) { m.insert("min_app_version_code", THIS_VERSION); }, UpdateAction::Pack},
        DecideCase{"version_at_max", [](M &m, M &) { m.insert("max_app_version_code", THIS_VERSION); }, UpdateAction::Pack},
        DecideCase{"version_below_min", [](M &m, M &) { m.insert("min_app_version_code", THIS_VERSION + 1); }, UpdateAction::Incompatible},
        DecideCase{"version_above_max", [](M &m, M &) { m.insert("max_app_version_code", THIS_VERSION - 1); }, UpdateAction::Incompatible},
        DecideCase{"incompatible_before_rollout", [](M &m, M &) { m.insert("engine", "x"); m.insert("_rollout", 0); }, UpdateAction::Incompatible},
        DecideCase{"bucket_99_rollout_100", [](M &, M &s) { s.insert("bucket", 99); }, UpdateAction::Pack},
        DecideCase{"bucket_99_rollout_99", [](M &m, M &s) { s.insert("bucket", 99); m.insert("_rollout", 99); }, UpdateAction::Rollout},
        DecideCase{"bucket_0_rollout_0", [](M &m, M &s) { s.insert("bucket", 0); m.insert("_rollout", 0); }, UpdateAction::Rollout},
        DecideCase{"bucket_0_rollout_1", [](M &m, M &s) { s.insert("bucket", 0); m.insert("_rollout", 1); }, UpdateAction::Pack},
        DecideCase{"bucket_equal_rollout", [](M &m, M &) { m.insert("_rollout", 50); }, UpdateAction::Rollout},
        DecideCase{"failed_revision", [](M &, M &s) { s.insert("failed_revisions", QJsonArray{3, 8}); }, UpdateAction::Current},
        DecideCase{"failed_revision_republished_wider", [](M &m, M &s) { s.insert("failed_revisions", QJsonArray{8}); s.insert("bucket", 0); m.insert("_rollout", 100); }, UpdateAction::Current},
        DecideCase{"failed_without_pack", [](M &m, M &s) { s.insert("failed_revisions", QJsonArray{8}); m.remove("pack"); }, UpdateAction::Current},
        DecideCase{"rollout_before_failed", [](M &m, M &s) { s.insert("failed_revisions", QJsonArray{8}); m.insert("_rollout", 0); }, UpdateAction::Rollout},
        DecideCase{"no_pack", [](M &m, M &) { m.remove("pack"); }, UpdateAction::Base},
        DecideCase{"pack_null", [](M &m, M &) { m.insert("pack", QJsonValue::Null); }, UpdateAction::Base}),
    [](const auto &info) { return std::string(info.param.name); });

// The installer offer does not depend on the action: d.apk is filled when version_code is above
// the running 10, whatever is decided about the pack.
TEST(DecideOffer, InstallerOfferComesWithEveryActionWhenNewer)
{
    const QJsonObject newer{{"version_code", THIS_VERSION + 1}, {"version_name", "2.1"}, {"url", "u"}};
    const QJsonObject same{{"version_code", THIS_VERSION}, {"version_name", "2.0"}, {"url", "u"}};

    QJsonObject m = manifest();
    m.insert("apk", newer);
    // Each copy breaks one rule: revision 1 is below the stored 7, the engine is gone, rollout 0
    // shuts out bucket 50, or the pack is missing. Together with m they cover the five actions of
    // the table above.
    QJsonObject current = m;
    current.insert("revision", 1);
    QJsonObject incompatible = m;
    incompatible.remove("engine");
    QJsonObject rollout = m;
    rollout.insert("_rollout", 0);
    QJsonObject base = m;
    base.remove("pack");

    for (const QJsonObject &doc : {m, current, incompatible, rollout, base}) {
        const Decision d = UpdateRules::decide(doc, typed_state(), context());
        EXPECT_EQ(d.apk.toObject(), newer) << d.action_name().toStdString();
    }
    // Confirms that two of the copies reach the action they were made for, so the loop did not
    // just repeat the Pack case.
    EXPECT_EQ(UpdateRules::decide(current, typed_state(), context()).action, UpdateAction::Current);
    EXPECT_EQ(UpdateRules::decide(incompatible, typed_state(), context()).action, UpdateAction::Incompatible);

    // No offer for an equal version, for a missing apk, or for an array in place of the object,
    // even with a newer version inside it; the result is null.
    m.insert("apk", same);
    EXPECT_TRUE(UpdateRules::decide(m, typed_state(), context()).apk.isNull());
    m.remove("apk");
    EXPECT_TRUE(UpdateRules::decide(m, typed_state(), context()).apk.isNull());
    m.insert("apk", QJsonArray{newer});
    EXPECT_TRUE(UpdateRules::decide(m, typed_state(), context()).apk.isNull());
}

// --- boot selection -------------------------------------------------------

QJsonObject rec(int revision)
{
    return QJsonObject{{"revision", revision}, {"file", QStringLiteral("packs/%1-aaaaaaaa.pck").arg(revision)}};
}

// An empty slot. value() on a missing key gives Undefined, which is not equal to Null, so the
// comparisons below also require the slot's key to be present.
QJsonValue none()
{
    return QJsonValue(QJsonValue::Null);
}

struct SelectCase {
    const char *name;
    // state before
    QJsonValue active, staged, previous;
    int healthy, attempts;
    QJsonArray failed;
    // expected
    bool rolled_back;
    QJsonValue record; // also the new "active"
    QJsonValue staged_after, previous_after;
    int attempts_after;
    QJsonArray failed_after;
};

class Select : public ::testing::TestWithParam<SelectCase> {};

// Stores the row's values over a default state, loads it, and selects with a limit of 2 attempts.
// The state is changed in place, so the slots are read back from it afterwards.
TEST_P(Select, PromotesThenRollsBack)
{
    const SelectCase &c = GetParam();
    QJsonObject stored = UpdateRules::default_state(THIS_VERSION).to_json();
    stored.insert("active", c.active);
    stored.insert("staged", c.staged);
    stored.insert("previous", c.previous);
    stored.insert("healthy_revision", c.healthy);
    stored.insert("attempts", c.attempts);
    stored.insert("failed_revisions", c.failed);

    UpdateState state = UpdateState::from_json(stored, THIS_VERSION);
    const BootSelection sel = UpdateRules::select_for_boot(state, 2);
    const QJsonObject s = state.to_json();
    EXPECT_EQ(sel.rolled_back, c.rolled_back);
    EXPECT_EQ(sel.record, c.record);
    EXPECT_EQ(s.value("active"), c.record);
    EXPECT_EQ(s.value("staged"), c.staged_after);
    EXPECT_EQ(s.value("previous"), c.previous_after);
    EXPECT_EQ(s.value("attempts").toInt(), c.attempts_after);
    EXPECT_EQ(s.value("failed_revisions").toArray(), c.failed_after);
}

// A staged record is promoted when nothing is active or its revision is higher, and that comes
// before the rollback check: active 4 with 2 attempts and staged 5 gives 5 with attempts 0, and 4
// is not marked failed. The replaced pack becomes previous if it was the healthy one; otherwise
// the older previous stays. Without a promotion, active 4 with healthy 3 and 2 attempts is rolled
// back: 4 joins the failed list and 3 moves from previous to active. Attempts of 1 stay 1, since
// selection does not count the start itself.
INSTANTIATE_TEST_SUITE_P(
    Boot, Select,
    ::testing::Values(
        SelectCase{"nothing_stored", none(), none(), none(), 0, 0, {}, false, none(), none(), none(), 0, {}},
        SelectCase{"first_pack_promoted", none(), rec(3), none(), 0, 1, {}, false, rec(3), none(), none(), 0, {}},
        SelectCase{"over_healthy_becomes_previous", rec(3), rec(4), rec(2), 3, 0, {}, false, rec(4), none(), rec(3), 0, {}},
        SelectCase{"over_trial_drops_it_keeps_previous", rec(3), rec(4), rec(2), 2, 1, {}, false, rec(4), none(), rec(2), 0, {}},
        SelectCase{"lower_staged_left_alone", rec(5), rec(4), none(), 5, 0, {}, false, rec(5), rec(4), none(), 0, {}},
        SelectCase{"equal_staged_left_alone", rec(5), rec(5), none(), 5, 0, {}, false, rec(5), rec(5), none(), 0, {}},
        SelectCase{"trial_under_limit_runs", rec(4), none(), rec(3), 3, 1, {}, false, rec(4), none(), rec(3), 1, {}},
        SelectCase{"trial_at_limit_rolls_back", rec(4), none(), rec(3), 3, 2, {}, true, rec(3), none(), none(), 0, {4}},
        SelectCase{"rollback_previous_failed_goes_base", rec(4), none(), rec(3), 0, 2, {3}, true, none(), none(), none(), 0, {3, 4}},
        SelectCase{"rollback_without_previous_goes_base", rec(4), none(), none(), 0, 3, {}, true, none(), none(), none(), 0, {4}},
        SelectCase{"rollback_not_listed_twice", rec(4), none(), none(), 0, 2, {4}, true, none(), none(), none(), 0, {4}},
        SelectCase{"healthy_at_limit_no_rollback", rec(4), none(), rec(3), 4, 2, {}, false, rec(4), none(), rec(3), 2, {}},
        SelectCase{"newer_staged_replaces_failing", rec(4), rec(5), rec(3), 3, 2, {}, false, rec(5), none(), rec(3), 0, {}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
