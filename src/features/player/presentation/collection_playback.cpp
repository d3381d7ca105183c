/*
 * Starts and stops playback from song lists, album cards, radio stations and the play button. Song
 * lists go through one shared helper and differ in the queue call they pass; albums are loaded
 * from the library and hydrated when no songs are stored. Album and radio starts wait in
 * coroutines, so the queue generation and the replacement epoch tell them whether a later action
 * has overtaken them.
 */
#include "features/player/presentation/collection_playback.h"

#include "common/detached_task.h"
#include "common/task_timeout.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "providers/library_cells.h"
#include "providers/library_sync_cells.h"

#include <algorithm>
#include <random>

namespace tarlo {

namespace {

// Bounds the hydration call only; waiting for the album cell has no limit of its own.
constexpr auto kAlbumHydrationLimit = std::chrono::seconds(20);

// The album's stored songs once its cell has a value (none when it failed
// or the album is not stored). The cell is held while it loads.
QCoro::Task<QList<SongsTableData>> loadAlbumSongs(LibraryCells& library, QString albumId)
{
    const std::shared_ptr<LibraryCells::AlbumCell> cell = library.album(albumId);
    if (cell->state().loading && !cell->isDisposed()) {
        Completer<Unit> settled;
        auto finish = [settled] {
            // A change and the disposal can both get here; only the first completes the wait.
            if (!settled.isCompleted()) {
                settled.complete();
            }
        };
        // The slot holds a raw pointer because a shared one would let the cell's own connection
        // keep it alive. The cell is also the context, so the slot cannot run after it is gone.
        QObject::connect(cell.get(), &StateCell::changed, cell.get(), [raw = cell.get(), finish] {
            if (!raw->state().loading || raw->state().hasError()) {
                finish();
            }
        });
        // Without this, a cell disposed while loading would leave the coroutine waiting forever.
        cell->onDispose(finish);
        co_await settled.wait();
    }
    const auto& value = cell->state().value;
    if (!value || !*value) {
        co_return QList<SongsTableData>{};
    }
    // A copy: shuffling it must not reorder the album cell's own list.
    QList<SongsTableData> songs = (*value)->songs;
    songs.detach();
    co_return songs;
}

} // namespace

void playLocalSongInCollection(const CollectionPlaybackDeps& deps, const QList<SongsTableData>& rows, int tappedIndex,
                               bool expandMatchFlows)
{
    playSongInCollection<SongsTableData>(
        deps, rows, tappedIndex,
        [expandMatchFlows](QueueController& controller, QList<SongsTableData> queued, int start) {
            return controller.playSongs(std::move(queued),
                                        QueuePlayOptions{.startIndex = start, .expandMatchFlows = expandMatchFlows});
        });
}

void playRemoteSongInCollection(const CollectionPlaybackDeps& deps, const QList<Song>& songs, int tappedIndex, bool expandMatchFlows)
{
    playSongInCollection<Song>(deps, songs, tappedIndex,
                               [expandMatchFlows](QueueController& controller, QList<Song> queued, int start) {
                                   return controller.playRemoteSongs(
                                       std::move(queued),
                                       QueuePlayOptions{.startIndex = start, .expandMatchFlows = expandMatchFlows});
                               });
}

// Ids always expand match flows here; the two song variants leave that to the caller.
void playSongIdInCollection(const CollectionPlaybackDeps& deps, const QStringList& songIds, int tappedIndex)
{
    playSongInCollection<QString>(deps, songIds, tappedIndex,
                                  [](QueueController& controller, QList<QString> queued, int start) {
                                      return controller.playSongIds(
                                          std::move(queued),
                                          QueuePlayOptions{.startIndex = start, .expandMatchFlows = true});
                                  });
}

// Arguments are taken by value because the coroutine frame must own them across its waits.
QCoro::Task<void> playAlbumFromCard(CollectionPlaybackDeps deps, PlaybackViewContext view, QString albumId, bool shuffle)
{
    QueueController& controller = deps.queue.controller();
    QList<SongsTableData> songs = co_await loadAlbumSongs(deps.library, albumId);
    if (songs.isEmpty()) {
        // Claimed before the long wait, so a later nextGeneration call, such as the one in a radio
        // start, makes this start stale.
        const int generation = controller.nextGeneration();
        bool hydrated = true;
        try {
            auto hydration = withTimeout(deps.hydrateAlbum(albumId),
                                         kAlbumHydrationLimit, QStringLiteral("Album hydration"));
            co_await std::move(hydration);
        } catch (...) {
            hydrated = false;
        }
        if (!hydrated || !view.mounted()) {
            co_return;
        }
        songs = co_await loadAlbumSongs(deps.library, albumId);
        // Compared after the second load, so a newer start during either wait cancels this one.
        if (controller.generation() != generation) {
            co_return;
        }
    }
    if (songs.isEmpty()) {
        co_return;
    }
    if (shuffle) {
        std::mt19937 random{std::random_device{}()};
        std::shuffle(songs.begin(), songs.end(), random);
    }
    // An album that was already stored skips the earlier check, although loading it may have
    // waited too.
    if (!view.mounted()) {
        co_return;
    }
    deps.prefetchAlbum(albumId);
    co_await controller.playSongs(std::move(songs));
}

void toggleRadioStationPlayback(const CollectionPlaybackDeps& deps, PlaybackViewContext view, InternetRadioStation station,
                                bool playingNow)
{
    const std::shared_ptr<TarloPlaybackHandler> handler = deps.audioHandler();
    if (!handler) {
        return;
    }
    QueueCells& queue = deps.queue;
    RegularQueueReplacementEpoch& epoch = queue.regularQueueReplacementEpoch();
    // Bumped for a stop as well, so a station start still waiting shows no error after the
    // listener has stopped it.
    epoch.bump();
    if (playingNow) {
        launchDetached(handler->stopRadio(), QStringLiteral("Radio stop"));
        return;
    }
    // Makes an album start that is still hydrating give up, through the generation check in
    // playAlbumFromCard.
    queue.controller().nextGeneration();
    // Read after the bump, so the flow compares against its own epoch.
    const int epochValue = epoch.value();
    std::optional<int> staleNotice;
    if (view.currentNotice) {
        if (const auto notice = view.currentNotice(); notice && notice->second == QLatin1String(kRadioCouldNotPlay)) {
            // The id is kept so that a success removes this old failure and not a newer notice.
            staleNotice = notice->first;
        }
    }
    // The epoch may be destroyed during the wait; the guard then turns null and the flow ends.
    QPointer<RegularQueueReplacementEpoch> epochGuard(&epoch);
    // Captures nothing and takes everything as parameters: the closure is gone once this function
    // returns, while parameters live in the coroutine frame.
    auto follow = [](std::shared_ptr<TarloPlaybackHandler> handler, PlaybackViewContext view,
                     InternetRadioStation station, QPointer<RegularQueueReplacementEpoch> epoch, int epochValue,
                     std::optional<int> staleNotice) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await handler->playRadioStation(station.homePageUrl, station.id, station.name, station.streamUrl);
        } catch (...) {
            // Kept rather than handled here, so the staleness check comes before any message.
            failure = std::current_exception();
        }
        // A flow the listener has moved past shows nothing.
        if (!view.mounted() || !epoch || epoch->value() != epochValue) {
            co_return;
        }
        if (!failure) {
            if (staleNotice && view.currentNotice && view.dismissNotice) {
                const auto notice = view.currentNotice();
                if (notice && notice->first == *staleNotice) {
                    view.dismissNotice(*staleNotice);
                }
            }
            co_return;
        }
        if (!view.showErrorNotice) {
            co_return;
        }
        try {
            // Rethrown to sort by type: an unavailable station shows no notice, a blocked one its
            // own text, and any other failure the general one.
            std::rethrow_exception(failure);
        } catch (const RadioPlaybackUnavailableException&) {
        } catch (const RadioPlaybackBlockedException&) {
            view.showErrorNotice(QString::fromUtf8(kRadioBlockedByIntegrations));
        } catch (...) {
            view.showErrorNotice(QString::fromUtf8(kRadioCouldNotPlay));
        }
    };
    launchDetached(follow(handler, std::move(view), std::move(station), epochGuard, epochValue, staleNotice),
                   QStringLiteral("Radio station start"));
}

QCoro::Task<void> togglePlayPause(CollectionPlaybackDeps deps, bool playingNow, PlaybackViewContext view)
{
    const std::shared_ptr<TarloPlaybackHandler> handler = deps.audioHandler();
    if (!handler) {
        co_return;
    }
    if (playingNow) {
        // The haptic comes before the handler call, so it is not held up by the wait.
        if (view.playbackHaptic) {
            view.playbackHaptic(QStringLiteral("release"));
        }
        co_await handler->pause();
    } else {
        if (view.playbackHaptic) {
            view.playbackHaptic(QStringLiteral("press"));
        }
        co_await handler->play();
    }
}

} // namespace tarlo
