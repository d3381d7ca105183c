/*
 * Declares the lyrics cache, which holds one row per song whatever the source. An entry's
 * ttl_seconds defaults to 86400, one day, and its failure_count to 0.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// Lyrics found for a song, with their source, freshness and failed lookups.
#define TARLO_EXTERNAL_LYRICS_CACHE_COLUMNS(X) \
    X(songId, "song_id", Text, NotNull, Req, nullptr, nullptr)                \
    X(source, "source", Text, NotNull, Req, nullptr, nullptr)                 \
    X(syncedLyrics, "synced_lyrics", Text, Null, Opt, nullptr, nullptr)       \
    X(plainLyrics, "plain_lyrics", Text, Null, Opt, nullptr, nullptr)         \
    X(instrumental, "instrumental", Bool, NotNull, Opt, "0", nullptr)         \
    X(fetchedAt, "fetched_at", DateTime, NotNull, Req, nullptr, nullptr)      \
    X(ttlSeconds, "ttl_seconds", Integer, NotNull, Opt, "86400", nullptr)     \
    X(failureCount, "failure_count", Integer, NotNull, Opt, "0", nullptr)     \
    X(lastFailedAt, "last_failed_at", DateTime, Null, Opt, nullptr, nullptr)

// The text key is not SQLite's row id, so the row id exists besides song_id, unlike in the tables
// with an integer id key.
TARLO_DECLARE_TABLE(ExternalLyricsCache, TARLO_EXTERNAL_LYRICS_CACHE_COLUMNS, WithRowid)

} // namespace tarlo
