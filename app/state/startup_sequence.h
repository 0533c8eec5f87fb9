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
// Xtream guides).
class StartupSequence {
public:
    explicit StartupSequence(AppCore& core) : m_core(core) {}

    // Never fails: a failed step ends the sequence and what was loaded stays.
    QCoro::Task<> initializeFree();
    // Single flight: a second call shares the running or finished load; a failed
    // load is forgotten so that the next call starts again.
    QCoro::Task<> prepareLocalLibrary();
    QCoro::Task<> loadStoredXtreamCredentials();

private:
    QCoro::Task<> loadLocalLibrary();
    QCoro::Task<> runLocalLibraryLoad(std::shared_ptr<SharedCompletion> load);
    void queueStaleXtreamGuides();
    // Keeps the sentence of a library file that was set aside, or that its
    // permissions kept closed, for the first screen.
    void noteLibraryFile(std::exception_ptr failure);

    AppCore& m_core;
    std::shared_ptr<SharedCompletion> m_localLibraryLoad;
};

} // namespace orvik
