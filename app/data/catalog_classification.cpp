/*
 * Folds the group name to words, then looks for the unaccented phrase "filme(s) e serie(s)" within
 * them.
 */
#include "data/catalog_classification.h"

#include "core/base/regex.h"
#include "core/base/text.h"

namespace orvik {

bool isLiveMoviesAndSeriesGroup(QStringView groupName)
{
    static const Regex pattern(u"(?:^|\\s)filmes?\\s+e\\s+series?(?:\\s|$)");
    return pattern.test(text::foldToWords(groupName));
}

} // namespace orvik
