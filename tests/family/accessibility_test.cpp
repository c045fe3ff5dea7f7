// The client as a screen reader meets it: the role selection, the child's
// dashboard and the parent's tabs walked through Qt's accessibility
// interface (QAccessible), where every button is found by its caption with
// its role and state, every label by its text, and a button can be pressed
// through its accessible action.
#include "support/client_fixture.h"

#include <QAccessible>
#include <QAccessibleInterface>

using namespace client_test;

namespace {

// The balances 24 and 6 come back as the names of the two chips in the test below. One task is
// available and one submitted, so the screen is checked with tasks in two different states.
const char *CHILD_DASHBOARD = R"({
  "balance": 24, "school_balance": 6,
  "tasks": [
    {"id": 1, "title": "Заправить кровать", "points": 5, "status": "available", "cadence": "daily", "creator_name": "Мама"},
    {"id": 2, "title": "Полить цветы", "points": 10, "status": "submitted", "cadence": "daily"}
  ],
  "rewards": [{"id": 11, "title": "Семейный фильм", "cost": 24, "domain": "chores"}]})";

const char *PARENT_DASHBOARD = R"({
  "parents": [{"name": "Мама"}],
  "children": [{"id": 1, "name": "Ира"}],
  "rules": [{"title": "Полить цветы", "points": 10, "cadence": "weekly", "creator_name": "Мама"}],
  "tasks": [{"id": 21, "title": "Полить цветы", "points": 10, "status": "submitted", "child_name": "Ира"}],
  "redemptions": [{"id": 31, "title": "Мороженое", "status": "requested"}]})";

// What the accessibility interface said about one object when the tree was walked. It is a copy,
// so it does not follow later changes of the widget.
struct Node {
    QAccessible::Role role;
    QString name;
    QAccessible::State state;
};

// Every object reachable from `root`'s interface, by the object it stands for.
void walk(QAccessibleInterface *iface, QHash<QObject *, Node> &out)
{
    // Ends the branch on a null or invalid interface, so neither the caller's query nor the
    // child() call below needs a check of its own.
    if (!iface || !iface->isValid())
        return;
    // An interface with no QObject behind it cannot be keyed and is left out, but its children are
    // still walked.
    if (QObject *object = iface->object())
        out.insert(object, {iface->role(), iface->text(QAccessible::Name), iface->state()});
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), out);
}

// The keys are bare pointers used for lookup. A screen change may delete the widgets, so take a
// new tree after each one.
QHash<QObject *, Node> tree_of(QWidget *root)
{
    QHash<QObject *, Node> nodes;
    walk(QAccessible::queryAccessibleInterface(root), nodes);
    return nodes;
}

// What a person reads on the button: its caption, or the lines laid over it.
QStringList shown_on(KitButton *button)
{
    // A caption of its own wins; labels inside the button are read only when it has none. An empty
    // result means the button shows no text, which check_screen() reports as a failure.
    if (!button->text().isEmpty())
        return {button->text()};
    QStringList texts;
    for (KitLabel *label : live_of<KitLabel>(button))
        if (label->isVisibleTo(button) && !label->text().isEmpty())
            texts.append(label->text().simplified());
    return texts;
}

