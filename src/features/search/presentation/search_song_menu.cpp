#include "features/search/presentation/search_song_menu.h"

#include "common/app_localizations.h"
#include "features/player/data/queue_controller.h"

namespace tarlo {

namespace {

bool present(const std::optional<QString>& id)
{
    return id && !id->trimmed().isEmpty();
}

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

QList<SearchSongMenuEntry> searchSongMenuEntries(const Song& song, bool pointerMenu)
{
    QList<SearchSongMenuEntry> entries;
    entries.append({QStringLiteral("Play Next"), QStringLiteral("play-next"), QStringLiteral("play_arrow")});
    entries.append({QStringLiteral("Add to Queue"), QStringLiteral("add-queue"), QStringLiteral("queue_music")});
    if (!pointerMenu) {
        if (present(song.albumId)) {
            entries.append({QStringLiteral("Go to Album"), QStringLiteral("go-album"), QStringLiteral("album")});
        }
        if (present(song.artistId)) {
            entries.append({QStringLiteral("Go to Artist"), QStringLiteral("go-artist"), QStringLiteral("person")});
        }
    }
    entries.append({QStringLiteral("Add to Playlist"), QStringLiteral("add-playlist"), QStringLiteral("playlist_add")});
    entries.append({QStringLiteral("Start Instant Mix"), QStringLiteral("instant-mix"), QStringLiteral("explore")});
    return entries;
}

SearchSongMenuActions::SearchSongMenuActions(SearchSongMenuInputs inputs)
    : in_(std::move(inputs))
{
}

QCoro::Task<bool> SearchSongMenuActions::run(QString value, Song song)
{
    const SearchSongMenuInputs in = in_;
    const bool next = value == QLatin1String("play-next");
    if (next || value == QLatin1String("add-queue")) {
        QueueController* queue = in.queue;
        QueueController::Action action = [queue, song, next] { return storeThenQueue(queue, song, next); };
        const QString label = next ? QStringLiteral("playNext") : QStringLiteral("addToQueue");
        const bool done = co_await queue->tryRunAction(action, label);
        if (done && in.mounted()) {
            const AppLocalizations& l10n = appLocalizationsEn();
            in.showSuccess(next ? l10n.playNextAddedMessage(song.title) : l10n.addedToQueue(song.title));
        }
        co_return done;
    }
    if (value == QLatin1String("go-album") && present(song.albumId)) {
        in.openAlbum(*song.albumId, song.album, song.artist);
        co_return true;
    }
    if (value == QLatin1String("go-artist") && present(song.artistId)) {
        in.openArtist(*song.artistId, song.artist);
        co_return true;
    }
    if (value == QLatin1String("add-playlist")) {
        QStringList ids;
        ids.append(song.id);
        in.showAddToPlaylistSheet(ids);
        co_return true;
    }
    if (value == QLatin1String("instant-mix")) {
        co_await in.startInstantMix(song.id);
        co_return true;
    }
    co_return false;
}

} // namespace tarlo
