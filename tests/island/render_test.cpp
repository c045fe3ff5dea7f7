// Renders the island under the test display (Xvfb with Mesa's software GL)
// and checks what the engine was given and that the picture is a lit island
// on a sky, not a blank frame. The frames are kept beside the test binary
// (island.png, island-narrow.png, island-wide.png, island-celebration.png)
// for a look by eye.

#include "island/diorama.h"
#include "island/island_view.h"
#include "island/mesh_lib.h"
#include "island/quick_scene.h"
#include "island/style_presets.h"
#include "manual_time.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QQuaternion>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

QImage _render(IslandView &view, QSize size)
{
    view.resize(size);
    view.show();
    QApplication::processEvents();
    return view.grab_frame();
}

void _save(const QImage &image, const char *name)
{
    image.save(QStringLiteral("%1/%2").arg(QCoreApplication::applicationDirPath(), QLatin1String(name)));
}

int _distinct_colours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y) & 0xf8f8f8);
    return int(colours.size());
}

int _count(IslandNode *node, const std::function<bool(IslandNode *)> &match)
{
    int n = match(node) ? 1 : 0;
    for (IslandNode *child : node->children())
        n += _count(child, match);
    return n;
}

} // namespace

TEST(IslandRender, DrawsALitIslandOnTheSky)
{
    // The start-up warm-up draws a view of its own and leaves nothing behind.
    IslandView::warm_up();
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    QRandomGenerator random(7);
    IslandView view(StylePresets::WARM_NOON, &random);
    ASSERT_TRUE(IslandView::rendering_available());
    ASSERT_TRUE(view.scene_ready());
    const QImage image = _render(view, {720, 1280});
    ASSERT_FALSE(image.isNull());
    _save(image, "island.png");

    // The top corner is open sky, shown in its palette colour.
    const QColor corner = image.pixelColor(4, 4);
    const QColor sky(0xc3, 0xe5, 0xef);
    EXPECT_NEAR(corner.red(), sky.red(), 6);
    EXPECT_NEAR(corner.green(), sky.green(), 6);
    EXPECT_NEAR(corner.blue(), sky.blue(), 6);
    // The middle of the picture is island, not sky.
    const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
    EXPECT_GT(std::abs(middle.red() - sky.red()) + std::abs(middle.blue() - sky.blue()), 30);
    // A lit scene has many distinct colours; a blank or grey frame a handful.
    EXPECT_GT(_distinct_colours(image), 200);

    // The narrow layout, as a phone held upright shows it behind the card.
    view.diorama()->set_wide_layout(false);
    const QImage narrow = _render(view, {720, 1280});
    ASSERT_FALSE(narrow.isNull());
    _save(narrow, "island-narrow.png");
    EXPECT_GT(_distinct_colours(narrow), 200);
}

TEST(IslandRender, TheWideLayoutMovesTheIslandLeft)
{
    QRandomGenerator random(7);
    IslandView view(StylePresets::WARM_NOON, &random);
    view.diorama()->set_wide_layout(true);
    const QImage image = _render(view, {1280, 720});
    ASSERT_FALSE(image.isNull());
    _save(image, "island-wide.png");
    // With the horizontal offset the right third, where the card stands, is
    // mostly sky and the left two thirds hold the island.
    auto sky_share = [&](int x0, int x1) {
        int sky = 0, all = 0;
        for (int y = 0; y < image.height(); y += 8)
            for (int x = x0; x < x1; x += 8, ++all)
                sky += std::abs(image.pixelColor(x, y).blue() - 0xef) < 8
                    && std::abs(image.pixelColor(x, y).red() - 0xc3) < 8;
        return double(sky) / all;
    };
    EXPECT_GT(sky_share(image.width() * 2 / 3, image.width()), sky_share(0, image.width() * 2 / 3));
}

