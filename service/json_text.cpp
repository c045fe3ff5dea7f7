/*
 * Appends JSON tokens to one string as the calls come, with a single flag deciding where commas
 * go. Opening a container, writing a key and writing a value pass through separate() first;
 * finishing a value or closing a container sets the flag again. Text is encoded from UTF-16 to
 * UTF-8 and escaped in the same pass.
 */
#include "json_text.h"

#include <QString>
#include <charconv>
#include <cstring>

namespace service {

// Clearing the flag keeps a comma from following a key or an opening bracket. In {"a":1,"b":2} the
// 1 sets it, the key b writes the comma and clears it, and the 2 follows its colon directly.
void JsonWriter::separate()
{
    if (_after_value)
        _out += ',';
    _after_value = false;
}

JsonWriter &JsonWriter::begin_object()
{
    separate();
    _out += '{';
    return *this;
}

JsonWriter &JsonWriter::end_object()
{
    // The closed object is itself a value of the level around it, so one flag serves any depth of
    // nesting.
    _out += '}';
    _after_value = true;
    return *this;
}

JsonWriter &JsonWriter::begin_array()
{
    separate();
    _out += '[';
    return *this;
}

JsonWriter &JsonWriter::end_array()
{
    _out += ']';
    _after_value = true;
    return *this;
}

JsonWriter &JsonWriter::key(const char *name)
{
    separate();
    _out += '"';
    _out += name;
    _out += "\":";
    return *this;
}

JsonWriter &JsonWriter::value(qint64 number)
{
    separate();
    // The longest qint64, the minimum, takes 20 characters with its sign, so to_chars cannot run
    // out of room here.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    _out.append(digits, written.ptr);
    _after_value = true;
    return *this;
}

JsonWriter &JsonWriter::value(const QString &text)
{
    separate();
    quoted(text);
    _after_value = true;
    return *this;
}

JsonWriter &JsonWriter::null()
{
    separate();
    _out += "null";
    _after_value = true;
    return *this;
}

void JsonWriter::ascii(unsigned char c)
{
    switch (c) {
    case '"':
        _out += "\\\"";
        return;
    case '\\':
        _out += "\\\\";
        return;
    case '\b':
        _out += "\\b";
        return;
    case '\f':
        _out += "\\f";
        return;
    case '\n':
        _out += "\\n";
        return;
    case '\r':
        _out += "\\r";
        return;
    case '\t':
        _out += "\\t";
        return;
    default:
        if (c < 0x20)
            hex_escape(c);
        else
            _out += static_cast<char>(c);
    }
}

void JsonWriter::hex_escape(char16_t unit)
{
    static constexpr char HEX[] = "0123456789abcdef";
    const char escape[] = {'\\', 'u', HEX[unit >> 12], HEX[(unit >> 8) & 0x0f], HEX[(unit >> 4) & 0x0f], HEX[unit & 0x0f]};
    _out.append(escape, sizeof escape);
}

// UTF-16 straight to escaped UTF-8, with no converted copy in between. A
// surrogate without its pair is written as a \u escape of itself, as
// QJsonDocument writes it.
void JsonWriter::quoted(const QString &text)
{
    _out += '"';
    const char16_t *at = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = at + text.size();
    while (at != end) {
        const char16_t u = *at++;
        if (u >= 0x20 && u < 0x80 && u != '"' && u != '\\') {
            _out += static_cast<char>(u);
        } else if (u < 0x80) {
            ascii(static_cast<unsigned char>(u));
        } else if (u < 0x800) {
            _out += static_cast<char>(0xc0 | (u >> 6));
            _out += static_cast<char>(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && at != end && QChar::isLowSurrogate(*at)) {
            // The pair D83D DE00 gives U+1F600, written as F0 9F 98 80.
            const char32_t point = QChar::surrogateToUcs4(u, *at++);
            _out += static_cast<char>(0xf0 | (point >> 18));
            _out += static_cast<char>(0x80 | ((point >> 12) & 0x3f));
            _out += static_cast<char>(0x80 | ((point >> 6) & 0x3f));
            _out += static_cast<char>(0x80 | (point & 0x3f));
        } else if (QChar::isSurrogate(u)) {
            // Must come before the three-byte branch, which would turn a lone surrogate into
            // invalid UTF-8.
            hex_escape(u);
        } else {
            _out += static_cast<char>(0xe0 | (u >> 12));
            _out += static_cast<char>(0x80 | ((u >> 6) & 0x3f));
            _out += static_cast<char>(0x80 | (u & 0x3f));
        }
    }
    _out += '"';
}

} // namespace service
