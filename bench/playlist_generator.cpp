/*
 * Writes an extended-M3U text entry by entry: a random roll picks live, movie or series, words and
 * a group are drawn for it, and the info line and address are formatted and appended as UTF-8. All
 * draws come from one seeded generator in a fixed course. The full and lean forms differ only in
 * the text written after the draws, so the same seed gives both the same names, groups and kinds.
 * A draw added to just one form would break that.
 */
#include "playlist_generator.h"

#include <QString>
#include <random>

namespace orvik::bench {

namespace {
// These words go into names that are then passed through chained arg() calls, so none may hold a
// percent sign followed by a digit: it would be taken for a placeholder.
const char* const kWords[] = {"Ação", "Aventura", "Coração", "Noite", "Família", "Última", "Missão", "Cidade", "Sombra",
                              "Estrela", "Guerra", "Paixão", "Mistério", "Verão", "Lição", "Caminho", "Segredo", "Mar"};
const char* const kMovieGroups[] = {"Filmes | Ação", "Filmes | Comédia", "Filmes | Drama", "Filmes | Terror",
                                    "Coleção Marvel", "Lançamentos 2024", "Filmes | Animação"};
const char* const kSeriesGroups[] = {"Séries | Netflix", "Séries | HBO", "Séries | Novelas", "Séries | Anime"};
const char* const kLiveGroups[] = {"Canais | Abertos", "Canais | Esportes", "Canais | Notícias", "Canais | Infantil",
                                   "Canais | Filmes e Séries 24h"};
} // namespace

QByteArray generatePlaylist(int entries, unsigned seed, PlaylistLines lines)
{
    const bool lean = lines == PlaylistLines::lean;
    std::mt19937 random(seed);
    // The array is taken by reference so that std::size still sees its length; a plain pointer
    // would not compile.
    auto pick = [&random](auto& array) { return array[random() % std::size(array)]; };
    auto title = [&](int words) {
        QString out;
        for (int i = 0; i < words; ++i) {
            if (i)
                out += u' ';
            out += QString::fromUtf8(pick(kWords));
        }
        return out;
    };

    QByteArray out;
    // An estimate of bytes per entry that spares repeated growth. A longer result still fits, as
    // the array grows when needed.
    out.reserve(static_cast<qsizetype>(entries) * (lean ? 110 : 260));
    out += "#EXTM3U url-tvg=\"http://guide.example.test/epg.xml.gz\"\n";
    for (int i = 0; i < entries; ++i) {
        // Chosen per entry, so its info line, group line and address end alike, while the file as
        // a whole mixes both line ends.
        const bool crlf = i % 7 == 0;
        const char* eol = crlf ? "\r\n" : "\n";
        // 0 is a live channel, 1 to 6 a movie and 7 to 9 a series episode.
        const unsigned roll = random() % 10;
        QString line;
        QString address;
        if (roll == 0) {
            // With 18 words and 50 numbers there are only 900 channel names, so long playlists
            // repeat them; tvg-id and address still differ by index.
            const QString name = QStringLiteral("%1 %2 HD").arg(title(1)).arg(i % 50);
            const QString group = QString::fromUtf8(pick(kLiveGroups));
            if (lean) {
                // Once the index has filled %1, the two-argument arg() puts the name in %2 and the
                // group in %3, although the group stands first in the line.
                line = QStringLiteral("#EXTINF:-1 tvg-id=\"c%1\" group-title=\"%3\",%2").arg(i).arg(name, group);
                address = QStringLiteral("http://tv.test/live/%1.ts").arg(i);
            } else {
                line = QStringLiteral("#EXTINF:-1 tvg-id=\"canal%1.br\" tvg-name=\"%2\" tvg-logo=\"http://img.example.test/"
                                      "logos/%1.png\" group-title=\"%3\",%2")
                           .arg(i)
                           .arg(name, group);
                address = QStringLiteral("http://tv.example.test:8080/live/user/pass/%1.ts").arg(i);
            }
        } else if (roll <= 6) {
            // Two or three words and a year from 1980 to 2025.
            const QString name = QStringLiteral("%1 (%2)").arg(title(2 + random() % 2)).arg(1980 + random() % 46);
            const QString group = QString::fromUtf8(pick(kMovieGroups));
            const char* extension = random() % 2 ? "mp4" : "mkv";
            if (lean) {
                line = QStringLiteral("#EXTINF:-1 group-title=\"%1\",%2").arg(group, name);
                address = QStringLiteral("http://tv.test/movie/%1.%2").arg(i).arg(extension);
            } else {
                line = QStringLiteral("#EXTINF:-1 tvg-name=\"%1\" tvg-logo=\"http://img.example.test/posters/%2.jpg\" "
                                      "group-title=\"%3\",%1")
                           .arg(name)
                           .arg(i)
                           .arg(group);
                address = QStringLiteral("http://tv.example.test:8080/movie/user/pass/%1.%2").arg(i).arg(extension);
            }
        } else {
            const QString show = title(2);
            // Season 1 to 5 and episode 1 to 20, padded to two digits: draws of 2 and 6 give "S03
            // E07".
            const QString name =
                QStringLiteral("%1 S%2 E%3").arg(show).arg(1 + random() % 5, 2, 10, QLatin1Char('0')).arg(1 + random() % 20, 2, 10, QLatin1Char('0'));
            const QString group = QString::fromUtf8(pick(kSeriesGroups));
            if (lean) {
                line = QStringLiteral("#EXTINF:-1 group-title=\"%1\",%2").arg(group, name);
                address = QStringLiteral("http://tv.test/series/%1.mkv").arg(i);
            } else {
                line = QStringLiteral("#EXTINF:-1 tvg-name=\"%1\" tvg-logo=\"http://img.example.test/series/%2.jpg\" "
                                      "group-title=\"%3\",%1")
                           .arg(name)
                           .arg(i)
                           .arg(group);
                address = QStringLiteral("http://tv.example.test:8080/series/user/pass/%1.mkv").arg(i);
            }
        }
        out += line.toUtf8();
        out += eol;
        // Goes between the info line and the address, so these entries name a second group beside
        // their group-title.
        if (!lean && i % 25 == 0) {
            out += "#EXTGRP:Extra";
            out += eol;
        }
        out += address.toUtf8();
        out += eol;
    }
    return out;
}

} // namespace orvik::bench
