#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace platform {

// One "Files:" paragraph of a Debian machine-readable copyright file, as
// the licence pages show it: who holds the copyright and under which licence.
struct CopyrightPart {
    QStringList holders;
    QString license; // the licence expression, e.g. "LGPL-3 or GPL-2"
    bool operator==(const CopyrightPart &) const = default;
};

struct CopyrightFile {
    QList<CopyrightPart> parts;     // in file order, duplicates merged, packaging ("debian/*") left out
    QMap<QString, QString> licenses; // stand-alone "License:" paragraphs: name → text
    QString main_license;            // licence of the "Files: *" paragraph
};

// Parses the DEP-5 format (https://www.debian.org/doc/packaging-manuals/
// copyright-format/1.0/). Input that is not in that format gives an empty
// result rather than an error: a package without machine-readable
// information simply contributes nothing. Runs at build time only.
CopyrightFile parse_copyright(const QString &text);

// The licence names used in an expression such as
// "GPL-2+ or FTL" or "libjpeg and BSD-3-clause and Zlib".
QStringList license_names(const QString &expression);

// The file under /usr/share/common-licenses that a licence text points to
// ("... can be found in `/usr/share/common-licenses/GPL-3'"), or empty.
QString common_license_reference(const QString &text);

} // namespace platform
