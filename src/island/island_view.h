#pragma once

// The island as a widget. The screen host places it as the bottom child of
// its host widget and drives it through diorama(): set_wide_layout(bool),
// apply_focus(QString), react(QString), celebrate(QString). The view builds
// the island on construction and mirrors it into a Qt Quick 3D scene; where
// no GL is available (the offscreen platform) it draws nothing and the
// island's data and motion still run.

#include <QPointer>
#include <QQuickWidget>
#include <QStringList>
#include <memory>

class IslandDiorama;
class Palette;
class QRandomGenerator;
class QWindow;

namespace island {
class QuickScene;
struct RenderQuality;
class WindowCover;
}

class IslandView : public QWidget {
    Q_OBJECT
public:
    // How often the island's idle motion is drawn while nothing else moves
    // on it. Its motions are slow, and the clouds' drift is the fastest on
    // screen: up to some 30 pixels a second in a 540×960 view and 34 in a
    // 1280×800 one as they pass nearest the camera (20 and 12 where they
    // start), while crowns and the character sway by a pixel or two over
    // four to six seconds. Recorded side by side (bench_idle_steps), a step
    // of 2 to 3 pixels at 10 frames a second still reads as a drift; at 8
    // the steps reach 4 pixels and at 5 some 6, where a cloud visibly ticks
    // along. Blinks, reactions and camera moves still run at the display's
    // rate.
    static constexpr double IDLE_FPS = 10.0;

    // The client's island, made from StylePresets::WARM_NOON.
    explicit IslandView(QWidget *parent = nullptr);
    IslandView(const Palette &palette, QRandomGenerator *random, QWidget *parent = nullptr);
    ~IslandView() override;

    IslandDiorama *diorama() const { return _diorama.get(); }
    // True once the Quick 3D scene exists and mirrors the island.
    bool scene_ready() const;
    // The mirror, for checks of what the engine was given (null without GL).
    const island::QuickScene *scene() const { return _scene.get(); }
    // Renders the current frame now; a null image where nothing is drawn.
    QImage grab_frame();

    // True while the view can be seen: shown, in a window that is neither
    // minimised nor hidden nor fully covered by other windows (as far as the
    // window system tells: X11 does, see island::WindowCover), and not covered by an opaque widget stacked above it in its
    // window (the boot splash during the hand-over). Off screen, the island
    // draws nothing. Checked again on window events and on every frame.
    bool on_screen() const;

    // Whether this process can draw the island at all (a GL context can be
    // made on the current platform).
    static bool rendering_available();
    // How finely the island is drawn here: lighter under a software GL
    // renderer (see island::RenderQuality).
    static island::RenderQuality render_quality();
    // Draws the island once where nobody sees it, blocking meanwhile. The
    // first view of a process otherwise makes the engine's shaders and
    // pipelines inside its first frame (about 70 ms of it under a software
    // renderer); after this, later views find them in the process's caches.
    // Does nothing where no GL is available, and only once.
    static void warm_up();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _make_scene();
    void _show_quick();
    void _watch_window();
    void _update_on_screen();
    bool _covered() const;

    QPointer<QWidget> _watched_widget;
    QPointer<QWindow> _watched_window;
    island::WindowCover *_cover = nullptr;

    std::unique_ptr<IslandDiorama> _diorama;
    QQuickWidget *_quick = nullptr;
    std::unique_ptr<island::QuickScene> _scene;
};

// `zelmora --island-only [--window | --phone]`: the island alone, full screen
// (or in a desktop or phone-shaped window), picking the wide or narrow camera
// from the window's shape, with the frame clock at display rate. Needs a
// QApplication; returns the event loop's exit code.
int run_island_only(const QStringList &arguments);
