// What the desktop controls show of the current item.
#include "features/player/data/tarlo_audio_handler.h"

#include "api/subsonic_api_client.h"
#include "common/app_logger.h"
#include "common/detached_task.h"
#include "database/daos/history_dao.h"
#include "database/daos/library_dao.h"
#include "database/daos/play_queue_dao.h"
#include "features/player/domain/song_like_port.h"
#include "features/player/data/playback_art_cache.h"
#include "utils/image_signatures.h"

#include <QPointer>

#include <cmath>

namespace tarlo {

namespace {
// Turns the state of the deck, queue, radio, recovery and restore into the playback state, artwork
// path and liked mark that the media session shows, and finds music to play when the queue is
// empty. State is copied from published_, changed, stored back and then announced by a signal, so
// listeners read a complete value. The coroutines hold a QPointer to the handler and test it after
// a wait before they touch members again. Resuming an empty queue also compares generation
// numbers, so a newer command makes an older run stop without changing the queue.
const QString kArtCacheFile = QStringLiteral("artCacheFile");
const QString kLiked = QStringLiteral("liked");
const QString kNoMusic = QStringLiteral("No music is available. Open Tarlo on your phone when safe.");
constexpr int kNoMusicErrorCode = 2;

// The actions left while the no-music error is shown. Each starts something new; pause, skip and
// seek are absent because there is nothing for them to act on.
QList<MediaAction> preparingActions()
{
    return {MediaAction::prepare, MediaAction::prepareFromMediaId, MediaAction::prepareFromSearch,
            MediaAction::playFromMediaId, MediaAction::playFromSearch};
}

// Missing, the value it replaces, or no image: the new path may go in.
bool takesArtPath(const PlaybackQueueItem& item, const QVariant& old)
{
    // A value that is not a string counts as missing.
    const QVariant present = item.extras.value(kArtCacheFile);
    if (!present.isValid() || present.typeId() != QMetaType::QString) {
        return true;
    }
    // If the lookup began with /a and the entry now holds /b, the new path is refused while /b has
    // an image signature and accepted once it has none.
    return (old.isValid() && present == old) || !hasImageSignature(present.toString());
}
} // namespace

// Looks up a cached image for the item's cover and writes its path into the matching window
// entries and the published item. The item is taken by value so that it lives in the coroutine
// across the wait.
QCoro::Task<void> TarloAudioHandler::updateArtCacheFile(PlaybackQueueItem item)
{
    const QPointer<TarloAudioHandler> self(this);
    const QVariant cover = item.extras.value(QStringLiteral("coverArtId"));
    const QString coverArtId = cover.typeId() == QMetaType::QString ? cover.toString() : QString();
    // Only web artwork with a cover id is looked up; other schemes end here.
    if (coverArtId.isEmpty() || !inputs_.artCache || !item.artUri
        || (item.artUri->scheme() != QStringLiteral("http") && item.artUri->scheme() != QStringLiteral("https"))) {
        co_return;
    }
    // Kept until after the wait, where takesArtPath uses it to tell an unchanged entry from one
    // that was given another path meanwhile.
    const QVariant old = item.extras.value(kArtCacheFile);
    if (old.typeId() == QMetaType::QString && hasImageSignature(old.toString())) {
        co_return;
    }
    // Refers into the coroutine's own copy of the item, so it stays valid across the wait.
    const QUrl& art = *item.artUri;
    // The query is left out of the log, since Subsonic requests carry login parameters there.
    AppLogger::debug(QStringLiteral("_updateArtCacheFile: requesting art cache for coverArtId=") + coverArtId
                     + QStringLiteral(" uri=") + art.scheme() + QStringLiteral("://") + art.host() + art.path());
    const std::shared_ptr<SubsonicApiClient> client = inputs_.readSubsonicClient();
    // Without a client the item's own address is requested unchanged.
    const QUrl request = client ? client->coverArtRequestUri(art) : art;
    const std::optional<QString> path = co_await inputs_.artCache->resolve(coverArtId, request);
    // self must be tested first: disposed_ is itself a member of the handler that may be gone.
    if (!self || disposed_) {
        co_return;
    }
    AppLogger::debug(QStringLiteral("_updateArtCacheFile: result for ") + coverArtId + QStringLiteral(" → ")
                     + path.value_or(QStringLiteral("none")));
    if (!path) {
        co_return;
    }
    // The lookup may end after the item changed: only entries of its song move.
    for (int k = 0; k < queue_.window().size(); ++k) {
        // A song can stand in the window more than once, so the loop goes on after a match.
        if (queue_.window()[k].id == item.id && takesArtPath(queue_.window()[k], old)) {
            PlaybackQueueItem updated = queue_.window()[k];
            updated.extras.set(kArtCacheFile, *path);
            queue_.replaceWindowItemQuietly(k, updated);
        }
    }
    // The published item is a separate copy from the window entry, so it is tested and updated by
    // itself.
    if (published_.mediaItem() && published_.mediaItem()->id == item.id && takesArtPath(*published_.mediaItem(), old)) {
        PlaybackQueueItem updated = *published_.mediaItem();
        updated.extras.set(kArtCacheFile, *path);
        published_.setMediaItem(std::move(updated));
        emit currentQueueItemChanged(published_.mediaItem());
    }
}

// A load whose song is not yet what the deck holds shows as loading.
bool TarloAudioHandler::loadingForOs()
{
    // A load without a song id gives nothing to compare with the deck, so it does not show as
    // loading.
    if (!loading_.isLoading() || !loading_.loadingSongId()) {
        return false;
    }
    const auto entry = currentEntry();
    if (!entry.item || !entry.item->extras.value(QStringLiteral("sourceKind")).isValid()
        || player_->processingState() == ProcessingState::idle) {
        return true;
    }
    // The deck's source carries its queue item as a tag. While song b loads and the deck still
    // holds a, this gives true; once the deck holds b it gives false, even if the load has not
    // ended.
    const auto source = mainDeckSourceAt(player_->currentIndex());
    if (!source || !source->tag.canConvert<PlaybackQueueItem>()) {
        return true;
    }
    return source->tag.value<PlaybackQueueItem>().id != *loading_.loadingSongId();
}

// Builds the whole state anew from the current sources and publishes it only when it differs from
// the last one, so it can be called freely after any change.
void TarloAudioHandler::broadcastPlaybackState()
{
    if (disposed_) {
        return;
    }
    const bool loading = loadingForOs();
    const bool radio = radio_.isPlaying();
    const bool restoreWaits = persistence_.pendingRestoreIndex().has_value();
    MediaProcessingState state;
    // The order decides: recovery outranks a load, so a load during recovery shows as buffering. A
    // waiting restore shows as ready, whatever the deck reports, unless a load is running.
    if (recovery_.pendingRecovery() || recovery_.pendingRadioRecovery() || recovery_.prematureEnd()) {
        state = MediaProcessingState::buffering;
    } else if (restoreWaits && !loading) {
        state = MediaProcessingState::ready;
    } else if (loading) {
        state = MediaProcessingState::loading;
    } else {
        state = mediaProcessingStateOf(player_->processingState());
    }

    const auto entry = currentEntry();
    const Micros duration = durationOf(entry.item);
    // A station is given length 0 and no index, so the capabilities are not worked out from the
    // queue behind it.
    const int length = radio ? 0 : queue_.length();
    const std::optional<int> index = radio ? std::nullopt : absoluteIndex(entry.index);
    // During a seek the OS keeps the intent while the deck pauses to seek.
    const bool playing = shownPlayState();
    // resolve reads the deck's own states; loading-for-OS counts as loading.
    ProcessingState resolveState = player_->processingState();
    if (state == MediaProcessingState::loading) {
        resolveState = ProcessingState::loading;
    } else if (state == MediaProcessingState::buffering) {
        resolveState = ProcessingState::buffering;
    } else if (state == MediaProcessingState::ready) {
        resolveState = ProcessingState::ready;
    }
    const auto capabilities = TarloOsControlCapabilities::resolve(index, duration, radio, playing, resolveState, length);
    RepeatModeValue repeat = RepeatModeValue::none;
    if (transport_.loopMode() == LoopMode::all) {
        repeat = RepeatModeValue::all;
    } else if (transport_.loopMode() == LoopMode::one) {
        repeat = RepeatModeValue::one;
    }

    MediaSessionPlaybackState next = published_.mediaSessionState();
    next.processingState = state;
    next.playing = playing;
    next.controls = mediaControlsFor(capabilities, repeat, transport_.shuffleEnabled());
    next.systemActions = systemActionsFor(capabilities);
    // These are positions in next.controls, so they must be computed after it is set.
    next.compactActionIndices = compactActionIndices(next.controls);
    // Here the restore comes before the load, unlike in the choice of state. With a restore
    // waiting at 90 s and a load running, the state is loading but the position is 90 s, not 0.
    if (restoreWaits) {
        next.updatePosition = persistence_.pendingRestorePosition();
    } else if (loading) {
        next.updatePosition = Micros(0);
    } else {
        next.updatePosition = currentPosition();
    }
    // During a load the deck's buffer may still belong to the previous song, so 0 is shown.
    next.bufferedPosition = loading ? Micros(0) : player_->bufferedPosition().value_or(Micros(0));
    // A station always plays at normal speed, whatever the adjustments say.
    next.speed = player_->speed();
    // A station has no place in the queue, and a waiting restore gives its own index instead of
    // the deck's.
    if (radio) {
        next.queueIndex.reset();
    } else if (restoreWaits) {
        next.queueIndex = persistence_.pendingRestoreIndex();
    } else {
        next.queueIndex = player_->currentIndex();
    }
    next.repeatMode = repeat;
    next.shuffleMode = transport_.shuffleEnabled() ? ShuffleModeValue::all : ShuffleModeValue::none;
    // Stops an unchanged state from being announced again.
    if (next == published_.mediaSessionState()) {
        return;
    }
    published_.setMediaSessionState(next);
    emit mediaSessionStateChanged(published_.mediaSessionState());
}

// Publishes the error without asking the deck. A later broadcastPlaybackState works out state,
// controls and actions afresh and so replaces it.
void TarloAudioHandler::publishNoMusicError()
{
    AppLogger::warning(QStringLiteral("Android Auto playback request failed: ") + kNoMusic);
    MediaSessionPlaybackState next = published_.mediaSessionState();
    next.processingState = MediaProcessingState::error;
    next.playing = false;
    next.controls.clear();
    // The indices point into the controls, so both are emptied together.
    next.compactActionIndices.clear();
    next.systemActions = preparingActions();
    next.errorCode = kNoMusicErrorCode;
    next.errorMessage = kNoMusic;
    published_.setMediaSessionState(next);
    emit mediaSessionStateChanged(published_.mediaSessionState());
}

// Lets one resume run at a time and makes later callers wait for it. True can also mean that the
// request was overtaken by a newer command, not only that music was queued.
QCoro::Task<bool> TarloAudioHandler::resumeEmptyQueue(int generation)
{
    const QPointer<TarloAudioHandler> self(this);
    if (published_.emptyQueueResume()) {
        // A copy is needed, because the run's owner may clear the published one during the wait.
        const Completer<bool> running = *published_.emptyQueueResume();
        const bool result = co_await running.wait();
        // The joined result is final if a newer command came, a station plays or the queue is
        // filled. Otherwise this caller goes on to make its own attempt.
        if (!self || generation != transport_.generation() || radio_.isPlaying()
            || (!queue_.window().isEmpty() && !persistence_.pendingRestoreIndex())) {
            co_return result;
        }
    }
    if (generation != transport_.generation()) {
        co_return true;
    }
    const Completer<bool> mine = share(prepareEmptyQueueResume(generation));
    published_.setEmptyQueueResume(mine);
    std::exception_ptr failure;
    bool result = false;
    // The exception is held back so that the entry below is cleared after a failure too; otherwise
    // later callers would join a finished run.
    try {
        result = co_await mine.wait();
    } catch (...) {
        failure = std::current_exception();
    }
    // Clears only this call's own run, as another caller may have put a newer one in its place.
    if (self && published_.emptyQueueResume() && *published_.emptyQueueResume() == mine) {
        published_.clearEmptyQueueResume();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

// Replaces the queue and starts at the first song. True says that the queue holds songs
// afterwards, not that sound has begun.
QCoro::Task<bool> TarloAudioHandler::queueResumeSongs(QList<SongsTableData> rows)
{
    const QPointer<TarloAudioHandler> self(this);
    loading_.resetSkipCount();
    transport_.resetHealthyPlay();
    ReplaceQueueOptions options;
    options.autoPlay = true;
    options.startIndex = 0;
    co_await replaceQueueWithData(std::move(rows), options);
    co_return self && queue_.length() > 0;
}

// Tries the sources in turn: the saved queue, recently played songs, starred songs, then random
// songs. After each wait it checks whether it still applies, and ends with true when something
// else has taken over.
QCoro::Task<bool> TarloAudioHandler::prepareEmptyQueueResume(int generation)
{
    const QPointer<TarloAudioHandler> self(this);
    // If the run began with generation 7 and a command has since raised it to 8, this gives false
    // and the run leaves the queue alone.
    const auto isCurrent = [self, generation] {
        return self && !self->disposed_ && self->transport_.generation() == generation;
    };
    co_await awaitReady();
    if (!isCurrent()) {
        co_return true;
    }
    co_await startupQueueRestore();
    if (!isCurrent()) {
        co_return true;
    }
    if (radio_.isPlaying() || (queue_.length() > 0 && !persistence_.pendingRestoreIndex())) {
        co_return true;
    }
    // The saved entries are read only when no restore is waiting already.
    if (!persistence_.pendingRestoreIndex() && inputs_.playQueueDao) {
        const auto saved = co_await inputs_.playQueueDao->getQueueEntries();
        if (!isCurrent()) {
            co_return true;
        }
        if (!saved.isEmpty()) {
            co_await persistence_.restoreSavedQueue(OperationToken(), false);
            if (!isCurrent() || (queue_.length() > 0 && !persistence_.pendingRestoreIndex())) {
                co_return true;
            }
        }
    }
    // Reached both by a restore that was waiting from the start and by one that the step above set
    // up.
    if (persistence_.pendingRestoreIndex()) {
        co_await persistence_.ensureRestoredQueueLoaded();
        if (!isCurrent() || (!persistence_.pendingRestoreIndex() && queue_.length() > 0)) {
            co_return true;
        }
    }
    // Read after the restore steps, so loads made during them do not count as a change.
    const int load = loading_.generation();
    // Stricter than isCurrent: a pause or another load during a database query also stops the run
    // from replacing the queue.
    const auto canApply = [isCurrent, self, load] {
        return isCurrent() && self->desiredPlayState() && self->loading_.generation() == load;
    };
    QList<SongsTableData> recent;
    // Without this source the list stays empty and the next one is tried.
    if (inputs_.historyDao) {
        recent = co_await inputs_.historyDao->getRecentlyPlayedSongs(50);
    }
    if (!canApply()) {
        co_return true;
    }
    if (!recent.isEmpty()) {
        AppLogger::info(QStringLiteral("Android Auto resume: queueing recently played songs (count=%1).")
                            .arg(recent.size()));
        const bool queued = co_await queueResumeSongs(std::move(recent));
        co_return queued;
    }
    QList<SongsTableData> starred;
    if (inputs_.libraryDao) {
        starred = co_await inputs_.libraryDao->getStarredSongs();
    }
    if (!canApply()) {
        co_return true;
    }
    if (starred.isEmpty()) {
        AppLogger::info(QStringLiteral("Android Auto resume: trying random song fallback."));
        // canApply goes along so that the check can be repeated after the waits inside that call.
        const bool started = co_await inputs_.startPersonalRadio(true, canApply);
        co_return started;
    }
    AppLogger::info(QStringLiteral("Android Auto resume: queueing liked songs (count=%1).").arg(starred.size()));
    const bool queued = co_await queueResumeSongs(std::move(starred));
    co_return queued;
}

// Updates the copies held in memory: window items, the known row and tail entries. It writes
// nothing to the database itself.
QCoro::Task<void> TarloAudioHandler::setSongLiked(QString songId, bool liked)
{
    const QPointer<TarloAudioHandler> self(this);
    co_await awaitReady();
    if (!self || disposed_) {
        co_return;
    }
    bool windowChanged = false;
    for (int k = 0; k < queue_.window().size(); ++k) {
        if (queue_.window()[k].id == songId) {
            PlaybackQueueItem updated = queue_.window()[k];
            updated.extras.set(kLiked, liked);
            queue_.replaceWindowItemQuietly(k, updated);
            windowChanged = true;
        }
    }
    const auto starredNow = [liked](SongsTableData row) {
        // Liking stamps the current UTC time; unliking clears the stamp.
        row.starred = liked ? std::optional<QDateTime>(QDateTime::currentDateTimeUtc()) : std::nullopt;
        return row;
    };
    if (queue_.knownSongRows().contains(songId)) {
        queue_.replaceKnownRow(starredNow(queue_.knownSongRows().value(songId)));
    }
    for (int k = 0; k < queue_.tail().size(); ++k) {
        const auto& entry = queue_.tail()[k];
        // A tail entry without a loaded row has nothing to mark.
        if (entry.songId == songId && entry.row) {
            DeferredQueueEntry updated = entry;
            updated.row = starredNow(*entry.row);
            queue_.replaceTailEntryQuietly(k, updated);
        }
    }
    // Published once after all copies agree, and only if a window item changed.
    if (windowChanged) {
        publishMediaQueue();
        publishSnapshot();
    }
}

// Hands the toggle to the likes port together with a callback that carries the result back into
// the queue.
QCoro::Task<void> TarloAudioHandler::toggleCurrentLiked()
{
    const QPointer<TarloAudioHandler> self(this);
    co_await awaitReady();
    if (!self || disposed_ || !inputs_.songLikes) {
        co_return;
    }
    // Read after the wait, so that the song current at that point is toggled.
    const auto entry = currentEntry();
    if (!entry.item || !entry.index) {
        co_return;
    }
    const QString songId = entry.item->id;
    const int index = *entry.index;
    // Captures the guarded pointer rather than this, as the callback may run after the handler is
    // gone.
    SongLikePort::Follow follow = [self, index](QString likedId, bool liked) {
        return followCurrentLike(self, index, std::move(likedId), liked);
    };
    // A refusal (a song from outside the catalogue) changes nothing.
    QCoro::Task<std::optional<bool>> toggled = inputs_.songLikes->toggle(songId, std::move(follow));
    co_await std::move(toggled);
}

// Takes the handler as an argument so that it can be tested before use. False means that the
// handler was gone or disposed.
QCoro::Task<bool> TarloAudioHandler::followCurrentLike(QPointer<TarloAudioHandler> self, int index, QString songId,
                                                       bool liked)
{
    if (!self || self->disposed_) {
        co_return false;
    }
    // Must come first: the window item published below then already carries the new mark.
    QCoro::Task<void> marked = self->setSongLiked(songId, liked);
    co_await std::move(marked);
    if (!self || self->disposed_) {
        co_return false;
    }
    // The queue may have moved meanwhile. If index 3 now holds another song, the published item is
    // left alone, though the like itself still counts.
    if (index >= 0 && index < self->queue_.window().size() && self->queue_.window()[index].id == songId) {
        self->setMediaItem(self->queue_.window()[index]);
    }
    co_return true;
}

} // namespace tarlo
