/*
 * Tests how a source's programme guide is replaced, read and cleared. A replacement goes through a
 * staging step and then swaps the new programmes in together with the source's update time, so
 * readers and failed runs must find either the old guide or the new one, never a mixture. The
 * tests check this by starting replacements side by side, by reading while one runs, and by
 * temporary triggers that refuse a chosen write. The rest covers how a channel is matched to its
 * programmes and how schedules are bounded. The source row has to exist before its guide can be
 * stored.
 */
#include "data/database/database_error.h"
#include "repository_fixtures.h"

using namespace orvik;
using namespace orvik::testing;

namespace {

// Fixed moment from which the programme times are counted, so that results do not depend on the
// clock. The now-and-next test is the exception, as guideFor takes no moment.
const Instant kTen = *Instant::parseIso(u"2025-03-01T10:00:00Z");

// Builds a programme of source "src" whose end is derived from its length: 60 minutes from 10:00
// gives 11:00. A test that needs another source overwrites sourceId afterwards.
EpgProgram programme(const QString& channel, Instant start, qint64 minutes, const QString& title = "P")
{
    EpgProgram p;
    p.sourceId = "src";
    p.channelId = channel;
    p.title = title;
    p.startsAt = start;
    p.endsAt = start.plusSeconds(minutes * 60);
    return p;
}

class RepositoryGuide : public RepositoryTest {
protected:
    // Stores the row of "src" first, because a guide for a source that has no row is refused with
    // a DatabaseError.
    void SetUp() override { runTask(repository.upsertSourceMetadata(makeSource())); }
    // Titles of an item's schedule in the order the repository returns them, so that a comparison
    // checks both the choice and the order.
    QStringList titles(const ChannelItem& item, Instant at, int limit = 80)
    {
        QStringList list;
        for (const EpgProgram& p : runTask(repository.scheduleFor(item, at, limit)))
            list.append(p.title);
        return list;
    }
};

} // namespace

TEST_F(RepositoryGuide, ReplacementStoresEveryProgrammeOnceAndRecordsTheSource)
{
    QList<EpgProgram> programs;
    // Spreads 1500 programmes over seven channels in adjoining ten-minute slots: number 15 goes to
    // c1 at 10:20, since 15 / 7 is 2. The number is the title, so titles are unique and the
    // DISTINCT count below tells a lost programme from one stored twice.
    for (int i = 0; i < 1500; ++i)
        programs.append(programme(QStringLiteral("c%1").arg(i % 7), kTen.plusSeconds((i / 7) * 600), 10,
                                  QString::number(i)));
    // An earlier guide with an address gives the next replacement something to remove and an
    // address to preserve.
    runTask(repository.replaceGuide("src", {programme("old", kTen, 60)}, kTen, QString("http://a/epg")));
    runTask(repository.replaceGuide("src", programs, kTen.plusSeconds(1), std::nullopt));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM epg_programs"), 1500);
    EXPECT_EQ(scalar("SELECT COUNT(DISTINCT title) FROM epg_programs"), 1500);
    const auto source = runTask(repository.sources()).first();
    EXPECT_EQ(source.epgUrl, std::optional<QString>("http://a/epg")); // kept when none is given
    EXPECT_EQ(source.epgUpdatedAt, std::optional<Instant>(kTen.plusSeconds(1)));

    // An empty list is a valid guide: it removes the old programmes, and the given address still
    // replaces the stored one.
    runTask(repository.replaceGuide("src", {}, kTen.plusSeconds(2), QString("http://b/epg")));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM epg_programs"), 0);
    EXPECT_EQ(runTask(repository.sources()).first().epgUrl, std::optional<QString>("http://b/epg"));
}

