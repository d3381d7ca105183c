/*
 * Declares the download queue's columns once, as a macro list from which TARLO_DECLARE_TABLE
 * builds the table's types. Only status and added_at are required; progress, priority and
 * retry_count start at zero. Song, album and playlist ids may each be NULL and reference no other
 * table, so these columns do not ensure that the items exist.
 */
#pragma once

#include "database/tables/schema_enums.h"
#include "database/tables/table_definition.h"

namespace tarlo {

// Songs waiting for, or failing, a permanent download.
#define TARLO_DOWNLOAD_QUEUE_COLUMNS(X) \
    X(id, "id", Integer, NotNull, Opt, nullptr, "PRIMARY KEY AUTOINCREMENT")                      \
    X(songId, "song_id", Text, Null, Opt, nullptr, nullptr)                                       \
    X(albumId, "album_id", Text, Null, Opt, nullptr, nullptr)                                     \
    X(playlistId, "playlist_id", Text, Null, Opt, nullptr, nullptr)                               \
    X(quality, "quality", Text, Null, Opt, nullptr, nullptr)                                      \
    X(format, "format", Text, Null, Opt, nullptr, nullptr)                                        \
    X(status, "status", Enum<DownloadStatus>, NotNull, Req, nullptr, nullptr)                     \
    X(progress, "progress", Real, NotNull, Opt, "0.0", nullptr)                                   \
    X(addedAt, "added_at", DateTime, NotNull, Req, nullptr, nullptr)                              \
    X(priority, "priority", Integer, NotNull, Opt, "0", nullptr)                                  \
    X(failureReason, "failure_reason", Enum<DownloadFailureReason>, Null, Opt, nullptr, nullptr)  \
    X(failureDetail, "failure_detail", Text, Null, Opt, nullptr, nullptr)                         \
    X(finishJournal, "finish_journal", Text, Null, Opt, nullptr, nullptr)                         \
    X(retryCount, "retry_count", Integer, NotNull, Opt, "0", nullptr)

// NoRowid does not mean WITHOUT ROWID, which SQLite refuses together with AUTOINCREMENT. The
// integer id is itself the row id, and AUTOINCREMENT keeps the id of a deleted entry from being
// used again.
TARLO_DECLARE_TABLE(DownloadQueue, TARLO_DOWNLOAD_QUEUE_COLUMNS, NoRowid)

} // namespace tarlo
