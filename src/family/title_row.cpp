#include "family/title_row.h"

#include "kit/ui_kit_widgets.h"

#include <QFontMetricsF>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {
// The width of the widest word of `label`, with its outline: the narrowest
// line it wraps into without breaking a word.
int widest_word(const KitLabel *label)
{
    const QFontMetricsF metrics(label->font());
    qreal widest = 0;
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    for (const QString &word : label->text().split(spaces, Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    return int(std::ceil(widest)) + label->outline();
}
} // namespace

TitleRow::TitleRow(KitLabel *title, QWidget *chip, int gap, QWidget *parent)
    : QWidget(parent), _title(title), _chip(chip), _gap(gap)
{
    _title->setParent(this);
    _chip->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool TitleRow::side_by_side(int width) const
{
    return widest_word(_title) <= width - _gap - _chip->sizeHint().width();
}

int TitleRow::_title_width(int width) const
{
    return side_by_side(width) ? width - _gap - _chip->sizeHint().width() : width;
}

int TitleRow::heightForWidth(int width) const
{
    const int title = _title->heightForWidth(_title_width(width));
    const int chip = _chip->sizeHint().height();
    return side_by_side(width) ? std::max(title, chip) : title + _gap + chip;
}

QSize TitleRow::sizeHint() const
{
    const QSize title = _title->sizeHint();
    const QSize chip = _chip->sizeHint();
    return {title.width() + _gap + chip.width(), std::max(title.height(), chip.height())};
}

QSize TitleRow::minimumSizeHint() const
{
    // As high as the row stands at its width now, as ButtonPair does, so no
    // room is kept for the stacked form where the chip stands beside.
    const int chip = _chip->sizeHint().width();
    return {chip, heightForWidth(std::max(chip, width()))};
}

void TitleRow::resizeEvent(QResizeEvent *)
{
    const int w = width();
    const QSize chip = _chip->sizeHint();
    const int title_width = _title_width(w);
    const int title_height = _title->heightForWidth(title_width);
    if (side_by_side(w)) {
        const int h = std::max(title_height, chip.height());
        _title->setGeometry(0, (h - title_height) / 2, title_width, title_height);
        _chip->setGeometry(w - chip.width(), (h - chip.height()) / 2, chip.width(), chip.height());
        return;
    }
    _title->setGeometry(0, 0, w, title_height);
    _chip->setGeometry(0, title_height + _gap, chip.width(), chip.height());
}
