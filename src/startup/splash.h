#pragma once

// The boot splash: the first scene of the app. It shows the splash image on
// a sky background, runs one update check in "boot" mode within a budget,
// shows a status line and a progress bar while a pack downloads, asks for
// the boot mount, then loads the application scene in the background and
// hands over to it under a short fade. When the application scene cannot be
// started from a mounted pack it reports the failure and asks the user to
// restart, which brings the previous version back.
//
// It runs before the language service and carries its own texts.

#include <QColor>
#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "common/result.h"
#include "startup/scene_loader.h"

class BootUpdates;
#include <QProgressBar>
class QPropertyAnimation;



namespace boot {

// The splash's texts of one language.
struct SplashTexts {
    QString checking;
    QString downloading; // "%d" the percentage, "%%" a percent sign
    QString failed;
};

// "ru", "en" or "de"; anything else gives the Russian texts.
SplashTexts splash_texts(const QString &language);
// The downloading text of a language with the percentage filled in.
QString downloading_text(const QString &language, int percent);
// The language saved in `settings_file` ("language.json"): its "language"
// in text form when that is "ru", "en" or "de", else "ru".
QString saved_language(const QString &settings_file);
// 100 * received / total cut toward zero and kept within 0..100; -1 when the
// report is to be ignored (total 0 or less).
int progress_percent(qint64 received, qint64 total);

// The status line: centred text, wrapped at word boundaries, drawn with an
// opacity of its own (so it fades inside the splash, which fades as a whole).
class StatusLine : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE set_opacity)
public:
    explicit StatusLine(QWidget *parent = nullptr);
    QString text() const { return _text; }
    void set_text(const QString &text);
    double opacity() const { return _opacity; }
    void set_opacity(double opacity);
    // Height the text needs at the current width.
    int text_height() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    double _opacity = 0.0;
};

} // namespace boot

class Boot : public QObject {
    Q_OBJECT
public:
    static constexpr double SKY_R = 0.73, SKY_G = 0.87, SKY_B = 0.91;
    static constexpr const char *INK = "#2e4a56";
    static constexpr const char *BAR_FILL = "#6dbb72";
    static constexpr qint64 BUDGET_MSEC = 10000;
    // The splash stands at least this long after the process started. A
    // check that ends sooner goes on to the mount and the application's
    // start-up at once, under the splash, so that the fade can start at
    // this age with the application's first frames already drawn.
    static constexpr qint64 MIN_LOGO_MSEC = 1200;
    static constexpr qint64 SLOW_CHECK_MSEC = 800;
    static constexpr int FADE_MSEC = 300;
    static constexpr int HANDOVER_FRAMES = 3;
    static constexpr const char *SPLASH = "boot/splash.png";
    // The named flag that a preview tool sets on the splash object
    // (setProperty(PREVIEW, true)): display only.
    static constexpr const char *PREVIEW = "preview";

    enum class Phase { Idle, Preview, Waiting, Loading, HandOver, Fading, Done, Failed };
    Q_ENUM(Phase)

    // Milliseconds since the process started; tests pass their own.
    using Clock = std::function<qint64()>;

    // `updates` may be null (no update service). The splash lives in
    // `window` as its top overlay.
    Boot(SceneWindow *window, BootUpdates *updates, Clock clock = {}, QObject *parent = nullptr);
    ~Boot() override;

    static QColor sky();

    // Starts the splash: language, display, then the check or the hand-over.
    void start();

    Phase phase() const { return _phase; }
    QString language() const { return _language; }
    // The splash display; null once it has been removed.
    QWidget *ui() const { return _ui; }
    boot::StatusLine *label() const { return _label; }
    QProgressBar *bar() const { return _bar; }
    // Frames the application scene has stood under the splash so far: at
    // least HANDOVER_FRAMES, and after a check that ended early until
    // MIN_LOGO_MSEC since the process started.
    int handover_frames() const { return _handover_frames; }

signals:
    void phase_changed(Boot::Phase phase);

private:
    QString _saved_language() const;
    void _build_ui();
    void _run_check();
    void _on_check_ended();
    void _on_progress(qint64 received, qint64 total);
    void _on_frame(double dt);
    bool _wait_step();
    void _end_wait();
    void _open_app();
    void _take_scene(const zelmora::Result<SceneDescription> &scene);
    void _fail();
    void _ordinary_scene_change();
    void _start_fade();
    void _set_phase(Phase phase);
    void _fade_label_in();

    SceneWindow *_window;
    QPointer<BootUpdates> _updates;
    Clock _clock;
    Phase _phase = Phase::Idle;
    QString _language = QStringLiteral("ru");
    QPointer<QWidget> _ui;
    QPointer<boot::StatusLine> _label;
    QPointer<QProgressBar> _bar;
    QPointer<QPropertyAnimation> _label_fade;
    QPointer<QPropertyAnimation> _ui_fade;
    bool _check_ended = false;
    bool _label_faded_in = false;
    qint64 _wait_start = 0;
    // Process age before which the hand-over does not start the fade.
    qint64 _fade_not_before = 0;
    int _handover_frames = 0;
    QFuture<zelmora::Result<SceneDescription>> _loading;
};
