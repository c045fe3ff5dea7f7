#pragma once

// Screenshot tests: which button captions and one-line labels a screen shows
// shortened.

#include "host/screen_host.h"
#include "kit/ui_kit_widgets.h"

#include <QFontMetricsF>
#include <QStringList>
#include <QWidget>

#include <algorithm>

// Captions of the visible kit buttons under `root` that are drawn shortened
// with an ellipsis at their present width. Wrapped captions are whole.
inline QStringList shortened_captions(QWidget *root)
{
    QStringList shortened;
    for (KitButton *button : root->findChildren<KitButton *>()) {
        if (ScreenHost::is_removed(button) || !button->isVisibleTo(root) || button->text().isEmpty())
            continue;
        if (button->caption_lines(button->width()).join(QLatin1Char(' ')) != button->text().simplified())
            shortened << button->text();
    }
    return shortened;
}

// Texts of the visible one-line labels under `root` (a pill's, a chip's)
// given less room than their text, which KitLabel ends with an ellipsis.
inline QStringList shortened_labels(QWidget *root)
{
    QStringList shortened;
    for (KitLabel *label : root->findChildren<KitLabel *>()) {
        if (ScreenHost::is_removed(label) || !label->isVisibleTo(root) || label->wraps())
            continue;
        const QFontMetricsF metrics(label->font());
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        if (std::any_of(lines.begin(), lines.end(), [&](const QString &line) {
                return metrics.horizontalAdvance(line) > label->width() - label->outline();
            }))
            shortened << label->text();
    }
    return shortened;
}
