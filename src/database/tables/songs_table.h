/*
 * Holds the songs columns as one X list, from which the closing declaration derives the table type
 * and the column array that SongsTable::info passes on. Each entry gives the field, SQL name,
 * kind, nullability, the Req or Opt mark, default SQL and constraint. An insert must supply id and
 * title, since the only other NOT NULL columns, is_provisional and is_external, default to 0.
 * DateTime entries are stored as whole seconds, and genres as JSON text in a TEXT column.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// One row per song of the library mirror, catalogue and provisional alike.
#define TARLO_SONGS_COLUMNS(X)                                                                               \
    X(id, "id", Text, NotNull, Req, nullptr, nullptr)                                                        \
    X(title, "title", Text, NotNull, Req, nullptr, nullptr)                                                  \
    X(albumId, "album_id", Text, Null, Opt, nullptr, "REFERENCES albums (id) ON DELETE SET NULL")            \
    X(artistId, "artist_id", Text, Null, Opt, nullptr, "REFERENCES artists (id) ON DELETE SET NULL")         \
    X(artistName, "artist_name", Text, Null, Opt, nullptr, nullptr)                                          \
    X(albumName, "album_name", Text, Null, Opt, nullptr, nullptr)                                            \
    X(track, "track", Integer, Null, Opt, nullptr, nullptr)                                                  \
    X(discNumber, "disc_number", Integer, Null, Opt, nullptr, nullptr)                                       \
    X(duration, "duration", Integer, Null, Opt, nullptr, nullptr)                                            \
    X(bitRate, "bit_rate", Integer, Null, Opt, nullptr, nullptr)                                             \
    X(sampleRate, "sample_rate", Integer, Null, Opt, nullptr, nullptr)                                       \
    X(contentType, "content_type", Text, Null, Opt, nullptr, nullptr)                                        \
    X(suffix, "suffix", Text, Null, Opt, nullptr, nullptr)                                                   \
    X(size, "size", Integer, Null, Opt, nullptr, nullptr)                                                    \
    X(coverArt, "cover_art", Text, Null, Opt, nullptr, nullptr)                                              \
    X(coverArtRevision, "cover_art_revision", Integer, Null, Opt, nullptr, nullptr)                          \
    X(starred, "starred", DateTime, Null, Opt, nullptr, nullptr)                                             \
    X(recordingMbid, "recording_mbid", Text, Null, Opt, nullptr, nullptr)                                    \
    X(albumMbid, "album_mbid", Text, Null, Opt, nullptr, nullptr)                                            \
    X(artistMbid, "artist_mbid", Text, Null, Opt, nullptr, nullptr)                                          \
    X(userRating, "user_rating", Integer, Null, Opt, nullptr, nullptr)                                       \
    X(playCount, "play_count", Integer, Null, Opt, nullptr, nullptr)                                         \
    X(createdAt, "created_at", DateTime, Null, Opt, nullptr, nullptr)                                        \
    X(serverDeletedAt, "server_deleted_at", DateTime, Null, Opt, nullptr, nullptr)                           \
    X(catalogAvailability, "catalog_availability", Text, Null, Opt, nullptr, nullptr)                        \
    X(isProvisional, "is_provisional", Bool, NotNull, Opt, "0", nullptr)                                     \
    X(isExternal, "is_external", Bool, NotNull, Opt, "0", nullptr)                                           \
    X(catalogGeneration, "catalog_generation", Integer, Null, Opt, nullptr, nullptr)                         \
    X(replayGainTrackGain, "replay_gain_track_gain", Real, Null, Opt, nullptr, nullptr)                      \
    X(replayGainAlbumGain, "replay_gain_album_gain", Real, Null, Opt, nullptr, nullptr)                      \
    X(replayGainTrackPeak, "replay_gain_track_peak", Real, Null, Opt, nullptr, nullptr)                      \
    X(replayGainAlbumPeak, "replay_gain_album_peak", Real, Null, Opt, nullptr, nullptr)                      \
    X(genres, "genres", StringList, Null, Opt, nullptr, nullptr)

// Deleting an album or artist only sets album_id or artist_id to NULL, when foreign keys are
// enforced; the song stays, with its album_name and artist_name. The kind shapes the SQL:
// is_provisional becomes "is_provisional" INTEGER NOT NULL DEFAULT 0 CHECK ("is_provisional" IN
// (0, 1)). catalog_availability is plain Text, so the schema accepts any string there. A column
// added to the list does not reach an existing database by itself, because createTableSql uses
// CREATE TABLE IF NOT EXISTS, which leaves a present table as it is.
TARLO_DECLARE_TABLE(Songs, TARLO_SONGS_COLUMNS, WithRowid)

} // namespace tarlo
