/*
 * Defines the scrobble_queue columns in one X list, each entry giving field, SQL name, kind,
 * nullability, the Req or Opt mark, default and constraint. The closing declaration takes the
 * table type from that list. Deleting a song also deletes its rows, provided SQLite enforces
 * foreign keys.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// Plays still to be reported to a scrobble provider.
#define TARLO_SCROBBLE_QUEUE_COLUMNS(X) \
    X(id, "id", Integer, NotNull, Opt, nullptr, "PRIMARY KEY AUTOINCREMENT")                      \
    X(songId, "song_id", Text, NotNull, Req, nullptr, "REFERENCES songs (id) ON DELETE CASCADE")  \
    X(provider, "provider", Text, NotNull, Opt, "'subsonic'", nullptr)                            \
    X(submission, "submission", Bool, NotNull, Req, nullptr, nullptr)                             \
    X(trackTitle, "track_title", Text, Null, Opt, nullptr, nullptr)                               \
    X(artistName, "artist_name", Text, Null, Opt, nullptr, nullptr)                               \
    X(albumName, "album_name", Text, Null, Opt, nullptr, nullptr)                                 \
    X(durationSeconds, "duration_seconds", Integer, Null, Opt, nullptr, nullptr)                  \
    X(createdAt, "created_at", DateTime, NotNull, Req, nullptr, nullptr)                          \
    X(nextAttemptAt, "next_attempt_at", DateTime, NotNull, Req, nullptr, nullptr)                 \
    X(attempts, "attempts", Integer, NotNull, Opt, "0", nullptr)                                  \
    X(expiresAt, "expires_at", DateTime, NotNull, Req, nullptr, nullptr)                          \
    X(sessionKey, "session_key", Text, NotNull, Req, nullptr, nullptr)                            \
    X(lastError, "last_error", Text, Null, Opt, nullptr, nullptr)

// The four columns of the unique key are NOT NULL, which matters because SQLite treats NULLs in a
// unique key as distinct. For one provider and session, a song with submission 0 and 1 makes two
// rows; repeating either conflicts.
TARLO_DECLARE_TABLE(ScrobbleQueue, TARLO_SCROBBLE_QUEUE_COLUMNS, NoRowid)

} // namespace tarlo
