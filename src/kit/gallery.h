#pragma once

#include <QString>
#include <QStringList>

#include "common/result.h"

// Renders every UI-kit maker (and the button and field states) to PNG files
// in a folder, so the look can be checked by eye: rounded corners, shadows,
// outlines of bold labels, Cyrillic glyphs. Needs a QApplication; works on
// the offscreen platform and under Xvfb.
class Gallery {
public:
    // Writes one PNG per entry plus "gallery.png" with all of them; returns
    // the file names written.
    static zelmora::Result<QStringList> render(const QString &dir);
};
