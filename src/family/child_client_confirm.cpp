// The question the card asks before a big or irreversible step, and the
// way back to the screen that asked.
#include "family/child_client.h"
#include "kit/language_service.h"
#include "kit/ui_kit.h"

#include <utility>

void ChildClient::_ask_first(Confirmation confirmation)
{
    _asking_form = _form_values();
    _confirmation = std::move(confirmation);
    _refresh();
}

void ChildClient::_answer(Answer answer)
{
    std::optional<Confirmation> asked = std::exchange(_confirmation, std::nullopt);
    const QVariantList form = std::exchange(_asking_form, {});
    if (!asked)
        return;
    // The screen comes back as it was before the action runs, so the action
    // reads its fields and a refusal finds them filled in.
    _refresh();
    _restore_form_values(form);
    if (answer == Answer::Confirm && asked->action)
        asked->action();
}

void ChildClient::_show_confirmation()
{
    // The texts are filled here, so a language switch shows them anew; the
    // makers leave a filled text as it is.
    const QString question = AppI18n::format(_confirmation->question, _confirmation->question_values);
    // A question names a reward or a child: it wraps rather than lose its end.
    _add(UIKit::label(question, FontRole::title, UIKit::INK, true, true));
    if (!_confirmation->detail.isEmpty())
        _add(UIKit::body(AppI18n::format(_confirmation->detail, _confirmation->detail_values), FontRole::compact));
    _add(UIKit::spacer(6));
    _add(UIKit::button(_confirmation->confirm_caption, ButtonKind::accent, [this] { _answer(Answer::Confirm); }, 72));
    _add(UIKit::button(QStringLiteral("Отмена"), ButtonKind::cool, [this] { _answer(Answer::Cancel); }, 64));
    _fit_card();
    _scroll_for_view(QStringLiteral("question\n") + question);
}
