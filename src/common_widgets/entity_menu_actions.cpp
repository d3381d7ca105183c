/*
 * Carries out the song, album and artist menu choices as coroutines over a bundle of services. The
 * run functions start them detached from plain UI code, while the coroutines themselves can also
 * be awaited. Queueing, removing downloads and liking each have one shared coroutine that the menu
 * actions lead into. The caller is a guarded pointer that may turn null during a wait, so it is
 * tested again before an error notice is shown. A missing database, queue, navigator, playlist
 * service or artist player makes the matching action do nothing.
 */
#include "common_widgets/entity_menu_actions.h"

#include "common/app_localizations.h"
#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/detached_task.h"
#include "common/operation_cancelled_exception.h"
#include "common_widgets/app_notices.h"
#include "common_widgets/entity_actions.h"
#include "database/daos/star_sync_dao.h"
#include "routing/app_notice_scope.h"
#include "routing/nav_service.h"
#include "utils/catalog_source.h"

namespace tarlo {

namespace {

// Shared by the song action and setLiked, so a failed like reads the same for songs, albums and
// artists.
const QString kLikeFailed = QStringLiteral("Could not update like status.");
const QString kRatingFailed = QStringLiteral("Could not update rating.");
const QString kPlaybackActionFailed = QStringLiteral("Playback action failed. Please try again.");
const QString kAlbumAddedToQueue = QStringLiteral("Album added to queue");

QStringList idsOf(const QList<SongsTableData>& songs)
{
    QStringList ids;
    ids.reserve(songs.size());
    for (const SongsTableData& song : songs) {
        ids.append(song.id);
    }
    return ids;
}

// An id can be missing as no value or as an empty string. Both count as absent, so navigation is
// not asked to open a page for an empty id.
bool present(const std::optional<QString>& id)
{
    return id && !id->isEmpty();
}

} // namespace

ConfirmQuestion removeDownloadQuestion()
{
    return {QStringLiteral("Remove Download?"), QStringLiteral("The downloaded file will be permanently deleted."),
            QStringLiteral("Remove Download"), true};
}

// Either reason is enough: the song comes from an external catalogue, or it carries a server
// deletion time. Only the presence of that time matters, not its value.
bool songIsUnavailable(const SongsTableData& song)
{
    return isExternalCatalogItem(song.id, song.isExternal) || song.serverDeletedAt.has_value();
}

EntityMenuActions::EntityMenuActions(EntityMenuServices services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
}

// Looks the controller up at the moment of use instead of storing it, so the notice follows the
// caller's current scope. A vanished caller gives null.
AppNoticeController* EntityMenuActions::noticesOf(QObject* caller) const
{
    if (!caller) {
        return nullptr;
    }
    return appNoticeControllerOf(caller);
}

// Returns true only when a like change was stored. Without a database, or when the toggle yields
// no value, it returns false and neither playback nor the feedback service is told. A database
// failure is not caught here and reaches the awaiting code.
QCoro::Task<bool> EntityMenuActions::toggleSongStar(QString songId)
{
    if (!services_.database) {
        co_return false;
    }
    const std::optional<bool> liked = co_await StarSyncDao(*services_.database).toggleSongLike(songId);
    if (!liked) {
        co_return false;
    }
    // The like is stored: the playing copy follows before the caller goes
    // on, and a failure there leaves the stored like as it is.
    QCoro::Task<void> told = services_.tellPlaybackLike(songId, *liked);
    // A failure inside the awaited task is rethrown at co_await, so it lands in this try. It is
    // logged and dropped because the stored like is already the result.
    try {
        co_await std::move(told);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Playback like update failed. ") + errorText(std::current_exception()));
    }
    // Not awaited: the true result below does not depend on whether the feedback gets through.
    launchDetached(services_.submitLikeFeedback(songId, *liked), QStringLiteral("Like feedback"));
    co_return true;
}

// The guarded caller and the song are taken by value because a coroutine keeps its parameters in
// its own frame. A reference could dangle after the first suspension. This object is not kept
// alive by the frame, so it must outlast the run.
QCoro::Task<void> EntityMenuActions::songAction(QPointer<QObject> caller, SongsTableData song,
                                                SongContextAction action)
{
    if (!caller) {
        co_return;
    }
    using A = SongContextAction;
    // Only liking and downloading consult this. Playing, queueing and removing a local file go
    // ahead for an unavailable song too.
    const bool unavailable = songIsUnavailable(song);
    // The queue and playlist functions take lists, so a single song travels as a list of one.
    QList<SongsTableData> single;
    single.append(song);
    QStringList singleId;
    singleId.append(song.id);
    switch (action) {
    case A::playNow:
        if (services_.queue) {
            co_await services_.queue->playSongs(single, 0);
        }
        break;
    case A::addQueue:
    case A::playNext:
        // The first flag selects the message with the song's title, the second is true only for
        // playNext.
        co_await addSongsToQueue(caller, single, true, action == A::playNext);
        break;
    case A::toggleLike:
        if (unavailable) {
            showRemoteTrackUnavailableNotice(noticesOf(caller));
            break;
        }
        try {
            co_await toggleSongStar(song.id);
        } catch (...) {
            // The caller may have been destroyed while the toggle was awaited.
            if (caller) {
                showAppNotice(noticesOf(caller), kLikeFailed, AppNoticeLevel::error);
            }
            // The notice does not consume the failure: it goes on to the awaiting code, which is
            // the detached launcher when runSong started this.
            throw;
        }
        break;
    case A::openArtist:
        if (services_.nav && present(song.artistId)) {
            services_.nav->openArtist(*song.artistId, song.artistName);
        }
        break;
    case A::openAlbum:
        if (services_.nav && present(song.albumId)) {
            services_.nav->openAlbum(*song.albumId, song.artistName, std::nullopt, song.albumName);
        }
        break;
    case A::addPlaylist:
        if (services_.playlists) {
            co_await services_.playlists->showAddToPlaylistSheet(caller, singleId);
        }
        break;
    case A::download:
        if (unavailable) {
            showRemoteTrackUnavailableNotice(noticesOf(caller));
        } else {
            co_await services_.downloadSong(caller, song.id, song.albumId);
        }
        break;
    case A::deleteDownload:
        co_await removeDownloadsAfterConfirm(caller, singleId);
        break;
    case A::rate:
        // The menu's rating dialog writes it (rateSong).
        break;
    }
}

// Only explains a refusal. For an available song it does nothing, as the rating is written later
// by rateSong. It does not suspend, so a reference to the song is enough.
void EntityMenuActions::ratingRowTapped(QPointer<QObject> caller, const SongsTableData& song)
{
    if (caller && songIsUnavailable(song)) {
        showRemoteTrackUnavailableNotice(noticesOf(caller));
    }
}

// Tests availability itself and does not rely on ratingRowTapped having been called. That test
// comes before the database test, so the refusal is shown even without a database.
QCoro::Task<void> EntityMenuActions::rateSong(QPointer<QObject> caller, SongsTableData song,
                                              std::optional<int> current, int tapped)
{
    if (!caller) {
        co_return;
    }
    if (songIsUnavailable(song)) {
        showRemoteTrackUnavailableNotice(noticesOf(caller));
        co_return;
    }
    if (!services_.database) {
        co_return;
    }
    try {
        // The stored value is worked out from the present rating and the tapped one together, not
        // from the tap alone. A result of 0 clears the rating.
        co_await setSongRating(*services_.database, song.id, nextSongRating(current, tapped));
    } catch (...) {
        if (caller) {
            showAppNotice(noticesOf(caller), kRatingFailed, AppNoticeLevel::error);
        }
        throw;
    }
}

// Adds the songs one after another and shows a single notice at the end. The actions here set next
// only with a one-song list, while albums are appended at the end.
QCoro::Task<void> EntityMenuActions::addSongsToQueue(QPointer<QObject> caller, QList<SongsTableData> songs,
                                                     bool single, bool next)
{
    if (!services_.queue || songs.isEmpty()) {
        co_return;
    }
    // Waiting for one song before sending the next keeps the requests in list order. Nothing is
    // rolled back: if the third of five songs fails, the first two stay queued and only the error
    // is shown.
    for (const SongsTableData& song : songs) {
        try {
            if (next) {
                co_await services_.queue->playNext(song.id);
            } else {
                co_await services_.queue->addToQueue(song.id);
            }
        } catch (const OperationCancelledException&) {
            // Newer navigation work took over: nothing to tell.
            co_return;
        } catch (...) {
            // The first failure ends the run; a failure is not a success.
            if (caller) {
                showAppNotice(noticesOf(caller), kPlaybackActionFailed, AppNoticeLevel::error);
            }
            co_return;
        }
        // The run ends with its caller. The song just sent stays queued, the remaining ones are
        // not sent and no success is reported.
        if (!caller) {
            co_return;
        }
    }
    const AppLocalizations& texts = appLocalizationsEn();
    // For more than a single-song request the album text wins whatever next says. front() relies
    // on the empty list having been turned away at the top.
    const QString message = !single ? kAlbumAddedToQueue
                            : next  ? texts.playNextAddedMessage(songs.front().title)
                                    : texts.addedToQueue(songs.front().title);
    replaceWithSuccessNotice(noticesOf(caller), message);
}

QCoro::Task<void> EntityMenuActions::downloadSong(QPointer<QObject> caller, QString songId,
                                                std::optional<QString> albumId)
{
    if (!caller || songId.isEmpty()) {
        co_return;
    }
    co_await services_.downloadSong(caller, std::move(songId), std::move(albumId));
}

QCoro::Task<void> EntityMenuActions::confirmRemoveSongDownload(QPointer<QObject> caller, QString songId)
{
    QStringList ids;
    ids.append(std::move(songId));
    co_await removeDownloadsAfterConfirm(std::move(caller), std::move(ids));
}

// Both the song and the album removal end here, so no file is removed without a confirmed
// question. An empty list returns before anything is asked.
QCoro::Task<void> EntityMenuActions::removeDownloadsAfterConfirm(QPointer<QObject> caller, QStringList songIds)
{
    if (!caller || songIds.isEmpty()) {
        co_return;
    }
    const bool confirmed = co_await services_.confirm(caller, removeDownloadQuestion());
    // The question may stay open for long. If the caller has gone by the time it is answered, even
    // a yes removes nothing.
    if (!confirmed || !caller) {
        co_return;
    }
    co_await services_.removeDownloads(std::move(songIds));
}

// Here starred is the state wanted afterwards, not the present one, so the menu actions pass the
// opposite of what they show.
QCoro::Task<void> EntityMenuActions::setLiked(QPointer<QObject> caller, QString itemId, QString kind, bool starred)
{
    // The server cannot like what it does not hold.
    if (isExternalCatalogId(itemId)) {
        showRemoteTrackUnavailableNotice(noticesOf(caller));
        co_return;
    }
    if (!services_.database) {
        co_return;
    }
    try {
        if (kind == QLatin1String("album")) {
            // This function expects the like as currently shown and flips it, hence the negation.
            // For an album not yet liked, starred is true, false is passed on, and the album ends
            // up liked.
            co_await setAlbumLikeFromMenu(*services_.database, itemId, !starred);
        } else {
            co_await StarSyncDao(*services_.database).setStarred(itemId, kind, starred);
        }
    } catch (...) {
        if (caller) {
            showAppNotice(noticesOf(caller), kLikeFailed, AppNoticeLevel::error);
        }
        throw;
    }
}

QCoro::Task<void> EntityMenuActions::albumAction(QPointer<QObject> caller, QString albumId,
                                                 std::optional<AlbumsTableData> album, QList<SongsTableData> songs,
                                                 bool liked, AlbumContextAction action)
{
    if (!caller) {
        co_return;
    }
    using A = AlbumContextAction;
    switch (action) {
    case A::open:
        // Prefetching starts before navigation, and it happens even when there is no navigator.
        services_.prefetchAlbum(albumId);
        if (services_.nav) {
            // The album row is optional. Without it the screen is opened by id alone, with no name
            // or artist passed.
            services_.nav->openAlbum(albumId, album ? album->artistName : std::nullopt, std::nullopt,
                                     album ? std::optional(album->name) : std::nullopt);
        }
        break;
    case A::play:
        if (services_.queue && !songs.isEmpty()) {
            co_await services_.queue->playSongs(songs, 0);
        }
        break;
    case A::addToQueue:
        // Needs no test for an empty list, since addSongsToQueue returns early for one and shows
        // no notice.
        co_await addSongsToQueue(caller, songs, false, false);
        break;
    case A::addToPlaylist:
        if (services_.playlists && !songs.isEmpty()) {
            co_await services_.playlists->showAddToPlaylistSheet(caller, idsOf(songs));
        }
        break;
    case A::toggleLike:
        // The check for external ids sits in setLiked, so it is not repeated here, unlike for the
        // download below.
        co_await setLiked(caller, albumId, QStringLiteral("album"), !liked);
        break;
    case A::download:
        if (isExternalCatalogId(albumId)) {
            showRemoteTrackUnavailableNotice(noticesOf(caller));
        } else {
            co_await services_.downloadAlbum(caller, albumId);
        }
        break;
    case A::deleteDownload:
        // Covers just the songs passed in with the action, under one question for all of them.
        co_await removeDownloadsAfterConfirm(caller, idsOf(songs));
        break;
    }
}

QCoro::Task<void> EntityMenuActions::artistAction(QPointer<QObject> caller, QString artistId,
                                                  std::optional<QString> name, bool liked,
                                                  ArtistContextAction action)
{
    if (!caller) {
        co_return;
    }
    using A = ArtistContextAction;
    switch (action) {
    case A::open:
        services_.prefetchArtist(artistId);
        if (services_.nav) {
            services_.nav->openArtist(artistId, name);
        }
        break;
    case A::play:
    case A::shuffle:
    case A::addToQueue:
        if (services_.artistPlayback) {
            // Three menu choices share this branch. Whatever is neither play nor shuffle becomes
            // add, so a further case label placed here would need its own arm.
            const ArtistPlaybackAction playback = action == A::play      ? ArtistPlaybackAction::play
                                                  : action == A::shuffle ? ArtistPlaybackAction::shuffle
                                                                         : ArtistPlaybackAction::add;
            co_await services_.artistPlayback->start(artistId, playback);
        }
        break;
    case A::toggleLike:
        co_await setLiked(caller, artistId, QStringLiteral("artist"), !liked);
        break;
    }
}

// The plain pointer becomes a guarded one on entering songAction, which makes its later null tests
// work. Nothing is returned, so the UI learns the outcome only through notices.
void EntityMenuActions::runSong(QObject* caller, SongsTableData song, SongContextAction action)
{
    launchDetached(songAction(caller, std::move(song), action), QStringLiteral("Song menu action"));
}

void EntityMenuActions::runRating(QObject* caller, SongsTableData song, std::optional<int> current, int tapped)
{
    launchDetached(rateSong(caller, std::move(song), current, tapped), QStringLiteral("Song rating"));
}

void EntityMenuActions::runAlbum(QObject* caller, QString albumId, std::optional<AlbumsTableData> album,
                                 QList<SongsTableData> songs, bool liked, AlbumContextAction action)
{
    // The list and the row are moved into the coroutine's frame, so the menu that supplied them
    // may close while the action runs.
    launchDetached(albumAction(caller, std::move(albumId), std::move(album), std::move(songs), liked, action),
                   QStringLiteral("Album menu action"));
}

void EntityMenuActions::runArtist(QObject* caller, QString artistId, std::optional<QString> name, bool liked,
                                  ArtistContextAction action)
{
    launchDetached(artistAction(caller, std::move(artistId), std::move(name), liked, action),
                   QStringLiteral("Artist menu action"));
}

} // namespace tarlo
