#include "encodable_value.h"

namespace orvik::embedding {

const EncodableValue* EncodableValue::find(const QString& key) const
{
    if (!is<EncodableMap>())
        return nullptr;
    for (const auto& [k, v] : get<EncodableMap>()) {
        if (k.is<QString>() && k.get<QString>() == key)
            return &v;
    }
    return nullptr;
}

} // namespace orvik::embedding
