// Manifest freshness on the publishing side: the signed "expires_at" that
// release writes and rollout refreshes, verify refusing stale manifests as
// clients do, and the bound on revision jumps.
#include "common/update_limits.h"
#include "publish_support.h"
#include "updates/build_info.h"
#include "updates/update_records.h"
#include "updates/update_rules.h"

#include <QDateTime>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Runs the publisher's commands over a temporary host tree and reads the published manifest back
// with the client's own parser. The fixture makes a key and a pack first; the tests then call
// release before rollout, verify or the time readers, which need a manifest in the tree. Manifests
// that release itself would refuse are made by editing a good one and signing it again. Times are
// Unix seconds, and this constant turns day counts into them.
constexpr qint64 DAY = 86400;

class Freshness : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(run_tool({"keygen", "--out", keys()}).exit_code, 0);
        // The pack's content does not matter to these tests, so an empty JSON object is enough.
        make_pack_source(dir.filePath("src"), "{}");
        ASSERT_EQ(run_tool({"pack", dir.filePath("src"), "--out", pack()}).exit_code, 0);
    }
    QString keys() const { return dir.filePath("keys"); }
    QString key() const { return dir.filePath("keys/pack-k1.key.pem"); }
    QString host() const { return dir.filePath("host"); }
    QString pack() const { return dir.filePath("p.pck"); }

    // Hands back the run whatever its exit code, as several tests expect a refusal. Without
    // "--issued-at" in `extra` the tool sets the issue time itself.
    ToolRun release(qint64 revision, const QStringList &extra = {}) const
    {
        return run_tool(QStringList{"release", "--host-dir", host(), "--channel", "stable", "--revision",
                                    QString::number(revision), "--pack", pack(), "--engine", UpdateRules::engine_tag(),
                                    "--min-version", "1", "--max-version", "100", "--key", key()}
                        + extra);
    }
    // Takes no revision: it changes the manifest that is already published and keeps its number.
    ToolRun rollout(const QStringList &extra = {}) const
    {
        return run_tool(QStringList{"rollout", "--host-dir", host(), "--channel", "stable", "--percent", "100", "--key", key()}
                        + extra);
    }
    ToolRun verify() const { return run_tool({"verify", "--host-dir", host(), "--channel", "stable", "--keys", keys()}); }

    // The published manifest's times, as the client reads them.
    qint64 issued() const { return client_parse(host(), "stable", keys()).value().value("_issued_unix").toInteger(); }
    // Converts the signed text, while issued() reads a number that the parser adds under an
    // underscore name. Both need a manifest that parses, since they take value() without asking
    // ok().
    qint64 expires() const
    {
        return UpdateRules::iso_to_unix(client_parse(host(), "stable", keys()).value().value("expires_at").toString());
    }

    QTemporaryDir dir;
};

TEST_F(Freshness, ReleaseSignsAnExpiryThirtyDaysOutUnlessToldOtherwise)
{
    const ToolRun run = release(1);
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    ASSERT_TRUE(client_parse(host(), "stable", keys()).ok());
    // Both times come from the manifest, so the difference is exact however long the run took.
    EXPECT_EQ(expires() - issued(), update_limits::DEFAULT_EXPIRY_DAYS * DAY);
    EXPECT_TRUE(run.out.contains("expires " + iso_time(expires()))) << run.out.toStdString();
    const ToolRun checked = verify();
    EXPECT_EQ(checked.exit_code, 0) << checked.err.toStdString();
    EXPECT_TRUE(checked.out.contains("expires " + iso_time(expires()))) << checked.out.toStdString();

    ASSERT_EQ(release(2, {"--expires-in", "7"}).exit_code, 0);
    EXPECT_EQ(expires() - issued(), 7 * DAY);

    // Both ends of the range: 0 and -1 lie below it, 366 above. Revision 3 follows the published
    // 2, so the number is no reason to refuse, and the message check ties the refusal to the
    // option.
    for (const char *days : {"0", "366", "-1"}) {
        const ToolRun refused = release(3, {"--expires-in", days});
        EXPECT_EQ(refused.exit_code, 1) << days;
        EXPECT_TRUE(refused.err.contains("--expires-in")) << refused.err.toStdString();
    }
}

