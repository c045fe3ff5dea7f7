/*
 * Holds the current language and its dictionary as static state, and turns Russian source strings
 * into the text to show. initialize() restores the saved language, set_language() changes and
 * saves it, and both reload the dictionary. t() looks a string up by its Russian wording; format()
 * then passes the result to fill(), which puts values in place of printf-like marks. Nothing here
 * announces a change, so text already fetched has to be translated again.
 */
#include "kit/language_service.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSaveFile>
#include <cmath>

#include "kit/kit_log.h"
#include "platform/data_dir.h"
#include "platform/json_util.h"
#include "platform/resource_tree.h"

const QStringList AppI18n::LANGUAGES = {QStringLiteral("ru"), QStringLiteral("en"), QStringLiteral("de")};
// Stays one of LANGUAGES, because initialize() and set_language() check a code before storing it.
QString AppI18n::_language = QStringLiteral("ru");
QJsonObject AppI18n::_translations;

namespace {

// The two messages that carry a key issued by the family service; only
// their fixed prefix is translated.
const QString KEY_PREFIXES[] = {
    QStringLiteral("Ключ на 10 минут: "),
    QStringLiteral("Ключ для родителя на 10 минут: "),
};

QString settings_file()
{
    return platform::DataDir::path(QString::fromLatin1(AppI18n::SETTINGS_PATH));
}

// Floating-point values take the same JSON route as QJsonValue, so a number reads alike whether it
// came from JSON or from code.
QString text_form(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QJsonValue>())
        return platform::json::text_of(value.value<QJsonValue>());
    if (value.metaType().id() == QMetaType::Double || value.metaType().id() == QMetaType::Float)
        return platform::json::text_of(QJsonValue(value.toDouble()));
    return value.toString();
}

// A whole number for "%d": numbers are cut towards zero; anything else that
// does not read as a number keeps its text form.
std::optional<qint64> whole_number(const QVariant &value)
{
    QVariant v = value;
    if (v.metaType() == QMetaType::fromType<QJsonValue>())
        v = v.value<QJsonValue>().toVariant();
    bool ok = false;
    // Numeric text is accepted too: "12" gives 12, while 3.9 gives 3 and -3.9 gives -3.
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return static_cast<qint64>(std::trunc(d));
}

} // namespace

void AppI18n::initialize()
{
    QFile file(settings_file());
    if (file.open(QIODevice::ReadOnly)) {
        if (const auto obj = platform::json::parse_object(file.readAll())) {
            // A missing member counts as "ru"; a number or any other code
            // leaves the language as it is.
            const QJsonValue code = obj->value(QStringLiteral("language"));
            const QString next = code.isUndefined() ? QStringLiteral("ru") : code.toString();
            if (code.isUndefined() || (code.isString() && LANGUAGES.contains(next)))
                _language = next;
        }
    }
    // Runs even when no settings could be read, so the dictionary matches _language in any case.
    _load_dictionary();
}

void AppI18n::set_language(const QString &next_language)
{
    if (!LANGUAGES.contains(next_language))
        return;
    _language = next_language;
    _load_dictionary();

    // Written whole through a temporary file, so a crash mid-write cannot
    // leave a half file behind; a failure only means the choice lasts for
    // this run.
    QJsonObject obj;
    obj.insert(QStringLiteral("language"), _language);
    QSaveFile file(settings_file());
    if (file.open(QIODevice::WriteOnly)) {
        // The result needs no check here: QSaveFile remembers a failed write and commit() then
        // returns false.
        file.write(QJsonDocument(obj).toJson(QJsonDocument::Compact));
        if (file.commit())
            return;
    }
    qCWarning(lc_kit).noquote() << "the language choice could not be saved, it lasts for this run:"
                                << file.errorString();
}

void AppI18n::cycle()
{
    const qsizetype i = LANGUAGES.indexOf(_language);
    // The remainder wraps the last language to the first: from "de", (2 + 1) % 3 = 0 gives "ru".
    set_language(LANGUAGES.at((i + 1) % LANGUAGES.size()));
}

QString AppI18n::language()
{
    return _language;
}

const QJsonObject &AppI18n::translations()
{
    return _translations;
}

void AppI18n::_load_dictionary()
{
    // Cleared first, so a missing or malformed file leaves t() falling back to Russian instead of
    // the previous language's strings.
    _translations = QJsonObject();
    if (_language == QLatin1String("ru"))
        return;
    const auto bytes = platform::ResourceTree::read(QStringLiteral("locales/%1.json").arg(_language));
    if (!bytes)
        return;
    if (const auto obj = platform::json::parse_object(*bytes))
        _translations = *obj;
}

