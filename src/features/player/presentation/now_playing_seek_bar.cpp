/*
 * Turns the playback state into slider values and texts, and turns slider gestures into seeks.
 * Position and buffer changes go straight to update(), while player state changes pass through
 * onSnapshot() first, which drops a drag left over from another track. update() recomputes
 * everything and emits changed() only if a compared value differs. While drag_ is set it replaces
 * the playback position; releasing or stepping clears it before the seek is launched.
 */
#include "features/player/presentation/now_playing_seek_bar.h"

#include "common/detached_task.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/player/presentation/seek_drag_preview.h"
#include "providers/playback_state_cells.h"
#include "utils/playback_time.h"

#include <algorithm>
#include <cmath>

namespace tarlo {

namespace {

// The division drops fractions, so a duration under 1000 counts becomes 0 and is treated as
// unknown.
qint64 toMs(Micros value)
{
    return value.count() / 1000;
}

QString timeText(double ms)
{
    return formatPlaybackTime(std::chrono::milliseconds(std::llround(ms)));
}

} // namespace

std::optional<double> bufferedSliderValue(const PlaybackBufferState& buffer, const std::optional<QString>& currentId,
                                          qint64 durationMs)
{
    // The id is tested for presence first because two empty optionals compare equal, and a buffer
    // without a song would match a player without one.
    if (!buffer.songId || buffer.songId != currentId || durationMs < 1 || buffer.bufferedPosition.count() <= 0) {
        return std::nullopt;
    }
    return std::clamp(double(toMs(buffer.bufferedPosition)), 0.0, double(durationMs));
}

std::optional<std::pair<double, double>> aheadRangeFor(const PlaybackBufferState& buffer,
                                                       const std::optional<QString>& currentId, qint64 durationMs)
{
    if (!buffer.songId || buffer.songId != currentId || durationMs < 1 || !buffer.aheadStart || !buffer.aheadEnd) {
        return std::nullopt;
    }
    const double start = std::clamp(double(toMs(*buffer.aheadStart)), 0.0, double(durationMs));
    const double end = std::clamp(double(toMs(*buffer.aheadEnd)), 0.0, double(durationMs));
    // Tested after clamping, so a range wholly past the end collapses and is dropped: 210000 to
    // 220000 in a 200000 ms item becomes 200000 twice.
    if (!(start < end)) {
        return std::nullopt;
    }
    return std::pair(start, end);
}

NowPlayingSeekBarModel::NowPlayingSeekBarModel(Deps deps, Inputs inputs, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , inputs_(std::move(inputs))
{
    PlaybackStateCells& playback = deps_.playback;
    connect(&playback.playerState(), &StateCell::changed, this, &NowPlayingSeekBarModel::onSnapshot);
    connect(&playback.playbackPosition(), &StateCell::changed, this, &NowPlayingSeekBarModel::update);
    connect(&playback.playbackBufferState(), &StateCell::changed, this, &NowPlayingSeekBarModel::update);
    // Fills the values at once instead of waiting for the first change signal.
    onSnapshot();
}

NowPlayingSeekBarModel::~NowPlayingSeekBarModel()
{
    if (preview_) {
        preview_->dispose();
    }
}

bool NowPlayingSeekBarModel::previewPending() const
{
    return preview_ && preview_->pending();
}

// Created by the first drag. The other methods test preview_ and do not create one. The object
// stays in place after dispose(), so a later drag schedules on the same one.
SeekDragPreview& NowPlayingSeekBarModel::preview()
{
    if (!preview_) {
        preview_ = std::make_unique<SeekDragPreview>(deps_.audioHandler.function());
    }
    return *preview_;
}

// Id and index are both compared, so the same song at another place in the queue counts as a new
// track. The first snapshot has nothing to compare with, which seenSnapshot_ records.
void NowPlayingSeekBarModel::onSnapshot()
{
    const PlaybackSnapshot& snapshot = deps_.playback.playerState().value();
    // A drag that outlives its track is dropped with its preview.
    if (seenSnapshot_ && (snapshot.currentSongId != itemId_ || snapshot.currentIndex != index_)) {
        if (preview_) {
            preview_->dispose();
        }
        drag_.reset();
    }
    seenSnapshot_ = true;
    itemId_ = snapshot.currentSongId;
    index_ = snapshot.currentIndex;
    update();
}

void NowPlayingSeekBarModel::update()
{
    PlaybackStateCells& playback = deps_.playback;
    const PlaybackSnapshot& s = playback.playerState().value();
    // A pending seek target goes before the position ticks, so the slider does not fall back to
    // the old place while the seek is under way.
    const Micros position
        = s.pendingSeekTarget ? *s.pendingSeekTarget : playback.playbackPosition().latest().value_or(s.position);
    const qint64 durationMs = toMs(s.duration);
    const double positionMs = double(toMs(position));
    double value = 0;
    if (drag_) {
        value = *drag_;
    } else if (durationMs >= 1) {
        value = std::clamp(positionMs, 0.0, double(durationMs));
    }
    // An unknown duration gives the range 0 to 1, which keeps the slider's range from being empty;
    // the value is then 0 unless a drag is on.
    const double maximum = durationMs >= 1 ? double(durationMs) : 1.0;
    value = std::clamp(value, 0.0, maximum);
    const PlaybackBufferState buffer = playback.playbackBufferState().latest().value_or(PlaybackBufferState{});
    const double secondary = bufferedSliderValue(buffer, s.currentSongId, durationMs).value_or(-1);
    const auto ahead = aheadRangeFor(buffer, s.currentSongId, durationMs);
    const double r = double(std::llround(value));
    const double duration = double(std::max<qint64>(durationMs, 0));
    const QString durationText = timeText(duration);
    // Uses the unclamped position, so the elapsed time keeps running when the duration is unknown
    // and the slider rests at 0.
    const QString elapsed = timeText(drag_ ? *drag_ : positionMs);
    const QString accessible = timeText(r) + QStringLiteral(" of ") + durationText;
    // Clamped like the target in step(), so the announced value matches where a step lands: 195000
    // of 200000 goes to 200000.
    const QString increased
        = timeText(std::clamp(r + kStepMs, 0.0, duration)) + QStringLiteral(" of ") + durationText;
    const QString decreased
        = timeText(std::clamp(r - kStepMs, 0.0, duration)) + QStringLiteral(" of ") + durationText;

    // Stored before the early return because step() needs it, and a change between 0 and 1 leaves
    // maximum at 1.
    durationMs_ = durationMs;
    // The increased and decreased texts are left out since they follow from the value and the
    // duration.
    const bool same = value == value_ && maximum == maximum_ && secondary == secondary_
        && (ahead ? ahead->first : -1) == aheadStart_ && (ahead ? ahead->second : -1) == aheadEnd_
        && elapsed == elapsed_ && durationText == duration_ && accessible == accessible_;
    if (same) {
        return;
    }
    value_ = value;
    maximum_ = maximum;
    secondary_ = secondary;
    aheadStart_ = ahead ? ahead->first : -1;
    aheadEnd_ = ahead ? ahead->second : -1;
    elapsed_ = elapsed;
    duration_ = durationText;
    accessible_ = accessible;
    increased_ = increased;
    decreased_ = decreased;
    ++updates_;
    emit changed();
}

void NowPlayingSeekBarModel::dragChanged(double valueMs)
{
    preview().schedule(std::llround(valueMs));
    drag_ = valueMs;
    update();
}

// Clears the drag first, so the slider shows the playback position again even without a handler;
// in that case there is no tick and no seek. A value of 61234.6 is rounded to 61235 ms and sent as
// 61235000.
void NowPlayingSeekBarModel::dragEnded(double valueMs)
{
    if (preview_) {
        preview_->cancel();
    }
    drag_.reset();
    update();
    const auto handler = deps_.audioHandler();
    if (!handler) {
        return;
    }
    inputs_.releaseTick();
    launchDetached(handler->seek(Micros(std::llround(valueMs) * 1000)), QStringLiteral("Seek"),
                   inputs_.commandFailed.function());
}

// Starts from the drag if there is one, else from the shown value. Without a handler nothing
// changes, and a drag stays as it is.
void NowPlayingSeekBarModel::step(qint64 deltaMs)
{
    const auto handler = deps_.audioHandler();
    if (!handler) {
        return;
    }
    const double base = drag_.value_or(value_);
    // Computed before the drag is cleared, because update() overwrites value_. Going back from
    // 4000 gives 0, and an unknown duration gives 0 in both directions.
    const qint64 target = std::clamp<qint64>(std::llround(base) + deltaMs, 0, std::max<qint64>(durationMs_, 0));
    if (preview_) {
        preview_->dispose();
    }
    drag_.reset();
    update();
    launchDetached(handler->seek(Micros(target * 1000)), QStringLiteral("Seek"), inputs_.commandFailed.function());
}

} // namespace tarlo
