#pragma once

// The island's scene as plain data: groups and mesh objects with their
// transforms, the camera rig, the lights and the environment. Motion writes
// these; a renderer adapter mirrors them into the 3D engine, so everything
// here can be built, animated and checked without a window or GL.

#include "island/mesh_lib.h"
#include "island/rgba.h"

#include <QMatrix4x4>
#include <QObject>
#include <QString>
#include <QVector3D>
#include <memory>
#include <vector>

// What a mesh object was made from, with the arguments it was made with.
struct Shape {
    enum class Kind { None, RoundedBox, Sphere, Cylinder, Capsule };
    Kind kind = Kind::None;
    QVector3D size;          // rounded box: full extents
    double roundness = 0.0;  // rounded box
    double radius = 0.0;     // sphere, capsule
    double top_radius = 0.0; // cylinder
    double bottom_radius = 0.0;
    double height = 0.0;     // cylinder, capsule
    int sides = 0;           // cylinder
};

// A transform node. Rotation is in radians about x, y and z, composed as
// Ry·Rx·Rz. Setters notify only on a real change.
class IslandNode : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVector3D position READ position WRITE set_position NOTIFY changed)
    Q_PROPERTY(double y READ y WRITE set_y NOTIFY changed)
    Q_PROPERTY(QVector3D rotation READ rotation WRITE set_rotation NOTIFY changed)
    Q_PROPERTY(double rotation_y READ rotation_y WRITE set_rotation_y NOTIFY changed)
    Q_PROPERTY(QVector3D scale READ scale WRITE set_scale NOTIFY changed)
    Q_PROPERTY(double scale_y READ scale_y WRITE set_scale_y NOTIFY changed)
    Q_PROPERTY(bool visible READ visible WRITE set_visible NOTIFY changed)
public:
    enum class Kind { Root, Group, Mesh, Camera };

    IslandNode(Kind kind, QString name, IslandNode *parent_node);

    Kind kind() const { return _kind; }
    const QString &name() const { return _name; }
    IslandNode *parent_node() const { return _parent_node; }
    const std::vector<IslandNode *> &children() const { return _children; }

    QVector3D position() const { return _position; }
    void set_position(const QVector3D &position);
    double y() const { return _position.y(); }
    void set_y(double y);
    QVector3D rotation() const { return _rotation; }
    void set_rotation(const QVector3D &radians);
    double rotation_y() const { return _rotation.y(); }
    void set_rotation_y(double radians);
    QVector3D scale() const { return _scale; }
    void set_scale(const QVector3D &scale);
    double scale_y() const { return _scale.y(); }
    void set_scale_y(double scale_y);
    bool visible() const { return _visible; }
    void set_visible(bool visible);

    // Ry·Rx·Rz of the rotation.
    QQuaternion orientation() const;
    QMatrix4x4 local_matrix() const;
    QMatrix4x4 world_matrix() const;

    // Mesh objects only.
    Shape shape;
    std::shared_ptr<const Mesh> mesh;
    const Material *material = nullptr;
    bool casts_shadows = true;
    // The height a ring star bobs around.
    double base_y = 0.0;

signals:
    void changed();

private:
    const Kind _kind;
    const QString _name;
    IslandNode *const _parent_node;
    std::vector<IslandNode *> _children;
    QVector3D _position;
    QVector3D _rotation;
    QVector3D _scale{1, 1, 1};
    bool _visible = true;
};

// The camera: a rig node that stands at the framing position and looks at
// its target, and a camera inside it shifted by the view offsets along the
// rig's right (horizontal) and up (vertical) axes.
class IslandCamera : public IslandNode {
    Q_OBJECT
public:
    enum class FovAxis { Vertical, Horizontal };

    explicit IslandCamera(IslandNode *parent_node);

    // Turns the rig so that its -z axis points at `target`, +y up.
    void look_at(const QVector3D &target);
    // Direction the camera looks along, in its parent's space.
    QVector3D forward() const;

    double h_offset = 0.0;
    double v_offset = 0.0;
    double field_of_view = 50.0; // degrees
    FovAxis fov_axis = FovAxis::Vertical;
    double clip_near = 0.1;
    double clip_far = 250.0;
};

// Sun and fill. Rotation in degrees, composed as Ry·Rx·Rz; the light shines
// along its own -z axis.
struct IslandLight {
    QVector3D rotation_degrees;
    Rgba color;            // linear light, as the renderer uses it
    double strength = 1.0;
    bool casts_shadows = false;
    double shadow_distance = 0.0; // shadows drawn up to this far from the camera
    double shadow_blur = 0.0;

    QQuaternion orientation() const;
    QVector3D direction() const;
};

struct IslandEnvironment {
    enum class ToneMapping { None, Filmic };
    Rgba background;       // solid colour, linear light
    Rgba ambient;          // linear light
    double ambient_strength = 1.0;
    ToneMapping tone_mapping = ToneMapping::Filmic;
    double exposure = 1.0;
};

// Ry·Rx·Rz of an Euler triple in radians.
QQuaternion island_orientation(const QVector3D &radians);
