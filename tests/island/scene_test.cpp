// The built island as data: which objects it holds, where, in which colour,
// and what is drawn at random. No window is needed.

#include "island/diorama.h"
#include "island/island_view.h"
#include "island/quick_scene.h"
#include "platform/frame_clock.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QMap>
#include <QRandomGenerator>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>

namespace {

constexpr double PI = std::numbers::pi;

// Visits a node before its children, depth first and in child order, so repeated walks of one tree
// give the same sequence. The fingerprint test further down compares rows in that order.
void _walk(IslandNode *node, const std::function<void(IslandNode *)> &visit)
{
    visit(node);
    for (IslandNode *child : node->children())
        _walk(child, visit);
}

// The pointers are borrowed from the island and may be used only while it lives, so callers keep
// the Built object in scope.
std::vector<IslandNode *> _nodes(const IslandDiorama &island, IslandNode::Kind kind)
{
    std::vector<IslandNode *> out;
    _walk(island.root(), [&](IslandNode *n) {
        if (n->kind() == kind)
            out.push_back(n);
    });
    return out;
}

// The walk does not stop at a match: if two nodes share a name, the later one in walk order is
// returned. The result is null when no node has the name.
IslandNode *_find(const IslandDiorama &island, const QString &name)
{
    IslandNode *found = nullptr;
    _walk(island.root(), [&](IslandNode *n) {
        if (n->name() == name)
            found = n;
    });
    return found;
}

// Maps the node's own origin, so the result is where its centre lands after the parents'
// transforms. The node's own turn and scale do not affect it.
QVector3D _world(const IslandNode *node)
{
    return node->world_matrix().map(QVector3D());
}

void _expect_near(const QVector3D &actual, const QVector3D &expected, double tolerance = 1e-4)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.z(), expected.z(), tolerance);
}

// The default tolerance is half a unit in the fourth decimal, which suits expected values written
// with four decimals such as 0.5457. Passing 0 demands identical components.
void _expect_near(const Rgba &actual, const Rgba &expected, double tolerance = 5e-5)
{
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
    EXPECT_NEAR(actual.a, expected.a, tolerance);
}

// Member order matters: the island is given a pointer to the generator, so the generator must be
// constructed before it and destroyed after it. Members are built top to bottom and destroyed in
// reverse.
struct Built {
    QRandomGenerator random;
    IslandDiorama island;
    explicit Built(quint32 seed) : random(seed), island(StylePresets::WARM_NOON, &random)
    {
        island.build();
    }
};

} // namespace

TEST(IslandScene, HoldsEveryObjectOnce)
{
    Built built(1);
    const auto meshes = _nodes(built.island, IslandNode::Kind::Mesh);
    // The total agrees with the counts per shape below: 25 + 49 + 7 + 1 = 82. Adding an object to
    // the island means changing both.
    EXPECT_EQ(meshes.size(), 82u);
    QMap<Shape::Kind, int> shapes;
    int without_shadow = 0;
    for (IslandNode *mesh : meshes) {
        ++shapes[mesh->shape.kind];
        if (!mesh->casts_shadows)
            ++without_shadow;
        // These assertions end the test at the first mesh that lacks geometry or a material.
        ASSERT_TRUE(mesh->mesh);
        ASSERT_NE(mesh->material, nullptr);
    }
    EXPECT_EQ(shapes.value(Shape::Kind::RoundedBox), 25);
    EXPECT_EQ(shapes.value(Shape::Kind::Sphere), 49);
    EXPECT_EQ(shapes.value(Shape::Kind::Cylinder), 7);
    EXPECT_EQ(shapes.value(Shape::Kind::Capsule), 1);
    EXPECT_EQ(without_shadow, 14);
    EXPECT_EQ(_nodes(built.island, IslandNode::Kind::Group).size(), 16u);
    EXPECT_EQ(built.island.clouds().size(), 3u);
    EXPECT_EQ(built.island.crowns().size(), 4u);
    EXPECT_EQ(built.island.eyes().size(), 2u);
    EXPECT_EQ(built.island.stars()->children().size(), 6u);
}

