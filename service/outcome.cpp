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
    return 500;
}

} // namespace service
