#pragma once

#include "island/rgba.h"

#include <QString>
#include <QVector3D>
#include <vector>

// An indexed triangle mesh as plain data: positions and per-vertex normals in
// the object's own space (y up, centred on the origin). Every triangle lists
// its corners clockwise as seen from outside; the renderer adapter reverses
// them on upload for an engine whose front faces are counter-clockwise.
struct Mesh {
    std::vector<QVector3D> positions;
    std::vector<QVector3D> normals;
    std::vector<quint32> indices;

    qsizetype vertex_count() const { return qsizetype(positions.size()); }
    qsizetype triangle_count() const { return qsizetype(indices.size() / 3); }
};

// A physically based surface: base colour (used unchanged; the island passes
// linear light), roughness and metallic, GGX specular. Opaque, single-sided,
// untextured. Never changed once the cache has handed it out.
struct Material {
    Rgba base_color;
    double roughness = 0.85;
    double metallic = 0.0;
};

// Faceted keeps one flat normal per side of a cylinder, for shapes whose few
// sides are their look (the four-sided roof); Smooth blends them.
enum class Shading { Smooth, Faceted };

// The island's geometry and surface toolbox: class-level operations only.
class MeshLib {
public:
    MeshLib() = delete;

    // A closed superellipsoid of full extents `size`: |x/hx|^r + |y/hy|^r +
    // |z/hz|^r = 1 with r = roundness. Vertex, triangle and corner order are
    // fixed (poles first, then rows from the top, columns from -x through -z);
    // normals are the normalised sums of the unit normals of the triangles
    // that use each vertex. rings is raised to at least 2, sectors to at least
    // 3, and roundness to at least 0.1. Every call builds a new mesh.
    static Mesh rounded_box(const QVector3D &size, double roundness = 4.6, int rings = 12,
                            int sectors = 16);

    // Smooth shapes at their true sizes, with analytic normals.
    static Mesh sphere(double radius, int rings = 16, int sectors = 32);
    // Axis along y, centred, closed at both ends. Side k starts at angle
    // 360°·k/sides from +z towards +x, so four sides put the corners on the
    // +z, +x, -z and -x axes.
    static Mesh cylinder(double top_radius, double bottom_radius, double height, int sides = 32,
                         Shading shading = Shading::Smooth);
    // Radius and total height including both hemispherical ends; axis along y.
    static Mesh capsule(double radius, double height, int rings = 16, int sectors = 32);

    // A shared material from the process-wide cache. The key rounds the
    // colour to 8 bits per channel, so near-equal colours share the material
    // of the first request (which keeps that request's exact colour).
    static const Material *material(const Rgba &color, double roughness = 0.85,
                                    double metallic = 0.0);
    static QString material_key(const Rgba &color, double roughness, double metallic);
    static qsizetype material_count();

    // sign(value)·|value|^e, with the sign of 0 being 0.
    static double _spow(double value, double e);
};
