/*
 * Sends the Subsonic requests and turns their JSON answers into model values. A typical method
 * builds its query, awaits getJson and then reads the envelope in one of two ways. Strict reading
 * (requireSnapshot, strictMapList, strictly) refuses an answer with a malformed entry, so that a
 * partial listing is not taken for a whole one. Lenient reading collects bad entries in a
 * SkippedEntries, which reportSkipped turns into one log line. Star, unstar and rating changes
 * pass through sendChange, which can read the item back when the reply leaves the result open.
 */
#include "api/subsonic_api_client.h"

#include "api/models/model_support.h"
#include "api/response_readers.h"
#include "api/subsonic_exception.h"
#include "common/credential_redaction.h"

#include <QJsonArray>

namespace tarlo {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// One warning per answer that lost entries; the entries are not quoted.
void reportSkipped(const SubsonicLogSink& sink, const SkippedEntries& skipped)
{
    // The sink is tested too, since the client may run without one; an answer without a summary
    // logs nothing.
    if (const auto line = skipped.summary(); line && sink) {
        sink(SubsonicLogLevel::warning, *line);
    }
}

// Lenient reading for the mix and similar-song answers: a malformed entry costs that entry and not
// the list. The answer text names the endpoint in the log line.
QList<Song> songsOf(const QJsonValue& value, const char* answer, const SubsonicLogSink& sink)
{
    // The braces matter: with parentheses this would declare a function taking a parameter called
    // answer, and no object would exist.
    SkippedEntries skipped{QLatin1String(answer)};
    QList<Song> songs = songListOf(value, &skipped);
    reportSkipped(sink, skipped);
    return songs;
}

// The endpoint table already keeps writes from being repeated; the two
// creates switch retry off on the call as well, so that no change to the
// table can ever create a playlist or station twice.
SubsonicCallOptions noRetry(SubsonicCallOptions options)
{
    // options is a copy, so switching retry off here leaves the caller's own options as they were.
    options.disableRetry = true;
    return options;
}

// The echo of a write the server has made. It never fails the write: a
// malformed echoed entry is left out alone, and a header that breaks the
// reading rules gives way to what the caller asked for (keeping an id the
// echo did tell), so that the caller goes on rather than reporting a change
// that happened as failed and repeating it.
Playlist playlistFromWrite(const QJsonObject& envelope, const QString& fallbackId, const QString& fallbackName,
                           const char* answer, const SubsonicLogSink& sink)
{
    Playlist fallback;
    fallback.id = fallbackId;
    fallback.name = fallbackName;
    QJsonObject playlist = asMap(envelope.value(QLatin1String("playlist")));
    // A reply without a usable playlist object ends here: the caller gets the id and name it asked
    // for and no entries.
    if (playlist.isEmpty()) {
        return fallback;
    }
    SkippedEntries skipped{QLatin1String(answer)};
    // The songs are read apart from the header, and both list keys are then removed, so that a bad
    // song cannot make Playlist::fromJson reject the header below.
    QList<Song> entries = songListOf(playlist.value(QLatin1String("entry")), &skipped);
    playlist.remove(QLatin1String("entry"));
    playlist.remove(QLatin1String("entries"));
    std::optional<Playlist> header = skipped.attempt("playlist", [&playlist] { return Playlist::fromJson(playlist); });
    if (!header) {
        header = fallback;
        // A header rejected over another field can still hold a good id. With id "42" in the echo
        // and the fallback id "created", the result carries "42" and the requested name. A blank
        // or non-string id leaves the fallback id in place.
        const QJsonValue id = playlist.value(QLatin1String("id"));
        if (id.isString() && !id.toString().trimmed().isEmpty()) {
            header->id = id.toString();
        }
    }
    // Set after either branch, so that songs which could be read survive a rejected header.
    header->entries = std::move(entries);
    reportSkipped(sink, skipped);
    // *header is an lvalue, so returning it without the move would copy the whole playlist.
    return std::move(*header);
}

// A record of a strict answer that breaks its reading rules refuses the
// whole answer as incomplete, like a malformed entry does: the sync keeps
// what it stored and leaves the item pending, where a format error would
// fail the run.
template <typename Read>
auto strictly(const char* answer, const SubsonicLogSink& sink, Read read) -> decltype(read())
{
    // Just the format exception is translated; anything else that read throws passes through
    // unchanged. read has finished before strictly returns, which is why the callers' lambdas may
    // capture locals by reference.
    try {
        return read();
    } catch (const SubsonicResponseFormatException& error) {
        // The detailed message goes to the log, through redactCredentials; the exception thrown
        // below carries a fixed sentence without it.
        if (sink) {
            sink(SubsonicLogLevel::warning,
                 redactCredentials(QStringLiteral("%1: refused an answer with a malformed entry (%2)")
                                       .arg(QLatin1String(answer), error.message())));
        }
        throw SubsonicIncompleteResponseException(QStringLiteral("Snapshot contains invalid entries."), false);
    }
}

} // namespace

