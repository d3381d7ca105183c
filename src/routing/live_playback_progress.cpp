/*
 * Derives the thin progress line from the playback cells and the live flag. A change to any of
 * these inputs runs update(), which recomputes the whole line and signals only if the result
 * differs.
 */
#include "routing/live_playback_progress.h"

#include "providers/playback_state_cells.h"

#include <algorithm>

namespace tarlo {

LiveProgressLine liveProgressLineFor(const PlaybackSnapshot& snapshot, std::optional<Micros> streamedPosition,
                                     bool live)
{
    if (live) {
        const bool waiting = snapshot.processingState == ProcessingState::loading
            || snapshot.processingState == ProcessingState::buffering;
        return {waiting, 0.0};
    }
    const qint64 durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(snapshot.duration).count();
    // Casting drops fractions of a millisecond, so a shorter duration counts as none, and the
    // division below never sees zero.
    if (durationMs < 1) {
        return {};
    }
    const qint64 positionMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(streamedPosition.value_or(snapshot.position)).count();
    // 90 s of 240 s gives 90000 / 240000 = 0.375; a position past the end stays at 1.
    return {false, std::clamp(double(positionMs) / double(durationMs), 0.0, 1.0)};
}

LivePlaybackProgress::LivePlaybackProgress(Deps deps, QObject* parent)
    : QObject(parent)
    , deps_(deps)
{
    PlaybackStateCells& playback = deps_.playbackState;
    connect(&playback.playerState(), &StateCell::changed, this, &LivePlaybackProgress::update);
    connect(&playback.playbackPosition(), &StateCell::changed, this, &LivePlaybackProgress::update);
    // Fills the line at once, before either cell has changed.
    update();
}

void LivePlaybackProgress::setLive(bool live)
{
    if (live != live_) {
        live_ = live;
        // Listeners to this signal still see the line computed for the previous flag; changed()
        // follows if it differs.
        emit liveChanged();
        update();
    }
}

void LivePlaybackProgress::update()
{
    PlaybackStateCells& playback = deps_.playbackState;
    const LiveProgressLine line =
        liveProgressLineFor(playback.playerState().value(), playback.playbackPosition().latest(), live_);
    if (line != line_) {
        line_ = line;
        emit changed();
    }
}

} // namespace tarlo
