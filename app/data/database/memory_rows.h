#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>
#include <string_view>
#include <vector>

struct sqlite3;

namespace orvik {

// Rows of texts held in memory as UTF-8, which a statement reads as the table
// memory_rows(?N), its columns c0, c1, ... in the order the fields were added, the
// rows in the order they were made; ?N is bound to the rows with
// SqlStatement::bindRows. An INSERT ... SELECT from it writes a large batch with one
// statement, as a copy from another table does, without a bind and a step per row
// and without writing the rows anywhere first.
class MemoryRows {
public:
    static constexpr int kMaxColumns = 16;

    // Where one stored text lies; a field made by none() is NULL.
    struct Field {
        quint32 offset = 0;
        qint32 size = -1;
    };

    explicit MemoryRows(int columns);

    // Room for this many rows and bytes of text, so filling them moves nothing.
    void reserve(qsizetype rows, qsizetype textBytes);
    // Stores the text and gives where it lies, for one field or for several that
    // hold the same text.
    Field store(QStringView text);
    Field store(const QString& text) { return store(QStringView(text)); }
    Field store(const std::optional<QString>& text) { return text ? store(*text) : Field{}; }
    // Adds the next field of the row being filled; a row is made when its last
    // column is added.
    void add(Field field) { m_fields.push_back(field); }

    int columnCount() const { return m_columns; }
    qsizetype rowCount() const { return qsizetype(m_fields.size()) / m_columns; }
    // The text of a field, or nothing for NULL (and for a column the rows lack).
    std::optional<std::string_view> at(qsizetype row, int column) const;

    // The pointer type under which the rows are bound to a statement.
    static const char* pointerType();
    // Makes memory_rows(...) known to the connection.
    static void installOn(sqlite3* db);

private:
    int m_columns;
    QByteArray m_text;
    std::vector<Field> m_fields;
};

} // namespace orvik