// Returns the API version the server reports. A missing, empty or non-string version is no error:
// the configured version is returned in its place. A failed call still throws out of getJson.
QCoro::Task<QString> SubsonicApiClient::ping(SubsonicCallOptions options)
{
    const QJsonObject envelope = co_await getJson(SubsonicEndpoint::ping, {}, options);
    const QJsonValue version = envelope.value(QLatin1String("version"));
    if (version.isString() && !version.toString().isEmpty()) {
        co_return version.toString();
    }
    // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
    const QString configured = authConfig_.apiVersion;
    co_return configured;
}

QCoro::Task<Album> SubsonicApiClient::getAlbum(QString id, SubsonicCallOptions options)
{
    const QueryParams query1{{QStringLiteral("id"), id}};
    const QJsonObject envelope = co_await getJson(SubsonicEndpoint::getAlbum, query1,
                                                  options);
    QJsonObject album = requireSnapshot(envelope, QStringLiteral("album"));
    requireExplicitDetail(album, QStringLiteral("song"));
    // The server keeps the list under "song"; the checked copy goes in under "songs", replacing
    // whatever stood there. This has to come before the parse, because Album::fromJson is given
    // the changed object.
    album.insert(QLatin1String("songs"), jsonArrayOf(strictMapList(album.value(QLatin1String("song")))));
    co_return strictly("getAlbum", options_.logSink, [&album] { return Album::fromJson(album); });
}

// Works like getAlbum, with the "album" list stored again as "albums", but without the
// requireExplicitDetail check that the song lists of albums and playlists go through.
QCoro::Task<Artist> SubsonicApiClient::getArtist(QString id, SubsonicCallOptions options)
{
    const QueryParams query2{{QStringLiteral("id"), id}};
    const QJsonObject envelope =
        co_await getJson(SubsonicEndpoint::getArtist, query2, options);
    QJsonObject artist = requireSnapshot(envelope, QStringLiteral("artist"));
    artist.insert(QLatin1String("albums"), jsonArrayOf(strictMapList(artist.value(QLatin1String("album")))));
    co_return strictly("getArtist", options_.logSink, [&artist] { return Artist::fromJson(artist); });
}

// Where playlistFromWrite forgives a bad echo, this read refuses the whole playlist over one
// malformed entry, so that a shortened song list is not mistaken for the real one.
QCoro::Task<Playlist> SubsonicApiClient::getPlaylist(QString id, SubsonicCallOptions options)
{
    const QueryParams query3{{QStringLiteral("id"), id}};
    const QJsonObject envelope =
        co_await getJson(SubsonicEndpoint::getPlaylist, query3, options);
    QJsonObject playlist = requireSnapshot(envelope, QStringLiteral("playlist"));
    requireExplicitDetail(playlist, QStringLiteral("entry"));
    playlist.insert(QLatin1String("entries"), jsonArrayOf(strictMapList(playlist.value(QLatin1String("entry")))));
    co_return strictly("getPlaylist", options_.logSink, [&playlist] { return Playlist::fromJson(playlist); });
}

QCoro::Task<QList<Playlist>> SubsonicApiClient::getPlaylists(SubsonicCallOptions options)
{
    const QJsonObject envelope = co_await getJson(SubsonicEndpoint::getPlaylists, {}, options);
    const QJsonObject playlists = requireSnapshot(envelope, QStringLiteral("playlists"));
    const QList<QJsonObject> entries = strictMapList(playlists.value(QLatin1String("playlist")));
    co_return strictly("getPlaylists", options_.logSink, [&entries] {
        // No SkippedEntries is handed over, because a strict answer may not lose entries: a format
        // exception from the reader has to reach strictly.
        return readEntries<Playlist>(entries, "playlist", nullptr,
                                     [](const QJsonObject& entry) { return Playlist::fromJson(entry); });
    });
}

QCoro::Task<StarredContent> SubsonicApiClient::getStarred2(SubsonicCallOptions options)
{
    const QJsonObject envelope = co_await getJson(SubsonicEndpoint::getStarred2, {}, options);
    const QJsonObject starred = requireSnapshot(envelope, QStringLiteral("starred2"));
    const QList<QJsonObject> albums = strictMapList(starred.value(QLatin1String("album")));
    const QList<QJsonObject> artists = strictMapList(starred.value(QLatin1String("artist")));
    const QList<QJsonObject> songs = strictMapList(starred.value(QLatin1String("song")));
    co_return strictly("getStarred2", options_.logSink, [&] {
        // content lives inside the lambda, so a malformed record in one of the three lists
        // discards the albums, artists and songs read so far. The caller gets the complete set or
        // an exception.
        StarredContent content;
        for (const QJsonObject& entry : albums) {
            content.albums.append(Album::fromJson(entry));
        }
        for (const QJsonObject& entry : artists) {
            content.artists.append(Artist::fromJson(entry));
        }
        for (const QJsonObject& entry : songs) {
            content.songs.append(Song::fromJson(entry));
        }
        return content;
    });
}

