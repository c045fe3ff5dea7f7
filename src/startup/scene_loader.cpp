#include "startup/scene_loader.h"

#include "platform/json_util.h"
#include "platform/resource_tree.h"

#include <QQuickWidget>
#include <QResizeEvent>
#include <QtConcurrent/QtConcurrentRun>

using zelmora::Error;
using zelmora::Result;

Result<SceneDescription> parse_scene(const QByteArray &text)
{
    const auto object = platform::json::parse_object(text);
    if (!object)
        return Error{QStringLiteral("not-an-object"), QStringLiteral("the scene file is not a JSON object")};
    const QString root = platform::json::str(*object, QStringLiteral("root"));
    if (root.isEmpty())
        return Error{QStringLiteral("no-root"), QStringLiteral("the scene names no root class")};
    return SceneDescription{root};
}

QHash<QString, SceneRegistry::Entry> &SceneRegistry::_entries()
{
    static QHash<QString, Entry> entries;
    return entries;
}

void SceneRegistry::add(const QString &name, Entry entry)
{
    _entries().insert(name, std::move(entry));
}

bool SceneRegistry::has(const QString &name)
{
    return _entries().contains(name);
}

const SceneRegistry::Entry *SceneRegistry::find(const QString &name)
{
    const auto it = _entries().constFind(name);
    return it == _entries().constEnd() ? nullptr : &it.value();
}

void SceneRegistry::clear()
{
    _entries().clear();
}

Result<SceneDescription> SceneLoader::load(const QString &path)
{
    const auto bytes = platform::ResourceTree::read(path);
    if (!bytes)
        return Error{QStringLiteral("missing"), QStringLiteral("no scene file at ") + path};
    return parse_scene(*bytes);
}

QFuture<Result<SceneDescription>> SceneLoader::load_in_background(const QString &path)
{
    // Resource reads are safe off the main thread: mounting happens before
    // the scene is loaded and never while a load runs.
    return QtConcurrent::run([path] { return load(path); });
}

SceneInstance SceneLoader::instantiate(const SceneDescription &scene)
{
    if (const SceneRegistry::Entry *entry = SceneRegistry::find(scene.root))
        return {entry->make(), entry};
    auto bare = std::make_unique<QWidget>();
    bare->setObjectName(scene.root);
    return {std::move(bare), nullptr};
}

SceneWindow::SceneWindow(Composition composition, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("scene_window"));
    if (composition == Composition::Gpu) {
        // Qt picks a top-level's composition when it creates the native
        // window, from the GPU-drawn widgets it holds then. A hidden quick
        // widget is enough for that; it never loads a scene nor draws.
        auto *gpu = new QQuickWidget(this);
        gpu->setObjectName(QStringLiteral("gpu_composition"));
        gpu->setAttribute(Qt::WA_TransparentForMouseEvents);
        gpu->resize(1, 1);
        gpu->hide();
    }
}

QWidget *SceneWindow::set_current_scene(SceneInstance instance)
{
    if (_scene)
        _scene->deleteLater();
    QWidget *root = instance.root.release();
    if (!root)
        return nullptr;
    root->setParent(this);
    root->setGeometry(rect());
    _scene = root;
    root->show();
    _restack();
    if (instance.logic && instance.logic->enter)
        instance.logic->enter(root);
    return root;
}

void SceneWindow::add_overlay(QWidget *overlay)
{
    overlay->setParent(this);
    overlay->setGeometry(rect());
    _overlays.append(overlay);
    overlay->show();
    _restack();
}

void SceneWindow::_restack()
{
    if (_scene)
        _scene->lower();
    for (const QPointer<QWidget> &overlay : std::as_const(_overlays)) {
        if (overlay)
            overlay->raise();
    }
}

void SceneWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (_scene)
        _scene->setGeometry(rect());
    for (const QPointer<QWidget> &overlay : std::as_const(_overlays)) {
        if (overlay)
            overlay->setGeometry(rect());
    }
}