TEST_F(RepositoryGuide, EveryFieldIsStoredAsGiven)
{
    // Programmes of two channels given out of order: runs that follow on, a gap, an
    // overlap, empty and absent texts, letters of every width, a time with
    // microseconds, and the same texts in another channel.
    QList<EpgProgram> programs;
    // Returns a reference to the appended programme so that a field can be set in the same
    // statement. The next append may move the list's storage, so a reference must not be used
    // after another add.
    const auto add = [&programs](const QString& channel, Instant start, qint64 minutes, const QString& title) -> EpgProgram& {
        programs.append(programme(channel, start, minutes, title));
        return programs.last();
    };
    add("b", kTen.plusSeconds(3600), 30, "b2").description = "Notícias às 11h — edição 🌎";
    add("a", kTen, 60, "a1").category = "";
    add("b", kTen, 60, "b1").iconUrl = "http://ícones.test/b1.png";
    add("a", kTen.plusSeconds(3600), 30, "a2").episodeLabel = "T1 E2";
    // Channel a has nothing between 11:30, when a2 ends, and 12:00. From there programmes overlap:
    // a4 starts at 12:05 while a3 lasts until 12:15, and a5 starts at 12:30 while a4 lasts until
    // 12:50.
    add("a", kTen.plusSeconds(7200), 15, "a3 sem pausa");
    add("a", kTen.plusSeconds(7500), 45, "a4 depois de uma pausa").description = "";
    add("a", kTen.plusSeconds(9000), 60, "a5 sobreposto");
    EpgProgram& precise = add("b", kTen.plusSeconds(5400), 60, "b3");
    // Only the start moves, by 1234 microseconds past 11:30; the end was already computed and
    // stays at 12:30. A store that rounded times to seconds or milliseconds, or derived the end
    // from whole minutes, would fail the comparison.
    precise.startsAt = Instant::fromMicros(precise.startsAt.micros() + 1234);
    precise.category = "Esportes";
    precise.episodeLabel = "Ao vivo";
    // Repeats the title and description of channel b's programme in channel a, so texts shared
    // between channels must still come back with each of them.
    add("a", kTen.plusSeconds(-600), 10, "b2").description = "Notícias às 11h — edição 🌎";
    runTask(repository.replaceGuide("src", programs, kTen, std::nullopt));

    QList<EpgProgram> stored;
    for (const QString& channel : {QStringLiteral("a"), QStringLiteral("b")}) {
        ChannelItem item = makeItem(channel, channel);
        // The window opens at 09:00 so that the programme of 09:50 is included, and the limit is
        // well above the number stored.
        stored += runTask(repository.scheduleFor(item, kTen.plusSeconds(-3600), 200));
    }
    QList<EpgProgram> expected = programs;
    // Puts the expected list in the order of the reads above: channel a, then b, each by start
    // time.
    std::stable_sort(expected.begin(), expected.end(), [](const EpgProgram& x, const EpgProgram& y) {
        return x.channelId != y.channelId ? x.channelId < y.channelId : x.startsAt < y.startsAt;
    });
    ASSERT_EQ(stored.size(), expected.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(expected[i].title.toStdString());
        EpgProgram read = stored[i];
        // The id is given by the database and the programmes built here have none, so it is
        // cleared before comparing whole values.
        read.id.reset();
        EXPECT_EQ(read, expected[i]);
    }
}

TEST_F(RepositoryGuide, AReplacementThatFailsKeepsTheUpdateTimeAndTheNextOneWorks)
{
    runTask(repository.replaceGuide("src", {programme("a", kTen, 60)}, kTen, std::nullopt));
    // The copy into the guide refuses one programme in its second chunk.
    sql([](SqlConnection& c) {
        // SQLite fires a temporary trigger only on the connection that created it, so this works
        // as long as the replacement writes through the same connection as sql().
        c.execScript("CREATE TEMP TRIGGER refuse BEFORE INSERT ON epg_programs WHEN NEW.title = 'quebra' "
                     "BEGIN SELECT RAISE(ABORT, 'programa recusado'); END;");
    });
    QList<EpgProgram> programs;
    // The refused programme sits at index 1200, so a good number of rows have been accepted before
    // the copy fails.
    for (int i = 0; i < 1600; ++i)
        programs.append(programme("a", kTen.plusSeconds(i * 60), 1, i == 1200 ? "quebra" : "P"));
    EXPECT_THROW(runTask(repository.replaceGuide("src", programs, kTen.plusSeconds(5), std::nullopt)), DatabaseError);
    // The time is still that of the first replacement, not five seconds later.
    EXPECT_EQ(runTask(repository.sources()).first().epgUpdatedAt, std::optional<Instant>(kTen));

    sql([](SqlConnection& c) { c.execScript("DROP TRIGGER refuse;"); });
    // Takes the first five programmes of the same list, which do not include the refused one. A
    // count of exactly 5 shows that nothing left over from the failed attempt gets into the guide.
    runTask(repository.replaceGuide("src", programs.mid(0, 5), kTen.plusSeconds(9), std::nullopt));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM epg_programs"), 5);
    EXPECT_EQ(runTask(repository.sources()).first().epgUpdatedAt, std::optional<Instant>(kTen.plusSeconds(9)));
}

