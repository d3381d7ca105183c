/*
 * Turns in-memory lists of artists and albums into Subsonic JSON replies, so a test describes a
 * library as data and hands requests to answer(). The replies are built from the same two
 * containers, so ids and album counts agree between endpoints unless a test sets one of the
 * overrides. Nothing is remembered between requests: a reply depends only on the request and the
 * current fields, and a test that changes a field changes the next reply.
 */
#pragma once

// A small Subsonic catalogue served by the loopback stub: artists with
// their albums, the newest list, the artist index, and one song per album.

#include "library_sync_stub_fixture.h"

#include <QDateTime>
#include <QMap>

namespace tarlo::test {

struct StubAlbum {
    QString id;
    QString name;
    QString artistId;
    std::optional<QDateTime> created;
    int songCount = 1;
};

struct StubCatalog {
    QMap<QString, QString> artists; // id -> name
    // Served in exactly this order; created is never used for sorting, so a test has to keep the
    // two consistent.
    QList<StubAlbum> albums;        // newest first
    // When unset, the lastModified member is left out of the index altogether instead of being
    // sent as zero.
    std::optional<qint64> indexLastModifiedMs;
    std::optional<Response> indexAnswer; // replaces the index when set
    QStringList indexIds;                // artist ids the index lists; all artists when empty
    // Affects getArtist only. The artist still appears in the index and in getArtists, which lets
    // a test serve an artist that is listed but cannot be fetched.
    QSet<QString> missingArtists;        // getArtist answers not found
    std::optional<Response> artistAnswer; // replaces every getArtist answer when set
    QByteArray albumExtra;                // more members of every album answer, from ","

    // Leaves the object open: the callers add the closing brace, getArtist and getAlbumList2
    // alike. That is why albumExtra can be appended here and has to begin with a comma.
    QByteArray albumJson(const StubAlbum& album, const QString& artistName) const
    {
        // The first arg() takes four strings at once and fills %1 to %4, which leaves %5 for the
        // song count.
        QByteArray json = QStringLiteral("{\"id\":\"%1\",\"name\":\"%2\",\"artist\":\"%3\",\"artistId\":\"%4\","
                                         "\"songCount\":%5")
                              .arg(album.id, album.name, artistName, album.artistId)
                              .arg(album.songCount)
                              .toUtf8();
        if (album.created) {
            json += ",\"created\":\"" + album.created->toUTC().toString(Qt::ISODate).toUtf8() + "\"";
        }
        return json + albumExtra;
    }

    QList<StubAlbum> albumsOf(const QString& artistId) const
    {
        QList<StubAlbum> found;
        for (const StubAlbum& album : albums) {
            if (album.artistId == artistId) {
                found.append(album);
            }
        }
        return found;
    }

    Response answer(const LoopbackHttpServer::Request& request) const
    {
        // Takes the last path segment, so /rest/getIndexes.view gives getIndexes.view whatever the
        // prefix is.
        const QString endpoint = request.path.section(QLatin1Char('/'), -1);
        if (endpoint == QStringLiteral("getIndexes.view")) {
            if (indexAnswer) {
                return *indexAnswer;
            }
            QByteArray body = "\"indexes\":{";
            if (indexLastModifiedMs) {
                body += "\"lastModified\":" + QByteArray::number(*indexLastModifiedMs) + ",";
            }
            body += "\"index\":[{\"name\":\"A\",\"artist\":[";
            // An empty list means all artists, so an index without artists needs an empty artists
            // map.
            const QStringList ids = indexIds.isEmpty() ? artists.keys() : indexIds;
            for (qsizetype i = 0; i < ids.size(); ++i) {
                // An id that is not in artists is still listed, with the id as its name. Its
                // albumCount is 0 unless some album names it as artist.
                body += (i ? "," : "") + QStringLiteral("{\"id\":\"%1\",\"name\":\"%2\",\"albumCount\":%3}")
                                             .arg(ids[i], artists.value(ids[i], ids[i]))
                                             .arg(albumsOf(ids[i]).size())
                                             .toUtf8();
            }
            return Response::subsonicOk(body + "]}]}");
        }
        if (endpoint == QStringLiteral("getArtists.view")) {
            QByteArray body = "\"artists\":{\"index\":[{\"name\":\"A\",\"artist\":[";
            // Ignores indexIds and missingArtists, so this list can differ from the index on
            // purpose.
            const QStringList ids = artists.keys();
            for (qsizetype i = 0; i < ids.size(); ++i) {
                body += (i ? "," : "") + QStringLiteral("{\"id\":\"%1\",\"name\":\"%2\",\"albumCount\":%3}")
                                             .arg(ids[i], artists.value(ids[i]))
                                             .arg(albumsOf(ids[i]).size())
                                             .toUtf8();
            }
            return Response::subsonicOk(body + "]}]}");
        }
        if (endpoint == QStringLiteral("getArtist.view")) {
            if (artistAnswer) {
                return *artistAnswer;
            }
            const QString id = request.queryValue(QStringLiteral("id"));
            // An unknown id and one marked as missing get the same error reply.
            if (!artists.contains(id) || missingArtists.contains(id)) {
                return Response::subsonicError(70, "Artist not found");
            }
            const QList<StubAlbum> own = albumsOf(id);
            QByteArray body = QStringLiteral("\"artist\":{\"id\":\"%1\",\"name\":\"%2\",\"albumCount\":%3,\"album\":[")
                                  .arg(id, artists.value(id))
                                  .arg(own.size())
                                  .toUtf8();
            for (qsizetype i = 0; i < own.size(); ++i) {
                body += (i ? "," : "") + albumJson(own[i], artists.value(id)) + "}";
            }
            return Response::subsonicOk(body + "]}");
        }
        if (endpoint == QStringLiteral("getAlbumList2.view")) {
            const int size = request.queryValue(QStringLiteral("size")).toInt();
            const int offset = request.queryValue(QStringLiteral("offset")).toInt();
            QByteArray body = "\"albumList2\":{\"album\":[";
            // Cuts one page out of the list. With 3 albums, offset 2 and size 2, i runs from 2 to
            // below min(4, 3) and gives one album. An offset past the end, or a missing size,
            // gives an empty list. The comma test compares with offset because a page need not
            // start at 0.
            for (int i = offset; i < std::min<int>(offset + size, albums.size()); ++i) {
                body += (i > offset ? "," : "") + albumJson(albums[i], artists.value(albums[i].artistId)) + "}";
            }
            return Response::subsonicOk(body + "]}");
        }
        if (endpoint == QStringLiteral("getAlbum.view")) {
            const QString id = request.queryValue(QStringLiteral("id"));
            for (const StubAlbum& album : albums) {
                if (album.id == id) {
                    QList<QByteArray> songs;
                    // Song ids derive from the album id: al-1 with two songs gives al-1-s0 and
                    // al-1-s1, the same on each request.
                    for (int i = 0; i < album.songCount; ++i) {
                        songs.append(songJson(QStringLiteral("%1-s%2").arg(id).arg(i), id));
                    }
                    return Response::subsonicOk(albumBody(id, songs, album.songCount, albumExtra));
                }
            }
            return Response::subsonicError(70, "Album not found");
        }
        // Other endpoints get an empty success, so a test that needs content from one, such as
        // getScanStatus, has to answer it before calling this.
        return Response::subsonicOk();
    }
};

} // namespace tarlo::test
