#pragma once

#include "api/models/lyrics_models.h"
#include "common/cancellation_token.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace tarlo {

class LrclibClient;
class SubsonicApiClient;
class TarloDatabase;

// One song's lyrics as the download backfill asks for them: looked for in
// the background by the player's lyrics resolver and stored in the
// database's lyrics cache.
struct LyricsPrefetchRequest {
    TarloDatabase* database = nullptr;
    LrclibClient* lrclib = nullptr;
    SubsonicApiClient* client = nullptr;
    std::optional<CancellationToken> cancelToken;
    std::function<QDateTime()> now;
    QString songId;
    LyricsResolveOptions options;
};

} // namespace tarlo
