/*
 * Builds the star widgets: balance chips, a row that holds two of them, a goal's progress bar with
 * its text, and a tinted card. The row has no layout of its own; it measures both chips by their
 * size hints and places them itself on each resize. Its height and its placement rest on the same
 * width test, so the two must keep using it together. Chores take the amber and gold colours,
 * school the blue ones.
 */
#include "family/star_widgets.h"

#include "kit/language_service.h"
#include "kit/ui_kit.h"

#include <QBoxLayout>
#include <algorithm>
#include <QProgressBar>

namespace stars {

namespace {
// Two widgets at their natural widths from the left, `gap` apart, or one
// under the other once they do not fit beside each other.
class SideBySide : public QWidget {
public:
    // Reparenting hands both widgets to this one, which deletes them with itself.
    SideBySide(QWidget *first, QWidget *second, int gap) : _first(first), _second(second), _gap(gap)
    {
        _first->setParent(this);
        _second->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override
    {
        const QSize a = _first->sizeHint();
        const QSize b = _second->sizeHint();
        return {a.width() + _gap + b.width(), std::max(a.height(), b.height())};
    }
    // As wide as the wider chip; as high as it stands at its width now, so
    // a layout does not keep room for the stacked form it does not use.
    QSize minimumSizeHint() const override
    {
        const QSize a = _first->sizeHint();
        const QSize b = _second->sizeHint();
        return {std::max(a.width(), b.width()), heightForWidth(std::max(width(), a.width()))};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QSize a = _first->sizeHint();
        const QSize b = _second->sizeHint();
        // The gap serves in both directions: chips 50 high with a gap of 12 need 50 beside each
        // other and 112 stacked.
        return beside(width) ? std::max(a.height(), b.height()) : a.height() + _gap + b.height();
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const QSize a = _first->sizeHint();
        const QSize b = _second->sizeHint();
        // The first widget stays at the top left in both forms; only the second one moves. Neither
        // is stretched, so spare width stays empty on the right.
        _first->setGeometry(0, 0, a.width(), a.height());
        if (beside(width()))
            _second->setGeometry(a.width() + _gap, 0, b.width(), b.height());
        else
            _second->setGeometry(0, a.height() + _gap, b.width(), b.height());
    }

private:
    // An exact fit still counts as beside: widths 120 and 130 with a gap of 12 stand in one row at
    // 262 and stack at 261.
    bool beside(int width) const { return _first->sizeHint().width() + _gap + _second->sizeHint().width() <= width; }

    QWidget *_first;
    QWidget *_second;
    int _gap;
};
} // namespace

QList<QWidget *> balance_chips(qint64 chores, qint64 school)
{
    const QColor chores_ink = UIKit::INK_ON_AMBER;
    const QColor school_ink(0x2a, 0x4e, 0x74);
    return {UIKit::captioned_chip(UIKit::chip(QString::number(chores), QColor(0xfd, 0xee, 0xc2), chores_ink,
                                              FontRole::item, UIKit::star_icon(30, UIKit::GOLD)),
                                  QStringLiteral("Дела"), chores_ink),
            UIKit::captioned_chip(UIKit::chip(QString::number(school), QColor(0xd7, 0xe6, 0xf8), school_ink,
                                              FontRole::item, UIKit::star_icon(30, QColor(0x6f, 0xa8, 0xdc))),
                                  QStringLiteral("Школа"), school_ink)};
}

QWidget *balance_row(qint64 chores, qint64 school)
{
    // The order matters: chores come first and school second, and the row takes exactly these two.
    const QList<QWidget *> chips = balance_chips(chores, school);
    return new SideBySide(chips[0], chips[1], 12);
}

QWidget *goal_bar(const client::ChildGoal &goal, qint64 balance)
{
    const bool school = goal.domain == QLatin1String("school");
    auto *bar = new QProgressBar;
    bar->setRange(0, 100);
    // QProgressBar ignores a value outside its range, so the percentage has to lie within 0 to
    // 100.
    bar->setValue(goal.percent());
    bar->setTextVisible(false);
    bar->setFixedHeight(14);
    // The bar shows no text, so the amounts reach screen readers through this name. Savings above
    // the cost are capped: 25 stars towards a cost of 20 read as 20 of 20.
    bar->setAccessibleName(AppI18n::format(QStringLiteral("Накоплено %d из %d"),
                                           {qMin(balance, goal.cost), goal.cost}));
    const QString fill = school ? QStringLiteral("#6fa8dc") : QStringLiteral("#f2b632");
    // The radius of 7 is half the fixed height of 14, which makes the ends fully round; change
    // both together.
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 7px; }"
                                      "QProgressBar::chunk { background: %2; border-radius: 7px; }")
                           .arg(UIKit::WHITE.name(), fill));
    return bar;
}

QString goal_saved_text(const client::ChildGoal &goal, qint64 balance)
{
    // A domain other than "school" is worded as chores, the same choice that colours the bar. The
    // balance is capped at the cost here too.
    const bool school = goal.domain == QLatin1String("school");
    return AppI18n::format(school ? QStringLiteral("%d из %d за учёбу") : QStringLiteral("%d из %d за дела"),
                           {qMin(balance, goal.cost), goal.cost});
}

RoundedPanel *tinted_card(const QColor &bg, int side)
{
    KitStyle style;
    style.bg = bg;
    style.radius = UIKit::RADIUS;
    style.padding = QMargins(side, 12, side, 14);
    style.has_shadow = true;
    style.shadow = KitShadow{QColor::fromRgbF(0.2f, 0.24f, 0.36f, 0.1f), 5, QPoint(0, 3)};
    // Created without a parent, so the caller has to place the card in a layout or parent that
    // will own it.
    auto *card = new RoundedPanel(make_style(style));
    card->content()->setSpacing(6);
    return card;
}

} // namespace stars
