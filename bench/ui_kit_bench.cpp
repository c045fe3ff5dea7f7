// Builds, lays out and paints one screen of 60 widgets, made by the UI kit
// and, side by side, by plain Qt widgets of the same kinds. Screens are
// rebuilt on every change of state, so this is the cost that counts; the
// kit should stay within twice the plain screen.
#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <memory>

#include "kit/ui_kit.h"

namespace {

constexpr int WIDTH = 540;

// Lays the screen out at the fixed width and its hinted height, without ever showing it. The
// canvas is cleared first because it still holds the screen before; DrawChildren alone leaves out
// the screen's own background.
void finish(QWidget &screen, QImage &canvas)
{
    screen.resize(WIDTH, screen.sizeHint().height());
    screen.layout()->activate();
    canvas.fill(Qt::transparent);
    screen.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
}

// 10 headers, 10 bodies, 15 buttons, 10 fields, 5 number fields, 5 chips,
// 5 pills: 60 widgets.
void kit_screen(QImage &canvas)
{
    // The layout hands each widget to the screen, which deletes them all on return, so tearing
    // down is part of the measured cost.
    QWidget screen;
    auto *col = new QVBoxLayout(&screen);
    col->setSpacing(14);
    for (int i = 0; i < 10; ++i) {
        col->addWidget(UIKit::header(QStringLiteral("Дела на сегодня")));
        col->addWidget(UIKit::body(QStringLiteral("Выбери дело и отправь его родителю, остров ждёт приключений")));
    }
    for (int i = 0; i < 15; ++i)
        col->addWidget(UIKit::button(QStringLiteral("Подтвердить"), ButtonKind::primary, [] {}));
    for (int i = 0; i < 10; ++i)
        col->addWidget(UIKit::field(QStringLiteral("Имя ребёнка")));
    for (int i = 0; i < 5; ++i) {
        col->addWidget(UIKit::number_field(10));
        col->addWidget(UIKit::chip(QStringLiteral("Звёзды: 12"), UIKit::AMBER, UIKit::INK_ON_AMBER));
        col->addWidget(UIKit::status_pill(QStringLiteral("ждёт родителя"), UIKit::AMBER, UIKit::INK_ON_AMBER));
    }
    finish(screen, canvas);
}

// The label has no parent yet; the caller must put it in a layout that belongs to a widget.
QLabel *plain_label(const QString &text, int px, bool wrap)
{
    auto *l = new QLabel(text);
    QFont f = l->font();
    f.setPixelSize(px);
    l->setFont(f);
    l->setWordWrap(wrap);
    return l;
}

QFrame *plain_chip(const QString &text)
{
    auto *frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(frame);
    row->addWidget(plain_label(text, 23, false));
    return frame;
}

// Mirrors kit_screen() in order, counts and texts. A change to one has to be made in the other
// too, or the ratio compares different work.
void plain_screen(QImage &canvas)
{
    QWidget screen;
    auto *col = new QVBoxLayout(&screen);
    col->setSpacing(14);
    for (int i = 0; i < 10; ++i) {
        col->addWidget(plain_label(QStringLiteral("Дела на сегодня"), 30, false));
        col->addWidget(plain_label(QStringLiteral("Выбери дело и отправь его родителю, остров ждёт приключений"), 24, true));
    }
    for (int i = 0; i < 15; ++i) {
        auto *b = new QPushButton(QStringLiteral("Подтвердить"));
        b->setMinimumHeight(76);
        // Does nothing, but gives each button a connection, to match the empty callback passed to
        // the kit's buttons.
        QObject::connect(b, &QPushButton::clicked, b, [] {});
        col->addWidget(b);
    }
    for (int i = 0; i < 10; ++i) {
        auto *f = new QLineEdit;
        f->setPlaceholderText(QStringLiteral("Имя ребёнка"));
        f->setMinimumHeight(70);
        col->addWidget(f);
    }
    for (int i = 0; i < 5; ++i) {
        auto *n = new QSpinBox;
        n->setRange(1, 10000);
        n->setValue(10);
        col->addWidget(n);
        col->addWidget(plain_chip(QStringLiteral("Звёзды: 12")));
        col->addWidget(plain_chip(QStringLiteral("ждёт родителя")));
    }
    finish(screen, canvas);
}

// One image serves all the benchmarks, so its 540 x 6000 x 4 bytes, about 13 MB, are allocated
// just once, on first use. Whatever lies below 6000 pixels is cut off.
QImage &canvas()
{
    static QImage img(WIDTH, 6000, QImage::Format_ARGB32_Premultiplied);
    return img;
}

void BM_KitScreen(benchmark::State &state)
{
    // Kept outside the loop so that loading isn't timed, and called in each benchmark because a
    // filter may run any of them alone.
    UIKit::install_fonts();
    for (auto _ : state)
        kit_screen(canvas());
}
BENCHMARK(BM_KitScreen)->Unit(benchmark::kMillisecond);

void BM_PlainQtScreen(benchmark::State &state)
{
    UIKit::install_fonts();
    for (auto _ : state)
        plain_screen(canvas());
}
BENCHMARK(BM_PlainQtScreen)->Unit(benchmark::kMillisecond);

// Both screens in turns, with the kit's cost over the plain one as a
// counter: the target is at most 2.
void BM_KitOverPlain(benchmark::State &state)
{
    UIKit::install_fonts();
    qint64 kit_ns = 0;
    qint64 plain_ns = 0;
    QElapsedTimer timer;
    // Taking turns within one iteration lets a slow spell of the machine fall on both sides alike.
    // Each start() resets the timer, so a reading covers one screen only.
    for (auto _ : state) {
        timer.start();
        kit_screen(canvas());
        kit_ns += timer.nsecsElapsed();
        timer.start();
        plain_screen(canvas());
        plain_ns += timer.nsecsElapsed();
    }
    // A ratio of the summed times, not a mean of ratios: 30 ms against 20 ms gives 1.5.
    state.counters["kit_over_plain"] = plain_ns > 0 ? double(kit_ns) / double(plain_ns) : 0.0;
}
BENCHMARK(BM_KitOverPlain)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // QApplication picks its platform plugin while it is constructed, so the variable must be set
    // before that. Offscreen needs no display; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
