/*
 * Checks generated meshes by their geometry and the shared material cache by pointer identity and
 * key text. The parameterized tests build one rounded box per size case and test its counts,
 * surface, closedness and winding. The shape tests then pin down the exact vertex and index order,
 * the clamping of arguments and the true sizes of spheres, capsules and cylinders. Two helpers
 * carry the orientation checks, and both rely on the mesh being convex and centred on the origin.
 */
#include "island/mesh_lib.h"

#include <QSet>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <numbers>
#include <tuple>

namespace {

// The result is not normalised: its length is twice the triangle's area, which lets the caller
// recognise slivers. For a top cap with a = (0,1,0), b = (-1,0,0) and c = (0,0,-1) it gives
// (-1,1,-1), up and away from the centre.
QVector3D _outward_normal(const Mesh &mesh, size_t t)
{
    const QVector3D &a = mesh.positions[mesh.indices[3 * t]];
    const QVector3D &b = mesh.positions[mesh.indices[3 * t + 1]];
    const QVector3D &c = mesh.positions[mesh.indices[3 * t + 2]];
    // Clockwise seen from outside: (c - a) x (b - a) points out.
    return QVector3D::crossProduct(c - a, b - a);
}

QVector3D _centroid(const Mesh &mesh, size_t t)
{
    return (mesh.positions[mesh.indices[3 * t]] + mesh.positions[mesh.indices[3 * t + 1]]
            + mesh.positions[mesh.indices[3 * t + 2]])
        / 3.0f;
}

// Every shape here is convex and centred on the origin, so a triangle faces
// outward exactly when its outward normal points away from the centre.
void _expect_clockwise_from_outside(const Mesh &mesh)
{
    // Counting the bad triangles gives one failure with their number instead of one message per
    // triangle.
    int wrong = 0;
    for (size_t t = 0; t < size_t(mesh.triangle_count()); ++t) {
        const QVector3D n = _outward_normal(mesh, t);
        // The direction of a nearly zero cross product is rounding noise, so its sign must not be
        // counted.
        if (n.lengthSquared() < 1e-14f)
            continue; // degenerate slivers at a pointed end carry no side
        if (QVector3D::dotProduct(n, _centroid(mesh, t)) <= 0.0f)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

void _expect_normals_outward(const Mesh &mesh)
{
    // A fatal check, because the loop indexes normals by position. It leaves this helper but not
    // the calling test.
    ASSERT_EQ(mesh.normals.size(), mesh.positions.size());
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        EXPECT_NEAR(mesh.normals[i].length(), 1.0, 1e-5) << "vertex " << i;
        // With the origin inside the shape, a position also serves as a rough outward direction,
        // so an outward normal has a positive dot product with it.
        EXPECT_GT(QVector3D::dotProduct(mesh.normals[i], mesh.positions[i]), 0.0f) << "vertex " << i;
    }
}

struct BoxCase {
    const char *name;
    QVector3D size;
    // The exponent of the superellipsoid: 2 gives a plain ellipsoid, and larger values give
    // flatter faces with tighter corners.
    double roundness;
    int rings;
    int sectors;
};

// Named by its case alone: GoogleTest would otherwise print the raw bytes,
// padding included.
void PrintTo(const BoxCase &c, std::ostream *out)
{
    *out << c.name;
}

class RoundedBox : public ::testing::TestWithParam<BoxCase> {};

} // namespace

TEST_P(RoundedBox, CountsFollowRingsAndSectors)
{
    const BoxCase &c = GetParam();
    const Mesh mesh = MeshLib::rounded_box(c.size, c.roundness, c.rings, c.sectors);
    // Two poles plus rings - 1 rows of vertices. With 3 rings and 5 sectors that is 2 + 2 * 5 =
    // 12.
    EXPECT_EQ(mesh.vertex_count(), 2 + (c.rings - 1) * c.sectors);
    // Each cap has one triangle per sector and each of the rings - 2 bands has two, so 2s + 2s(r -
    // 2) = 2s(r - 1). With 3 rings and 5 sectors that is 20.
    EXPECT_EQ(mesh.triangle_count(), 2 * (c.rings - 1) * c.sectors);
    EXPECT_EQ(mesh.indices.size(), size_t(mesh.triangle_count() * 3));
    EXPECT_EQ(mesh.normals.size(), mesh.positions.size());
}

TEST_P(RoundedBox, EveryVertexLiesOnTheSuperellipsoid)
{
    const BoxCase &c = GetParam();
    const Mesh mesh = MeshLib::rounded_box(c.size, c.roundness, c.rings, c.sectors);
    const QVector3D half = c.size / 2.0f;
    for (const QVector3D &p : mesh.positions) {
        // The absolute values are needed because pow of a negative base with a fractional exponent
        // is NaN.
        const double sum = std::pow(std::abs(p.x() / half.x()), c.roundness)
            + std::pow(std::abs(p.y() / half.y()), c.roundness)
            + std::pow(std::abs(p.z() / half.z()), c.roundness);
        EXPECT_NEAR(sum, 1.0, 1e-4);
    }
}

TEST_P(RoundedBox, IsClosedWithEveryEdgeInTwoOppositeTriangles)
{
    const BoxCase &c = GetParam();
    const Mesh mesh = MeshLib::rounded_box(c.size, c.roundness, c.rings, c.sectors);
    // Edges are keyed by vertex index and direction. The seam between the last and first column
    // therefore counts as closed only if both sides share the same vertices; equal positions under
    // different indices would fail.
    std::map<std::pair<quint32, quint32>, int> directed;
    for (size_t t = 0; t < size_t(mesh.triangle_count()); ++t) {
        for (int k = 0; k < 3; ++k) {
            const quint32 from = mesh.indices[3 * t + k];
            const quint32 to = mesh.indices[3 * t + (k + 1) % 3];
            ++directed[{from, to}];
        }
    }
    for (const auto &[edge, count] : directed) {
        // Neighbours with the same winding run along their common edge in opposite directions, so
        // a second use of one direction means a flipped or duplicated triangle.
        EXPECT_EQ(count, 1) << edge.first << "->" << edge.second;
        // The lookup has to succeed before reverse is dereferenced, hence the fatal check below.
        const auto reverse = directed.find({edge.second, edge.first});
        ASSERT_NE(reverse, directed.end()) << edge.first << "->" << edge.second << " has no twin";
        EXPECT_EQ(reverse->second, 1);
    }
}

TEST_P(RoundedBox, TrianglesAreClockwiseAndNormalsPointOut)
{
    const BoxCase &c = GetParam();
    const Mesh mesh = MeshLib::rounded_box(c.size, c.roundness, c.rings, c.sectors);
    _expect_clockwise_from_outside(mesh);
    _expect_normals_outward(mesh);
    // The poles point straight up and down, even with an odd column count.
    EXPECT_EQ(mesh.normals[0], QVector3D(0, 1, 0));
    EXPECT_EQ(mesh.normals[1], QVector3D(0, -1, 0));
}

// The last three cases cover the edges of the grid: few rings and sectors, no band at all, and an
// odd column count where no column has an opposite one. The names become part of the test names,
// where GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RoundedBox,
    ::testing::Values(BoxCase{"defaults", {2, 1, 3}, 4.6, 12, 16},
                      BoxCase{"ellipsoid", {2, 1, 3}, 2.0, 12, 16},
                      BoxCase{"land", {10.6f, 1.7f, 8.6f}, 4.2, 12, 16},
                      BoxCase{"tip", {0.26f, 0.26f, 0.26f}, 3.0, 12, 16},
                      BoxCase{"door", {0.75f, 1.4f, 0.16f}, 5.5, 12, 16},
                      BoxCase{"coarse", {1, 2, 1}, 4.0, 3, 5},
                      BoxCase{"rings_2", {2, 1, 3}, 4.6, 2, 16},
                      BoxCase{"odd_sectors", {1, 1, 1}, 3.5, 7, 9}),
    [](const ::testing::TestParamInfo<BoxCase> &info) { return std::string(info.param.name); });

