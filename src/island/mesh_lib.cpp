#include "island/mesh_lib.h"

#include <QHash>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

constexpr double PI = std::numbers::pi;

// One row of a latitude-longitude shape: its height, its radius in x and z,
// and the radial and vertical parts of its normal (analytic shapes only).
struct LatRow {
    double y;
    double radius_x;
    double radius_z;
    double normal_radial;
    double normal_y;
};

// Triangles of a pole-and-rows shape: vertex 0 is the top pole, vertex 1 the
// bottom pole, then `rows` rows of `sectors` columns. Clockwise seen from
// outside, in the order the rounded box fixes.
void _lat_long_indices(std::vector<quint32> &out, int rows, int sectors)
{
    auto v = [sectors](int row, int column) {
        return quint32(2 + (row - 1) * sectors + column);
    };
    out.reserve(size_t(6) * rows * sectors);
    for (int j = 0; j < sectors; ++j) {
        const int jn = (j + 1) % sectors;
        out.insert(out.end(), {0u, v(1, j), v(1, jn)});
    }
    for (int i = 1; i < rows; ++i) {
        for (int j = 0; j < sectors; ++j) {
            const int jn = (j + 1) % sectors;
            out.insert(out.end(), {v(i, j), v(i + 1, j), v(i, jn)});
            out.insert(out.end(), {v(i, jn), v(i + 1, j), v(i + 1, jn)});
        }
    }
    for (int j = 0; j < sectors; ++j) {
        const int jn = (j + 1) % sectors;
        out.insert(out.end(), {1u, v(rows, jn), v(rows, j)});
    }
}

// Column j lies at longitude -180° + 360°·j/sectors: -x first, then -z, +x, +z.
double _longitude(int j, int sectors)
{
    return -PI + 2.0 * PI * j / sectors;
}

Mesh _lat_long(double top_y, double bottom_y, const std::vector<LatRow> &rows, int sectors)
{
    Mesh mesh;
    const size_t count = 2 + rows.size() * size_t(sectors);
    mesh.positions.reserve(count);
    mesh.normals.reserve(count);
    mesh.positions.emplace_back(0.0f, float(top_y), 0.0f);
    mesh.normals.emplace_back(0.0f, 1.0f, 0.0f);
    mesh.positions.emplace_back(0.0f, float(bottom_y), 0.0f);
    mesh.normals.emplace_back(0.0f, -1.0f, 0.0f);
    for (const LatRow &row : rows) {
        for (int j = 0; j < sectors; ++j) {
            const double theta = _longitude(j, sectors);
            const double c = std::cos(theta);
            const double s = std::sin(theta);
            mesh.positions.emplace_back(float(row.radius_x * c), float(row.y), float(row.radius_z * s));
            mesh.normals.emplace_back(float(row.normal_radial * c), float(row.normal_y),
                                      float(row.normal_radial * s));
        }
    }
    _lat_long_indices(mesh.indices, int(rows.size()), sectors);
    return mesh;
}

// The outward unit normal of a triangle listed clockwise from outside.
QVector3D _face_normal(const QVector3D &a, const QVector3D &b, const QVector3D &c)
{
    return QVector3D::crossProduct(c - a, b - a).normalized();
}

QString _decimal(double value)
{
    // Shortest text that reads back as the same double: equal values give
    // equal keys, distinct values distinct keys.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

int _channel_byte(double c)
{
    return std::clamp(int(std::lround(c * 255.0)), 0, 255);
}

} // namespace

double MeshLib::_spow(double value, double e)
{
    if (value == 0.0)
        return 0.0;
    const double magnitude = std::pow(std::abs(value), e);
    return value < 0.0 ? -magnitude : magnitude;
}

