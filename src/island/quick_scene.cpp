/*
 * Builds a tree of Qt Quick 3D objects from the island's nodes and then keeps the two in step. The
 * constructor finds the view's scene root and environment, prepares one component per engine type,
 * sets up the sky and lights, and lets _mirror walk the node tree recursively. After that, a
 * node's changed signal leads through _on_node_changed to a fresh push of its values, or to a
 * waiting set while the scene is held. Property writes go through _set, which keeps the count of
 * refusals.
 */
#include "island/quick_scene.h"

#include "island/diorama.h"
#include "island/mesh_lib.h"
#include "island/style_presets.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQuick3DObject>
#include <QPointer>
#include <QQuickItem>
#include <cmath>

namespace island {

namespace {

// The sRGB transfer curve, inverse of StylePresets::srgb_to_linear: a straight line near black, a
// power curve above it. Linear 0.5 becomes 1.055 · 0.749 - 0.055, about 0.735.
double _encode(double linear)
{
    // Light brighter than 1, such as a colour multiplied by a strength, saturates here instead of
    // leaving the range QColor takes.
    linear = std::clamp(linear, 0.0, 1.0);
    if (linear <= 0.0031308)
        return linear * 12.92;
    return 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

// SceneEnvironment.antialiasingMode and antialiasingQuality.
constexpr int ANTIALIASING_NONE = 0;
constexpr int ANTIALIASING_MSAA = 2;
constexpr int ANTIALIASING_FOUR_SAMPLES = 4;
// SceneEnvironment.backgroundMode.
constexpr int BACKGROUND_TRANSPARENT = 0;
constexpr int BACKGROUND_COLOR = 1;
// PerspectiveCamera.fieldOfViewOrientation.
constexpr int FOV_VERTICAL = 0;
constexpr int FOV_HORIZONTAL = 1;

} // namespace

RenderQuality RenderQuality::for_renderer(const QByteArray &renderer)
{
    // Mesa's llvmpipe, softpipe and swrast, and Google's SwiftShader.
    static const char *const SOFTWARE[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                           "swiftshader"};
    // Lower-cased once so the lower-case names match as substrings in any spelling; an empty
    // string matches none and gets full quality.
    const QByteArray name = renderer.toLower();
    for (const char *software : SOFTWARE)
        if (name.contains(software))
            return RenderQuality::software();
    return RenderQuality::full();
}

QColor engine_color(const Rgba &linear)
{
    // Alpha is coverage rather than light, so it is clamped but not put through the curve.
    return QColor::fromRgbF(float(_encode(linear.r)), float(_encode(linear.g)),
                            float(_encode(linear.b)), float(std::clamp(linear.a, 0.0, 1.0)));
}

GeometryBytes geometry_bytes(const Mesh &mesh)
{
    GeometryBytes out;
    const qsizetype count = mesh.vertex_count();
    // Six floats make 24 bytes per vertex, so 10 vertices take 240 bytes; the loop below fills
    // exactly that many.
    out.vertices.resize(count * GeometryBytes::STRIDE);
    float *v = reinterpret_cast<float *>(out.vertices.data());
    QVector3D lo, hi;
    for (qsizetype i = 0; i < count; ++i) {
        const QVector3D &p = mesh.positions[size_t(i)];
        // A vertex without a normal gets a zero vector, which keeps the interleaved layout intact
        // when the normals list is shorter.
        const QVector3D n = size_t(i) < mesh.normals.size() ? mesh.normals[size_t(i)] : QVector3D();
        *v++ = p.x();
        *v++ = p.y();
        *v++ = p.z();
        *v++ = n.x();
        *v++ = n.y();
        *v++ = n.z();
        // The box starts at the first vertex, not at the origin, which would otherwise stretch the
        // bounds of a mesh lying off centre. An empty mesh leaves both corners at zero.
        if (i == 0) {
            lo = hi = p;
        } else {
            lo = QVector3D(std::min(lo.x(), p.x()), std::min(lo.y(), p.y()), std::min(lo.z(), p.z()));
            hi = QVector3D(std::max(hi.x(), p.x()), std::max(hi.y(), p.y()), std::max(hi.z(), p.z()));
        }
    }
    out.bounds_min = lo;
    out.bounds_max = hi;

    // Whole triangles only: 8 indices give 2 triangles, and the last 2 indices are dropped.
    const size_t triangles = mesh.indices.size() / 3;
    out.indices.resize(qsizetype(triangles * 3 * sizeof(quint32)));
    quint32 *ix = reinterpret_cast<quint32 *>(out.indices.data());
    // Swapping the second and third corner flips the winding and keeps the first: 0, 1, 2 is
    // written as 0, 2, 1.
    for (size_t t = 0; t < triangles; ++t) {
        *ix++ = mesh.indices[3 * t];
        *ix++ = mesh.indices[3 * t + 2];
        *ix++ = mesh.indices[3 * t + 1];
    }
    return out;
}

MeshGeometry::MeshGeometry(const Mesh &mesh, QQuick3DObject *parent) : QQuick3DGeometry(parent)
{
    const GeometryBytes bytes = geometry_bytes(mesh);
    setVertexData(bytes.vertices);
    setIndexData(bytes.indices);
    setStride(GeometryBytes::STRIDE);
    setBounds(bytes.bounds_min, bytes.bounds_max);
    setPrimitiveType(PrimitiveType::Triangles);
    // The offsets must match the order geometry_bytes writes: position at byte 0, normal at byte
    // 12 of each 24-byte vertex. The index offset counts within the separate index buffer.
    addAttribute(Attribute::PositionSemantic, 0, Attribute::F32Type);
    addAttribute(Attribute::NormalSemantic, 3 * sizeof(float), Attribute::F32Type);
    addAttribute(Attribute::IndexSemantic, 0, Attribute::U32Type);
}

QuickScene::QuickScene(IslandDiorama &diorama, QQuickItem *view3d, QQmlEngine &engine,
                       RenderQuality quality)
    : _diorama(diorama), _view3d(view3d), _engine(engine), _quality(quality)
{
    // Each early return from here on leaves _ok false, so ok() tells a complete mirror from a
    // partial one.
    if (!_view3d || !_diorama.built())
        return;
    _scene_root = _view3d->findChild<QQuick3DObject *>(QStringLiteral("island_scene"));
    QObject *environment = _view3d->findChild<QObject *>(QStringLiteral("island_environment"));
    if (!_scene_root || !environment)
        return;

    auto component = [this](const char *type) {
        // Parented to the scene, so the components live as long as it may still create objects
        // from them.
        auto *c = new QQmlComponent(&_engine, this);
        c->setData(QByteArray("import QtQuick3D\n") + type + " {}\n", QUrl());
        return c;
    };
    _node_component = component("Node");
    _model_component = component("Model");
    _material_component = component("PrincipledMaterial");
    _light_component = component("DirectionalLight");
    _camera_component = component("PerspectiveCamera");
    for (QQmlComponent *c : {_node_component, _model_component, _material_component,
                             _light_component, _camera_component}) {
        // A component is not ready when its source fails to compile, for example because the
        // QtQuick3D import cannot be resolved.
        if (!c->isReady())
            return;
    }

    const IslandEnvironment &env = _diorama.environment();
    _set(environment, "clearColor", engine_color(env.background));
    _set(environment, "backgroundMode", quality.view_background ? BACKGROUND_COLOR : BACKGROUND_TRANSPARENT);
    _set(environment, "antialiasingMode", quality.multisample ? ANTIALIASING_MSAA : ANTIALIASING_NONE);
    _set(environment, "antialiasingQuality", ANTIALIASING_FOUR_SAMPLES);

    // The renderer has no separate ambient light: the sun carries it, which
    // lights every material by the same colour before any direct light.
    const Rgba ambient{env.ambient.r * env.ambient_strength, env.ambient.g * env.ambient_strength,
                       env.ambient.b * env.ambient_strength, 1.0};
    for (const IslandLight *light : {&_diorama.sun(), &_diorama.fill()}) {
        QObject *made = _make(*_light_component, _scene_root);
        if (!made)
            return;
        _set(made, "rotation", light->orientation());
        _set(made, "color", engine_color(light->color));
        _set(made, "brightness", light->strength);
        _set(made, "castsShadow", light->casts_shadows);
        // Only one light carries the ambient term; giving it to the fill light too would add it
        // twice.
        if (light == &_diorama.sun())
            _set(made, "ambientColor", engine_color(ambient));
        if (light->casts_shadows) {
            _set(made, "shadowMapQuality", quality.shadow_map_quality);
            _set(made, "shadowMapFar", light->shadow_distance);
            _set(made, "shadowFilter", light->shadow_blur);
            _set(made, "shadowFactor", 60.0);
            _set(made, "shadowBias", 0.02);
        }
    }

    _mirror(_diorama.root(), _scene_root);
    // _camera is filled in during the walk above, when a node of kind Camera is met; a tree
    // without one does not count as built.
    if (!_camera)
        return;
    _set(_view3d, "camera", QVariant::fromValue(_camera.data()));
    _ok = true;
}

// The mirrored objects are children of the view's scene root, not of this object, so they stay
// behind when it goes. The components and the signal connections end with it.
QuickScene::~QuickScene() = default;

void QuickScene::_set(QObject *target, const char *name, const QVariant &value)
{
    // A property this engine version lacks, or a value it cannot take, is
    // counted so a test can tell a quietly ignored setting.
    if (!target->setProperty(name, value))
        ++_failed_writes;
}

QObject *QuickScene::_make(QQmlComponent &component, QQuick3DObject *parent)
{
    QObject *made = component.create();
    auto *object = qobject_cast<QQuick3DObject *>(made);
    if (!object) {
        delete made;
        return nullptr;
    }
    // Two separate parents are needed: the QObject parent owns the object's lifetime, the parent
    // item places it in the 3D scene. With the first alone it would not be drawn.
    object->setParent(parent);
    object->setParentItem(parent);
    return object;
}

// Looks materials up by address, so models sharing an island material share one engine object.
// This relies on the material keeping its address and values for as long as the scene lives.
QObject *QuickScene::_material(const Material *material)
{
    if (QObject *known = _materials.value(material))
        return known;
    QObject *made = _material_component->create();
    if (!made)
        return nullptr;
    // Owned by the scene root rather than by the first model that asked, since later models use it
    // too.
    made->setParent(_scene_root);
    _set(made, "baseColor", engine_color(material->base_color));
    _set(made, "roughness", material->roughness);
    _set(made, "metalness", material->metallic);
    if (!_quality.specular)
        _set(made, "specularAmount", 0.0);
    _materials.insert(material, made);
    return made;
}

// Returns a new geometry owned by `parent`. With sphere_rings at 8, a sphere is rebuilt from its
// radius with 8 rings and 16 sectors; other shapes use the node's own mesh, which must then exist.
QQuick3DGeometry *QuickScene::_geometry(const IslandNode *node, QQuick3DObject *parent)
{
    if (_quality.sphere_rings <= 0 || node->shape.kind != Shape::Kind::Sphere)
        return new MeshGeometry(*node->mesh, parent);
    // Only what the engine draws changes; the island keeps its own meshes.
    return new MeshGeometry(MeshLib::sphere(node->shape.radius, _quality.sphere_rings, 2 * _quality.sphere_rings),
                            parent);
}

// Creates the parent before its children, because each child needs the engine object it hangs
// under. When creation fails, the whole subtree below that node is left out.
void QuickScene::_mirror(IslandNode *node, QQuick3DObject *parent)
{
    QObject *made = nullptr;
    switch (node->kind()) {
    case IslandNode::Kind::Root:
    case IslandNode::Kind::Group:
    // The camera node becomes a plain Node acting as a rig; the real camera is added beneath it
    // further down.
    case IslandNode::Kind::Camera:
        made = _make(*_node_component, parent);
        break;
    case IslandNode::Kind::Mesh: {
        made = _make(*_model_component, parent);
        // A node without a mesh still keeps its empty Model, so its transform reaches its
        // children, but it is not counted in _models.
        if (!made || !node->mesh)
            break;
        _set(made, "geometry", QVariant::fromValue(_geometry(node, qobject_cast<QQuick3DObject *>(made))));
        if (QObject *material = _material(node->material)) {
            QQmlListReference materials(made, "materials");
            materials.append(material);
        }
        _set(made, "castsShadows", node->casts_shadows);
        _set(made, "receivesShadows", true);
        ++_models;
        break;
    }
    }
    if (!made)
        return;
    _mirrors.insert(node, made);
    // The signal reports only later changes, so the starting values are pushed by hand.
    _push_transform(node, made);
    // The scene is the context: a mirror that is gone stops listening.
    connect(node, &IslandNode::changed, this, [this, node] { _on_node_changed(node); });

    if (node->kind() == IslandNode::Kind::Camera) {
        _camera = _make(*_camera_component, qobject_cast<QQuick3DObject *>(made));
        if (_camera)
            _push_camera();
    }
    for (IslandNode *child : node->children())
        _mirror(child, qobject_cast<QQuick3DObject *>(made));
}

void QuickScene::_on_node_changed(const IslandNode *node)
{
    // The set stores a node once however often it changes, so ten moves during a hold cost a
    // single push.
    if (_held) {
        _waiting.insert(node);
        return;
    }
    // An engine object that went first is skipped.
    if (QObject *target = _mirrors.value(node).data())
        _push_transform(node, target);
    if (node->kind() == IslandNode::Kind::Camera)
        _push_camera();
}

void QuickScene::set_held(bool held)
{
    if (held == _held)
        return;
    // Must be cleared before the replay below, or _on_node_changed would put each node straight
    // back into the waiting set.
    _held = held;
    if (held)
        return;
    // Emptying the member first leaves the loop a set of its own. Its order is arbitrary, which
    // does no harm because each push writes absolute values.
    const QSet<const IslandNode *> waiting = std::exchange(_waiting, {});
    for (const IslandNode *node : waiting)
        _on_node_changed(node);
}

// Writes all four values, since the notification is handled without knowing which one changed.
void QuickScene::_push_transform(const IslandNode *node, QObject *target)
{
    _set(target, "position", node->position());
    _set(target, "rotation", node->orientation());
    _set(target, "scale", node->scale());
    _set(target, "visible", node->visible());
}

void QuickScene::_push_camera()
{
    const IslandCamera *cam = _diorama.camera();
    if (!cam || !_camera)
        return;
    // Relative to the rig node above it, so the offsets shift the view along the rig's own right
    // and up axes, whatever its rotation.
    _set(_camera, "position", QVector3D(float(cam->h_offset), float(cam->v_offset), 0.0f));
    _set(_camera, "fieldOfView", cam->field_of_view);
    // Says whether the angle above spans the view's height or its width, so both must be pushed
    // together.
    _set(_camera, "fieldOfViewOrientation",
                         cam->fov_axis == IslandCamera::FovAxis::Vertical ? FOV_VERTICAL
                                                                          : FOV_HORIZONTAL);
    _set(_camera, "clipNear", cam->clip_near);
    _set(_camera, "clipFar", cam->clip_far);
}

} // namespace island
