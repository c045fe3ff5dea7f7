#pragma once

// The screen host: the island at the bottom, the card of controls, the logo,
// the top bar and the language button above it. It places the card for the
// current screen kind and window shape three frames after the last rebuild
// or resize, fades it in, and switches the language without losing what was
// typed. The screen sets derive from it: they replace the start-up hooks and
// _refresh (the family clients, the offline demo board in DemoHost).

#include "host/host_layout.h"

#include <QList>
#include <QPointer>
#include <QVariantList>
#include <QWidget>

class IslandDiorama;
class QGraphicsOpacityEffect;
class QPropertyAnimation;
class KitButton;
class QScrollArea;

class ScreenHost : public QWidget {
    Q_OBJECT
public:
    // NoIsland builds the card without the 3D island (widget tests without GL);
    // every island call is then skipped.
    enum class World { Island, NoIsland };

    explicit ScreenHost(World world = World::Island, QWidget *parent = nullptr);
    ~ScreenHost() override;

    // The start-up sequence: the language service, _before_world (the
    // clients load their session there), the island, the overlay, then
    // _first_screen. Called once, after construction.
    virtual void start();

    World world() const { return _world; }
    ScreenKind screen_kind() const { return _screen_kind; }
    int fit_frames() const { return _fit_frames; }
    // Number of layouts applied so far.
    int layouts_applied() const { return _layouts_applied; }
    // Opacity of the card as the fade has it now (1 without a fade).
    double card_opacity() const;

    // Removal of a widget at the end of the frame: it leaves its layout and is
    // hidden at once, and every tree walk skips it until it is deleted.
    static void remove_later(QWidget *widget);
    static bool is_removed(const QWidget *widget);

    // The overlay. Null until start() built it.
    IslandDiorama *diorama = nullptr;
    QWidget *island_view = nullptr;
    QWidget *logo_box = nullptr;
    KitButton *language_button = nullptr;
    QWidget *top_bar = nullptr;
    QWidget *bottom_card = nullptr;
    QWidget *card_header = nullptr;
    QScrollArea *card_scroll = nullptr;
    QWidget *content = nullptr;

protected:
    // Start-up hooks for the variants.
    virtual void _before_world() {}
    virtual void _first_screen();

    // Rebuilds the current screen.
    virtual void _refresh() = 0;

    void _build_world();
    void _build_hud();

    // Records the kind and arms the layout countdown with three frames.
    void _layout_screen(ScreenKind kind);
    // Arms the countdown again once a screen's content is complete.
    void _fit_card();
    void _apply_layout();
    void _fit_card_now();
    void _on_viewport_resized();
    void _slide_card();

    void _show_logo(const QString &title_text, const QString &tagline);
    void _clear_content();
    void _set_top_chips(const QList<QWidget *> &chips);

    void _cycle_language();
    void _update_language_button();
    // Values of the input fields of `content` in tree order: text of line
    // edits and text areas, number of spin boxes, index of drop-downs.
    QVariantList _form_values() const;
    void _restore_form_values(const QVariantList &values);
    static void _collect_fields(QWidget *node, QList<QWidget *> &fields);

    void resizeEvent(QResizeEvent *event) override;

private:
    void _build_card();
    void _on_frame(double dt);
    void _place_fixed();
    void _place_strip(QWidget *strip, const host_layout::Strip &at);
    host_layout::Measures _measure(double content_width) const;

    const World _world;
    ScreenKind _screen_kind = ScreenKind::Start;
    int _fit_frames = 0;
    int _layouts_applied = 0;
    bool _started = false;
    QGraphicsOpacityEffect *_card_fade = nullptr;
    QPointer<QPropertyAnimation> _fade_animation;
};
