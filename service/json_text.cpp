#include "json_text.h"

#include <QString>
#include <charconv>
#include <cstring>

namespace service {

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
    quoted(name, static_cast<qsizetype>(std::strlen(name)));
    _out += ':';
    return *this;
}

JsonWriter &JsonWriter::value(qint64 number)
{
    separate();
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    _out.append(digits, written.ptr);
    _after_value = true;
    return *this;
}

JsonWriter &JsonWriter::value(const QString &text)
{
    separate();
    const QByteArray utf8 = text.toUtf8();
    quoted(utf8.constData(), utf8.size());
    _after_value = true;
    return *this;
}

void JsonWriter::quoted(const char *utf8, qsizetype size)
{
    static constexpr char HEX[] = "0123456789abcdef";
    _out += '"';
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        switch (c) {
        case '"':
            _out += "\\\"";
            break;
        case '\\':
            _out += "\\\\";
            break;
        case '\b':
            _out += "\\b";
            break;
        case '\f':
            _out += "\\f";
            break;
        case '\n':
            _out += "\\n";
            break;
        case '\r':
            _out += "\\r";
            break;
        case '\t':
            _out += "\\t";
            break;
        default:
            if (c < 0x20) {
                const char escape[] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 0x0f]};
                _out.append(escape, sizeof escape);
            } else {
                // UTF-8 passes as it is, as QJsonDocument writes it.
                _out += static_cast<char>(c);
            }
        }
    }
    _out += '"';
}

} // namespace service
