#pragma once

#include <QCoroTask>
#include <exception>
#include <memory>

namespace orvik {

class AppCore;
class SharedCompletion;

// Brings the application state up: the parental lock, offline records, then the
// local library (the database, resume points, left-over staged imports, repairs,
// preferences, the selection, stored Xtream accounts, the first page and stale
// Xtream guides). An Xtream view's first page waits for the library to open unless
// the start opens the last section.
class StartupSequence {
public:
    explicit StartupSequence(AppCore& core) : m_core(core) {}

    // Never fails: a failed step ends the sequence and what was loaded stays.
    QCoro::Task<> initializeFree();
    // Single flight: a second call shares the running or finished load; a failed
    // load is forgotten so that the next call starts again.
    QCoro::Task<> prepareLocalLibrary();
    QCoro::Task<> loadStoredXtreamCredentials();

    // Told when the library could not be read at all for lack of room.
    static inline const QString noRoomToOpenMessage =
        QStringLiteral("Não há espaço livre suficiente neste aparelho. A biblioteca não pôde ser aberta; libere "
                       "espaço e abra o aplicativo de novo.");

private:
    QCoro::Task<> loadLocalLibrary();
    // Runs one of the start's own writes (clean-ups, repairs). On a full device it is
    // left for a later start and the library still loads: the library is there, only
    // the write is not.
    QCoro::Task<> writeUnlessOutOfRoom(QCoro::Task<> write);
    QCoro::Task<> runLocalLibraryLoad(std::shared_ptr<SharedCompletion> load);
    void queueStaleXtreamGuides();
    // Keeps the sentence of a library file that was set aside, or that its
    // permissions kept closed, for the first screen.
    QCoro::Task<> noteLibraryFile(std::exception_ptr failure);

    AppCore& m_core;
    std::shared_ptr<SharedCompletion> m_localLibraryLoad;
    bool m_writeRefusedForRoom = false;
};

} // namespace orvik
