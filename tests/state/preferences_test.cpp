/*
 * Checks how settings travel between the database and the controller's state, and how the parental
 * PIN locks and unlocks content. Loading is tested by writing raw text before the start, storing
 * by running a setter and reading its row straight from the database file. Setters limit numbers
 * to a range, and unknown text read at the start falls back to a default. The PIN test is one long
 * sequence in which each step relies on the lock state left by the step before.
 */
#include "data/repositories/playlist_repository.h"
#include "state/app_controller.h"
#include "state/preferences_and_parental.h"
#include "state_harness.h"
#include "support/run_task.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace orvik;
using namespace orvik::testing;

namespace {

QString stored(const StateHarness& harness, const QString& key)
{
    return rawScalar(QDir(harness.databaseFolder()).filePath(u"orvik-free.db"_qs),
                     u"SELECT COALESCE(MAX(value), '<none>') FROM app_settings WHERE key = '"_qs + key + u"'"_qs);
}

} // namespace

TEST(Preferences, LoadingRules)
{
    StateHarness harness;
    {
        // The scope closes this second database access before the controller starts and reads the
        // rows.
        SideDatabase side(harness.databaseFolder());
        for (const auto& [key, value] : QList<std::pair<QString, QString>>{
                 {u"video_display_mode"_qs, u"zoom"_qs}, {u"reduce_motion"_qs, u"TRUE"_qs},
                 {u"safe_area_padding"_qs, u"40.5"_qs}, {u"open_last_section"_qs, u"true"_qs},
                 {u"parental_control_enabled"_qs, u"true"_qs}, {u"parental_pin_salt"_qs, u"sal"_qs},
                 {u"parental_pin_hash"_qs, u""_qs}, {u"epg_enabled"_qs, u"false"_qs},
                 {u"sort_series"_qs, u"playlistOrder"_qs}, {u"sort_live"_qs, u"bogus"_qs},
                 {u"last_content_kind"_qs, u"favorites"_qs}, {u"preferred_playback_language"_qs, u"english"_qs}})
            orvik::testing::runTask(side.repository().setSetting(key, value));
    }
    auto controller = harness.start();
    const AppSnapshot& state = controller->state();
    EXPECT_EQ(state.videoDisplayMode, VideoDisplayMode::zoom);
    // "TRUE" does not switch the setting on, while "true" does for open_last_section: case counts.
    EXPECT_FALSE(state.reduceMotion);
    EXPECT_EQ(state.safeAreaPadding, 40.5);
    EXPECT_TRUE(state.openLastSection);
    EXPECT_FALSE(state.parentalControlEnabled); // an empty hash is no credential
    EXPECT_FALSE(state.epgEnabled);
    EXPECT_EQ(state.seriesSortPreference, CatalogSortPreference::playlistOrder);
    // "bogus" names no sort order and gives automatic; in the same way "favorites" is not accepted
    // as the last section and gives live.
    EXPECT_EQ(state.liveSortPreference, CatalogSortPreference::automatic);
    EXPECT_EQ(state.selectedKind, ContentKind::live);
    EXPECT_EQ(state.preferredPlaybackLanguage, PlaybackLanguagePreference::english);
}

// The timeout is kept within 3 to 10, so 20 becomes 10 and 1 becomes 3; a scale of 1.5 becomes
// 1.2. Rows are read as soon as the setter's task ends, so the write has to be part of that task.
TEST(Preferences, SettersClampAndStore)
{
    StateHarness harness;
    auto controller = harness.start();
    orvik::testing::runTask(controller->setControlsTimeout(20));
    EXPECT_EQ(stored(harness, u"controls_timeout_seconds"_qs), u"10");
    orvik::testing::runTask(controller->setControlsTimeout(1));
    EXPECT_EQ(controller->state().controlsTimeoutSeconds, 3);
    orvik::testing::runTask(controller->setInterfaceScale(1.5));
    EXPECT_EQ(stored(harness, u"interface_scale"_qs), u"1.2");
    orvik::testing::runTask(controller->setSafeAreaPadding(16));
    EXPECT_EQ(stored(harness, u"safe_area_padding"_qs), u"16.0");
    orvik::testing::runTask(controller->setConfirmExit(false));
    EXPECT_EQ(stored(harness, u"confirm_exit"_qs), u"false");
    orvik::testing::runTask(controller->setVideoDisplayMode(VideoDisplayMode::fill));
    EXPECT_EQ(stored(harness, u"video_display_mode"_qs), u"fill");
    orvik::testing::runTask(controller->setCatalogSortPreference(ContentKind::movies,
                                                                 CatalogSortPreference::alphabeticalDescending));
    EXPECT_EQ(stored(harness, u"sort_movies"_qs), u"alphabeticalDescending");
    orvik::testing::runTask(controller->selectCategory(ContentKind::series));
    EXPECT_EQ(stored(harness, u"last_content_kind"_qs), u"series");
    // Whole numbers keep a decimal, which is why 16 is stored as "16.0", and 0.1 is written
    // without the digits of its binary rounding.
    EXPECT_EQ(PreferencesAndParental::realText(1.0), u"1.0");
    EXPECT_EQ(PreferencesAndParental::realText(0.1), u"0.1");
}

