/*
 * Runs two repairs of stored channel rows and checks both the number of rows each reports and what
 * the rows hold afterwards. One takes series title, season and episode from names such as "Dark
 * S02E05"; the other moves film and series rows marked 24h to the live kind. Where a repair is
 * called a second time on the same library, it has to report 0.
 */
#include "repository_fixtures.h"

using namespace orvik;
using namespace orvik::testing;

namespace {

class RepositoryRepairs : public RepositoryTest {};

} // namespace

TEST_F(RepositoryRepairs, SeriesGroupingFollowsTheNamingRulesOnce)
{
    runTask(repository.upsertSourceMetadata(makeSource()));
    // Rows as an older release left them: titles holding markers, keys equal to names.
    sql([](SqlConnection& c) {
        // The columns are key, name, series title, series key and a mark for season and episode.
        // The mark is only tested for null: when set, 1 is bound to both columns through ?5,
        // otherwise both stay null.
        const char* rows[][5] = {
            {"a", "Breaking Bad S01E02", nullptr, "Breaking Bad S01E02", nullptr},
            {"b", "Dark S02E05", "Dark S02E05", "Dark S02E05", nullptr},
            {"c", "Lost 2x03", "Lost", "Lost", nullptr},
            {"d", "Ok S01E01", "Ok", "Ok", "1"},
        };
        for (const auto& r : rows)
            c.execute("INSERT INTO channels (source_id, stable_key, name, group_name, stream_url, kind, series_title, "
                      "series_key, season, episode) VALUES ('src', ?1, ?2, 'G', 'u', 'series', ?3, ?4, ?5, ?5)",
                      {QString(r[0]), QString(r[1]), r[2] ? Value(QString(r[2])) : Value(),
                       QString(r[3]), r[4] ? Value(qint64(1)) : Value()});
    });
    // Rows a, b and c have a marker in the name but no season or episode. Row d already has both
    // and a title without the marker, so it is not counted.
    EXPECT_EQ(runTask(repository.repairLegacySeriesGrouping()), 3);
    const auto rows = sql([](SqlConnection& c) {
        return c.query("SELECT series_title, series_key, season, episode FROM channels ORDER BY id");
    });
    EXPECT_EQ(rows[0].value(u"series_key").toString(), "Breaking Bad");
    EXPECT_EQ(rows[0].value(u"season").toInt(), 1);
    EXPECT_EQ(rows[0].value(u"episode").toInt(), 2);
    EXPECT_EQ(rows[1].value(u"series_title").toString(), "Dark");
    EXPECT_EQ(rows[1].value(u"episode").toInt(), 5);
    EXPECT_EQ(rows[2].value(u"series_title").toString(), "Lost");
    EXPECT_EQ(rows[2].value(u"episode").toInt(), 3);
    EXPECT_EQ(runTask(repository.setting("catalog_series_grouping_revision")), std::optional<QString>("2"));
    EXPECT_EQ(runTask(repository.repairLegacySeriesGrouping()), 0);
}

TEST_F(RepositoryRepairs, LiveMoviesAndSeriesGroupsMoveToLiveOnce)
{
    // The first item has 24h in its group, the second in its name and the third in neither,
    // although its group also names series and films. So two move and the third stays a series.
    ChannelItem channel = makeEpisode("a", "Canal", 1, 1, "Canais | Filmes e Séries 24h");
    ChannelItem movie = makeItem("b", "Filme 24h", ContentKind::movies, "FILME E SERIE");
    ChannelItem keep = makeEpisode("c", "Dark", 1, 1, "Séries e Filmes");
    store({channel, movie, keep});
    EXPECT_EQ(runTask(repository.reclassifyLegacyLiveGroups()), 2);
    const auto live = all({.kind = ContentKind::live});
    ASSERT_EQ(live.size(), 2);
    EXPECT_EQ(live[0].season, std::nullopt);
    // Changing the kind is not enough: the moved episode must also lose its series title and key.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM channels WHERE kind = 'live' AND series_key = '' AND series_title IS NULL"),
              2);
    EXPECT_EQ(all({.kind = ContentKind::series}).size(), 1);
    EXPECT_EQ(runTask(repository.reclassifyLegacyLiveGroups()), 0);
}

// The repairs go source by source: the rows of every stored source are repaired.
TEST_F(RepositoryRepairs, RepairsReachTheRowsOfEverySource)
{
    for (const QString id : {"a", "b", "c"})
        runTask(repository.upsertSourceMetadata(makeSource(id, id)));
    sql([](SqlConnection& c) {
        // The rows are spread so that each repair has work in two sources: grouping in a and c,
        // the move to live in b and c. A repair that stopped after one source would report fewer
        // than 2.
        const char* rows[][4] = {
            {"a", "a1", "Dark S02E05", "Séries"},       {"c", "c1", "Lost 2x03", "Séries"},
            {"b", "b1", "Canal 24h", "Filmes e Séries 24h"}, {"c", "c2", "Outro 24h", "Filmes e Séries 24h"},
        };
        for (const auto& r : rows)
            c.execute("INSERT INTO channels (source_id, stable_key, name, group_name, stream_url, kind, series_title, "
                      "series_key) VALUES (?1, ?2, ?3, ?4, 'u', 'series', ?3, ?3)",
                      {QString(r[0]), QString(r[1]), QString(r[2]), QString(r[3])});
    });
    EXPECT_EQ(runTask(repository.repairLegacySeriesGrouping()), 2); // the ones whose names hold markers
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM channels WHERE series_key IN ('Dark', 'Lost')"), 2);
    EXPECT_EQ(runTask(repository.reclassifyLegacyLiveGroups()), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM channels WHERE kind = 'live' AND stable_key IN ('b1', 'c2')"), 2);
}
