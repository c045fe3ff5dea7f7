#pragma once

#include <QByteArray>
#include <QPointer>
#include <QVariantAnimation>

// One animated property of an island node: like QPropertyAnimation, it
// starts from the value the property has when the step begins, but it never
// stops another animation of the same property. Overlapping moves,
// reactions and celebrations all run to their end; the one started last
// writes last in a frame.
class Track : public QVariantAnimation {
    Q_OBJECT
public:
    Track(QObject *target, QByteArray property, const QVariant &to, int msec,
          QEasingCurve::Type curve, QObject *parent = nullptr);

protected:
    void updateState(State new_state, State old_state) override;
    void updateCurrentValue(const QVariant &value) override;

private:
    QPointer<QObject> _target;
    const QByteArray _property;
};