TEST_F(RepositoryGuide, TheGuideAndItsUpdateTimeAreStoredTogetherOrNotAtAll)
{
    runTask(repository.replaceGuide("src", {programme("a", kTen, 60, "antigo")}, kTen, QString("http://a/epg")));
    // The source's time is refused after the programmes were swapped in: a process
    // killed at that point must not find the new guide without its time.
    sql([](SqlConnection& c) {
        c.execScript("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF epg_updated_at ON main.sources "
                     "BEGIN SELECT RAISE(ABORT, 'hora recusada'); END;");
    });
    // The new guide differs in title, number of programmes, time and address, so a partial write
    // of any of them shows in the checks that follow.
    EXPECT_THROW(runTask(repository.replaceGuide("src", {programme("a", kTen, 60, "novo"), programme("b", kTen, 60)},
                                                 kTen.plusSeconds(5), QString("http://b/epg"))),
                 DatabaseError);
    // Old and new programmes share channel and time, so only the title tells that the old one was
    // restored; the total of 1 rules out the programme of channel b.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM epg_programs WHERE title = 'antigo'"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM epg_programs"), 1);
    const auto source = runTask(repository.sources()).first();
    EXPECT_EQ(source.epgUpdatedAt, std::optional<Instant>(kTen));
    EXPECT_EQ(source.epgUrl, std::optional<QString>("http://a/epg"));
}

TEST_F(RepositoryGuide, OverlappingReplacementsOfOneSourceDoNotMix)
{
    QList<EpgProgram> first, second;
    for (int i = 0; i < 2000; ++i) {
        // Both guides use the same channel and the same minutes and differ only in title, so a
        // mixture shows up as rows titled "first" or a total other than 2000.
        first.append(programme("a", kTen.plusSeconds(i * 60), 1, "first"));
        second.append(programme("a", kTen.plusSeconds(i * 60), 1, "second"));
    }
    // Both replacements are created before either is awaited, so they can overlap. The one begun
    // last must win as a whole.
    auto one = repository.replaceGuide("src", first, kTen, std::nullopt);
    auto two = repository.replaceGuide("src", second, kTen, std::nullopt);
    runTask(std::move(one));
    runTask(std::move(two));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM epg_programs"), 2000);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM epg_programs WHERE title = 'second'"), 2000);
}

TEST_F(RepositoryGuide, ScheduleWindowIdentifiersAndLimits)
{
    // Seen from 10:00, these are a programme found by tvg id, two found by name, one that ends at
    // exactly 10:00 and one that starts 49 hours later.
    QList<EpgProgram> programs{programme("bbc.UK", kTen, 60, "tvg"), programme("Canal Um", kTen, 60, "nome"),
                               programme("Canal Um", kTen.plusSeconds(3600), 60, "nome 2"),
                               programme("Canal Um", kTen.plusSeconds(-3600), 60, "ended"),
                               programme("Canal Um", kTen.plusSeconds(49 * 3600), 60, "too late")};
    for (int i = 0; i < 300; ++i)
        programs.append(programme("many", kTen.plusSeconds(i * 60), 1));
    runTask(repository.replaceGuide("src", programs, kTen, std::nullopt));

    ChannelItem withTvg = makeItem("1", "Canal Um");
    // The id is trimmed and compared without regard to case, so " BBC.uk " matches "bbc.UK". It
    // also takes precedence: the programmes of "Canal Um", the item's name, are not added.
    withTvg.tvgId = " BBC.uk ";
    EXPECT_EQ(titles(withTvg, kTen), QStringList{"tvg"});
    ChannelItem unknownTvg = makeItem("2", "Canal Um");
    // No programme has this id, so the lookup falls back to the item's name.
    unknownTvg.tvgId = "nada";
    // The programme that ended exactly at the moment is left out, as is one past 48 hours.
    EXPECT_EQ(titles(unknownTvg, kTen), (QStringList{"nome", "nome 2"}));
    // A blank name with no id identifies no channel and must give an empty schedule.
    EXPECT_TRUE(titles(makeItem("3", "  "), kTen).isEmpty());
    // The limit is kept between 1 and 200: 0 still returns one programme, and 500 returns 200 of
    // the 300 stored.
    EXPECT_EQ(titles(makeItem("4", "many"), kTen, 0).size(), 1);
    EXPECT_EQ(titles(makeItem("4", "many"), kTen, 500).size(), 200);
    // The name matches, but programmes belong to a source and this item comes from another one.
    ChannelItem otherSource = makeItem("5", "Canal Um", ContentKind::live, "G", "elsewhere");
    EXPECT_TRUE(titles(otherSource, kTen).isEmpty());
}

