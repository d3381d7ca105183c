#pragma once

#include "database/tables/albums_table.h"
#include "database/tables/play_history_table.h"
#include "database/tables/recent_searches_table.h"
#include "database/tables/songs_table.h"
#include "database/tarlo_database.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarlo {

// The play history (one row per play) and the recent searches (one row per
// distinct text). The reads apply no visibility rule: a provisional or
// server-deleted song shows while its plays exist.
class HistoryDao {
public:
    explicit HistoryDao(TarloDatabase& database);

    // The database's definitions of the tables this object keeps, then of
    // the others it reads or writes.
    const PlayHistoryTable& playHistoryTable() const;
    const RecentSearchesTable& recentSearchesTable() const;
    const AlbumsTable& albumsTable() const;
    const SongsTable& songsTable() const;

    // One row per song and second; a second record in the same second is
    // dropped. Errors reach the caller (the engine logs them).
    QCoro::Task<void> recordPlay(QString songId);
    // Both lists, in one transaction.
    QCoro::Task<void> clearHistory();
    // The recent searches alone: the search screen's "Clear" must not take
    // the play history (and with it the recently played sections) along.
    QCoro::Task<void> clearRecentSearches();
    // Stored trimmed; a blank text is not stored. The same text again moves
    // to the top.
    QCoro::Task<void> addRecentSearch(QString query);

    // Up to `limit` distinct songs, most recent first, found among the
    // 5 x limit newest plays.
    std::unique_ptr<Watch<QList<SongsTableData>>> watchRecentlyPlayedSongs(int limit);
    // The same, read once.
    QCoro::Task<QList<SongsTableData>> getRecentlyPlayedSongs(int limit);
    // Distinct albums of the plays, most recent first; with a limit, found
    // among the 5 x limit newest plays.
    std::unique_ptr<Watch<QList<AlbumsTableData>>> watchRecentlyPlayedAlbums(std::optional<int> limit);
    // The 200 newest plays.
    std::unique_ptr<Watch<QList<PlayHistoryTableData>>> watchPlayHistory();
    // The 20 newest searches.
    std::unique_ptr<Watch<QList<RecentSearchesTableData>>> watchRecentSearches();

    // The statements of the watches, for a single read.
    static QList<SongsTableData> recentlyPlayedSongs(Connection& connection, int limit);
    static QList<PlayHistoryTableData> playHistory(Connection& connection);
    static QList<AlbumsTableData> recentlyPlayedAlbums(Connection& connection, std::optional<int> limit);

private:
    TarloDatabase& database_;
};

} // namespace tarlo
