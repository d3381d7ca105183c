/*
 * Carries out the entry picked in a song, album or artist menu. The run forms hand a task to the
 * detached launcher; the task branches on the action and passes the work to the ports and hooks in
 * services_ or to the database. Callers are held as QPointer, which turns null when the object
 * dies, so they are tested again after a wait before a notice is sent. Tasks also read services_
 * after waits, so this object has to outlive them.
 */
#include "features/library/presentation/entity_menu_actions.h"

#include "common/app_localizations.h"
#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "database/daos/star_sync_dao.h"
#include "features/library/data/entity_actions.h"
#include "features/library/data/song_like_service.h"
#include "utils/catalog_source.h"

namespace tarlo {

namespace {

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

// An id may be missing or empty, and neither gives a page to open.
bool present(const std::optional<QString>& id)
{
    return id && !id->isEmpty();
}

// The like is stored: the playing copy follows before the caller goes on,
// and a failure there leaves the stored like as it is.
QCoro::Task<bool> tellPlayingCopy(RequiredHook<QCoro::Task<void>(QString songId, bool liked)> tell, QString songId,
                                  bool liked)
{
    QCoro::Task<void> told = tell(std::move(songId), liked);
    try {
        co_await std::move(told);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Playback like update failed. ") + errorText(std::current_exception()));
    }
    // Also reached after a failure, which is logged and goes no further, so the like service does
    // not see the follow-up fail.
    co_return true;
}

} // namespace

ConfirmQuestion removeDownloadQuestion()
{
    // The closing true marks the question as destructive.
    return {QStringLiteral("Remove Download?"), QStringLiteral("The downloaded file will be permanently deleted."),
            QStringLiteral("Remove Download"), true};
}

bool songIsUnavailable(const SongsTableData& song)
{
    return isExternalCatalogItem(song.id, song.isExternal) || song.serverDeletedAt.has_value();
}

EntityMenuActions::EntityMenuActions(EntityMenuServices services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
}

void EntityMenuActions::notify(QObject* caller, EntityActionNotice notice, const QString& text) const
{
    // Dropping a null caller here means that one lost during a wait is never handed to the hook.
    if (caller) {
        services_.notify(caller, notice, text);
    }
}

QCoro::Task<bool> EntityMenuActions::toggleSongStar(QString songId)
{
    if (!services_.songLikes) {
        co_return false;
    }
    // The hook is copied into the callback instead of capturing this, so the callback does not
    // depend on this object while the service holds it.
    SongLikeService::Follow follow = [tell = services_.tellPlaybackLike](QString likedId, bool liked) {
        return tellPlayingCopy(tell, std::move(likedId), liked);
    };
    QCoro::Task<std::optional<bool>> toggled = services_.songLikes->toggle(std::move(songId), std::move(follow));
    const std::optional<bool> liked = co_await std::move(toggled);
    // Having a value is the test, not the value itself: a stored unlike arrives as false and still
    // returns true, while an empty answer returns false.
    co_return liked.has_value();
}

// The song is taken by value so that the coroutine owns it across waits; a reference could dangle
// once the starting call has returned.
QCoro::Task<void> EntityMenuActions::songAction(QPointer<QObject> caller, SongsTableData song,
                                                SongContextAction action)
{
    if (!caller) {
        co_return;
    }
    using A = SongContextAction;
    const bool unavailable = songIsUnavailable(song);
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
        // The true marks a single song, so the success notice names its title instead of speaking
        // of an album.
        co_await addSongsToQueue(caller, single, true, action == A::playNext);
        break;
    case A::toggleLike:
        if (unavailable) {
            notify(caller, EntityActionNotice::remoteUnavailable);
            break;
        }
        try {
            // A false answer, meaning that nothing changed, is ignored here and gives no notice.
            co_await toggleSongStar(song.id);
        } catch (...) {
            if (caller) {
                notify(caller, EntityActionNotice::error, kLikeFailed);
            }
            // Rethrown after the notice so that whoever runs the task learns of the failure as
            // well.
            throw;
        }
        break;
    case A::openArtist:
        if (present(song.artistId)) {
            services_.openArtist(*song.artistId, song.artistName);
        }
        break;
    case A::openAlbum:
        if (present(song.albumId)) {
            services_.openAlbum(*song.albumId, song.artistName, song.albumName);
        }
        break;
    case A::addPlaylist:
        if (services_.playlists) {
            co_await services_.playlists->showAddToPlaylistSheet(caller, singleId);
        }
        break;
    case A::download:
        if (unavailable) {
            notify(caller, EntityActionNotice::remoteUnavailable);
        } else {
            co_await services_.downloadSong(caller, song.id, song.albumId);
        }
        break;
    case A::deleteDownload:
        // Availability is not tested here, so the local file of a song since deleted on the server
        // can still be removed.
        co_await removeDownloadsAfterConfirm(caller, singleId);
        break;
    case A::rate:
        // The menu's rating dialog writes it (rateSong).
        break;
    }
}