TEST(IslandScene, EveryMeshFacesOutwardAtItsTrueSize)
{
    Built built(1);
    for (IslandNode *node : _nodes(built.island, IslandNode::Kind::Mesh)) {
        SCOPED_TRACE(node->name().toStdString());
        const Mesh &mesh = *node->mesh;
        int inward = 0;
        for (size_t t = 0; t < size_t(mesh.triangle_count()); ++t) {
            const QVector3D &a = mesh.positions[mesh.indices[3 * t]];
            const QVector3D &b = mesh.positions[mesh.indices[3 * t + 1]];
            const QVector3D &c = mesh.positions[mesh.indices[3 * t + 2]];
            // Points outward when the corners run clockwise seen from outside. For a = (1,0,0), b
            // = (0,1,0), c = (0,0,1), which run counter-clockwise, it gives (-1,-1,-1), and the
            // triangle counts as inward.
            const QVector3D n = QVector3D::crossProduct(c - a, b - a);
            // a + b + c is three times the triangle's centre, and each shape is centred on its own
            // origin, so a positive dot product means facing away from the middle. Triangles with
            // almost no area have no usable direction and are passed over.
            if (n.lengthSquared() > 1e-14f && QVector3D::dotProduct(n, a + b + c) <= 0.0f)
                ++inward;
        }
        EXPECT_EQ(inward, 0);
        // The same reasoning holds for the normals: on a convex shape around its origin, each one
        // must lean away from the centre.
        for (size_t i = 0; i < mesh.positions.size(); ++i)
            ASSERT_GT(QVector3D::dotProduct(mesh.normals[i], mesh.positions[i]), 0.0f) << "vertex " << i;
        // The mesh has the shape's own extent; the node's scale is the only scale.
        float top = 0;
        for (const QVector3D &p : mesh.positions)
            top = std::max(top, p.y());
        // Since the shapes are centred, the highest vertex lies at half the full height. For the
        // capsule this means that its height includes the rounded ends.
        switch (node->shape.kind) {
        case Shape::Kind::RoundedBox: EXPECT_FLOAT_EQ(top, node->shape.size.y() / 2); break;
        case Shape::Kind::Sphere: EXPECT_FLOAT_EQ(top, float(node->shape.radius)); break;
        case Shape::Kind::Cylinder: EXPECT_FLOAT_EQ(top, float(node->shape.height / 2)); break;
        case Shape::Kind::Capsule: EXPECT_FLOAT_EQ(top, float(node->shape.height / 2)); break;
        case Shape::Kind::None: ADD_FAILURE(); break;
        }
    }
}

TEST(IslandScene, BuildingTwiceChangesNothing)
{
    Built built(1);
    // Built has already called build() once, so this is the second call. If it added the objects
    // again, the count would be 164.
    built.island.build();
    EXPECT_EQ(_nodes(built.island, IslandNode::Kind::Mesh).size(), 82u);
}

