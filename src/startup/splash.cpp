#include "startup/splash.h"

#include "platform/data_dir.h"
#include "platform/frame_clock.h"
#include "platform/json_util.h"
#include "platform/resource_tree.h"
#include "startup/boot_updates.h"
#include "startup/process_clock.h"
#include "startup/scene_loader.h"
#include "startup/startup_log.h"

#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QResizeEvent>

namespace boot {

SplashTexts splash_texts(const QString &language)
{
    if (language == QLatin1String("en"))
        return {QStringLiteral("Checking for updates…"), QStringLiteral("Downloading update… %d%%"),
                QStringLiteral("The update could not open. Close the app and open it again to return to "
                               "the previous version.")};
    if (language == QLatin1String("de"))
        return {QStringLiteral("Suche nach Updates…"), QStringLiteral("Update wird geladen… %d%%"),
                QStringLiteral("Das Update ließ sich nicht öffnen. Schließen Sie die App und öffnen Sie sie "
                               "erneut, dann kehrt die vorige Version zurück.")};
    return {QStringLiteral("Проверяем обновления…"), QStringLiteral("Загружаем обновление… %d%%"),
            QStringLiteral("Обновление не открылось. Закройте приложение и откройте снова — вернётся "
                           "прошлая версия.")};
}

QString downloading_text(const QString &language, int percent)
{
    QString text = splash_texts(language).downloading;
    text.replace(QLatin1String("%d"), QString::number(percent));
    text.replace(QLatin1String("%%"), QLatin1String("%"));
    return text;
}

QString saved_language(const QString &settings_file)
{
    QFile file(settings_file);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("ru");
    const auto object = platform::json::parse_object(file.readAll());
    if (!object)
        return QStringLiteral("ru");
    const QString code = platform::json::text_of(object->value(QStringLiteral("language")));
    if (code == QLatin1String("ru") || code == QLatin1String("en") || code == QLatin1String("de"))
        return code;
    return QStringLiteral("ru");
}

int progress_percent(qint64 received, qint64 total)
{
    if (total <= 0)
        return -1;
    // Whole-number division cuts toward zero, as the fraction rule asks;
    // 128-bit so that 100 * received cannot overflow.
    const __int128 percent = (__int128(100) * received) / total;
    return int(qBound<__int128>(0, percent, 100));
}

StatusLine::StatusLine(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = font();
    f.setPixelSize(26);
    setFont(f);
}

void StatusLine::set_text(const QString &text)
{
    _text = text;
    update();
}

void StatusLine::set_opacity(double opacity)
{
    _opacity = qBound(0.0, opacity, 1.0);
    update();
}

int StatusLine::text_height() const
{
    return fontMetrics()
        .boundingRect(QRect(0, 0, qMax(1, width()), 100000), Qt::AlignHCenter | Qt::TextWordWrap, _text)
        .height();
}

void StatusLine::paintEvent(QPaintEvent *)
{
    if (_opacity <= 0.0 || _text.isEmpty())
        return;
    QPainter painter(this);
    painter.setOpacity(_opacity);
    painter.setPen(QColor(QString::fromLatin1(Boot::INK)));
    painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, _text);
}

namespace {

// The splash display: sky, the image scaled to fit and centred, and the
// column of status line and bar anchored at the bottom centre.
class SplashView : public QWidget {
public:
    SplashView(StatusLine *label, QProgressBar *bar)
        : _label(label), _bar(bar)
    {
        setObjectName(QStringLiteral("boot_splash"));
        // It paints every pixel of its rectangle (sky, then the image), so
        // nothing beneath it needs painting, and the island beneath it does
        // not draw while it stands opaque.
        setAttribute(Qt::WA_OpaquePaintEvent);
        if (const auto bytes = platform::ResourceTree::read(QString::fromLatin1(Boot::SPLASH)))
            _image.loadFromData(*bytes);
        label->setParent(this);
        bar->setParent(this);
    }