void EntityMenuActions::ratingRowTapped(QPointer<QObject> caller, const SongsTableData& song)
{
    // An available song gets no reaction here; the rating is written by rateSong when a star is
    // tapped.
    if (caller && songIsUnavailable(song)) {
        notify(caller, EntityActionNotice::remoteUnavailable);
    }
}

QCoro::Task<void> EntityMenuActions::rateSong(QPointer<QObject> caller, SongsTableData song,
                                              std::optional<int> current, int tapped)
{
    if (!caller) {
        co_return;
    }
    // Tested before the database, so an unavailable song explains itself even on a screen built
    // without one.
    if (songIsUnavailable(song)) {
        notify(caller, EntityActionNotice::remoteUnavailable);
        co_return;
    }
    if (!services_.database) {
        co_return;
    }
    try {
        co_await setSongRating(*services_.database, song.id, nextSongRating(current, tapped));
    } catch (...) {
        if (caller) {
            notify(caller, EntityActionNotice::error, kRatingFailed);
        }
        throw;
    }
}

// Adds the songs one at a time and waits for each, so the requests go out in list order. Callers
// set next only together with a single song.
QCoro::Task<void> EntityMenuActions::addSongsToQueue(QPointer<QObject> caller, QList<SongsTableData> songs,
                                                     bool single, bool next)
{
    // The empty test also protects the songs.front() calls in the message below.
    if (!services_.queue || songs.isEmpty()) {
        co_return;
    }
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
                notify(caller, EntityActionNotice::error, kPlaybackActionFailed);
            }
            co_return;
        }
        // A caller that goes ends the run early: if it goes during the third of ten adds, the
        // third still completes but the other seven are not requested.
        if (!caller) {
            co_return;
        }
    }
    const AppLocalizations& texts = appLocalizationsEn();
    // An album has one fixed text, so next matters only for a single song.
    const QString message = !single ? kAlbumAddedToQueue
                            : next  ? texts.playNextAddedMessage(songs.front().title)
                                    : texts.addedToQueue(songs.front().title);
    notify(caller, EntityActionNotice::success, message);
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
    // Wrapped as a list of one so that the page's button and the menu entries share the same
    // question and checks.
    QStringList ids;
    ids.append(std::move(songId));
    co_await removeDownloadsAfterConfirm(std::move(caller), std::move(ids));
}

QCoro::Task<void> EntityMenuActions::removeDownloadsAfterConfirm(QPointer<QObject> caller, QStringList songIds)
{
    // An empty list, such as an album without loaded songs, ends here before any question is
    // shown.
    if (!caller || songIds.isEmpty()) {
        co_return;
    }
    const bool confirmed = co_await services_.confirm(caller, removeDownloadQuestion());
    // The caller is tested a second time because it can go while the dialog is open; a confirmed
    // answer then deletes nothing.
    if (!confirmed || !caller) {
        co_return;
    }
    co_await services_.removeDownloads(std::move(songIds));
}

QCoro::Task<void> EntityMenuActions::setArtistLiked(QPointer<QObject> caller, QString artistId, bool starred)
{
    if (!services_.database) {
        co_return;
    }
    try {
        // starred is the state to store. The caller is not tested before the write, because it
        // matters only for the failure notice.
        co_await services_.database->starSyncDao().setStarred(artistId, AnnotatedItemType::artist, starred);
    } catch (...) {
        if (caller) {
            notify(caller, EntityActionNotice::error, kLikeFailed);
        }
        throw;
    }
}