TEST(IslandScene, PlacesObjectsWhereTheLayoutSays)
{
    Built built(3);
    // Positions are in world space, so a row for a nested part also checks its parents. The star's
    // 0.45 and 0.7794 are 0.9 times the cosine and sine of 60°, one sixth of a turn.
    const struct {
        const char *name;
        QVector3D world;
    } rows[] = {
        {"shallow_water", {0, -1.05f, 0}},
        {"grass", {0, 0.22f, 0}},
        {"house_body", {-2.75f, 1.4f, -1.25f}},
        {"roof", {-2.75f, 2.95f, -1.25f}},
        {"chimney", {-3.53f, 3.05f, -1.6f}},
        {"pond", {4.3f, 0.62f, -1.15f}},
        {"head", {-0.75f, 1.62f, 2.0f}},
        {"right_eye", {-0.55f, 1.68f, 2.44f}},
        {"trunk_1", {0.55f, 0.85f, -3.35f}},
        {"crown_3_a", {-4.6f, 2.0f, -1.6f}},
        {"cloud_1_puff_0", {5.0f, 8.6f, -7.0f}},
        {"ring_star_1", {0.45f, 2.2f, 0.7794f}},
        // The board turns -14° about y: its panel centre stays on its axis.
        {"board_panel", {1.75f, 2.0f, -1.9f}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        IslandNode *node = _find(built.island, QString::fromLatin1(row.name));
        ASSERT_NE(node, nullptr);
        _expect_near(_world(node), row.world);
    }

    // The sheet sits 0.14 in front of the board along the board's own +z.
    const double turn = -14.0 * PI / 180.0;
    // With the sine of -14° at -0.2419 and the cosine at 0.9703, the sheet is expected at about x
    // = 1.7161 and z = -1.7642.
    _expect_near(_world(_find(built.island, "sheet")),
                 {float(1.75 + 0.14 * std::sin(turn)), 2.0f, float(-1.9 + 0.14 * std::cos(turn))});
    // The awning's tilt lowers its front edge.
    const QMatrix4x4 awning = _find(built.island, "awning")->local_matrix();
    // Both points go through the same matrix, so the awning's position cancels out and only the
    // tilt decides which one is lower.
    EXPECT_LT(awning.map(QVector3D(0, 0, 1)).y(), awning.map(QVector3D(0, 0, -1)).y());
    _expect_near(_find(built.island, "mark_2")->scale(), {0.09f, 0.0675f, 0.0405f});
    _expect_near(_find(built.island, "left_ear")->scale(), {1, 1, 0.6f});
    _expect_near(built.island.clouds()[1]->scale(), {1.3f, 1.3f, 1.3f});
}

TEST(IslandScene, TurnsTheRoofSoItsBaseEdgesRunAlongTheAxes)
{
    Built built(3);
    IslandNode *roof = _find(built.island, "roof");
    const QMatrix4x4 m = roof->local_matrix();
    // A base corner lies 2.2 from the roof's axis. Once turned onto the diagonal it is 2.2 / √2 =
    // 1.5556 away along both x and z.
    const double half_side = 2.2 / std::sqrt(2.0);
    int corners = 0;
    for (const QVector3D &p : roof->mesh->positions) {
        // Picks only the base corners. The middle of a base edge is just 1.5556 from the axis, so
        // a limit of 2.0 separates it from the corners at 2.2.
        if (p.y() < 0 && std::hypot(p.x(), p.z()) > 2.0) {
            // The local matrix also moves the point to the roof's place, so the position is
            // subtracted to compare offsets from the axis.
            const QVector3D turned = m.map(p) - roof->position();
            EXPECT_NEAR(std::abs(turned.x()), half_side, 1e-4);
            EXPECT_NEAR(std::abs(turned.z()), half_side, 1e-4);
            ++corners;
        }
    }
    // Without this, a filter that matched no vertex would let the loop pass with nothing checked.
    EXPECT_GT(corners, 0);
}

TEST(IslandScene, KeepsThePaletteAndWorksInLinearLight)
{
    // Copied before the build, so a change made to the shared preset while building would show in
    // the comparison.
    const Palette before = StylePresets::WARM_NOON;
    Built built(5);
    EXPECT_EQ(StylePresets::WARM_NOON, before);
    // The style holds linear values: the sky's red is c3 in sRGB, 195 / 255 = 0.7647, which
    // becomes 0.5457 in linear light.
    _expect_near(built.island.style().color("sky"), {0.5457, 0.7835, 0.8632, 1.0});
    EXPECT_DOUBLE_EQ(built.island.style().number("sun_energy"), 1.15);
    // Zero tolerance shows that the environment takes the style's linear colour as it is. A second
    // conversion would change the numbers.
    _expect_near(built.island.environment().background, built.island.style().color("sky"), 0);
    _expect_near(built.island.environment().ambient, built.island.style().color("ambient"), 0);
    EXPECT_DOUBLE_EQ(built.island.environment().ambient_strength, 0.85);
    EXPECT_EQ(built.island.environment().tone_mapping, IslandEnvironment::ToneMapping::Filmic);

    _expect_near(_find(built.island, "left_eye")->material->base_color, {0.0423, 0.0319, 0.0630, 1});
    _expect_near(_find(built.island, "right_cheek")->material->base_color, {0.8879, 0.3712, 0.2462, 1});
    _expect_near(_find(built.island, "grass")->material->base_color, built.island.style().color("grass"), 0);
}

TEST(IslandScene, LightsShineTheirWay)
{
    Built built(5);
    const IslandLight &sun = built.island.sun();
    // The direction is the way the light travels, so a negative y shines downwards. The sine of
    // 48° is 0.7431, which puts the sun's rays 48° below the horizontal.
    _expect_near(sun.direction(), {0.3742f, -0.7431f, -0.5547f});
    _expect_near(sun.color, built.island.style().color("sun"), 0);
    EXPECT_DOUBLE_EQ(sun.strength, 1.15);
    EXPECT_TRUE(sun.casts_shadows);
    EXPECT_DOUBLE_EQ(sun.shadow_distance, 45.0);
    EXPECT_DOUBLE_EQ(sun.shadow_blur, 1.4);

    const IslandLight &fill = built.island.fill();
    _expect_near(fill.direction(), {-0.5108f, -0.4067f, 0.7574f});
    EXPECT_EQ(fill.color, Rgba::from_hex(u"#bfe0ef")) << "the fill colour is used as written";
    EXPECT_DOUBLE_EQ(fill.strength, 0.4);
    EXPECT_FALSE(fill.casts_shadows);
}

TEST(IslandScene, SharesMaterialsBetweenEqualFinishes)
{
    Built built(5);
    // Materials are compared by address, not by value. Objects with an equal finish hold the same
    // material, so altering it through one of them alters the others too.
    const Material *roof = _find(built.island, "roof")->material;
    EXPECT_EQ(_find(built.island, "roof_tip")->material, roof);
    EXPECT_EQ(_find(built.island, "board_cap")->material, roof);
    // Knob and counter stars have one colour but different roughness.
    EXPECT_NE(_find(built.island, "door_knob")->material, _find(built.island, "counter_star_0")->material);
    EXPECT_EQ(_find(built.island, "counter_star_0")->material, _find(built.island, "counter_star_2")->material);
}

TEST(IslandScene, CrownColourFollowsTheTreeNumber)
{
    const struct {
        double rho;
        bool alt;
    } rows[] = {{0.25, false}, {0.35, true}, {0.0, false}, {0.1, true}, {6.2, false}, {6.28, false}};
    // The rows fit a rule of counting whole tenths and taking odd counts as the alternative: 0.35
    // gives 3 and is alternative, while 0.25 gives 2 and 6.28 gives 62, which are not.
    for (const auto &row : rows)
        EXPECT_EQ(IslandDiorama::crown_is_alt(row.rho), row.alt) << row.rho;

    Built built(11);
    const Rgba crown = built.island.style().color("crown");
    const Rgba alt = built.island.style().color("crown_alt");
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const Rgba a = _find(built.island, QStringLiteral("crown_%1_a").arg(k))->material->base_color;
        // Which of the two colours a tree gets depends on the seed, so either is accepted. The
        // other two parts are then checked against the colour found.
        ASSERT_TRUE(a == crown || a == alt);
        const Rgba b = _find(built.island, QStringLiteral("crown_%1_b").arg(k))->material->base_color;
        const Rgba c = _find(built.island, QStringLiteral("crown_%1_c").arg(k))->material->base_color;
        // Part b is mixed 6% towards white and part c is darkened to 95%. A component of 0.5
        // becomes 0.53 in b and 0.475 in c.
        _expect_near(b, {a.r + (1 - a.r) * 0.06, a.g + (1 - a.g) * 0.06, a.b + (1 - a.b) * 0.06, 1}, 1e-6);
        _expect_near(c, {a.r * 0.95, a.g * 0.95, a.b * 0.95, 1}, 1e-6);
    }
}

