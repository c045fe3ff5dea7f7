/*
 * Looks up request fields by name, ignoring letter case, and sees that each request is answered
 * once. Copies of a Responder share one State, whose atomic flag lets the first call through and
 * makes later ones do nothing.
 */
#include "http_request.h"

#include <atomic>
#include <cctype>

namespace service {

namespace {

bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower() is undefined for a negative char, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

std::string HttpRequest::field(std::string_view name) const
{
    for (const auto &[key, value] : fields) {
        if (same_name(key, name))
            return value;
    }
    return std::string();
}

std::vector<std::string> HttpRequest::fields_named(std::string_view name) const
{
    std::vector<std::string> values;
    for (const auto &[key, value] : fields) {
        if (same_name(key, name))
            values.push_back(value);
    }
    return values;
}

struct Responder::State {
    explicit State(Send send) : send(std::move(send)) {}
    ~State()
    {
        // Runs when the last copy goes; nullopt tells `send` that nobody answered.
        if (!done.exchange(true))
            send(std::nullopt);
    }
    Send send;
    std::atomic<bool> done{false};
};

Responder::Responder(Send send) : _state(std::make_shared<State>(std::move(send))) {}

void Responder::operator()(HttpReply reply) const
{
    if (!_state->done.exchange(true))
        _state->send(std::move(reply));
}

} // namespace service
