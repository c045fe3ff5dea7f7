#pragma once

#include <QColor>
#include <QComboBox>
#include <QGlyphRun>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include "kit/ui_kit_style.h"

class QVBoxLayout;

// A widget that draws one style behind its content. The content goes into
// content(), a column inside the style's padding (plus the shadow's room);
// do not give the panel another layout.
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    explicit RoundedPanel(KitStylePtr style, QWidget *parent = nullptr);

    const KitStylePtr &kit_style() const { return _style; }
    // Swaps the whole style (shared styles themselves are never edited).
    void set_kit_style(KitStylePtr style);
    QVBoxLayout *content() const { return _content; }
    // The part of the rectangle the box covers (the rest holds the shadow).
    QRect box_rect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _apply_margins();

    KitStylePtr _style;
    QVBoxLayout *_content = nullptr;
};

// A text label drawn by the kit: start-aligned by default, optional word
// wrap (a word longer than the line is broken), optional outline in the
// text colour for bold labels. It never takes pointer input, so a tap on it
// reaches the widget beneath.
class KitLabel : public QWidget {
    Q_OBJECT
public:
    KitLabel(const QString &text, int font_size, const QColor &color, bool bold, bool wrap,
             QWidget *parent = nullptr);

    QString text() const { return _text; }
    // Shown as given (no translation).
    void setText(const QString &text);
    QColor color() const { return _color; }
    void set_color(const QColor &color);
    int font_size() const { return _font_size; }
    bool bold() const { return _outline > 0; }
    bool wraps() const { return _wrap; }
    // Outline width in px: max(2, font_size / 9) for bold labels, else 0.
    // It is a stroke of that width centred on the glyph edges.
    int outline() const { return _outline; }
    Qt::Alignment alignment() const { return _align; }
    void setAlignment(Qt::Alignment align);
    // A one-line label that gets less room than its text is drawn smaller
    // to fit, instead of shortened: for a title, which must read whole.
    void set_shrink_to_fit(bool shrink);
    bool shrinks_to_fit() const { return _shrink; }

    static int outline_for(int font_size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return _wrap; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Line {
        QList<QGlyphRun> runs; // positioned from the line's top-left
        qreal width;
    };
    QList<Line> _lines_for(qreal width) const;
    QSize _natural_size() const;

    QString _text;
    int _font_size;
    QColor _color;
    int _outline;
    bool _wrap;
    bool _shrink = false;
    Qt::Alignment _align = Qt::AlignLeft | Qt::AlignVCenter;
    mutable QSize _natural;
    mutable bool _cache_valid = false;
    mutable qreal _cache_width = 0;
    mutable QList<Line> _cache_lines;
};

// A push or toggle button that paints the kit style of its current state.
// Pressed means held down, or checked for a toggle button.
class KitButton : public QPushButton {
    Q_OBJECT
public:
    enum class State { normal, hovered, pressed, disabled };

    struct Looks {
        KitStylePtr normal;
        KitStylePtr hovered;
        KitStylePtr pressed;
        QColor ink;
        QColor ink_hovered;
        QColor ink_pressed;
        QColor ink_disabled;
    };

    KitButton(const QString &caption, Looks looks, int font_size, QWidget *parent = nullptr);

    State state() const;
    // Disabled buttons keep the normal style (the kit sets no disabled look).
    const KitStylePtr &style_for(State state) const;
    QColor ink_for(State state) const;
    const Looks &looks() const { return _looks; }
    int font_size() const { return _font_size; }

    // Room kept for the shadows of all states, so the box does not move
    // when the shadow comes and goes.
    QMargins frame_margins() const { return _frame; }
    QRect box_rect() const;
    // Where the caption is centred in the given state (box minus padding).
    QRect caption_rect(State state) const;

    // The lines the caption is drawn in when the button is `width` wide.
    // One line while it fits; a push button's caption that does not fit
    // wraps at word boundaries. What still does not fit (a single long
    // word, or a toggle button's caption, whose width the tab track gives)
    // is drawn in a smaller font (caption_font), down to three quarters of
    // the button's size, and shortened with an ellipsis beyond that.
    QStringList caption_lines(int width) const { return _caption_layout(width).lines; }
    QFont caption_font(int width) const { return _caption_layout(width).font; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // A wrapped caption, or lines laid over the button that wrap, make it
    // as tall as they need at the width it gets (never below its one-line
    // caption and minimum height).
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Return and Enter press a focused button, as Space does.
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    struct CaptionLayout {
        QFont font;
        QStringList lines;
    };
    CaptionLayout _caption_layout(int width) const;
    QFont _fitted_font(int width) const;
    QSize _caption_hint() const;
    // A plain push button's caption may take more than one line.
    bool _caption_wraps() const;
    QMargins _padding() const;
    // The width inside the padding, and the wider room a caption may take
    // from the side padding before it is shrunk or shortened.
    int _caption_area(int width) const;
    int _caption_room(int width) const;

    Looks _looks;
    int _font_size;
    QMargins _frame;
    // The focus ring shows for focus that came from the keyboard (Tab, a
    // key pressed), not for the focus a window hands its first widget.
    bool _keyboard_focus = false;
};

// Single-line text field: normal style and a focused style. Its hint (the
// placeholder text, often the field's only label) reads whole: a hint wider
// than the field is drawn smaller to fit, down to HINT_FLOOR of the field's
// font; still too wide, it takes two lines where the field's height holds
// them, and is shortened only beyond that. The typed text keeps the field's
// font, and the field's size does not follow the hint.
class KitField : public QLineEdit {
    Q_OBJECT
public:
    KitField(KitStylePtr normal, KitStylePtr focused, int font_size, QWidget *parent = nullptr);

