/*
 * Builds small resource packs and checks which file a path resolves to when several packs and the
 * installed tree hold it. Mounted packs are static state shared by all tests, so the fixture
 * unmounts them after each one; without that, a pack would go on hiding installed files in later
 * tests.
 */
#include "platform/resource_tree.h"
#include "rcc_pack.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::ResourceTree;

namespace {

// A pack of the given files, built by rcc; a test fails when it cannot be.
QString make_pack(const QTemporaryDir &dir, const QString &name, const test_support::PackFiles &files)
{
    const QString out = dir.filePath(name + QStringLiteral(".pck"));
    // build_pack returns the reason for a failure, and an empty string when the pack was built.
    const QString why = test_support::build_pack(dir.filePath(name + QStringLiteral("-src")), files, out);
    EXPECT_TRUE(why.isEmpty()) << why.toStdString();
    return out;
}

class ResourceTreeTest : public ::testing::Test {
protected:
    void TearDown() override { ResourceTree::unmount_all(); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(ResourceTreeTest, InstalledTreeAnswersWithoutPacks)
{
    EXPECT_TRUE(ResourceTree::exists(QStringLiteral("scenes/app.json")));
    // A leading slash makes no difference to the path.
    EXPECT_TRUE(ResourceTree::read(QStringLiteral("/scenes/app.json")).has_value());
    EXPECT_FALSE(ResourceTree::read(QStringLiteral("no/such.file")).has_value());
    // A path that climbs out of the tree with ".." finds nothing.
    EXPECT_FALSE(ResourceTree::exists(QStringLiteral("../zelmora/scenes/app.json")));
}

TEST_F(ResourceTreeTest, NewestPackWinsOverOlderPackAndInstalledTree)
{
    // Both packs hold scenes/app.json, with contents that tell them apart; only-a.txt is in the
    // older one alone.
    const QString a = make_pack(dir, QStringLiteral("a"), {{QStringLiteral("scenes/app.json"), "A"}, {QStringLiteral("only-a.txt"), "a"}});
    const QString b = make_pack(dir, QStringLiteral("b"), {{QStringLiteral("scenes/app.json"), "B"}});
    ASSERT_TRUE(ResourceTree::mount(a));
    EXPECT_EQ(ResourceTree::read(QStringLiteral("scenes/app.json")).value(), "A");
    ASSERT_TRUE(ResourceTree::mount(b));
    EXPECT_EQ(ResourceTree::read(QStringLiteral("scenes/app.json")).value(), "B");
    // Newer packs hide older ones file by file, not as a whole.
    EXPECT_EQ(ResourceTree::read(QStringLiteral("only-a.txt")).value(), "a");
    EXPECT_TRUE(ResourceTree::list(QStringLiteral("scenes")).contains(QStringLiteral("app.json")));

    ResourceTree::unmount_all();
    // The installed file is visible again, so value() has something to read.
    EXPECT_NE(ResourceTree::read(QStringLiteral("scenes/app.json")).value(), "B");
    EXPECT_FALSE(ResourceTree::exists(QStringLiteral("only-a.txt")));
}

TEST_F(ResourceTreeTest, RejectsFileThatIsNotAPack)
{
    QFile junk(dir.filePath(QStringLiteral("junk.pck")));
    junk.open(QIODevice::WriteOnly);
    junk.write("not a resource file");
    // Closed first, so that the mount sees the written bytes and not an empty file.
    junk.close();
    EXPECT_FALSE(ResourceTree::mount(junk.fileName()));
    EXPECT_FALSE(ResourceTree::mount(dir.filePath(QStringLiteral("missing.pck"))));
    // A refused mount leaves no entry behind.
    EXPECT_TRUE(ResourceTree::mounted().isEmpty());
}
