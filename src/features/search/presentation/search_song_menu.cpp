/*
 * Builds the entries of a search song's menu and carries out the chosen one. The two queue entries
 * go through the queue controller as an action that stores the song and then queues it by id; the
 * other entries are handed to the hooks in the inputs. The same blank-id check decides which
 * navigation entries the sheet lists and whether running them succeeds, so the two stay in step.
 */
#include "features/search/presentation/search_song_menu.h"

#include "common/app_localizations.h"
#include "features/player/data/queue_controller.h"

namespace tarlo {

namespace {

bool present(const std::optional<QString>& id)
{
    return id && !id->trimmed().isEmpty();
}

// The queue calls take only the song's id, so the song is stored first for the id to have a row
// behind it. `song` is taken by value because the coroutine still reads it after its first
// suspension; `queue` is a plain pointer and has to outlive the whole run.
QCoro::Task<void> storeThenQueue(QueueController* queue, Song song, bool next)
{
    QList<Song> one;
    one.append(song);
    co_await queue->persistProvisionalSongs(one);
    if (next) {
        co_await queue->playNext(song.id);
    } else {
        co_await queue->addToQueue(song.id);
    }
}

} // namespace

QString searchSongActionWord(SearchSongAction action)
{
    switch (action) {
    case SearchSongAction::playNext:
        return QStringLiteral("play-next");
    case SearchSongAction::addToQueue:
        return QStringLiteral("add-queue");
    case SearchSongAction::goToAlbum:
        return QStringLiteral("go-album");
    case SearchSongAction::goToArtist:
        return QStringLiteral("go-artist");
    case SearchSongAction::addToPlaylist:
        return QStringLiteral("add-playlist");
    case SearchSongAction::instantMix:
        return QStringLiteral("instant-mix");
    }
    return QString();
}

QList<SearchSongMenuEntry> searchSongMenuEntries(const Song& song, bool pointerMenu)
{
    QList<SearchSongMenuEntry> entries;
    entries.append({QStringLiteral("Play Next"), SearchSongAction::playNext, QStringLiteral("play_arrow")});
    entries.append({QStringLiteral("Add to Queue"), SearchSongAction::addToQueue, QStringLiteral("queue_music")});
    // The navigation entries sit between the queue and playlist ones: a sheet for a song with an
    // album id but a blank artist id has five entries.
    if (!pointerMenu) {
        if (present(song.albumId)) {
            entries.append({QStringLiteral("Go to Album"), SearchSongAction::goToAlbum, QStringLiteral("album")});
        }
        if (present(song.artistId)) {
            entries.append({QStringLiteral("Go to Artist"), SearchSongAction::goToArtist, QStringLiteral("person")});
        }
    }
    entries.append({QStringLiteral("Add to Playlist"), SearchSongAction::addToPlaylist, QStringLiteral("playlist_add")});
    entries.append({QStringLiteral("Start Instant Mix"), SearchSongAction::instantMix, QStringLiteral("explore")});
    return entries;
}

SearchSongMenuActions::SearchSongMenuActions(SearchSongMenuInputs inputs)
    : in_(std::move(inputs))
{
}

QCoro::Task<bool> SearchSongMenuActions::run(SearchSongAction action, Song song)
{
    // Copied into the coroutine frame, so that nothing after a suspension reads `in_` of an object
    // that may be gone by then.
    const SearchSongMenuInputs in = in_;
    const bool next = action == SearchSongAction::playNext;
    if (next || action == SearchSongAction::addToQueue) {
        QueueController* queue = in.queue;
        // Captures by value, as the controller decides when to call it. Inside this block the name
        // `action` means this closure and no longer the chosen menu entry.
        QueueController::Action action = [queue, song, next] { return storeThenQueue(queue, song, next); };
        const QString label = next ? QStringLiteral("playNext") : QStringLiteral("addToQueue");
        const bool done = co_await queue->tryRunAction(action, label);
        // The screen may have closed while the queue change ran. The message is then dropped, but
        // the result still reports the change as done.
        if (done && in.mounted()) {
            const AppLocalizations& l10n = appLocalizationsEn();
            in.showSuccess(next ? l10n.playNextAddedMessage(song.title) : l10n.addedToQueue(song.title));
        }
        co_return done;
    }
    // A missing or whitespace-only id falls through every branch below to the final false, and no
    // navigation takes place.
    if (action == SearchSongAction::goToAlbum && present(song.albumId)) {
        in.openAlbum(*song.albumId, song.album, song.artist);
        co_return true;
    }
    if (action == SearchSongAction::goToArtist && present(song.artistId)) {
        in.openArtist(*song.artistId, song.artist);
        co_return true;
    }
    if (action == SearchSongAction::addToPlaylist) {
        QStringList ids;
        ids.append(song.id);
        in.showAddToPlaylistSheet(ids);
        co_return true;
    }
    if (action == SearchSongAction::instantMix) {
        co_await in.startInstantMix(song.id);
        co_return true;
    }
    co_return false;
}

} // namespace tarlo