TEST(RoundedBoxShape, DefaultsGiveTheDocumentedCountsAndReachTheExtents)
{
    // Leaving out the other arguments has to give 12 rings and 16 sectors: 2 + 11 * 16 = 178
    // vertices, 2 * 11 * 16 = 352 triangles and three indices for each.
    const Mesh mesh = MeshLib::rounded_box({2, 1, 3});
    EXPECT_EQ(mesh.vertex_count(), 178);
    EXPECT_EQ(mesh.triangle_count(), 352);
    EXPECT_EQ(mesh.indices.size(), 1056u);
    // Both start at zero, which is a valid start because the box surrounds the origin.
    QVector3D lo, hi;
    for (const QVector3D &p : mesh.positions) {
        lo = QVector3D(std::min(lo.x(), p.x()), std::min(lo.y(), p.y()), std::min(lo.z(), p.z()));
        hi = QVector3D(std::max(hi.x(), p.x()), std::max(hi.y(), p.y()), std::max(hi.z(), p.z()));
    }
    EXPECT_FLOAT_EQ(hi.x(), 1.0f);
    EXPECT_FLOAT_EQ(lo.x(), -1.0f);
    EXPECT_FLOAT_EQ(hi.y(), 0.5f);
    EXPECT_FLOAT_EQ(lo.y(), -0.5f);
    EXPECT_FLOAT_EQ(hi.z(), 1.5f);
    EXPECT_FLOAT_EQ(lo.z(), -1.5f);
}

