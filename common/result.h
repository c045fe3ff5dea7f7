#pragma once

// The one value-or-error type of the client and the publisher: operations
// that can fail return a Result instead of throwing, and the caller returns
// early on the error path.
//
//     zelmora::Result<Scene> load(const QString &path)
//     {
//         ZELMORA_TRY(const QByteArray text, read_file(path));
//         if (text.isEmpty())
//             return zelmora::fail("empty", "the scene file is empty");
//         return parse(text);
//     }

#include <QString>
#include <utility>
#include <variant>

namespace zelmora {

// A failure as a value: a stable machine-readable code ("bad-address",
// "json", ...) plus a human detail.
struct Error {
    QString code;
    QString detail;
};

inline Error fail(const QString &code, const QString &detail = {})
{
    return Error{code, detail};
}

// The value of an operation that succeeds without one.
struct Unit {};

// A value or an error of type E (Error unless the caller needs more).
template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : _data(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : _data(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return _data.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T &value() const & { return std::get<0>(_data); }
    T &value() & { return std::get<0>(_data); }
    T &&value() && { return std::get<0>(std::move(_data)); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }

    const E &error() const & { return std::get<1>(_data); }
    E &&error() && { return std::get<1>(std::move(_data)); }

private:
    std::variant<T, E> _data;
};

// Success or an error, without a value.
using Status = Result<Unit>;

} // namespace zelmora

#define ZELMORA_CONCAT_INNER(a, b) a##b
#define ZELMORA_CONCAT(a, b) ZELMORA_CONCAT_INNER(a, b)

// ZELMORA_TRY(declaration, expression): evaluates a Result; on an error
// returns that error from the enclosing function, else initialises the
// declaration with the value. A statement, so it cannot stand alone as the
// body of an unbraced if.
#define ZELMORA_TRY(declaration, expression)                                                     \
    auto ZELMORA_CONCAT(_zelmora_try_, __LINE__) = (expression);                                 \
    if (!ZELMORA_CONCAT(_zelmora_try_, __LINE__))                                                \
        return std::move(ZELMORA_CONCAT(_zelmora_try_, __LINE__)).error();                       \
    declaration = std::move(ZELMORA_CONCAT(_zelmora_try_, __LINE__)).value()
