/*
 * Writes each row as one line of JSON and tracks how many of those lines still await their
 * database save, so the file can go once that count returns to zero without a failure.
 */
#include "data/repositories/resume_journal.h"

#include "core/base/json.h"
#include "core/base/private_files.h"

#include <QFile>

namespace orvik {

ResumeJournal::ResumeJournal(QString path) : m_path(std::move(path)) {}

void ResumeJournal::add(const ValueMap& row, bool removed)
{
    ValueMap entry = row;
    if (removed)
        entry.insert(u"removed"_qs, Value(true));
    QFile file(m_path);
    // Unbuffered: the line reaches the system at once, so a kill right after keeps it.
    if (!openPrivateFile(file, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return;
    file.write(json::encodeUtf8(Value(entry)) + '\n');
    ++m_pending;
}

void ResumeJournal::settled(bool stored)
{
    if (m_pending == 0)
        return;
    // One failed save keeps the whole file: with two rows pending, false and then true bring the
    // count to 0 but m_failed still holds, until forget clears it.
    m_failed = m_failed || !stored;
    if (--m_pending == 0 && !m_failed)
        QFile::remove(m_path);
}

QList<ValueMap> ResumeJournal::leftOver() const
{
    QList<ValueMap> rows;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // Only the last line can lack its newline, so nothing follows a line that stops the loop
        // here.
        if (!line.endsWith('\n'))
            break;
        try {
            const Value row = json::decodeUtf8(line.trimmed());
            if (row.isMap() && row.toMap().value(u"playback_key").isString() &&
                row.toMap().value(u"updated_at").isString())
                rows.append(row.toMap());
        } catch (...) {
        }
    }
    return rows;
}

void ResumeJournal::forget()
{
    if (m_pending == 0) {
        QFile::remove(m_path);
        m_failed = false;
    }
}

} // namespace orvik
