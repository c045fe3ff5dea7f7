#pragma once

// What the kit's self-painted widgets tell assistive technology (screen
// readers) through Qt's accessibility interface: a role, a name taken from
// the text they draw, and their state. Buttons and tabs also offer their
// press and toggle actions.

#include <QString>

class QWidget;

namespace kit_access {

// Registers the kit's accessibility factory with Qt; every kit widget calls
// it when it is made, and only the first call does anything.
void install();

// The name a kit button is read by: its caption, or, for a card of lines
// laid over a button, the texts of those lines in order.
QString button_name(const QWidget *button);

} // namespace kit_access
