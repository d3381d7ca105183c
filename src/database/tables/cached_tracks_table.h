/*
 * Lists the columns of cached_tracks for the generated types. Since the song is the key, a rolling
 * and a permanent file can't be recorded side by side. The storage kind is a Name column and the
 * cache type and status are Enum columns: the first keeps whatever word is stored, while the
 * others fail on an unknown one.
 */
#pragma once

#include "common/local_audio_file.h"
#include "database/tables/schema_enums.h"
#include "database/tables/table_definition.h"

namespace tarlo {

// One local audio file per song, rolling cache or permanent download.
#define TARLO_CACHED_TRACKS_COLUMNS(X) \
    X(songId, "song_id", Text, NotNull, Req, nullptr, nullptr)                                  \
    X(filePath, "file_path", Text, NotNull, Req, nullptr, nullptr)                              \
    X(storageKind, "storage_kind", Name<AudioStorageKind>, NotNull, Opt, "'filesystem'", nullptr) \
    X(fileSize, "file_size", Integer, NotNull, Req, nullptr, nullptr)                           \
    X(format, "format", Text, NotNull, Req, nullptr, nullptr)                                   \
    X(bitRate, "bit_rate", Integer, Null, Opt, nullptr, nullptr)                                \
    X(lastAccessedAt, "last_accessed_at", DateTime, NotNull, Req, nullptr, nullptr)             \
    X(cacheType, "cache_type", Enum<CacheType>, NotNull, Req, nullptr, nullptr)                 \
    X(downloadStatus, "download_status", Enum<DownloadStatus>, NotNull, Req, nullptr, nullptr)

// WithRowid reaches the table description through the companion's kHasRowid.
TARLO_DECLARE_TABLE(CachedTracks, TARLO_CACHED_TRACKS_COLUMNS, WithRowid)

} // namespace tarlo
