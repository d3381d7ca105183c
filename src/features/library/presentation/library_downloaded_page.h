#pragma once

#include "database/tables/cached_tracks_table.h"
#include "database/tables/download_queue_table.h"
#include "database/tables/songs_table.h"

#include <QHash>
#include <QList>
#include <QString>

namespace tarlo {

// What the Downloaded page's downloading section shows.
struct DownloadingSummary {
    QList<DownloadQueueTableData> shown;
    int further = 0;
    bool summarised = false;
    int inFlight = 0;
    int percent = 0;
    bool empty() const { return shown.isEmpty(); }
    // "Downloading 4 · 25%" (summarised) and "+ 4 More Waiting".
    QString summaryTitle() const;
    QString furtherText() const;
};
DownloadingSummary downloadingSummaryOf(const QList<DownloadQueueTableData>& queue);

// A permanent track with its song; a placeholder song (id as title, not
// playable) when the library has no row for it.
struct DownloadedPair {
    CachedTracksTableData track;
    SongsTableData song;
    bool playable = false;
    // "FLAC · 31.2 MB".
    QString detail() const;
};
QList<DownloadedPair> downloadedPairsOf(const QList<CachedTracksTableData>& tracks,
                                        const QHash<QString, SongsTableData>& songs);
QList<DownloadedPair> filterDownloadedPairs(const QList<DownloadedPair>& pairs, const QString& query);

// Storage by format, largest first.
struct FormatUsage {
    QString format;
    qint64 bytes = 0;
    int tracks = 0;
};
QList<FormatUsage> storageByFormat(const QList<CachedTracksTableData>& tracks);

} // namespace tarlo
