#pragma once

#include <QString>
#include <exception>

namespace orvik {

// Base of every failure that carries a finished sentence for the user.
class OrvikError : public std::exception {
public:
    explicit OrvikError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Input that does not have the expected form (a playlist, a stored record, a PIN).
class FormatError : public OrvikError {
public:
    using OrvikError::OrvikError;
};

// A stored or received value of the wrong type (a text where a number belongs).
class TypeError : public OrvikError {
public:
    using OrvikError::OrvikError;
};

// A file or folder could not be made, written, moved or removed (no space, no
// permission, a path in use). The message is the user's sentence; callers may word
// it for their own context.
class FileSystemError : public OrvikError {
public:
    using OrvikError::OrvikError;
};

// A write ran out of room on the device: one sentence wherever it happens, since
// the cure is the same (free some space), whatever was being written.
class NoSpaceError : public FileSystemError {
public:
    static inline const QString sentence = QStringLiteral("Não há espaço livre suficiente neste aparelho.");
    NoSpaceError() : FileSystemError(sentence) {}
};

} // namespace orvik