TEST_F(Freshness, RolloutRefreshesIssueTimeAndExpiry)
{
    // Taken before any tool runs, so that a refreshed issue time cannot be smaller than it.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Issued 20 days ago with the default 30 days, the manifest has 10 days left and is accepted.
    ASSERT_EQ(release(1, {"--issued-at", iso_time(now - 20 * DAY)}).exit_code, 0);
    EXPECT_EQ(expires(), now - 20 * DAY + 30 * DAY);

    const ToolRun refreshed = rollout({"--expires-in", "10"});
    ASSERT_EQ(refreshed.exit_code, 0) << refreshed.err.toStdString();
    EXPECT_GE(issued(), now);
    // The new expiry counts from the new issue time, not from the old one: 10 * 86400 = 864000 s
    // after it.
    EXPECT_EQ(expires(), issued() + 10 * DAY);
    EXPECT_EQ(client_parse(host(), "stable", keys()).value().value("revision").toInteger(), 1);
    EXPECT_EQ(verify().exit_code, 0);
}

TEST_F(Freshness, ReleaseRefusesAManifestClientsWouldRefuseAsStale)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // With the default 30 days, an issue time 40 days back means an expiry 10 days back.
    const ToolRun expired = release(1, {"--issued-at", iso_time(now - 40 * DAY)});
    EXPECT_EQ(expired.exit_code, 1);
    EXPECT_TRUE(expired.err.contains("expired")) << expired.err.toStdString();
    const ToolRun ahead = release(1, {"--issued-at", iso_time(now + 2 * DAY)});
    EXPECT_EQ(ahead.exit_code, 1);
    EXPECT_TRUE(ahead.err.contains("ahead")) << ahead.err.toStdString();
    // Neither refusal may leave a manifest behind; that also keeps revision 1 free for the release
    // below.
    EXPECT_FALSE(QFile::exists(host() + "/v2/stable/manifest.json"));
    // Half a day ahead, 43200 s, is within what is allowed for clocks that differ; the two days
    // above are not.
    EXPECT_EQ(release(1, {"--issued-at", iso_time(now + DAY / 2)}).exit_code, 0);
}

// One manifest to forge. The times are offsets, because the table is built before the test reads
// the clock.
struct Stale {
    // Becomes the end of the test's name, so it has to be unique and made of letters, digits and
    // underscores.
    const char *name;
    qint64 issued;  // seconds from now
    qint64 expires; // seconds from now; 0: no "expires_at"
    const char *expires_text = nullptr; // overrides `expires`
    const char *complaint;              // in verify's refusal; empty: accepted
};

class VerifyFreshness : public Freshness, public ::testing::WithParamInterface<Stale> {};

// Manifests signed correctly but outside the publisher's rules, as a
// stale mirror or a mis-set clock would serve them.
TEST_P(VerifyFreshness, RefusesWhatClientsRefuse)
{
    ASSERT_EQ(release(1).exit_code, 0);
    const Stale &c = GetParam();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    resign_manifest(host(), "stable", key(), [&](QJsonObject &m) {
        m.insert("issued_at", iso_time(now + c.issued));
        // The text goes first, so a row with a text and an `expires` of 0 gets the text instead of
        // losing the field.
        if (c.expires_text)
            m.insert("expires_at", c.expires_text);
        else if (c.expires == 0)
            m.remove("expires_at");
        else
            m.insert("expires_at", iso_time(now + c.expires));
    });
    // The client's manifest test (without a clock) takes every well-formed
    // one, the old field set without an expiry included.
    const bool malformed = QByteArray(c.complaint) == "fields";
    // The parser knows no time of day: it finds "fields" faults, but an expired or early manifest
    // passes here and is refused by verify alone.
    EXPECT_EQ(refusal_of(client_parse(host(), "stable", keys())), malformed ? "fields" : "");
    const ToolRun run = verify();
    if (QByteArray(c.complaint).isEmpty()) {
        EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
        return;
    }
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.contains(c.complaint)) << run.err.toStdString();
}

