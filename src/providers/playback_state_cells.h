#pragma once

#include "api/models/lyrics_models.h"
#include "common/tracked_tasks.h"
#include "database/tables/songs_table.h"
#include "features/player/data/lyrics_resolver.h"
#include "features/player/domain/playback_types.h"
#include "providers/async_value.h"
#include "common/cell_family.h"
#include "common/state_cell.h"
#include "common/value_cell.h"

#include <QList>
#include <QMetaObject>

#include <memory>
#include <optional>

namespace tarlo {

class AppGraph;
class AudioHandlerStateController;
class LibraryDao;
class TarloPlaybackHandler;

// A stream as a cell: every event is a change, equal or not, and the last
// one stays readable. Events of a handler no longer attached never arrive.
template <typename T>
class EventStreamCell : public StateCell {
public:
    explicit EventStreamCell(QString name, QObject* parent = nullptr)
        : StateCell(std::move(name), parent)
    {
    }

    const std::optional<T>& latest() const { return latest_; }
    quint64 eventCount() const { return events_; }

    void push(T value)
    {
        if (isDisposed()) {
            return;
        }
        latest_ = std::move(value);
        ++events_;
        emit changed();
    }
    // A new subscription: nothing seen yet.
    void reset() { latest_.reset(); }

private:
    std::optional<T> latest_;
    quint64 events_ = 0;
};

// The song row's text when it is not blank, else the playing item's.
struct LyricsItemMetadata {
    std::optional<QString> album;
    std::optional<QString> artist;
    OptMicros duration;
    QString title;
    bool operator==(const LyricsItemMetadata&) const = default;
};
std::optional<LyricsLookup> lyricsLookupFor(const std::optional<SongsTableData>& row,
                                            const std::optional<LyricsItemMetadata>& item);
// Cached lyrics of a permanently downloaded song keep a year, others a day.
qint64 lyricsKeepSecondsFor(bool permanentlyStored);

// What screens and services watch instead of the engine: they follow the
// attached handler (audioHandlerStateProvider) and show neutral values
// while none is attached.
class PlaybackStateCells {
public:
    struct SelectionDropped {
        QString songId;
        std::optional<QString> title;
        bool operator==(const SelectionDropped&) const = default;
    };

    explicit PlaybackStateCells(AppGraph& graph);
    ~PlaybackStateCells();

    EventStreamCell<PlaybackSnapshot>& playbackSnapshot() { return *snapshot_; }
    // Never without a value: the empty snapshot until the first arrives.
    ValueCell<PlaybackSnapshot>& playerState() { return *playerState_; }
    // First none on every (re)subscription, then the handler's item.
    EventStreamCell<std::optional<PlaybackQueueItem>>& currentMediaItem() { return *currentItem_; }
    EventStreamCell<Micros>& playbackPosition() { return *position_; }
    // The handler's buffer state first, then each one it publishes.
    EventStreamCell<PlaybackBufferState>& playbackBufferState() { return *bufferState_; }
    EventStreamCell<SelectionDropped>& playbackSelectionStalled() { return *selectionStalled_; }
    EventStreamCell<QueueSongsDropped>& queueSongsDropped() { return *songsDropped_; }
    EventStreamCell<TransportVisualCue>& transportVisualCue() { return *visualCue_; }
    // Each radio stream error is a new token (a running number), so two in a
    // row are two changes.
    EventStreamCell<quint64>& radioStreamError() { return *radioError_; }
    ValueCell<std::optional<QString>>& currentRadioStationId() { return *radioStationId_; }
    // The lyrics of one song; the member lives while someone holds it.
    std::shared_ptr<AsyncCell<LyricsResolution>> lyrics(const QString& songId) { return lyrics_.get(songId); }
    // Exit: every member goes and running look-ups end first.
    QCoro::Task<void> disposeLyrics();

private:
    std::unique_ptr<AsyncCell<LyricsResolution>> makeLyricsCell(const QString& songId);

    void follow(const std::shared_ptr<TarloPlaybackHandler>& handler);
    void unfollow();

    AppGraph& graph_;
    AudioHandlerStateController& handlers_;
    StateCell* context_ = nullptr;
    EventStreamCell<PlaybackSnapshot>* snapshot_ = nullptr;
    ValueCell<PlaybackSnapshot>* playerState_ = nullptr;
    EventStreamCell<std::optional<PlaybackQueueItem>>* currentItem_ = nullptr;
    EventStreamCell<Micros>* position_ = nullptr;
    EventStreamCell<PlaybackBufferState>* bufferState_ = nullptr;
    EventStreamCell<SelectionDropped>* selectionStalled_ = nullptr;
    EventStreamCell<QueueSongsDropped>* songsDropped_ = nullptr;
    EventStreamCell<TransportVisualCue>* visualCue_ = nullptr;
    EventStreamCell<quint64>* radioError_ = nullptr;
    ValueCell<std::optional<QString>>* radioStationId_ = nullptr;
    QList<QMetaObject::Connection> subscriptions_;
    const TarloPlaybackHandler* followed_ = nullptr;
    bool following_ = false;
    LibraryDao* libraryDao_ = nullptr;
    TrackedTasks lyricsWork_;
    // One server or LRCLIB look-up per song and lookup at a time.
    std::shared_ptr<struct LyricsLookupsInFlight> lyricsInFlight_;
    CellFamily<QString, AsyncCell<LyricsResolution>> lyrics_;
};

} // namespace tarlo
