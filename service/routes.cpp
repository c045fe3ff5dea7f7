#include "routes.h"

#include "connection.h"
#include "db.h"
#include "domain.h"
#include "json_body.h"
#include "texts.h"

#include <QJsonDocument>
#include <cstdio>
#include <httplib.h>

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
    return answer(child_dashboard(ctx, call.caller), 200, [](const QJsonObject &body) { return body; });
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
    return answer(parent_dashboard(ctx, call.caller), 200, [](const QJsonObject &body) { return body; });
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
                  [](const QSqlQuery &) { return QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}}; });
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

QString bearer_token(const httplib::Request &request)
{
    const std::string header = request.get_header_value("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0)
        return QString();
    return QString::fromStdString(header.substr(prefix.size())).trimmed();
}

// A POST body as read: at most MAX_BODY_BYTES after any Content-Encoding is
// undone. httplib bounds only a body sent with Content-Length, and only its
// encoded size; a chunked body or a small compressed one could otherwise
// grow without limit in memory.
struct Body {
    std::string bytes;
    int refusal = 0; // 0, or the status that refuses the body (400, 413)
};

Body read_body(const httplib::Request &request, httplib::Response &response, const httplib::ContentReader &reader)
{
    // Past the limit a body is still read, and dropped, up to this much, so
    // a client that sent a little too much reads its 413 rather than a
    // connection reset in the middle of its upload. Beyond it reading stops.
    constexpr size_t DRAIN_BYTES = 1024 * 1024;
    Body body;
    size_t received = 0;
    const auto receive = [&body, &received, &response](const char *data, size_t length) {
        received += length;
        if (received > MAX_BODY_BYTES) {
            body.bytes = std::string();
            if (received <= DRAIN_BYTES)
                return true;
            // The rest of the body stays unread on the connection.
            end_connection_after_reply();
            response.set_header("Connection", "close");
            return false;
        }
        body.bytes.append(data, length);
        return true;
    };
    // A multipart form is no JSON object; refusing its first part ends the
    // read, and with it the connection.
    const bool multipart = request.is_multipart_form_data();
    if (multipart) {
        end_connection_after_reply();
        response.set_header("Connection", "close");
    }
    const bool read = multipart
        ? reader([](const httplib::MultipartFormData &) { return false; }, [](const char *, size_t) { return false; })
        : reader(receive);
    // httplib itself answers 413 to a Content-Length over the limit.
    if (received > MAX_BODY_BYTES || response.status == 413)
        body.refusal = 413;
    else if (!read)
        body.refusal = 400;
    if (body.refusal != 0)
        body.bytes.clear();
    return body;
}

// Everything between the socket and a handler: token and role, body, id.
Reply answer_call(const RouteEnvironment &env, const Route &route, const httplib::Request &request, const Body &body)
{
    // A body that could not be read is refused before anything else, as
    // httplib refuses an oversize Content-Length.
    if (body.refusal == 413)
        return refusal(fail(Fault::too_large, text(texts::TOO_LARGE)));
    if (body.refusal != 0)
        return refusal(fail(Fault::bad_json, text(texts::BAD_JSON)));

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

    if (!body.bytes.empty()) {
        auto object = read_json_object(body.bytes);
        if (!object)
            return refusal(object.failure());
        call.body = object.value();
    }

    if (request.matches.size() > 1) {
        bool ok = false;
        call.id = QString::fromStdString(request.matches[1].str()).toLongLong(&ok);
        if (!ok || call.id <= 0)
            return refusal(fail(Fault::not_found, text(route.unknown_id)));
    }

    return route.handle(ctx, call);
}

void send(httplib::Response &response, const Reply &reply)
{
    response.status = reply.status;
    if (reply.status == 401)
        response.set_header("WWW-Authenticate", "Bearer");
    if (reply.retry_after > 0)
        response.set_header("Retry-After", std::to_string(reply.retry_after));
    response.set_content(QJsonDocument(reply.body).toJson(QJsonDocument::Compact).toStdString(),
                         "application/json; charset=utf-8");
}

// The one place where an unexpected exception becomes a 500.
// `reader` is null for a GET, which has no body.
void dispatch(const RouteEnvironment &env, const Route &route, const httplib::Request &request,
              httplib::Response &response, const httplib::ContentReader *reader)
{
    Reply reply;
    try {
        const Body body = reader ? read_body(request, response, *reader) : Body{};
        reply = answer_call(env, route, request, body);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "unexpected error on %s %s: %s\n", route.method, qPrintable(log_field(request.path)),
                     error.what());
        reply = refusal(fail(Fault::internal, text(texts::INTERNAL)));
    } catch (...) {
        std::fprintf(stderr, "unexpected error on %s %s\n", route.method, qPrintable(log_field(request.path)));
        reply = refusal(fail(Fault::internal, text(texts::INTERNAL)));
    }
    send(response, reply);
}

const char *detail_for_status(int status)
{
    switch (status) {
    case 400:
        return texts::BAD_JSON;
    case 404:
    case 405:
        return texts::NOT_FOUND_PATH;
    case 413:
        return texts::TOO_LARGE;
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

std::string client_address(const httplib::Request &request, bool behind_proxy)
{
    if (!behind_proxy)
        return request.remote_addr;
    const std::string forwarded = request.get_header_value("X-Forwarded-For");
    const size_t comma = forwarded.rfind(',');
    std::string last = comma == std::string::npos ? forwarded : forwarded.substr(comma + 1);
    const size_t begin = last.find_first_not_of(' ');
    const size_t end = last.find_last_not_of(' ');
    if (begin == std::string::npos)
        return request.remote_addr;
    return last.substr(begin, end - begin + 1);
}

void install_routes(httplib::Server &server, const RouteEnvironment &env)
{
    for (const Route &route : ROUTES) {
        if (std::string_view(route.method) == "GET") {
            server.Get(route.pattern, [&env, &route](const httplib::Request &request, httplib::Response &response) {
                dispatch(env, route, request, response, nullptr);
            });
        } else {
            server.Post(route.pattern, [&env, &route](const httplib::Request &request, httplib::Response &response,
                                                      const httplib::ContentReader &reader) {
                dispatch(env, route, request, response, &reader);
            });
        }
    }

    // Refusals that httplib makes itself (unknown path, oversize body)
    // come without a body; they get the same JSON shape as ours.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request &, httplib::Response &response) {
            if (!response.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            send(response, Reply{response.status,
                                 QJsonObject{{QStringLiteral("detail"), text(detail_for_status(response.status))}}});
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_payload_max_length(MAX_BODY_BYTES);
}

} // namespace service
