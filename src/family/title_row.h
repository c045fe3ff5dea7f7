#pragma once

#include <QWidget>

class KitLabel;

// A card's wrapping title with a chip (points, a cost, an amount) at its
// end, or the chip under the title where a word of the title would not fit
// beside it (phone widths), so the title never breaks inside a word. It owns
// both.
class TitleRow : public QWidget {
public:
    TitleRow(KitLabel *title, QWidget *chip, int gap, QWidget *parent = nullptr);

    // Whether the chip stands beside the title at `width`.
    bool side_by_side(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int _title_width(int width) const;

    KitLabel *_title;
    QWidget *_chip;
    int _gap;
};
