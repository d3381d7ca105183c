// Play reporting: now playing, the play history and scrobbles.
#include "features/player/data/tarlo_audio_handler_support.h"
#include "features/player/data/playback_deck.h"
#include "features/player/data/playback_warnings.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/uncaught_error_report.h"
#include "database/daos/history_dao.h"
#include "features/player/data/scrobble_service.h"

#include <chrono>

namespace tarlo {

namespace {

// The start time that setCurrentIndex puts into the session key, so that two plays of the same
// song get different keys.
qint64 microsecondsSinceEpoch()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Gives no value for a missing source or a tag that holds no queue item, which keeps those cases
// apart from an item whose id is empty.
std::optional<QString> tagSongId(const std::shared_ptr<IndexedAudioSource>& source)
{
    if (!source || !source->tag.canConvert<PlaybackQueueItem>()) {
        return std::nullopt;
    }
    return source->tag.value<PlaybackQueueItem>().id;
}

} // namespace

PlayReporting::PlayReporting(Deps deps)
    : deps_(std::move(deps))
{
}

void PlayReporting::startScrobbleFlushAtStartup()
{
    if (!deps_.scrobbleService) {
        return;
    }
    // The service is a parameter and not a capture: a coroutine keeps its parameters in its own
    // frame, while captures live in the closure, which is gone when this function returns.
    auto flush = [](ScrobbleService* service) -> QCoro::Task<void> {
        try {
            co_await service->flushDue();
        } catch (...) {
            AppLogger::warning(
                playbackWarning(QStringLiteral("Scrobble flush failed during startup: "), std::current_exception()));
        }
    };
    launchDetached(flush(deps_.scrobbleService), QStringLiteral("Scrobble flush during startup"));
}

void PlayReporting::setCurrentIndex(const std::optional<PlaybackQueueItem>& item, std::optional<int> currentIndex)
{
    // While a premature end is pending, the play is neither ended nor restarted, even without an
    // item. An item with the pending id only refreshes the item and index; session key and sent
    // flags stay.
    if (const auto pending = deps_.prematureEndSongId()) {
        if (item && item->id == *pending) {
            currentPlay_.item = item;
            currentPlay_.index = currentIndex;
        }
        return;
    }
    // Clears the key and both flags too, so the same song set again later counts as a new play.
    if (!item || item->id.isEmpty()) {
        currentPlay_ = CurrentPlay{};
        return;
    }
    const std::shared_ptr<IndexedAudioSource> source = deps_.mainDeckSourceAt(currentIndex);
    const std::shared_ptr<IndexedAudioSource> playedSource = currentPlay_.source.lock();
    // Queue items are values here: the deck source of the entry stands for
    // the object, and without one the item's value does.
    const bool sameEntry = source || playedSource ? source == playedSource : currentPlay_.item == item;
    // The same song starts a new play only if both its source and its index differ. Moved by an
    // edit from index 3 to 1 with the same source, it goes on as one play; a second copy at index
    // 4 with its own source is a new one. A rebuilt source at an unchanged index also keeps the
    // play.
    if (item->id != currentPlay_.songId || (!sameEntry && currentIndex != currentPlay_.index)) {
        currentPlay_ = CurrentPlay{.item = item,
                                   .index = currentIndex,
                                   .songId = item->id,
                                   .sessionKey = scrobblePlayKey(item->id, microsecondsSinceEpoch()),
                                   .source = source};
        return;
    }
    currentPlay_.item = item;
    currentPlay_.index = currentIndex;
    // Without a source now, the last known one stays for the next comparison.
    if (source) {
        currentPlay_.source = source;
    }
}

// Can run any number of times during a play: nowPlayingSent and submitted let each report go out
// once per session key.
void PlayReporting::checkScrobbleThreshold()
{
    PlaybackDeck* deck = deps_.isDisposed() ? nullptr : deps_.mainDeck();
    if (!deck || deps_.radioPlaying() || deps_.prematureEndSongId()) {
        return;
    }
    const auto [item, index] = deps_.currentEntry();
    const std::shared_ptr<IndexedAudioSource> deckSource = deps_.mainDeckSourceAt(deck->currentIndex());
    // During a load the queue and the deck can name different songs. Reporting goes on only if the
    // deck is past idle and its current source carries the queue item's id.
    if (deps_.isLoading()) {
        if (deck->processingState() == ProcessingState::idle || !deckSource
            || tagSongId(deckSource) != (item ? std::optional<QString>(item->id) : std::nullopt)) {
            return;
        }
    }
    // Comes before the playing check, so a paused deck still updates the current play.
    setCurrentIndex(item, index);
    if (!deck->playing() || currentPlay_.songId.isEmpty() || currentPlay_.sessionKey.isEmpty()) {
        return;
    }
    const QString songId = currentPlay_.songId;
    const QString sessionKey = currentPlay_.sessionKey;
    const std::optional<ScrobbleTrackPayload> payload = ScrobbleTrackPayload::fromQueueItem(currentPlay_.item);
    if (!currentPlay_.nowPlayingSent) {
        // Set before the launches and also without a scrobble service, so later checks add no
        // second history entry and a failed report is not started again from here.
        currentPlay_.nowPlayingSent = true;
        if (deps_.scrobbleService) {
            launchDetached(deps_.scrobbleService->queueNowPlaying(sessionKey, songId, payload),
                           QStringLiteral("Now-playing report"));
        }
        launchDetached(recordPlayHistory(songId), QStringLiteral("Play history"));
    }
    if (currentPlay_.submitted) {
        return;
    }
    const OptMicros duration = currentPlay_.item ? currentPlay_.item->duration : std::nullopt;
    // Completion alone makes the scrobble due, whatever the duration and position say.
    if (deck->processingState() == ProcessingState::completed || meetsScrobbleThreshold(duration, deck->position())) {
        currentPlay_.submitted = true;
        if (deps_.scrobbleService) {
            launchDetached(deps_.scrobbleService->queueSubmission(sessionKey, songId, payload),
                           QStringLiteral("Scrobble submission"));
        }
    }
}

// Takes the id by value because the detached task outlives the caller's string. Failures end in
// the log and do not reach playback.
QCoro::Task<void> PlayReporting::recordPlayHistory(QString songId)
{
    if (!deps_.historyDao) {
        co_return;
    }
    try {
        co_await deps_.historyDao->recordPlay(songId);
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to record play history"), errorText(std::current_exception()),
                         captureStackTrace());
    }
}

} // namespace tarlo
