#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace platform {

// What the engine says about itself: the runtime version and the libraries
// the client ships with, as gathered at build time from their Debian
// copyright files. Read-only, built once per process.
class EngineInfo {
public:
    struct Part {
        QStringList copyright; // holders, without the "©"
        QString license;       // licence name or expression
    };
    struct Component {
        QString name;
        QList<Part> parts;
    };

    static QString name();           // "Qt"
    static int major();
    static int minor();
    static int patch();
    static QString status();         // release status word, "stable"
    // "%d.%d.%d.%s" of the running runtime, e.g. "6.4.2.stable".
    static QString version_tag();
    static QString license_text();   // the engine's own licence
    static const QList<Component> &components(); // in the engine's order
    static const QMap<QString, QString> &licenses(); // licence name → text
};

} // namespace platform
