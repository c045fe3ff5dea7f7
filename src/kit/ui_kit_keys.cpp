// The kit's keyboard: Return on buttons, Tab out of text areas, and Return
// through a form (UIKit::handle_form_keys).
#include "kit/ui_kit.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>

namespace {

bool from_keyboard(const QFocusEvent *event)
{
    const Qt::FocusReason r = event->reason();
    return r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason;
}

bool is_return(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// A widget that takes typed values: text and number fields and drop-downs
// (a number field's own line edit counts as the number field).
bool is_form_field(const QWidget *w)
{
    return qobject_cast<const KitField *>(w) || qobject_cast<const KitNumberField *>(w)
        || qobject_cast<const KitOption *>(w) || qobject_cast<const KitTextArea *>(w);
}

// The fields and buttons under `node` that a user can reach now, in tree
// order (the order they stand in on the card).
void reachable(QWidget *node, QWidget *root, QList<QWidget *> &out)
{
    for (QObject *child : node->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (!w || w->isWindow() || !w->isVisibleTo(root))
            continue;
        if (is_form_field(w) || qobject_cast<KitButton *>(w)) {
            if (w->isEnabled())
                out.append(w);
            continue; // a field's parts are not looked into
        }
        reachable(w, root, out);
    }
}

// Return in a field of the form goes on to what follows the field: the next
// field takes the focus, or, after the last field, the button after it (the
// form's main button) is pressed. A text area keeps Return for its lines.
class FormKeys : public QObject {
public:
    explicit FormKeys(QWidget *form) : QObject(form), _form(form) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != _form || event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (!is_return(key) || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        QWidget *field = QApplication::focusWidget();
        while (field && !is_form_field(field))
            field = field->parentWidget();
        if (auto *number = field ? qobject_cast<KitNumberField *>(field->parentWidget()) : nullptr)
            field = number; // the number field's own line edit
        if (!field || !_form->isAncestorOf(field) || qobject_cast<KitTextArea *>(field))
            return false;
        QList<QWidget *> order;
        reachable(_form, _form, order);
        const qsizetype at = order.indexOf(field);
        if (at < 0 || at + 1 >= order.size())
            return false;
        QWidget *next = order.at(at + 1);
        if (auto *button = qobject_cast<KitButton *>(next))
            button->click();
        else
            next->setFocus(Qt::TabFocusReason);
        return true;
    }

private:
    QWidget *_form;
};

} // namespace

void UIKit::handle_form_keys(QWidget *form)
{
    static const char *const INSTALLED = "_kit_form_keys";
    if (!form || form->property(INSTALLED).toBool())
        return;
    form->setProperty(INSTALLED, true);
    // Fields leave Return unhandled (a line edit and a spin box report it
    // and pass it on), so it reaches the form as their parent.
    form->installEventFilter(new FormKeys(form));
}

void KitButton::focusInEvent(QFocusEvent *event)
{
    _keyboard_focus = from_keyboard(event);
    QPushButton::focusInEvent(event);
}

void KitOption::focusInEvent(QFocusEvent *event)
{
    _keyboard_focus = from_keyboard(event);
    QComboBox::focusInEvent(event);
}

void KitOption::keyPressEvent(QKeyEvent *event)
{
    _keyboard_focus = true;
    update();
    QComboBox::keyPressEvent(event);
}

void KitButton::keyPressEvent(QKeyEvent *event)
{
    _keyboard_focus = true;
    update();
    if (is_return(event) && !event->isAutoRepeat()) {
        click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void KitTextArea::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        focusNextPrevChild(!back);
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