TEST_F(RepositoryGuide, NowNextIdentifiersAndClear)
{
    const Instant now = Instant::now();
    // The first programme runs from ten minutes ago until twenty minutes from now, exactly when
    // the second begins. Those margins keep the answer stable however slowly the test runs.
    runTask(repository.replaceGuide("src",
                                    {programme("canal", now.plusSeconds(-600), 30, "agora"),
                                     programme("canal", now.plusSeconds(1200), 30, "depois"),
                                     programme("futuro", now.plusSeconds(3600), 30, "mais tarde")},
                                    now, QString("http://a/epg")));
    const ProgramGuide guide = runTask(repository.guideFor(makeItem("1", "Canal")));
    ASSERT_TRUE(guide.current && guide.next);
    EXPECT_EQ(guide.current->title, "agora");
    EXPECT_EQ(guide.next->title, "depois");
    // A channel with nothing on at the moment still reports its next programme.
    const ProgramGuide ahead = runTask(repository.guideFor(makeItem("2", "Futuro")));
    EXPECT_FALSE(ahead.current);
    EXPECT_EQ(ahead.next->title, "mais tarde");

    // Identifiers are gathered from both tvg id and name, trimmed and in lower case, with Ç and Ã
    // folded too. The film contributes none, as only the live channel's two are expected.
    ChannelItem live = makeItem("l", "  TV Ação ");
    live.tvgId = "TV.Acao";
    store({live, makeItem("m", "Filme", ContentKind::movies)});
    EXPECT_EQ(runTask(repository.epgChannelIdentifiers("src")), (QSet<QString>{"tv.acao", "tv ação"}));

    runTask(repository.clearGuide());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM epg_programs"), 0);
    const auto source = runTask(repository.sources()).first();
    // Clearing also forgets when the guide was updated, so the source no longer claims to have
    // one.
    EXPECT_EQ(source.epgUpdatedAt, std::nullopt);
}

TEST_F(RepositoryGuide, ReadersAndFailuresSeeTheLastGuideOrTheNewOneWhole)
{
    QList<EpgProgram> first, second;
    // Three channels of 4000 one-minute programmes each. The size gives the replacement enough
    // work for reads to fall in between.
    for (int i = 0; i < 12000; ++i) {
        first.append(programme(QStringLiteral("c%1").arg(i % 3), kTen.plusSeconds((i / 3) * 60), 1, "first"));
        second.append(programme(QStringLiteral("c%1").arg(i % 3), kTen.plusSeconds((i / 3) * 60), 1, "second"));
    }
    runTask(repository.replaceGuide("src", first, kTen, std::nullopt));

    // Reads interleave with the replacement's jobs until it ends.
    auto replacing = repository.replaceGuide("src", second, kTen.plusSeconds(1), std::nullopt);
    QSet<QString> seen;
    bool done = false;
    // Sets done once the replacement has ended. The captures live in the lambda object, not in the
    // coroutine, so the lambda is kept in a named variable that outlives the task.
    auto watch = [&]() -> QCoro::Task<> {
        co_await std::move(replacing);
        done = true;
    };
    auto watching = watch();
    while (!done) {
        // Both counts in one query, so they describe one moment.
        seen.insert(sql([](SqlConnection& c) {
            // TOTAL gives a floating-point number and 0.0 rather than NULL for no rows, so an
            // empty guide would read "0.0/0.0" and the old one whole "12000.0/0.0".
            return c.scalar("SELECT TOTAL(title = 'first') || '/' || TOTAL(title = 'second') FROM epg_programs")
                ->toString();
        }));
    }
    runTask(std::move(watching));
    // Without at least one read of the old guide the next check would prove nothing. Once the two
    // whole states are taken out, anything left, such as "6000.0/6000.0" or "0.0/0.0", was a
    // half-done replacement made visible.
    EXPECT_TRUE(seen.contains("12000.0/0.0")) << "no read happened during the replacement";
    seen.subtract({"12000.0/0.0", "0.0/12000.0"});
    EXPECT_TRUE(seen.isEmpty()) << seen.values().join(' ').toStdString();

    // A replacement refused half-way keeps every programme of the last one.
    sql([](SqlConnection& c) {
        c.execScript("CREATE TEMP TRIGGER refuse BEFORE INSERT ON epg_programs WHEN NEW.title = 'quebra' "
                     "BEGIN SELECT RAISE(ABORT, 'programa recusado'); END;");
    });
    QList<EpgProgram> broken = first;
    // Three quarters of the programmes come before the refused one, so the failure falls deep into
    // the copy.
    broken[9000].title = "quebra";
    EXPECT_THROW(runTask(repository.replaceGuide("src", broken, kTen.plusSeconds(2), std::nullopt)), DatabaseError);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM epg_programs WHERE title = 'second'"), 12000);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM epg_programs"), 12000);
}

