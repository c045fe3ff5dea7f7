// The island's behaviour: camera framings and layout, the per-frame idle
// motion, and the one-shot reactions. Animations run on Qt's animation
// timer; tests drive it by hand with a manual QAnimationDriver.

#include "island/diorama.h"
#include "island/track.h"

#include <QEasingCurve>
#include <QParallelAnimationGroup>
#include <QVariantAnimation>
#include <QRandomGenerator>
#include <QSequentialAnimationGroup>
#include <cmath>
#include <numbers>

namespace {

constexpr double PI = std::numbers::pi;

Track *_track(QObject *target, const char *property, const QVariant &to, int msec,
              QEasingCurve::Type curve, QObject *parent = nullptr)
{
    return new Track(target, property, to, msec, curve, parent);
}

} // namespace

void IslandDiorama::_start(QAbstractAnimation *animation)
{
    // Counted until it stops, so the idle poses follow at every frame
    // meanwhile; a group's own tracks are counted once, through the group.
    ++_running;
    connect(animation, &QAbstractAnimation::stateChanged, this, [this](QAbstractAnimation::State now) {
        if (now == QAbstractAnimation::Stopped)
            --_running;
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void IslandDiorama::set_idle_rate(double fps)
{
    _idle_rate = std::isfinite(fps) && fps > 0.0 ? fps : 0.0;
}

void IslandDiorama::set_on_screen(bool on_screen)
{
    if (on_screen && !_on_screen)
        _missed_frames = true;
    _on_screen = on_screen;
}

void IslandDiorama::apply_focus(const QString &new_focus, bool animated)
{
    const auto framing = FRAMING.constFind(new_focus);
    if (framing == FRAMING.constEnd())
        return;
    _focus = new_focus;
    _cam_target_pos = framing->pos;
    _cam_target_look = framing->look;
    if (!_cam)
        return;

    _cam->v_offset = framing->v_offset;
    emit _cam->changed();
    if (!animated) {
        _cam->set_position(_cam_target_pos);
        _cam->look_at(_cam_target_look);
        return;
    }
    // Earlier moves keep running: the newest one started last, so it writes
    // the position last each frame, and every move aims at the newest goal.
    Track *move = _track(_cam, "position", _cam_target_pos, 500, QEasingCurve::OutSine,
                                      this);
    connect(move, &QVariantAnimation::valueChanged, _cam,
            [this] { _cam->look_at(_cam_target_look); });
    _start(move);
}

void IslandDiorama::set_wide_layout(bool enabled)
{
    _wide_layout = enabled;
    if (!_cam)
        return;
    if (enabled) {
        _cam->field_of_view = 50.0;
        _cam->fov_axis = IslandCamera::FovAxis::Vertical;
        _cam->h_offset = 6.5;
    } else {
        _cam->field_of_view = 30.0;
        _cam->fov_axis = IslandCamera::FovAxis::Horizontal;
        _cam->h_offset = 0.0;
    }
    emit _cam->changed();
}

void IslandDiorama::advance(double dt)
{
    if (!built() || !std::isfinite(dt) || dt < 0.0)
        return;
    const double before = _time;
    _time += dt;
    _unwritten_dt += dt;

    if (_character) {
        _blink_timer -= dt;
        if (_blink_timer <= 0.0) {
            _blink_timer = 2.2 + 2.4 * _random->generateDouble();
            if (_on_screen)
                _blink();
            emit blinked(_blink_timer);
        }
    }
    if (!_on_screen)
        return;
    const bool due = _idle_rate <= 0.0 || _missed_frames || animating() ||
                     std::floor(_time * _idle_rate) > std::floor(before * _idle_rate);
    if (!due)
        return;
    _missed_frames = false;
    _write_poses(_unwritten_dt);
    _unwritten_dt = 0.0;
    emit poses_written();
}

void IslandDiorama::_write_poses(double dt)
{
    for (size_t i = 0; i < _clouds.size(); ++i) {
        IslandNode *cloud = _clouds[i];
        QVector3D pos = cloud->position();
        double x = pos.x() + dt * (0.25 + 0.07 * double(i));
        if (x > 14.0)
            x = -14.0;
        pos.setX(float(x));
        cloud->set_position(pos);
    }

    for (size_t i = 0; i < _crowns.size(); ++i) {
        QVector3D turn = _crowns[i]->rotation();
        turn.setZ(float(0.035 * std::sin(1.1 * _time + 1.7 * double(i))));
        _crowns[i]->set_rotation(turn);
    }

    if (_character) {
        // A hop in its rising or falling step owns the height. In the app Qt's
        // animation timer and the frame clock tick independently, so the hop
        // cannot rely on writing after the bob; the bob steps aside instead.
        if (!_hop_holds_height())
            _character->set_y(0.06 * std::sin(1.6 * _time));
    }

    if (_stars && _stars->visible()) {
        int k = 0;
        for (IslandNode *star : _stars->children()) {
            star->set_y(star->base_y + 0.08 * std::sin(3.0 * _time + 1.3 * k));
            ++k;
        }
    }
}

void IslandDiorama::_blink()
{
    for (IslandNode *eye : _eyes) {
        auto *blink = new QSequentialAnimationGroup(this);
        blink->addAnimation(_track(eye, "scale_y", 0.12, 70, QEasingCurve::Linear));
        blink->addAnimation(_track(eye, "scale_y", 1.0, 90, QEasingCurve::Linear));
        _start(blink);
    }
}

bool IslandDiorama::_hop_holds_height() const
{
    for (const QPointer<QSequentialAnimationGroup> &hop : _hops) {
        if (!hop || hop->state() != QAbstractAnimation::Running)
            continue;
        const int step = hop->indexOfAnimation(hop->currentAnimation());
        if (step == 2 || step == 3)
            return true;
    }
    return false;
}

void IslandDiorama::_hop()
{
    _hops.removeAll(nullptr);
    auto *hop = new QSequentialAnimationGroup(this);
    hop->addAnimation(_track(_character, "scale", QVector3D(1.08f, 0.92f, 1.08f), 120,
                             QEasingCurve::InOutSine));
    hop->addAnimation(_track(_character, "scale", QVector3D(0.94f, 1.08f, 0.94f), 140,
                             QEasingCurve::InOutSine));
    hop->addAnimation(_track(_character, "y", 0.55, 160, QEasingCurve::OutQuad));
    hop->addAnimation(_track(_character, "y", 0.0, 200, QEasingCurve::InQuad));
    hop->addAnimation(_track(_character, "scale", QVector3D(1, 1, 1), 120, QEasingCurve::InOutSine));
    _hops.append(hop);
    _start(hop);
}

void IslandDiorama::react(const QString &kind)
{
    if (!built())
        return;
    if (kind == QLatin1String("happy")) {
        _hop();
    } else if (kind == QLatin1String("reward")) {
        _hop();
        _stars->set_visible(true);
    }
}

void IslandDiorama::celebrate(const QString &domain)
{
    if (!built())
        return;
    react(QStringLiteral("happy"));
    IslandNode *bill = domain == QLatin1String("school") ? _bill_school : _bill;
    bill->set_visible(true);
    bill->set_scale(QVector3D(0.4f, 0.4f, 0.4f));
    bill->set_position(QVector3D(-0.75f, 2.6f, 2.0f));
    _stars->set_visible(true);

    auto *flight = new QParallelAnimationGroup(this);
    auto *travel = new QSequentialAnimationGroup(flight);
    travel->addPause(150);
    travel->addAnimation(_track(bill, "position", QVector3D(3.35f, 2.6f, 1.75f), 850,
                                QEasingCurve::InQuad));
    flight->addAnimation(travel);
    flight->addAnimation(_track(bill, "scale", QVector3D(1, 1, 1), 300, QEasingCurve::OutBack));
    flight->addAnimation(_track(bill, "rotation_y", 3.0 * PI, 850, QEasingCurve::Linear));
    connect(flight, &QAbstractAnimation::finished, bill, [this, bill] {
        bill->set_visible(false);
        bill->set_rotation_y(0.0);
        _stars->set_visible(false);
    });
    _start(flight);

    // A plain timed animation rather than a QPauseAnimation: Qt moves a lone
    // pause onto a wall-clock timer, away from the animation driver that
    // steps every other animation.
    auto *ring = new QVariantAnimation(this);
    ring->setStartValue(0.0);
    ring->setEndValue(1.0);
    ring->setDuration(1300);
    connect(ring, &QAbstractAnimation::finished, _stars, [this] { _stars->set_visible(false); });
    _start(ring);
}
