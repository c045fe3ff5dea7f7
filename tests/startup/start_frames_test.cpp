// The real zelmora binary on the display (Xvfb in the tests): the frames the
// display shows from the splash's first frame until the first screen has
// stood for a while are taken from the screen as fast as they can be read,
// and none of them may be black. A black frame there is a window presented
// with nothing drawn into it (it was seen between the splash image and the
// first screen).

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int WINDOW_W = 540;
constexpr int WINDOW_H = 960;

enum class Frame { Other, Splash, Black };

// The share of sampled pixels matching `test`, over the window's area.
template <typename Test>
double share(const QImage &image, Test test)
{
    int hits = 0;
    int all = 0;
    for (int y = 4; y < image.height(); y += 12) {
        for (int x = 4; x < image.width(); x += 12) {
            ++all;
            if (test(QColor(image.pixel(x, y))))
                ++hits;
        }
    }
    return all ? double(hits) / all : 0.0;
}

Frame classify(const QImage &image)
{
    // The splash's sky, (0.73, 0.87, 0.91), around its image.
    const double sky = share(image, [](const QColor &c) {
        return qAbs(c.red() - 186) < 6 && qAbs(c.green() - 222) < 6 && qAbs(c.blue() - 232) < 6;
    });
    const double black = share(image, [](const QColor &c) { return qMax(c.red(), qMax(c.green(), c.blue())) < 24; });
    if (black > 0.5)
        return Frame::Black;
    return sky > 0.3 ? Frame::Splash : Frame::Other;
}

struct Recording {
    int frames = 0; // taken from the splash's first frame on
    int splash_frames = 0;
    QList<int> black_at; // frame numbers of the black ones (saved in shots/start)
    bool ready = false;  // the update service's healthy report was seen
};

// Starts the client, takes frames until its first screen has stood for
// `after_ready_ms`, then ends it.
Recording record_start(int after_ready_ms)
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
    // Nothing listens there: the boot check fails at once, as offline.
    env.insert(QStringLiteral("ZELMORA_UPDATES_TEST_BASE"), QStringLiteral("http://127.0.0.1:9/v2/"));
    QProcess client;
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QStringLiteral(ZELMORA_CLIENT),
                 {QStringLiteral("-geometry"), QStringLiteral("%1x%2+0+0").arg(WINDOW_W).arg(WINDOW_H)});
    Recording rec;
    if (!client.waitForStarted(10000))
        return rec;
    QScreen *screen = QGuiApplication::primaryScreen();
    QElapsedTimer since_start;
    since_start.start();
    QElapsedTimer since_ready;
    QByteArray out;
    bool splash_seen = false;
    while (client.state() == QProcess::Running && since_start.elapsed() < 30000) {
        client.waitForReadyRead(0);
        out += client.readAll();
        if (!rec.ready && out.contains("[UpdateGuard] ready")) {
            rec.ready = true;
            since_ready.start();
        }
        if (rec.ready && since_ready.elapsed() > after_ready_ms)
            break;
        const QImage image = screen->grabWindow(0, 0, 0, WINDOW_W, WINDOW_H).toImage();
        const Frame frame = classify(image);
        splash_seen = splash_seen || frame == Frame::Splash;
        if (!splash_seen)
            continue;
        ++rec.frames;
        if (frame == Frame::Splash)
            ++rec.splash_frames;
        if (frame == Frame::Black) {
            rec.black_at.append(rec.frames);
            const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/shots/start");
            QDir().mkpath(dir);
            image.save(QStringLiteral("%1/black-frame-%2.png").arg(dir).arg(rec.frames));
        }
    }
    client.kill();
    client.waitForFinished();
    return rec;
}

TEST(StartFrames, NoBlackFrameFromTheSplashToTheFirstScreen)
{
    ASSERT_TRUE(QGuiApplication::primaryScreen());
    // Three starts: the black frame came in two of three.
    for (int run = 0; run < 3; ++run) {
        const Recording rec = record_start(1500);
        ASSERT_TRUE(rec.ready) << "run " << run << ": the client never reported its first screen";
        ASSERT_GT(rec.splash_frames, 0) << "run " << run;
        EXPECT_GT(rec.frames, rec.splash_frames) << "run " << run << ": the first screen never showed";
        EXPECT_TRUE(rec.black_at.isEmpty())
            << "run " << run << ": " << rec.black_at.size() << " black of " << rec.frames << " frames, first at "
            << rec.black_at.value(0);
        std::cout << "run " << run << ": " << rec.frames << " frames, " << rec.splash_frames << " of the splash\n";
    }
}

} // namespace
