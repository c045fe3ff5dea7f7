#pragma once

#include <QtGlobal>
#include <string>

class QString;

namespace service {

// A reply body already written as compact JSON (UTF-8), sent as it is.
struct JsonText {
    std::string text;
};

// Writes compact JSON straight into one growing buffer: the dashboards'
// rows go out without a QJsonObject tree made, copied and walked again.
// The caller keeps the nesting right; keys come before their values, and
// an object's keys are written in the order given.
class JsonWriter {
public:
    JsonWriter &begin_object();
    JsonWriter &end_object();
    JsonWriter &begin_array();
    JsonWriter &end_array();
    // The key of the next value in the current object: plain ASCII that
    // needs no escaping (the service's own names).
    JsonWriter &key(const char *name);
    JsonWriter &value(qint64 number);
    JsonWriter &value(const QString &text);
    JsonWriter &null();
    // Shorthands for a key and its value.
    JsonWriter &field(const char *name, qint64 number) { return key(name).value(number); }
    JsonWriter &field(const char *name, const QString &text) { return key(name).value(text); }

    // Room for `bytes` more, so that a dashboard grows its buffer once.
    void reserve(size_t bytes) { _out.reserve(_out.size() + bytes); }
    JsonText take() { return JsonText{std::move(_out)}; }

private:
    void separate();
    void quoted(const QString &text);
    // One character below 0x80, escaped where JSON needs it.
    void ascii(unsigned char c);
    void hex_escape(char16_t unit);

    std::string _out;
    // A value was written at this level, so the next one needs a comma.
    bool _after_value = false;
};

} // namespace service
