#pragma once

#include "data/models/channel_item.h"
#include "data/models/epg_program.h"
#include "state/ordered_map.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvik {

class AppCore;

// Keeps every source's programme guide up to date and answers the screens' guide
// questions. Xtream guides go through a one-at-a-time queue; imports and a refresh
// of every guide run their syncs directly.
class GuideJobs {
public:
    static inline const QString updatingMessage = QStringLiteral("Atualizando programação…");
    static inline const QString failedMessage = QStringLiteral("Não foi possível atualizar a programação.");
    static inline const QString emptyGuideMessage =
        QStringLiteral("O guia não possui programas para os próximos dias.");
    static inline const QString noAddressMessage =
        QStringLiteral("As playlists atuais não fornecem um endereço de guia XMLTV.");
    static inline const QString clearedMessage = QStringLiteral("Programação armazenada removida.");
    static inline const QString enabledMessage = QStringLiteral("Guia de programação ativado.");
    static inline const QString scheduleTimeoutMessage =
        QStringLiteral("A programação demorou demais para carregar.");

    explicit GuideJobs(AppCore& core) : m_core(core) {}

    // The address whose guide was stored, or none.
    QCoro::Task<std::optional<QString>> syncSource(QString sourceId, QStringList uris);
    void queueGuideJobs(const OrderedMap<QStringList>& jobs);
    QCoro::Task<> refreshGuides();
    // The sentence of a refresh of every guide in which some guides were stored and
    // others not: what was stored, which were not, and why the last one was not.
    static QString partlyUpdatedText(const QString& stored, const QStringList& failedNames, const QString& reason);
    QCoro::Task<> clearGuideCache();
    QCoro::Task<> setEpgEnabled(bool enabled);
    // Fails with a TimeoutError past the read limit.
    QCoro::Task<QList<EpgProgram>> scheduleFor(ChannelItem item);
    // The empty guide past the read limit.
    QCoro::Task<ProgramGuide> guideFor(ChannelItem item);

    bool isQueueRunning() const { return m_queueRunning; }
    const OrderedMap<QStringList>& queue() const { return m_queue; }
    void clearQueue() { m_queue.clear(); }

private:
    QCoro::Task<> workOffQueue();
    QCoro::Task<> reloadSourcesUnlessDisposed();

    AppCore& m_core;
    OrderedMap<QStringList> m_queue;
    bool m_queueRunning = false;
};

} // namespace orvik
