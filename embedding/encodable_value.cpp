/*
 * Converts UTF-8 bytes to text and looks up text keys in map values by scanning the pairs in
 * stored order.
 */
#include "encodable_value.h"

#include <QStringDecoder>

namespace orvik::embedding {

QString textFromUtf8(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

const EncodableValue* EncodableValue::find(const QString& key) const
{
    if (!is<EncodableMap>())
        return nullptr;
    // The first matching pair wins; the result points into this map, not to a copy.
    for (const auto& [k, v] : get<EncodableMap>()) {
        if (k.is<QString>() && k.get<QString>() == key)
            return &v;
    }
    return nullptr;
}

} // namespace orvik::embedding