TEST(RoundedBoxShape, VerticesAreNumberedPolesThenRowsFromTheTopAndColumnsFromMinusX)
{
    const int sectors = 16;
    const Mesh mesh = MeshLib::rounded_box({2, 1, 3});
    // Rows count from 1 because the poles take indices 0 and 1. For example v(6, 4) is vertex 2 +
    // 5 * 16 + 4 = 86.
    auto v = [&](int i, int j) { return mesh.positions[size_t(2 + (i - 1) * sectors + j)]; };
    EXPECT_EQ(mesh.positions[0], QVector3D(0, 0.5f, 0));
    EXPECT_EQ(mesh.positions[1], QVector3D(0, -0.5f, 0));
    // Row 6 is the equator; its columns 0, 4, 8, 12 lie on -x, -z, +x, +z.
    EXPECT_FLOAT_EQ(v(6, 0).x(), -1.0f);
    EXPECT_FLOAT_EQ(v(6, 4).z(), -1.5f);
    EXPECT_FLOAT_EQ(v(6, 8).x(), 1.0f);
    EXPECT_FLOAT_EQ(v(6, 12).z(), 1.5f);
    for (int j = 0; j < sectors; ++j)
        EXPECT_FLOAT_EQ(v(6, j).y(), 0.0f);
    // Row 1 is next to the top pole, row 11 next to the bottom one.
    EXPECT_GT(v(1, 0).y(), v(2, 0).y());
    EXPECT_LT(v(11, 0).y(), 0.0f);
}

TEST(RoundedBoxShape, TrianglesComeInCapBandCapOrder)
{
    // rings 3, sectors 4: vertices 0, 1, then rows 1 (2..5) and 2 (6..9).
    const Mesh mesh = MeshLib::rounded_box({1, 1, 1}, 4.6, 3, 4);
    // The last quad of the band, 5, 9, 2, 2, 9, 6, wraps from column 3 back to column 0. The
    // bottom cap names its columns in falling order, since it is seen from below and must still be
    // clockwise.
    const std::vector<quint32> expected = {
        0, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 2,                         // top cap
        2, 6, 3, 3, 6, 7, 3, 7, 4, 4, 7, 8, 4, 8, 5, 5, 8, 9, 5, 9, 2, 2, 9, 6, // band
        1, 7, 6, 1, 8, 7, 1, 9, 8, 1, 6, 9,                         // bottom cap
    };
    EXPECT_EQ(mesh.indices, expected);
}

TEST(RoundedBoxShape, TwoRingsLeaveOneRowOnTheEquatorAndNoBands)
{
    const Mesh mesh = MeshLib::rounded_box({2, 1, 3}, 4.6, 2, 16);
    EXPECT_EQ(mesh.vertex_count(), 2 + 16);
    EXPECT_EQ(mesh.triangle_count(), 32);
    // Starts at 2 to skip the poles, which lie off the equator.
    for (size_t i = 2; i < mesh.positions.size(); ++i)
        EXPECT_FLOAT_EQ(mesh.positions[i].y(), 0.0f);
}

TEST(RoundedBoxShape, OutOfRangeArgumentsAreRaisedToTheSmallestMesh)
{
    // The counts below are those of 2 rings and 3 sectors: 2 + 1 * 3 vertices and 2 * 1 * 3
    // triangles. A roundness of zero must still give finite positions.
    const Mesh mesh = MeshLib::rounded_box({1, 1, 1}, 0.0, 0, 1);
    EXPECT_EQ(mesh.vertex_count(), 2 + 3);
    EXPECT_EQ(mesh.triangle_count(), 6);
    for (const QVector3D &p : mesh.positions)
        EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z()));
}

TEST(SignedPower, KeepsTheSignAndMapsZeroToZero)
{
    // The power is taken of the magnitude and the sign put back, so -8 to the power 1/3 gives -2
    // where std::pow would give NaN.
    const struct {
        double value, e, expected;
    } rows[] = {{0.0, 0.5, 0.0}, {-0.0, 2.0, 0.0}, {4.0, 0.5, 2.0}, {-4.0, 0.5, -2.0},
                {-8.0, 1.0 / 3.0, -2.0}, {0.5, 1.0, 0.5}, {-1.0, 0.43, -1.0}};
    for (const auto &row : rows)
        EXPECT_NEAR(MeshLib::_spow(row.value, row.e), row.expected, 1e-12)
            << row.value << "^" << row.e;
}

