/*
 * Builds transforms for the island's nodes, camera and lights from plain position, rotation and
 * scale values. Node setters funnel into one compare, store and emit path, so listeners hear
 * nothing when a value is written again. Matrices and orientations are computed on each call from
 * the current fields, so no cache needs invalidating. Nodes and lights share one rotation order,
 * which the camera's aiming formula depends on.
 */
#include "island/diorama_node.h"

#include <QQuaternion>
#include <cmath>
#include <numbers>

QQuaternion island_orientation(const QVector3D &radians)
{
    constexpr double TO_DEGREES = 180.0 / std::numbers::pi;
    const QQuaternion rx = QQuaternion::fromAxisAndAngle(1, 0, 0, float(radians.x() * TO_DEGREES));
    const QQuaternion ry = QQuaternion::fromAxisAndAngle(0, 1, 0, float(radians.y() * TO_DEGREES));
    const QQuaternion rz = QQuaternion::fromAxisAndAngle(0, 0, 1, float(radians.z() * TO_DEGREES));
    // Applied right to left: roll about z, then pitch about x, then yaw about y.
    return ry * rx * rz;
}

IslandNode::IslandNode(Kind kind, QString name, IslandNode *parent_node)
    : QObject(parent_node), _kind(kind), _name(std::move(name)), _parent_node(parent_node)
{
    // The QObject parent owns the node; this list holds plain pointers in construction order.
    if (parent_node)
        parent_node->_children.push_back(this);
}

void IslandNode::set_position(const QVector3D &position)
{
    if (position == _position)
        return;
    _position = position;
    emit changed();
}

void IslandNode::set_y(double y)
{
    // Narrowed to float before the comparison, so a change too small for float emits nothing.
    set_position(QVector3D(_position.x(), float(y), _position.z()));
}

void IslandNode::set_rotation(const QVector3D &radians)
{
    if (radians == _rotation)
        return;
    _rotation = radians;
    emit changed();
}

void IslandNode::set_rotation_y(double radians)
{
    set_rotation(QVector3D(_rotation.x(), float(radians), _rotation.z()));
}

void IslandNode::set_scale(const QVector3D &scale)
{
    if (scale == _scale)
        return;
    _scale = scale;
    emit changed();
}

void IslandNode::set_scale_y(double scale_y)
{
    set_scale(QVector3D(_scale.x(), float(scale_y), _scale.z()));
}

void IslandNode::set_visible(bool visible)
{
    if (visible == _visible)
        return;
    _visible = visible;
    emit changed();
}

QQuaternion IslandNode::orientation() const
{
    return island_orientation(_rotation);
}

QMatrix4x4 IslandNode::local_matrix() const
{
    QMatrix4x4 m;
    m.translate(_position);
    m.rotate(orientation());
    // Each call multiplies on the right, so points are scaled first, then rotated, then moved.
    m.scale(_scale);
    return m;
}

QMatrix4x4 IslandNode::world_matrix() const
{
    return _parent_node ? _parent_node->world_matrix() * local_matrix() : local_matrix();
}

IslandCamera::IslandCamera(IslandNode *parent_node)
    : IslandNode(Kind::Camera, QStringLiteral("camera"), parent_node)
{
}

void IslandCamera::look_at(const QVector3D &target)
{
    const QVector3D f = (target - position()).normalized();
    // A target at the camera's own position gives no direction; the old rotation stays.
    if (f.isNull())
        return;
    // With Ry·Rx, the rig's -z axis becomes (-cos p·sin y, sin p, -cos p·cos y).
    const double pitch = std::asin(std::clamp(double(f.y()), -1.0, 1.0));
    // For f = (1, 0, 0) this gives yaw -π/2 and pitch 0.
    const double yaw = std::atan2(-double(f.x()), -double(f.z()));
    set_rotation(QVector3D(float(pitch), float(yaw), 0.0f));
}

QVector3D IslandCamera::forward() const
{
    return orientation().rotatedVector(QVector3D(0, 0, -1));
}

QQuaternion IslandLight::orientation() const
{
    constexpr double TO_RADIANS = std::numbers::pi / 180.0;
    return island_orientation(rotation_degrees * float(TO_RADIANS));
}

QVector3D IslandLight::direction() const
{
    return orientation().rotatedVector(QVector3D(0, 0, -1));
}