class Accessibility : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A session left by an earlier test could start the app as a paired device, so it goes
        // before start().
        QFile::remove(session_file());
        AppI18n::set_language(QStringLiteral("ru"));
        server.script("POST /api/login", {200, R"({"token":"p"})"});
        server.script("GET /api/parent/dashboard", {200, PARENT_DASHBOARD});
        server.script("GET /api/child/dashboard", {200, CHILD_DASHBOARD});
        app.server_url = server.url();
        app.resize(540, 960);
        // The window must really be shown: Qt marks widgets of a hidden window as invisible, and
        // the state check in check_screen() would then fail for each button.
        app.show();
        app.start();
    }

    void settle_frames()
    {
        for (int i = 0; i < 4; ++i) {
            platform::FrameClock::instance().step();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    // Every visible button and label of the screen is in the tree with the
    // right role and what it shows as its name. Answers how many buttons.
    int check_screen(const char *screen)
    {
        // Runs before the tree is taken, so that widgets waiting for deletion are gone and the new
        // ones are laid out.
        settle_frames();
        const QHash<QObject *, Node> nodes = tree_of(&app);
        int buttons = 0;
        for (KitButton *button : live_of<KitButton>(&app)) {
            if (!button->isVisibleTo(&app))
                continue;
            ++buttons;
            const QStringList shown = shown_on(button);
            // Prefix of the failure messages: the screen, a colon and the captions joined by
            // slashes, so a failure in this shared helper names its button.
            const std::string what = std::string(screen) + ": " + shown.join(" / ").toStdString();
            EXPECT_FALSE(shown.isEmpty()) << what;
            const auto at = nodes.constFind(button);
            if (at == nodes.constEnd()) {
                // Reported without ending the walk, so one run lists all the missing buttons. The
                // checks after it need a valid iterator, hence the continue.
                ADD_FAILURE() << what << " is not in the accessibility tree";
                continue;
            }
            // Checkable buttons serve as tabs here and must be announced as such; the rest are
            // plain push buttons.
            EXPECT_EQ(at->role, button->isCheckable() ? QAccessible::PageTab : QAccessible::PushButton) << what;
            // The name may hold more than one line, so each shown text has to occur in it, not
            // equal it.
            for (const QString &text : shown)
                EXPECT_TRUE(at->name.contains(text)) << what << " is read as " << at->name.toStdString();
            EXPECT_FALSE(at->state.invisible) << what;
            // The state flags are one-bit integer fields; the cast makes both sides bool for the
            // comparison.
            EXPECT_EQ(bool(at->state.checked), button->isChecked()) << what;
            EXPECT_EQ(bool(at->state.disabled), !button->isEnabled()) << what;
        }
        for (KitLabel *label : live_of<KitLabel>(&app)) {
            if (!label->isVisibleTo(&app) || label->text().isEmpty())
                continue;
            const auto at = nodes.constFind(label);
            if (at == nodes.constEnd()) {
                ADD_FAILURE() << screen << ": label " << label->text().toStdString() << " is not in the tree";
                continue;
            }
            EXPECT_EQ(at->role, QAccessible::StaticText) << label->text().toStdString();
            // Line breaks and repeated spaces in a label are layout, so the name is expected with
            // each run of them as one space.
            EXPECT_EQ(at->name, label->text().simplified()) << label->text().toStdString();
        }
        for (auto *icon : live_of<StarIcon>(&app)) {
            if (icon->isVisibleTo(&app)) {
                // value() gives a default Node for an icon that is not in the tree. Its role is
                // NoRole, so a missing icon fails here too.
                EXPECT_EQ(nodes.value(icon).role, QAccessible::Graphic);
                EXPECT_EQ(nodes.value(icon).name, QStringLiteral("звёзды"));
            }
        }
        return buttons;
    }

    // Presses the button through its accessible action, as a screen reader
    // does.
    void press(const QString &caption)
    {
        // Searches only the content area, so a caption that also stands in the top bar cannot be
        // pressed by mistake.
        KitButton *button = button_with(app.content, caption);
        ASSERT_TRUE(button) << caption.toStdString();
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(iface);
        QAccessibleActionInterface *actions = iface->actionInterface();
        ASSERT_TRUE(actions);
        // The action has to be offered by name before it is run, since a screen reader lists the
        // names first.
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        // The press may have started a request; the caller may look at the new screen only once it
        // has settled.
        ASSERT_TRUE(settle(app));
    }

    // Declared before the app, so it outlives the app and any request the app still has open.
    ScriptedServer server;
    ProbeApp app;
};

TEST_F(Accessibility, RoleSelectionChildDashboardAndParentTabsAreReadByTheirCaptions)
{
    // The counts are lower bounds: they catch a screen that came up empty, which would otherwise
    // pass with nothing to check.
    EXPECT_GE(check_screen("role_select"), 4);

    // Setting the token directly stands in for pairing, so choosing the child's role goes straight
    // to the dashboard.
    app.child_token = "t";
    app._choose("child");
    ASSERT_TRUE(settle(app));
    ASSERT_EQ(app.screen_kind(), ScreenKind::Child);
    EXPECT_GE(check_screen("child_dashboard"), 4);
    // The balance chips are read by what they show.
    const QHash<QObject *, Node> nodes = tree_of(&app);
    // Compared as a whole list, so a third chip, a missing one or a changed order fails as well.
    QStringList chips;
    for (RoundedPanel *chip : live_of<RoundedPanel>(app.top_bar))
        chips.append(nodes.value(chip).name);
    EXPECT_EQ(chips, (QStringList{"24", "6"}));

    app._exit_to_role_select();
    ASSERT_TRUE(settle(app));
    press(QStringLiteral("Я родитель"));
    ASSERT_TRUE(app.family_field);
    // Taken while the fields are still empty, so the name must come from the field's title and not
    // from text typed into it.
    const QHash<QObject *, Node> form = tree_of(&app);
    EXPECT_EQ(form.value(app.family_field).role, QAccessible::EditableText);
    EXPECT_EQ(form.value(app.family_field).name, QStringLiteral("Название семьи"));
    app.family_field->setText("Ивановы");
    app.parent_name_field->setText("Мама");
    app.password_field->setText("0123456789");
    press(QStringLiteral("Войти"));
    ASSERT_EQ(app.screen_kind(), ScreenKind::Parent);
    for (int tab = 0; tab < 4; ++tab) {
        app._switch_tab(tab);
        ASSERT_TRUE(settle(app));
        EXPECT_GE(check_screen("parent_tab"), 5) << tab;
    }
}

} // namespace
