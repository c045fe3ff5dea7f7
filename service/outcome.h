#pragma once

#include "common/result.h"

#include <QString>

namespace service {

// Kinds of refusal; each maps to one HTTP status in one place (routes).
enum class Fault {
    bad_json,     // 400
    unauthorized, // 401
    forbidden,    // 403
    not_found,    // 404
    conflict,     // 409
    too_large,    // 413
    invalid,      // 422
    too_many,     // 429
    internal,     // 500
    unavailable,  // 503: the database is busy beyond patience, or unfit for writes
};

// A refusal with the Russian text the client shows (and translates).
struct Failure {
    Fault fault;
    QString detail;
    // Seconds the client should wait (Retry-After); 0 sends no header.
    int retry_after = 0;
};

// A value, or the refusal the request ends with.
template <typename T>
using Outcome = zelmora::Result<T, Failure>;

// The value of a step that succeeds without one.
using Done = zelmora::Unit;

inline Failure fail(Fault fault, const QString &detail)
{
    return Failure{fault, detail};
}

int http_status(Fault fault);
// The stable, machine-readable name of a fault, sent as "code" beside
// "detail" in every refusal ("not_found", "conflict", ...).
const char *fault_code(Fault fault);
// The same for a status the HTTP front refuses with by itself.
const char *status_code_name(int status);

} // namespace service
