#include "routes.h"

#include "changes.h"
#include "clock.h"
#include "db.h"
#include "domain.h"
#include "family_domain.h"
#include "json_body.h"
#include "periods.h"
#include "texts.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <cstdio>
#include <optional>
#include <regex>
#include <vector>

namespace service {

namespace {

// member: any valid token, parent or child.
enum class Access { anyone, parent, child, member };

struct Call {
    Caller caller;
    QJsonObject body;
    qint64 id = 0;
    Origin origin;
    Query query;          // the query string, decoded
    QString if_none_match; // the request's If-None-Match, as sent
};

// The reply asks to be held until the family's change counter moves past
// `since` or `seconds` pass; then the route is answered again.
struct LongPoll {
    qint64 family_id = 0;
    qint64 since = 0;
    int seconds = 0;
};

struct Reply {
    Reply() = default;
    Reply(int status_, QJsonObject body_, QByteArray etag_ = QByteArray())
        : status(status_), body(std::move(body_)), etag(std::move(etag_))
    {
    }

    int status = 200;
    QJsonObject body;
    // A body already written as JSON, sent instead of `body` when set.
    std::optional<JsonText> text;
    QByteArray etag; // sent as ETag when set; a 304 has no body
    std::optional<LongPoll> poll;
    int retry_after = 0; // seconds, for 429 and 503; 0: no header
};

using Handler = Reply (*)(Context &, const Call &);

// How an authenticated POST writes: in one transaction with the family's
// change bump (a refusal rolls everything back), or on its own, for a
// request that must not hold the write lock (it hashes a password).
enum class Writes { in_one_transaction, by_itself };

struct Route {
    const char *method;
    const char *pattern; // an id, where there is one, is the first group
    Access access;
    Handler handle;
    const char *unknown_id = texts::NOT_FOUND_PATH; // detail for an id that cannot exist
    Writes writes = Writes::in_one_transaction;
};

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

Reply refusal(const Failure &failure)
{
    Reply reply{http_status(failure.fault), QJsonObject{{QStringLiteral("detail"), failure.detail},
                                                        {QStringLiteral("code"), QLatin1String(fault_code(failure.fault))}}};
    reply.retry_after = failure.retry_after;
    return reply;
}

template <typename T, typename F>
Reply answer(const Outcome<T> &outcome, int status, F &&to_json)
{
    if (!outcome)
        return refusal(outcome.error());
    return Reply{status, to_json(outcome.value())};
}

template <typename Form, typename F>
Reply with_form(const Outcome<Form> &form, F &&then)
{
    if (!form)
        return refusal(form.error());
    return then(form.value());
}

QJsonObject session_body(const Session &session)
{
    return QJsonObject{{QStringLiteral("token"), session.token}, {QStringLiteral("family_id"), session.family_id}};
}

QJsonObject key_body(const IssuedKey &key)
{
    return QJsonObject{{QStringLiteral("key"), key.key},
                       {QStringLiteral("expires_at"), key.expires_at},
                       {QStringLiteral("expires_in"), KEY_LIFETIME_SECONDS}};
}

QJsonObject id_body(qint64 id)
{
    return QJsonObject{{QStringLiteral("id"), id}};
}

auto status_body(const Call &call, const char *status)
{
    return [&call, status](const Done &) {
        return QJsonObject{{QStringLiteral("id"), call.id}, {QStringLiteral("status"), QString::fromLatin1(status)}};
    };
}

// Handlers: read the body, call one domain function, shape the reply.

Reply pair(Context &ctx, const Call &call)
{
    return with_form(read_pair_form(call.body), [&](const PairForm &form) {
        return answer(pair_device(ctx, form, call.origin), 201, session_body);
    });
}

// A dashboard's version: the family's change counter, whose dashboard it
// is, and the day, since a new day changes what a dashboard shows without
// any write (tasks lapse, a finished task made once goes).
QByteArray dashboard_etag(const Context &ctx, const Caller &caller, qint64 counter)
{
    const QString who = caller.role == Role::child ? QStringLiteral("c%1").arg(caller.child_id)
                                                   : QStringLiteral("p%1").arg(caller.family_id);
    return QStringLiteral("\"%1-%2-%3\"")
        .arg(who)
        .arg(counter)
        .arg(ctx.periods.key(Cadence::daily, ctx.clock.now()))
        .toLatin1();
}

bool etag_matches(const QString &if_none_match, const QByteArray &etag)
{
    for (QString candidate : if_none_match.split(QLatin1Char(','))) {
        candidate = candidate.trimmed();
        if (candidate.startsWith(QLatin1String("W/")))
            candidate = candidate.mid(2);
        if (candidate == QLatin1String("*") || candidate.toLatin1() == etag)
            return true;
    }
    return false;
}

// The counter is read with the dashboard's first rows, so a change
// committed while the rest is read can only make the tag older than the
// body, never newer: the next request then fetches again instead of
// keeping a stale copy. A matching tag means no write since that copy,
// made on the same day, so the period's tasks already exist and the 304
// reads the first rows alone.
Reply versioned(Context &ctx, const Call &call,
                Outcome<DashboardRead> (*read)(Context &, const Caller &, const CopyIsCurrent &))
{
    QByteArray etag;
    auto dashboard = read(ctx, call.caller, [&](qint64 counter) {
        etag = dashboard_etag(ctx, call.caller, counter);
        return !call.if_none_match.isEmpty() && etag_matches(call.if_none_match, etag);
    });
    if (!dashboard)
        return refusal(dashboard.error());
    if (!dashboard->counter)
        return refusal(fail(Fault::unauthorized, text(texts::NO_TOKEN)));
    if (!dashboard->body)
        return Reply{304, QJsonObject(), etag};
    Reply reply{200, QJsonObject(), etag};
    reply.text = std::move(dashboard->body);
    return reply;
}

Reply get_child_dashboard(Context &ctx, const Call &call)
{
    return versioned(ctx, call, child_dashboard);
}

Reply submit(Context &ctx, const Call &call)
{
    return answer(submit_task(ctx, call.caller, call.id), 200, status_body(call, "submitted"));
}

Reply redeem(Context &ctx, const Call &call)
{
    return answer(order_reward(ctx, call.caller, call.id), 201, [](qint64 id) {
        return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("status"), QStringLiteral("requested")}};
    });
}

