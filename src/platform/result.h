#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace platform {

// A failure as a value: a machine-readable code plus a human detail.
struct Error {
    QString code;
    QString detail;
};

// Value or error. Operations that can fail return this instead of throwing.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : _data(std::move(value)) {}
    Result(Error error) : _data(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(_data); }
    explicit operator bool() const { return ok(); }

    const T &value() const & { return std::get<T>(_data); }
    T &value() & { return std::get<T>(_data); }
    T &&value() && { return std::get<T>(std::move(_data)); }
    const T *operator->() const { return &value(); }

    const Error &error() const { return std::get<Error>(_data); }

private:
    std::variant<T, Error> _data;
};

struct Unit {};

} // namespace platform
