/*
 * Makes catalog items in memory, without a playlist or a server, and times calls by their median.
 * One generator seeded by the caller supplies the words, groups and years, while the item's index
 * decides its kind, key, addresses and series numbering, so the same seed gives a program the same
 * list again. The items and the source record are tied only by the id, which the caller must pass
 * alike to both.
 */
#pragma once

#include "data/models/channel_item.h"
#include "data/models/playlist_source.h"

#include <QElapsedTimer>
#include <QList>
#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace orvik::bench {

// A catalog shaped like a large real list: a third live channels, a third movies
// over thirty-five years, a third episodes of ten-episode series, in 200 groups.
inline QList<ChannelItem> generateCatalog(int count, const QString& sourceId, unsigned seed = 7)
{
    static const char* const words[] = {"Amor", "Guerra", "Noite", "Cidade", "Fogo", "Mar", "Tempo", "Vida",
                                        "Sombra", "Estrela", "Caminho", "Segredo", "Última", "Ação", "Vento", "Ouro"};
    std::mt19937 random(seed);
    auto word = [&] { return QString::fromUtf8(words[random() % std::size(words)]); };
    QList<ChannelItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        ChannelItem item;
        item.sourceId = sourceId;
        // The index in hexadecimal, so keys are unique within one list: item 255 gets "ff". Two
        // lists made for the same source id repeat each other's keys.
        item.stableKey = QString::number(i, 16);
        // Loopback's discard port, where nothing answers: a screen that plays an item
        // or shows a logo is refused at once and never asks the name service.
        item.streamUrl = QStringLiteral("http://127.0.0.1:9/stream/%1.ts").arg(i);
        // At most 5000 different logos, shared by the items whose indexes are 5000 apart.
        item.logoUrl = QStringLiteral("http://127.0.0.1:9/logo/%1.png").arg(i % 5000);
        // Drawn for series items too, although they take their group from the series number.
        const int group = int(random() % 200);
        switch (i % 3) {
        case 0:
            item.kind = ContentKind::live;
            item.name = QStringLiteral("%1 %2 %3 HD").arg(word(), word()).arg(i);
            item.groupName = QStringLiteral("Canais %1").arg(group);
            item.tvgId = QStringLiteral("canal%1.br").arg(i);
            break;
        case 1:
            item.kind = ContentKind::movies;
            item.name = QStringLiteral("%1 de %2 %3").arg(word(), word()).arg(i);
            item.groupName = QStringLiteral("Filmes %1").arg(group);
            item.year = 1990 + qint64(random() % 36);
            break;
        default: {
            // Thirty consecutive indexes hold ten episodes of one series, so title and group come
            // from this number and stay the same for all ten.
            const int series = i / 30;
            item.kind = ContentKind::series;
            item.seriesTitle = QStringLiteral("Série %1 %2").arg(words[series % std::size(words)]).arg(series);
            // Ten episodes split into two seasons of five. For i = 50 the series is 1 and i / 3 is
            // 16: 16 % 10 / 5 = 1 gives season 2, and 16 % 5 = 1 gives episode 2.
            item.season = 1 + (i / 3) % 10 / 5;
            item.episode = 1 + (i / 3) % 5;
            item.name = QStringLiteral("%1 S%2E%3").arg(*item.seriesTitle).arg(*item.season).arg(*item.episode);
            item.groupName = QStringLiteral("Séries %1").arg(series % 200);
            break;
        }
        }
        items.append(item);
    }
    return items;
}

inline PlaylistSource benchSource(const QString& id)
{
    PlaylistSource source;
    source.id = id;
    source.name = QStringLiteral("Lista grande");
    source.originType = QStringLiteral("url");
    source.updatedAt = Instant::now();
    return source;
}

// Sorts its own copy. Needs at least one value; with an even count it returns the upper of the two
// middle ones, so 1, 2, 3, 4 gives 3.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median milliseconds of `runs` calls.
inline double medianMillis(int runs, const std::function<void()>& call)
{
    // Runs must be at least 1, since median() reads an element of this list.
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        call();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

} // namespace orvik::bench
