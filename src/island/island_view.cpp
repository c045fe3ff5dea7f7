#include "island/island_view.h"

#include "island/diorama.h"
#include "island/quick_scene.h"
#include "island/style_presets.h"
#include "island/window_cover.h"
#include "platform/frame_clock.h"

#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPalette>
#include <QResizeEvent>
#include <QScreen>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QVBoxLayout>
#include <QWindow>

namespace {
const QUrl SCENE_URL(QStringLiteral("qrc:/zelmora_island/island.qml"));
}

IslandView::IslandView(QWidget *parent) : IslandView(StylePresets::WARM_NOON, nullptr, parent) {}

IslandView::IslandView(const Palette &palette, QRandomGenerator *random, QWidget *parent)
    : QWidget(parent), _diorama(std::make_unique<IslandDiorama>(palette, random))
{
    _diorama->build();
    _diorama->set_idle_rate(IDLE_FPS);
    // Not on screen until shown.
    _diorama->set_on_screen(false);
    _cover = new island::WindowCover(this);
    connect(_cover, &island::WindowCover::changed, this, &IslandView::_update_on_screen);
    // Widgets above the view come and go without telling it (an overlay
    // fading out), so coverage is looked at once per frame as well.
    connect(&platform::FrameClock::instance(), &platform::FrameClock::frame, this,
            [this] { _update_on_screen(); });
    setFocusPolicy(Qt::NoFocus);
    // Where nothing is drawn, the view still shows the sky colour.
    QPalette sky = QWidget::palette();
    sky.setColor(QPalette::Window, island::engine_color(_diorama->environment().background));
    setPalette(sky);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A QQuickWidget on a platform without GL brings its whole window down
    // at the first flush, so it is only made where a context can be had.
    if (!rendering_available())
        return;
    _quick = new QQuickWidget(this);
    _quick->setResizeMode(QQuickWidget::SizeRootObjectToView);
    _quick->setFocusPolicy(Qt::NoFocus);
    // Before the first frame is drawn the widget shows the sky, not black.
    _quick->setClearColor(island::engine_color(_diorama->environment().background));
    _quick->rootContext()->setContextProperty(QStringLiteral("island_inline_render"),
                                              render_quality().inline_render);
    _quick->setSource(SCENE_URL);
    layout->addWidget(_quick);
    // A quick widget draws its first frame inside its show(), some 100 ms
    // under a software renderer. Shown one turn of the event loop after the
    // view, so whoever shows the view (a screen being set up under the
    // splash) finishes first; the frame comes before the window is painted.
    _quick->hide();
    _make_scene();
}

namespace {

// What the platform's GL offers the island; found once per run, since the
// platform does not change.
struct GlProbe {
    bool available = false;
    island::RenderQuality quality;
};

const GlProbe &gl_probe()
{
    static const GlProbe probe = [] {
        // Both a GL context and a platform that composes GL-drawn widgets
        // into its windows are needed: the platforms below draw widgets in
        // software only (offscreen can make a GL context when a display is
        // around, but still cannot show a QQuickWidget).
        static const QStringList SOFTWARE_ONLY = {QStringLiteral("offscreen"), QStringLiteral("minimal"),
                                                  QStringLiteral("linuxfb"), QStringLiteral("vnc")};
        GlProbe found;
        if (SOFTWARE_ONLY.contains(QGuiApplication::platformName()))
            return found;
        QOpenGLContext context;
        if (!context.create())
            return found;
        found.available = true;
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        if (context.makeCurrent(&surface)) {
            const auto *renderer = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
            found.quality = island::RenderQuality::for_renderer(QByteArray(renderer));
            context.doneCurrent();
        }
        return found;
    }();
    return probe;
}

} // namespace

bool IslandView::rendering_available()
{
    return gl_probe().available;
}

island::RenderQuality IslandView::render_quality()
{
    return gl_probe().quality;
}

namespace {

// The first GL context of a process loads and starts the GL driver, which
// with a software rasteriser takes some 60 ms. Asking while the application
// is being made puts that before the first window and its first frame, so
// the island's own context comes quickly when the view is built (after a
// splash, say) and no frame in between waits for the driver.
void ask_for_rendering_early()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        IslandView::rendering_available();
}
Q_COREAPP_STARTUP_FUNCTION(ask_for_rendering_early)

} // namespace

void IslandView::warm_up()
{
    static bool warmed = false;
    if (warmed || !rendering_available())
        return;
    warmed = true;
    // A QQuickWidget draws its first frame inside show(); a window that is
    // never mapped goes through the same, and a tiny one is quick to fill.
    IslandView view;
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(16, 16);
    view.show();
    view._show_quick();
}

void IslandView::_show_quick()
{
    if (_quick && _quick->isHidden())
        _quick->show();
}