QCoro::Task<void> EntityMenuActions::albumAction(QPointer<QObject> caller, QString albumId,
                                                 std::optional<AlbumsTableData> album, QList<SongsTableData> songs,
                                                 bool liked, AlbumContextAction action, EntityMenuForm form)
{
    if (!caller) {
        co_return;
    }
    using A = AlbumContextAction;
    switch (action) {
    case A::open:
        // Started before the page opens so that the fetch is already requested by then.
        services_.prefetchAlbum(albumId);
        // While the album is still loading, the page opens with its id alone and no names.
        services_.openAlbum(albumId, album ? album->artistName : std::nullopt,
                            album ? std::optional(album->name) : std::nullopt);
        break;
    case A::play:
        if (services_.queue && !songs.isEmpty()) {
            co_await services_.queue->playSongs(songs, 0);
        }
        break;
    case A::addToQueue:
        if (form == EntityMenuForm::sheet) {
            // Here a failure is told and swallowed by addSongsToQueue, so the task itself ends
            // normally.
            co_await addSongsToQueue(caller, songs, false, false);
            break;
        }
        // The popup's failure is not caught: it ends the run and the
        // menu's operation with it.
        if (services_.queue && !songs.isEmpty()) {
            for (const SongsTableData& song : songs) {
                co_await services_.queue->addToQueue(song.id);
                // As in the sheet form, a caller that goes stops the remaining adds and the
                // success notice.
                if (!caller) {
                    co_return;
                }
            }
            notify(caller, EntityActionNotice::success, kAlbumAddedToQueue);
        }
        break;
    case A::addToPlaylist:
        if (services_.playlists && !songs.isEmpty()) {
            co_await services_.playlists->showAddToPlaylistSheet(caller, idsOf(songs));
        }
        break;
    case A::toggleLike:
        // A failure is not told: it passes on to the launcher's log.
        if (services_.database) {
            co_await setAlbumLikeFromMenu(*services_.database, albumId, liked);
        }
        break;
    case A::download:
        // Needs only the album id, so an empty song list does not stop it, unlike play, queue and
        // playlist.
        co_await services_.downloadAlbum(caller, albumId);
        break;
    case A::deleteDownload:
        // Removal goes by the songs handed in, so files of album songs outside that list stay.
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
        services_.openArtist(artistId, name);
        break;
    case A::play:
    case A::shuffle:
    case A::addToQueue:
        if (services_.artistPlayback) {
            // The case labels let just three actions in, so the last branch can only be
            // addToQueue.
            const ArtistPlaybackAction playback = action == A::play      ? ArtistPlaybackAction::play
                                                  : action == A::shuffle ? ArtistPlaybackAction::shuffle
                                                                         : ArtistPlaybackAction::add;
            co_await services_.artistPlayback->start(artistId, playback);
        }
        break;
    case A::toggleLike:
        // setArtistLiked takes the wanted state, so the shown one is negated: an artist shown as
        // liked is stored with false.
        co_await setArtistLiked(caller, artistId, !liked);
        break;
    }
}

void EntityMenuActions::runSong(QObject* caller, SongsTableData song, SongContextAction action)
{
    // The raw pointer becomes a QPointer in this call, so the caller must be alive now but may go
    // at any time afterwards. The same holds for the other run forms.
    launchDetached(songAction(caller, std::move(song), action), QStringLiteral("Song menu action"));
}

void EntityMenuActions::runRating(QObject* caller, SongsTableData song, std::optional<int> current, int tapped)
{
    launchDetached(rateSong(caller, std::move(song), current, tapped), QStringLiteral("Song rating"));
}

void EntityMenuActions::runAlbum(QObject* caller, QString albumId, std::optional<AlbumsTableData> album,
                                 QList<SongsTableData> songs, bool liked, AlbumContextAction action,
                                 EntityMenuForm form)
{
    // form has to be passed on: albumAction falls back to sheet, which would change how a failed
    // add from the popup is handled.
    launchDetached(albumAction(caller, std::move(albumId), std::move(album), std::move(songs), liked, action, form),
                   QStringLiteral("Album menu action"));
}

void EntityMenuActions::runArtist(QObject* caller, QString artistId, std::optional<QString> name, bool liked,
                                  ArtistContextAction action)
{
    launchDetached(artistAction(caller, std::move(artistId), std::move(name), liked, action),
                   QStringLiteral("Artist menu action"));
}

} // namespace tarlo
