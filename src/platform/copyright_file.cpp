#include "platform/copyright_file.h"

#include <QRegularExpression>
#include <algorithm>

namespace platform {
namespace {

struct Field {
    QString name;
    QString first; // text on the field's own line
    QStringList rest; // continuation lines, " ." turned into empty lines
};

using Paragraph = QList<Field>;

QList<Paragraph> paragraphs(const QString &text)
{
    QList<Paragraph> out;
    Paragraph current;
    const auto flush = [&] {
        if (!current.isEmpty())
            out << current;
        current.clear();
    };
    static const QRegularExpression field_line(QStringLiteral("^([A-Za-z][A-Za-z0-9-]*):(.*)$"));
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty()) {
            flush();
            continue;
        }
        if (line.startsWith(u'#'))
            continue;
        if (line.front().isSpace()) {
            if (current.isEmpty())
                continue;
            const QString body = line.trimmed();
            // Only one leading character is removed, so deeper indentation survives: "   item" is
            // kept as "  item", while " ." becomes an empty line.
            current.back().rest << (body == u"." ? QString() : line.mid(1));
            continue;
        }
        const auto match = field_line.match(line);
        if (!match.hasMatch())
            continue;
        current << Field{match.captured(1), match.captured(2).trimmed(), {}};
    }
    flush();
    return out;
}

// The result points into `p` and is null when the field is absent. If a name occurs twice, the
// first one is returned.
const Field *find(const Paragraph &p, QStringView name)
{
    for (const Field &f : p)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

QString clean_holder(QString holder)
{
    static const QRegularExpression prefix(
        QStringLiteral("^(?:copyright\\b[:]?\\s*|\\(c\\)\\s*|©\\s*)+"), QRegularExpression::CaseInsensitiveOption);
    holder = holder.trimmed();
    holder.remove(prefix);
    return holder.trimmed();
}

QString license_text(const Field &f)
{
    QStringList lines = f.rest;
    // A field whose continuation lines are all blank ends up as an empty string, which
    // parse_copyright() takes as "no text given".
    while (!lines.isEmpty() && lines.back().trimmed().isEmpty())
        lines.removeLast();
    return lines.join(u'\n');
}

} // namespace

QStringList license_names(const QString &expression)
{
    // The words need white space on both sides, so a hyphenated name that contains "or" stays
    // whole.
    static const QRegularExpression joiner(QStringLiteral("\\s+(?:or|and)\\s+|\\s*,\\s*"));
    QStringList out;
    for (const QString &name : expression.split(joiner, Qt::SkipEmptyParts)) {
        const QString n = name.trimmed();
        if (!n.isEmpty() && !out.contains(n))
            out << n;
    }
    return out;
}

QString common_license_reference(const QString &text)
{
    // The last character may not be a dot or hyphen, so the full stop of a sentence is left out:
    // ".../GPL-3." gives "GPL-3".
    static const QRegularExpression ref(QStringLiteral("/usr/share/common-licenses/([A-Za-z0-9.+-]+[A-Za-z0-9+])"));
    const auto match = ref.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

CopyrightFile parse_copyright(const QString &text)
{
    CopyrightFile out;
    const QList<Paragraph> all = paragraphs(text);
    if (all.isEmpty() || !find(all.front(), u"Format"))
        return out;

    for (const Paragraph &p : all) {
        const Field *license = find(p, u"License");
        if (!license)
            continue;
        const Field *files = find(p, u"Files");
        if (!files) {
            const QString body = license_text(*license);
            if (!license->first.isEmpty() && !body.isEmpty() && !out.licenses.contains(license->first))
                out.licenses.insert(license->first, body);
            continue;
        }

        // Patterns may run over several lines, so the lines are joined before they are split at
        // spaces.
        const QStringList patterns = (QStringList{files->first} + files->rest).join(u' ').split(u' ', Qt::SkipEmptyParts);
        const bool packaging_only = !patterns.isEmpty()
            && std::all_of(patterns.begin(), patterns.end(), [](const QString &f) { return f.startsWith(u"debian/"); });
        if (patterns.contains(QStringLiteral("*")) && out.main_license.isEmpty())
            out.main_license = license->first;
        if (packaging_only)
            continue;

        CopyrightPart part;
        part.license = license->first;
        if (const Field *copyright = find(p, u"Copyright")) {
            for (const QString &line : QStringList{copyright->first} + copyright->rest) {
                const QString holder = clean_holder(line);
                if (!holder.isEmpty())
                    part.holders << holder;
            }
        }
        // An inline licence text under a Files paragraph names the licence too.
        const QString inline_text = license_text(*license);
        // The first text met for a name stays, whether it came from here or from a stand-alone
        // paragraph.
        if (!inline_text.isEmpty() && !out.licenses.contains(part.license))
            out.licenses.insert(part.license, inline_text);
        if (!out.parts.contains(part))
            out.parts << part;
    }
    return out;
}

} // namespace platform
