/*
 * Samples the target's property by name when a run begins, then writes each interpolated value
 * back to it.
 */
#include "island/track.h"

Track::Track(QObject *target, QByteArray property, const QVariant &to, int msec,
             QEasingCurve::Type curve, QObject *parent)
    : QVariantAnimation(parent), _target(target), _property(std::move(property))
{
    setEndValue(to);
    setDuration(msec);
    setEasingCurve(curve);
}

void Track::updateState(State new_state, State old_state)
{
    // Only a start from Stopped reads the property, before the base class proceeds; resuming from
    // Paused keeps the start value.
    if (new_state == Running && old_state == Stopped && _target)
        setStartValue(_target->property(_property.constData()));
    QVariantAnimation::updateState(new_state, old_state);
}

void Track::updateCurrentValue(const QVariant &value)
{
    // Before the first start the value is only the end value echoed back.
    if (!_target || state() == Stopped)
        return;
    _target->setProperty(_property.constData(), value);
}
