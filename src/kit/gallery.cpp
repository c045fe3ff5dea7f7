/*
 * Builds named sample widgets, renders each into its own PNG, then stacks the pictures into one
 * sheet. entries() supplies names and makers, in_state() forces button looks that normally need a
 * user, and stage() sets a widget on a card-coloured page of fixed width. render() handles one
 * page at a time and stops at the first file it cannot write. The pictures stay in memory until
 * the end, since the sheet's height is their sum.
 */
#include "kit/gallery.h"

#include <QDir>
#include <QSaveFile>
#include <QPainter>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "kit/kit_check.h"
#include "kit/ui_kit.h"

namespace {

// Pairs a file name, without folder or extension, with the function that makes the widget. Nothing
// is built while the list is put together; render() calls make later, once the fonts are
// installed.
struct Entry {
    QString name;
    std::function<QWidget *()> make;
};

// The widget on the card's colour with room around it for the shadow, as it
// stands on a screen.
std::unique_ptr<QWidget> stage(QWidget *content, int width)
{
    // The page takes the content over through its layout, so dropping the returned pointer frees
    // both and a maker's result needs no delete.
    auto page = std::make_unique<RoundedPanel>(UIKit::panel_style(UIKit::CARD_BG, 0, false, 24));
    page->content()->addWidget(content);
    // The width is fixed before adjustSize(), so the height is worked out for text wrapped at that
    // width.
    page->setFixedWidth(width);
    page->adjustSize();
    return page;
}

KitButton *in_state(KitButton *b, KitButton::State state)
{
    switch (state) {
    case KitButton::State::hovered:
        // No pointer is needed: QWidget::underMouse() reports this attribute, so setting it by
        // hand imitates hovering.
        b->setAttribute(Qt::WA_UnderMouse, true);
        break;
    case KitButton::State::pressed:
        // setDown() changes the look alone; it emits neither pressed() nor clicked().
        b->setDown(true);
        break;
    case KitButton::State::disabled:
        b->setEnabled(false);
        break;
    case KitButton::State::normal:
        break;
    }
    return b;
}

QList<Entry> entries()
{
    // The order here is the order on the sheet. Names must differ from one another and from
    // "gallery", or a later file would replace an earlier one.
    QList<Entry> list;
    list.append({"label", [] { return UIKit::label(QStringLiteral("Обычная надпись: ёжик, щука, эхо"), FontRole::body, UIKit::INK); }});
    list.append({"label_bold", [] { return UIKit::label(QStringLiteral("Жирная надпись с обводкой"), FontRole::title, UIKit::INK, true); }});
    // QColor ignores the alpha bits of a plain RGB number, so six hex digits give an opaque
    // colour.
    list.append({"label_bold_56", [] { return UIKit::label(QStringLiteral("ЗЕЛЬМОРА"), FontRole::display, QColor(0x2e4a56), true); }});
    list.append({"header", [] { return UIKit::header(QStringLiteral("Дела на сегодня")); }});
    list.append({"body", [] {
                     return UIKit::body(QStringLiteral("Длинный текст переносится по словам, а слишком длинное "
                                                       "слово Превысокомногорассмотрительствующий разбивается."));
                 }});
    // The file names (and captions) keep the kinds' words; "other" is the
    // plain kind.
    const std::pair<const char *, ButtonKind> kinds[] = {
        {"primary", ButtonKind::primary}, {"accent", ButtonKind::accent}, {"amber", ButtonKind::amber},
        {"cool", ButtonKind::cool},       {"school", ButtonKind::school}, {"lilac", ButtonKind::lilac},
        {"neutral", ButtonKind::neutral}, {"other", ButtonKind::plain},
    };
    for (const auto &[word, button_kind] : kinds) {
        const QString k = QString::fromLatin1(word);
        const ButtonKind kind = button_kind;
        // The word k ends the file name and also appears in the caption: "amber" gives
        // button_amber.png. Both captures are by value because the maker runs after this loop has
        // ended.
        list.append({"button_" + k, [k, kind] { return UIKit::button(QStringLiteral("Кнопка «%1»").arg(k), kind, nullptr); }});
    }
    const std::pair<const char *, KitButton::State> states[] = {
        {"hovered", KitButton::State::hovered},
        {"pressed", KitButton::State::pressed},
        {"disabled", KitButton::State::disabled},
    };
    for (const auto &[name, state] : states) {
        const KitButton::State st = state;
        list.append({QStringLiteral("button_primary_%1").arg(QLatin1String(name)),
                     [st] { return in_state(UIKit::button(QStringLiteral("Отправить"), ButtonKind::primary, nullptr), st); }});
    }
    list.append({"chip", [] { return UIKit::chip(QStringLiteral("Звёзды: 12"), UIKit::AMBER, UIKit::INK_ON_AMBER); }});
    list.append({"chip_icon", [] {
                     return UIKit::chip(QStringLiteral("12"), UIKit::AMBER, UIKit::INK_ON_AMBER, FontRole::compact, UIKit::star_icon());
                 }});
    list.append({"captioned_chip", [] {
                     return UIKit::captioned_chip(UIKit::chip(QStringLiteral("24"), UIKit::AMBER, UIKit::INK_ON_AMBER,
                                                              FontRole::item, UIKit::star_icon(30)),
                                                  QStringLiteral("Дела"), UIKit::INK_ON_AMBER);
                 }});
    list.append({"status_pill", [] {
                     return UIKit::status_pill(QStringLiteral("ждёт родителя"), QColor(0xfbe3b5), UIKit::INK_ON_AMBER);
                 }});
    list.append({"field", [] { return UIKit::field(QStringLiteral("Имя ребёнка")); }});
    list.append({"field_filled", [] {
                     KitField *f = UIKit::field(QStringLiteral("Пароль"), true);
                     f->setText(QStringLiteral("секрет"));
                     return f;
                 }});
    list.append({"number_field", [] { return UIKit::number_field(20000); }});
    list.append({"option", [] {
                     KitOption *o = UIKit::option();
                     o->addItems({QStringLiteral("Каждый день"), QStringLiteral("Каждую неделю")});
                     return o;
                 }});
    list.append({"check", [] { return UIKit::check(QStringLiteral("Запомнить вход на этом устройстве"), false, nullptr); }});
    list.append({"check_on", [] { return UIKit::check(QStringLiteral("Запомнить вход на этом устройстве"), true, nullptr); }});
    list.append({"text_area", [] { return UIKit::text_area(QStringLiteral("Каждое дело с новой строки")); }});
    list.append({"hline", [] { return UIKit::hline(); }});
    list.append({"spacer", [] { return UIKit::spacer(30); }});
    list.append({"tab_bar", [] {
                     // tab_bar() returns more than a widget; the page takes only its track member.
                     return UIKit::tab_bar({QStringLiteral("Дети"), QStringLiteral("Дела"), QStringLiteral("Награды"),
                                            QStringLiteral("Школа")},
                                           nullptr)
                         .track;
                 }});
    list.append({"star_icon", [] { return UIKit::star_icon(48.0); }});
    list.append({"check_icon", [] { return UIKit::check_icon(48.0); }});
    list.append({"icon_row", [] {
                     return UIKit::icon_row(UIKit::check_icon(), QStringLiteral("Помыть посуду"), FontRole::body, UIKit::INK, true);
                 }});
    list.append({"panel", [] {
                     auto *p = new RoundedPanel(UIKit::panel_style(UIKit::lightened(UIKit::GREEN, 0.28), 24, true, 26));
                     p->content()->addWidget(UIKit::label(QStringLiteral("Панель с тенью"), FontRole::title, UIKit::INK_ON_GREEN, true, true));
                     return p;
                 }});
    return list;
}

// The image as a PNG file, written whole or not at all.
bool save_png(const QImage &image, const QString &file)
{
    // QSaveFile writes to a temporary file that commit() moves into place. If an earlier step
    // fails, commit() is not reached and a file already there under this name keeps its content.
    QSaveFile out(file);
    return out.open(QIODevice::WriteOnly) && image.save(&out, "PNG") && out.commit();
}

} // namespace