Mesh MeshLib::rounded_box(const QVector3D &size, double roundness, int rings, int sectors)
{
    rings = std::max(rings, 2);
    sectors = std::max(sectors, 3);
    roundness = std::max(roundness, 0.1);
    const double hx = size.x() / 2.0;
    const double hy = size.y() / 2.0;
    const double hz = size.z() / 2.0;
    const double e = 2.0 / roundness;

    Mesh mesh;
    const size_t count = 2 + size_t(rings - 1) * sectors;
    mesh.positions.reserve(count);
    mesh.positions.emplace_back(0.0f, float(hy), 0.0f);
    mesh.positions.emplace_back(0.0f, float(-hy), 0.0f);
    for (int i = 1; i < rings; ++i) {
        const double phi = PI / 2.0 - PI * i / rings;
        // cos/sin of exact quarter turns are not exactly 0; snapping keeps the
        // equator row and the axis columns exactly on the extents.
        const double cp = std::abs(std::cos(phi)) < 1e-12 ? 0.0 : std::cos(phi);
        const double sp = std::abs(std::sin(phi)) < 1e-12 ? 0.0 : std::sin(phi);
        for (int j = 0; j < sectors; ++j) {
            const double theta = _longitude(j, sectors);
            const double ct = std::abs(std::cos(theta)) < 1e-12 ? 0.0 : std::cos(theta);
            const double st = std::abs(std::sin(theta)) < 1e-12 ? 0.0 : std::sin(theta);
            mesh.positions.emplace_back(float(hx * _spow(cp, e) * _spow(ct, e)),
                                        float(hy * _spow(sp, e)),
                                        float(hz * _spow(cp, e) * _spow(st, e)));
        }
    }
    _lat_long_indices(mesh.indices, rings - 1, sectors);

    mesh.normals.assign(count, QVector3D());
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const quint32 a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
        const QVector3D n = _face_normal(mesh.positions[a], mesh.positions[b], mesh.positions[c]);
        mesh.normals[a] += n;
        mesh.normals[b] += n;
        mesh.normals[c] += n;
    }
    for (QVector3D &n : mesh.normals)
        n.normalize();
    // The poles are vertical whatever the column count: their fans are
    // mirror-symmetric only when the columns include both axes.
    mesh.normals[0] = QVector3D(0, 1, 0);
    mesh.normals[1] = QVector3D(0, -1, 0);
    return mesh;
}

Mesh MeshLib::sphere(double radius, int rings, int sectors)
{
    rings = std::max(rings, 2);
    sectors = std::max(sectors, 3);
    std::vector<LatRow> rows;
    rows.reserve(size_t(rings - 1));
    for (int i = 1; i < rings; ++i) {
        const double phi = PI / 2.0 - PI * i / rings;
        const double c = std::cos(phi), s = std::sin(phi);
        rows.push_back({radius * s, radius * c, radius * c, c, s});
    }
    return _lat_long(radius, -radius, rows, sectors);
}

Mesh MeshLib::capsule(double radius, double height, int rings, int sectors)
{
    // rings counts the rows of both hemispheres together; the straight middle
    // joins the two equator rows.
    const int half = std::max(rings / 2, 1);
    sectors = std::max(sectors, 3);
    const double middle = std::max(height / 2.0 - radius, 0.0);
    std::vector<LatRow> rows;
    for (int i = 1; i <= half; ++i) {
        const double phi = PI / 2.0 - (PI / 2.0) * i / half;
        const double c = std::cos(phi), s = std::sin(phi);
        rows.push_back({middle + radius * s, radius * c, radius * c, c, s});
    }
    for (int i = 0; i < half; ++i) {
        const double phi = -(PI / 2.0) * i / half;
        const double c = std::cos(phi), s = std::sin(phi);
        rows.push_back({-middle + radius * s, radius * c, radius * c, c, s});
    }
    return _lat_long(middle + radius, -middle - radius, rows, sectors);
}