    // The column spans 520 px around the centre, from 170 px to 90 px above
    // the bottom edge: the bar (22 px) at its foot, the status line 14 px
    // above it. A text longer than the room left grows upward.
    void relayout()
    {
        const int left = width() / 2 - 260;
        const int bar_top = height() - 90 - 22;
        _bar->setGeometry(left, bar_top, 520, 22);
        _label->resize(520, qMax(1, _label->height()));
        const int room = bar_top - 14 - (height() - 170);
        const int needed = qMax(room, _label->text_height());
        _label->setGeometry(left, bar_top - 14 - needed, 520, needed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Boot::sky());
        if (_image.isNull())
            return;
        // The image is scaled once per size: the splash is painted again on
        // every frame of its fade, where a smooth scaling of the full image
        // each time would make those frames long.
        const QSize fitted = _image.size().scaled(size(), Qt::KeepAspectRatio);
        if (_fitted.size() != fitted)
            _fitted = _image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        painter.drawImage(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), _fitted);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        relayout();
    }

private:
    StatusLine *_label;
    QProgressBar *_bar;
    QImage _image;
    QImage _fitted;
};

} // namespace
} // namespace boot

Boot::Boot(SceneWindow *window, BootUpdates *updates, Clock clock, QObject *parent)
    : QObject(parent), _window(window), _updates(updates), _clock(std::move(clock))
{
    if (!_clock)
        _clock = &boot::msec_since_process_start;
}

Boot::~Boot()
{
    if (_ui)
        _ui->deleteLater();
}

QColor Boot::sky()
{
    return QColor::fromRgbF(float(SKY_R), float(SKY_G), float(SKY_B), 1.0f);
}

QString Boot::_saved_language() const
{
    return boot::saved_language(platform::DataDir::path(QStringLiteral("language.json")));
}

void Boot::_build_ui()
{
    auto *label = new boot::StatusLine;
    label->setObjectName(QStringLiteral("boot_status"));
    label->set_text(boot::splash_texts(_language).checking);
    label->set_opacity(0.0);

    auto *bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("boot_bar"));
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedHeight(22);
    bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: 11px;"
                                      " background: rgba(255, 255, 255, 140); }"
                                      "QProgressBar::chunk { border-radius: 11px; background: %1; }")
                           .arg(QString::fromLatin1(BAR_FILL)));
    bar->hide();

    _label = label;
    _bar = bar;
    _ui = new boot::SplashView(label, bar);
    if (_window)
        _window->add_overlay(_ui);
}

void Boot::start()
{
    if (_phase != Phase::Idle)
        return;
    _language = _saved_language();
    _build_ui();
    if (property(PREVIEW).toBool()) {
        _set_phase(Phase::Preview);
        return;
    }
    connect(&platform::FrameClock::instance(), &platform::FrameClock::frame, this, &Boot::_on_frame);
    if (!_updates) {
        _open_app();
        return;
    }
    connect(_updates.data(), &BootUpdates::download_progress, this, &Boot::_on_progress);
    _set_phase(Phase::Waiting);
    _run_check();
    _wait_start = _clock();
    // The wait's first round runs at once; the rest run once per frame.
    if (!_wait_step())
        _end_wait();
}

void Boot::_run_check()
{
    connect(_updates.data(), &BootUpdates::check_ended, this, &Boot::_on_check_ended, Qt::UniqueConnection);
    _updates->start_boot_check();
}

void Boot::_on_check_ended()
{
    _check_ended = true;
}

void Boot::_on_progress(qint64 received, qint64 total)
{
    if (_phase != Phase::Waiting)
        return;
    const int percent = boot::progress_percent(received, total);
    if (percent < 0)
        return;
    _bar->setValue(percent);
    _bar->show();
    if (_label_fade)
        _label_fade->stop();
    _label->set_opacity(1.0);
    _label->set_text(boot::downloading_text(_language, percent));
}

