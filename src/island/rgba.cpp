/*
 * Turns hex colour text into real channels by reading two digits at a time and dividing by 255.
 */
#include "island/rgba.h"

Rgba Rgba::from_hex(QStringView hex, bool *ok)
{
    const bool well_formed = hex.startsWith(u'#') && (hex.size() == 7 || hex.size() == 9);
    // Alpha starts at 255, so the short form is opaque: "#ff8000" gives 1, 0.502, 0, 1.
    uint channels[4] = {0, 0, 0, 255};
    bool all_parsed = well_formed;
    for (qsizetype i = 0; well_formed && i < (hex.size() - 1) / 2; ++i) {
        bool parsed = false;
        channels[i] = hex.mid(1 + 2 * i, 2).toUInt(&parsed, 16);
        all_parsed = all_parsed && parsed;
    }
    if (ok)
        *ok = all_parsed;
    if (!all_parsed)
        return {};
    return {channels[0] / 255.0, channels[1] / 255.0, channels[2] / 255.0, channels[3] / 255.0};
}
