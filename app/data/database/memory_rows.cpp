/*
 * Lets SQLite read texts held in memory as a table-valued function, through the callbacks in
 * kModule. The planner calls bestIndex, which accepts only a plan that hands over the rows
 * argument; filter unwraps that argument into the cursor, and eof, column and next then walk the
 * rows. The cursor borrows the MemoryRows and copies nothing, so the object must stay alive and
 * unchanged while a statement reads it. On the filling side, store appends text to one buffer and
 * add records where it lies.
 */
#include "data/database/memory_rows.h"

#include "core/base/text.h"

#include <sqlite3.h>

#include <algorithm>

namespace orvik {

namespace {

// The hidden column that takes the function's argument, after the text columns.
constexpr int kRowsColumn = MemoryRows::kMaxColumns;

// SQLite sees only the address of base, and the callbacks cast it back to Cursor, so base must
// stay the first member.
struct Cursor {
    sqlite3_vtab_cursor base{};
    const MemoryRows* rows = nullptr;
    qsizetype row = 0;
};

int connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** table, char**)
{
    QByteArray schema("CREATE TABLE x(");
    for (int column = 0; column < MemoryRows::kMaxColumns; ++column)
        schema += "c" + QByteArray::number(column) + ", ";
    schema += "rows HIDDEN)";
    if (const int code = sqlite3_declare_vtab(db, schema.constData()); code != SQLITE_OK)
        return code;
    // Only statements the program runs read it: no view, trigger or index of a file.
    sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
    *table = static_cast<sqlite3_vtab*>(sqlite3_malloc(sizeof(sqlite3_vtab)));
    if (!*table)
        return SQLITE_NOMEM;
    **table = sqlite3_vtab{};
    return SQLITE_OK;
}

int disconnect(sqlite3_vtab* table)
{
    sqlite3_free(table);
    return SQLITE_OK;
}

// The only plan: the rows given as the argument, read in their order.
int bestIndex(sqlite3_vtab*, sqlite3_index_info* info)
{
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& constraint = info->aConstraint[i];
        if (constraint.iColumn != kRowsColumn || constraint.op != SQLITE_INDEX_CONSTRAINT_EQ)
            continue;
        if (!constraint.usable)
            return SQLITE_CONSTRAINT;
        // The value of this constraint reaches filter as argv[0]. With omit, SQLite need not test
        // the equality itself, which no row would pass because column gives NULL for the hidden
        // column.
        info->aConstraintUsage[i].argvIndex = 1;
        info->aConstraintUsage[i].omit = 1;
        info->estimatedCost = 1;
        return SQLITE_OK;
    }
    return SQLITE_CONSTRAINT;
}

int openCursor(sqlite3_vtab*, sqlite3_vtab_cursor** cursor)
{
    auto* made = new (std::nothrow) Cursor;
    if (!made)
        return SQLITE_NOMEM;
    *cursor = &made->base;
    return SQLITE_OK;
}

int closeCursor(sqlite3_vtab_cursor* cursor)
{
    delete reinterpret_cast<Cursor*>(cursor);
    return SQLITE_OK;
}

int filter(sqlite3_vtab_cursor* base, int, const char*, int argc, sqlite3_value** argv)
{
    auto* cursor = reinterpret_cast<Cursor*>(base);
    // An ordinary value, or a pointer bound under another type, gives null here, and eof then
    // reports an empty table rather than an error.
    cursor->rows = argc > 0 ? static_cast<const MemoryRows*>(sqlite3_value_pointer(argv[0], MemoryRows::pointerType()))
                            : nullptr;
    cursor->row = 0;
    return SQLITE_OK;
}

int next(sqlite3_vtab_cursor* base)
{
    ++reinterpret_cast<Cursor*>(base)->row;
    return SQLITE_OK;
}

int eof(sqlite3_vtab_cursor* base)
{
    const auto* cursor = reinterpret_cast<const Cursor*>(base);
    return !cursor->rows || cursor->row >= cursor->rows->rowCount();
}

int column(sqlite3_vtab_cursor* base, sqlite3_context* context, int index)
{
    const auto* cursor = reinterpret_cast<const Cursor*>(base);
    const std::optional<std::string_view> text = index < kRowsColumn ? cursor->rows->at(cursor->row, index)
                                                                     : std::nullopt;
    // The rows outlive the statement that reads them, so SQLite takes the text in place.
    if (text)
        sqlite3_result_text(context, text->data(), int(text->size()), SQLITE_STATIC);
    else
        sqlite3_result_null(context);
    return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor* base, sqlite3_int64* id)
{
    *id = reinterpret_cast<const Cursor*>(base)->row;
    return SQLITE_OK;
}

// No xCreate: the table exists only as the function, and nothing can be written to it.
const sqlite3_module kModule = {
    .iVersion = 0,
    .xCreate = nullptr,
    .xConnect = connect,
    .xBestIndex = bestIndex,
    .xDisconnect = disconnect,
    .xDestroy = nullptr,
    .xOpen = openCursor,
    .xClose = closeCursor,
    .xFilter = filter,
    .xNext = next,
    .xEof = eof,
    .xColumn = column,
    .xRowid = rowid,
};

} // namespace

// At least one column keeps the division in rowCount defined; a request for 20 is cut to 16, the
// number connect declares.
MemoryRows::MemoryRows(int columns) : m_columns(std::clamp(columns, 1, kMaxColumns)) {}

void MemoryRows::reserve(qsizetype rows, qsizetype textBytes)
{
    m_fields.reserve(size_t(rows) * size_t(m_columns));
    m_text.reserve(textBytes);
}

MemoryRows::Field MemoryRows::store(QStringView text)
{
    // Offsets stay valid when m_text reallocates, as pointers would not. Sizes count UTF-8 bytes:
    // "ção" stored after 10 bytes gives offset 10 and size 5.
    const qsizetype offset = m_text.size();
    text::appendUtf8(text, m_text);
    return Field{quint32(offset), qint32(m_text.size() - offset)};
}

std::optional<std::string_view> MemoryRows::at(qsizetype row, int column) const
{
    if (column < 0 || column >= m_columns)
        return std::nullopt;
    // Fields lie row after row: with 3 columns, row 2, column 1 is field 7. The row is not checked
    // here, so callers keep it below rowCount, as eof does for the cursor.
    const Field field = m_fields[size_t(row) * size_t(m_columns) + size_t(column)];
    // Size 0 is an empty text, not NULL; only a negative size marks NULL.
    if (field.size < 0)
        return std::nullopt;
    return std::string_view(m_text.constData() + field.offset, size_t(field.size));
}

const char* MemoryRows::pointerType()
{
    return "orvik.MemoryRows";
}

void MemoryRows::installOn(sqlite3* db)
{
    sqlite3_create_module_v2(db, "memory_rows", &kModule, nullptr, nullptr);
}

} // namespace orvik
