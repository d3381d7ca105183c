#pragma once

#include "common/required_hook.h"
#include "database/tables/songs_table.h"
#include "features/player/domain/playback_types.h"
#include "features/player/domain/search_result_type.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

class LibraryDao;

// Everything known about what plays.
struct NormalPlaybackMetadataContext {
    std::optional<SongsTableData> song;
    std::optional<PlaybackQueueItem> queueItem;
    std::optional<QString> title;
    std::optional<QString> artistName;
    std::optional<QString> albumName;
    std::optional<QString> artistId;
    std::optional<QString> albumId;
};

enum class NormalPlaybackMetadataDestinationType { artist, album, filteredSearch };

struct NormalPlaybackMetadataDestination {
    NormalPlaybackMetadataDestinationType type = NormalPlaybackMetadataDestinationType::artist;
    QString id;
    QString query;
    // The search's filter: artists, albums or songs.
    SearchResultType filter = SearchResultType::songs;
    bool operator==(const NormalPlaybackMetadataDestination&) const = default;
};

// Turns what is known about the playing item into one place to go: the
// library's artist or album, or a filtered search when the library has no
// match.
class NormalPlaybackMetadataNavigationResolver {
public:
    explicit NormalPlaybackMetadataNavigationResolver(LibraryDao& dao)
        : dao_(dao)
    {
    }

    QCoro::Task<std::optional<NormalPlaybackMetadataDestination>> resolveArtist(NormalPlaybackMetadataContext context);
    QCoro::Task<std::optional<NormalPlaybackMetadataDestination>> resolveAlbum(NormalPlaybackMetadataContext context);
    QCoro::Task<std::optional<NormalPlaybackMetadataDestination>> resolveTitle(NormalPlaybackMetadataContext context);

    // The library artist a name stands for: the only one filed under its
    // match key, else the one unique row the name resolves to.
    QCoro::Task<std::optional<QString>> findArtistIdByName(QString name);

private:
    QCoro::Task<std::optional<NormalPlaybackMetadataDestination>> albumById(const NormalPlaybackMetadataContext& c);

    LibraryDao& dao_;
};

// The three targets of the now-playing views. Each reads the current queue
// item, resolves and, when the host is still there, opens the destination.
class NormalPlaybackMetadataNavigator {
public:
    struct Inputs {
        RequiredHook<std::optional<PlaybackQueueItem>()> currentQueueItem;
        RequiredHook<LibraryDao&()> libraryDao;
        RequiredHook<void(const QString& artistId)> openArtist;
        RequiredHook<void(const QString& albumId)> openAlbum;
        RequiredHook<void(const QString& query, SearchResultType filter)> openSearch;
    };

    explicit NormalPlaybackMetadataNavigator(Inputs inputs)
        : inputs_(std::move(inputs))
    {
    }

    // host: the view that asked; nothing opens when it is gone by then.
    QCoro::Task<void> openArtist(QPointer<QObject> host, NormalPlaybackMetadataContext arguments);
    QCoro::Task<void> openAlbum(QPointer<QObject> host, NormalPlaybackMetadataContext arguments);
    QCoro::Task<void> openTitle(QPointer<QObject> host, NormalPlaybackMetadataContext arguments);

private:
    enum class Target { artist, album, title };
    QCoro::Task<void> run(Target target, QPointer<QObject> host, NormalPlaybackMetadataContext arguments);
    Inputs inputs_;
};

} // namespace tarlo
