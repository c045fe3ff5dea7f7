/*
 * Turns a palette into a finished scene tree. The constructor stores the linear-light colours, the
 * random source and the camera goal; build() then makes the nodes, one step per part of the
 * island. The steps go through the shape helpers to _add_mesh, which gives a node its shape
 * record, mesh and material. Nodes that move later are kept in members, and the motion code relies
 * on their order and rest pose. Stones, flowers, crowns and blinks share one generator, so the
 * order of the steps decides the look for a given seed. Connecting the frame clock comes last and
 * hands the scene over to advance().
 */
#include "island/diorama.h"

#include "platform/frame_clock.h"

#include <QRandomGenerator>
#include <QSequentialAnimationGroup>
#include <cmath>
#include <numbers>

namespace {

constexpr double PI = std::numbers::pi;
constexpr double DEGREES = PI / 180.0;

// Moves each channel the given share of the way to 1 and keeps alpha: 0.4 with amount 0.06 gives
// 0.4 + 0.6 * 0.06 = 0.436. For amounts from 0 to 1, a channel that starts in 0 to 1 stays there.
Rgba _lighten(const Rgba &c, double amount)
{
    return {c.r + (1.0 - c.r) * amount, c.g + (1.0 - c.g) * amount, c.b + (1.0 - c.b) * amount, c.a};
}

// Scales the channels towards 0 and keeps alpha: 0.4 with amount 0.05 gives 0.38.
Rgba _darken(const Rgba &c, double amount)
{
    return {c.r * (1.0 - amount), c.g * (1.0 - amount), c.b * (1.0 - amount), c.a};
}

} // namespace

// From start to child to parent the camera backs away from its look point, about 24.4, 26.4 and
// 28.6 units, while that point sinks and the vertical offset shrinks. The constructor reads this
// map, so no diorama may be created by another source file's static initialiser, which could run
// before the map is filled.
const QMap<QString, IslandDiorama::Framing> IslandDiorama::FRAMING = {
    {QStringLiteral("start"), {{14.5f, 13.0f, 15.5f}, {0.0f, 0.9f, 0.0f}, 0.12}},
    {QStringLiteral("child"), {{15.6f, 14.2f, 16.6f}, {0.0f, 0.8f, 0.0f}, 0.08}},
    {QStringLiteral("parent"), {{16.8f, 15.4f, 17.8f}, {0.0f, 0.7f, 0.0f}, 0.05}},
};

IslandDiorama::IslandDiorama(const Palette &palette, QRandomGenerator *random, QObject *parent)
    : QObject(parent), _style(palette.linearised()),
      _random(random ? random : QRandomGenerator::global())
{
    // value() returns a copy, which the const reference keeps alive to the end of the constructor.
    // _focus already holds "start" from its member initialiser. Setting the goals here makes
    // cam_target_pos() and cam_target_look() meaningful before build().
    const Framing &start = FRAMING.value(_focus);
    _cam_target_pos = start.pos;
    _cam_target_look = start.look;
}

IslandDiorama::~IslandDiorama() = default;

// The palette was linearised in the constructor, so the result goes straight into a material or
// light; passing it through _lin() would convert it twice.
Rgba IslandDiorama::_color(const char *key) const
{
    return _style.color(QString::fromLatin1(key));
}

// The value is at least 0 and below 1. Each call advances the generator that also times the
// blinks, so an added or dropped draw shifts the later ones.
double IslandDiorama::_random_unit()
{
    return _random->generateDouble();
}

void IslandDiorama::build()
{
    if (built())
        return;
    // The root has no parent node, so it is tied to this object through Qt's ownership instead and
    // is deleted with it.
    _root = new IslandNode(IslandNode::Kind::Root, QStringLiteral("island"), nullptr);
    _root->setParent(this);
    // Order matters for the random draws: stones, then flowers, then trees.
    _build_lights();
    // The steps from here on take 15 draws: six stones, five flowers and four trees.
    _build_ground();
    _build_house();
    _build_task_board();
    _build_shop();
    _build_pond_and_flowers();
    _build_trees();
    _build_character();
    _build_props();
    _build_clouds();

    // Needs the camera from _build_lights(). A focus chosen before build() was merely stored, and
    // takes effect here without a move.
    apply_focus(_focus, false);
    // Connected after the last step, so the first frame finds the complete scene.
    connect(&platform::FrameClock::instance(), &platform::FrameClock::frame, this,
            &IslandDiorama::advance);
}

