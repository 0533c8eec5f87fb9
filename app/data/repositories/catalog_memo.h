#pragma once

#include <QtGlobal>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace orvik {

class SqlConnection;

// The state of the file a read job sees: its connection's identity, SQLite's data
// version (which moves with every commit of another connection) and the rows this
// connection changed, so any write to the file gives another state. None inside a
// transaction, whose writes a rollback takes back unseen.
struct CatalogState {
    quint64 connection = 0;
    qint64 dataVersion = 0;
    qint64 changes = 0;
    friend bool operator==(const CatalogState&, const CatalogState&) = default;

    static std::optional<CatalogState> of(SqlConnection& c);
};

// The answers of the catalog reads last made, kept while the catalog they were read
// from stays as it was. A section's group counts ignore the search, the favourites
// and the chosen group, and a section's count ignores the order, so every search
// typed, group chosen, favourites view or order opened in it would read its whole
// section again for the same answer; over a million items that was the largest part
// of settling such a view. A screen opened again (the favourites from the home menu
// after the rail's) reads its first page and counts again the same way.
//
// `Query` is everything the answer depends on besides the file (with the sources
// left out); answers of another state of the file are dropped as soon as one of the
// new state is kept.
//
// Database threads only (read jobs and the writer's), hence the lock.
template <typename Query, typename Answer>
class CatalogMemo {
public:
    // The kept answer to `query` when the catalog is as it was, else `read`'s, then kept.
    template <typename Read>
    Answer get(SqlConnection& c, const Query& query, Read read)
    {
        const std::optional<CatalogState> state = CatalogState::of(c);
        if (state) {
            if (std::optional<Answer> kept = find(*state, query))
                return std::move(*kept);
        }
        Answer answer = read();
        if (state)
            keep(*state, query, answer);
        return answer;
    }

private:
    // The sections of one or two sources: a few answers are all a user moves between.
    static constexpr size_t kKeptAnswers = 8;

    struct Entry {
        CatalogState state;
        Query query;
        Answer answer;
    };

    std::optional<Answer> find(const CatalogState& state, const Query& query)
    {
        std::lock_guard lock(m_mutex);
        for (const Entry& entry : m_entries) {
            if (entry.state == state && entry.query == query)
                return entry.answer;
        }
        return std::nullopt;
    }

    void keep(const CatalogState& state, const Query& query, const Answer& answer)
    {
        std::lock_guard lock(m_mutex);
        // Answers of another state of the catalog can never be used again.
        std::erase_if(m_entries, [&](const Entry& entry) {
            return entry.state != state || entry.query == query;
        });
        if (m_entries.size() >= kKeptAnswers)
            m_entries.erase(m_entries.begin());
        m_entries.push_back(Entry{state, query, answer});
    }

    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace orvik