TEST(IslandScene, DrawsOnlyStonesFlowersAndCrownsAtRandom)
{
    // The same seed gives the same island; other seeds move only the random
    // parts, which stay within their ranges.
    auto fingerprint = [](const IslandDiorama &island, bool with_random) {
        QStringList out;
        _walk(island.root(), [&](IslandNode *n) {
            const QString name = n->name();
            const bool random = name.startsWith("path_stone") || name.startsWith("flower_")
                || name.startsWith("crown_");
            // Leaves out this node's row only. The walk still goes on to its children, which are
            // judged by their own names.
            if (random && !with_random)
                return;
            // The world matrix is used so that moving a group shows in the rows of everything
            // below it.
            const QMatrix4x4 m = n->world_matrix();
            QString row = name;
            for (int i = 0; i < 16; ++i)
                row += QStringLiteral(" %1").arg(double(m.constData()[i]), 0, 'f', 5);
            // Nodes without a material, such as groups, are described by name and matrix alone.
            if (n->material)
                row += QStringLiteral(" %1").arg(MeshLib::material_key(n->material->base_color, n->material->roughness, 0));
            out << row;
        });
        return out;
    };
    Built one(21), same(21), other(22);
    EXPECT_EQ(fingerprint(one.island, true), fingerprint(same.island, true));
    // This is the check that catches a random draw slipping into a part meant to be fixed.
    EXPECT_EQ(fingerprint(one.island, false), fingerprint(other.island, false));
    EXPECT_NE(fingerprint(one.island, true), fingerprint(other.island, true));

    const Palette &style = other.island.style();
    for (int k = 0; k < 6; ++k) {
        const double turn = _find(other.island, QStringLiteral("path_stone_%1").arg(k))->rotation_y();
        EXPECT_GE(turn, -0.4);
        EXPECT_LE(turn, 0.4);
    }
    for (int k = 0; k < 5; ++k) {
        // The colours are compared exactly, so a flower must carry one of the three style colours
        // unchanged.
        const Rgba c = _find(other.island, QStringLiteral("flower_%1").arg(k))->material->base_color;
        EXPECT_TRUE(c == style.color("flower") || c == style.color("flower_alt") || c == style.color("star"));
    }
}