void IslandDiorama::_build_lights()
{
    // Light rotations are in degrees, while node rotations are in radians.
    _sun.rotation_degrees = QVector3D(-48, -34, -8);
    _sun.color = _color("sun");
    _sun.strength = _style.number(QStringLiteral("sun_energy"));
    _sun.casts_shadows = true;
    _sun.shadow_distance = 45.0;
    _sun.shadow_blur = 1.4;

    // The fill colour is used as written: it is already the value the
    // renderer should light with.
    _fill.rotation_degrees = QVector3D(-24, 146, 0);
    _fill.color = Rgba::from_hex(u"#bfe0ef");
    _fill.strength = 0.4;
    _fill.casts_shadows = false;

    _environment.background = _color("sky");
    _environment.ambient = _color("ambient");
    _environment.ambient_strength = _style.number(QStringLiteral("ambient_energy"));
    _environment.tone_mapping = IslandEnvironment::ToneMapping::Filmic;
    _environment.exposure = 1.0;

    // From this assignment on built() returns true, so the camera doubles as the mark that build()
    // has run.
    _cam = new IslandCamera(_root);
    _cam->field_of_view = 50.0;
    _cam->fov_axis = IslandCamera::FovAxis::Vertical;
}

// Takes the turn in degrees and converts it, as nodes store radians: -14 becomes about -0.244.
// Positions and turns of nodes added under the group are relative to it.
IslandNode *IslandDiorama::_group(IslandNode *parent, const QString &name, const QVector3D &pos,
                                  double turn_y_degrees)
{
    auto *group = new IslandNode(IslandNode::Kind::Group, name, parent);
    group->set_position(pos);
    group->set_rotation(QVector3D(0, float(turn_y_degrees * DEGREES), 0));
    return group;
}

// The common end of the shape helpers. `shape` and `mesh` describe the same body, once as
// parameters and once as geometry, so a caller must build both from the same numbers. Here rot_y
// is in radians, unlike the turn of _group(). Shadows start switched on; callers clear the flag on
// the returned node where they don't want them.
IslandNode *IslandDiorama::_add_mesh(IslandNode *parent, const QString &name, Shape shape,
                                     std::shared_ptr<const Mesh> mesh, const QVector3D &pos,
                                     const Rgba &color, double roughness, double rot_y)
{
    auto *node = new IslandNode(IslandNode::Kind::Mesh, name, parent);
    node->shape = shape;
    node->mesh = std::move(mesh);
    node->material = MeshLib::material(color, roughness);
    node->casts_shadows = true;
    node->set_position(pos);
    node->set_rotation(QVector3D(0, float(rot_y), 0));
    return node;
}

IslandNode *IslandDiorama::_rounded(IslandNode *parent, const QString &name, const QVector3D &size,
                                    double roundness, const QVector3D &pos, const Rgba &color,
                                    double roughness)
{
    Shape shape;
    shape.kind = Shape::Kind::RoundedBox;
    shape.size = size;
    shape.roundness = roundness;
    return _add_mesh(parent, name, shape,
                     std::make_shared<const Mesh>(MeshLib::rounded_box(size, roundness)), pos, color,
                     roughness);
}

IslandNode *IslandDiorama::_sphere(IslandNode *parent, const QString &name, double radius,
                                   const QVector3D &pos, const Rgba &color, double roughness)
{
    Shape shape;
    shape.kind = Shape::Kind::Sphere;
    shape.radius = radius;
    return _add_mesh(parent, name, shape, std::make_shared<const Mesh>(MeshLib::sphere(radius)), pos,
                     color, roughness);
}

IslandNode *IslandDiorama::_cylinder(IslandNode *parent, const QString &name, double top,
                                     double bottom, double height, const QVector3D &pos,
                                     const Rgba &color, double roughness)
{
    Shape shape;
    shape.kind = Shape::Kind::Cylinder;
    shape.top_radius = top;
    shape.bottom_radius = bottom;
    shape.height = height;
    // The mesh call below names no side count, so the number recorded here must agree with the
    // default of MeshLib::cylinder.
    shape.sides = 32;
    return _add_mesh(parent, name, shape,
                     std::make_shared<const Mesh>(MeshLib::cylinder(top, bottom, height)), pos,
                     color, roughness);
}

