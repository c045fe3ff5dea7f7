/*
 * Turns raw request bytes into a JSON object in two stages: a byte scan that stops at the first
 * flaw in text order, then Qt's parser for the grammar. The flaw found picks the refusal text,
 * while bad grammar and a body that is no object share a general one. Nothing is kept between
 * calls.
 */
#include "json_body.h"

#include "texts.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace service {

namespace {

enum class Flaw { none, encoding, control, escape, surrogate };

Failure refusal(const char *text)
{
    return fail(Fault::bad_json, QString::fromUtf8(text));
}

// Length of the well-formed UTF-8 sequence at `i` (RFC 3629: no overlong
// forms, no encoded surrogates, nothing past U+10FFFF), or 0.
size_t utf8_length(const std::string &s, size_t i)
{
    // Past the end a byte reads as 0, which is no continuation byte, so a sequence cut off by the
    // end of the text gives 0 with no bounds checks in the branches below.
    const auto byte = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    const unsigned char c = byte(i);
    const auto tail = [&](size_t k) { return (byte(k) & 0xC0) == 0x80; };
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        return tail(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char d = byte(i + 1);
        // E0 with a second byte below A0 would be overlong, and ED with one above 9F would encode
        // a surrogate: ED A0 80 would be U+D800.
        const bool ok = (c == 0xE0 ? d >= 0xA0 : true) && (c == 0xED ? d <= 0x9F : true);
        return ok && tail(i + 1) && tail(i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char d = byte(i + 1);
        const bool ok = (c == 0xF0 ? d >= 0x90 : true) && (c == 0xF4 ? d <= 0x8F : true);
        return ok && tail(i + 1) && tail(i + 2) && tail(i + 3) ? 4 : 0;
    }
    return 0;
}

// The four hex digits after "\u" at `i`, or -1.
int hex4(const std::string &s, size_t i)
{
    if (i + 4 > s.size())
        return -1;
    int value = 0;
    for (size_t k = i; k < i + 4; ++k) {
        const char c = s[k];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Walks the text once; only strings are looked into, the structure is left
// to Qt's parser.
Flaw find_flaw(const std::string &s)
{
    bool in_string = false;
    for (size_t i = 0; i < s.size();) {
        const size_t length = utf8_length(s, i);
        if (length == 0)
            return Flaw::encoding;
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (!in_string) {
            in_string = c == '"';
            i += length;
            continue;
        }
        if (c == '"') {
            // An escaped quote never gets here, as the escape branch steps over both its bytes.
            in_string = false;
            ++i;
        } else if (c < 0x20) {
            return Flaw::control;
        } else if (c != '\\') {
            i += length;
        } else {
            const char escaped = i + 1 < s.size() ? s[i + 1] : '\0';
            if (std::string_view("\"\\/bfnrt").find(escaped) != std::string_view::npos && escaped != '\0') {
                i += 2;
                continue;
            }
            if (escaped != 'u')
                return Flaw::escape;
            const int unit = hex4(s, i + 2);
            if (unit < 0)
                return Flaw::escape;
            i += 6;
            // A low half met here has no high half before it, since a proper pair is consumed
            // whole below.
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                return Flaw::surrogate;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const int low = i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u' ? hex4(s, i + 2) : -1;
                if (low < 0xDC00 || low > 0xDFFF)
                    return Flaw::surrogate;
                i += 6;
            }
        }
    }
    // A string left unclosed also ends here as no flaw; Qt's parser refuses it.
    return Flaw::none;
}

} // namespace

Outcome<QJsonObject> read_json_object(const std::string &bytes)
{
    switch (find_flaw(bytes)) {
    case Flaw::none:
        break;
    case Flaw::encoding:
        return refusal(texts::JSON_ENCODING);
    case Flaw::control:
        return refusal(texts::JSON_CONTROL);
    case Flaw::escape:
        return refusal(texts::JSON_ESCAPE);
    case Flaw::surrogate:
        return refusal(texts::JSON_SURROGATE);
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &error);
    // A top-level array parses without error, so the object test is needed as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return refusal(texts::BAD_JSON);
    return document.object();
}

} // namespace service
