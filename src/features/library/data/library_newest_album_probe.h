#pragma once

#include "features/library/data/database_library_sync_engine.h"

#include <QHash>

namespace tarlo {

// What the first pages of the server's newest albums told about the
// library: the albums it lacks or holds with other values, their artists,
// the newest ranks, and the new discovery-debt streak.
struct NewestAlbumHealthProbe {
    QStringList artistIds; // trimmed, each once, in album order
    QList<Album> albums;
    QHash<QString, qint64> newestRanks;
    qint64 discoveryDebtStreak = 0;
};

QCoro::Task<NewestAlbumHealthProbe> runNewestAlbumHealthProbe(DatabaseLibrarySyncEngine& engine,
                                                              SyncRunMetrics& metrics,
                                                              std::optional<QString> capabilities,
                                                              bool manualDiscovery);
// Writes the probe's catalogue albums with placeholder artists in one
// transaction, marks those that need songs unhydrated and stores the ranks.
QCoro::Task<void> writeProbeAlbums(DatabaseLibrarySyncEngine& engine, QList<Album> albums, SyncRunMetrics& metrics,
                                   QHash<QString, qint64> newestRanks, QDateTime snapshotStartedAt);

// Album change tests of a server album against its row.
bool sameSecond(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b);
bool sameArtistRefs(const QList<ArtistRef>& row, const QList<ArtistRef>& album);
bool albumNeedsWrite(const AlbumsTableData& row, const Album& album);
bool albumNeedsSongVerification(const AlbumsTableData& row, const Album& album);

namespace newest_probe_detail {
// One album per id at its first position, the later values winning.
QList<Album> uniqueById(const QList<Album>& albums);
} // namespace newest_probe_detail

} // namespace tarlo
