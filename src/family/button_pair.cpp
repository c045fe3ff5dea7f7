/*
 * Places two buttons in equal halves or stacked, with side_by_side() as the one switch between the
 * two. A layout asks heightForWidth() for the height at a width, and resizeEvent() then sets the
 * geometry from the same measurements. The two must agree, or a button would be cut off or leave a
 * hole.
 */
#include "family/button_pair.h"

#include <algorithm>

ButtonPair::ButtonPair(QWidget *first, QWidget *second, int gap, QWidget *parent)
    : QWidget(parent), _first(first), _second(second), _gap(gap)
{
    _first->setParent(this);
    _second->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

bool ButtonPair::side_by_side(int width) const
{
    // The division drops an odd pixel: 201 wide with a gap of 10 gives 95 to each button.
    const int half = (width - _gap) / 2;
    return _first->sizeHint().width() <= half && _second->sizeHint().width() <= half;
}

int ButtonPair::_height_of(const QWidget *button, int width) const
{
    const int natural = button->hasHeightForWidth() ? button->heightForWidth(width) : button->sizeHint().height();
    return std::max(natural, button->minimumHeight());
}

int ButtonPair::heightForWidth(int width) const
{
    if (side_by_side(width)) {
        const int half = (width - _gap) / 2;
        return std::max(_height_of(_first, half), _height_of(_second, half));
    }
    return _height_of(_first, width) + _gap + _height_of(_second, width);
}

QSize ButtonPair::sizeHint() const
{
    const QSize a = _first->sizeHint();
    const QSize b = _second->sizeHint();
    // Just wide enough for halves: hints of 80 and 100 with a gap of 10 give 210, whose half is
    // 100 again.
    return {2 * std::max(a.width(), b.width()) + _gap, std::max(a.height(), b.height())};
}

QSize ButtonPair::minimumSizeHint() const
{
    // The height the pair takes at its width now: the stacked height as a
    // minimum made the scroll area keep that much empty room under a card
    // whose pairs stand side by side.
    const QSize a = _first->minimumSizeHint();
    const QSize b = _second->minimumSizeHint();
    const int w = std::max({a.width(), b.width(), width()});
    return {std::max(a.width(), b.width()), heightForWidth(w)};
}

void ButtonPair::resizeEvent(QResizeEvent *)
{
    const int w = width();
    if (side_by_side(w)) {
        const int half = (w - _gap) / 2;
        const int h = heightForWidth(w);
        _first->setGeometry(0, 0, half, h);
        // Measured from the right edge, so an odd pixel widens the gap.
        _second->setGeometry(w - half, 0, half, h);
        return;
    }
    const int top = _height_of(_first, w);
    _first->setGeometry(0, 0, w, top);
    _second->setGeometry(0, top + _gap, w, _height_of(_second, w));
}
