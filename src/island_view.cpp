#include "island_view.h"

#include "diorama.h"
#include "island/quick_scene.h"
#include "platform/frame_clock.h"
#include "style_presets.h"

#include <QApplication>
#include <QQmlEngine>
#include <QQuickItem>

namespace {
const QUrl SCENE_URL(QStringLiteral("qrc:/zelmora_island/island.qml"));
}

IslandView::IslandView(QWidget *parent) : IslandView(StylePresets::WARM_NOON, nullptr, parent) {}

IslandView::IslandView(const Palette &palette, QRandomGenerator *random, QWidget *parent)
    : QQuickWidget(parent), _diorama(std::make_unique<IslandDiorama>(palette, random))
{
    _diorama->build();
    setResizeMode(QQuickWidget::SizeRootObjectToView);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    setFocusPolicy(Qt::NoFocus);
    // Before the first frame is drawn the widget shows the sky, not black.
    setClearColor(island::engine_color(_diorama->environment().background));
    setSource(SCENE_URL);
    _make_scene();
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
    if (status() != QQuickWidget::Ready || !rootObject())
        return;
    _scene = std::make_unique<island::QuickScene>(*_diorama, rootObject(), *engine());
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
