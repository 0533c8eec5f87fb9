#pragma once

#include "core/base/value.h"

#include <QList>
#include <QString>

namespace orvik {

// Resume points on their way into the database. A save made while a large import
// holds its write open waits behind that write, for as long as the import runs, since
// settling it for a few bytes costs the import its set-aside indexes; each save is
// first appended here, beside the database file, so a process killed meanwhile still
// has it at the next start. The file goes once every save written to it is stored.
//
// UI thread only.
class ResumeJournal {
public:
    explicit ResumeJournal(QString path);

    // Appends one row of `playback_progress` (or, with `removed`, the removal of its
    // key as of its time). Never fails: a journal that cannot be written leaves the
    // save to the database alone.
    void add(const ValueMap& row, bool removed);
    // The save of an added row ended; `stored` says whether it reached the database.
    void settled(bool stored);
    // The rows left by an earlier run, oldest first; each has "removed" set to true
    // when it is a removal. Lines cut short by a kill are skipped.
    QList<ValueMap> leftOver() const;
    // Removes the file once what it held is stored.
    void forget();

private:
    QString m_path;
    int m_pending = 0;
    bool m_failed = false;
};

} // namespace orvik
