/*
 * Answers Qt's accessibility queries for the kit's widgets. Qt hands kit_factory a class name and
 * an object and gets back an interface, which works out the name at each query from what the
 * widget holds at that moment. For labels, buttons, panels and icons a name set with
 * setAccessibleName goes first. Buttons and panels share label_texts, which walks the child tree
 * for the texts laid over them. The interfaces cast their widget without a check, relying on the
 * factory having matched its class.
 */
#include "kit/ui_kit_access.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLayout>

#include "kit/language_service.h"
#include "kit/ui_kit_widgets.h"

namespace {

// The texts of the kit labels under `node` in tree order, skipping what
// stands inside buttons and fields (they are read by their own names).
void label_texts(const QWidget *node, QStringList &out)
{
    // isHidden() tells of the widget's own flag, so a text still counts when just an ancestor is
    // hidden.
    for (QObject *child : node->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (!w || w->isWindow() || w->isHidden())
            continue;
        if (auto *label = qobject_cast<KitLabel *>(w)) {
            if (!label->text().isEmpty())
                out.append(label->text().simplified());
        } else if (!qobject_cast<QAbstractButton *>(w)) {
            label_texts(w, out);
        }
    }
}

QString joined(const QStringList &texts)
{
    return texts.join(QStringLiteral(", "));
}

class LabelAccess : public QAccessibleWidget {
public:
    explicit LabelAccess(QWidget *w) : QAccessibleWidget(w, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        // Line breaks and runs of spaces become single spaces: "Level\n3" is read as "Level 3".
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const KitLabel *>(widget())->text().simplified();
        return QAccessibleWidget::text(t);
    }
};

// A push button, or a tab (the kit's toggle buttons are the tab bar's).
class ButtonAccess : public QAccessibleWidget {
public:
    // The role is settled once, here, while state() and actionNames() ask isCheckable() at each
    // call, so a button has to be made checkable before its interface is built.
    explicit ButtonAccess(QWidget *w)
        : QAccessibleWidget(w, static_cast<KitButton *>(w)->isCheckable() ? QAccessible::PageTab
                                                                          : QAccessible::PushButton)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return kit_access::button_name(widget());
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const auto *b = static_cast<const KitButton *>(widget());
        s.pressed = b->isDown();
        if (b->isCheckable()) {
            s.checkable = true;
            s.checked = b->isChecked();
            s.selected = b->isChecked();
            s.selectable = true;
        }
        return s;
    }

    QStringList actionNames() const override
    {
        if (!widget()->isEnabled())
            return {};
        auto *b = static_cast<const KitButton *>(widget());
        QStringList names{b->isCheckable() ? toggleAction() : pressAction()};
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        auto *b = static_cast<KitButton *>(widget());
        // Asked again here because the button may have been disabled since its actions were
        // listed; the inherited actions are refused as well.
        if (!b->isEnabled())
            return;
        // Either name clicks the button, whichever kind it is, so a tab toggles through the same
        // signals as a mouse click.
        if (name == pressAction() || name == toggleAction())
            b->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

// Chips, pills and cards: a group named by the texts drawn in it when it
// holds nothing pressable (a chip "24"); larger panels leave naming to the
// widgets inside them.
class PanelAccess : public QAccessibleWidget {
public:
    explicit PanelAccess(QWidget *w) : QAccessibleWidget(w, QAccessible::Grouping) {}

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(t);
        // findChild searches the whole subtree, so a button or line edit at any depth leaves the
        // panel without a name.
        if (widget()->findChild<QAbstractButton *>() || widget()->findChild<QLineEdit *>())
            return {};
        QStringList texts;
        label_texts(widget(), texts);
        return joined(texts);
    }
};

class IconAccess : public QAccessibleWidget {
public:
    // Keeps the pointer, not a copy: `source` must outlive the interface, as the string literals
    // in kit_factory do.
    IconAccess(QWidget *w, const char *source) : QAccessibleWidget(w, QAccessible::Graphic), _source(source) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return AppI18n::t(QString::fromUtf8(_source));
        return QAccessibleWidget::text(t);
    }

private:
    const char *_source;
};

template <typename T>
bool is(const QString &key)
{
    // Compares one exact class name. Subclasses are still served, because Qt asks again with the
    // name of each base class.
    return key == QLatin1String(T::staticMetaObject.className());
}

QAccessibleInterface *kit_factory(const QString &key, QObject *object)
{
    auto *w = qobject_cast<QWidget *>(object);
    if (!w)
        return nullptr;
    if (is<KitLabel>(key))
        return new LabelAccess(w);
    if (is<KitButton>(key))
        return new ButtonAccess(w);
    if (is<RoundedPanel>(key))
        return new PanelAccess(w);
    if (is<StarIcon>(key))
        return new IconAccess(w, "звёзды");
    if (is<CheckIcon>(key))
        return new IconAccess(w, "выполнено");
    if (is<ColorRect>(key))
        return new QAccessibleWidget(w, QAccessible::Separator);
    // Null lets Qt go on to its other factories and base class names.
    return nullptr;
}

} // namespace

namespace kit_access {

void install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&kit_factory);
}

QString button_name(const QWidget *button)
{
    // The cast also yields null for a null `button`, so both that and another kind of widget give
    // an empty name.
    const auto *b = qobject_cast<const KitButton *>(button);
    if (!b)
        return {};
    if (!b->text().isEmpty())
        return b->text().simplified();
    QStringList texts;
    for (QObject *child : b->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (!w || w->isHidden())
            continue;
        if (auto *label = qobject_cast<KitLabel *>(w)) {
            if (!label->text().isEmpty())
                texts.append(label->text().simplified());
        } else {
            label_texts(w, texts);
        }
    }
    // Labels "Level 3" and "12 stars" give "Level 3, 12 stars".
    return joined(texts);
}

} // namespace kit_access
