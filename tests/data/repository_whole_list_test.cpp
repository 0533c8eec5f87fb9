// A whole list read page by page gives every row of the section once, in the order
// SQLite itself gives for the same ORDER BY, whatever the pages' edges fall on: runs
// of equal sort keys, rows without a stored key, one source or several.
#include "repository_fixtures.h"

using namespace orvik;
using namespace orvik::testing;

namespace {

constexpr int kYear = 2025;
// More than two pages of 5,000, so two page edges fall inside runs of one name.
constexpr int kRows = 12001;

struct ListCase {
    const char* name;
    CatalogSortMode mode;
    const char* orderBy; // what SQLite is asked for the same order
};

const ListCase kCases[] = {
    {"A-Z", CatalogSortMode::alphabeticalAscending, "name_sort_key ASC, id ASC"},
    {"Z-A", CatalogSortMode::alphabeticalDescending, "name_sort_key DESC, id ASC"},
    {"playlist order", CatalogSortMode::playlistOrder, "id ASC"},
    {"newest first", CatalogSortMode::newestFirst, "year DESC, name_sort_key ASC, id ASC"},
};

QStringList keysOf(const QList<ChannelItem>& items)
{
    QStringList keys;
    for (const ChannelItem& item : items)
        keys.append(item.stableKey);
    return keys;
}

class WholeList : public RepositoryTest, public ::testing::WithParamInterface<int> {
protected:
    // The rows of `sources` playlists: seven names (two of them of one sort key), years
    // on a share of them, and one row in 97 without a stored sort key, as a reader that
    // did not know the keys left them.
    void storeLibrary(int sources)
    {
        static const QStringList names{"Canal Um", "Ágora", "agora", "Zapping", "Canal Um HD", "Bravo", "Óculos"};
        for (int s = 0; s < sources; ++s) {
            const QString id = QStringLiteral("s%1").arg(s);
            QList<ChannelItem> rows;
            for (int i = s; i < kRows; i += sources) {
                ChannelItem row = makeItem(QStringLiteral("%1-%2").arg(id).arg(i), names[i % names.size()],
                                           ContentKind::live, QStringLiteral("Grupo %1").arg(i % 3), id);
                if (i % 4 == 0)
                    row.year = 2000 + i % 5;
                rows.append(row);
            }
            rows.append(makeItem(id + QStringLiteral("-filme"), QStringLiteral("Canal Um"), ContentKind::movies, "Filmes", id));
            runTask(repository.replaceSource(makeSource(id, id), rows));
        }
        sql([](SqlConnection& c) { return c.execute("UPDATE channels SET name_sort_key = NULL WHERE id % 97 = 0"); });
    }
};

TEST_P(WholeList, EveryPageGoesOnWhereTheLastEndedInTheSectionsOrder)
{
    storeLibrary(GetParam());
    for (const ListCase& listCase : kCases) {
        SCOPED_TRACE(listCase.name);
        const QStringList expected = sql([&](SqlConnection& c) {
            QStringList keys;
            for (const ValueMap& row : c.query(QStringLiteral("SELECT stable_key FROM channels WHERE kind = 'live' "
                                                              "ORDER BY ") + listCase.orderBy))
                keys.append(row.value(u"stable_key").toString());
            return keys;
        });
        ASSERT_EQ(expected.size(), kRows);
        const CatalogItemQuery query{.kind = ContentKind::live, .mode = listCase.mode};
        EXPECT_EQ(keysOf(all(query, kYear)), expected);

        QStringList paged;
        QList<qsizetype> pageSizes;
        runTask(repository.channelPages(kYear, query, [&](QList<ChannelItem> page) {
            pageSizes.append(page.size());
            paged += keysOf(page);
            return true;
        }));
        EXPECT_EQ(paged, expected);
        EXPECT_EQ(pageSizes, (QList<qsizetype>{5000, 5000, 2001}));
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, WholeList, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& info) { return "Of" + std::to_string(info.param); });

TEST_F(RepositoryTest, AWholeListReadStopsWhenItsTakerSaysSo)
{
    QList<ChannelItem> rows;
    for (int i = 0; i < kRows; ++i)
        rows.append(makeItem(QStringLiteral("k%1").arg(i), QStringLiteral("Canal %1").arg(i)));
    store(rows);
    int pages = 0;
    runTask(repository.channelPages(kYear, {.kind = ContentKind::live}, [&](QList<ChannelItem> page) {
        ++pages;
        EXPECT_EQ(page.size(), 5000);
        return false;
    }));
    EXPECT_EQ(pages, 1);
}

} // namespace
