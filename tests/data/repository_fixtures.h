#pragma once

#include "data/database/app_database.h"
#include "data/repositories/offline_download_repository.h"
#include "data/repositories/playlist_repository.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_database.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

namespace orvik::testing {



inline ChannelItem makeItem(const QString& stableKey, const QString& name, ContentKind kind = ContentKind::live,
                            const QString& group = QStringLiteral("Geral"), const QString& sourceId = QStringLiteral("src"))
{
    ChannelItem item;
    item.sourceId = sourceId;
    item.stableKey = stableKey;
    item.name = name;
    item.groupName = group;
    item.streamUrl = QStringLiteral("http://example.test/") + stableKey;
    item.kind = kind;
    return item;
}

// `count` live channels of one source in 40 groups, each with a logo address (and a
// long description when `described`), so that a deletion has pages to give back.
inline QList<ChannelItem> liveCatalog(const QString& sourceId, int count, bool described = false)
{
    QList<ChannelItem> items;
    for (int i = 0; i < count; ++i) {
        ChannelItem item = makeItem(QStringLiteral("k%1").arg(i), QStringLiteral("Canal %1 de %2").arg(i).arg(sourceId),
                                    ContentKind::live, QStringLiteral("Grupo %1").arg(i % 40), sourceId);
        item.logoUrl = QStringLiteral("http://logos.example.test/%1/%2.png").arg(sourceId).arg(i);
        if (described)
            item.description = QStringLiteral("Descrição do canal %1, longa o bastante para ocupar páginas.").arg(i);
        items.append(item);
    }
    return items;
}

inline ChannelItem makeEpisode(const QString& stableKey, const QString& seriesTitle, std::optional<qint64> season,
                               std::optional<qint64> episode, const QString& group = QStringLiteral("Séries"))
{
    ChannelItem item = makeItem(stableKey, seriesTitle + QStringLiteral(" ") + stableKey, ContentKind::series, group);
    item.seriesTitle = seriesTitle;
    item.season = season;
    item.episode = episode;
    return item;
}

inline PlaylistSource makeSource(const QString& id = QStringLiteral("src"), const QString& name = QStringLiteral("Lista"))
{
    PlaylistSource source;
    source.id = id;
    source.name = name;
    source.originType = QStringLiteral("file");
    source.updatedAt = Instant::fromMillis(1700000000000);
    return source;
}

inline QStringList namesOf(const QList<ChannelItem>& items)
{
    QStringList names;
    for (const ChannelItem& item : items)
        names.append(item.name);
    return names;
}

// A real file with both repositories over it.
class RepositoryTest : public ::testing::Test {
protected:
    TempDatabase temp;
    PlaylistRepository repository{temp.database()};
    OfflineDownloadRepository downloads{temp.database()};

    void store(const QList<ChannelItem>& items, const PlaylistSource& source = makeSource())
    {
        runTask(repository.replaceSource(source, items));
    }
    QList<ChannelItem> all(CatalogItemQuery query = {}, int year = 2025)
    {
        return runTask(repository.channels(year, query));
    }
    template <typename Fn>
    auto sql(Fn fn)
    {
        return runTask(temp.database().run(fn));
    }
    qint64 scalar(const QString& text, const ValueList& values = {})
    {
        return sql([text, values](SqlConnection& c) { return c.scalar(text, values).value_or(Value(0)).toInt(); });
    }
};

// How a child killed by killChildOnceStaged went: what it printed before (it holds
// "staged\n" only when it got that far), and whether it ended by the kill.
struct KilledChild {
    QByteArray output;
    bool killed = false;
};

// Runs the disabled test `test` of this program as a child, with `folder` in the
// environment variable `variable`, and kills it (SIGKILL to its own id) once it has
// printed "staged".
inline KilledChild killChildOnceStaged(const char* variable, const QString& folder, const QString& test)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), folder);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + test});
    if (!child.waitForStarted())
        return {};
    KilledChild end;
    while (!end.output.contains("staged\n") && child.waitForReadyRead(120000))
        end.output += child.readAllStandardOutput();
    child.kill();
    end.killed = child.waitForFinished() && child.exitStatus() == QProcess::CrashExit;
    return end;
}

} // namespace orvik::testing