// Fetches a single page. size and offset go out as given, without a range check here, and moving
// on is up to the caller: with a size of 100 the third page starts at offset 200.
QCoro::Task<QList<Album>> SubsonicApiClient::getAlbumList2(QString type, int size, int offset,
                                                           SubsonicCallOptions options)
{
    const QueryParams query4{{QStringLiteral("type"), type},
                                                   {QStringLiteral("size"), QString::number(size)},
                                                   {QStringLiteral("offset"), QString::number(offset)}};
    const QJsonObject envelope = co_await getJson(SubsonicEndpoint::getAlbumList2, query4,
                                                  options);
    const QJsonObject list = requireSnapshot(envelope, QStringLiteral("albumList2"));
    const QList<QJsonObject> entries = strictMapList(list.value(QLatin1String("album")));
    co_return strictly("getAlbumList2", options_.logSink, [&entries] {
        return readEntries<Album>(entries, "album", nullptr, [](const QJsonObject& entry) { return Album::fromJson(entry); });
    });
}

QCoro::Task<QList<Artist>> SubsonicApiClient::getArtists(SubsonicCallOptions options)
{
    const QJsonObject envelope = co_await getJson(SubsonicEndpoint::getArtists, {}, options);
    const QJsonObject artists = requireSnapshot(envelope, QStringLiteral("artists"));
    // Artists arrive grouped under index entries and are flattened in the order received: one
    // group with A and B followed by one with C gives A, B, C. The strict list reads sit inside
    // the lambda too, so a format exception from them is translated as well.
    co_return strictly("getArtists", options_.logSink, [&artists] {
        QList<Artist> out;
        for (const QJsonObject& index : strictMapList(artists.value(QLatin1String("index")))) {
            for (const QJsonObject& entry : strictMapList(index.value(QLatin1String("artist")))) {
                out.append(Artist::fromJson(entry));
            }
        }
        // Accepts an answer that lists its artists directly, without groups. This is read only
        // when the groups gave no artist, so an answer holding both forms does not list artists
        // twice.
        if (out.isEmpty()) {
            for (const QJsonObject& entry : strictMapList(artists.value(QLatin1String("artist")))) {
                out.append(Artist::fromJson(entry));
            }
        }
        return out;
    });
}

QCoro::Task<Indexes> SubsonicApiClient::getIndexes(std::optional<QDateTime> ifModifiedSince,
                                                   SubsonicCallOptions options)
{
    QueryParams query;
    // The parameter is left out altogether when no time is given. A given time goes out in
    // milliseconds since the epoch, so 1970-01-02 00:00 UTC becomes 86400000.
    if (ifModifiedSince) {
        query.append({QStringLiteral("ifModifiedSince"), QString::number(ifModifiedSince->toMSecsSinceEpoch())});
    }
    const QJsonObject envelope = co_await getJson(SubsonicEndpoint::getIndexes, query, options);
    // Unlike getArtists, this reading is lenient: bad entries are recorded and logged, and the
    // rest is still returned.
    SkippedEntries skipped(QStringLiteral("getIndexes"));
    Indexes indexes = indexesFromEnvelope(envelope, &skipped);
    reportSkipped(options_.logSink, skipped);
    co_return indexes;
}

QCoro::Task<ScanStatus> SubsonicApiClient::getScanStatus(SubsonicCallOptions options)
{
    const QJsonObject envelope = co_await getJson(SubsonicEndpoint::getScanStatus, {}, options);
    // An answer without a usable scanStatus object reaches ScanStatus::fromJson as an empty object
    // and is not refused here.
    co_return ScanStatus::fromJson(asMap(envelope.value(QLatin1String("scanStatus"))));
}

