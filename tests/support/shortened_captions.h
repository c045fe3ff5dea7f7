#pragma once

// Screenshot tests: which button captions, field hints and one-line labels
// a screen shows shortened, and which labels break a word.

#include "host/screen_host.h"
#include "kit/ui_kit_widgets.h"

#include <QFontMetricsF>
#include <QRegularExpression>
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

// Hints of the visible empty kit fields under `root` that are drawn
// shortened at their present width.
inline QStringList shortened_hints(QWidget *root)
{
    QStringList shortened;
    for (KitField *field : root->findChildren<KitField *>()) {
        if (ScreenHost::is_removed(field) || !field->isVisibleTo(root) || !field->text().isEmpty())
            continue;
        if (field->hint_lines().join(QLatin1Char(' ')) != field->placeholderText().simplified())
            shortened << field->placeholderText();
    }
    return shortened;
}

// Texts of the visible wrapping kit labels under `root` with a word wider
// than the label's line, which the label breaks inside the word.
inline QStringList broken_words(QWidget *root)
{
    QStringList broken;
    for (KitLabel *label : root->findChildren<KitLabel *>()) {
        if (ScreenHost::is_removed(label) || !label->isVisibleTo(root) || !label->wraps())
            continue;
        const QFontMetricsF metrics(label->font());
        const qreal line = label->width() - label->outline();
        const QStringList words = label->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        for (const QString &word : words) {
            if (metrics.horizontalAdvance(word) > line + 0.5) {
                broken << label->text();
                break;
            }
        }
    }
    return broken;
}

// Texts of the visible one-line kit labels under `root` narrower than their
// text, which they end with an ellipsis.
inline QStringList shortened_labels(QWidget *root)
{
    QStringList shortened;
    for (KitLabel *label : root->findChildren<KitLabel *>()) {
        if (ScreenHost::is_removed(label) || !label->isVisibleTo(root) || label->wraps() || label->shrinks_to_fit()
            || label->text().isEmpty())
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