Reply new_family(Context &ctx, const Call &call)
{
    return with_form(read_family_form(call.body), [&](const FamilyForm &form) {
        return answer(create_family(ctx, form, call.origin), 201, session_body);
    });
}

Reply login(Context &ctx, const Call &call)
{
    return with_form(read_family_form(call.body), [&](const FamilyForm &form) {
        return answer(sign_in(ctx, form, call.origin), 200, session_body);
    });
}

Reply join(Context &ctx, const Call &call)
{
    return with_form(read_join_form(call.body), [&](const JoinForm &form) {
        return answer(join_family(ctx, form, call.origin), 201, session_body);
    });
}

Reply logout(Context &ctx, const Call &call)
{
    return answer(sign_out(ctx, call.caller), 200,
                  [](const Done &) { return QJsonObject{{QStringLiteral("status"), QStringLiteral("signed-out")}}; });
}

Reply get_parent_dashboard(Context &ctx, const Call &call)
{
    return versioned(ctx, call, parent_dashboard);
}

Reply new_child(Context &ctx, const Call &call)
{
    return with_form(read_child_form(call.body), [&](const ChildForm &form) {
        return answer(add_child(ctx, call.caller, form), 201, id_body);
    });
}

Reply child_key(Context &ctx, const Call &call)
{
    return answer(invite_child(ctx, call.caller, call.id), 201, key_body);
}

Reply revoke(Context &ctx, const Call &call)
{
    return answer(revoke_child(ctx, call.caller, call.id), 200, [&call](int devices) {
        return QJsonObject{{QStringLiteral("id"), call.id}, {QStringLiteral("revoked"), devices}};
    });
}

Reply parent_key(Context &ctx, const Call &call)
{
    return answer(invite_parent(ctx, call.caller), 201, key_body);
}

Reply task_list(Context &ctx, const Call &call)
{
    return with_form(read_task_list_form(call.body), [&](const TaskListForm &form) {
        return answer(assign_task_list(ctx, call.caller, form), 201,
                      [](int rules) { return QJsonObject{{QStringLiteral("rules"), rules}}; });
    });
}

Reply approve(Context &ctx, const Call &call)
{
    return answer(approve_task(ctx, call.caller, call.id), 200, status_body(call, "approved"));
}

Reply request_changes(Context &ctx, const Call &call)
{
    return with_form(read_reason_form(call.body), [&](const ReasonForm &form) {
        return answer(return_task(ctx, call.caller, call.id, form.reason), 200, status_body(call, "available"));
    });
}

Reply new_reward(Context &ctx, const Call &call)
{
    return with_form(read_reward_form(call.body), [&](const RewardForm &form) {
        return answer(add_reward(ctx, call.caller, form), 201, id_body);
    });
}

