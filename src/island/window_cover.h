#pragma once

// Whether the window system reports a top-level window as fully covered by
// other windows. Qt 6.4's X11 platform keeps a covered window exposed and
// does not say, so there the window's visibility events are asked for and
// read here. Elsewhere (Wayland, other platforms) a window never counts as
// covered.

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

class QWindow;

namespace island {

class WindowCover : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit WindowCover(QObject *parent = nullptr);
    ~WindowCover() override;

    // Watches `window` (null: none) from now on, in place of the one
    // before; a window whose native window was made again is watched anew.
    void watch(QWindow *window);
    // True while the watched window is fully covered.
    bool covered() const { return _covered; }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *result) override;

signals:
    void changed();

private:
    void _set_covered(bool covered);

    QPointer<QWindow> _window;
    quint32 _native = 0;
    bool _covered = false;
};

} // namespace island