TEST(SmoothShapes, HaveTheirTrueSizesAndFaceOutward)
{
    const Mesh sphere = MeshLib::sphere(0.85);
    for (const QVector3D &p : sphere.positions)
        EXPECT_NEAR(p.length(), 0.85, 1e-5);
    _expect_clockwise_from_outside(sphere);
    _expect_normals_outward(sphere);

    const Mesh capsule = MeshLib::capsule(0.52, 1.5);
    float top = 0, bottom = 0, widest = 0;
    for (const QVector3D &p : capsule.positions) {
        top = std::max(top, p.y());
        bottom = std::min(bottom, p.y());
        widest = std::max(widest, std::hypot(p.x(), p.z()));
    }
    // The height of 1.5 includes the round ends, so the tips lie at half of it.
    EXPECT_FLOAT_EQ(top, 0.75f);
    EXPECT_FLOAT_EQ(bottom, -0.75f);
    EXPECT_NEAR(widest, 0.52, 1e-5);
    _expect_clockwise_from_outside(capsule);
    _expect_normals_outward(capsule);

    const Mesh trunk = MeshLib::cylinder(0.16, 0.24, 1.3);
    for (const QVector3D &p : trunk.positions) {
        const double r = std::hypot(p.x(), p.z());
        EXPECT_NEAR(std::abs(p.y()), 0.65, 1e-6);
        // Vertices on the axis, such as a cap's centre, have no rim radius to compare.
        if (r > 1e-6) {
            EXPECT_NEAR(r, p.y() > 0 ? 0.16 : 0.24, 1e-6);
        }
    }
    _expect_clockwise_from_outside(trunk);
}

TEST(SmoothShapes, AFourSidedFrustumHasItsCornersOnTheAxes)
{
    const Mesh roof = MeshLib::cylinder(0.02, 2.2, 1.0, 4, Shading::Faceted);
    QSet<QString> base_corners;
    for (const QVector3D &p : roof.positions) {
        // The radius limit drops the narrow top rim and points near the axis. Rounding to tenths
        // turns 2.2 into 22, and the set merges corners that several faces repeat.
        if (p.y() < 0 && std::hypot(p.x(), p.z()) > 1.0)
            base_corners.insert(QStringLiteral("%1,%2").arg(std::lround(p.x() * 10)).arg(std::lround(p.z() * 10)));
    }
    EXPECT_EQ(base_corners, (QSet<QString>{"0,22", "22,0", "0,-22", "-22,0"}));
    _expect_clockwise_from_outside(roof);
    // Flat sides: the two triangles of one side share one normal.
    EXPECT_EQ(roof.normals[roof.indices[0]], roof.normals[roof.indices[4]]);
}

TEST(MaterialCache, SharesOneMaterialPerEightBitColourAndFinish)
{
    const Rgba red{0.6, 0.2, 0.1, 1.0};
    const Material *first = MeshLib::material(red, 0.85);
    EXPECT_EQ(MeshLib::material(red, 0.85), first);
    // Also fixes the default finish: roughness 0.85 and no metallic part.
    EXPECT_EQ(MeshLib::material(red), first);
    // 0.6 and 0.601 both round to 153.
    const Material *near = MeshLib::material({0.601, 0.2, 0.1, 1.0}, 0.85);
    EXPECT_EQ(near, first);
    // This holds as long as no earlier request in the same process used this key with a slightly
    // different red.
    EXPECT_DOUBLE_EQ(near->base_color.r, 0.6) << "the first request's exact colour is kept";

    // Each of these four requests changes one part of the key: roughness, metallic, alpha, then
    // red, where 0.61 rounds to 156 instead of 153.
    EXPECT_NE(MeshLib::material(red, 0.8), first);
    EXPECT_NE(MeshLib::material(red, 0.85, 0.5), first);
    EXPECT_NE(MeshLib::material({0.6, 0.2, 0.1, 0.5}, 0.85), first);
    EXPECT_NE(MeshLib::material({0.61, 0.2, 0.1, 1.0}, 0.85), first);

    // The cache outlives a single test, so the count is compared with its own earlier value and
    // not with a fixed number.
    const qsizetype before = MeshLib::material_count();
    MeshLib::material(red, 0.85);
    EXPECT_EQ(MeshLib::material_count(), before);
}

TEST(MaterialCache, KeyIsHexColourThenRoughnessThenMetallic)
{
    // 0.6 * 255 = 153, which is 99 in hex. In the next key 0.5 * 255 = 127.5 rounds up to 128,
    // written as 80.
    EXPECT_EQ(MeshLib::material_key({0.6, 0.0, 1.0, 1.0}, 0.85, 0.0), QStringLiteral("9900ffff|0.85|0"));
    // Channels are clamped before they are written.
    EXPECT_EQ(MeshLib::material_key({1.5, -0.2, 0.5, 1.0}, 1.0, 0.25), QStringLiteral("ff0080ff|1|0.25"));
    // Unlike the colour, roughness is not rounded to few digits: 0.1 + 0.2 differs from 0.3 in the
    // last bits and still gets its own key.
    EXPECT_NE(MeshLib::material_key({0, 0, 0, 1}, 0.1 + 0.2, 0), MeshLib::material_key({0, 0, 0, 1}, 0.3, 0));
}