Reply school_award(Context &ctx, const Call &call)
{
    return with_form(read_award_form(call.body), [&](const AwardForm &form) {
        return answer(award_school_stars(ctx, call.caller, form), 201, id_body);
    });
}

Reply deliver(Context &ctx, const Call &call)
{
    return answer(deliver_redemption(ctx, call.caller, call.id), 200, status_body(call, "delivered"));
}

#include "family_routes.inc"

Reply health(Context &ctx, const Call &)
{
    if (const QString reason = ctx.db.write_refusal(); !reason.isEmpty())
        return Reply{503, QJsonObject{{QStringLiteral("status"), QStringLiteral("unavailable")},
                                      {QStringLiteral("reason"), reason}}};
    return answer(ctx.db.run("SELECT 1", {}), 200,
                  [](const Rows &) { return QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}}; });
}

const Route ROUTES[] = {
    {"GET", R"(/healthz)", Access::anyone, health},
    {"POST", R"(/api/pair)", Access::anyone, pair},
    {"GET", R"(/api/child/dashboard)", Access::child, get_child_dashboard},
    {"POST", R"(/api/tasks/(\d+)/submit)", Access::child, submit, texts::NO_TASK},
    {"POST", R"(/api/rewards/(\d+)/redeem)", Access::child, redeem, texts::NO_REWARD},
    {"POST", R"(/api/families)", Access::anyone, new_family},
    {"POST", R"(/api/login)", Access::anyone, login},
    {"POST", R"(/api/parents/join)", Access::anyone, join},
    {"POST", R"(/api/logout)", Access::parent, logout},
    {"GET", R"(/api/parent/dashboard)", Access::parent, get_parent_dashboard},
    {"POST", R"(/api/children)", Access::parent, new_child},
    {"POST", R"(/api/children/(\d+)/invite)", Access::parent, child_key, texts::NO_CHILD},
    {"POST", R"(/api/children/(\d+)/revoke)", Access::parent, revoke, texts::NO_CHILD},
    {"POST", R"(/api/parent-invites)", Access::parent, parent_key},
    {"POST", R"(/api/task-lists)", Access::parent, task_list},
    {"POST", R"(/api/tasks/(\d+)/approve)", Access::parent, approve, texts::NO_TASK},
    {"POST", R"(/api/tasks/(\d+)/request-changes)", Access::parent, request_changes, texts::NO_TASK},
    {"POST", R"(/api/rewards)", Access::parent, new_reward},
    {"POST", R"(/api/school-awards)", Access::parent, school_award},
    {"POST", R"(/api/redemptions/(\d+)/deliver)", Access::parent, deliver, texts::NO_REDEMPTION},
    {"GET", R"(/api/changes)", Access::member, get_changes},
    {"GET", R"(/api/history)", Access::member, get_history},
    {"POST", R"(/api/rules/(\d+)/update)", Access::parent, rule_update, texts::NO_RULE},
    {"POST", R"(/api/rules/(\d+)/pause)", Access::parent, rule_pause, texts::NO_RULE},
    {"POST", R"(/api/rules/(\d+)/resume)", Access::parent, rule_resume, texts::NO_RULE},
    {"POST", R"(/api/rules/(\d+)/delete)", Access::parent, rule_delete, texts::NO_RULE},
    {"POST", R"(/api/rewards/(\d+)/update)", Access::parent, reward_update, texts::NO_REWARD},
    {"POST", R"(/api/rewards/(\d+)/delete)", Access::parent, reward_delete, texts::NO_REWARD},
    {"POST", R"(/api/children/(\d+)/rename)", Access::parent, child_rename, texts::NO_CHILD},
    {"POST", R"(/api/tasks/approve)", Access::parent, approve_many},
    {"POST", R"(/api/tasks/(\d+)/withdraw)", Access::child, withdraw, texts::NO_TASK},
    {"POST", R"(/api/redemptions/(\d+)/cancel)", Access::child, cancel, texts::NO_REDEMPTION},
    {"POST", R"(/api/redemptions/(\d+)/decline)", Access::parent, decline, texts::NO_REDEMPTION},
    {"POST", R"(/api/child/goal)", Access::child, goal},
    {"GET", R"(/api/family/export)", Access::parent, family_export},
    {"POST", R"(/api/family/delete)", Access::parent, family_delete, texts::NOT_FOUND_PATH, Writes::by_itself},
};

