// The real zelmora binary in development runs against a local updates host,
// each run with the same temporary data directory, told by its update
// service's "[UpdateGuard] " lines: a pack is staged and started, it runs
// again at the next start, a pack whose application scene cannot start is
// reported by the splash and rolled back at the start after.

#include "updates_host.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

using test_support::UpdatesHost;

class ZelmoraProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.ok);
        // English, so the pack's English dictionary is the one in use.
        test_support::write_file(data_dir() + QStringLiteral("/language.json"), R"({"language":"en"})");
    }

    QString data_dir() const { return host.path(QStringLiteral("data/zelmora/zelmora")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), host.path(QStringLiteral("data")));
        env.insert(QStringLiteral("ZELMORA_UPDATES_TEST_BASE"), host.test_base());
        env.insert(QStringLiteral("ZELMORA_UPDATES_TEST_KEYS"), host.keys());
        env.insert(QStringLiteral("ZELMORA_UPDATES_TEST_QUIT"), QStringLiteral("1"));
        return env;
    }

    static QStringList guard_lines(const QByteArray &out)
    {
        QStringList lines;
        for (const QString &line : QString::fromUtf8(out).split(u'\n')) {
            if (line.startsWith(QLatin1String("[UpdateGuard] ")))
                lines << line.mid(14);
        }
        return lines;
    }

    // A start that reaches its healthy report and ends by the test quit.
    QStringList healthy_start()
    {
        QProcess client;
        client.setProcessEnvironment(environment());
        client.start(QStringLiteral(ZELMORA_CLIENT), {});
        if (!client.waitForFinished(60000)) {
            client.kill();
            client.waitForFinished();
            ADD_FAILURE() << "the client did not end after its healthy report";
        }
        EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
        return guard_lines(client.readAllStandardOutput());
    }

    // A start whose application scene fails: the client stays on its splash,
    // so it is ended once the failure report has been logged.
    QStringList failing_start()
    {
        QProcess client;
        client.setProcessEnvironment(environment());
        client.start(QStringLiteral(ZELMORA_CLIENT), {});
        QByteArray out;
        while (!out.contains("[UpdateGuard] load failed") && client.waitForReadyRead(60000))
            out += client.readAllStandardOutput();
        // Nothing more comes: the splash stays, no healthy report follows.
        client.kill();
        client.waitForFinished();
        out += client.readAllStandardOutput();
        return guard_lines(out);
    }

    QJsonObject state() const
    {
        QFile file(data_dir() + QStringLiteral("/updates/state.json"));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

    static std::string story(const QStringList &lines) { return lines.join(QStringLiteral(" | ")).toStdString(); }

    UpdatesHost host;
};

TEST_F(ZelmoraProcess, PackIsStagedStartedKeptAndABrokenOneRolledBack)
{
    const QString words = host.make_pack(
        QStringLiteral("words"),
        {{QStringLiteral("locales/en.json"), R"j({"Кто сегодня открывает остров?":"Who opens the island today? (pack)"})j"}});
    host.publish(1, words);

    // First start: the boot check stages revision 1 inside the splash's
    // budget, so the boot mount that follows starts it at once.
    QStringList lines = healthy_start();
    EXPECT_TRUE(lines.contains(QStringLiteral("check mode=boot status=staged"))) << story(lines);
    EXPECT_TRUE(lines.contains(QStringLiteral("staged revision=1"))) << story(lines);
    EXPECT_TRUE(lines.contains(QStringLiteral("mounted revision=1 rolled_back=false attempts=1"))) << story(lines);
    EXPECT_TRUE(lines.contains(QStringLiteral("ready revision=1"))) << story(lines);

    // Second start: nothing new, the healthy pack is mounted again.
    lines = healthy_start();
    EXPECT_TRUE(lines.contains(QStringLiteral("check mode=boot status=current"))) << story(lines);
    EXPECT_TRUE(lines.contains(QStringLiteral("mounted revision=1 rolled_back=false attempts=0"))) << story(lines);
    EXPECT_TRUE(lines.contains(QStringLiteral("ready revision=1"))) << story(lines);
    EXPECT_EQ(state().value(QStringLiteral("healthy_revision")).toInt(), 1);

    // Revision 2 names a scene root that no client class answers.
    const QString broken = host.make_pack(QStringLiteral("broken"),
                                          {{QStringLiteral("scenes/app.json"), R"({"root":"app_next"})"}});
    host.publish(2, broken);
    lines = failing_start();
    EXPECT_TRUE(lines.contains(QStringLiteral("staged revision=2"))) << story(lines);
    EXPECT_TRUE(lines.contains(QStringLiteral("mounted revision=2 rolled_back=false attempts=1"))) << story(lines);
    EXPECT_TRUE(lines.contains(QStringLiteral("load failed revision=2"))) << story(lines);
    EXPECT_FALSE(lines.join(u'\n').contains(QStringLiteral("ready revision="))) << story(lines);
    EXPECT_EQ(state().value(QStringLiteral("attempts")).toInt(), 2);

    // The start after the failure rolls revision 2 back to revision 1.
    lines = healthy_start();
    EXPECT_TRUE(lines.contains(QStringLiteral("check mode=boot status=current"))) << story(lines);
    bool rolled_back = false;
    for (const QString &line : lines)
        rolled_back = rolled_back || line.startsWith(QLatin1String("mounted revision=1 rolled_back=true"));
    EXPECT_TRUE(rolled_back) << story(lines);
    EXPECT_TRUE(lines.contains(QStringLiteral("ready revision=1"))) << story(lines);
    EXPECT_TRUE(state().value(QStringLiteral("failed_revisions")).toArray().contains(2));
}

} // namespace
