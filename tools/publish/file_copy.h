#pragma once

#include <QString>

// Copies `source` onto `target` through QSaveFile: the target changes only
// once the whole copy is written, so a reader never meets half a file. On
// failure an old target stays as it was.
bool copy_whole(const QString &source, const QString &target);