TEST(IslandRender, TheEngineMirrorsEveryObjectAndFollowsMotion)
{
    ManualAnimationDriver driver;
    QRandomGenerator random(7);
    IslandView view(StylePresets::WARM_NOON, &random);
    ASSERT_TRUE(view.scene_ready());
    const island::QuickScene &scene = *view.scene();
    IslandDiorama &island = *view.diorama();
    EXPECT_EQ(scene.model_count(), 82);
    EXPECT_EQ(scene.failed_writes(), 0);
    // The engine draws at the quality chosen for this GL renderer: Mesa's
    // software one here, so one sample per pixel and a 256-texel map.
    const island::RenderQuality quality = IslandView::render_quality();
    EXPECT_FALSE(quality.multisample);
    auto *quick = view.findChild<QQuickWidget *>();
    ASSERT_TRUE(quick && quick->rootObject());
    QObject *environment = quick->rootObject()->findChild<QObject *>(QStringLiteral("island_environment"));
    ASSERT_NE(environment, nullptr);
    EXPECT_EQ(environment->property("antialiasingMode").toInt(), 0) << "no multisampling";
    EXPECT_EQ(quick->rootObject()->property("renderMode").toInt(), 3) << "drawn inline, not through a texture";
    // The sky is the widget's clear colour; the view draws no background over it.
    EXPECT_FALSE(quality.view_background);
    EXPECT_EQ(environment->property("backgroundMode").toInt(), 0) << "transparent";
    EXPECT_EQ(quick->quickWindow()->color(), island::engine_color(island.environment().background));
    // Spheres reach the engine with fewer triangles; the island keeps its own.
    IslandNode *eye = island.eyes()[0];
    auto *eye_geometry = scene.mirror_of(eye)->property("geometry").value<QQuick3DGeometry *>();
    ASSERT_NE(eye_geometry, nullptr);
    const Mesh coarse = MeshLib::sphere(eye->shape.radius, quality.sphere_rings, 2 * quality.sphere_rings);
    EXPECT_EQ(eye_geometry->vertexData().size(), coarse.vertex_count() * island::GeometryBytes::STRIDE);
    EXPECT_LT(coarse.vertex_count(), eye->mesh->vertex_count());
    int shadow_maps = 0;
    for (QObject *o : quick->rootObject()->findChildren<QObject *>())
        if (o->property("castsShadow").toBool()) {
            ++shadow_maps;
            EXPECT_EQ(o->property("shadowMapQuality").toInt(), quality.shadow_map_quality);
        }
    EXPECT_EQ(shadow_maps, 1) << "the sun alone casts shadows";
    QSet<const Material *> materials;
    _count(island.root(), [&](IslandNode *n) {
        if (n->material)
            materials.insert(n->material);
        return false;
    });
    EXPECT_EQ(scene.material_count(), materials.size()) << "one engine material per shared material";
    // Rough materials whose highlights do not show: no specular term here.
    EXPECT_FALSE(quality.specular);
    int engine_materials = 0;
    for (QObject *o : quick->rootObject()->findChildren<QObject *>())
        if (o->metaObject()->indexOfProperty("specularAmount") >= 0) {
            ++engine_materials;
            EXPECT_EQ(o->property("specularAmount").toDouble(), 0.0);
        }
    EXPECT_EQ(engine_materials, scene.material_count());

    QObject *bill = scene.mirror_of(island.bill());
    ASSERT_NE(bill, nullptr);
    EXPECT_FALSE(bill->property("visible").toBool());
    EXPECT_TRUE(bill->property("castsShadows").toBool());
    EXPECT_FALSE(scene.mirror_of(island.clouds()[0]->children()[0])->property("castsShadows").toBool());

    island.celebrate();
    run_for(driver, 400);
    EXPECT_TRUE(bill->property("visible").toBool());
    const QVector3D pos = bill->property("position").value<QVector3D>();
    EXPECT_EQ(pos, island.bill()->position());
    EXPECT_EQ(bill->property("scale").value<QVector3D>(), island.bill()->scale());
    EXPECT_TRUE(qFuzzyCompare(bill->property("rotation").value<QQuaternion>(), island.bill()->orientation()));
    // Mid-flight, with the ring shown, for a look by eye.
    const QImage flight = _render(view, {720, 1280});
    _save(flight, "island-celebration.png");
    EXPECT_GT(_distinct_colours(flight), 200);
    // Hidden, the view draws nothing while time is stepped.
    view.hide();
    run_for(driver, 700);
    EXPECT_FALSE(bill->property("visible").toBool());

    QObject *camera = scene.camera();
    ASSERT_NE(camera, nullptr);
    EXPECT_DOUBLE_EQ(camera->property("fieldOfView").toDouble(), 50.0);
    island.set_wide_layout(false);
    EXPECT_DOUBLE_EQ(camera->property("fieldOfView").toDouble(), 30.0);
    EXPECT_EQ(camera->property("fieldOfViewOrientation").toInt(), 1) << "measured across the width";
    island.set_wide_layout(true);
    EXPECT_EQ(camera->property("position").value<QVector3D>(), QVector3D(6.5f, 0.12f, 0.0f));
    EXPECT_EQ(scene.failed_writes(), 0);
}