QString bearer_token(const HttpRequest &request)
{
    const std::string header = request.field("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0)
        return QString();
    return QString::fromStdString(header.substr(prefix.size())).trimmed();
}

// The route patterns, compiled once; matched on the whole path.
const std::vector<std::regex> &patterns()
{
    static const std::vector<std::regex> compiled = [] {
        std::vector<std::regex> out;
        for (const Route &route : ROUTES)
            out.emplace_back(route.pattern);
        return out;
    }();
    return compiled;
}

// An authenticated POST runs whole in one write transaction that begins by
// bumping the family's change counter (which also takes the family's row
// first on PostgreSQL): what the handler writes and the bump commit
// together, and a refusal leaves no trace, not even the bump.
Reply run_route(Context &ctx, const Route &route, const Call &call)
{
    const bool writes = std::string_view(route.method) == "POST" && route.access != Access::anyone
        && route.writes == Writes::in_one_transaction;
    if (!writes)
        return route.handle(ctx, call);
    // A transaction that met another writer runs again whole (Db::write),
    // so the reply is the last run's.
    std::optional<Reply> reply;
    bool refused = false;
    auto done = ctx.db.write([&]() -> Outcome<Done> {
        refused = false;
        if (auto noted = note_change(ctx, call.caller.family_id); !noted)
            return noted.error();
        reply = route.handle(ctx, call);
        // A database failure stays one, so that write() can tell a busy
        // database (run again, or 503) from the handler's own refusal.
        if (reply->status >= 500)
            return fail(Fault::internal, reply->body.value(QStringLiteral("detail")).toString());
        if (reply->status >= 400) {
            refused = true;
            return fail(Fault::conflict, QString()); // rolls back; the handler's reply goes out
        }
        return Done{};
    });
    if (done || refused)
        return *reply;
    return refusal(done.error());
}

// Everything between the request and a handler: token and role, body, id.
Reply answer_call(const RouteEnvironment &env, const Route &route, const RouteMatch &match, const HttpRequest &request,
                  Waiting waiting)
{
    Db *db = env.db();
    if (!db)
        return refusal(fail(Fault::internal, text(texts::INTERNAL)));
    // However the request ends, its statements let go of their rows, so no
    // later request of this worker reads an old snapshot.
    struct Release {
        Db &db;
        ~Release() { db.release_statements(); }
    } release{*db};
    std::vector<FamilyChange> changed;
    Context ctx{*db, env.clock, env.periods, env.hasher, &changed};

    Call call;
    call.origin.address = QString::fromStdString(client_address(request, env.behind_proxy));
    const QUrlQuery query(QString::fromStdString(request.query));
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!call.query.contains(key))
            call.query.insert(key, value);
    }
    // A request answered again after its wait is answered as it stands.
    if (waiting == Waiting::over)
        call.query.remove(QStringLiteral("wait"));
    call.if_none_match = QString::fromStdString(request.field("If-None-Match"));

    if (route.access != Access::anyone) {
        auto caller = authenticate(ctx, bearer_token(request));
        if (!caller)
            return refusal(caller.error());
        if (route.access == Access::parent && caller->role != Role::parent)
            return refusal(fail(Fault::forbidden, text(texts::NEED_PARENT)));
        if (route.access == Access::child && caller->role != Role::child)
            return refusal(fail(Fault::forbidden, text(texts::NEED_CHILD)));
        call.caller = caller.value();
    }

    if (!request.body.empty()) {
        auto object = read_json_object(request.body);
        if (!object)
            return refusal(object.error());
        call.body = object.value();
    }

    if (!match.id.empty()) {
        bool ok = false;
        call.id = QString::fromStdString(match.id).toLongLong(&ok);
        if (!ok || call.id <= 0)
            return refusal(fail(Fault::not_found, text(route.unknown_id)));
    }

    Reply reply = run_route(ctx, route, call);
    // Waiters hear of a change only once it is committed and answered.
    if (reply.status < 400 && env.changes) {
        for (const FamilyChange &change : changed)
            env.changes->publish(change.family_id, change.counter);
    }
    return reply;
}

HttpReply to_http(Reply reply)
{
    HttpReply out;
    out.status = reply.status;
    if (reply.status == 401)
        out.fields.emplace_back("WWW-Authenticate", "Bearer");
    if (reply.retry_after > 0)
        out.fields.emplace_back("Retry-After", std::to_string(reply.retry_after));
    if (!reply.etag.isEmpty())
        out.fields.emplace_back("ETag", reply.etag.toStdString());
    if (reply.status == 304)
        return out; // no body, no type
    out.content_type = "application/json; charset=utf-8";
    out.body = reply.text ? std::move(reply.text->text)
                          : QJsonDocument(reply.body).toJson(QJsonDocument::Compact).toStdString();
    return out;
}

