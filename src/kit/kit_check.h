#pragma once

#include <QCheckBox>

class KitLabel;

// A yes/no choice: a rounded box, ticked while checked, and its caption
// wrapped beside it. The whole row takes the tap; Space toggles it from the
// keyboard. Screen readers meet it as a check box named by its caption.
class KitCheck : public QCheckBox {
    Q_OBJECT
public:
    static constexpr int BOX = 40;
    static constexpr int GAP = 16;
    static constexpr int MIN_HEIGHT = 60;

    // `caption` is shown as given (UIKit::check translates it).
    explicit KitCheck(const QString &caption, QWidget *parent = nullptr);

    KitLabel *caption_label() const { return _caption; }
    // Where the box is drawn, centred on the caption's first line.
    QRect box_rect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void focusInEvent(QFocusEvent *event) override;

private:
    KitLabel *_caption;
    bool _keyboard_focus = false; // as for buttons: the ring shows for it only
};