// DAY - 600 is 85800 s ahead and accepted, 2 * DAY is 172800 s and refused. "expiry_before_issue"
// lies in the past as well, yet it is refused for its fields, since an expiry before the issue
// time is malformed at any hour.
INSTANTIATE_TEST_SUITE_P(
    Publish, VerifyFreshness,
    ::testing::Values(Stale{"fresh", -DAY, 10 * DAY, nullptr, ""},
                      Stale{"no_expiry_old_field_set", -400 * DAY, 0, nullptr, ""},
                      Stale{"expired", -40 * DAY, -10 * DAY, nullptr, "expired"},
                      Stale{"expires_now", -DAY, 0, "1970-01-01T00:00:00Z", "fields"},
                      Stale{"expiry_not_a_time", -DAY, 0, "soon", "fields"},
                      Stale{"expiry_before_issue", -DAY, -2 * DAY, nullptr, "fields"},
                      Stale{"issued_two_days_ahead", 2 * DAY, 40 * DAY, nullptr, "ahead"},
                      Stale{"issued_within_the_margin", DAY - 600, 40 * DAY, nullptr, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Freshness, TheManifestRecordWritesBackWhatThePublisherSigned)
{
    write_file(dir.filePath("notes.json"), R"({"ru":{"kid":"Новое!","added":["а"]}})");
    ASSERT_EQ(release(3, {"--rollout", "40", "--notes", dir.filePath("notes.json")}).exit_code, 0);
    const QByteArray published = read_file(host() + "/v2/stable/manifest.json");
    const ParseResult parsed = client_parse(host(), "stable", keys());
    ASSERT_TRUE(parsed.ok());
    Manifest m = Manifest::from_json(parsed.value());
    EXPECT_EQ(m.revision, 3);
    EXPECT_EQ(m.rollout, 40);
    ASSERT_TRUE(m.pack.has_value());
    EXPECT_EQ(m.pack->size, UpdateRules::file_size(pack()));
    // Compares bytes, so a field that the record dropped, added or wrote in another form would
    // show up. The indented form is part of the match.
    EXPECT_EQ(QJsonDocument(m.to_json()).toJson(QJsonDocument::Indented), published);

    // A manifest of the old field set (no rollout, no expiry, no
    // contains_code) stays as it was.
    QJsonObject old = m.to_json();
    for (const char *key : {"rollout_percent", "expires_at"})
        old.remove(key);
    QJsonObject p = old.value("pack").toObject();
    p.remove("contains_code");
    old.insert("pack", p);
    // from_json expects the values that the parser derives, and this object has not been through
    // the parser, so they are put in by hand. A missing percentage counts as 100.
    old.insert("_issued_unix", m.issued_unix);
    old.insert("_rollout", 100);
    const Manifest legacy = Manifest::from_json(old);
    EXPECT_EQ(legacy.rollout, 100);
    EXPECT_TRUE(legacy.expires_at.isEmpty());
    // The derived values are not part of what is signed, and to_json does not write them, so they
    // go before the comparison.
    old.remove("_issued_unix");
    old.remove("_rollout");
    EXPECT_EQ(legacy.to_json(), old);
}

TEST_F(Freshness, NoExpiryIsAcceptedWithANote)
{
    ASSERT_EQ(release(1).exit_code, 0);
    // Signed again after the edit; otherwise verify would refuse the signature and not get to the
    // missing expiry.
    resign_manifest(host(), "stable", key(), [](QJsonObject &m) { m.remove("expires_at"); });
    const ToolRun run = verify();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.out.contains("no expires_at")) << run.out.toStdString();
}

TEST_F(Freshness, ARevisionJumpOfMoreThanAMillionNeedsForce)
{
    // With nothing published the jump counts from 0: the limit itself passes, one more does not.
    const ToolRun first = release(update_limits::MAX_REVISION_JUMP + 1);
    EXPECT_EQ(first.exit_code, 1);
    EXPECT_TRUE(first.err.contains("--force")) << first.err.toStdString();
    ASSERT_EQ(release(update_limits::MAX_REVISION_JUMP).exit_code, 0);

    const qint64 current = update_limits::MAX_REVISION_JUMP;
    // The same edge measured from a published revision. The refused release must leave the current
    // manifest in place, as the next line checks.
    EXPECT_EQ(release(current + update_limits::MAX_REVISION_JUMP + 1).exit_code, 1);
    EXPECT_EQ(client_parse(host(), "stable", keys()).value().value("revision").toInteger(), current);
    ASSERT_EQ(release(current + update_limits::MAX_REVISION_JUMP).exit_code, 0);

    const qint64 far = 1900000000;
    EXPECT_EQ(release(far).exit_code, 1);
    const ToolRun forced = release(far, {"--force"});
    EXPECT_EQ(forced.exit_code, 0) << forced.err.toStdString();
    EXPECT_EQ(client_parse(host(), "stable", keys()).value().value("revision").toInteger(), far);
}

} // namespace
