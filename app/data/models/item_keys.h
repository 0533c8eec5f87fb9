#pragma once

#include "data/models/channel_item.h"

#include <QString>

namespace orvik {

// The lower-case hex SHA-256 of "<source id>|<stable key>". It names offline files,
// subtitle files and the per-item settings, so it must never change.
QString itemKey(const ChannelItem& item);

} // namespace orvik
