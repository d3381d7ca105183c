/*
 * Builds each song change set from its number alone, so the same number gives the same row on
 * every run.
 */
#pragma once

// Deterministic song change sets for insert benchmarks.

#include "database/tables/songs_table.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace tarlo::bench {

inline SongsTableCompanion generatedSong(qint64 n)
{
    SongsTableCompanion song = SongsTableCompanion::insert(QStringLiteral("song-%1").arg(n),
                                                           QStringLiteral("Generated title %1").arg(n));
    // The bare upsert loop dereferences the artist, album, track and duration values, so all four
    // must stay set.
    song.artistName = QStringLiteral("Artist %1").arg(n % 997);
    song.albumName = QStringLiteral("Album %1").arg(n % 4999);
    // For n from 0 up, tracks stay within 1 to 20 and durations within 120 to 419: n = 5000 gives
    // track 1, duration 320.
    song.track = n % 20 + 1;
    song.discNumber = 1;
    song.duration = 120 + n % 300;
    song.bitRate = 320;
    song.contentType = QStringLiteral("audio/mpeg");
    song.suffix = QStringLiteral("mp3");
    song.size = 4000000 + n;
    // Server times arrive in UTC.
    song.createdAt = QDateTime::fromSecsSinceEpoch(1600000000 + n, Qt::UTC);
    song.isProvisional = false;
    song.replayGainTrackGain = -7.5;
    song.genres = QStringList{QStringLiteral("Rock"), QStringLiteral("Pop")};
    return song;
}

} // namespace tarlo::bench
