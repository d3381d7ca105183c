#pragma once

#include "database/tables/cached_tracks_table.h"
#include "database/tables/download_queue_table.h"
#include "database/tables/songs_table.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace tarlo {

class SubsonicApiClient;

// Texts that reach logs, queue rows and notices. Quoted parts become
// "<text>"; anything that still shows a path becomes "(details omitted)".
QString scrubDetail(const QString& text);
// The error as one scrubbed, redacted line of at most 200 characters.
QString describeError(const std::exception_ptr& error);
QString describeError(const std::exception& error);
// The cause of an HTTP failure, redacted for the request's host; none when
// there is no cause text.
std::optional<QString> describeHttpError(const std::optional<QString>& cause, const QString& host = {});

bool isPermissionDenied(const std::exception& error);
bool isNoSpace(const std::exception& error);

bool isNonAudioContentType(const std::optional<QString>& contentType);
QString expectedExtension(const SongsTableData* song, const DownloadQueueTableData& row);
QString extensionForContentType(const std::optional<QString>& contentType, const QString& expected);
std::optional<qint64> recordedBitRate(const SongsTableData* song, const DownloadQueueTableData& row);
QString cachedTrackExtension(const CachedTracksTableData& track, const SongsTableData* song);

QUrl downloadRequestUri(const SubsonicApiClient& client, const std::optional<QString>& format,
                        const std::optional<QString>& quality, const QString& songId);
qint64 estimateDownloadBytes(const SongsTableData* song, const std::optional<QString>& quality);
bool satisfiesRequestedQuality(const CachedTracksTableData& track, const std::optional<QString>& quality,
                               const std::optional<QString>& format, const SongsTableData* song);

DownloadQueueTableCompanion newQueueRow(const QString& songId, const std::optional<QString>& quality,
                                        const std::optional<QString>& format, const QDateTime& addedAt,
                                        const std::optional<QString>& albumId = std::nullopt,
                                        const std::optional<QString>& playlistId = std::nullopt,
                                        std::optional<qint64> priority = std::nullopt);

// Not "ext-" or "remote-" (any case) and not blank.
bool isLibrarySongId(const QString& songId);

} // namespace tarlo
