#pragma once

#include "core/base/url.h"

#include <QCoroTask>
#include <optional>

namespace orvik {

// The host lookup the downloader falls back to when a plain-HTTP host cannot be
// reached under its own name: the address with its host replaced by a public IPv4
// address, or none. Never fails.
class OfflineHostResolver {
public:
    virtual ~OfflineHostResolver() = default;
    virtual QCoro::Task<std::optional<Url>> resolve(Url uri) = 0;
    // Later lookups answer none.
    virtual void close() = 0;
};

} // namespace orvik
