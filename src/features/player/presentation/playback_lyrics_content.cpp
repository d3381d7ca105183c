/*
 * Follows playback through one song's lyrics and gives the display new input only when the active
 * line or the lyrics change. Position and player signals call update(false), which stops early
 * while the line stays the same. A new song, a change in the lyrics cell or a newly attached
 * display calls update(true), which pushes even for an unchanged line. shownLine_ carries the last
 * line between these calls.
 */
#include "features/player/presentation/playback_lyrics_content.h"

#include "common/detached_task.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/player/domain/lyrics_display_target.h"
#include "providers/async_value.h"
#include "providers/playback_state_cells.h"

namespace tarlo {

// Binary search for the first line that starts after the position; the line before it is active.
// Lines must be in ascending order of start, and a missing start counts as 0. With starts 0, 1000
// and 2500 and a position of 1700, low ends at 2 and the result is 1000. The result is -1 without
// lyrics or before the first line.
std::chrono::milliseconds activeLyricLineStart(const std::optional<LyricsList>& lyrics,
                                               std::chrono::microseconds position)
{
    using std::chrono::milliseconds;
    if (!lyrics || lyrics->structuredLyrics.isEmpty()) {
        return milliseconds(-1);
    }
    const QList<LyricLine>& lines = lyrics->structuredLyrics.first().line;
    const qint64 at = std::chrono::duration_cast<milliseconds>(position).count();
    qsizetype low = 0;
    qsizetype high = lines.size();
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (lines.at(middle).start.value_or(0) <= at) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == 0) {
        return milliseconds(-1);
    }
    return milliseconds(lines.at(low - 1).start.value_or(0));
}

LyricsFooter lyricsFooterFor(const LyricsResolution& resolution)
{
    if (!resolution.showsLrclibAttribution()) {
        return {};
    }
    return {resolution.source == LyricsSource::lrclibSynced ? QStringLiteral("Lyrics source: LRCLIB (synced)")
                                                            : QStringLiteral("Lyrics source: LRCLIB"),
            QStringLiteral("Lyrics provided by LRCLIB")};
}

PlaybackLyricsContentState::PlaybackLyricsContentState(Deps deps,
                                                       std::function<void(std::exception_ptr)> onFailure,
                                                       QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , onFailure_(std::move(onFailure))
{
    PlaybackStateCells& cells = deps_.playbackState;
    positionConnection_ = connect(&cells.playbackPosition(), &StateCell::changed, this, [this] { update(false); });
    snapshotConnection_ = connect(&cells.playerState(), &StateCell::changed, this, [this] { update(false); });
}

PlaybackLyricsContentState::~PlaybackLyricsContentState()
{
    disconnect(positionConnection_);
    disconnect(snapshotConnection_);
    disconnect(cellConnection_);
}

void PlaybackLyricsContentState::setSongId(const QString& songId)
{
    const QString trimmed = songId.trimmed();
    const std::optional<QString> id = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    if (id == songId_) {
        return;
    }
    songId_ = id;
    // The old cell is disconnected before it is released, so a late result for the previous song
    // cannot trigger an update. Clearing shownLine_ makes the new song's first line count as a
    // move even if its start is the same.
    disconnect(cellConnection_);
    cell_.reset();
    shownLine_.reset();
    if (id) {
        cell_ = deps_.playbackState.lyrics(*id);
        cellConnection_ = connect(cell_.get(), &StateCell::changed, this, [this] {
            update(true);
            emit changed();
        });
    }
    update(true);
    emit changed();
}

LyricsContentStatus PlaybackLyricsContentState::status() const
{
    if (!songId_ || !cell_) {
        return LyricsContentStatus::none;
    }
    const AsyncValue<LyricsResolution>& state = cell_->state();
    // The value is tested first, so lyrics already loaded stay visible during a reload or after a
    // failed one. An error counts as failed only once loading has stopped, so a retry shows as
    // loading.
    if (state.hasValue()) {
        return LyricsContentStatus::ready;
    }
    if (state.hasError() && !state.loading) {
        return LyricsContentStatus::failed;
    }
    return LyricsContentStatus::loading;
}

void PlaybackLyricsContentState::attachDisplay(QObject* display)
{
    display_ = display;
    // A display that does not implement LyricsDisplayTarget gives null here, and update then
    // pushes nothing to it.
    target_ = dynamic_cast<LyricsDisplayTarget*>(display);
    update(true);
}

void PlaybackLyricsContentState::seekTo(qint64 ms)
{
    if (const std::shared_ptr<TarloPlaybackHandler> handler = deps_.audioHandler()) {
        launchDetached(handler->seek(std::chrono::milliseconds(ms)), QStringLiteral("Lyrics seek"), onFailure_);
    }
}

void PlaybackLyricsContentState::retry()
{
    if (cell_) {
        cell_->start();
    }
}

void PlaybackLyricsContentState::update(bool lyricsChanged)
{
    if (!cell_ || !cell_->state().hasValue()) {
        return;
    }
    const LyricsResolution& resolution = *cell_->state().value;
    const std::optional<std::chrono::microseconds> latest = deps_.playbackState.playbackPosition().latest();
    // Until a position has been reported, the one in the player state stands in for it.
    const std::chrono::microseconds position =
        latest.value_or(deps_.playbackState.playerState().value().position);
    const std::chrono::milliseconds line = activeLyricLineStart(resolution.lyrics, position);
    if (!lyricsChanged && shownLine_ == line) {
        return;
    }
    // A lyrics change on the same line still reaches the display but is not counted as a line
    // change. shownLine_ is set before the signal, so a handler that leads back here sees the new
    // line.
    const bool moved = shownLine_ != line;
    shownLine_ = line;
    if (moved) {
        ++lineChanges_;
        emit activeLineChanged();
    }
    if (!display_ || !target_) {
        return;
    }
    const LyricsFooter footer = lyricsFooterFor(resolution);
    QPointer<PlaybackLyricsContentState> self(this);
    // The display receives the start of the active line, not the raw position. The seek callback
    // holds a QPointer because the display may keep it longer than this object lives.
    target_->update(LyricsDisplayInputs{
        .lyrics = resolution.lyrics,
        .position = line,
        .onSeek =
            [self](std::chrono::microseconds at) {
                if (self) {
                    self->seekTo(std::chrono::duration_cast<std::chrono::milliseconds>(at).count());
                }
            },
        .sourceLabel = footer.sourceLabel,
        .attribution = footer.attribution,
        .instrumental = resolution.instrumental,
    });
}

} // namespace tarlo