const char *detail_for_status(int status)
{
    switch (status) {
    case 400:
    case 415:
        return texts::BAD_JSON;
    case 404:
    case 405:
    case 414:
        return texts::NOT_FOUND_PATH;
    case 413:
    case 431:
        return texts::TOO_LARGE;
    case 503:
        return texts::OVERLOADED;
    default:
        return texts::INTERNAL;
    }
}

} // namespace

QString log_field(const std::string &text)
{
    if (text.empty())
        return QStringLiteral("-");
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7f || c == '%') {
            static constexpr char HEX[] = "0123456789ABCDEF";
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0f];
        } else {
            out += static_cast<char>(c);
        }
    }
    return QString::fromLatin1(out);
}

QString access_line(const HttpRequest &request, int status, bool behind_proxy)
{
    // One pass over the pattern: a "%20" in the path is never taken for a
    // place holder.
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate), log_field(client_address(request, behind_proxy)),
             log_field(request.method), log_field(request.path), QString::number(status));
}

QString access_json(const HttpRequest &request, int status, bool behind_proxy)
{
    const QJsonObject line{
        {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("client"), QString::fromStdString(client_address(request, behind_proxy))},
        {QStringLiteral("method"), QString::fromStdString(request.method)},
        {QStringLiteral("path"), QString::fromStdString(request.path)},
        {QStringLiteral("status"), status},
    };
    // Compact JSON escapes every control character, so a path cannot end
    // its line early.
    return QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
}

std::string client_address(const HttpRequest &request, bool behind_proxy)
{
    if (!behind_proxy)
        return request.peer;
    // A proxy appends its entry to the last field (or adds a field of its
    // own after any the client sent), so the last entry of all is the one
    // the client cannot forge.
    const std::vector<std::string> fields = request.fields_named("X-Forwarded-For");
    if (fields.empty())
        return request.peer;
    const std::string &forwarded = fields.back();
    const size_t comma = forwarded.rfind(',');
    std::string last = comma == std::string::npos ? forwarded : forwarded.substr(comma + 1);
    const size_t begin = last.find_first_not_of(" \t");
    const size_t end = last.find_last_not_of(" \t");
    if (begin == std::string::npos)
        return request.peer;
    return last.substr(begin, end - begin + 1);
}

std::string route_template(int route)
{
    if (route < 0 || route >= static_cast<int>(std::size(ROUTES)))
        return "unmatched";
    std::string path = ROUTES[route].pattern;
    const std::string group = R"((\d+))";
    for (size_t at = path.find(group); at != std::string::npos; at = path.find(group))
        path.replace(at, group.size(), "{id}");
    return std::string(ROUTES[route].method) + " " + path;
}

RouteMatch match_route(const std::string &method, const std::string &path)
{
    const std::vector<std::regex> &compiled = patterns();
    for (size_t i = 0; i < compiled.size(); ++i) {
        if (method != ROUTES[i].method)
            continue;
        std::smatch groups;
        if (!std::regex_match(path, groups, compiled[i]))
            continue;
        RouteMatch match;
        match.route = static_cast<int>(i);
        if (groups.size() > 1)
            match.id = groups[1].str();
        return match;
    }
    return RouteMatch{};
}

// The one place where an unexpected exception becomes a 500.
RouteAnswer answer_route(const RouteEnvironment &env, const RouteMatch &match, const HttpRequest &request, Waiting waiting)
{
    const Route &route = ROUTES[match.route];
    Reply reply;
    try {
        reply = answer_call(env, route, match, request, waiting);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "unexpected error on %s %s: %s\n", route.method, qPrintable(log_field(request.path)),
                     error.what());
        reply = refusal(fail(Fault::internal, text(texts::INTERNAL)));
    } catch (...) {
        std::fprintf(stderr, "unexpected error on %s %s\n", route.method, qPrintable(log_field(request.path)));
        reply = refusal(fail(Fault::internal, text(texts::INTERNAL)));
    }
    std::optional<ChangeWait> wait;
    if (reply.poll && waiting == Waiting::allowed)
        wait = ChangeWait{reply.poll->family_id, reply.poll->since, reply.poll->seconds};
    return RouteAnswer{to_http(std::move(reply)), wait};
}

HttpReply unchanged_reply(qint64 counter)
{
    return to_http(Reply{200, QJsonObject{{QStringLiteral("change"), counter}}});
}

HttpReply refusal_reply(int status)
{
    return to_http(Reply{status, QJsonObject{{QStringLiteral("detail"), text(detail_for_status(status))},
                                             {QStringLiteral("code"), QLatin1String(status_code_name(status))}}});
}

} // namespace service
