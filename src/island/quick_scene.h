#pragma once

// Mirrors the island's plain scene data into Qt Quick 3D: one Node or Model
// per island node, one PrincipledMaterial per shared island material, the
// lights, the environment and the camera rig. Node changes are pushed as
// they happen, so motion written to the data shows on the next frame.

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QQuick3DGeometry>
#include <QVector3D>

class IslandCamera;
class IslandDiorama;
class IslandNode;
struct Material;
struct Mesh;
struct Rgba;
class QQmlComponent;
class QQmlEngine;
class QQuick3DObject;
class QQuickItem;

namespace island {

// Geometry data in the engine's layout: interleaved float position and
// normal, 32-bit indices with each triangle's corners reversed, since the
// engine's front faces are counter-clockwise and the island's clockwise.
struct GeometryBytes {
    QByteArray vertices;
    QByteArray indices;
    QVector3D bounds_min;
    QVector3D bounds_max;
    static constexpr int STRIDE = 6 * sizeof(float);
};
GeometryBytes geometry_bytes(const Mesh &mesh);

class MeshGeometry : public QQuick3DGeometry {
    Q_OBJECT
public:
    explicit MeshGeometry(const Mesh &mesh, QQuick3DObject *parent = nullptr);
};

// The engine takes colour properties as sRGB and linearises them itself;
// the island holds linear light, so it is encoded back on the way in.
QColor engine_color(const Rgba &linear);

// How finely the engine draws. A software rasteriser fills every sample
// and every shadow-map texel on the CPU, where four samples per pixel and a
// 2048-texel map cost more than the picture gains; there the island is drawn
// without multisampling and with a 256-texel map. The sun's shadows are
// blurred wide enough for that to look the same (side by side at 720×1280
// and 1280×720 the soft edges match), and it takes about 40 % off a frame
// at 540×960 (some 110 ms of CPU down to 65). Without multisampling the 3D
// is also drawn straight into the view (View3D.Inline) instead of into a
// texture of its own that is then drawn again: the same pixels, one
// full-window pass fewer (a frame at 540×960 from 87 ms to 46 ms).
//
// Two more savings under a software rasteriser, each measured against
// screenshots side by side. Its per-triangle cost is high and most of the
// island's triangles are in spheres a few dozen pixels across (eyes, cheeks,
// flowers, stars, crowns, cloud puffs): drawn with 8 rings and 16 sectors
// instead of 16 and 32, a quarter of their triangles, 0.13 % of the pixels
// of a frame differ by more than 3 % (along the larger spheres' outlines)
// and a frame costs some 10 ms of CPU less at 540×960. And the sky is the
// quick widget's own clear colour, so the View3D draws no background of its
// own over it: the same pixels without one full-window pass.
//
// And the materials reflect no specular light there. The island's
// materials are rough (0.85 for most), so their highlights are spread too
// thin to see: side by side at 540×960 and 1280×800, 3 pixels of a frame
// differ by more than 3 % and under 0.7 % by more than 1 %, while each
// pixel's shader skips a light term and a frame at 540×960 takes 3–4 ms
// less (25–28 ms instead of 28–31).
struct RenderQuality {
    bool multisample = true; // four samples per pixel, or one
    int shadow_map_quality = 3; // Light.shadowMapQuality: 0 Low, 2 High, 3 VeryHigh
    // View3D.renderMode Inline rather than Offscreen; the View3D's own
    // multisampling needs Offscreen. Read when the view's scene is made.
    bool inline_render = false;
    // Rings of the spheres given to the engine (twice as many sectors); 0
    // keeps the island's own meshes.
    int sphere_rings = 0;
    // The View3D fills its background with the sky colour itself; false
    // leaves the view transparent over the widget's clear colour (the same
    // sky), which Inline drawing allows.
    bool view_background = true;
    // Materials with their specular term (PrincipledMaterial.specularAmount
    // left as the engine's default), or without it.
    bool specular = true;

    static RenderQuality full() { return {}; }
    static RenderQuality software() { return {false, 0, true, 8, false, false}; }
    // The quality for a GL context whose GL_RENDERER string is `renderer`.
    static RenderQuality for_renderer(const QByteArray &renderer);
};

class QuickScene : public QObject {
    Q_OBJECT
public:
    // `view3d` is the View3D root of island.qml. Builds the whole mirror.
    QuickScene(IslandDiorama &diorama, QQuickItem *view3d, QQmlEngine &engine,
               RenderQuality quality = RenderQuality::full());
    ~QuickScene() override;

    bool ok() const { return _ok; }
    int model_count() const { return _models; }
    int material_count() const { return int(_materials.size()); }
    // The engine object that mirrors `node` (a Node or Model), or null.
    QObject *mirror_of(const IslandNode *node) const { return _mirrors.value(node).data(); }
    QObject *camera() const { return _camera; }
    // Property writes the engine refused (a name it lacks, a value it cannot take).
    int failed_writes() const { return _failed_writes; }

    // While held, changes of the island's nodes and camera do not reach the
    // engine, which would draw each one even where nobody sees it: the
    // changed nodes are noted and their values of that moment pushed once
    // the hold ends.
    void set_held(bool held);
    bool held() const { return _held; }

private:
    QObject *_make(QQmlComponent &component, QQuick3DObject *parent);
    void _set(QObject *target, const char *name, const QVariant &value);
    void _mirror(IslandNode *node, QQuick3DObject *parent);
    void _on_node_changed(const IslandNode *node);
    void _push_transform(const IslandNode *node, QObject *target);
    void _push_camera();
    QObject *_material(const Material *material);
    QQuick3DGeometry *_geometry(const IslandNode *node, QQuick3DObject *parent);

    IslandDiorama &_diorama;
    QQuickItem *_view3d;
    QQmlEngine &_engine;
    const RenderQuality _quality;
    QQuick3DObject *_scene_root = nullptr;
    QPointer<QObject> _camera;
    QHash<const Material *, QObject *> _materials;
    QHash<const IslandNode *, QPointer<QObject>> _mirrors;
    QQmlComponent *_node_component = nullptr;
    QQmlComponent *_model_component = nullptr;
    QQmlComponent *_material_component = nullptr;
    QQmlComponent *_light_component = nullptr;
    QQmlComponent *_camera_component = nullptr;
    bool _ok = false;
    bool _held = false;
    QSet<const IslandNode *> _waiting;
    int _models = 0;
    int _failed_writes = 0;
};

} // namespace island