TEST(IslandRender, AViewOffScreenGivesTheEngineNothingToDraw)
{
    ManualAnimationDriver driver;
    QRandomGenerator random(7);
    IslandView view(StylePresets::WARM_NOON, &random);
    ASSERT_TRUE(view.scene_ready());
    // A cloud drifts all the time: each move that reaches its engine node
    // is a frame the engine is asked to draw.
    QObject *cloud = view.scene()->mirror_of(view.diorama()->clouds()[0]);
    ASSERT_NE(cloud, nullptr);
    QSignalSpy moves(cloud, SIGNAL(positionChanged()));
    // 10 ms frames over `ms`; the first blink comes at 2 s.
    auto moves_in = [&](int ms) {
        moves.clear();
        run_for(driver, ms);
        return int(moves.count());
    };
    auto wait_until_on_screen = [&] {
        for (int n = 0; n < 1000 && !view.on_screen(); ++n)
            QApplication::processEvents();
    };
    EXPECT_FALSE(view.diorama()->on_screen()) << "not shown yet";
    EXPECT_EQ(moves_in(500), 0);

    view.resize(270, 480);
    view.show();
    wait_until_on_screen();
    ASSERT_TRUE(view.on_screen());
    EXPECT_TRUE(view.diorama()->on_screen());
    // From 0.5 s to 1.9 s: the poses of the moment at once, then at the idle rate.
    EXPECT_NEAR(moves_in(1400), 1 + 1.4 * IslandView::IDLE_FPS, 1.0) << "the idle rate";

    view.showMinimized();
    EXPECT_FALSE(view.diorama()->on_screen());
    EXPECT_EQ(moves_in(1900), 0) << "minimised, with a blink due";

    view.showNormal();
    wait_until_on_screen();
    EXPECT_TRUE(view.diorama()->on_screen());
    EXPECT_GT(moves_in(500), 0);

    view.hide();
    EXPECT_FALSE(view.diorama()->on_screen());
    EXPECT_EQ(moves_in(1900), 0) << "hidden";
}

TEST(IslandRender, AReactionWhileMinimisedWaitsForTheWindowAndResumesOnTime)
{
    ManualAnimationDriver driver;
    QRandomGenerator random(7);
    IslandView view(StylePresets::WARM_NOON, &random);
    ASSERT_TRUE(view.scene_ready());
    // The same island without a view, reacting at the same moments: where
    // the view's island stands when it comes back.
    QRandomGenerator same(7);
    IslandDiorama twin(StylePresets::WARM_NOON, &same);
    twin.build();
    IslandDiorama &island = *view.diorama();
    const island::QuickScene &scene = *view.scene();
    auto *quick = view.findChild<QQuickWidget *>();
    ASSERT_TRUE(quick && quick->quickWindow());
    int drawn = 0;
    QObject::connect(quick->quickWindow(), &QQuickWindow::afterRendering, &view, [&] { ++drawn; },
                     Qt::DirectConnection);
    auto wait_for = [&](bool seen) {
        for (int n = 0; n < 1000 && view.on_screen() != seen; ++n)
            QApplication::processEvents();
    };

    view.resize(270, 480);
    view.show();
    wait_for(true);
    ASSERT_TRUE(view.on_screen());
    view.showMinimized();
    wait_for(false);
    ASSERT_FALSE(view.on_screen());
    EXPECT_TRUE(scene.held());

    QObject *character = scene.mirror_of(island.character());
    QObject *school_bill = scene.mirror_of(island.bill_school());
    QObject *camera = scene.camera();
    ASSERT_TRUE(character && school_bill && camera);
    QSignalSpy character_moves(character, SIGNAL(scaleChanged()));
    QSignalSpy bill_shown(school_bill, SIGNAL(visibleChanged()));
    QSignalSpy camera_moves(camera, SIGNAL(positionChanged()));
    QApplication::processEvents();
    drawn = 0;
    for (IslandDiorama *d : {&island, &twin}) {
        d->celebrate(QStringLiteral("school"));
        d->apply_focus(QStringLiteral("parent"));
    }
    run_for(driver, 400);
    QApplication::processEvents();
    EXPECT_EQ(character_moves.count(), 0) << "the hop waits";
    EXPECT_EQ(bill_shown.count(), 0) << "the banknote waits";
    EXPECT_EQ(camera_moves.count(), 0) << "the camera move waits";
    EXPECT_EQ(drawn, 0) << "nothing drawn while minimised";

    // Back mid-hop and mid-flight: the engine gets the island as it stands
    // at this moment, which is where the twin stands.
    view.showNormal();
    wait_for(true);
    ASSERT_TRUE(view.on_screen());
    EXPECT_FALSE(scene.held());
    run_for(driver, 10);
    ASSERT_TRUE(island.animating());
    EXPECT_EQ(island.character()->scale(), twin.character()->scale());
    EXPECT_EQ(island.bill_school()->position(), twin.bill_school()->position());
    EXPECT_EQ(island.camera()->position(), twin.camera()->position());
    EXPECT_EQ(character->property("scale").value<QVector3D>(), island.character()->scale());
    EXPECT_TRUE(school_bill->property("visible").toBool());
    EXPECT_EQ(school_bill->property("position").value<QVector3D>(), island.bill_school()->position());
    EXPECT_EQ(scene.mirror_of(island.camera())->property("position").value<QVector3D>(),
              island.camera()->position());

    // Hidden, the widget draws nothing at all, and the engine keeps up.
    view.hide();
    EXPECT_FALSE(scene.held());
    QApplication::processEvents();
    drawn = 0;
    run_for(driver, 900);
    QApplication::processEvents();
    EXPECT_EQ(drawn, 0) << "nothing drawn while hidden";
    EXPECT_FALSE(school_bill->property("visible").toBool()) << "the flight ended meanwhile";
}

