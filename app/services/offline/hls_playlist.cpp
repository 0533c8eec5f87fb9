#include "services/offline/hls_playlist.h"

#include "services/offline/offline_files.h"

#include <QRegularExpression>

namespace orvik::offline {

QList<HlsAttribute> hlsAttributes(QStringView list)
{
    QList<HlsAttribute> attributes;
    qsizetype i = 0;
    const qsizetype n = list.size();
    while (i < n) {
        while (i < n && (list[i] == u',' || list[i].isSpace()))
            ++i;
        const qsizetype nameStart = i;
        while (i < n && list[i] != u'=' && list[i] != u',')
            ++i;
        HlsAttribute attribute;
        attribute.name = list.sliced(nameStart, i - nameStart).trimmed().toString();
        if (i >= n || list[i] == u',') {
            if (!attribute.name.isEmpty())
                attributes.append(attribute);
            continue;
        }
        ++i; // '='
        attribute.start = i;
        if (i < n && list[i] == u'"') {
            const qsizetype close = list.indexOf(u'"', i + 1);
            const qsizetype end = close < 0 ? n : close + 1;
            attribute.quoted = close >= 0;
            attribute.value = list.sliced(i + 1, (close < 0 ? n : close) - i - 1).toString();
            attribute.length = end - i;
            i = end;
            while (i < n && list[i] != u',')
                ++i;
        } else {
            const qsizetype comma = list.indexOf(u',', i);
            const qsizetype end = comma < 0 ? n : comma;
            attribute.value = list.sliced(i, end - i).trimmed().toString();
            attribute.length = end - i;
            i = end;
        }
        attributes.append(attribute);
    }
    return attributes;
}

namespace {

QStringList splitLines(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    return text.split(breaks);
}

qint64 leadingNumber(const QString& value)
{
    qsizetype digits = 0;
    while (digits < value.size() && value[digits].isDigit() && value[digits].unicode() < 128)
        ++digits;
    bool ok = false;
    const qint64 number = value.left(digits).toLongLong(&ok);
    return ok ? number : 0;
}

} // namespace

QList<HlsVariant> masterVariants(const QString& text, const Url& base)
{
    QList<HlsVariant> variants;
    const QStringList lines = splitLines(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        static const QString tag = QStringLiteral("#EXT-X-STREAM-INF:");
        if (!line.startsWith(tag))
            continue;
        qint64 bandwidth = 0;
        for (const HlsAttribute& attribute : hlsAttributes(QStringView(line).sliced(tag.size()))) {
            if (attribute.name == u"BANDWIDTH") {
                bandwidth = leadingNumber(attribute.value);
                break;
            }
        }
        qsizetype next = i + 1;
        while (next < lines.size() && lines[next].trimmed().isEmpty())
            ++next;
        if (next >= lines.size())
            break;
        const QString address = lines[next].trimmed();
        if (address.startsWith(u'#'))
            continue;
        if (auto resolved = base.resolved(address))
            variants.append(HlsVariant{*resolved, bandwidth});
        i = next;
    }
    return variants;
}

std::optional<HlsVariant> bestVariant(const QList<HlsVariant>& variants)
{
    std::optional<HlsVariant> best;
    for (const HlsVariant& variant : variants)
        if (!best || variant.bandwidth > best->bandwidth)
            best = variant;
    return best;
}

QByteArray HlsLocalCopy::indexBytes() const
{
    return (lines.join(u'\n') + u'\n').toUtf8();
}

HlsLocalCopy rewriteMediaPlaylist(const QString& text, const Url& base)
{
    HlsLocalCopy copy;
    int assets = 0;
    for (const QString& raw : splitLines(text)) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            copy.lines.append(raw);
            continue;
        }
        const bool key = line.startsWith(QLatin1String("#EXT-X-KEY:"));
        if (key || line.startsWith(QLatin1String("#EXT-X-MAP:"))) {
            const qsizetype colon = line.indexOf(u':') + 1;
            std::optional<HlsAttribute> uri;
            for (const HlsAttribute& attribute : hlsAttributes(QStringView(line).sliced(colon))) {
                if (attribute.name == u"URI" && attribute.quoted && !attribute.value.isEmpty()) {
                    uri = attribute;
                    break;
                }
            }
            if (!uri) {
                copy.lines.append(raw);
                continue;
            }
            const std::optional<Url> resolved = base.resolved(uri->value);
            const QString name = QStringLiteral("asset_") + QString::number(assets).rightJustified(4, u'0')
                + (resolved ? safeExtension(*resolved, QStringLiteral(".bin")) : QStringLiteral(".bin"));
            ++assets;
            copy.resources.append(HlsResource{resolved, name});
            QString rewritten = line;
            rewritten.replace(colon + uri->start, uri->length, u'"' + name + u'"');
            copy.lines.append(rewritten);
            continue;
        }
        if (line.startsWith(u'#')) {
            copy.lines.append(raw);
            continue;
        }
        const std::optional<Url> resolved = base.resolved(line);
        const QString name = QStringLiteral("segment_") + QString::number(copy.segmentCount).rightJustified(6, u'0')
            + (resolved ? safeExtension(*resolved, QStringLiteral(".ts")) : QStringLiteral(".ts"));
        ++copy.segmentCount;
        copy.resources.append(HlsResource{resolved, name, true});
        copy.lines.append(name);
    }
    return copy;
}

} // namespace orvik::offline
