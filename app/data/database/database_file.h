#pragma once

#include "core/base/errors.h"
#include "data/database/sql_connection.h"

#include <QString>
#include <memory>
#include <optional>

namespace orvik {

// The library file cannot be used as it is and must not be touched: its permissions
// keep this user out. The message is the user's sentence.
class LibraryAccessError : public OrvikError {
public:
    using OrvikError::OrvikError;
};

// Opens the library file, configured and at the current schema. A file that is
// damaged (a broken header, random bytes, cut short), a folder in its place, or
// another program's database is never written to: it is set aside under a dated
// name, with its log and shared-memory files, and a new library starts in its place;
// the sentence then tells the user so. A file that only its permissions keep closed
// is left where it is and the open fails with LibraryAccessError.
class DatabaseFile {
public:
    static inline const QString setAsideMessage =
        QStringLiteral("A biblioteca salva neste aparelho não pôde ser aberta; o arquivo foi guardado à parte e uma "
                       "biblioteca nova foi iniciada.");
    static inline const QString permissionMessage =
        QStringLiteral("A biblioteca salva neste aparelho não pôde ser aberta: o arquivo não permite leitura e "
                       "gravação por este usuário.");

    // Told when the library opened on a device with no room left: it can be read,
    // but nothing it is asked to keep will be kept until room is freed.
    static inline const QString noRoomMessage =
        QStringLiteral("Não há espaço livre suficiente neste aparelho. A biblioteca foi aberta, mas as alterações não "
                       "poderão ser salvas até que haja espaço livre.");

    struct Opened {
        std::unique_ptr<SqlConnection> connection;
        // The sentence for the user when the file found was set aside.
        std::optional<QString> notice;
        // Where it went.
        QString setAsidePath;
        // The device had no room for the log's shared index: the connection keeps it
        // in its own memory and holds the file for itself, so every read of the
        // library must go through it.
        bool withoutSharedIndex = false;
    };

    // Database thread only.
    static Opened open(const QString& folder, const QString& path);

private:
    static std::unique_ptr<SqlConnection> openChecked(const QString& path, bool withoutSharedIndex = false);
    static QString setAside(const QString& path);
};

} // namespace orvik