// Only songs can be paged: the artist and album offsets are fixed at 0. A caller that walks
// through songs by songOffset asks for the same first artists and albums each time unless it sets
// their counts to 0.
QCoro::Task<SearchResult3> SubsonicApiClient::search3(QString query, int artistCount, int albumCount, int songCount,
                                                      int songOffset, SubsonicCallOptions options)
{
    const QueryParams query5{{QStringLiteral("query"), query},
                                                   {QStringLiteral("artistCount"), QString::number(artistCount)},
                                                   {QStringLiteral("albumCount"), QString::number(albumCount)},
                                                   {QStringLiteral("songCount"), QString::number(songCount)},
                                                   {QStringLiteral("artistOffset"), QStringLiteral("0")},
                                                   {QStringLiteral("albumOffset"), QStringLiteral("0")},
                                                   {QStringLiteral("songOffset"), QString::number(songOffset)}};
    // The songs are read straight from the bytes (a sync reads thousands).
    std::optional<Search3Songs> songs;
    // The reader callback fills songs by reference. That works because songs lives in this
    // coroutine's frame, which stays in place while the call is suspended; it must therefore be
    // declared before the call.
    const QJsonObject envelope = co_await getJson(subsonicEndpointPath(SubsonicEndpoint::search3), query5, options,
                                                  [&songs](const QByteArray& body) -> std::optional<QJsonValue> {
                                                      std::optional<Search3Answer> answer = readSearch3Answer(body);
                                                      // When readSearch3Answer cannot handle the body,
                                                      // songs stays unset and the callback hands back no
                                                      // value either.
                                                      if (!answer) {
                                                          return std::nullopt;
                                                      }
                                                      songs = std::move(answer->songs);
                                                      return std::move(answer->body);
                                                  });
    SkippedEntries skipped(QStringLiteral("search3"));
    // The null pointer tells fromSearchResult that no songs were read ahead. The test is on
    // whether songs is set, so a direct read that found no songs still passes its pointer.
    SearchResult3 result = SearchResult3::fromSearchResult(asMap(envelope.value(QLatin1String("searchResult3"))),
                                                           &skipped, songs ? &*songs : nullptr);
    reportSkipped(options_.logSink, skipped);
    co_return result;
}

// Gives the song object as the server sent it, for callers that need the JSON itself; getSong
// parses the same object. Without a usable "song" the result is an empty object, not an exception.
QCoro::Task<QJsonObject> SubsonicApiClient::getSongJson(QString id, SubsonicCallOptions options)
{
    const QueryParams query6{{QStringLiteral("id"), id}};
    const QJsonObject envelope =
        co_await getJson(SubsonicEndpoint::getSong, query6, options);
    co_return asMap(envelope.value(QLatin1String("song")));
}

QCoro::Task<Song> SubsonicApiClient::getSong(QString id, SubsonicCallOptions options)
{
    const QJsonObject song = co_await getSongJson(id, options);
    // Not wrapped in strictly, so a format exception from Song::fromJson reaches the caller under
    // its own type.
    co_return Song::fromJson(song);
}

QCoro::Task<LyricsList> SubsonicApiClient::getLyrics(QString artist, QString title, SubsonicCallOptions options)
{
    const QueryParams query7{{QStringLiteral("artist"), artist}, {QStringLiteral("title"), title}};
    const QJsonObject envelope = co_await getJson(
        SubsonicEndpoint::getLyrics, query7,
        options);
    const QJsonObject lyrics = asMap(envelope.value(QLatin1String("lyrics")));
    // Two answer shapes are accepted. Without a filled "lyrics" object the "lyricsList" form is
    // read, as in getLyricsBySongId; otherwise just the plain text under "value" is taken.
    if (lyrics.isEmpty()) {
        SkippedEntries skipped(QStringLiteral("getLyrics"));
        LyricsList list = lyricsListOf(asMap(envelope.value(QLatin1String("lyricsList"))), &skipped);
        reportSkipped(options_.logSink, skipped);
        co_return list;
    }
    LyricsList list;
    const QJsonValue value = lyrics.value(QLatin1String("value"));
    // Lyrics without a text value give a list left at its defaults, so finding no lyrics does not
    // end in an exception.
    if (value.isString()) {
        list.value = value.toString();
    }
    co_return list;
}

QCoro::Task<LyricsList> SubsonicApiClient::getLyricsBySongId(QString id, SubsonicCallOptions options)
{
    const QueryParams query8{{QStringLiteral("id"), id}};
    const QJsonObject envelope =
        co_await getJson(SubsonicEndpoint::getLyricsBySongId, query8, options);
    SkippedEntries skipped(QStringLiteral("getLyricsBySongId"));
    LyricsList list = lyricsListOf(asMap(envelope.value(QLatin1String("lyricsList"))), &skipped);
    reportSkipped(options_.logSink, skipped);
    co_return list;
}

QCoro::Task<QList<Song>> SubsonicApiClient::getInstantMix(QString id, int count, SubsonicCallOptions options)
{
    const QueryParams query9{{QStringLiteral("id"), id}, {QStringLiteral("count"), QString::number(count)}};
    const QJsonObject envelope = co_await getJson(
        SubsonicEndpoint::getInstantMix, query9, options);
    co_return songsOf(asMap(envelope.value(QLatin1String("instantMix"))).value(QLatin1String("song")), "getInstantMix",
                      options_.logSink);
}

QCoro::Task<QList<Song>> SubsonicApiClient::getSimilarSongs(QString id, int count, SubsonicCallOptions options)
{
    const QueryParams query10{{QStringLiteral("id"), id}, {QStringLiteral("count"), QString::number(count)}};
    const QJsonObject envelope = co_await getJson(
        SubsonicEndpoint::getSimilarSongs, query10, options);
    co_return songsOf(asMap(envelope.value(QLatin1String("similarSongs"))).value(QLatin1String("song")),
                      "getSimilarSongs", options_.logSink);
}

