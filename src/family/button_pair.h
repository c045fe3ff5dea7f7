#pragma once

#include <QWidget>

// Two buttons side by side in equal halves, or one above the other where a
// half is narrower than either button's caption needs (phone widths), so no
// caption is shrunk or shortened. It owns both buttons.
class ButtonPair : public QWidget {
public:
    ButtonPair(QWidget *first, QWidget *second, int gap, QWidget *parent = nullptr);

    // Whether the two stand side by side at `width`.
    bool side_by_side(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int _height_of(const QWidget *button, int width) const;

    QWidget *_first;
    QWidget *_second;
    int _gap;
};
