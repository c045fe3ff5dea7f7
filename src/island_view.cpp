#include "island_view.h"

#include "diorama.h"
#include "island/quick_scene.h"
#include "platform/frame_clock.h"
#include "style_presets.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QVBoxLayout>

namespace {
const QUrl SCENE_URL(QStringLiteral("qrc:/zelmora_island/island.qml"));
}

IslandView::IslandView(QWidget *parent) : IslandView(StylePresets::WARM_NOON, nullptr, parent) {}

IslandView::IslandView(const Palette &palette, QRandomGenerator *random, QWidget *parent)
    : QWidget(parent), _diorama(std::make_unique<IslandDiorama>(palette, random))
{
    _diorama->build();
    setFocusPolicy(Qt::NoFocus);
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
    _quick->setSource(SCENE_URL);
    layout->addWidget(_quick);
    _make_scene();
}

bool IslandView::rendering_available()
{
    QOpenGLContext probe;
    return probe.create();
}

QImage IslandView::grab_frame()
{
    if (!scene_ready())
        return {};
    return _quick->grabFramebuffer();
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
    _scene = std::make_unique<island::QuickScene>(*_diorama, _quick->rootObject(), *_quick->engine());
}

int run_island_only(const QStringList &arguments)
{
    IslandView view;
    view.setWindowTitle(QStringLiteral("Zelmora"));
    if (arguments.contains(QStringLiteral("-geometry"))) {
        view.resize(720, 1280);
        view.show();
    } else {
        view.showFullScreen();
    }
    view.diorama()->set_wide_layout(view.width() >= 1.1 * view.height());
    platform::FrameClock::instance().start();
    return QApplication::exec();
}
