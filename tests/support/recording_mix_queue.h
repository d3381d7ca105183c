/*
 * Stands in for the playback queue behind MixQueuePort: the calls that change or prepare something
 * leave a line of text in calls, and those that replace or extend the queue also edit snapshot. A
 * test seeds the public fields, runs the mix and compares them afterwards. No method waits for
 * anything, so no event loop is needed.
 */
#pragma once

#include "features/mixes/data/mix_queue_port.h"

#include <stdexcept>

namespace tarlo::test {

// The queue as the engine holds it, with every call the mix makes.
class RecordingMixQueue : public MixQueuePort {
public:
    PlaybackSnapshot snapshot;
    // Ids that hasStoredSong() answers for; a test may seed it, and persistProvisionalSongs() adds
    // to it.
    QStringList stored;
    QStringList calls;
    std::optional<MixQueueRestore> restored;
    bool appendNothing = false;
    // The replacement leaves the queue as it was, or fails.
    bool playNothing = false;
    // Wins over playNothing when both are set.
    bool playFails = false;

    QCoro::Task<QStringList> appendRecommendations(QList<Song> songs, std::function<bool()> isStillCurrent) override
    {
        // Logged before the check, so an append that is turned down still shows.
        calls << QStringLiteral("append:%1").arg(songs.size());
        if (!isStillCurrent() || appendNothing) {
            co_return QStringList();
        }
        QStringList added;
        for (const Song& song : songs) {
            snapshot.queueSongIds << song.id;
            added << song.id;
        }
        co_return added;
    }
    QCoro::Task<void> restoreQueue(MixQueueRestore restore) override
    {
        calls << QStringLiteral("restore");
        // Copied before restore is moved from. Only the ids reach snapshot; the rest is read from
        // restored.
        snapshot.queueSongIds = restore.songIds;
        restored = std::move(restore);
        co_return;
    }
    QCoro::Task<void> playRemoteSongs(QList<Song> songs, bool autoPlay) override
    {
        calls << QStringLiteral("play:%1:%2").arg(songs.size()).arg(autoPlay);
        // Thrown inside the coroutine, so the caller meets it at co_await, with snapshot
        // unchanged.
        if (playFails) {
            throw std::runtime_error("the engine refused the queue");
        }
        if (playNothing) {
            co_return;
        }
        snapshot.queueSongIds.clear();
        for (const Song& song : songs) {
            snapshot.queueSongIds << song.id;
        }
        snapshot.currentIndex = 0;
        // An empty list leaves no current song, though the index is still 0.
        snapshot.currentSongId = songs.isEmpty() ? std::nullopt : std::optional<QString>(songs.first().id);
        co_return;
    }
    // Only logged: the position in snapshot stays where it was.
    QCoro::Task<void> skipToNext() override
    {
        calls << QStringLiteral("next");
        co_return;
    }
    QCoro::Task<void> retainCurrentQueueItem(QString songId) override
    {
        calls << QStringLiteral("retain:") + songId;
        snapshot.queueSongIds = QStringList(songId);
        snapshot.currentIndex = 0;
        snapshot.currentSongId = songId;
        co_return;
    }
    void prewarmLyrics(QStringList ids, std::optional<QString> priority) override
    {
        // Ids a and b with priority a give "prewarm:a,b/a"; without a priority the line ends at
        // the slash.
        calls << QStringLiteral("prewarm:") + ids.join(u',') + u'/' + priority.value_or(QString());
    }
    // Leaves no line in calls.
    QCoro::Task<bool> hasStoredSong(QString songId) override { co_return stored.contains(songId); }
    QCoro::Task<void> persistProvisionalSongs(QList<Song> songs) override
    {
        for (const Song& song : songs) {
            // One line per song, so an empty list leaves no trace.
            calls << QStringLiteral("persist:") + song.id;
            stored << song.id;
        }
        co_return;
    }
    void relinkExternalCopies(QStringList songIds) override { calls << QStringLiteral("relink:") + songIds.join(u','); }
};

} // namespace tarlo::test