TEST(ParentalControl, PinLifecycle)
{
    StateHarness harness;
    auto controller = harness.start();
    const QString adultGroup = u"Adultos"_qs;

    // Off: nothing is locked and any text unlocks.
    EXPECT_FALSE(controller->requiresParentalUnlock(adultGroup));
    EXPECT_TRUE(controller->unlockParentalSession(u"qualquer"_qs));

    orvik::testing::runTask(controller->enableParentalControl(u"1234"_qs));
    EXPECT_TRUE(controller->state().parentalControlEnabled);
    EXPECT_TRUE(controller->requiresParentalUnlock(adultGroup));
    // The channel name is enough to lock an item that has no group.
    EXPECT_TRUE(controller->requiresParentalUnlock(std::nullopt, nullptr, u"Canal XXX"_qs));
    EXPECT_FALSE(controller->requiresParentalUnlock(u"Notícias"_qs));
    EXPECT_EQ(stored(harness, u"parental_control_enabled"_qs), u"true");
    EXPECT_NE(stored(harness, u"parental_pin_hash"_qs), u"1234");

    EXPECT_FALSE(controller->unlockParentalSession(u"0000"_qs));
    EXPECT_TRUE(controller->unlockParentalSession(u"1234"_qs));
    EXPECT_FALSE(controller->requiresParentalUnlock(adultGroup));
    controller->lockParentalSession();
    EXPECT_TRUE(controller->requiresParentalUnlock(adultGroup));

    // The lock comes off only with the PIN, even in an unlocked session.
    EXPECT_TRUE(controller->unlockParentalSession(u"1234"_qs));
    // An empty PIN and a wrong one are both refused, and neither the state nor the stored row may
    // change.
    for (const QString& refused : {QString(), u"0000"_qs}) {
        EXPECT_FALSE(orvik::testing::runTask(controller->setParentalAdultContentLocked(false, refused)));
        EXPECT_TRUE(controller->state().parentalAdultContentLocked);
        EXPECT_EQ(stored(harness, u"parental_adult_content_locked"_qs), u"true");
    }
    // Turning the adult lock off and on locks the session again.
    EXPECT_TRUE(orvik::testing::runTask(controller->setParentalAdultContentLocked(false, u"1234"_qs)));
    EXPECT_FALSE(controller->state().parentalAdultContentLocked);
    // Switching the lock on needs no PIN. The session was unlocked until here, and the next check
    // shows that it did not stay so.
    EXPECT_TRUE(orvik::testing::runTask(controller->setParentalAdultContentLocked(true)));
    EXPECT_FALSE(controller->state().parentalSessionUnlocked);

    EXPECT_FALSE(orvik::testing::runTask(controller->changeParentalPin(u"9999"_qs, u"4321"_qs)));
    EXPECT_TRUE(orvik::testing::runTask(controller->changeParentalPin(u"1234"_qs, u"4321"_qs)));
    // The session was locked before the change, so giving the right old PIN also unlocked it.
    EXPECT_TRUE(controller->state().parentalSessionUnlocked);

    // The PIN survives a restart.
    harness.stop(controller);
    controller = harness.start();
    EXPECT_TRUE(harness.failures.isEmpty()) << harness.failures.join(u'|').toStdString();
    EXPECT_TRUE(controller->state().parentalControlEnabled);
    // The old PIN must fail after the restart, both for unlocking and for disabling, which shows
    // that the new hash was stored.
    EXPECT_FALSE(controller->unlockParentalSession(u"1234"_qs));
    EXPECT_FALSE(orvik::testing::runTask(controller->disableParentalControl(u"1234"_qs)));
    EXPECT_TRUE(orvik::testing::runTask(controller->disableParentalControl(u"4321"_qs)));
    EXPECT_FALSE(controller->state().parentalControlEnabled);
    // Disabling removes the salt row; an emptied one would read as "" here.
    EXPECT_EQ(stored(harness, u"parental_pin_salt"_qs), u"<none>");
}
