// Draws the app's own artwork: the boot splash image (an island under a sun
// with the wordmark) and the developer's logo for the about page. Built and
// run by scripts/draw-artwork; the PNG files it writes are committed.
//
//   draw-artwork SPLASH.png LOGO.png FONT_BOLD.ttf

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>

namespace {

// Alternates outer and inner radius over 2 * points corners. With 5 points that is 10 corners, 36
// degrees apart.
QPainterPath star_path(QPointF centre, double outer, double inner, int points = 5)
{
    QPainterPath path;
    for (int i = 0; i < points * 2; ++i) {
        const double r = (i % 2 == 0) ? outer : inner;
        // Starts at -90 degrees, which is straight up because y grows downwards. Multiplying by
        // M_PI first keeps the division in floating point.
        const double a = -M_PI / 2 + i * M_PI / points;
        const QPointF p(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

// Here `at` is the middle of the flat bar's top edge, not the cloud's centre. The pen stays off
// and the brush stays white afterwards, so callers set their own brush before drawing on.
void cloud(QPainter &p, QPointF at, double s)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawEllipse(at + QPointF(-60 * s, 0), 55 * s, 38 * s);
    p.drawEllipse(at + QPointF(0, -22 * s), 70 * s, 55 * s);
    p.drawEllipse(at + QPointF(62 * s, 4 * s), 52 * s, 36 * s);
    // The corner radius is half the bar's height, which makes its ends full half circles.
    p.drawRoundedRect(QRectF(at.x() - 110 * s, at.y(), 220 * s, 38 * s), 19 * s, 19 * s);
}

// The trunk reaches 2 * s below `foot`, so it looks planted. The crown must come second: it spans
// 174 * s to 50 * s above the foot and hides the top 20 * s of the trunk.
void tree(QPainter &p, QPointF foot, double s)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#8a5a3c"));
    p.drawRoundedRect(QRectF(foot.x() - 9 * s, foot.y() - 70 * s, 18 * s, 72 * s), 8 * s, 8 * s);
    QRadialGradient crown(foot + QPointF(-18 * s, -120 * s), 80 * s);
    crown.setColorAt(0, QColor("#7fcf74"));
    crown.setColorAt(1, QColor("#3f8f4c"));
    p.setBrush(crown);
    p.drawEllipse(foot + QPointF(0, -112 * s), 58 * s, 62 * s);
}

// Paints back to front on a fixed 1024 by 1024 canvas, so the order of the blocks decides what
// covers what.
QImage draw_splash(const QString &family)
{
    QImage image(1024, 1024, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without this fill, noise would show around the
    // artwork.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // Sun with a soft halo.
    QRadialGradient halo(QPointF(780, 230), 170);
    halo.setColorAt(0, QColor(255, 226, 130, 200));
    // Same colour at zero alpha, reached exactly at the ellipse's radius of 170, so the halo fades
    // out without a visible edge.
    halo.setColorAt(1, QColor(255, 226, 130, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(QPointF(780, 230), 170, 170);
    p.setBrush(QColor("#ffd45c"));
    p.drawEllipse(QPointF(780, 230), 82, 82);

    cloud(p, QPointF(260, 250), 1.0);
    cloud(p, QPointF(610, 390), 0.7);

    // Water, sand and grass: three stacked ellipses make the island.
    p.setBrush(QColor(120, 196, 222, 220));
    // Each later ellipse is smaller and sits 30 higher. The bottoms fall at 810, 760 and 712,
    // which leaves a rim of water and sand showing in front.
    p.drawEllipse(QPointF(512, 690), 420, 120);
    p.setBrush(QColor("#f1d7a2"));
    p.drawEllipse(QPointF(512, 660), 330, 100);
    QLinearGradient grass(QPointF(0, 560), QPointF(0, 700));
    grass.setColorAt(0, QColor("#9ddb74"));
    grass.setColorAt(1, QColor("#5faa52"));
    p.setBrush(grass);
    p.drawEllipse(QPointF(512, 630), 300, 82);

    // The house: walls, roof, door and a round window.
    p.setBrush(QColor("#f7efe3"));
    p.drawRoundedRect(QRectF(420, 470, 190, 150), 18, 18);
    QPainterPath roof;
    roof.moveTo(395, 485);
    roof.lineTo(515, 372);
    roof.lineTo(635, 485);
    roof.closeSubpath();
    p.setBrush(QColor("#e2705f"));
    // A pen in the fill colour with round joins softens the roof's corners and widens it by 11
    // pixels on each side.
    p.setPen(QPen(QColor("#e2705f"), 22, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(roof);
    // Without this the door and windows would get the roof's thick red outline.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#a86b4c"));
    p.drawRoundedRect(QRectF(492, 540, 48, 80), 22, 22);
    p.setBrush(QColor("#8fd0ea"));
    p.drawEllipse(QPointF(570, 530), 20, 20);
    p.drawEllipse(QPointF(455, 530), 20, 20);

    tree(p, QPointF(330, 630), 1.0);
    tree(p, QPointF(700, 640), 0.8);

    // A gold star over the roof: the reward the app is about.
    p.setBrush(QColor("#f4c13d"));
    p.setPen(QPen(QColor("#d99a1e"), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(star_path(QPointF(515, 300), 56, 24));

    // The wordmark.
    QFont font(family);
    font.setPixelSize(120);
    font.setBold(true);
    p.setFont(font);
    QPainterPath word;
    const QString text = QStringLiteral("Zelmora");
    // Measures the word to centre it on x = 512; the 900 below is the text's baseline, not its
    // top.
    const double w = QFontMetricsF(font).horizontalAdvance(text);
    word.addText(QPointF(512 - w / 2, 900), font, text);
    // The outline goes first: the fill then covers its inner half, leaving about 7 pixels of white
    // around the letters.
    p.setPen(QPen(QColor(255, 255, 255, 230), 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(word);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#2e4a56"));
    p.drawPath(word);
    p.end();
    return image;
}

// The word starts at a fixed x of 250, 30 pixels right of the badge, and is not measured. A wider
// font or longer text must still fit the 760 pixel canvas.
QImage draw_logo(const QString &family)
{
    QImage image(760, 240, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // A rounded badge with a star.
    QLinearGradient badge(QPointF(0, 20), QPointF(0, 220));
    badge.setColorAt(0, QColor("#7fd08a"));
    badge.setColorAt(1, QColor("#3f9a5a"));
    p.setPen(Qt::NoPen);
    p.setBrush(badge);
    p.drawRoundedRect(QRectF(20, 20, 200, 200), 52, 52);
    p.setBrush(QColor(255, 255, 255, 60));
    // This pale ellipse stays within the badge's rounded corners, so no clipping is needed.
    p.drawEllipse(QPointF(120, 190), 90, 26);
    p.setBrush(QColor("#ffd45c"));
    p.setPen(QPen(QColor("#e0a526"), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(star_path(QPointF(120, 112), 70, 30));

    QFont font(family);
    font.setPixelSize(104);
    font.setBold(true);
    QPainterPath word;
    word.addText(QPointF(250, 158), font, QStringLiteral("Zelmora"));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#2e4a56"));
    p.drawPath(word);
    p.end();
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    // Must exist before any font is loaded. It also removes Qt's own options from argc and argv,
    // so the check below counts only the remaining arguments.
    QGuiApplication app(argc, argv);
    if (argc < 4) {
        std::fputs("usage: draw-artwork SPLASH.png LOGO.png FONT_BOLD.ttf\n", stderr);
        return 2;
    }
    const int id = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[3]));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    // A font that fails to load gives id -1 and an empty list, and drawing goes on with "Sans".
    const QString family = families.value(0, QStringLiteral("Sans"));
    // The file suffix selects the image format. The splash is written before the logo, so it
    // remains on disk if the logo's save fails and the exit code is 1.
    if (!draw_splash(family).save(QString::fromLocal8Bit(argv[1])))
        return 1;
    if (!draw_logo(family).save(QString::fromLocal8Bit(argv[2])))
        return 1;
    return 0;
}
