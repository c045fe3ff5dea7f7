#pragma once

#include "outcome.h"

#include <QJsonObject>
#include <string>

namespace service {

// A request body as the JSON object it must be, read strictly: the text is
// UTF-8, and inside strings there are no raw control characters, no escapes
// but the eight of JSON and \uXXXX, and no UTF-16 surrogate escape without
// its partner. Qt's parser lets some of these through or alters them (a
// lone surrogate swallows the next character), so they are refused first,
// each with its own detail (400).
Outcome<QJsonObject> read_json_object(const std::string &bytes);

} // namespace service
