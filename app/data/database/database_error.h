#pragma once

#include "core/base/errors.h"

namespace orvik {

// A failure reported by SQLite (a constraint, a broken file, a missing row that a
// transaction needed). Carries SQLite's result code for callers that tell them apart.
class DatabaseError : public OrvikError {
public:
    DatabaseError(QString message, int code = 1) : OrvikError(std::move(message)), m_code(code) {}
    int code() const noexcept { return m_code; }
    // SQLite's "database or disk is full" (SQLITE_FULL, whatever its extended code).
    bool isDiskFull() const noexcept { return (m_code & 0xff) == 13; }

private:
    int m_code;
};

} // namespace orvik
