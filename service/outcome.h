#pragma once

#include <QString>
#include <utility>
#include <variant>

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

template <typename T>
class [[nodiscard]] Outcome {
public:
    Outcome(T value) : _data(std::move(value)) {}
    Outcome(Failure failure) : _data(std::move(failure)) {}

    bool ok() const { return std::holds_alternative<T>(_data); }
    explicit operator bool() const { return ok(); }

    const T &value() const & { return std::get<T>(_data); }
    T &value() & { return std::get<T>(_data); }
    T &&value() && { return std::get<T>(std::move(_data)); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }

    const Failure &failure() const { return std::get<Failure>(_data); }

private:
    std::variant<T, Failure> _data;
};

struct Done {};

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
