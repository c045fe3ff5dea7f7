/*
 * Fixed tables that turn a Fault into its HTTP status and its code string, and a bare status into
 * the same set of code strings, so both kinds of refusal read alike to a client.
 */
#include "outcome.h"

namespace service {

int http_status(Fault fault)
{
    switch (fault) {
    case Fault::bad_json:
        return 400;
    case Fault::unauthorized:
        return 401;
    case Fault::forbidden:
        return 403;
    case Fault::not_found:
        return 404;
    case Fault::conflict:
        return 409;
    case Fault::too_large:
        return 413;
    case Fault::invalid:
        return 422;
    case Fault::too_many:
        return 429;
    case Fault::internal:
        return 500;
    case Fault::unavailable:
        return 503;
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler that
    // checks enum switches can warn when a new Fault lacks a case.
    return 500;
}

const char *fault_code(Fault fault)
{
    switch (fault) {
    case Fault::bad_json:
        return "bad_request";
    case Fault::unauthorized:
        return "unauthorized";
    case Fault::forbidden:
        return "forbidden";
    case Fault::not_found:
        return "not_found";
    case Fault::conflict:
        return "conflict";
    case Fault::too_large:
        return "too_large";
    case Fault::invalid:
        return "invalid";
    case Fault::too_many:
        return "too_many_attempts";
    case Fault::internal:
        return "internal";
    case Fault::unavailable:
        return "unavailable";
    }
    return "internal";
}

const char *status_code_name(int status)
{
    // Not the inverse of http_status: several statuses share a code (405 gives "not_found"), and
    // one without a case, such as 409, gives "internal".
    switch (status) {
    case 400:
    case 415:
        return "bad_request";
    case 404:
    case 405:
    case 414:
        return "not_found";
    case 413:
    case 431:
        return "too_large";
    case 503:
        return "unavailable";
    default:
        return "internal";
    }
}

} // namespace service
