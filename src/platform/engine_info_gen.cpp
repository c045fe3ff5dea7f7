// Build-time tool: gathers the component list and licence texts of the
// libraries the client ships with from their Debian copyright files into
// one JSON document, which is compiled into zelmora_platform.
//
//   zelmora-engine-info OUT.json COMMON_LICENSES_DIR ENGINE_NAME "Name=/usr/share/doc/pkg/copyright" ...
//
// The first component is the engine itself; its main licence becomes the
// engine's licence text.
#include "platform/copyright_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cstdio>

namespace {

QString read_text(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program name counts as the first argument, so five means an output, a folder, an engine
    // name and at least one component.
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: zelmora-engine-info OUT.json COMMON_LICENSES_DIR ENGINE_NAME Name=copyright-file...\n");
        return 2;
    }
    const QString common_dir = args.at(2);
    const QString engine_name = args.at(3);

    QJsonArray components;
    QMap<QString, QString> licenses;
    QString engine_license;
    for (int i = 4; i < args.size(); ++i) {
        const QString entry = args.at(i);
        const qsizetype eq = entry.indexOf(u'=');
        // Skips an entry without "=" (-1) and one with an empty name (0). The first "=" is the
        // separator, so the path itself may contain more.
        if (eq <= 0)
            continue;
        const QString name = entry.left(eq);
        const platform::CopyrightFile file = platform::parse_copyright(read_text(entry.mid(eq + 1)));
        if (file.parts.isEmpty()) {
            std::fprintf(stderr, "zelmora-engine-info: no copyright information for %s\n", qPrintable(name));
            continue;
        }
        QJsonArray parts;
        for (const platform::CopyrightPart &part : file.parts) {
            parts.append(QJsonObject{{QStringLiteral("copyright"), QJsonArray::fromStringList(part.holders)},
                                     {QStringLiteral("license"), part.license}});
        }
        components.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("parts"), parts}});

        // Licence names used by the parts but only defined by reference get
        // the full text from the common licences folder.
        QMap<QString, QString> own = file.licenses;
        for (const platform::CopyrightPart &part : file.parts) {
            for (const QString &n : platform::license_names(part.license)) {
                if (!own.contains(n) && QFile::exists(common_dir + u'/' + n))
                    own.insert(n, QString());
            }
        }
        for (auto it = own.begin(); it != own.end(); ++it) {
            if (licenses.contains(it.key()))
                continue; // the first component that defines a name wins
            QString text = it.value();
            // With an empty text the name itself is the file to read, so "GPL-3" reads GPL-3 in
            // the common folder. Otherwise the text may point to such a file, and the full licence
            // is then added below the package's own words.
            const QString ref = text.isEmpty() ? it.key() : platform::common_license_reference(text);
            if (!ref.isEmpty()) {
                const QString full = read_text(common_dir + u'/' + ref).trimmed();
                if (!full.isEmpty())
                    text = text.isEmpty() ? full : text + QStringLiteral("\n\n") + full;
            }
            // A name that still has no text is not stored, so a later component can supply it.
            if (!text.isEmpty())
                licenses.insert(it.key(), text);
        }

        // The size is 1 only in the pass that added the first component, as skipped entries never
        // get this far. This has to follow the loop above, because the texts are taken from
        // `licenses`.
        if (components.size() == 1) {
            QStringList texts;
            for (const QString &n : platform::license_names(file.main_license)) {
                if (licenses.contains(n))
                    texts << n + QStringLiteral("\n\n") + licenses.value(n);
            }
            engine_license = QStringLiteral("%1 is licensed under %2.").arg(engine_name, file.main_license);
            if (!texts.isEmpty())
                engine_license += QStringLiteral("\n\n") + texts.join(QStringLiteral("\n\n"));
        }
    }

    QJsonObject license_table;
    for (auto it = licenses.begin(); it != licenses.end(); ++it)
        license_table.insert(it.key(), it.value());
    const QJsonObject doc{{QStringLiteral("engine_license"), engine_license},
                          {QStringLiteral("components"), components},
                          {QStringLiteral("licenses"), license_table}};

    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed run
    // leaves an earlier output as it was.
    QSaveFile out(args.at(1));
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "zelmora-engine-info: cannot write %s\n", qPrintable(args.at(1)));
        return 1;
    }
    out.write(QJsonDocument(doc).toJson(QJsonDocument::Compact));
    return out.commit() ? 0 : 1;
}