TEST(IslandRender, AnOpaqueCoverAboveTheViewStopsItsDrawing)
{
    ManualAnimationDriver driver;
    QRandomGenerator random(7);
    QWidget window;
    window.resize(270, 480);
    auto *view = new IslandView(StylePresets::WARM_NOON, &random, &window);
    view->setGeometry(window.rect());
    // Like the boot splash: it paints all of itself, and stands above.
    auto *cover = new QWidget(&window);
    cover->setAttribute(Qt::WA_OpaquePaintEvent);
    cover->setGeometry(window.rect());
    window.show();
    for (int n = 0; n < 1000 && !window.windowHandle()->isExposed(); ++n)
        QApplication::processEvents();
    ASSERT_TRUE(view->scene_ready());
    QSignalSpy moves(view->scene()->mirror_of(view->diorama()->clouds()[0]), SIGNAL(positionChanged()));
    auto moves_in = [&](int ms) {
        moves.clear();
        run_for(driver, ms);
        return int(moves.count());
    };

    run_for(driver, 20);
    EXPECT_FALSE(view->on_screen());
    EXPECT_EQ(moves_in(500), 0) << "covered";
    view->diorama()->react(QStringLiteral("happy"));
    EXPECT_EQ(moves_in(300), 0) << "covered while it hops";

    // Fading out, the cover lets the island through from the next frame.
    auto *fade = new QGraphicsOpacityEffect(cover);
    fade->setOpacity(0.5);
    cover->setGraphicsEffect(fade);
    run_for(driver, 20);
    EXPECT_TRUE(view->on_screen());
    EXPECT_GT(moves_in(300), 0);

    // A cover that leaves part of the view open hides nothing.
    cover->setGraphicsEffect(nullptr);
    cover->setGeometry(0, 0, 270, 400);
    run_for(driver, 20);
    EXPECT_TRUE(view->on_screen());
    cover->setGeometry(window.rect());
    run_for(driver, 20);
    EXPECT_FALSE(view->on_screen());
    cover->hide();
    run_for(driver, 20);
    EXPECT_TRUE(view->on_screen());
}

TEST(IslandRender, AWindowFullyCoveredByAnotherDrawsNothing)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "only X11 tells a covered window";
    ManualAnimationDriver driver;
    QRandomGenerator random(7);
    IslandView view(StylePresets::WARM_NOON, &random);
    view.setGeometry(100, 100, 270, 480);
    view.show();
    // The X server's word comes when it comes: events are waited for (a
    // timer wakes the loop now and then), for at most ten seconds.
    auto settle = [&](bool seen) {
        QTimer wake;
        wake.start(10);
        const QDeadlineTimer deadline(10000);
        while (view.on_screen() != seen && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return view.on_screen() == seen;
    };
    ASSERT_TRUE(settle(true));
    QSignalSpy moves(view.scene()->mirror_of(view.diorama()->clouds()[0]), SIGNAL(positionChanged()));

    // Another window over all of it.
    QWidget other;
    other.setGeometry(80, 80, 320, 540);
    other.show();
    EXPECT_TRUE(settle(false)) << "covered";
    moves.clear();
    run_for(driver, 500);
    EXPECT_EQ(moves.count(), 0);

    // Over part of it only.
    other.setGeometry(80, 80, 320, 300);
    EXPECT_TRUE(settle(true)) << "partly covered";
    moves.clear();
    run_for(driver, 500);
    EXPECT_GT(moves.count(), 0);

    other.setGeometry(80, 80, 320, 540);
    EXPECT_TRUE(settle(false));
    other.hide();
    EXPECT_TRUE(settle(true)) << "uncovered";
}
