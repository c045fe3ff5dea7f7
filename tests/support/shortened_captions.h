#pragma once

// Screenshot tests: which button captions a screen shows shortened.

#include "host/screen_host.h"
#include "kit/ui_kit_widgets.h"

#include <QStringList>
#include <QWidget>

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
