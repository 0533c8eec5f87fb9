// HLS playlists from stream servers, read for an offline copy: the variant chosen is
// the one of highest bandwidth, and the rewritten playlist names only local files,
// each a plain name the copy's folder can hold, one per segment in playlist order.
#include "fuzz_support.h"

#include "services/offline/hls_playlist.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QSet>

using namespace orvik;
using namespace orvik::offline;
using orvik::fuzz::show;

namespace {

void checkVariants(const QString& text, const Url& base)
{
    const QList<HlsVariant> variants = masterVariants(text, base);
    for (const HlsVariant& variant : variants)
        FUZZ_CHECK(variant.bandwidth >= 0, show(text));
    const std::optional<HlsVariant> best = bestVariant(variants);
    FUZZ_CHECK(best.has_value() == !variants.isEmpty(), show(text));
    if (!best)
        return;
    for (const HlsVariant& variant : variants)
        FUZZ_CHECK(variant.bandwidth <= best->bandwidth, show(text));
    for (const HlsVariant& variant : variants) {
        if (variant.bandwidth == best->bandwidth) {
            FUZZ_CHECK(variant.uri == best->uri, "not the first of equals in " + show(text));
            break;
        }
    }
}

void checkCopy(const QString& text, const Url& base)
{
    const HlsLocalCopy copy(text, base);
    static const QRegularExpression localName(QStringLiteral("^(segment_[0-9]{6,}|asset_[0-9]{4,})\\.[a-z0-9]{1,5}\\z"));
    QSet<QString> names;
    QStringList segments;
    HlsLocalCopy::Resources walk = copy.resources();
    while (const std::optional<HlsResource> next = walk.next()) {
        const HlsResource& resource = *next;
        FUZZ_CHECK(localName.match(resource.fileName).hasMatch(), show(resource.fileName) + " from " + show(text));
        FUZZ_CHECK(!names.contains(resource.fileName), "two resources named " + show(resource.fileName));
        names.insert(resource.fileName);
        if (resource.segment)
            segments.append(resource.fileName);
    }
    FUZZ_CHECK(segments.size() == copy.segmentCount(), show(text));

    // Every line of the copy that is not a tag is the next segment's file.
    QBuffer written;
    written.open(QIODevice::WriteOnly);
    FUZZ_CHECK(copy.writeIndex(written).has_value(), show(text));
    const QString index = QString::fromUtf8(written.data());
    FUZZ_CHECK(index.endsWith(u'\n'), show(index));
    qsizetype next = 0;
    for (QStringView line : QStringView(index).chopped(1).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        FUZZ_CHECK(next < segments.size() && trimmed == segments[next],
                   "the copy names " + show(trimmed.toString()) + "\nin " + show(index));
        ++next;
    }
    FUZZ_CHECK(next == segments.size(), "segments missing from " + show(index));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Url base = *Url::parse(u"https://cdn.example:8443/live/canal/index.m3u8?token=abc");
    const QString text = fuzz::utf8Text(fuzz::bytesOf(data, size));
    checkVariants(text, base);
    checkCopy(text, base);
    return 0;
}
