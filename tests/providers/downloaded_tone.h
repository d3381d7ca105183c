/*
 * Registers one generated tone as a finished, permanent download in a graph's database: the audio
 * file comes first, then its row in songs, then the cached-track row that ties the same id to the
 * file's path and size.
 */
#pragma once

// A downloaded song whose file is a generated tone: the engine loads it onto
// a libmpv deck without any server.

#include "audio/audio_test_support.h"
#include "database/daos/cache_dao.h"
#include "database/tarlo_database.h"
#include "providers/app_graph.h"
#include "support/task_runner.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace tarlo::test {

// The song id is handed back so that a test taking the default can pass it straight on to the
// player.
inline QString addDownloadedTone(AppGraph& graph, GeneratedAudio& audio, const QString& songId = QStringLiteral("s1"),
                                 int seconds = 5)
{
    const QString file = audio.make(QStringLiteral("tone.flac"), seconds, {QStringLiteral("sine"), QStringLiteral("440")});
    // A non-fatal check, since ASSERT needs a function returning void: after a failed generation
    // both rows are still written, with an empty path.
    EXPECT_FALSE(file.isEmpty());
    runTask(graph.database().write([songId, seconds](Connection& c) {
        return executeStatement(c, QStringLiteral("INSERT INTO songs (id, title, duration, suffix) VALUES (?, ?, ?, ?)"),
                                {songId, QStringLiteral("Tone"), qint64(seconds), QStringLiteral("flac")});
    }));
    CacheDao cache(graph.database());
    runTask(cache.upsertCachedTrack(CachedTracksTableCompanion::insert(songId, file, QFileInfo(file).size(),
                                                                       QStringLiteral("flac"),
                                                                       QDateTime::currentDateTimeUtc(),
                                                                       CacheType::permanent, DownloadStatus::complete)));
    return songId;
}

} // namespace tarlo::test
