// The application scene: its description, the background read through the
// resource tree (a mounted pack replaces the installed file), and the
// registry that gives a root its program logic.

#include "platform/resource_tree.h"
#include "splash_support.h"
#include "startup/scene_loader.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

struct ParseCase {
    // Becomes the test's name suffix, so it must be unique and hold nothing but letters, digits
    // and underscores.
    const char *name;
    const char *text;
    const char *root; // null: parse fails
};

class ParseScene : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseScene, NamesItsRootOrFails)
{
    const ParseCase &c = GetParam();
    const auto scene = parse_scene(QByteArray(c.text));
    if (!c.root) {
        EXPECT_FALSE(scene.ok());
        return;
    }
    // Stops the test on a failed parse, so value() below is read from a successful result.
    ASSERT_TRUE(scene.ok());
    EXPECT_EQ(scene.value().root, QString::fromLatin1(c.root));
}

// A scene parses when the text is a JSON object whose "root" is a non-empty string; other keys are
// ignored, so {"v":2,"root":"main"} gives "main". An empty string, the number 3, an array or
// cut-off text fails instead of giving an empty name.
INSTANTIATE_TEST_SUITE_P(Table, ParseScene,
                         ::testing::Values(ParseCase{"app", R"({"root":"app"})", "app"},
                                           ParseCase{"extra_keys", R"({"v":2,"root":"main"})", "main"},
                                           ParseCase{"empty_root", R"({"root":""})", nullptr},
                                           ParseCase{"number_root", R"({"root":3})", nullptr},
                                           ParseCase{"no_root", R"({})", nullptr},
                                           ParseCase{"array", R"(["app"])", nullptr},
                                           ParseCase{"empty", "", nullptr},
                                           ParseCase{"truncated", R"({"root":"ap)", nullptr}),
                         [](const auto &info) { return std::string(info.param.name); });

class Registered : public QWidget {
public:
    int starts = 0;
    bool parented_at_start = false;
    void start()
    {
        ++starts;
        // Taken at the moment of the call: looking at the parent afterwards could not tell whether
        // the root entered the window before or after start().
        parented_at_start = parentWidget() != nullptr;
    }
};

class SceneLoading : public ::testing::Test {
protected:
    // Mounts and the registry are static state shared by the whole process, so both are emptied
    // before and after each test.
    void SetUp() override
    {
        platform::ResourceTree::unmount_all();
        SceneRegistry::clear();
    }
    void TearDown() override
    {
        platform::ResourceTree::unmount_all();
        SceneRegistry::clear();
    }
};

TEST_F(SceneLoading, InstalledSceneNamesTheFullClient)
{
    auto future = SceneLoader::load_in_background();
    future.waitForFinished();
    const auto scene = future.result();
    ASSERT_TRUE(scene.ok()) << scene.error().detail.toStdString();
    EXPECT_EQ(scene.value().root, QStringLiteral("app"));
}

TEST_F(SceneLoading, MountedPackReplacesTheScene)
{
    test_support::TempPack pack({{QStringLiteral("scenes/app.json"), R"({"root":"child_client"})"}});
    // Mounted before the load begins, since the worker reads whatever the tree holds at that time.
    // The pack's root differs from the installed "app", so the result shows which file was read.
    ASSERT_TRUE(platform::ResourceTree::mount(pack.path()));
    auto future = SceneLoader::load_in_background();
    future.waitForFinished();
    ASSERT_TRUE(future.result().ok());
    EXPECT_EQ(future.result().value().root, QStringLiteral("child_client"));
}

TEST_F(SceneLoading, MissingFileFails)
{
    auto future = SceneLoader::load_in_background(QStringLiteral("scenes/none.json"));
    future.waitForFinished();
    EXPECT_FALSE(future.result().ok());
}

TEST_F(SceneLoading, UnregisteredRootHasNoLogic)
{
    SceneRegistry::add_class<Registered>(QStringLiteral("app"));
    // An unknown name still yields a root widget; callers have to look at logic, not root, to
    // learn whether there is a program behind it.
    const SceneInstance bare = SceneLoader::instantiate({QStringLiteral("main")});
    ASSERT_NE(bare.root, nullptr);
    EXPECT_EQ(bare.logic, nullptr);
    const SceneInstance real = SceneLoader::instantiate({QStringLiteral("app")});
    EXPECT_NE(real.logic, nullptr);
}

TEST_F(SceneLoading, WindowStartsTheSceneOnceItStandsInside)
{
    SceneRegistry::add_class<Registered>(QStringLiteral("app"));
    SceneWindow window;
    window.resize(400, 700);
    window.show();
    QWidget overlay;
    window.add_overlay(&overlay);
    QWidget *root = window.set_current_scene(SceneLoader::instantiate({QStringLiteral("app")}));
    // The cast holds because "app" was registered with Registered above.
    auto *client = static_cast<Registered *>(root);
    EXPECT_EQ(client->starts, 1);
    EXPECT_TRUE(client->parented_at_start);
    EXPECT_EQ(root->geometry(), window.rect());
    // Overlays stay above a scene that arrives after them.
    EXPECT_GT(window.children().indexOf(&overlay), window.children().indexOf(root));
    window.resize(800, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(root->size(), QSize(800, 600));
    EXPECT_EQ(overlay.size(), QSize(800, 600));
    // A parent deletes its children, and this overlay lives on the stack, so it leaves the window
    // before either is destroyed.
    overlay.setParent(nullptr);
}

} // namespace