// Prefers the sonicSimilarity extension and falls back to the generic endpoint. An error or an
// empty result from the extension leads to the second request, so one call may cost two round
// trips.
QCoro::Task<QList<Song>> SubsonicApiClient::getSimilarSongs2(QString id, int count, SubsonicCallOptions options)
{
    // The callback may be unset, and it is asked on each call, so a change in what the server
    // supports takes effect without building a new client.
    if (options_.readSupportsSonicSimilarity && options_.readSupportsSonicSimilarity()) {
        // Declared outside the try because the fallback request has to come after it: C++ does not
        // allow co_await inside a catch handler.
        std::optional<QList<Song>> sonic;
        try {
            sonic = co_await getSonicSimilarTracks(id, count, options);
        } catch (const std::exception& error) {
            // A cancelled call must stop here. Without this check the cancellation would count as
            // a failed extension and start the generic request.
            if (options.cancelToken && options.cancelToken->isCancelled()) {
                throw;
            }
            if (options_.logSink) {
                // Subsonic exceptions carry their text as a QString; other exceptions offer just
                // what(). The level is debug because the caller still gets an answer from the
                // generic endpoint.
                const auto* subsonic = dynamic_cast<const SubsonicException*>(&error);
                options_.logSink(SubsonicLogLevel::debug,
                                 QStringLiteral("sonicSimilarity unavailable, using generic: %1")
                                     .arg(subsonic ? subsonic->message() : QString::fromUtf8(error.what())));
            }
        }
        if (sonic && !sonic->isEmpty()) {
            co_return *sonic;
        }
    }
    const QueryParams query11{{QStringLiteral("id"), id}, {QStringLiteral("count"), QString::number(count)}};
    const QJsonObject envelope = co_await getJson(
        SubsonicEndpoint::getSimilarSongs2, query11, options);
    co_return songsOf(asMap(envelope.value(QLatin1String("similarSongs2"))).value(QLatin1String("song")),
                      "getSimilarSongs2", options_.logSink);
}

// Each match wraps its song in an "entry" object. The list can be shorter than count, or empty,
// once the song asked about and malformed matches are dropped; getSimilarSongs2 treats an empty
// list as a reason to fall back.
QCoro::Task<QList<Song>> SubsonicApiClient::getSonicSimilarTracks(QString id, int count, SubsonicCallOptions options)
{
    const QueryParams query12{{QStringLiteral("id"), id}, {QStringLiteral("count"), QString::number(count)}};
    const QJsonObject envelope = co_await getJson(
        SubsonicEndpoint::getSonicSimilarTracks, query12, options);
    QList<Song> songs;
    for (const QJsonObject& match : mapList(envelope.value(QLatin1String("sonicMatch")))) {
        try {
            Song song = Song::fromJson(asMap(match.value(QLatin1String("entry"))));
            // The server may name the requested song as its own match. For id "7" and matches "7",
            // "9" and "12" the result is "9" and "12".
            if (song.id != id) {
                songs.append(std::move(song));
            }
        } catch (const SubsonicException& error) {
            if (options_.logSink) {
                options_.logSink(SubsonicLogLevel::debug,
                                 QStringLiteral("sonicSimilarity: skipped a malformed match: %1").arg(error.message()));
            }
        }
    }
    co_return songs;
}

// Tries three endpoints in turn, asking each for 20 songs. Only a not-found error moves on to the
// next; another error ends the search, and an empty list counts as an answer.
QCoro::Task<QList<Song>> SubsonicApiClient::similarSongsOf(QString id, SubsonicCallOptions options)
{
    try {
        // The await has to happen inside the try, since the exception is thrown when the task is
        // awaited.
        co_return co_await getSimilarSongs2(id, 20, options);
    } catch (const SubsonicNotFoundException&) {
    }
    try {
        co_return co_await getSimilarSongs(id, 20, options);
    } catch (const SubsonicNotFoundException&) {
    }
    // Nothing is caught around the last attempt, so its not-found error is what the caller sees
    // when all three are missing.
    co_return co_await getInstantMix(id, 20, options);
}

// Describes how sendChange can look at an item after a change: the endpoint, the id parameter and
// its value, the key of the item in the envelope, and the test to run on it. holds answers true or
// false, or no value when the item gives no sign either way. An item type other than "album" or
// "artist" is read as a song.
SubsonicApiClient::ChangeReadBack SubsonicApiClient::annotationReadBack(const QString& id, const QString& itemType,
                                                                       std::function<std::optional<bool>(const QJsonObject&)> holds)
{
    if (itemType == QLatin1String("album")) {
        return {SubsonicEndpoint::getAlbum, QStringLiteral("id"), id, QStringLiteral("album"), std::move(holds)};
    }
    if (itemType == QLatin1String("artist")) {
        return {SubsonicEndpoint::getArtist, QStringLiteral("id"), id, QStringLiteral("artist"), std::move(holds)};
    }
    return {SubsonicEndpoint::getSong, QStringLiteral("id"), id, QStringLiteral("song"), std::move(holds)};
}

