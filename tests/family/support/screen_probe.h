#pragma once

// Reading a built screen the way a user sees it: the live widgets under a
// root (widgets removed by the last rebuild are skipped), their texts, and
// the buttons and fields one can press or type into.
#include "host/screen_host.h"
#include "kit/ui_kit.h"

#include <QList>
#include <QStringList>
#include <QWidget>

namespace client_test {

inline void live_walk(QWidget *node, QList<QWidget *> &out)
{
    if (!node)
        return;
    for (QObject *child : node->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || ScreenHost::is_removed(widget))
            continue;
        out.append(widget);
        live_walk(widget, out);
    }
}

inline QList<QWidget *> live_widgets(QWidget *root)
{
    QList<QWidget *> out;
    live_walk(root, out);
    return out;
}

template <typename T>
QList<T *> live_of(QWidget *root)
{
    QList<T *> out;
    for (QWidget *widget : live_widgets(root)) {
        if (auto *typed = qobject_cast<T *>(widget))
            out.append(typed);
    }
    return out;
}

// Label texts in tree order.
inline QStringList label_texts(QWidget *root)
{
    QStringList out;
    for (KitLabel *label : live_of<KitLabel>(root))
        out.append(label->text());
    return out;
}

inline QStringList button_captions(QWidget *root)
{
    QStringList out;
    for (KitButton *button : live_of<KitButton>(root))
        out.append(button->text());
    return out;
}

inline KitButton *button_with(QWidget *root, const QString &caption)
{
    for (KitButton *button : live_of<KitButton>(root)) {
        if (button->text() == caption)
            return button;
    }
    return nullptr;
}

// Every button with this caption, in tree order.
inline QList<KitButton *> buttons_with(QWidget *root, const QString &caption)
{
    QList<KitButton *> out;
    for (KitButton *button : live_of<KitButton>(root)) {
        if (button->text() == caption)
            out.append(button);
    }
    return out;
}

inline KitField *field_with(QWidget *root, const QString &placeholder)
{
    for (KitField *field : live_of<KitField>(root)) {
        if (field->placeholderText() == placeholder)
            return field;
    }
    return nullptr;
}

// The button that holds a label with this text (the pressable cards).
inline KitButton *card_with(QWidget *root, const QString &text)
{
    for (KitButton *button : live_of<KitButton>(root)) {
        if (label_texts(button).contains(text))
            return button;
    }
    return nullptr;
}

} // namespace client_test
