#pragma once

// The structural pack check (rcc_check.h) over a file on disk, mapped
// read-only for the walk.

#include "common/rcc_check.h"

#include <QFile>
#include <QString>

namespace rcc_check {

inline Report check_file(const QString &path, const Limits &limits = {})
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Report r;
        r.fault = Fault::Unreadable;
        r.reason = "cannot be read";
        return r;
    }
    if (file.size() == 0)
        return check(nullptr, 0, limits);
    const uchar *bytes = file.map(0, file.size());
    if (bytes == nullptr) {
        // Not mappable (a pipe, a special file system): read it whole.
        // Packs are bounded, so this stays small.
        const QByteArray all = file.readAll();
        return check(reinterpret_cast<const unsigned char *>(all.constData()), static_cast<std::size_t>(all.size()), limits);
    }
    Report r = check(bytes, static_cast<std::size_t>(file.size()), limits);
    file.unmap(const_cast<uchar *>(bytes));
    return r;
}

} // namespace rcc_check