// Sends a change and settles doubtful outcomes by reading the item back. If the item shows the
// change, the call succeeds. If it does not and the write's outcome was unknown, a
// SubsonicConnectionException says so. In the remaining cases the first exception is thrown again.
// Without a readBack, errors go straight to the caller.
QCoro::Task<void> SubsonicApiClient::sendChange(SubsonicEndpoint endpoint, QueryParams query,
                                                SubsonicCallOptions options, std::optional<ChangeReadBack> readBack)
{
    // Keeps the first exception, with its type, beyond its handler. The read-back needs co_await,
    // which is not allowed inside a catch block, so the handlers note what happened and the work
    // follows below.
    std::exception_ptr lost;
    bool refused = false;
    try {
        co_await getJson(endpoint, std::move(query), options);
        co_return;
    } catch (const SubsonicWriteOutcomeUnknownException&) {
        if (!readBack) {
            throw;
        }
        lost = std::current_exception();
    } catch (const SubsonicGenericException& e) {
        // A server that refuses a change it holds already ("already
        // starred") has the state asked for; only the read-back tells.
        if (!readBack || e.httpStatus()) {
            throw;
        }
        lost = std::current_exception();
        refused = true;
    }
    // Three states: made, not made, and unset for not known. It stays unset when the read fails,
    // when the item is missing or when holds gives no verdict.
    std::optional<bool> made;
    try {
        const QueryParams read{{readBack->idKey, readBack->id}};
        const QJsonObject envelope = co_await getJson(readBack->endpoint, read, options);
        const QJsonObject item = asMap(envelope.value(readBack->objectKey));
        if (!item.isEmpty()) {
            made = readBack->holds(item);
        }
    } catch (const std::exception&) {
        // Unreadable now: the outcome stays open.
    }
    // The comparison with true is deliberate: testing made alone would ask whether it holds a
    // value and would take false for success. An unset made equals neither true nor false.
    if (made == true) {
        co_return;
    }
    // After a refusal the server did answer, so its own error is more accurate than this one and
    // is rethrown below.
    if (made == false && !refused) {
        throw SubsonicConnectionException(QStringLiteral("The server did not answer and has not made the change."));
    }
    std::rethrow_exception(lost);
}

namespace {

// Decides from the "starred" text, not from the mere presence of the key. A missing, non-string or
// blank value means not starred, and so does a date that isNeverStarredTime recognises.
bool isStarred(const QJsonObject& item)
{
    const QJsonValue starred = item.value(QLatin1String("starred"));
    if (!starred.isString() || starred.toString().trimmed().isEmpty()) {
        return false;
    }
    const std::optional<QDateTime> time = model::parseIsoDate(starred.toString());
    // Text that cannot be read as a date still counts as starred. The first test also guards the
    // dereference of time.
    return !time || !model::isNeverStarredTime(*time);
}

} // namespace

QCoro::Task<void> SubsonicApiClient::star(QString id, QString itemType, SubsonicCallOptions options)
{
    const QueryParams query13{{annotationIdParameter(itemType), id}};
    // The name of the id parameter depends on the item type, while the read-back uses plain "id"
    // for all types. isStarred gives a definite yes or no here, so a readable item settles the
    // outcome.
    co_await sendChange(SubsonicEndpoint::star, query13, options, annotationReadBack(id, itemType, isStarred));
}

QCoro::Task<void> SubsonicApiClient::unstar(QString id, QString itemType, SubsonicCallOptions options)
{
    const QueryParams query14{{annotationIdParameter(itemType), id}};
    // The opposite test to star: an item read back without a "starred" value confirms the change.
    co_await sendChange(SubsonicEndpoint::unstar, query14, options,
                        annotationReadBack(id, itemType, [](const QJsonObject& item) { return !isStarred(item); }));
}

// Takes the item type just for the read-back; the request sends the same "id" parameter for songs,
// albums and artists.
QCoro::Task<void> SubsonicApiClient::setRating(QString id, int rating, SubsonicCallOptions options, QString itemType)
{
    const QueryParams query15{{QStringLiteral("id"), id}, {QStringLiteral("rating"), QString::number(rating)}};
    // Must follow the same rule as annotationReadBack, where a type that is neither album nor
    // artist is read as a song.
    const bool song = itemType != QLatin1String("album") && itemType != QLatin1String("artist");
    co_await sendChange(SubsonicEndpoint::setRating, query15, options,
                        annotationReadBack(id, itemType, [rating, song](const QJsonObject& item) -> std::optional<bool> {
                            const std::optional<int> shown = intValueOf(item.value(QLatin1String("userRating")));
                            if (!shown && !song && rating != 0) {
                                // Some servers show no rating on albums at all: no sign either way.
                                return std::nullopt;
                            }
                            // A missing rating counts as 0. After rating a song 4, no userRating
                            // gives 0 == 4, so the change was not made; after setting 0 it gives
                            // true. For an album, the missing value with rating 4 was left
                            // undecided above.
                            return shown.value_or(0) == rating;
                        }));
}

