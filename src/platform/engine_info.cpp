/*
 * Reads the engine's licence data from an embedded JSON document and answers questions about it
 * and the running Qt version. The licence getters all go through loaded(), which parses the
 * document on first use and keeps the result for the rest of the process. The version getters
 * don't touch that data; they ask Qt at run time.
 */
#include "platform/engine_info.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVersionNumber>

namespace platform {
namespace {

// The gathered document lives under its own prefix, outside the application
// resource tree, so a mounted pack can never rewrite the engine's licences.
constexpr auto INFO_PATH = ":/zelmora-engine/engine_info.json";

struct Loaded {
    QString license;
    QList<EngineInfo::Component> components;
    QMap<QString, QString> licenses;
};

const Loaded &loaded()
{
    // The initialiser runs once, even if several threads ask at the same time. An empty result is
    // kept as well, so a failed open is not tried again.
    static const Loaded info = [] {
        Loaded out;
        QFile file(QString::fromLatin1(INFO_PATH));
        if (!file.open(QIODevice::ReadOnly))
            return out;
        // Text that isn't valid JSON gives an empty object here, and missing keys give empty
        // strings or arrays, so the loops below simply add nothing.
        const QJsonObject doc = QJsonDocument::fromJson(file.readAll()).object();
        out.license = doc.value(QStringLiteral("engine_license")).toString();
        for (const QJsonValue &c : doc.value(QStringLiteral("components")).toArray()) {
            EngineInfo::Component component;
            component.name = c.toObject().value(QStringLiteral("name")).toString();
            for (const QJsonValue &p : c.toObject().value(QStringLiteral("parts")).toArray()) {
                EngineInfo::Part part;
                for (const QJsonValue &h : p.toObject().value(QStringLiteral("copyright")).toArray())
                    part.copyright << h.toString();
                part.license = p.toObject().value(QStringLiteral("license")).toString();
                component.parts << part;
            }
            out.components << component;
        }
        const QJsonObject table = doc.value(QStringLiteral("licenses")).toObject();
        for (auto it = table.begin(); it != table.end(); ++it)
            out.licenses.insert(it.key(), it.value().toString());
        return out;
    }();
    return info;
}

QVersionNumber runtime_version()
{
    // qVersion() names the library loaded at run time, which can differ from the version the
    // headers had at build time.
    return QVersionNumber::fromString(QString::fromLatin1(qVersion()));
}

} // namespace

QString EngineInfo::name()
{
    return QStringLiteral("Qt");
}

int EngineInfo::major()
{
    return runtime_version().majorVersion();
}

int EngineInfo::minor()
{
    return runtime_version().minorVersion();
}

int EngineInfo::patch()
{
    return runtime_version().microVersion();
}

QString EngineInfo::status()
{
    // Debian ships Qt's release builds only.
    return QStringLiteral("stable");
}

QString EngineInfo::version_tag()
{
    return QStringLiteral("%1.%2.%3.%4").arg(major()).arg(minor()).arg(patch()).arg(status());
}

QString EngineInfo::license_text()
{
    return loaded().license;
}

// The reference points into the static data of loaded(), so callers may keep it without copying
// while the process runs.
const QList<EngineInfo::Component> &EngineInfo::components()
{
    return loaded().components;
}

const QMap<QString, QString> &EngineInfo::licenses()
{
    return loaded().licenses;
}

} // namespace platform
