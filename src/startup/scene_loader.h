#pragma once

// The application scene and the window that runs it. The resource
// "scenes/app.json" names the class at the scene's root ("app",
// "child_client" or "main"); it is read and parsed on a worker thread and
// instantiated on the main thread from a registry of client classes. A root
// that names no registered class is a scene without program logic. Because
// the file is read through the resource tree, a mounted pack may replace it.

#include "common/result.h"

#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

// What "scenes/app.json" says about the scene.
struct SceneDescription {
    QString root; // class name of the scene's root
};

// The scene file as text -> its description. Fails on anything but a JSON
// object whose "root" is a non-empty text.
zelmora::Result<SceneDescription> parse_scene(const QByteArray &text);

// The client classes a scene root may name. Filled once by the entry point,
// read on the main thread only.
class SceneRegistry {
public:
    struct Entry {
        std::function<std::unique_ptr<QWidget>()> make;
        // Runs the class's start-up once the instance stands in the window.
        std::function<void(QWidget *)> enter;
    };

    static void add(const QString &name, Entry entry);
    // Registers a class that is default-constructible and has start().
    template <typename T>
    static void add_class(const QString &name)
    {
        add(name, {[] { return std::make_unique<T>(); },
                   [](QWidget *root) { static_cast<T *>(root)->start(); }});
    }
    static bool has(const QString &name);
    // Null when the name is not registered.
    static const Entry *find(const QString &name);
    // Tests only.
    static void clear();

private:
    static QHash<QString, Entry> &_entries();
};

// One instance of a scene, made on the main thread. `logic` is null for a
// scene without program logic (its root is a bare widget).
struct SceneInstance {
    std::unique_ptr<QWidget> root;
    const SceneRegistry::Entry *logic = nullptr;
};

class SceneLoader {
public:
    static constexpr const char *APP_SCENE = "scenes/app.json";

    // Reads and parses the scene file on a worker thread; the future's
    // result is the description or the reason it could not be read.
    static QFuture<zelmora::Result<SceneDescription>> load_in_background(const QString &path = QString::fromLatin1(APP_SCENE));
    // The same, on the calling thread.
    static zelmora::Result<SceneDescription> load(const QString &path = QString::fromLatin1(APP_SCENE));

    // Makes the root named by the description. A name without a registered
    // class gives a bare root with no logic.
    static SceneInstance instantiate(const SceneDescription &scene);
};

// The top-level window: the current scene fills it, overlays (the boot
// splash) stand above the scene in the order they were added.
class SceneWindow : public QWidget {
    Q_OBJECT
public:
    // How the window's frames reach the display. A widget that draws through
    // the GPU (the island's QQuickWidget) switches a window that is already
    // shown from plain to GPU composition, and Qt makes that switch by
    // recreating the native window, which the display then shows empty
    // (black) until its next frame: between the splash and the first screen.
    // A Gpu window is made for GPU composition from its first frame on.
    enum class Composition { Plain, Gpu };

    explicit SceneWindow(QWidget *parent = nullptr) : SceneWindow(Composition::Plain, parent) {}
    explicit SceneWindow(Composition composition, QWidget *parent = nullptr);

    // Puts the instance in the window below every overlay, makes it the
    // current scene (the previous one is removed) and runs its start-up.
    QWidget *set_current_scene(SceneInstance instance);
    QWidget *current_scene() const { return _scene; }

    // Adds a widget that covers the whole window above the scene.
    void add_overlay(QWidget *overlay);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _restack();

    QPointer<QWidget> _scene;
    QList<QPointer<QWidget>> _overlays;
};