// Calls getJson directly, without a read-back, so an unknown outcome reaches the caller as it is.
// The time goes out in milliseconds since the epoch for both values of submission.
QCoro::Task<void> SubsonicApiClient::scrobble(QString id, bool submission, QDateTime time, SubsonicCallOptions options)
{
    const QueryParams query16{{QStringLiteral("id"), id},
                      {QStringLiteral("submission"), boolText(submission)},
                      {QStringLiteral("time"), QString::number(time.toMSecsSinceEpoch())}};
    co_await getJson(SubsonicEndpoint::scrobble, query16,
                     options);
}

QCoro::Task<AlbumInfo> SubsonicApiClient::getAlbumInfo2(QString id, SubsonicCallOptions options)
{
    const QueryParams query17{{QStringLiteral("id"), id}};
    const QJsonObject envelope =
        co_await getJson(SubsonicEndpoint::getAlbumInfo2, query17, options);
    co_return albumInfoFromEnvelope(envelope);
}

QCoro::Task<ArtistInfo> SubsonicApiClient::getArtistInfo2(QString id, SubsonicCallOptions options)
{
    const QueryParams query18{{QStringLiteral("id"), id}};
    const QJsonObject envelope =
        co_await getJson(SubsonicEndpoint::getArtistInfo2, query18, options);
    const QJsonObject info = asMap(envelope.value(QLatin1String("artistInfo2")));
    const AlbumInfo texts = AlbumInfo::fromJson(info); // the shared optional-text keys
    // The fields are carried over by hand from the AlbumInfo reading, so another shared key has to
    // be copied here too before it shows up. The biography is read separately from the same
    // object.
    ArtistInfo result;
    result.biography = model::optionalText(info, "biography");
    result.musicBrainzId = texts.musicBrainzId;
    result.lastFmUrl = texts.lastFmUrl;
    result.smallImageUrl = texts.smallImageUrl;
    result.mediumImageUrl = texts.mediumImageUrl;
    result.largeImageUrl = texts.largeImageUrl;
    SkippedEntries skipped(QStringLiteral("getArtistInfo2"));
    result.similarArtists = similarArtistsOf(info.value(QLatin1String("similarArtist")), &skipped);
    reportSkipped(options_.logSink, skipped);
    co_return result;
}

QCoro::Task<ServerCapabilities> SubsonicApiClient::getOpenSubsonicExtensions(SubsonicCallOptions options)
{
    const QJsonObject envelope = co_await getJson(SubsonicEndpoint::getOpenSubsonicExtensions, {}, options);
    QJsonValue value = envelope.value(QLatin1String("openSubsonicExtensions"));
    // The extensions come either as a bare array or as an object holding "openSubsonicExtension";
    // both end up in value for the single read below.
    if (!value.isArray()) {
        value = asMap(value).value(QLatin1String("openSubsonicExtension"));
    }
    ServerCapabilities capabilities;
    SkippedEntries skipped(QStringLiteral("getOpenSubsonicExtensions"));
    capabilities.extensions = readEntries<OpenSubsonicExtension>(mapList(value), "extension", &skipped,
                                                                 [](const QJsonObject& entry) {
                                                                     return extensionFromJson(entry);
                                                                 });
    reportSkipped(options_.logSink, skipped);
    co_return capabilities;
}

QCoro::Task<Playlist> SubsonicApiClient::createPlaylist(QString name, QStringList songIds, SubsonicCallOptions options)
{
    QueryParams query{{QStringLiteral("name"), name}};
    // One songId pair per song. QueryParams is an ordered list, so the song order and repeated
    // songs are kept.
    for (const QString& songId : songIds) {
        query.append({QStringLiteral("songId"), songId});
    }
    const QJsonObject envelope =
        co_await getJson(SubsonicEndpoint::createPlaylist, query, noRetry(options));
    // If the echo tells no id, the playlist carries the id "created". That text comes from this
    // client, so it cannot be used to address the playlist on the server.
    co_return playlistFromWrite(envelope, QStringLiteral("created"), name, "createPlaylist", options_.logSink);
}