void IslandDiorama::_build_ground()
{
    // Positions are slab centres, so a top lies at y plus half the height: grass at 0.22 + 0.375 =
    // 0.595, earth at 0.1, shallow water at -0.5, deep water at -1.3. Things that stand on the
    // island are placed against the grass top, so changing that slab means moving them too.
    const struct {
        const char *name;
        QVector3D size;
        double roundness;
        QVector3D pos;
        const char *color;
        double roughness;
    } slabs[] = {
        {"shallow_water", {16.5f, 1.1f, 13.0f}, 5.0, {0, -1.05f, 0}, "water", 0.55},
        {"deep_water", {17.5f, 0.8f, 14.0f}, 5.0, {0, -1.7f, 0}, "water_deep", 0.7},
        {"earth", {10.6f, 1.7f, 8.6f}, 4.2, {0, -0.75f, 0}, "earth", 0.85},
        {"grass", {10.1f, 0.75f, 8.1f}, 4.2, {0, 0.22f, 0}, "grass", 0.95},
    };
    for (const auto &slab : slabs) {
        IslandNode *node = _rounded(_root, QString::fromLatin1(slab.name), slab.size, slab.roundness,
                                    slab.pos, _color(slab.color), slab.roughness);
        node->casts_shadows = false;
    }

    const QVector3D stones[] = {{-2.1f, 0.62f, 0.35f}, {-1.2f, 0.62f, 0.95f}, {-0.1f, 0.62f, 1.35f},
                                {1.1f, 0.62f, 0.9f},   {1.9f, 0.62f, 0.2f},   {2.6f, 0.62f, -0.6f}};
    int k = 0;
    for (const QVector3D &pos : stones) {
        IslandNode *stone = _rounded(_root, QStringLiteral("path_stone_%1").arg(k++),
                                     {0.72f, 0.2f, 0.56f}, 5.0, pos, _color("path"), 0.9);
        // Turns the stone by -0.4 up to 0.4 radians, about 23 degrees either way; a draw of 0.25
        // gives -0.2. One draw per stone, in array order.
        stone->set_rotation_y(-0.4 + 0.8 * _random_unit());
    }
}

void IslandDiorama::_build_house()
{
    // The group sits at y 0, not on the grass, so its children use scene heights. The body spans
    // 0.25 to 2.55 and is sunk into the grass, which leaves no gap beneath it.
    IslandNode *house = _group(_root, QStringLiteral("house"), {-2.75f, 0, -1.25f});
    const Rgba roof = _color("roof");
    const Rgba door = _color("door");
    _rounded(house, QStringLiteral("house_body"), {2.9f, 2.3f, 2.4f}, 5.2, {0, 1.4f, 0},
             _color("house"), 0.85);

    // The roof is a four-sided frustum, made directly: its sides are its look,
    // so they keep flat normals.
    Shape roof_shape;
    // These four values are repeated in the mesh call below and must be changed together with it.
    roof_shape.kind = Shape::Kind::Cylinder;
    roof_shape.top_radius = 0.02;
    roof_shape.bottom_radius = 2.2;
    roof_shape.height = 1.0;
    roof_shape.sides = 4;
    IslandNode *roof_node = _add_mesh(
        house, QStringLiteral("roof"), roof_shape,
        std::make_shared<const Mesh>(MeshLib::cylinder(0.02, 2.2, 1.0, 4, Shading::Faceted)),
        {0, 2.95f, 0}, roof, 0.8);
    // An eighth of a turn sets the four sides parallel to the walls. A side is then 2.2 * cos 45°,
    // about 1.56, from the centre and overhangs the wall at 1.45.
    roof_node->set_rotation_y(45.0 * DEGREES);

    _rounded(house, QStringLiteral("roof_tip"), {0.26f, 0.26f, 0.26f}, 3.0, {0, 3.62f, 0}, roof, 0.8);
    _rounded(house, QStringLiteral("door"), {0.75f, 1.4f, 0.16f}, 5.5, {0.62f, 0.78f, 1.2f}, door, 0.9);
    // The panel overlaps the door in height. Its front lies at z 1.26 and the door's at 1.28;
    // equal depths would make the two faces flicker.
    _rounded(house, QStringLiteral("door_panel"), {0.3f, 0.75f, 0.14f}, 5.5, {0.62f, 1.62f, 1.19f},
             door, 0.9);
    _sphere(house, QStringLiteral("door_knob"), 0.07, {0.85f, 0.78f, 1.3f}, _color("knob"), 0.6);
    _cylinder(house, QStringLiteral("window"), 0.34, 0.34, 0.08, {-0.65f, 1.55f, 1.21f},
              _color("window"), 0.6);
    _rounded(house, QStringLiteral("chimney"), {0.42f, 0.9f, 0.42f}, 4.0, {-0.78f, 3.05f, -0.35f},
             _color("chimney"), 0.9);
}