Mesh MeshLib::cylinder(double top_radius, double bottom_radius, double height, int sides,
                       Shading shading)
{
    sides = std::max(sides, 3);
    const float top = float(height / 2.0);
    const float bottom = float(-height / 2.0);
    auto corner = [sides](int k, double r, float y) {
        const double angle = 2.0 * PI * (k % sides) / sides;
        return QVector3D(float(r * std::sin(angle)), y, float(r * std::cos(angle)));
    };
    // Outward normal of the slanted side at angle `angle`.
    auto side_normal = [&](double angle) {
        return QVector3D(float(height * std::sin(angle)), float(bottom_radius - top_radius),
                         float(height * std::cos(angle)))
            .normalized();
    };

    Mesh mesh;
    auto add = [&mesh](const QVector3D &p, const QVector3D &n) {
        mesh.positions.push_back(p);
        mesh.normals.push_back(n);
        return quint32(mesh.positions.size() - 1);
    };

    // Sides. Seen from outside, side k runs from corner k on the left to
    // corner k+1 on the right.
    if (shading == Shading::Smooth) {
        const quint32 first = quint32(mesh.positions.size());
        for (int k = 0; k < sides; ++k) {
            const QVector3D n = side_normal(2.0 * PI * k / sides);
            add(corner(k, top_radius, top), n);
            add(corner(k, bottom_radius, bottom), n);
        }
        for (int k = 0; k < sides; ++k) {
            const quint32 t0 = first + 2 * k, b0 = t0 + 1;
            const quint32 t1 = first + 2 * ((k + 1) % sides), b1 = t1 + 1;
            mesh.indices.insert(mesh.indices.end(), {t0, t1, b1, t0, b1, b0});
        }
    } else {
        for (int k = 0; k < sides; ++k) {
            const QVector3D t0p = corner(k, top_radius, top), t1p = corner(k + 1, top_radius, top);
            const QVector3D b0p = corner(k, bottom_radius, bottom);
            const QVector3D b1p = corner(k + 1, bottom_radius, bottom);
            // The lower triangle is the large one even on a pointed top.
            const QVector3D n = _face_normal(t0p, b1p, b0p);
            const quint32 t0 = add(t0p, n), t1 = add(t1p, n), b1 = add(b1p, n), b0 = add(b0p, n);
            mesh.indices.insert(mesh.indices.end(), {t0, t1, b1, t0, b1, b0});
        }
    }

    // Caps, each a fan around its centre.
    const QVector3D up(0, 1, 0), down(0, -1, 0);
    const quint32 top_centre = add(QVector3D(0, top, 0), up);
    const quint32 top_first = quint32(mesh.positions.size());
    for (int k = 0; k < sides; ++k)
        add(corner(k, top_radius, top), up);
    const quint32 bottom_centre = add(QVector3D(0, bottom, 0), down);
    const quint32 bottom_first = quint32(mesh.positions.size());
    for (int k = 0; k < sides; ++k)
        add(corner(k, bottom_radius, bottom), down);
    for (int k = 0; k < sides; ++k) {
        const quint32 kn = quint32((k + 1) % sides);
        // From above, growing k turns from +z to +x: counter-clockwise on a
        // map with -z up, so the clockwise top triangle goes the other way.
        mesh.indices.insert(mesh.indices.end(), {top_centre, top_first + kn, top_first + k});
        mesh.indices.insert(mesh.indices.end(), {bottom_centre, bottom_first + k, bottom_first + kn});
    }
    return mesh;
}

QString MeshLib::material_key(const Rgba &color, double roughness, double metallic)
{
    return QString::asprintf("%02x%02x%02x%02x", _channel_byte(color.r), _channel_byte(color.g),
                             _channel_byte(color.b), _channel_byte(color.a))
        + u'|' + _decimal(roughness) + u'|' + _decimal(metallic);
}

namespace {
// Filled on demand and never emptied: handed-out pointers stay valid for the
// life of the process.
QHash<QString, std::shared_ptr<const Material>> &_material_cache()
{
    static QHash<QString, std::shared_ptr<const Material>> cache;
    return cache;
}
} // namespace

const Material *MeshLib::material(const Rgba &color, double roughness, double metallic)
{
    auto &cache = _material_cache();
    const QString key = material_key(color, roughness, metallic);
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return found.value().get();
    auto made = std::make_shared<const Material>(Material{color, roughness, metallic});
    cache.insert(key, made);
    return made.get();
}

qsizetype MeshLib::material_count()
{
    return _material_cache().size();
}