// Uses the createPlaylist endpoint with a playlistId in place of a name, which sets the songs of
// an existing playlist. songIds is the complete new list, not an addition. noRetry is not applied:
// sending the same list again would not create a second playlist.
QCoro::Task<void> SubsonicApiClient::replacePlaylistSongs(QString playlistId, QStringList songIds,
                                                          SubsonicCallOptions options)
{
    QueryParams query{{QStringLiteral("playlistId"), playlistId}};
    for (const QString& songId : songIds) {
        query.append({QStringLiteral("songId"), songId});
    }
    co_await getJson(SubsonicEndpoint::createPlaylist, query, options);
}

// Songs are added by id but removed by position, which tells apart two copies of the same song. An
// unset name is left out of the request, while a name that is set but empty is still sent.
QCoro::Task<Playlist> SubsonicApiClient::updatePlaylist(QString playlistId, std::optional<QString> name,
                                                        QStringList songIdsToAdd, QList<int> songIndexesToRemove,
                                                        SubsonicCallOptions options)
{
    QueryParams query{{QStringLiteral("playlistId"), playlistId}};
    if (name) {
        query.append({QStringLiteral("name"), *name});
    }
    for (const QString& songId : songIdsToAdd) {
        query.append({QStringLiteral("songIdToAdd"), songId});
    }
    for (int index : songIndexesToRemove) {
        query.append({QStringLiteral("songIndexToRemove"), QString::number(index)});
    }
    const QJsonObject envelope =
        co_await getJson(SubsonicEndpoint::updatePlaylist, query, options);
    // The id is known here, so a poor echo still gives a playlist with the right id. The name
    // falls back to the literal "playlist" when no new one was asked for.
    co_return playlistFromWrite(envelope, playlistId, name.value_or(QStringLiteral("playlist")), "updatePlaylist",
                                 options_.logSink);
}

QCoro::Task<void> SubsonicApiClient::deletePlaylist(QString id, SubsonicCallOptions options)
{
    const QueryParams query19{{QStringLiteral("id"), id}};
    co_await getJson(SubsonicEndpoint::deletePlaylist, query19, options);
}

QCoro::Task<QList<InternetRadioStation>> SubsonicApiClient::getInternetRadioStations(SubsonicCallOptions options)
{
    const QJsonObject envelope = co_await getJson(SubsonicEndpoint::getInternetRadioStations, {}, options);
    QList<InternetRadioStation> stations;
    const QJsonObject list = asMap(envelope.value(QLatin1String("internetRadioStations")));
    // A station without its texts is left out; a value of another type fails
    // the whole answer.
    for (const QJsonObject& entry : mapList(list.value(QLatin1String("internetRadioStation")))) {
        // No SkippedEntries is involved, so a station left out here leaves no trace in the log.
        if (std::optional<InternetRadioStation> station = radioStationFromJson(entry)) {
            stations.append(std::move(*station));
        }
    }
    co_return stations;
}

QCoro::Task<void> SubsonicApiClient::createInternetRadioStation(QString name, QString streamUrl,
                                                                std::optional<QString> homePageUrl,
                                                                SubsonicCallOptions options)
{
    QueryParams query{{QStringLiteral("name"), name}, {QStringLiteral("streamUrl"), streamUrl}};
    // An unset home page is left out on creation, whereas updateInternetRadioStation sends the
    // parameter in any case.
    if (homePageUrl) {
        query.append({QStringLiteral("homepageUrl"), *homePageUrl});
    }
    co_await getJson(SubsonicEndpoint::createInternetRadioStation, query, noRetry(options));
}

QCoro::Task<void> SubsonicApiClient::updateInternetRadioStation(QString id, QString name, QString streamUrl,
                                                                std::optional<QString> homePageUrl,
                                                                SubsonicCallOptions options)
{
    // All four values go out each time, so the caller has to pass the current name and stream
    // address even when just one of them changes. An unset home page is sent as an empty value.
    const QueryParams query20{{QStringLiteral("id"), id},
                      {QStringLiteral("name"), name},
                      {QStringLiteral("streamUrl"), streamUrl},
                      {QStringLiteral("homepageUrl"), homePageUrl.value_or(QString())}};
    co_await getJson(SubsonicEndpoint::updateInternetRadioStation, query20,
                     options);
}

QCoro::Task<void> SubsonicApiClient::deleteInternetRadioStation(QString id, SubsonicCallOptions options)
{
    const QueryParams query21{{QStringLiteral("id"), id}};
    co_await getJson(SubsonicEndpoint::deleteInternetRadioStation, query21,
                     options);
}

// A failed getUser call throws and is not turned into false, so callers can tell a user without
// the role from a question that got no answer.
QCoro::Task<bool> SubsonicApiClient::isAdminUser(QString username, SubsonicCallOptions options)
{
    const QueryParams query22{{QStringLiteral("username"), username}};
    const QJsonObject envelope = co_await getJson(SubsonicEndpoint::getUser, query22, options);
    co_return adminRoleOf(envelope);
}

} // namespace tarlo
