#pragma once

#include "core/base/errors.h"

#include <QString>
#include <optional>

namespace orvik {

// A failed request to a remote catalog server (the Xtream panels). Its text is the
// sentence alone, so a screen that shows a failure's text shows the sentence.
class ApiException : public OrvikError {
public:
    explicit ApiException(QString message, std::optional<int> statusCode = std::nullopt,
                          std::optional<QString> status = std::nullopt)
        : OrvikError(std::move(message)), m_status(std::move(status)), m_statusCode(statusCode)
    {
    }

    // A status word from the server; nothing in this program sets it yet.
    const std::optional<QString>& status() const noexcept { return m_status; }
    // The HTTP status of an answer the server refused; absent for time-outs, lost
    // connections and unreadable answers.
    const std::optional<int>& statusCode() const noexcept { return m_statusCode; }
    QString toString() const { return message(); }

private:
    std::optional<QString> m_status;
    std::optional<int> m_statusCode;
};

} // namespace orvik
