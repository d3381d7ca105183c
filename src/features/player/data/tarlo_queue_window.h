#pragma once

#include "audio/player/audio_source.h"
#include "database/tables/songs_table.h"
#include "features/player/domain/playback_types.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarlo {

// The queue-window limits.
struct TarloQueueWindow {
    int windowingThreshold = 256;
    int keepBehind = 32;
    int refillThreshold = 12;
    int releaseBatch = 32;
    int resolveChunk = 64;
    int directInsertLimit = 32;
    int trimSlack = 16;
};

// A list that counts its changes: `revision` on every change,
// `structureRevision` on every change but a quiet replacement.
template <typename T>
class RevisionedList {
public:
    const QList<T>& items() const { return items_; }
    int size() const { return int(items_.size()); }
    bool isEmpty() const { return items_.isEmpty(); }
    const T& operator[](int i) const { return items_[i]; }
    int revision() const { return revision_; }
    int structureRevision() const { return structureRevision_; }

    void append(const T& v) { items_.append(v), bump(); }
    void append(const QList<T>& v) { items_.append(v), bump(); }
    void insert(int i, const T& v) { items_.insert(i, v), bump(); }
    void insert(int i, const QList<T>& v)
    {
        for (int k = 0; k < v.size(); ++k) {
            items_.insert(i + k, v[k]);
        }
        bump();
    }
    void removeAt(int i) { items_.removeAt(i), bump(); }
    void removeRange(int start, int end) { items_.remove(start, end - start), bump(); }
    void move(int from, int to) { items_.move(from, to), bump(); }
    void clear() { items_.clear(), bump(); }
    void assign(const QList<T>& v) { items_ = v, bump(); }
    void set(int i, const T& v) { items_[i] = v, bump(); }
    void replaceQuietly(int i, const T& v)
    {
        items_[i] = v;
        ++revision_;
    }

private:
    void bump()
    {
        ++revision_;
        ++structureRevision_;
    }
    QList<T> items_;
    int revision_ = 0;
    int structureRevision_ = 0;
};

// An entry of the logical queue that has no source on the deck.
struct DeferredQueueEntry {
    QString songId;
    std::optional<SongsTableData> row; // external songs only
    bool operator==(const DeferredQueueEntry&) const = default;
};

// A song ready to go onto a deck.
struct PreparedQueueItem {
    SongsTableData row;
    ResolvedPlaybackSource source;
    PlaybackQueueItem item;
    std::shared_ptr<IndexedAudioSource> audioSource;
};

// Deferred entries made ready: per entry its offset in `prepared`, or none
// when it cannot play.
struct ResolvedQueueEntries {
    QList<std::optional<int>> offsets;
    QList<PreparedQueueItem> prepared;
};

// A queue to go back to: its head, window and tail, the window's current
// entry, the play state and position, and the songs that could not be kept.
struct QueueRestorePoint {
    QList<DeferredQueueEntry> head;
    QList<PlaybackQueueItem> window;
    QList<DeferredQueueEntry> tail;
    std::optional<int> windowIndex;
    bool playing = false;
    Micros position{0};
    QStringList missingSongIds;
};

} // namespace tarlo