void IslandDiorama::_build_task_board()
{
    IslandNode *board = _group(_root, QStringLiteral("task_board"), {1.75f, 0, -1.9f}, -14.0);
    _rounded(board, QStringLiteral("left_post"), {0.2f, 1.6f, 0.2f}, 4.0, {-0.75f, 0.85f, 0},
             _color("wood_dark"), 0.9);
    _rounded(board, QStringLiteral("right_post"), {0.2f, 1.6f, 0.2f}, 4.0, {0.75f, 0.85f, 0},
             _color("wood_dark"), 0.9);
    _rounded(board, QStringLiteral("board_panel"), {2.15f, 1.5f, 0.24f}, 4.4, {0, 2.0f, 0},
             _color("board"), 0.85);
    _rounded(board, QStringLiteral("sheet"), {1.78f, 1.14f, 0.1f}, 4.4, {0, 2.0f, 0.14f},
             _color("paper"), 0.95);
    for (int k = 0; k < 3; ++k) {
        // A sphere of radius 0.5 is one unit wide, so the scale set below reads directly as the
        // size: 0.11 wide, 0.0825 high and about 0.05 deep. At z 0.22 the mark's back is at 0.195,
        // just in front of the sheet, whose face is at 0.19.
        IslandNode *mark = _sphere(board, QStringLiteral("mark_%1").arg(k), 0.5,
                                   {float(-0.55 + 0.04 * k), float(2.32 - 0.3 * k), 0.22f},
                                   _color("crown"), 0.9);
        const float size = k < 2 ? 0.11f : 0.09f;
        mark->set_scale(QVector3D(1.0f, 0.75f, 0.45f) * size);
    }
    _rounded(board, QStringLiteral("board_cap"), {0.5f, 0.16f, 0.28f}, 3.5, {0, 2.85f, 0},
             _color("roof"), 0.8);
}

void IslandDiorama::_build_shop()
{
    IslandNode *shop = _group(_root, QStringLiteral("shop"), {3.35f, 0, 1.75f}, -18.0);
    _rounded(shop, QStringLiteral("shop_body"), {2.15f, 1.75f, 1.85f}, 5.2, {0, 1.15f, 0},
             _color("shop"), 0.85);
    IslandNode *awning = _rounded(shop, QStringLiteral("awning"), {2.42f, 0.22f, 2.3f}, 4.0,
                                  {0, 2.24f, 0.08f}, _color("awning"), 0.8);
    // A positive turn about x lowers the +z edge.
    awning->set_rotation(QVector3D(0.12f, 0, 0));
    for (int k = 0; k < 3; ++k) {
        // The spheres hang along the awning's front edge, which the tilt lowers to 2.24 - 1.15 *
        // sin 0.12, about 2.1. They are 0.84 wide but 0.8 apart, so neighbours overlap slightly
        // and the fringe has no gaps.
        IslandNode *scallop = _sphere(shop, QStringLiteral("scallop_%1").arg(k), 0.42,
                                      {float(-0.8 + 0.8 * k), 2.1f, 1.18f},
                                      _color(k == 1 ? "awning_alt" : "awning"), 0.8);
        scallop->set_scale(QVector3D(1.0f, 0.55f, 0.5f));
    }
    _rounded(shop, QStringLiteral("counter"), {2.3f, 0.62f, 0.55f}, 4.2, {0, 0.55f, 1.15f},
             _color("counter"), 0.9);
    for (int k = 0; k < 3; ++k) {
        IslandNode *star = _sphere(shop, QStringLiteral("counter_star_%1").arg(k), 0.5,
                                   {float(-0.45 + 0.45 * k), 0.98f, 1.2f}, _color("star"), 0.5);
        star->set_scale(QVector3D(0.09f, 0.07f, 0.09f));
    }
}

