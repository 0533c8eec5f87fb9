/*
 * Loads preferences and the parental lock from stored text settings into the shared snapshot, and
 * writes changes back. Loading reads the keys first and edits the snapshot afterwards. The simple
 * setters change the snapshot, notify, and then return the task that stores the value, so
 * listeners do not wait for the write. The parental methods share a salt and hash held in members,
 * against which PINs are checked; the session unlock lives in the snapshot alone and is reset on
 * loading.
 */
#include "state/preferences_and_parental.h"

#include "core/base/errors.h"
#include "data/catalog_ordering.h"
#include "data/database/app_database.h"
#include "data/parental_control.h"
#include "data/repositories/playlist_repository.h"
#include "state/app_core.h"

#include <QLocale>
#include <algorithm>

namespace orvik {

// These names are what gets stored, so changing one would lose a saved choice. A value outside the
// enum ends up as fit.
QString videoDisplayModeName(VideoDisplayMode mode)
{
    switch (mode) {
    case VideoDisplayMode::fill:
        return QStringLiteral("fill");
    case VideoDisplayMode::zoom:
        return QStringLiteral("zoom");
    case VideoDisplayMode::fit:
        break;
    }
    return QStringLiteral("fit");
}

// Reverse of videoDisplayModeName. An empty or unknown name gives fit.
VideoDisplayMode videoDisplayModeFromName(QStringView name)
{
    if (name == u"fill")
        return VideoDisplayMode::fill;
    if (name == u"zoom")
        return VideoDisplayMode::zoom;
    return VideoDisplayMode::fit;
}

QString PreferencesAndParental::boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString PreferencesAndParental::realText(double value)
{
    // Writes the shortest digits that read back as the same number, then marks it as a real: 1
    // becomes "1.0", while 1.15 stays as it is. The letters e, n and i spot exponents, nan and
    // inf, where a ".0" would spoil the text.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}

namespace {

// Missing text leaves ok false, so it takes the fallback just like text that is no whole number,
// such as "4.5".
int intOr(const std::optional<QString>& stored, int fallback)
{
    bool ok = false;
    const int value = stored ? stored->toInt(&ok) : 0;
    return ok ? value : fallback;
}

double realOr(const std::optional<QString>& stored, double fallback)
{
    bool ok = false;
    const double value = stored ? stored->toDouble(&ok) : 0.0;
    return ok ? value : fallback;
}

QString sortKeyOf(ContentKind kind)
{
    return QStringLiteral("sort_") + contentKindLabel(kind);
}

} // namespace

// Reads the four settings as a unit and fails closed: an error on opening the database or on a
// read is caught, and the control then counts as on and locked.
QCoro::Task<> PreferencesAndParental::loadParentalState()
{
    auto held = m_core.hold();
    PlaylistRepository& repository = m_core.repository();
    const QStringList keys = {QStringLiteral("parental_pin_salt"), QStringLiteral("parental_pin_hash"),
                              QStringLiteral("parental_control_enabled"),
                              QStringLiteral("parental_adult_content_locked")};
    QList<std::optional<QString>> stored;
    try {
        auto opening = m_core.services.database->instance();
        co_await std::move(opening);
        for (const QString& key : keys) {
            auto reading = repository.setting(key);
            stored.append(co_await std::move(reading));
        }
    } catch (...) {
        // Drops a partial result, so an error on the third key leaves 0 values and not 2. The size
        // check below then tells a failed read from settings that are merely absent.
        stored.clear();
    }
    AppSnapshot& state = m_core.edit();
    state.parentalSessionUnlocked = false;
    state.parentalStateUnreadable = stored.size() != keys.size();
    if (state.parentalStateUnreadable) {
        // Enabled and locked, with no credential that a PIN could match.
        m_pinSalt.reset();
        m_pinHash.reset();
        state.parentalControlEnabled = true;
        state.parentalAdultContentLocked = true;
        co_return;
    }
    const auto present = [](const std::optional<QString>& text) { return text && !text->isEmpty(); };
    // The indexes follow the order of keys above, so a change to that list must be made here too.
    m_pinSalt = stored[0];
    m_pinHash = stored[1];
    // A flag of "true" without a salt and hash counts as off, since no PIN could be checked. The
    // content lock leans the other way: anything but "false", even nothing stored, means locked.
    state.parentalControlEnabled = stored[2] == QStringLiteral("true") && present(m_pinSalt) && present(m_pinHash);
    state.parentalAdultContentLocked = stored[3] != QStringLiteral("false");
}

// Read errors are not caught here, and the snapshot is edited only after the last read, so a
// failed read leaves the old values in place.
QCoro::Task<> PreferencesAndParental::loadPreferences()
{
    auto held = m_core.hold();
    PlaylistRepository& repository = m_core.repository();
    // One after the other, in a fixed order, as the settings page expects them.
    const QStringList keys = {
        QStringLiteral("video_display_mode"),     QStringLiteral("controls_timeout_seconds"),
        QStringLiteral("preferred_playback_language"), QStringLiteral("interface_scale"),
        QStringLiteral("reduce_motion"),          QStringLiteral("safe_area_padding"),
        QStringLiteral("open_last_section"),      QStringLiteral("confirm_exit"),
        QStringLiteral("epg_enabled"),            QStringLiteral("sort_live"),
        QStringLiteral("sort_movies"),            QStringLiteral("sort_series"),
        QStringLiteral("last_content_kind"),
    };
    QHash<QString, std::optional<QString>> stored;
    for (const QString& key : keys) {
        auto reading = repository.setting(key);
        stored.insert(key, co_await std::move(reading));
    }
    const auto value = [&](const char* key) { return stored.value(QString::fromLatin1(key)); };
    // A missing setting compares as false, so the form of the test sets the default: reduceMotion
    // asks for "true" and starts off, while confirmExit asks for anything but "false" and starts
    // on.
    const auto isText = [&](const char* key, QStringView text) {
        const auto found = value(key);
        return found && *found == text;
    };
    const auto sortOf = [&](const char* key) {
        const auto found = value(key);
        return CatalogOrdering::preferenceFromValue(found ? std::optional<QStringView>(*found) : std::nullopt);
    };

    AppSnapshot& state = m_core.edit();
    state.videoDisplayMode = videoDisplayModeFromName(value("video_display_mode").value_or(QString()));
    state.controlsTimeoutSeconds = intOr(value("controls_timeout_seconds"), 4);
    const auto language = value("preferred_playback_language");
    state.preferredPlaybackLanguage =
        playbackLanguagePreferenceFromStorage(language ? std::optional<QStringView>(*language) : std::nullopt);
    state.interfaceScale = realOr(value("interface_scale"), 1.0);
    state.reduceMotion = isText("reduce_motion", u"true");
    state.safeAreaPadding = realOr(value("safe_area_padding"), 0.0);
    state.openLastSection = isText("open_last_section", u"true");
    state.confirmExit = !isText("confirm_exit", u"false");
    state.epgEnabled = !isText("epg_enabled", u"false");
    state.liveSortPreference = sortOf("sort_live");
    state.movieSortPreference = sortOf("sort_movies");
    state.seriesSortPreference = sortOf("sort_series");
    if (const auto kind = value("last_content_kind"))
        state.selectedKind = contentKindFromStorage(*kind);
}

// Takes its arguments by value, as references could dangle once the coroutine suspends.
// disableParentalControl passes nullopt for the settings it drops.
QCoro::Task<> PreferencesAndParental::store(QString key, std::optional<QString> value)
{
    auto held = m_core.hold();
    auto storing = m_core.repository().setSetting(std::move(key), std::move(value));
    co_await std::move(storing);
}

// A plain function, not a coroutine: the snapshot has changed and listeners have been told by the
// time it returns, and an error in storing shows only in the returned task. The setters below,
// down to setInterfaceScale, work the same way.
QCoro::Task<> PreferencesAndParental::setVideoDisplayMode(VideoDisplayMode mode)
{
    m_core.edit().videoDisplayMode = mode;
    m_core.notify();
    return store(QStringLiteral("video_display_mode"), videoDisplayModeName(mode));
}

QCoro::Task<> PreferencesAndParental::setPreferredPlaybackLanguage(PlaybackLanguagePreference preference)
{
    m_core.edit().preferredPlaybackLanguage = preference;
    m_core.notify();
    return store(QStringLiteral("preferred_playback_language"), playbackLanguagePreferenceName(preference));
}

QCoro::Task<> PreferencesAndParental::setConfirmExit(bool enabled)
{
    m_core.edit().confirmExit = enabled;
    m_core.notify();
    return store(QStringLiteral("confirm_exit"), boolText(enabled));
}

QCoro::Task<> PreferencesAndParental::setOpenLastSection(bool enabled)
{
    m_core.edit().openLastSection = enabled;
    m_core.notify();
    return store(QStringLiteral("open_last_section"), boolText(enabled));
}

QCoro::Task<> PreferencesAndParental::setReduceMotion(bool enabled)
{
    m_core.edit().reduceMotion = enabled;
    m_core.notify();
    return store(QStringLiteral("reduce_motion"), boolText(enabled));
}

QCoro::Task<> PreferencesAndParental::setControlsTimeout(int seconds)
{
    // The clamped value is both shown and stored: 1 second becomes 3, and 25 become 10.
    const int clamped = std::clamp(seconds, 3, 10);
    m_core.edit().controlsTimeoutSeconds = clamped;
    m_core.notify();
    return store(QStringLiteral("controls_timeout_seconds"), QString::number(clamped));
}

QCoro::Task<> PreferencesAndParental::setSafeAreaPadding(double padding)
{
    const double clamped = std::clamp(padding, 0.0, 32.0);
    m_core.edit().safeAreaPadding = clamped;
    m_core.notify();
    return store(QStringLiteral("safe_area_padding"), realText(clamped));
}

QCoro::Task<> PreferencesAndParental::setInterfaceScale(double scale)
{
    // A scale of 0.8 gives 1.0 and 1.5 gives 1.2, so the interface can grow by a fifth at most and
    // does not shrink below the default.
    const double clamped = std::clamp(scale, 1.0, 1.2);
    m_core.edit().interfaceScale = clamped;
    m_core.notify();
    return store(QStringLiteral("interface_scale"), realText(clamped));
}

QCoro::Task<> PreferencesAndParental::setCatalogSortPreference(ContentKind kind, CatalogSortPreference preference)
{
    auto held = m_core.hold();
    {
        AppSnapshot& state = m_core.edit();
        (kind == ContentKind::live     ? state.liveSortPreference
         : kind == ContentKind::movies ? state.movieSortPreference
                                       : state.seriesSortPreference) = preference;
    }
    // Reloads only when the list on show is the one whose order changed. This comes before the
    // write, so a reload that throws leaves the stored order as it was.
    if (!m_core.state().favoritesOnly && kind == m_core.state().selectedKind) {
        auto reload = m_core.library.refreshLibrary({.showLoading = true});
        co_await std::move(reload);
    }
    auto storing = store(sortKeyOf(kind), catalogSortPreferenceName(preference));
    co_await std::move(storing);
    m_core.notify();
}

// True only while the control is on, the content locked and the session not unlocked; then one
// restricted hint is enough. A restricted group asks for the PIN even if the item itself is not
// restricted, and item may be null when only a group or title is known.
bool PreferencesAndParental::requiresParentalUnlock(std::optional<QString> group, const ChannelItem* item,
                                                    std::optional<QString> title) const
{
    const AppSnapshot& state = m_core.state();
    if (!state.parentalControlEnabled || state.parentalSessionUnlocked || !state.parentalAdultContentLocked)
        return false;
    if (item && isRestrictedParentalItem(*item))
        return true;
    const auto restricted = [](const std::optional<QString>& text) {
        return text && isRestrictedParentalGroup(QStringView(*text));
    };
    return restricted(group) || restricted(title);
}

// With the control off the answer is true whatever the PIN, and nothing changes. After an
// unreadable load the control is on without credentials, so the answer is false. A right PIN on a
// session already unlocked returns true without notifying again.
bool PreferencesAndParental::unlockParentalSession(const QString& pin)
{
    if (!m_core.state().parentalControlEnabled)
        return true;
    if (!m_pinSalt || !m_pinHash)
        return false;
    const bool right = ParentalPinCredential(*m_pinSalt, *m_pinHash).verify(pin);
    if (right && !m_core.state().parentalSessionUnlocked) {
        m_core.edit().parentalSessionUnlocked = true;
        if (!m_core.disposed)
            m_core.notify();
    }
    return right;
}

void PreferencesAndParental::lockParentalSession()
{
    if (!m_core.state().parentalSessionUnlocked)
        return;
    m_core.edit().parentalSessionUnlocked = false;
    if (!m_core.disposed)
        m_core.notify();
}

QCoro::Task<> PreferencesAndParental::enableParentalControl(QString pin)
{
    auto held = m_core.hold();
    // A new PIN over one that could not be read would replace the owner's PIN.
    if (m_core.state().parentalStateUnreadable)
        throw OrvikError(kUnreadableParentalPinMessage);
    const ParentalPinCredential credential = ParentalPinCredential::create(pin);
    m_pinSalt = credential.salt();
    m_pinHash = credential.pinHash();
    {
        AppSnapshot& state = m_core.edit();
        state.parentalControlEnabled = true;
        state.parentalAdultContentLocked = true;
        state.parentalSessionUnlocked = false;
    }
    // The flag follows the salt and hash: if the control was off before, an error in the first two
    // writes leaves no "true" stored, and the next load reads it as off.
    auto salt = store(QStringLiteral("parental_pin_salt"), credential.salt());
    co_await std::move(salt);
    auto hash = store(QStringLiteral("parental_pin_hash"), credential.pinHash());
    co_await std::move(hash);
    auto enabled = store(QStringLiteral("parental_control_enabled"), boolText(true));
    co_await std::move(enabled);
    auto locked = store(QStringLiteral("parental_adult_content_locked"), boolText(true));
    co_await std::move(locked);
    if (!m_core.disposed)
        m_core.notify();
}

QCoro::Task<bool> PreferencesAndParental::disableParentalControl(QString pin)
{
    auto held = m_core.hold();
    // Without a salt and hash, as after an unreadable load, no PIN can match and the control stays
    // on.
    if (!m_pinSalt || !m_pinHash || !ParentalPinCredential(*m_pinSalt, *m_pinHash).verify(pin))
        co_return false;
    {
        AppSnapshot& state = m_core.edit();
        state.parentalControlEnabled = false;
        state.parentalSessionUnlocked = false;
    }
    m_pinSalt.reset();
    m_pinHash.reset();
    // The flag goes off before the credentials are dropped, the reverse of enabling. If a later
    // write fails, the stored flag already says off.
    auto enabled = store(QStringLiteral("parental_control_enabled"), boolText(false));
    co_await std::move(enabled);
    auto salt = store(QStringLiteral("parental_pin_salt"), std::nullopt);
    co_await std::move(salt);
    auto hash = store(QStringLiteral("parental_pin_hash"), std::nullopt);
    co_await std::move(hash);
    if (!m_core.disposed)
        m_core.notify();
    co_return true;
}

QCoro::Task<bool> PreferencesAndParental::changeParentalPin(QString currentPin, QString newPin)
{
    auto held = m_core.hold();
    // Checking through unlockParentalSession has a side effect: with the control on, the right
    // current PIN also unlocks the session, and the change leaves it so.
    if (!unlockParentalSession(currentPin))
        co_return false;
    const ParentalPinCredential credential = ParentalPinCredential::create(newPin);
    m_pinSalt = credential.salt();
    m_pinHash = credential.pinHash();
    auto salt = store(QStringLiteral("parental_pin_salt"), credential.salt());
    co_await std::move(salt);
    auto hash = store(QStringLiteral("parental_pin_hash"), credential.pinHash());
    co_await std::move(hash);
    if (!m_core.disposed)
        m_core.notify();
    co_return true;
}

QCoro::Task<bool> PreferencesAndParental::setParentalAdultContentLocked(bool locked, QString pin)
{
    auto held = m_core.hold();
    // Only lifting the lock is refused while the state is unreadable; locking still goes through.
    if (!locked && m_core.state().parentalStateUnreadable)
        throw OrvikError(kUnreadableParentalPinMessage);
    // Unlocking opens what the PIN guards, so it takes the PIN; locking never does.
    if (!locked && m_core.state().parentalControlEnabled
        && (!m_pinSalt || !m_pinHash || !ParentalPinCredential(*m_pinSalt, *m_pinHash).verify(pin)))
        co_return false;
    {
        AppSnapshot& state = m_core.edit();
        state.parentalAdultContentLocked = locked;
        // Lifting the lock also ends an unlocked session, so that content locked again later asks
        // for the PIN.
        if (!locked)
            state.parentalSessionUnlocked = false;
    }
    auto storing = store(QStringLiteral("parental_adult_content_locked"), boolText(locked));
    co_await std::move(storing);
    if (!m_core.disposed)
        m_core.notify();
    co_return true;
}

} // namespace orvik
