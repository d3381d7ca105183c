/*
 * Declares the queue row, which carries its own title, artist and optional album beside the song
 * reference. Deleting the song still removes its unsent feedback through the cascade, which SQLite
 * applies only while foreign keys are enforced.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// Like feedback still to be sent to ListenBrainz, one row per song.
#define TARLO_LISTEN_BRAINZ_FEEDBACK_QUEUE_COLUMNS(X) \
    X(id, "id", Integer, NotNull, Opt, nullptr, "PRIMARY KEY AUTOINCREMENT")                      \
    X(songId, "song_id", Text, NotNull, Req, nullptr, "REFERENCES songs (id) ON DELETE CASCADE")  \
    X(score, "score", Integer, NotNull, Req, nullptr, nullptr)                                    \
    X(recordingMbid, "recording_mbid", Text, Null, Opt, nullptr, nullptr)                         \
    X(title, "title", Text, NotNull, Req, nullptr, nullptr)                                       \
    X(artist, "artist", Text, NotNull, Req, nullptr, nullptr)                                     \
    X(album, "album", Text, Null, Opt, nullptr, nullptr)                                          \
    X(attempts, "attempts", Integer, NotNull, Opt, "0", nullptr)                                  \
    X(queuedAt, "queued_at", DateTime, NotNull, Req, nullptr, nullptr)                            \
    X(nextAttemptAt, "next_attempt_at", DateTime, NotNull, Req, nullptr, nullptr)                 \
    X(lastError, "last_error", Text, Null, Opt, nullptr, nullptr)

// next_attempt_at is Req and has no default, so even a row with 0 attempts needs a due time when
// it is inserted. NoRowid goes with the integer key, which in SQLite is itself the row id.
TARLO_DECLARE_TABLE(ListenBrainzFeedbackQueue, TARLO_LISTEN_BRAINZ_FEEDBACK_QUEUE_COLUMNS, NoRowid)

} // namespace tarlo