    const KitStylePtr &normal_style() const { return _normal; }
    const KitStylePtr &focused_style() const { return _focused; }
    const KitStylePtr &current_style() const;

    static constexpr qreal HINT_FLOOR = 0.7;
    // The font the hint is drawn in at the field's present size, and the
    // lines it is drawn in: placeholderText() on one or two lines, or its
    // start shortened with an ellipsis when not even that fits.
    QFont hint_font() const { return _hint_layout().font; }
    QStringList hint_lines() const { return _hint_layout().lines; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct HintLayout {
        QFont font;
        QStringList lines;
        // Narrower than the hint at the field's font: QLineEdit would
        // shorten it, so the field draws it itself.
        bool overflows = false;
    };
    HintLayout _hint_layout() const;
    // Where QLineEdit draws its text and placeholder.
    QRect _line_rect() const;
    // Hands the hint to QLineEdit while it fits and takes it over (with
    // QLineEdit's placeholder ink made transparent) while it does not.
    void _refit_hint();
    void _keep_hint_colors();

    KitStylePtr _normal;
    KitStylePtr _focused;
    // The palette's placeholder colours by colour group, kept while the
    // palette holds transparent ones.
    QColor _hint_colors[QPalette::NColorGroups];
    bool _draws_hint = false;
    bool _setting_palette = false;
};

// Whole-number field; its text field is a KitField.
class KitNumberField : public QSpinBox {
    Q_OBJECT
public:
    KitNumberField(KitStylePtr normal, KitStylePtr focused, int font_size, QWidget *parent = nullptr);
    KitField *field() const { return _field; }

    // As QSpinBox's, and a whole number typed past the range (the keystroke
    // is refused, or the text would fall back when editing ends) is told
    // through beyond_range.
    QValidator::State validate(QString &input, int &pos) const override;

signals:
    // The typed number passed `limit` (the maximum or the minimum).
    void beyond_range(int limit) const;

protected:
    // The wheel is always passed on, focused or not: the card scrolls, and
    // a value never changes under a mouse scrolling past it.
    void wheelEvent(QWheelEvent *event) override;

private:
    KitField *_field;
};

// Drop-down choice: normal style, and a pressed style while held or open.
class KitOption : public QComboBox {
    Q_OBJECT
public:
    KitOption(KitStylePtr normal, KitStylePtr pressed, int font_size, QWidget *parent = nullptr);

    const KitStylePtr &normal_style() const { return _normal; }
    const KitStylePtr &pressed_style() const { return _pressed; }
    const KitStylePtr &current_style() const;
    bool is_pressed() const { return _held || _open; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void showPopup() override;
    void hidePopup() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // As for number fields: the wheel always scrolls the card.
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    KitStylePtr _normal;
    KitStylePtr _pressed;
    bool _held = false;
    bool _open = false;
    bool _keyboard_focus = false; // as for buttons
};

// Multi-line text area with soft wrapping: normal and focused style.
class KitTextArea : public QPlainTextEdit {
    Q_OBJECT
public:
    KitTextArea(KitStylePtr normal, KitStylePtr focused, int font_size, QWidget *parent = nullptr);

    const KitStylePtr &normal_style() const { return _normal; }
    const KitStylePtr &focused_style() const { return _focused; }
    const KitStylePtr &current_style() const;

protected:
    bool event(QEvent *event) override;
    // Tab and Ctrl+Tab (with Shift: backwards) move the focus out of the
    // area and never type into it.
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    KitStylePtr _normal;
    KitStylePtr _focused;
};

// A plain filled rectangle.
class ColorRect : public QWidget {
    Q_OBJECT
public:
    explicit ColorRect(const QColor &color, QWidget *parent = nullptr);
    QColor color;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A five-pointed star filling the smaller side of the widget, centred.
class StarIcon : public QWidget {
    Q_OBJECT
public:
    explicit StarIcon(QWidget *parent = nullptr);
    QColor color;
    // The ten vertices for a widget of the given size (first one up, then
    // clockwise).
    static QPolygonF outline(const QSizeF &size);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A tick: one anti-aliased polyline across the widget.
class CheckIcon : public QWidget {
    Q_OBJECT
public:
    explicit CheckIcon(QWidget *parent = nullptr);
    QColor color;
    static QPolygonF polyline(const QSizeF &size);
    static qreal line_width(const QSizeF &size);

protected:
    void paintEvent(QPaintEvent *event) override;
};
