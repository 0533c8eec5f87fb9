#pragma once

#include "core/base/instant.h"
#include "data/models/epg_program.h"
#include "services/guide/local_wall_clock.h"

#include <QLatin1StringView>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace orvik {

// The elements of a guide whose content is kept; everything else is only walked.
enum class XmltvTag { programme, title, desc, category, episodeNum, icon, other };

// Attribute values of the element being opened, asked for by name only when needed
// (most elements of a guide carry attributes nobody reads).
class XmltvAttributes {
public:
    virtual QString value(QLatin1StringView name) const = 0;

protected:
    ~XmltvAttributes() = default;
};

// Turns the element events of an XMLTV document into kept programmes: the next two
// days (from two hours ago) of the channels asked for, at most `maxPrograms`. Fed by
// whichever reader tokenizes the document, so every reader keeps the same programmes.
class XmltvCollector {
public:
    static constexpr qint64 windowBeforeSeconds = 7200;
    static constexpr qint64 windowAfterSeconds = 172800;
    // Guide elements carry a handful of attributes. Every reader refuses an element
    // with more, which no guide has: QXmlStreamReader checks an element's attributes
    // for duplicates pair by pair, so 100000 of them on one element cost it half a
    // minute.
    static constexpr qsizetype maxAttributes = 64;

    // Throws FormatError("O arquivo XMLTV está inválido."): the verdict on a guide
    // that no reader may read on.
    [[noreturn]] static void refuse();

    // `channelIdentifiers` are lower-cased and trimmed again here; empty means every
    // channel.
    XmltvCollector(QString sourceId, const QList<QString>& channelIdentifiers, Instant now, qsizetype maxPrograms);

    // Guides nest a few levels; every reader holds each open element, so a small gzip
    // guide of millions of nested elements would cost gigabytes before its verdict.
    static constexpr int maxDepth = 256;

    // A programme opened inside another is skipped whole, by every reader alike; the
    // one around it is read on.
    void startElement(XmltvTag tag, const XmltvAttributes& attributes);
    // Whether text met now belongs to a captured child; readers skip decoding it otherwise.
    bool capturing() const { return !m_skippedDepth && m_open && m_open->capture != Capture::none; }
    void characters(QStringView text);
    void characters(QString&& text);
    void endElement();
    bool rootClosed() const { return m_rootClosed; }
    QList<EpgProgram> takePrograms() { return std::move(m_kept); }

    // "20240101200000 +0300" and its kin; none when it does not match.
    static std::optional<Instant> parseDate(QStringView text);
    // The same, reusing the local offsets `localClock` has already asked for.
    static std::optional<Instant> parseDate(QStringView text, LocalWallClock& localClock);

private:
    enum class Capture { none, title, description, category, episodeNumber };
    struct Programme {
        int depth = 0;
        QString channel;
        std::optional<Instant> start;
        std::optional<Instant> stop;
        bool titleSeen = false;
        bool descriptionSeen = false;
        bool categorySeen = false;
        bool iconSeen = false;
        std::optional<QString> title;
        std::optional<QString> description;
        std::optional<QString> category;
        std::optional<QString> icon;
        QList<std::pair<QString, QString>> episodeNumbers; // system, raw text
        Capture capture = Capture::none;
        QString captureSystem;
        QString text;
    };
    void keep(const Programme& programme);
    bool channelWanted(const QString& channel);

    QString m_sourceId;
    QSet<QString> m_filter;
    Instant m_windowStart;
    Instant m_windowEnd;
    qsizetype m_maxPrograms;
    bool m_rootClosed = false;
    int m_depth = 0;
    std::optional<int> m_programmeDepth; // the depth of the open programme element
    std::optional<int> m_skippedDepth; // the depth of a programme opened inside it, skipped
    std::optional<Programme> m_open; // the programme being read
    QList<EpgProgram> m_kept;
    // Guides list a channel's programmes together: its filter verdict is asked once.
    QString m_lastChannel;
    bool m_lastChannelWanted = false;
    LocalWallClock m_localClock;
};

} // namespace orvik
