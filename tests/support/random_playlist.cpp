/*
 * Writes a random M3U text from fixed lists of pieces, driven by a single generator. Each entry is
 * an #EXTINF line with attributes and a title, now and then a stray line, then an address. Every
 * choice draws from the same sequence, so adding a piece to a list, or adding or moving a draw,
 * changes the text that existing seeds give.
 */
#include "support/random_playlist.h"

#include <QStringList>
#include <random>

namespace orvik::testing {

QString randomPlaylist(unsigned seed, int entries, bool withHlsTags)
{
    std::mt19937 random(seed);
    // Takes a remainder rather than a standard distribution, whose results may differ between
    // libraries. The list must not be empty.
    auto pick = [&random](const QStringList& list) { return list[static_cast<qsizetype>(random() % list.size())]; };
    static const QStringList words = {
        u"Dark"_qs, u"S01E02"_qs, u"s1 e2"_qs, u"T2"_qs, u"Temporada 2 Episódio 5"_qs, u"2x05"_qs, u"1 x 3"_qs, u"Ação"_qs,
        u"Séries"_qs, u"FILME"_qs, u"Movie"_qs, u"vod"_qs, u" vod "_qs, u"Cinema"_qs, u"episodio"_qs, u"Episódio"_qs,
        u"capítulo 3"_qs, u"S02 cap. 4"_qs, u"season 3 ep 2"_qs, u"(2019)"_qs, u"[4K]"_qs, u"-"_qs, u"|"_qs, u"“Q”"_qs,
        u"Canal"_qs, u"24h"_qs, u"HD"_qs, u"ſ01E02"_qs, u"İstanbul"_qs, u"ÉPICO"_qs, u"Ç"_qs, u"\u00A0"_qs, u"  "_qs,
        u"\t"_qs, u"x"_qs, u"1999"_qs, u"2024"_qs, u"20245"_qs, u"'"_qs, u"\""_qs, u","_qs, u"Filmes e Séries"_qs,
        u"filme e serie"_qs, u"temp. 3"_qs, u"Lost T2"_qs, u"ΣΟΦΙΑ"_qs, u"😀"_qs, u"S123E4"_qs, u"s01ep3x"_qs, u".."_qs,
        u"·"_qs, u"/"_qs, u"\\"_qs, u"Temporada"_qs, u"Coleção"_qs, u"mp4"_qs, u".mkv"_qs, u"\u2003"_qs, u"\u0085"_qs};
    static const QStringList names = {
        u"tvg-id"_qs, u"TVG-ID"_qs, u"tvg-name"_qs, u"tvg-logo"_qs, u"group-title"_qs, u"Group-Title"_qs,
        u"description"_qs, u"tvg-description"_qs, u"plot"_qs, u"tvg-plot"_qs, u"genre"_qs, u"tvg-genre"_qs, u"year"_qs,
        u"tvg-year"_qs, u"rating"_qs, u"tvg-rating"_qs, u"backdrop"_qs, u"backdrop-url"_qs, u"tvg-backdrop"_qs,
        u"poster"_qs, u"series-title"_qs, u"series-name"_qs, u"show-title"_qs, u"tvg-series"_qs, u"season"_qs,
        u"season-number"_qs, u"tvg-season"_qs, u"episode"_qs, u"episode-number"_qs, u"tvg-episode"_qs, u"x-foo"_qs,
        u"tvg_id"_qs, u"url-tvg"_qs, u"a"_qs, u"group-title2"_qs, u"tvg-namé"_qs};
    // Gives 0 to most - 1 words, so phrase(4) has at most three. About one join in three has no
    // space, which runs words together, as in "S01E02x".
    auto phrase = [&](int most) {
        QString out;
        const int count = static_cast<int>(random() % most);
        for (int i = 0; i < count; ++i) {
            if (i && random() % 3)
                out += u' ';
            out += pick(words);
        }
        return out;
    };

    QString out = pick({u"#EXTM3U url-tvg=\"http://g.test/a.xml, http://g.test/a.xml ,/rel.xml\"\n"_qs, u"#EXTM3U\n"_qs,
                        QString(), u" #EXTM3U x-tvg-url='http://x.test/e.xml'\n"_qs});
    for (int i = 0; i < entries; ++i) {
        QString line = pick({u"#EXTINF:-1"_qs, u"#EXTINF:0"_qs, u"#EXTINF: 12.5"_qs, u"#EXTINF:"_qs, u"#EXTINF:abc"_qs,
                             u"#EXTINF:-1 "_qs, u"#EXTINF:99999999999999999999"_qs});
        const int attributes = static_cast<int>(random() % 7);
        for (int a = 0; a < attributes; ++a) {
            const QString name = pick(names);
            QString value = random() % 4 == 0 ? pick({QString(), u" "_qs, u"3"_qs, u"04"_qs, u"x"_qs, u"-2"_qs,
                                                      u"1999"_qs, u"99999999999999999999"_qs})
                                              : phrase(4);
            // The match is case-sensitive, so it takes tvg-id and tvg_id but not TVG-ID. With just
            // thirty possible ids, entries come to share one.
            if (name.contains(u"id") && random() % 2)
                value = QStringLiteral("id%1").arg(random() % 30);
            line += pick({u" "_qs, u"  "_qs, QString(), u"\t"_qs}) + name + pick({u"="_qs, u" = "_qs});
            // The enclosing quote is taken out of the value first, so it cannot end the value
            // early; the bare and unclosed forms keep whatever quotes the value holds.
            switch (random() % 5) {
            case 0: line += u'"' + value.remove(u'"') + u'"'; break;
            case 1: line += u'\'' + value.remove(u'\'') + u'\''; break;
            case 2: line += value; break;
            case 3: line += u'"' + value; break; // never closed
            default: line += u'"' + value.remove(u'"') + u'"'; break;
            }
        }
        // About one line in ten has no comma and so no title; phrase(6) can also give an empty
        // one.
        if (random() % 10)
            line += u',' + phrase(6);
        out += line + pick({u"\n"_qs, u"\r\n"_qs, u"\r"_qs, u"  \n"_qs});
        // Falls between an #EXTINF line and its address, about once in 20 entries. Either value of
        // withHlsTags leaves five pieces to pick from, so the flag changes this one tag and no
        // later draw.
        if (random() % 20 == 0)
            out += pick({u"#EXTVLCOPT:x=y\n"_qs, u"\n"_qs, u"#EXTINF:-1,dropped\n"_qs,
                         withHlsTags ? u"#EXT-X-TARGETDURATION:10\n"_qs : u"#EXT-X-ENDLIST\n"_qs,
                         u"#EXTM3U url-tvg=\"http://h.test/2.xml\"\n"_qs});
        const QString n = QString::number(random() % 40);
        static const QStringList addresses = {
            u"http://tv.test:8080/live/u/p/%1.ts"_qs, u"HTTP://TV.Test:80/movie/a b/%1.MP4"_qs,
            u"https://tv.test/series/%1.mkv?x=1#f"_qs, u"relative/%1.m3u8"_qs, u"rtmp://tv.test/%1"_qs,
            u"udp://@239.0.0.1:%1"_qs, u"http://tv.test/a/../b/./%1.avi"_qs, u"http://tv.test/%7e/é/%1.webm"_qs,
            u"/abs/%1.mov"_qs, u"http://tv.test/%1"_qs, u"http://[::1]:8080/x/%1.m4v"_qs,
            u"https://tv.test:443/vod/%1.mp4"_qs, u"http://filmes.test/serie/%1"_qs};
        // arg() fills the lowest-numbered marker, so %1 is replaced and the "%7e" in one address
        // survives as written.
        out += pick({QString(), u" "_qs, u"\uFEFF"_qs}) + pick(addresses).arg(n) + pick({u"\n"_qs, u"\r\n"_qs});
    }
    // About half the texts end with an #EXTINF line that no address follows.
    if (random() % 2)
        out += u"#EXTINF:-1,last\n"_qs;
    return out;
}

} // namespace orvik::testing
