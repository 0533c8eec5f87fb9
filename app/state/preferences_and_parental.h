#pragma once

#include "data/models/catalog_sort.h"
#include "data/models/channel_item.h"
#include "data/models/track_records.h"
#include "state/app_state.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace orvik {

class AppCore;

// Shown wherever the stored PIN is needed in a run whose start could not read it.
inline const QString kUnreadableParentalPinMessage =
    QStringLiteral("Não foi possível ler o PIN salvo, então o conteúdo adulto continua bloqueado.");

// The user's preferences, kept in the settings table and loaded once at start-up,
// and the parental PIN that locks adult content.
class PreferencesAndParental {
public:
    explicit PreferencesAndParental(AppCore& core) : m_core(core) {}

    // Reads the stored PIN and the lock; never fails, never notifies. A state that
    // cannot be read counts as locked with a PIN that nothing matches, so a failing
    // database can never open adult content.
    QCoro::Task<> loadParentalState();
    // Sets the other fields from the stored settings; never clamps, never notifies.
    QCoro::Task<> loadPreferences();

    QCoro::Task<> setVideoDisplayMode(VideoDisplayMode mode);
    QCoro::Task<> setPreferredPlaybackLanguage(PlaybackLanguagePreference preference);
    QCoro::Task<> setConfirmExit(bool enabled);
    QCoro::Task<> setOpenLastSection(bool enabled);
    QCoro::Task<> setReduceMotion(bool enabled);
    QCoro::Task<> setControlsTimeout(int seconds);
    QCoro::Task<> setSafeAreaPadding(double padding);
    QCoro::Task<> setInterfaceScale(double scale);
    QCoro::Task<> setCatalogSortPreference(ContentKind kind, CatalogSortPreference preference);

    bool requiresParentalUnlock(std::optional<QString> group, const ChannelItem* item = nullptr,
                                std::optional<QString> title = std::nullopt) const;
    bool unlockParentalSession(const QString& pin);
    void lockParentalSession();
    QCoro::Task<> enableParentalControl(QString pin);
    QCoro::Task<bool> disableParentalControl(QString pin);
    QCoro::Task<bool> changeParentalPin(QString currentPin, QString newPin);
    // Turning the lock off while parental control is on takes the PIN: false, and
    // nothing changed, when it is wrong.
    QCoro::Task<bool> setParentalAdultContentLocked(bool locked, QString pin = {});

    // Booleans as "true"/"false"; reals as their shortest text, always with a
    // fractional part (16 is "16.0").
    static QString boolText(bool value);
    static QString realText(double value);

private:
    QCoro::Task<> store(QString key, std::optional<QString> value);

    AppCore& m_core;
    std::optional<QString> m_pinSalt;
    std::optional<QString> m_pinHash;
};

} // namespace orvik