zelmora::Result<QStringList> Gallery::render(const QString &dir)
{
    // mkpath() also makes missing parent folders, and succeeds when the folder already exists.
    if (!QDir().mkpath(dir))
        return zelmora::Error{QStringLiteral("mkdir"), QStringLiteral("cannot create %1").arg(dir)};
    // Must come before the makers run, so that widgets are measured and drawn with the kit's
    // fonts.
    UIKit::install_fonts();

    QStringList written;
    QList<QImage> shots;
    for (const Entry &e : entries()) {
        const auto page = stage(e.make(), 560);
        const QImage img = page->grab().toImage();
        const QString file = QDir(dir).filePath(e.name + QStringLiteral(".png"));
        // An error returns at once: PNGs already written stay in the folder, but their names are
        // not returned and no sheet is made.
        if (!save_png(img, file))
            return zelmora::Error{QStringLiteral("write"), QStringLiteral("cannot write %1").arg(file)};
        written << file;
        shots << img;
    }

    // Pictures are stacked without gaps: heights of 100 and 60 make a sheet 160 high, with the
    // second picture drawn at y = 100.
    int height = 0;
    for (const QImage &s : shots)
        height += s.height();
    QImage sheet(560, height, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(UIKit::CARD_BG);
    QPainter p(&sheet);
    int y = 0;
    for (const QImage &s : shots) {
        p.drawImage(0, y, s);
        y += s.height();
    }
    // Painting has to be finished before the sheet is encoded.
    p.end();
    const QString all = QDir(dir).filePath(QStringLiteral("gallery.png"));
    if (!save_png(sheet, all))
        return zelmora::Error{QStringLiteral("write"), QStringLiteral("cannot write %1").arg(all)};
    written << all;
    return written;
}