TEST_F(RepositoryGuide, SourcesReplacedTogetherKeepEachOthersProgrammes)
{
    runTask(repository.upsertSourceMetadata(makeSource("other", "Outra")));
    // Makes a guide for the named source over four channels. Both sources use the same channel
    // names and times, so only the source id keeps their programmes apart.
    const auto guideOf = [](const QString& source, const QString& title, int count) {
        QList<EpgProgram> programs;
        for (int i = 0; i < count; ++i) {
            EpgProgram p = programme(QStringLiteral("c%1").arg(i % 4), kTen.plusSeconds(i * 60), 1, title);
            p.sourceId = source;
            programs.append(p);
        }
        return programs;
    };
    runTask(repository.replaceGuide("other", guideOf("other", "outra", 300), kTen, std::nullopt));
    // Two sources' replacements share the stage while both run: the short one ends
    // while the long one is still staging.
    auto one = repository.replaceGuide("src", guideOf("src", "um", 600), kTen, std::nullopt);
    // Far longer than the other replacement, 40000 programmes against 600, so that it is still at
    // work when the short one ends. Whatever the short one tidies up must not touch these rows.
    auto two = repository.replaceGuide("other", guideOf("other", "dois", 40000), kTen, std::nullopt);
    runTask(std::move(one));
    runTask(std::move(two));
    // Replaces "src" once more after both have ended. Rows left from "um" or "outra" would push
    // the total beyond 500 + 40000 = 40500.
    runTask(repository.replaceGuide("src", guideOf("src", "tres", 500), kTen, std::nullopt));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM epg_programs WHERE source_id = 'src' AND title = 'tres'"), 500);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM epg_programs WHERE source_id = 'other' AND title = 'dois'"), 40000);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM epg_programs"), 40500);
}

TEST_F(RepositoryGuide, AGuideForASourceRemovedMeanwhileIsRefusedAndRemovalsStillCascade)
{
    runTask(repository.replaceGuide("src", {programme("a", kTen, 60)}, kTen, std::nullopt));
    // There is no source row with this id, as if the source had been deleted while its guide was
    // being fetched.
    EXPECT_THROW(runTask(repository.replaceGuide("gone", {programme("a", kTen, 60)}, kTen, std::nullopt)),
                 DatabaseError);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM epg_programs WHERE source_id = 'gone'"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM epg_programs"), 1);
    // The replacement's own checks leave the foreign keys on for everything else.
    EXPECT_EQ(scalar("PRAGMA foreign_keys"), 1);
    // Deletes by plain SQL rather than through the repository, so the programmes can go only by
    // the database's own cascade, which SQLite carries out while foreign keys are on.
    sql([](SqlConnection& c) { c.execute("DELETE FROM sources WHERE id = 'src'"); });
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM epg_programs"), 0);
}