QString AppI18n::t(const QString &source)
{
    if (_language == QLatin1String("ru"))
        return source;
    const auto exact = _translations.constFind(source);
    if (exact != _translations.constEnd())
        return platform::json::text_of(*exact);
    for (const QString &prefix : KEY_PREFIXES) {
        if (!source.startsWith(prefix))
            continue;
        // The dictionary stores these messages with "%s" where the issued key stands. For a source
        // ending in "AB12", fill() puts "AB12" into the translated template; with no entry, the
        // template is the Russian prefix itself and the source comes back unchanged.
        const QString key = prefix + QStringLiteral("%s");
        const auto entry = _translations.constFind(key);
        const QString templ = entry != _translations.constEnd() ? platform::json::text_of(*entry) : key;
        return fill(templ, {source.mid(prefix.size())});
    }
    return source;
}

QString AppI18n::format(const QString &source, const QVariantList &values)
{
    return fill(t(source), values);
}

// Works in a single pass, so percent signs inside inserted values are not read as marks. Values
// are used strictly in order, which means a translation must keep its marks in the order of the
// source; surplus values are ignored.
QString AppI18n::fill(const QString &templ, const QVariantList &values)
{
    QString out;
    out.reserve(templ.size() + 16);
    qsizetype next = 0;
    const qsizetype n = templ.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = templ.at(i);
        if (c != QLatin1Char('%') || i + 1 >= n) {
            out.append(c);
            continue;
        }
        if (templ.at(i + 1) == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            ++i;
            continue;
        }
        // %[0][width](s|d)
        qsizetype j = i + 1;
        const bool zero = templ.at(j) == QLatin1Char('0');
        if (zero)
            ++j;
        int width = 0;
        // The limit stops the number from overflowing: "%12345d" stops at 1234, finds "5" instead
        // of a letter, and is copied as plain text.
        while (j < n && templ.at(j).isDigit() && width < 1000)
            width = width * 10 + templ.at(j++).digitValue();
        if (j >= n || (templ.at(j) != QLatin1Char('s') && templ.at(j) != QLatin1Char('d'))) {
            out.append(c);
            continue;
        }
        // A mark with no value left stays visible as written.
        if (next >= values.size()) {
            out.append(templ.mid(i, j - i + 1));
            i = j;
            continue;
        }
        const QVariant &value = values.at(next++);
        QString piece;
        if (templ.at(j) == QLatin1Char('d')) {
            const auto number = whole_number(value);
            piece = number ? QString::number(*number) : text_form(value);
            // Zeros go between the sign and the digits: "%05d" with -42 gives "-0042", where plain
            // padding would give "00-42".
            if (number && zero && *number < 0 && piece.size() < width)
                piece = QLatin1Char('-') + piece.mid(1).rightJustified(width - 1, QLatin1Char('0'));
            else
                piece = piece.rightJustified(width, zero && number ? QLatin1Char('0') : QLatin1Char(' '));
        } else {
            piece = text_form(value).rightJustified(width, QLatin1Char(' '));
        }
        out.append(piece);
        // Leaves i on the conversion letter; the loop's own increment steps past it.
        i = j;
    }
    return out;
}

QImage AppI18n::flag_icon()
{
    constexpr int W = 48;
    constexpr int H = 32;
    QImage img(W, H, QImage::Format_ARGB32);
    // Both row numbers are inclusive, so 0 to 10 fills 11 rows.
    const auto band = [&](int y0, int y1, QRgb rgb) {
        for (int y = y0; y <= y1; ++y)
            for (int x = 0; x < W; ++x)
                img.setPixel(x, y, rgb);
    };
    if (_language == QLatin1String("de")) {
        band(0, 10, 0xff000000);
        band(11, 21, 0xffdd202c);
        band(22, 31, 0xffffce00);
    } else if (_language == QLatin1String("en")) {
        constexpr QRgb BLUE = 0xff1d3c81;
        constexpr QRgb WHITE = 0xffffffff;
        constexpr QRgb RED = 0xffc8102e;
        img.fill(BLUE);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                // k is the height of the falling diagonal at column x, from 0 at the left edge to
                // 31 at the right; 31 - k is the rising one. m is the vertical distance to the
                // nearer of the two, so at x = 0 row 0 is red, row 3 white and row 4 stays blue.
                const double k = x * 31.0 / 47.0;
                const double m = std::min(std::abs(y - k), std::abs(y - (31.0 - k)));
                if (m < 1.7)
                    img.setPixel(x, y, RED);
                else if (m < 4.0)
                    img.setPixel(x, y, WHITE);
            }
        }
        band(12, 19, WHITE);
        for (int y = 0; y < H; ++y)
            for (int x = 19; x <= 28; ++x)
                img.setPixel(x, y, WHITE);
        // Red follows both white bars, otherwise the white columns would cut through the
        // horizontal red arm.
        band(14, 17, RED);
        for (int y = 0; y < H; ++y)
            for (int x = 22; x <= 25; ++x)
                img.setPixel(x, y, RED);
    } else {
        band(0, 10, 0xffffffff);
        band(11, 21, 0xff244a9b);
        band(22, 31, 0xffd52b32);
    }
    return img;
}
