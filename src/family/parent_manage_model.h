#pragma once

// What the parent dashboard's managing screens read and send, as plain
// data: the one inline form open on the tasks or rewards tab, submissions
// grouped by child for "Подтвердить всё", the bulk approval's answer, and
// the optional reason of a return or a declined order.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace client {

// A reason may be this long (the service's limit; the field takes no more).
inline constexpr int MAX_REASON = 200;

// The inline forms of the tasks and rewards tabs; one is open at a time.
enum class InlineForm { None, EditRule, ReturnTask, EditReward, DeclineOrder };

struct OpenForm {
    OpenForm() = default;
    OpenForm(InlineForm form, qint64 of) : kind(form), id(of) {}

    InlineForm kind = InlineForm::None;
    qint64 id = 0;
    // Set when the form's request was refused: the refusal then stands
    // beside the form as long as it is the status line's message.
    bool refused = false;
    QString refusal;
    bool is(InlineForm form, qint64 of) const { return kind == form && id == of; }
};

// The submitted tasks of one child, in the dashboard's order.
struct WaitingGroup {
    qint64 child_id = 0;
    QString child_name;
    QJsonArray tasks;
    QList<qint64> ids() const;
};
// The dashboard's "submitted" tasks grouped by child (id and name), groups
// in the order their first task comes.
QList<WaitingGroup> waiting_by_child(const QJsonArray &tasks);

// What POST /api/tasks/approve answered for the ids it was asked about.
struct ApprovalRefusal {
    QString title;
    QString detail; // the service's Russian text
};
struct ApprovalReport {
    int asked = 0;
    int approved = 0;
    QList<ApprovalRefusal> refused;
};
// Each asked task is approved only where the reply says so; one the reply
// leaves out, or refuses without a detail, counts as refused with
// `no_answer`; a refused one is named by its title in `asked_tasks`.
ApprovalReport read_approval_report(const QJsonObject &reply, const QJsonArray &asked_tasks,
                                    const QString &no_answer);

// The body of a return or a declined order: {"reason": typed} as typed, or
// {} when the field holds nothing but white space.
QJsonObject reason_body(const QString &typed);

} // namespace client