void IslandDiorama::_build_pond_and_flowers()
{
    // The disc spans y 0.55 to 0.69, so its surface shows about 0.1 above the grass.
    IslandNode *pond = _cylinder(_root, QStringLiteral("pond"), 1.15, 1.15, 0.14,
                                 {4.3f, 0.62f, -1.15f}, _color("water"), 0.4);
    pond->casts_shadows = false;

    const QVector3D flowers[] = {{-4.35f, 0.66f, 2.3f}, {-3.9f, 0.66f, -2.9f}, {0.4f, 0.66f, -3.1f},
                                 {-1.3f, 0.66f, -2.6f}, {4.5f, 0.66f, 0.4f}};
    const char *choices[] = {"flower", "flower_alt", "star"};
    int k = 0;
    for (const QVector3D &pos : flowers) {
        // Splits the draw into three equal parts: 0.2 gives 0, 0.5 gives 1 and 0.7 gives 2. The
        // min keeps the index within `choices`, whose length the 3.0 and the 2 must follow.
        const int pick = std::min(int(_random_unit() * 3.0), 2);
        IslandNode *flower = _sphere(_root, QStringLiteral("flower_%1").arg(k++), 0.5, pos,
                                     _color(choices[pick]), 0.7);
        flower->set_scale(QVector3D(0.1f, 0.07f, 0.1f));
    }
}

// A rho of 0.37 gives 3, odd, so true; 0.42 gives 4, so false. Comparing with != 0 also handles
// negative values, where the remainder of an odd number is -1.
bool IslandDiorama::crown_is_alt(double rho)
{
    return int(std::floor(10.0 * rho)) % 2 != 0;
}

void IslandDiorama::_build_trees()
{
    const QVector3D trees[] = {{-4.45f, 0, 2.55f}, {0.55f, 0, -3.35f}, {4.5f, 0, -2.95f},
                               {-4.6f, 0, -1.6f}};
    int k = 0;
    for (const QVector3D &pos : trees) {
        // One draw per tree, spread over 0 to 2π. It picks the crown colour and does not turn the
        // tree.
        const double rho = 2.0 * PI * _random_unit();
        const Rgba crown_color = _color(crown_is_alt(rho) ? "crown_alt" : "crown");
        IslandNode *tree = _group(_root, QStringLiteral("tree_%1").arg(k), pos);
        _cylinder(tree, QStringLiteral("trunk_%1").arg(k), 0.16, 0.24, 1.3, {0, 0.85f, 0},
                  _color("trunk"), 0.9);
        // The crown is a group of its own so that _write_poses() can sway its three spheres
        // together while the trunk stands still. Its index in _crowns sets the phase of the sway,
        // so the order of the trees shows in the motion.
        IslandNode *crown = _group(tree, QStringLiteral("crown_%1").arg(k), {0, 1.9f, 0});
        _crowns.push_back(crown);
        _sphere(crown, QStringLiteral("crown_%1_a").arg(k), 0.85, {0, 0.1f, 0}, crown_color, 0.95);
        _sphere(crown, QStringLiteral("crown_%1_b").arg(k), 0.5, {0.45f, -0.35f, 0.2f},
                _lighten(crown_color, 0.06), 0.95);
        _sphere(crown, QStringLiteral("crown_%1_c").arg(k), 0.45, {-0.42f, -0.3f, -0.15f},
                _darken(crown_color, 0.05), 0.95);
        ++k;
    }
}

