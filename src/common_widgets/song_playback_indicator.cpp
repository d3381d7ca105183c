/*
 * Derives a row's playback marker from a small extract of the player state.
 * PlaybackIndicatorSource refreshes the extract when the player cell changes and signals only real
 * differences; each SongPlaybackIndicator connected to it then recomputes its own state and
 * signals only if that changed.
 */
#include "common_widgets/song_playback_indicator.h"

#include "common/value_cell.h"

namespace tarlo {

PlaybackIndicatorFacts playbackIndicatorFactsOf(const PlaybackSnapshot& snapshot)
{
    return {snapshot.currentSongId, snapshot.isLoading, snapshot.loadingSongId};
}

SongPlaybackIndicatorState songPlaybackIndicatorState(const QString& songId, const PlaybackIndicatorFacts& facts)
{
    const QString id = songId.trimmed();
    if (id.isEmpty()) {
        return SongPlaybackIndicatorState::inactive;
    }
    // A song being loaded takes the marker over at once: with A current and B loading, A is
    // inactive and B is loading. A loadingId left set while loading is false is ignored.
    const std::optional<QString>& effective = facts.loading && facts.loadingId ? facts.loadingId : facts.currentId;
    if (effective != id) {
        return SongPlaybackIndicatorState::inactive;
    }
    if (!facts.loading) {
        return SongPlaybackIndicatorState::current;
    }
    // When loading without a loadingId, the current song got this far and stays current.
    return facts.loadingId == id ? SongPlaybackIndicatorState::loading : SongPlaybackIndicatorState::current;
}

PlaybackIndicatorSource::PlaybackIndicatorSource(QObject* parent)
    : QObject(parent)
{
}

PlaybackIndicatorSource::PlaybackIndicatorSource(ValueCell<PlaybackSnapshot>& playerState, QObject* parent)
    : QObject(parent)
{
    // The first facts are taken directly, because the connection reports only later changes.
    facts_ = playbackIndicatorFactsOf(playerState.value());
    // The captured cell is also the sender, so the connection ends with it and the lambda cannot
    // run on a destroyed cell.
    connect(&playerState, &StateCell::changed, this,
            [this, cell = &playerState] { setFacts(playbackIndicatorFactsOf(cell->value())); });
}

void PlaybackIndicatorSource::setFacts(const PlaybackIndicatorFacts& facts)
{
    if (facts != facts_) {
        facts_ = facts;
        emit factsChanged();
    }
}

void SongPlaybackIndicator::setSource(PlaybackIndicatorSource* source)
{
    if (source == source_) {
        return;
    }
    // Without this, the former source would keep triggering updates on this row.
    disconnect(connection_);
    source_ = source;
    if (source) {
        connection_ = connect(source, &PlaybackIndicatorSource::factsChanged, this, &SongPlaybackIndicator::update);
    }
    emit sourceChanged();
    update();
}

void SongPlaybackIndicator::setSongId(const QString& id)
{
    if (id != songId_) {
        songId_ = id;
        emit songIdChanged();
        update();
    }
}

void SongPlaybackIndicator::update()
{
    const SongPlaybackIndicatorState next = source_ ? songPlaybackIndicatorState(songId_, source_->facts())
                                                    : SongPlaybackIndicatorState::inactive;
    if (next != state_) {
        state_ = next;
        emit stateChanged();
    }
}

} // namespace tarlo
