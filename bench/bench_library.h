#pragma once

#include "data/repositories/playlist_repository.h"
#include "support/temp_database.h"

namespace orvik::bench {

// A fresh database file and the repository over it, as the application makes them.
struct BenchLibrary {
    orvik::testing::TempDatabase temp;
    PlaylistRepository repository{temp.database()};
    AppDatabase& database() { return temp.database(); }
};

} // namespace orvik::bench
