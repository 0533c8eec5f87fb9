#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

namespace orvik::embedding {

class EncodableValue;

// UTF-8 to text as the codec's peers mean it: every character kept, a leading U+FEFF
// too (QString::fromUtf8 would drop it as a byte-order mark, and the portable codec,
// which keeps the bytes, would then read the same message differently).
QString textFromUtf8(QByteArrayView utf8);

using EncodableList = std::vector<EncodableValue>;
// Maps keep their pairs in the order they were written: the wire form is a sequence
// of pairs, and a byte-exact round trip needs that order back.
using EncodableMap = std::vector<std::pair<EncodableValue, EncodableValue>>;

// One value of the standard message codec. int32 and int64 stay apart because the
// wire form tells them apart and a peer may depend on the width it was sent; so do the
// typed data lists, which travel as packed arrays rather than lists of values.
class EncodableValue {
public:
    using Storage = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, QString,
                                 EncodableList, EncodableMap, std::vector<std::uint8_t>, std::vector<std::int32_t>,
                                 std::vector<std::int64_t>, std::vector<float>, std::vector<double>>;

    EncodableValue() = default;
    EncodableValue(std::nullptr_t) {}
    EncodableValue(bool value) : m_value(value) {}
    EncodableValue(std::int32_t value) : m_value(value) {}
    EncodableValue(std::int64_t value) : m_value(value) {}
    EncodableValue(double value) : m_value(value) {}
    EncodableValue(QString value) : m_value(std::move(value)) {}
    EncodableValue(const char* utf8) : m_value(textFromUtf8(utf8)) {}
    EncodableValue(EncodableList value) : m_value(std::move(value)) {}
    EncodableValue(EncodableMap value) : m_value(std::move(value)) {}
    EncodableValue(std::vector<std::uint8_t> value) : m_value(std::move(value)) {}
    EncodableValue(std::vector<std::int32_t> value) : m_value(std::move(value)) {}
    EncodableValue(std::vector<std::int64_t> value) : m_value(std::move(value)) {}
    EncodableValue(std::vector<float> value) : m_value(std::move(value)) {}
    EncodableValue(std::vector<double> value) : m_value(std::move(value)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    template <typename T> bool is() const { return std::holds_alternative<T>(m_value); }
    template <typename T> const T& get() const { return std::get<T>(m_value); }
    const Storage& storage() const { return m_value; }

    // Looks a text key up in a map value; null when this is no map or the key is absent.
    const EncodableValue* find(const QString& key) const;

    friend bool operator==(const EncodableValue& a, const EncodableValue& b) { return a.m_value == b.m_value; }

private:
    Storage m_value;
};

} // namespace orvik::embedding
