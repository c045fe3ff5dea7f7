#include "routes.h"

#include "db.h"
#include "domain.h"
#include "json_body.h"
#include "texts.h"

#include <QDateTime>
#include <QJsonDocument>
#include <cstdio>
#include <regex>
#include <vector>

namespace service {

namespace {

enum class Access { anyone, parent, child };

struct Call {
    Caller caller;
    QJsonObject body;
    qint64 id = 0;
    Origin origin;
};

struct Reply {
    int status = 200;
    QJsonObject body;
    int retry_after = 0; // seconds, for 429 and 503; 0: no header
    // A body already written (the dashboards); sent instead of `body`.
    std::string written;
};

using Handler = Reply (*)(Context &, const Call &);

struct Route {
    const char *method;
    const char *pattern; // an id, where there is one, is the first group
    Access access;
    Handler handle;
    const char *unknown_id = texts::NOT_FOUND_PATH; // detail for an id that cannot exist
};

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

Reply refusal(const Failure &failure)
{
    return Reply{http_status(failure.fault), QJsonObject{{QStringLiteral("detail"), failure.detail}},
                 failure.retry_after};
}

template <typename T, typename F>
Reply answer(const Outcome<T> &outcome, int status, F &&to_json)
{
    if (!outcome)
        return refusal(outcome.failure());
    return Reply{status, to_json(outcome.value())};
}

Reply answer_written(Outcome<JsonText> outcome)
{
    if (!outcome)
        return refusal(outcome.failure());
    Reply reply;
    reply.written = std::move(std::move(outcome).value().text);
    return reply;
}

template <typename Form, typename F>
Reply with_form(const Outcome<Form> &form, F &&then)
{
    if (!form)
        return refusal(form.failure());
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

Reply get_child_dashboard(Context &ctx, const Call &call)
{
    return answer_written(child_dashboard(ctx, call.caller));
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
    return answer_written(parent_dashboard(ctx, call.caller));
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
    return answer(return_task(ctx, call.caller, call.id), 200, status_body(call, "available"));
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

// Everything between the request and a handler: token and role, body, id.
Reply answer_call(const RouteEnvironment &env, const Route &route, const RouteMatch &match, const HttpRequest &request)
{
    Db *db = env.db();
    if (!db)
        return refusal(fail(Fault::internal, text(texts::INTERNAL)));
    Context ctx{*db, env.clock, env.periods, env.hasher};

    Call call;
    call.origin.address = QString::fromStdString(client_address(request, env.behind_proxy));

    if (route.access != Access::anyone) {
        auto caller = authenticate(ctx, bearer_token(request));
        if (!caller)
            return refusal(caller.failure());
        if (route.access == Access::parent && caller->role != Role::parent)
            return refusal(fail(Fault::forbidden, text(texts::NEED_PARENT)));
        if (route.access == Access::child && caller->role != Role::child)
            return refusal(fail(Fault::forbidden, text(texts::NEED_CHILD)));
        call.caller = caller.value();
    }

    if (!request.body.empty()) {
        auto object = read_json_object(request.body);
        if (!object)
            return refusal(object.failure());
        call.body = object.value();
    }

    if (!match.id.empty()) {
        bool ok = false;
        call.id = QString::fromStdString(match.id).toLongLong(&ok);
        if (!ok || call.id <= 0)
            return refusal(fail(Fault::not_found, text(route.unknown_id)));
    }

    return route.handle(ctx, call);
}

HttpReply to_http(Reply reply)
{
    HttpReply out;
    out.status = reply.status;
    if (reply.status == 304)
        return out; // no body, no type
    if (reply.status == 401)
        out.fields.emplace_back("WWW-Authenticate", "Bearer");
    if (reply.retry_after > 0)
        out.fields.emplace_back("Retry-After", std::to_string(reply.retry_after));
    out.content_type = "application/json; charset=utf-8";
    out.body = reply.written.empty() ? QJsonDocument(reply.body).toJson(QJsonDocument::Compact).toStdString()
                                     : std::move(reply.written);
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
HttpReply answer_route(const RouteEnvironment &env, const RouteMatch &match, const HttpRequest &request)
{
    const Route &route = ROUTES[match.route];
    Reply reply;
    try {
        reply = answer_call(env, route, match, request);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "unexpected error on %s %s: %s\n", route.method, qPrintable(log_field(request.path)),
                     error.what());
        reply = refusal(fail(Fault::internal, text(texts::INTERNAL)));
    } catch (...) {
        std::fprintf(stderr, "unexpected error on %s %s\n", route.method, qPrintable(log_field(request.path)));
        reply = refusal(fail(Fault::internal, text(texts::INTERNAL)));
    }
    return to_http(std::move(reply));
}

HttpReply refusal_reply(int status)
{
    return to_http(Reply{status, QJsonObject{{QStringLiteral("detail"), text(detail_for_status(status))}}});
}

} // namespace service
