#pragma once

#include "core/base/text.h"

#include <QStringView>

namespace orvik {

// Names, group names and titles are cut to this many characters at import, the same
// on every import path: no real catalogue comes near it, while a name of a megabyte
// costs a second and tens of megabytes each time a screen lays it out.
inline constexpr qsizetype kCatalogTextCap = 1000;

// The text's first `cap` characters (UTF-16 units; a surrogate pair is never split),
// without the white space the cut leaves at its end. A text within the cap is
// returned as it is.
inline QStringView cappedText(QStringView text, qsizetype cap = kCatalogTextCap)
{
    if (text.size() <= cap)
        return text;
    QStringView cut = text.first(cap);
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return text::trimmedView(cut);
}

} // namespace orvik
