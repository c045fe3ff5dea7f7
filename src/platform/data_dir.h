#pragma once

#include <QString>

namespace platform {

// The per-user data directory (honours XDG_DATA_HOME, which tests point at a
// temporary folder). Created on first use.
class DataDir {
public:
    static QString root();
    // Absolute path of a file or folder inside the data directory.
    static QString path(const QString &relative);
};

} // namespace platform