void IslandDiorama::_build_character()
{
    // The group must rest at y 0: the idle bob swings around that height and a hop ends on it.
    _character = _group(_root, QStringLiteral("character"), {-0.75f, 0, 2.0f});
    Shape capsule;
    capsule.kind = Shape::Kind::Capsule;
    capsule.radius = 0.52;
    capsule.height = 1.5;
    _character_body = _add_mesh(_character, QStringLiteral("body"), capsule,
                                std::make_shared<const Mesh>(MeshLib::capsule(0.52, 1.5)),
                                {0, 0.62f, 0}, _color("body"), 0.9);
    _character_head = _sphere(_character, QStringLiteral("head"), 0.5, {0, 1.62f, 0}, _color("skin"),
                              0.9);
    // These two are sRGB literals, not palette entries, so they need the conversion that _color()
    // results have already had.
    const Rgba eye = _lin(Rgba::from_hex(u"#3a3247"));
    const Rgba cheek = _lin(Rgba::from_hex(u"#f2a488"));
    for (int side : {-1, 1}) {
        const QString which = side < 0 ? QStringLiteral("left") : QStringLiteral("right");
        IslandNode *ear = _sphere(_character, which + QStringLiteral("_ear"), 0.19,
                                  {0.5f * side, 1.98f, 0}, _color("body"), 0.9);
        ear->set_scale(QVector3D(1, 1, 0.6f));
        // _blink() squeezes the eye's y scale to 0.12 and brings it back to 1, so the eyes must
        // keep a y scale of 1. A flattened eye would change shape at its first blink.
        _eyes.push_back(_sphere(_character, which + QStringLiteral("_eye"), 0.055,
                                {0.2f * side, 1.68f, 0.44f}, eye, 0.5));
    }
    for (int side : {-1, 1}) {
        const QString which = side < 0 ? QStringLiteral("left") : QStringLiteral("right");
        IslandNode *c = _sphere(_character, which + QStringLiteral("_cheek"), 0.09,
                                {0.34f * side, 1.52f, 0.38f}, cheek, 0.95);
        c->set_scale(QVector3D(1, 0.6f, 0.4f));
    }
}

void IslandDiorama::_build_props()
{
    // Both banknotes exist from the start and stay hidden until celebrate() shows one. It sets
    // position and scale itself, so the place given here is not where the flight begins.
    _bill = _rounded(_root, QStringLiteral("bill"), {0.9f, 0.07f, 0.5f}, 5.0, {0, 3.2f, 2.0f},
                     _color("bill"), 0.55);
    _bill->set_visible(false);
    _bill_school = _rounded(_root, QStringLiteral("bill_school"), {0.9f, 0.07f, 0.5f}, 5.0,
                            {0, 3.2f, 2.0f}, _color("bill_school"), 0.55);
    _bill_school->set_visible(false);
    _stars = _group(_root, QStringLiteral("star_ring"), {0, 0, 0});
    _stars->set_visible(false);
    for (int k = 0; k < 6; ++k) {
        // Six stars, 60 degrees apart, on a circle of radius 0.9: star 1 lies at x 0.45 and z
        // about 0.78.
        const double angle = 60.0 * k * DEGREES;
        IslandNode *star = _sphere(_stars, QStringLiteral("ring_star_%1").arg(k), 0.11,
                                   {float(0.9 * std::cos(angle)), 2.2f, float(0.9 * std::sin(angle))},
                                   _color("star"), 0.35);
        // Must equal the y given above. While the ring is visible, _write_poses() sets y to base_y
        // plus a swing of 0.08, so another value would make the star jump.
        star->base_y = 2.2;
    }
}

void IslandDiorama::_build_clouds()
{
    // Starting places only: the idle motion moves a cloud along x and returns it to -14 once it
    // passes 14. The index sets the speed, 0.25 + 0.07 * i units a second, so the third cloud runs
    // at 0.39 and first wraps after about 33 seconds.
    const struct {
        QVector3D pos;
        float scale;
    } clouds[] = {{{-6.5f, 7.6f, -5.5f}, 1.0f}, {{5.0f, 8.6f, -7.0f}, 1.3f}, {{1.0f, 9.2f, 4.5f}, 0.8f}};
    const QVector3D puffs[] = {{0, 0, 0}, {0.9f, -0.15f, 0.2f}, {-0.85f, -0.12f, -0.1f}};
    int i = 0;
    for (const auto &cloud : clouds) {
        IslandNode *group = _group(_root, QStringLiteral("cloud_%1").arg(i), cloud.pos);
        group->set_scale(QVector3D(cloud.scale, cloud.scale, cloud.scale));
        int k = 0;
        for (const QVector3D &puff : puffs) {
            IslandNode *p = _sphere(group, QStringLiteral("cloud_%1_puff_%2").arg(i).arg(k++), 0.55,
                                    puff, _color("cloud"), 1.0);
            // Keeps cloud shadows from drifting across the island.
            p->casts_shadows = false;
        }
        _clouds.push_back(group);
        ++i;
    }
}
