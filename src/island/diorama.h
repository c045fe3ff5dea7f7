#pragma once

// The island behind the card: a grassy island on water with a house, a task
// board, a shop, a pond, flowers, trees, a small character, two banknotes, a
// star ring and clouds, lit by a sun and a fill light and seen through one
// camera. The client tells it the camera framing, the layout and when to
// react; it never calls back. Everything here is plain scene data
// (diorama_node.h); IslandView mirrors it into Qt Quick 3D.

#include "island/diorama_node.h"
#include "island/style_presets.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector3D>
#include <vector>

class QAbstractAnimation;
class QRandomGenerator;
class QSequentialAnimationGroup;

class IslandDiorama : public QObject {
    Q_OBJECT
public:
    struct Framing {
        QVector3D pos;
        QVector3D look;
        double v_offset = 0.0;
    };
    // Camera framings by focus name: "start", "child", "parent".
    static const QMap<QString, Framing> FRAMING;

    // Takes a deep copy of `palette` with every colour in linear light.
    // `random` (not owned) serves the stone angles, flower and crown colours
    // and blink intervals; null means the process-wide generator.
    explicit IslandDiorama(const Palette &palette, QRandomGenerator *random = nullptr,
                           QObject *parent = nullptr);
    ~IslandDiorama() override;

    // Builds the scene once (later calls do nothing), applies the framing of
    // focus() without animation and starts the idle motion on the frame clock.
    void build();
    bool built() const { return _cam != nullptr; }

    // Moves the camera to a framing: at once, or over 0.5 s (sine out) with
    // the vertical offset set at once. Unknown names change nothing.
    void apply_focus(const QString &new_focus, bool animated = true);
    // Wide: 50° across the height, horizontal offset 6.5. Narrow: 30° across
    // the width, offset 0.
    void set_wide_layout(bool enabled);
    // "happy" hops the character; "reward" hops and shows the star ring.
    // Other kinds, and any call before build(), do nothing.
    void react(const QString &kind);
    // Hop, then a banknote flies from the character to the shop; "school"
    // flies the school banknote, anything else the chores one.
    void celebrate(const QString &domain = QStringLiteral("chores"));

    // One frame of idle motion, `dt` seconds long. Connected to the frame
    // clock by build(); negative or non-finite durations are ignored. Time
    // always moves on; the idle poses are written as the sampling below says.
    void advance(double dt);

    // How often the idle poses are written while no animation runs: 0 (the
    // default) on every advance(), otherwise `fps` times a second, at the
    // frames that cross each 1/fps step of time(). The poses written are
    // the same function of time either way, only sampled less often. While
    // an animation runs (a blink, a hop, a camera move, a celebration) every
    // advance() writes them, so the island moves at the display's rate.
    void set_idle_rate(double fps);
    double idle_rate() const { return _idle_rate; }
    // Off screen, advance() keeps time (and the blink schedule) but writes
    // nothing and starts no blink; back on screen, the next advance() writes
    // the poses of that moment.
    void set_on_screen(bool on_screen);
    bool on_screen() const { return _on_screen; }
    // True while one of the island's own animations runs.
    bool animating() const { return _running > 0; }

    const Palette &style() const { return _style; }
    const QString &focus() const { return _focus; }
    bool wide_layout() const { return _wide_layout; }

    // The built scene (null before build()).
    IslandNode *root() const { return _root; }
    IslandCamera *camera() const { return _cam; }
    const IslandLight &sun() const { return _sun; }
    const IslandLight &fill() const { return _fill; }
    const IslandEnvironment &environment() const { return _environment; }
    IslandNode *character() const { return _character; }
    IslandNode *character_body() const { return _character_body; }
    IslandNode *character_head() const { return _character_head; }
    const std::vector<IslandNode *> &eyes() const { return _eyes; }
    const std::vector<IslandNode *> &clouds() const { return _clouds; }
    const std::vector<IslandNode *> &crowns() const { return _crowns; }
    IslandNode *bill() const { return _bill; }
    IslandNode *bill_school() const { return _bill_school; }
    IslandNode *stars() const { return _stars; }
    double time() const { return _time; }
    double blink_timer() const { return _blink_timer; }
    QVector3D cam_target_pos() const { return _cam_target_pos; }
    QVector3D cam_target_look() const { return _cam_target_look; }

    // A tree's crown takes `crown_alt` when the whole part of 10·rho is odd.
    static bool crown_is_alt(double rho);

    // Fixed colours (not palette keys) from sRGB to linear light.
    static Rgba _lin(const Rgba &srgb) { return StylePresets::srgb_to_linear(srgb); }

signals:
    // Emitted after each blink interval is drawn (the new interval).
    void blinked(double next_interval);
    // Emitted each time advance() wrote the idle poses: a frame the view
    // will draw.
    void poses_written();

private:
    void _build_lights();
    void _build_ground();
    void _build_house();
    void _build_task_board();
    void _build_shop();
    void _build_pond_and_flowers();
    void _build_trees();
    void _build_character();
    void _build_props();
    void _build_clouds();

    IslandNode *_group(IslandNode *parent, const QString &name, const QVector3D &pos,
                       double turn_y_degrees = 0.0);
    IslandNode *_add_mesh(IslandNode *parent, const QString &name, Shape shape,
                          std::shared_ptr<const Mesh> mesh, const QVector3D &pos,
                          const Rgba &color, double roughness = 0.85, double rot_y = 0.0);
    IslandNode *_rounded(IslandNode *parent, const QString &name, const QVector3D &size,
                         double roundness, const QVector3D &pos, const Rgba &color,
                         double roughness = 0.85);
    IslandNode *_sphere(IslandNode *parent, const QString &name, double radius,
                        const QVector3D &pos, const Rgba &color, double roughness = 0.85);
    IslandNode *_cylinder(IslandNode *parent, const QString &name, double top, double bottom,
                          double height, const QVector3D &pos, const Rgba &color,
                          double roughness = 0.85);
    Rgba _color(const char *key) const;
    double _random_unit();

    void _blink();
    void _hop();
    bool _hop_holds_height() const;
    void _start(QAbstractAnimation *animation);
    void _write_poses(double dt);

    Palette _style;
    QString _focus = QStringLiteral("start");
    bool _wide_layout = false;
    QRandomGenerator *_random;

    IslandNode *_root = nullptr;
    IslandCamera *_cam = nullptr;
    IslandLight _sun;
    IslandLight _fill;
    IslandEnvironment _environment;
    IslandNode *_character = nullptr;
    IslandNode *_character_body = nullptr;
    IslandNode *_character_head = nullptr;
    std::vector<IslandNode *> _eyes;
    std::vector<IslandNode *> _clouds;
    std::vector<IslandNode *> _crowns;
    IslandNode *_bill = nullptr;
    IslandNode *_bill_school = nullptr;
    IslandNode *_stars = nullptr;
    double _time = 0.0;
    double _blink_timer = 2.0;
    double _idle_rate = 0.0;
    bool _on_screen = true;
    bool _missed_frames = false;
    // Time not yet applied to the clouds, which drift by what has passed.
    double _unwritten_dt = 0.0;
    int _running = 0;
    QVector3D _cam_target_pos;
    QVector3D _cam_target_look;
    QList<QPointer<QSequentialAnimationGroup>> _hops;
};