QImage IslandView::grab_frame()
{
    if (!scene_ready())
        return {};
    _show_quick();
    return _quick->grabFramebuffer();
}

bool IslandView::on_screen() const
{
    if (!isVisible() || testAttribute(Qt::WA_DontShowOnScreen))
        return false;
    if (window()->isMinimized())
        return false;
    const QWindow *handle = window()->windowHandle();
    return handle && handle->isExposed() && !(handle->windowStates() & Qt::WindowMinimized) &&
           handle->visibility() != QWindow::Hidden && !_cover->covered() && !_covered();
}

bool IslandView::_covered() const
{
    // Siblings later in a parent's children stand above the earlier ones.
    // An opaque one (it paints every pixel of its rectangle, and no effect
    // makes it translucent) that spans the view hides all of it.
    const QWidget *level = this;
    const QRect mine = rect();
    while (!level->isWindow()) {
        const QWidget *parent = level->parentWidget();
        if (!parent)
            return false;
        const QRect in_parent(mapTo(parent, mine.topLeft()), mine.size());
        bool above = false;
        for (const QObject *child : parent->children()) {
            if (child == level) {
                above = true;
                continue;
            }
            const auto *sibling = qobject_cast<const QWidget *>(child);
            if (!above || !sibling || sibling->isWindow() || !sibling->isVisible())
                continue;
            if (sibling->testAttribute(Qt::WA_OpaquePaintEvent) && !sibling->graphicsEffect() &&
                sibling->geometry().contains(in_parent))
                return true;
        }
        level = parent;
    }
    return false;
}

void IslandView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_quick && _quick->isHidden())
        QMetaObject::invokeMethod(this, &IslandView::_show_quick, Qt::QueuedConnection);
    _watch_window();
    _update_on_screen();
}

void IslandView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _update_on_screen();
}

bool IslandView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Expose:
        // A native window made again comes with an expose.
        _cover->watch(window()->windowHandle());
        _update_on_screen();
        break;
    case QEvent::WindowStateChange:
    case QEvent::Show:
    case QEvent::Hide:
        _update_on_screen();
        break;
    case QEvent::ParentChange:
        _watch_window();
        _update_on_screen();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void IslandView::_watch_window()
{
    // The screen host may be moved into another window (the splash hands
    // its window over), so the watched window is found again on each show.
    QWidget *top = window();
    if (_watched_widget != top) {
        if (_watched_widget)
            _watched_widget->removeEventFilter(this);
        _watched_widget = top;
        top->installEventFilter(this);
    }
    QWindow *handle = top->windowHandle();
    _cover->watch(handle);
    if (_watched_window != handle) {
        if (_watched_window)
            _watched_window->removeEventFilter(this);
        _watched_window = handle;
        if (handle)
            handle->installEventFilter(this);
    }
}

void IslandView::_update_on_screen()
{
    const bool seen = on_screen();
    _diorama->set_on_screen(seen);
    // A hidden quick widget draws nothing whatever the engine is given, so
    // there the engine may follow the island. A shown one in a minimised or
    // unexposed window still draws each change into its texture: there the
    // changes (reactions started or running meanwhile) wait for the window.
    if (_scene)
        _scene->set_held(isVisible() && !seen);
}

IslandView::~IslandView()
{
    // The scene mirror points into the QML objects; let it go first.
    _scene.reset();
}

bool IslandView::scene_ready() const
{
    return _scene && _scene->ok();
}

void IslandView::_make_scene()
{
    if (_quick->status() != QQuickWidget::Ready || !_quick->rootObject())
        return;
    _scene = std::make_unique<island::QuickScene>(*_diorama, _quick->rootObject(), *_quick->engine(),
                                                  render_quality());
}

namespace {

// The island alone in a window: it picks the wide or the narrow camera from
// its own shape, as the screen host does for the card.
class IslandWindow : public IslandView {
public:
    using IslandView::IslandView;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        IslandView::resizeEvent(event);
        diorama()->set_wide_layout(width() >= 1.1 * height());
    }
};

} // namespace

int run_island_only(const QStringList &arguments)
{
    IslandWindow view;
    view.setWindowTitle(QStringLiteral("Zelmora"));
    // Full screen by default. "--window" and "--phone" show an ordinary
    // desktop or phone-shaped window instead, which Qt's -geometry can place.
    if (arguments.contains(QStringLiteral("--window"))) {
        view.resize(1280, 760);
        view.show();
    } else if (arguments.contains(QStringLiteral("--phone"))) {
        view.resize(540, 1170);
        view.show();
    } else {
        // Sized first: without a window manager a full-screen request alone
        // leaves the window at its initial size.
        if (const QScreen *screen = view.screen())
            view.setGeometry(screen->geometry());
        view.showFullScreen();
    }
    auto &clock = platform::FrameClock::instance();
    if (!clock.running())
        clock.start();
    return QApplication::exec();
}
