/*
 * Writes repeatable rows into the artists, albums and songs tables over the caller's connection,
 * each row worked out from its number n alone. Artists go in first, then albums, then songs, and
 * remainders of n give the ids that tie them together. It only inserts, so callers refresh the
 * song search index, and the genre index if they need it, afterwards.
 */
#pragma once

// The library the search benchmarks search: 997 artists, 4,999 albums and
// the given number of songs, half their titles accented ("Café crème n"),
// half plain ("Plain generated title n"); with `genres`, two of 24 genre
// names on each song.

#include "database/tarlo_database.h"

#include <QString>

#include <iterator>

namespace tarlo::bench {

// Numbering starts at 0 on every call, so a second fill of the same database would repeat the ids.
inline void fillSearchLibrary(Connection& connection, int songs, bool genres = false)
{
    static const char* const kGenres[] = {"Rock",  "Pop",   "Jazz",  "Blues",   "Classical", "Electronic",
                                          "Hip-Hop", "Folk", "Country", "Metal", "Punk",      "Soul",
                                          "Reggae", "Ambient", "House", "Techno", "Indie",    "Funk",
                                          "Latin", "Gospel", "Disco", "Grunge", "Trance",    "Opera"};
    constexpr int kGenreCount = int(std::size(kGenres));
    Statement artist = connection.prepare(QStringLiteral("INSERT INTO artists (id, name) VALUES (?, ?)"));
    for (int n = 0; n < 997; ++n) {
        artist.bindText(1, QStringLiteral("ar-%1").arg(n));
        artist.bindText(2, QStringLiteral("Artist %1 Generated").arg(n));
        artist.run();
        artist.reset();
    }
    Statement album = connection.prepare(
        QStringLiteral("INSERT INTO albums (id, name, artist_id, artist_name) VALUES (?, ?, ?, ?)"));
    for (int n = 0; n < 4999; ++n) {
        album.bindText(1, QStringLiteral("al-%1").arg(n));
        album.bindText(2, QStringLiteral("Album %1 general").arg(n));
        album.bindText(3, QStringLiteral("ar-%1").arg(n % 997));
        album.bindText(4, QStringLiteral("Artist %1 Generated").arg(n % 997));
        album.run();
        album.reset();
    }
    Statement song = connection.prepare(
        QStringLiteral("INSERT INTO songs (id, title, artist_id, artist_name, album_id, album_name, genres) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (int n = 0; n < songs; ++n) {
        song.bindText(1, QStringLiteral("song-%1").arg(n));
        song.bindText(2, n % 2 ? QStringLiteral("Plain generated title %1").arg(n)
                               : QStringLiteral("Caf\u00E9 cr\u00E8me %1").arg(n));
        // Artist and album wrap separately. Up to song 4998 the song's artist is also its album's;
        // song 4999 has al-0 but ar-14, while al-0 itself belongs to ar-0.
        song.bindText(3, QStringLiteral("ar-%1").arg(n % 997));
        song.bindText(4, QStringLiteral("Artist %1 Generated").arg(n % 997));
        song.bindText(5, QStringLiteral("al-%1").arg(n % 4999));
        song.bindText(6, QStringLiteral("Album %1 general").arg(n % 4999));
        if (genres) {
            // A JSON array of two different names: the second index lies 1 to 23 places after the
            // first, never 0 or 24. Song 50 gets index 2 and (50 + 1 + 2) % 24 = 5, so
            // ["Jazz","Electronic"].
            song.bindText(7, QStringLiteral(R"(["%1","%2"])")
                                 .arg(QLatin1String(kGenres[n % kGenreCount]),
                                      QLatin1String(kGenres[(n + 1 + n / kGenreCount % (kGenreCount - 1)) % kGenreCount])));
        } else {
            song.bindNull(7);
        }
        song.run();
        song.reset();
    }
}

} // namespace tarlo::bench