TEST(IslandScene, StartsWithPropsHiddenAndTheStartFraming)
{
    Built built(5);
    EXPECT_FALSE(built.island.bill()->visible());
    EXPECT_FALSE(built.island.bill_school()->visible());
    EXPECT_FALSE(built.island.stars()->visible());
    // The same height as the world y of ring_star_1 in the layout test.
    for (IslandNode *star : built.island.stars()->children())
        EXPECT_DOUBLE_EQ(star->base_y, 2.2);
    EXPECT_DOUBLE_EQ(built.island.time(), 0.0);
    EXPECT_DOUBLE_EQ(built.island.blink_timer(), 2.0);

    const IslandCamera *cam = built.island.camera();
    EXPECT_EQ(built.island.focus(), "start");
    _expect_near(cam->position(), {14.5f, 13.0f, 15.5f});
    // The camera looks at a point 0.9 above the island's origin. Target minus position is (-14.5,
    // -12.1, -15.5), about 24.43 long, which is then scaled to unit length.
    _expect_near(cam->forward(), (QVector3D(0, 0.9f, 0) - cam->position()).normalized());
    EXPECT_DOUBLE_EQ(cam->v_offset, 0.12);
    EXPECT_DOUBLE_EQ(cam->h_offset, 0.0);
    EXPECT_DOUBLE_EQ(cam->field_of_view, 50.0);
    EXPECT_EQ(cam->fov_axis, IslandCamera::FovAxis::Vertical);
    EXPECT_FALSE(built.island.wide_layout());
}

TEST(IslandScene, AFocusChosenBeforeBuildingIsAppliedAtOnce)
{
    // Built is not used here because it builds at once, and these calls must come before build().
    // The generator is declared first so that it outlives the island.
    QRandomGenerator random(1);
    IslandDiorama island(StylePresets::WARM_NOON, &random);
    island.apply_focus("parent");
    // An unknown name must leave the earlier choice in place, so the focus is still "parent"
    // below.
    island.apply_focus("nowhere");
    island.set_wide_layout(true);
    island.react("happy");
    island.celebrate();
    EXPECT_EQ(island.focus(), "parent");
    EXPECT_TRUE(island.wide_layout());
    EXPECT_EQ(island.camera(), nullptr);
    // The reaction and the celebration have no objects to move yet, so they must not leave an
    // animation waiting under the island.
    EXPECT_TRUE(island.findChildren<QAbstractAnimation *>().isEmpty());
    island.build();
    // The remembered focus is applied by build() itself: this is the parent position, not the
    // start one of (14.5, 13.0, 15.5).
    _expect_near(island.camera()->position(), {16.8f, 15.4f, 17.8f});
    EXPECT_DOUBLE_EQ(island.camera()->v_offset, 0.05);
    // The lens keeps its built state until the layout is set again.
    EXPECT_DOUBLE_EQ(island.camera()->field_of_view, 50.0);
    EXPECT_EQ(island.camera()->fov_axis, IslandCamera::FovAxis::Vertical);
    EXPECT_DOUBLE_EQ(island.camera()->h_offset, 0.0);
    EXPECT_FALSE(island.bill()->visible());
}

