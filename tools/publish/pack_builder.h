#pragma once

#include "common/result.h"

#include <QString>
#include <QStringList>
#include <optional>

// Turns a folder laid out like the client's resource tree ("locales/en.json",
// "scenes/app.json", ...) into a resource pack: a Qt binary resource file
// made by `rcc --binary`, with the folder's files at the pack's root, which
// is where the client's resource tree looks for them once it is mounted.
struct PackReport {
    QStringList files;    // relative paths inside the pack, sorted
    QStringList warnings; // files the client will never read from a pack
    qint64 size = 0;
    QString sha256;
};

class PackBuilder {
public:
    explicit PackBuilder(QString rcc_path) : _rcc(std::move(rcc_path)) {}

    zelmora::Result<PackReport> build(const QString &source_dir, const QString &out_file) const;

    // Why a pack may not hold `path`; none when it may. The update
    // machinery reads its keys before any pack is mounted, so a pack that
    // carries keys is a mistake (or an attack) in the making.
    static std::optional<QString> refusal(const QString &path);
    // Why the client never reads `path` from a pack; none when it does.
    static std::optional<QString> never_read(const QString &path);
    // Why the file at `path` is not a sound resource pack (the structural
    // check clients run before they stage or mount one); none when it is.
    // Nothing here mounts the file.
    static std::optional<QString> structural_fault(const QString &path);

private:
    QString _rcc;
};