// One round of the wait; false once it is over.
bool Boot::_wait_step()
{
    const qint64 now = _clock();
    if (now >= _wait_start + BUDGET_MSEC)
        return false;
    if (_check_ended) {
        // A check that ends early does not hold the mount and the client's
        // start-up back: they run under the splash, which still stands
        // until the minimum and only then fades.
        _fade_not_before = MIN_LOGO_MSEC;
        return false;
    }
    if (!_check_ended && !_label_faded_in && now - _wait_start > SLOW_CHECK_MSEC)
        _fade_label_in();
    return true;
}

void Boot::_fade_label_in()
{
    _label_faded_in = true;
    auto *fade = new QPropertyAnimation(_label.data(), "opacity", _label.data());
    fade->setDuration(FADE_MSEC);
    fade->setStartValue(_label->opacity());
    fade->setEndValue(1.0);
    _label_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void Boot::_end_wait()
{
    if (_updates) {
        disconnect(_updates.data(), &BootUpdates::download_progress, this, &Boot::_on_progress);
        _updates->mount_for_boot();
    }
    _open_app();
}

void Boot::_open_app()
{
    _set_phase(Phase::Loading);
    _loading = SceneLoader::load_in_background();
}

void Boot::_on_frame(double)
{
    switch (_phase) {
    case Phase::Waiting:
        if (!_wait_step())
            _end_wait();
        break;
    case Phase::Loading:
        if (_loading.isFinished())
            _take_scene(_loading.result());
        break;
    case Phase::HandOver:
        if (++_handover_frames >= HANDOVER_FRAMES && _clock() >= _fade_not_before)
            _start_fade();
        break;
    default:
        break;
    }
}

void Boot::_take_scene(const zelmora::Result<SceneDescription> &scene)
{
    _loading = {};
    SceneInstance instance;
    if (scene.ok())
        instance = SceneLoader::instantiate(scene.value());
    if (!instance.logic) {
        // A root without its behaviour counts as a missing scene.
        if (!scene.ok())
            qCWarning(lc_startup).noquote() << "the application scene cannot be read:" << scene.error().detail;
        else
            qCWarning(lc_startup).noquote() << "the application scene's root" << scene.value().root
                                            << "names no client class";
        instance = {};
        if (_updates && _updates->pack_revision() > 0)
            _fail();
        else
            _ordinary_scene_change();
        return;
    }
    if (_window)
        _window->set_current_scene(std::move(instance));
    _handover_frames = 0;
    _set_phase(Phase::HandOver);
}

void Boot::_fail()
{
    _updates->report_failed();
    _bar->hide();
    if (_label_fade)
        _label_fade->stop();
    _label->set_text(boot::splash_texts(_language).failed);
    _label->set_opacity(1.0);
    // The longer text may need more lines than the column's room.
    if (_ui)
        static_cast<boot::SplashView *>(_ui.data())->relayout();
    _set_phase(Phase::Failed);
}

void Boot::_ordinary_scene_change()
{
    // The plain change: read the scene here and show whatever it makes, a
    // bare root included. When even that cannot be read the splash stays.
    const auto scene = SceneLoader::load();
    if (!scene.ok())
        qCWarning(lc_startup).noquote() << "the installed scene cannot be read either:" << scene.error().detail;
    if (!scene.ok() || !_window) {
        _set_phase(Phase::Done);
        return;
    }
    _window->set_current_scene(SceneLoader::instantiate(scene.value()));
    if (_ui)
        _ui->deleteLater();
    _set_phase(Phase::Done);
}

void Boot::_start_fade()
{
    _set_phase(Phase::Fading);
    auto *effect = new QGraphicsOpacityEffect(_ui.data());
    effect->setOpacity(1.0);
    _ui->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(FADE_MSEC);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, [this] {
        if (_ui)
            _ui->deleteLater();
        _set_phase(Phase::Done);
    });
    _ui_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void Boot::_set_phase(Phase phase)
{
    if (_phase == phase)
        return;
    _phase = phase;
    emit phase_changed(phase);
}
