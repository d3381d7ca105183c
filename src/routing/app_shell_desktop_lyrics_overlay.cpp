/*
 * Keeps an attached lyrics view in step with the playing song. Playback changes reach followSong,
 * which swaps the song id and its lookup cell; changes of that cell and position ticks both end in
 * updateDisplay, which hands the lyrics and the active line's start to the view. The last start
 * handed over is remembered, so ticks within one line cost no update, and it is forgotten when the
 * song or the view is replaced. Title and artist are read from the playback on demand.
 */
#include "routing/app_shell_desktop_lyrics_overlay.h"

#include "common/detached_task.h"
#include "common_widgets/lyrics_display_state.h"
#include "features/player/data/tarlo_playback_handler.h"
#include "providers/app_graph.h"
#include "providers/async_value.h"
#include "providers/playback_state_cells.h"
#include "routing/shell_playback.h"

namespace tarlo {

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
    // Narrows to the first line that starts after the position, so low ends one past the active
    // line. With starts 0, 5000 and 9000 and a position of 6000 ms, low becomes 2, then high
    // becomes 2, and the line at index 1 gives 5000. The search relies on the starts being in
    // ascending order.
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

DesktopLyricsOverlayState::DesktopLyricsOverlayState(AppGraph& graph, AppShellPlayback& playback, QObject* parent)
    : QObject(parent)
    , graph_(graph)
    , playback_(playback)
{
    connect(&playback_, &AppShellPlayback::nowPlayingChanged, this, &DesktopLyricsOverlayState::changed);
    connect(&playback_, &AppShellPlayback::playbackChanged, this, &DesktopLyricsOverlayState::followSong);
    // A tick passes false, so it reaches the view only when it crosses into another line.
    connect(&graph_.playbackState().playbackPosition(), &StateCell::changed, this,
            [this] { updateDisplay(false); });
    // The signals report later changes only, so the song already playing is picked up here.
    followSong();
}

DesktopLyricsOverlayState::~DesktopLyricsOverlayState() = default;

QString DesktopLyricsOverlayState::displayTitle() const
{
    const QString title = playback_.nowPlaying().title.value_or(QString()).trimmed();
    return title.isEmpty() ? QStringLiteral("Unknown track") : title;
}

QString DesktopLyricsOverlayState::displayArtist() const
{
    const QString artist = playback_.nowPlaying().artist.value_or(QString()).trimmed();
    return artist.isEmpty() ? QStringLiteral("Unknown artist") : artist;
}

QString DesktopLyricsOverlayState::status() const
{
    if (!songId_ || !cell_) {
        return QStringLiteral("none");
    }
    const AsyncValue<LyricsResolution>& state = cell_->state();
    // A value wins over the error and loading flags, so lyrics that are there stay "ready" during
    // a new lookup. An error counts as "failed" only once nothing is loading, which makes a retry
    // after a failure show as "loading".
    if (state.hasValue()) {
        return QStringLiteral("ready");
    }
    if (state.hasError() && !state.loading) {
        return QStringLiteral("failed");
    }
    return QStringLiteral("loading");
}

void DesktopLyricsOverlayState::followSong()
{
    const std::optional<QString> current = playback_.snapshot().currentSongId;
    // An id of nothing but spaces counts as no song, and the trimmed form is used for both the
    // comparison and the lookup.
    const std::optional<QString> id =
        current && !current->trimmed().isEmpty() ? std::optional<QString>(current->trimmed()) : std::nullopt;
    // playbackChanged can arrive while the song stays the same; returning here keeps the present
    // cell and its connection.
    if (id == songId_) {
        return;
    }
    songId_ = id;
    // The cell is shared and may outlive the reset below. Without the disconnect, a former song's
    // lookup could still trigger updates here.
    disconnect(cellConnection_);
    cell_.reset();
    shownLine_.reset();
    if (id) {
        cell_ = graph_.playbackState().lyrics(*id);
        cellConnection_ = connect(cell_.get(), &StateCell::changed, this, [this] {
            updateDisplay(true);
            emit changed();
        });
    }
    // The cell may hold a value already, in which case no change signal need follow, so the view
    // is filled at once.
    updateDisplay(true);
    emit changed();
}

void DesktopLyricsOverlayState::attachDisplay(LyricsDisplayState* display)
{
    // The QPointer turns null when the view is destroyed, and updateDisplay then returns early.
    display_ = display;
    shownLine_.reset();
    updateDisplay(true);
}

void DesktopLyricsOverlayState::retry()
{
    if (cell_) {
        cell_->start();
    }
}

void DesktopLyricsOverlayState::updateDisplay(bool lyricsChanged)
{
    if (!display_ || !cell_ || !cell_->state().hasValue()) {
        return;
    }
    const LyricsResolution& resolution = *cell_->state().value;
    const std::optional<std::chrono::microseconds> latest = graph_.playbackState().playbackPosition().latest();
    // Until the position cell has delivered a value, the snapshot's position decides the line.
    const std::chrono::microseconds position = latest.value_or(playback_.snapshot().position);
    const std::chrono::milliseconds line = activeLyricLineStart(resolution.lyrics, position);
    // The lines change once per active line, not per position tick.
    if (!lyricsChanged && shownLine_ == line) {
        return;
    }
    shownLine_ = line;
    LyricsDisplayInputs inputs;
    inputs.lyrics = resolution.lyrics;
    // The view gets the start of the active line, not the running position, which is why one
    // update per line is enough.
    inputs.position = line;
    inputs.instrumental = resolution.instrumental;
    // The callback goes to the view and captures the graph instead of this object, so it does not
    // depend on this object's lifetime. The graph has to outlive it. The handler is looked up at
    // each seek and may be absent.
    AppGraph* graph = &graph_;
    inputs.onSeek = [graph](std::chrono::microseconds at) {
        if (std::shared_ptr<TarloPlaybackHandler> handler = graph->audioHandler()) {
            launchDetached(handler->seek(at), QStringLiteral("Lyrics seek"));
        }
    };
    display_->update(std::move(inputs));
}

} // namespace tarlo