TEST(GeometryUpload, ReversesCornerOrderAndInterleavesNormals)
{
    const Mesh mesh = MeshLib::rounded_box({2, 1, 3});
    const island::GeometryBytes bytes = island::geometry_bytes(mesh);
    ASSERT_EQ(bytes.vertices.size(), mesh.vertex_count() * island::GeometryBytes::STRIDE);
    ASSERT_EQ(bytes.indices.size(), qsizetype(mesh.indices.size() * sizeof(quint32)));
    const auto *ix = reinterpret_cast<const quint32 *>(bytes.indices.constData());
    // The first corner stays and the other two swap, so 0, 1, 2 is uploaded as 0, 2, 1. That turns
    // the meshes' clockwise order into counter-clockwise.
    for (size_t t = 0; t < size_t(mesh.triangle_count()); ++t) {
        EXPECT_EQ(ix[3 * t], mesh.indices[3 * t]);
        EXPECT_EQ(ix[3 * t + 1], mesh.indices[3 * t + 2]);
        EXPECT_EQ(ix[3 * t + 2], mesh.indices[3 * t + 1]);
    }
    const auto *v = reinterpret_cast<const float *>(bytes.vertices.constData());
    // Each vertex takes six floats, position first and then normal. Vertex 5 starts at float 30,
    // so 30 is its position x and 34 its normal y.
    EXPECT_FLOAT_EQ(v[6 * 5 + 0], mesh.positions[5].x());
    EXPECT_FLOAT_EQ(v[6 * 5 + 4], mesh.normals[5].y());
    _expect_near(bytes.bounds_min, {-1, -0.5f, -1.5f});
    _expect_near(bytes.bounds_max, {1, 0.5f, 1.5f});
}

TEST(GeometryUpload, EngineColoursEncodeLinearLightBackToSrgb)
{
    const QColor sky = island::engine_color(StylePresets::WARM_NOON.linearised().color("sky"));
    EXPECT_EQ(sky.name(), QStringLiteral("#c3e5ef"));
    // Components outside 0 to 1 are clamped: 2.0 ends as ff and -1.0 as 00.
    EXPECT_EQ(island::engine_color({2.0, -1.0, 0.0, 1.0}).name(), QStringLiteral("#ff0000"));
}

TEST(RenderQuality, SoftwareRenderersGetTheLighterSettings)
{
    struct Case {
        const char *renderer;
        bool software;
    };
    // The AMD row names LLVM although it is a hardware renderer, so that word alone must not
    // select the lighter settings. An empty name counts as hardware.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa X11 swrast", true},
        {"Software Rasterizer", true},
        {"Google SwiftShader", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"Adreno (TM) 640", false},
        {"", false},
    };
    for (const Case &c : cases) {
        const island::RenderQuality q = island::RenderQuality::for_renderer(QByteArray(c.renderer));
        EXPECT_EQ(q.multisample, !c.software) << c.renderer;
        EXPECT_EQ(q.shadow_map_quality, c.software ? 0 : 3) << c.renderer;
        EXPECT_EQ(q.inline_render, c.software) << c.renderer;
        EXPECT_EQ(q.sphere_rings, c.software ? 8 : 0) << c.renderer;
        EXPECT_EQ(q.view_background, !c.software) << c.renderer;
        EXPECT_EQ(q.specular, !c.software) << c.renderer;
    }
}

TEST(IslandViewWithoutDisplay, BuildsTheIslandAndDrawsNothingWithoutCrashing)
{
    // Registered for the offscreen platform, where no GL is to be had; run by
    // hand on a display it has nothing to check.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "needs the offscreen platform";
    IslandView view;
    ASSERT_NE(view.diorama(), nullptr);
    EXPECT_TRUE(view.diorama()->built());
    view.resize(320, 480);
    view.show();
    // Delivers the pending show and paint events, so the view goes through its drawing path
    // without GL.
    QApplication::processEvents();
    view.diorama()->set_wide_layout(true);
    view.diorama()->celebrate("school");
    // Moves the clock on by hand by about one frame at 60 per second, so the celebration advances
    // without waiting for real time.
    platform::FrameClock::instance().step(0.016);
    QApplication::processEvents();
    EXPECT_FALSE(IslandView::rendering_available());
    IslandView::warm_up(); // nothing to warm, and no window made
    // The one top-level widget is the view itself. A window made by warm_up() would raise the
    // count to two.
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 1);
    EXPECT_FALSE(view.scene_ready());
    EXPECT_TRUE(view.grab_frame().isNull());
}
