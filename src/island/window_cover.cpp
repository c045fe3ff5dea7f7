/*
 * Turns X11 visibility events of one watched window into a covered flag and a change signal. The
 * constructor hooks into the application's native events, watch() picks the window and asks the X
 * server for its visibility events, and nativeEventFilter() passes matching ones to
 * _set_covered(). Without an xcb connection the flag stays false.
 */
#include "island/window_cover.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <memory>
#include <xcb/xcb.h>

namespace island {

namespace {

xcb_connection_t *x11_connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace

WindowCover::WindowCover(QObject *parent) : QObject(parent)
{
    if (x11_connection())
        QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowCover::~WindowCover()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void WindowCover::watch(QWindow *window)
{
    xcb_connection_t *connection = x11_connection();
    // Checking handle() first matters because winId() would create the native window. A zero
    // _native makes the event filter ignore everything.
    if (!connection || !window || !window->handle()) {
        _window = window;
        _native = 0;
        _set_covered(false);
        return;
    }
    const auto native = quint32(window->winId());
    if (window == _window && native == _native)
        return;
    _window = window;
    _native = native;
    // The new window counts as uncovered until a visibility event says otherwise.
    _set_covered(false);
    // The event mask is this connection's, which Qt's own events share:
    // visibility changes are added to what Qt asked for.
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, native), nullptr),
        &free);
    if (!attributes)
        return;
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    xcb_change_window_attributes(connection, native, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
}

bool WindowCover::nativeEventFilter(const QByteArray &type, void *message, qintptr *)
{
    if (!_native || type != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent by another client, so it is masked off before the type is
    // compared.
    if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY)
        return false;
    const auto *visibility = reinterpret_cast<const xcb_visibility_notify_event_t *>(event);
    // A partly obscured window counts as uncovered.
    if (visibility->window == _native)
        _set_covered(visibility->state == XCB_VISIBILITY_FULLY_OBSCURED);
    // Qt may want the event too.
    return false;
}

void WindowCover::_set_covered(bool covered)
{
    if (covered == _covered)
        return;
    _covered = covered;
    emit changed();
}

} // namespace island
