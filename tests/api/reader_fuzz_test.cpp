// Server answers, bent out of shape, through every reader. This binary is
// built with AddressSanitizer and UndefinedBehaviorSanitizer (with
// float-cast-overflow), so an out-of-range cast or a bad access in a reader
// ends the run; the checks below only say which failures a reader may raise.

#include "api/models/deezer_models.h"
#include "api/models/listenbrainz_models.h"
#include "api/models/lyrics_models.h"
#include "api/response_readers.h"
#include "api/search_result3.h"
#include "api/subsonic_api_client.h"
#include "api/subsonic_exception.h"
#include "database/tables/songs_table.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

using namespace tarlo;

namespace {

// splitmix64: the same cases on every machine and standard library.
class Generator {
public:
    explicit Generator(std::uint64_t seed)
        : state_(seed)
    {
    }
    std::uint64_t next()
    {
        // Unsigned arithmetic wraps by definition, so neither the addition nor the multiplications
        // below trip the sanitizers.
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Gives 0 up to bound - 1. The bound must be above zero, since a zero would divide by zero;
    // callers that draw from a size have to make sure of it. The remainder is slightly uneven,
    // which does not matter for picking test cases.
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }
    // The draw is 0 to 99, so 0 percent never hits and 100 percent always does.
    bool chance(int percent) { return below(100) < percent; }

private:
    std::uint64_t state_;
};

// Reports a seed that is not a JSON object. Without the check a typo would turn the seed into an
// empty object, and the test would go on passing while covering nothing.
QJsonObject parsed(const char* text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text));
    EXPECT_TRUE(document.isObject()) << text;
    return document.object();
}

// Shapes as servers send them, one per reader family.
QList<QJsonObject> seeds()
{
    // Reused inside the album, playlist and search seeds, so that song readers are also reached
    // through lists. The genres mix an object, a string, a null and a number on purpose, since a
    // list need not hold one kind only.
    const char* song = R"({"id":"s1","title":"T &amp; U","album":"A","albumId":"al1","artist":"R","artistId":"ar1",
        "track":3,"discNumber":1,"year":1999,"duration":200,"bitRate":320,"samplingRate":44100,"sampleRate":48000,
        "contentType":"audio/flac","suffix":"flac","size":1234567,"coverArt":"c1","starred":"2026-01-02T03:04:05Z",
        "musicBrainzId":"mb","userRating":4,"playCount":7,"created":"2025-01-01T00:00:00.123456Z",
        "isExternal":false,"replayGain":{"trackGain":-6.5,"albumGain":-7,"trackPeak":0.9,"albumPeak":1},
        "genres":[{"name":"Rock"},"Pop",null,3],"genre":"Jazz"})";
    const QByteArray songText(song);
    // Where texts are joined, the pointer from constData() belongs to a temporary that lives until
    // the end of the full expression, so it is still valid while parsed() reads it. Lists such as
    // song and songs appear side by side to reach both names.
    QList<QJsonObject> list{
        parsed(song),
        parsed(QByteArray(R"({"id":"al1","name":"N","artist":"R","artistId":"ar1","artists":[{"id":"ar1","name":"R"}],
            "songCount":1,"duration":200,"year":1999,"coverArt":"c","starred":"2026-01-02T03:04:05Z","userRating":5,
            "playCount":2,"isExternal":true,"musicBrainzId":"m","created":"2025-01-01T00:00:00Z","song":[)" +
                      songText + R"(],"songs":[)" + songText + "]}")
                   .constData()),
        parsed(R"({"id":"ar1","name":"R","albumCount":2,"coverArt":"c","starred":"2026-01-02T03:04:05Z",
            "isExternal":false,"musicBrainzId":"m","album":[{"id":"al1","name":"N"}],"albums":[{"id":"al2","name":"M"}]})"),
        parsed(QByteArray(R"({"id":"p1","name":"P","songCount":1,"duration":9,"owner":"o","public":true,"readonly":false,
            "coverArt":"c","comment":"x","changed":"2026-01-02T03:04:05Z","entry":[)" +
                          songText + R"(],"entries":[)" + songText + "]}")
                   .constData()),
        parsed(R"({"status":"ok","version":"1.16.1","indexes":{"lastModified":1700000000000,"ignoredArticles":"The",
            "index":[{"name":"A","artist":[{"id":"1","name":"Abba","albumCount":3}]},{"name":"B","artist":{"id":"2","name":"Beck"}}],
            "shortcut":[{"id":"3","name":"S"}],"child":[{"id":"f","title":"Loose","isDir":false},{"id":"4","name":"C"}]}})"),
        parsed(QByteArray(R"({"searchResult3":{"artist":[{"id":"1","name":"A"}],"album":[{"id":"2","name":"B","songCount":1}],
            "song":[)" + songText +
                          "]}}")
                   .constData()),
        parsed(R"({"lyricsList":{"structuredLyrics":[{"lang":"en","synced":true,"offset":-100,"displayArtist":"A",
            "displayTitle":"T","line":[{"start":1000.7,"value":"Hi"},{"value":"no start"}]}]},
            "lyrics":{"artist":"A","title":"T","value":"la la"}})"),
        parsed(R"({"scanStatus":{"scanning":true,"count":12,"lastScan":"2026-01-02T03:04:05Z"}})"),
        parsed(R"({"openSubsonicExtensions":[{"name":"sonicSimilarity","versions":[1,2]},{"name":"x","versions":["3"]}],
            "extensions":[{"name":"transcodeOffset","versions":[1]}]})"),
        parsed(R"({"internetRadioStations":{"internetRadioStation":[{"id":"r","name":"R","streamUrl":"http://s","homePageUrl":"http://h"},
            {"id":"q","name":"Q","url":"http://u"}]}})"),
        parsed(R"({"albumInfo":{"notes":"n","musicBrainzId":"m","lastFmUrl":"http://l","smallImageUrl":"http://s",
            "mediumImageUrl":"http://m","largeImageUrl":"http://g"},"albumInfo2":{"notes":"o"}})"),
        parsed(R"({"artistInfo2":{"biography":"b","similarArtist":[{"id":"1","name":"A"},{"id":"1","name":"B"}]},
            "user":{"username":"u","adminRole":"true"}})"),
        parsed(R"({"subsonic-response":{"status":"failed","version":"1.16.1","error":{"code":40,"message":"Wrong"}}})"),
        parsed(R"({"subsonic-response":{"status":"ok","type":"navidrome","serverVersion":"0.53","openSubsonic":true,
            "album":{"id":"a","name":"N","songCount":0}}})"),
        parsed(R"({"playlists":[{"playlist":{"identifier":"https://listenbrainz.org/playlist/8a2d3f4e-1b2c-4d5e-8f90-123456789abc",
            "title":"Weekly","creator":"me","date":"2026-01-02T03:04:05Z","extension":{"https://musicbrainz.org/doc/jspf#playlist":
            {"public":true,"additional_metadata":{"algorithm_metadata":{"source_patch":"weekly"}}}},
            "track":[{"title":"T","creator":"C","duration":1234.5,"identifier":["https://musicbrainz.org/recording/11111111-2222-3333-4444-555555555555"],
            "extension":{"https://musicbrainz.org/doc/jspf#track":{"additional_metadata":{"duration":3.5,"caa_id":7}}}}]}}]})"),
        parsed(R"({"id":123,"title":"T","name":"N","duration":200,"rank":5,"bpm":120.5,"preview":"http://p",
            "link":"http://l","artist":{"id":9,"name":"A","picture_medium":"http://x"},
            "album":{"id":8,"title":"B","cover_medium":"http://c"},"nb_fan":1e9})"),
    };
    return list;
}

// Values that break a reader that assumes too much.
QJsonValue oddValue(Generator& random)
{
    // Many of these sit just past the edge of an integer type: 9223372036854775808 is one more
    // than a signed 64-bit integer holds, -9223372036854777856 is the next double below its
    // minimum, and 2147483648 and -2147483649 do the same for 32 bits. The rest are fractions,
    // zeros and sizes that only a double can hold.
    static const double numbers[] = {1e308,  -1e308, 9223372036854775808.0, -9223372036854777856.0, 9.2e18,
                                     1e19,   -3e9,   2147483648.0,          -2147483649.0,          0.5,
                                     -0.0,   -1,     0,                     4294967296.0,           1e-300};
    // The draw is 0 to 8, so the default branch is the ninth case and as likely as the others.
    switch (random.below(9)) {
    case 0:
        return numbers[random.below(static_cast<int>(std::size(numbers)))];
    case 1:
        return QStringLiteral("1e300");
    case 2:
        // Either a boolean written as text or a null QString, which becomes an empty JSON string.
        return random.chance(50) ? QStringLiteral("true") : QString();
    case 3:
        // Twenty digits, too many for any 64-bit integer, so a reader that turns text into numbers
        // must notice the overflow.
        return QStringLiteral("99999999999999999999");
    case 4:
        return random.chance(50);
    case 5:
        return QJsonValue(QJsonValue::Null);
    case 6:
        return QJsonArray();
    case 7:
        return QJsonObject();
    default:
        // Entities for a reader that decodes them: the first is one past the last Unicode code
        // point, the second is a zero character, and the bytes at the end are the replacement
        // character.
        return QStringLiteral("&#x110000;&#0;&amp;&lt;\xef\xbf\xbd");
    }
}

// Wraps the value depth times: with depth 2 it becomes [[v]] or {"song":{"song":v}}. The key is
// song so that readers looking for that member follow the chain down.
QJsonValue nested(QJsonValue value, int depth, bool asArrays)
{
    for (int i = 0; i < depth; ++i) {
        if (asArrays) {
            value = QJsonArray{value};
        } else {
            value = QJsonObject{{QStringLiteral("song"), value}};
        }
    }
    return value;
}

// One mutation per visited member: a swapped type, a removed key, a list
// where an object was, an object where a list was, or deep nesting.
QJsonValue mutate(const QJsonValue& value, Generator& random, int depth)
{
    // Bounds the recursion; anything deeper is returned as it is.
    if (depth > 12) {
        return value;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        // The key list is taken before the loop, as the loop removes and replaces members.
        const QStringList keys = object.keys();
        for (const QString& key : keys) {
            // A single draw decides for the member: 0-7 removes it, 8-17 swaps the value, 18-20
            // doubles it into a list, 21-22 nests it, and the remaining 77 of 100 go down into it.
            // Most of the document therefore keeps its shape, and damage deep inside is still
            // reached by the readers.
            const int pick = random.below(100);
            if (pick < 8) {
                object.remove(key);
            } else if (pick < 18) {
                object.insert(key, oddValue(random));
            } else if (pick < 21) {
                // Two equal entries, so a reader also meets duplicate ids where it expected one
                // object or value.
                object.insert(key, QJsonArray{object.value(key), object.value(key)});
            } else if (pick < 23) {
                // Between 40 and 239 levels, far more than a real answer has.
                object.insert(key, nested(object.value(key), 40 + random.below(200), random.chance(50)));
            } else {
                object.insert(key, mutate(object.value(key), random, depth + 1));
            }
        }
        // May add a song to an object that never had one, or overwrite the one it had, at any
        // level.
        if (random.chance(5)) {
            object.insert(QStringLiteral("song"), oddValue(random));
        }
        return object;
    }
    if (value.isArray()) {
        // Elements are mutated but not removed, so a list keeps its length at this step.
        QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            array[i] = mutate(array.at(i), random, depth + 1);
        }
        if (random.chance(10)) {
            array.append(oddValue(random));
        }
        // Returns the first element in place of the list, the way some servers send a list of one.
        // The check for an empty list must stay, as first() needs an element.
        if (random.chance(10) && !array.isEmpty()) {
            return array.first();
        }
        return array;
    }
    // Plain values are reached here from their object or list, so this chance comes on top of the
    // swap made there.
    return random.chance(15) ? oddValue(random) : value;
}

// Runs a reader that may refuse the input only with a Subsonic failure.
void strict(const char* reader, const std::function<void()>& read)
{
    // Handlers are tried in order, so a SubsonicException is accepted before the general handler
    // can report it. A report does not stop the test: the remaining readers still run on the same
    // document, and the caller checks for failures afterwards.
    try {
        read();
    } catch (const SubsonicException&) {
    } catch (const std::exception& error) {
        ADD_FAILURE() << reader << " threw " << error.what();
    }
}

// Runs a reader that must take anything.
void lenient(const char* reader, const std::function<void()>& read)
{
    // Has no handler that accepts a failure, so whatever arrives as a std::exception is reported.
    try {
        read();
    } catch (const std::exception& error) {
        ADD_FAILURE() << reader << " threw " << error.what();
    }
}

// Sends a record that was read from bent input through its writer, its printer and its hash,
// because a bad value may do harm only when it is used. The results are dropped; running the calls
// under the sanitizers is the test.
template <typename Record>
void useRecord(const Record& record)
{
    (void)record.toJson();
    (void)record.toString();
    (void)record.hash();
}

// Gives the document to all the readers, whatever its kind, so a song also passes through the
// playlist and index readers. It then calls itself for members that are objects, which brings
// inner records such as an album's artist or an envelope's content before the readers directly.
void readEverything(const QJsonObject& doc, int depth = 0)
{
    strict("Song", [&] {
        // The song also goes on to its table forms, where numbers and dates are converted once
        // more.
        const Song song = Song::fromJson(doc);
        useRecord(song);
        (void)song.toTableData().toJson();
        (void)song.toSongsCompanion(QStringLiteral("rec")).toColumns();
    });
    strict("Album", [&] { useRecord(Album::fromJson(doc)); });
    strict("Artist", [&] { useRecord(Artist::fromJson(doc)); });
    strict("Playlist", [&] { useRecord(Playlist::fromJson(doc)); });
    strict("ReplayGain", [&] { useRecord(ReplayGain::fromJson(doc)); });
    strict("Indexes", [&] { useRecord(Indexes::fromJson(doc)); });
    strict("IndexesIndex", [&] { useRecord(IndexesIndex::fromJson(doc)); });
    strict("ScanStatus", [&] { (void)ScanStatus::fromJson(doc); });
    strict("AlbumInfo", [&] { useRecord(AlbumInfo::fromJson(doc)); });
    strict("OpenSubsonicExtension", [&] { useRecord(OpenSubsonicExtension::fromJson(doc)); });
    strict("ServerCapabilities", [&] { (void)ServerCapabilities::fromJson(doc).toJson(); });
    strict("LyricsList", [&] { (void)LyricsList::fromJson(doc); });
    strict("SearchResult3", [&] { (void)SearchResult3::fromSearchResult(doc); });
    strict("artistRef", [&] { (void)artistRefFromJson(doc); });

    // These readers take a single value or a key, so each member of the document is tried in turn,
    // also those whose type does not suit the reader.
    for (const QString& key : doc.keys()) {
        const QJsonValue value = doc.value(key);
        lenient("mapList", [&] { (void)mapList(value); });
        lenient("asMap", [&] { (void)asMap(value); });
        lenient("intValueOf", [&] { (void)intValueOf(value); });
        strict("strictMapList", [&] { (void)strictMapList(value); });
        strict("requireSnapshot", [&] { (void)requireSnapshot(doc, key); });
        strict("requireExplicitDetail", [&] { requireExplicitDetail(doc, key); });
        strict("similarArtistsOf", [&] { (void)similarArtistsOf(value); });
        // The outermost call has depth 0, so at most four levels are read. Each level runs the
        // full set of readers, and without the limit the deeply nested cases would take far too
        // long.
        if (value.isObject() && depth < 3) {
            readEverything(value.toObject(), depth + 1);
        }
    }
    strict("extensionFromJson", [&] { (void)extensionFromJson(doc); });
    strict("radioStationFromJson", [&] { (void)radioStationFromJson(doc); });
    strict("albumInfoFromEnvelope", [&] { (void)albumInfoFromEnvelope(doc); });
    strict("indexesFromEnvelope", [&] { (void)indexesFromEnvelope(doc); });
    lenient("adminRoleOf", [&] { (void)adminRoleOf(doc); });
    strict("unwrapEnvelope", [&] { (void)SubsonicApiClient::unwrapEnvelope(doc); });
    lenient("readServerFingerprint", [&] { (void)SubsonicApiClient::readServerFingerprint(doc); });
    // The key is often missing here, so the reader is also run on what asMap makes of an absent
    // value.
    lenient("readServerFingerprint (envelope)", [&] {
        (void)SubsonicApiClient::readServerFingerprint(asMap(doc.value(QLatin1String("subsonic-response"))));
    });

    lenient("parseListenBrainzPlaylists", [&] {
        // The object goes in as a value, since this parser also has to judge shapes that are not
        // playlists.
        for (const ListenBrainzPlaylist& playlist : parseListenBrainzPlaylists(QJsonValue(doc))) {
            for (const ListenBrainzPlaylistTrack& track : playlist.tracks) {
                (void)track.toJson();
            }
        }
    });
    // Reads and writes in one go, so what was accepted must also be writable.
    lenient("ListenBrainzPlaylistTrack", [&] { (void)ListenBrainzPlaylistTrack::fromJson(doc).toJson(); });
    lenient("DeezerTrack", [&] { (void)DeezerTrack::fromJson(doc).toJson(); });
    lenient("DeezerAlbum", [&] { (void)DeezerAlbum::fromJson(doc); });
    lenient("DeezerArtist", [&] { (void)DeezerArtist::fromJson(doc); });
}

// The same document as an HTTP error body and as a ping answer.
// A search3 answer as the client reads it, through the one-pass reader when
// `onePass`, else through Qt's JSON: the records, or the failure.
std::string search3Reading(const QByteArray& body, bool onePass)
{
    // Turns each outcome into text, be it records, a refusal or no JSON at all, so that two ways
    // of reading can be compared with a single string check. Exceptions that are not
    // SubsonicException leave the function and are reported by the caller's lenient().
    try {
        std::optional<QJsonValue> value;
        std::optional<Search3Songs> songs;
        if (onePass) {
            std::optional<Search3Answer> answer = readSearch3Answer(body);
            // Both parts are moved out because the answer ends with this block, while the body and
            // the songs are needed below.
            if (answer) {
                value = std::move(answer->body);
                songs = std::move(answer->songs);
            }
        } else {
            value = parseResponseBody(body);
        }
        if (!value) {
            // Both ways must agree on this as well: a body that only one of them takes for JSON
            // makes the strings differ.
            return "no JSON";
        }
        const QJsonObject envelope = SubsonicApiClient::unwrapEnvelope(*value);
        SkippedEntries skipped(QStringLiteral("search3"));
        // The one-pass reader has already read the songs, so they are handed over by pointer and
        // must outlive this call. A null pointer leaves the songs to be read from the JSON.
        // Skipped entries are counted in both cases, and the count is part of the text, so
        // dropping a different entry shows up too.
        const SearchResult3 result = SearchResult3::fromSearchResult(
            asMap(envelope.value(QLatin1String("searchResult3"))), &skipped, songs ? &*songs : nullptr);
        return dumpOrderedJsonUtf8(result.toJson()) + " skipped " + std::to_string(skipped.count()) + " " +
               skipped.summary().value_or(QStringLiteral("-")).toStdString();
    } catch (const SubsonicException& error) {
        // Type and message are both compared, so the two ways must fail for the same reason and
        // not merely both fail.
        return std::string(error.typeName()) + ": " + error.message().toStdString();
    }
}

void expectSameSearch3Reading(const QByteArray& body)
{
    // Stay empty if a reading throws something unexpected; lenient() has then already reported it.
    std::string onePass;
    std::string general;
    lenient("readSearch3Answer", [&] { onePass = search3Reading(body, true); });
    lenient("parseResponseBody", [&] { general = search3Reading(body, false); });
    // The body is cut to 2000 bytes in the message, as some of the nested ones are very long.
    EXPECT_EQ(onePass, general) << body.left(2000).toStdString();
}

void readAsBody(const QByteArray& body)
{
    // Damaged bodies are compared as well, so the one-pass reader may be neither more nor less
    // tolerant than the general one.
    expectSameSearch3Reading(body);
    lenient("parseResponseBody", [&] {
        const auto value = parseResponseBody(body);
        // A body that is no JSON gives no value, which is a valid outcome here. Only the envelope
        // check may refuse with a Subsonic failure; the parsing itself may not.
        if (value) {
            strict("unwrapEnvelope", [&] { (void)SubsonicApiClient::unwrapEnvelope(*value); });
        }
    });
    SubsonicTransportFailure failure;
    failure.kind = TransportFailureKind::badResponse;
    SubsonicHttpResponse response;
    // An error status with a body leads the mapping to a body that may be damaged, so turning a
    // failure into an exception must not throw one of its own.
    response.statusCode = 500;
    response.body = body;
    failure.response = response;
    lenient("mapTransportError", [&] { (void)SubsonicApiClient::mapTransportError(failure); });
    lenient("parseOrderedJsonUtf8", [&] {
        // Damaged text may be refused by the ordered parser with its format exception. It is
        // caught inside, so that anything else still reaches lenient() as a failure.
        try {
            (void)parseListenBrainzPlaylists(parseOrderedJsonUtf8(body.toStdString()));
        } catch (const JsonFormatException&) {
        }
    });
}

} // namespace

TEST(ReaderFuzz, MutatedAnswersNeverCrashAReader)
{
    const QList<QJsonObject> documents = seeds();
    Generator random(20261227);
    // 60 rounds over the 16 seeds make 960 mutated documents. The generator runs on through all of
    // them, so a seed is bent differently in each round.
    for (int round = 0; round < 60; ++round) {
        for (const QJsonObject& seed : documents) {
            // The seed is an object and mutate() returns an object for one, so nothing is lost in
            // the conversion; only members inside change their kind.
            const QJsonObject mutated = mutate(seed, random, 0).toObject();
            readEverything(mutated);
            // Read a second time inside an envelope, so that unwrapping meets a damaged status or
            // error too.
            readEverything(QJsonObject{{QStringLiteral("subsonic-response"), mutated}});
            const QByteArray entry = QJsonDocument(mutated).toJson(QJsonDocument::Compact);
            // The entry stands in the list twice, which tests that the one-pass reader goes on
            // correctly after a damaged element and handles repeated ids.
            expectSameSearch3Reading(R"({"subsonic-response":{"status":"ok","searchResult3":{"song":[)" + entry +
                                     "," + entry + "]}}}");
            // Here the mutated document is the whole search result, so its lists and members may
            // have any type.
            expectSameSearch3Reading(R"({"subsonic-response":{"status":"ok","searchResult3":)" + entry + "}}");
            // Checked once per document, after all readers have run: the log then names all the
            // readers that failed on it, followed by the round and the document needed to repeat
            // the case.
            if (::testing::Test::HasFailure()) {
                FAIL() << "round " << round << ": "
                       << QJsonDocument(mutated).toJson(QJsonDocument::Compact).left(2000).toStdString();
            }
        }
    }
}

TEST(ReaderFuzz, DamagedBodiesNeverCrashTheEnvelopeReaders)
{
    const QList<QJsonObject> documents = seeds();
    Generator random(7);
    for (int round = 0; round < 40; ++round) {
        for (const QJsonObject& seed : documents) {
            // Built anew from the whole seed each time, so damage does not add up over the rounds.
            QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("subsonic-response"), seed}})
                                  .toJson(QJsonDocument::Compact);
            switch (random.below(4)) {
            case 0: // truncated
                // The + 1 lets the draw reach the full length, so the cut ranges from an empty
                // body to an untouched one.
                body.truncate(random.below(static_cast<int>(body.size()) + 1));
                break;
            case 1: // bytes that are not UTF-8
                for (int i = 0; i < 3; ++i) {
                    // Values from 0x80 to 0xFF, which are never plain ASCII. The same spot may be
                    // drawn twice, so fewer than three bytes may change. The body is an envelope
                    // and never empty, so the bound is above zero.
                    body[random.below(static_cast<int>(body.size()))] = static_cast<char>(0x80 + random.below(0x80));
                }
                break;
            case 2: // any byte
                body[random.below(static_cast<int>(body.size()))] = static_cast<char>(random.below(256));
                break;
            default: // nesting beyond what the parsers take
                // 2000 levels are more than the 1024 that Qt's JSON parser accepts, and the
                // brackets are balanced, so depth is the only thing wrong with this body.
                body = QByteArray(2000, '[') + body + QByteArray(2000, ']');
                break;
            }
            readAsBody(body);
            // Ends the test at the first damaged body, before the next one can bury the report.
            ASSERT_FALSE(::testing::Test::HasFailure()) << "round " << round;
        }
    }
}

TEST(ReaderFuzz, ExtremeNumbersInEveryNumericField)
{
    const QStringList numericKeys{"track",    "discNumber", "year",      "duration", "bitRate", "samplingRate",
                                  "size",     "userRating", "playCount", "songCount", "albumCount", "count",
                                  "start",    "offset",     "lastModified", "code",   "rank",    "nb_fan"};
    // Beside the integer limits there are two values close to zero, 0.999999 and -0.5, which
    // become 0 when the fraction is cut but not when rounded to the nearest or down.
    const double extremes[] = {1e308, -1e308, 9223372036854775808.0, -9223372036854777856.0, 1e19, -3e9,
                               2147483648.0, -2147483649.0, 4294967296.0, 0.999999, -0.5};
    for (double number : extremes) {
        // Starts from the song seed again for each number. The keys the song lacks are added, so
        // one document reaches the number fields of all the readers.
        QJsonObject doc = seeds().first();
        for (const QString& key : numericKeys) {
            doc.insert(key, number);
        }
        // Together with the failed status this makes the wrapped document an error answer, so the
        // extreme code also goes through the step from code to exception.
        doc.insert(QStringLiteral("error"), QJsonObject{{"code", number}, {"message", "m"}});
        doc.insert(QStringLiteral("status"), QStringLiteral("failed"));
        readEverything(doc);
        readEverything(QJsonObject{{QStringLiteral("subsonic-response"), doc}});
        // Here the number is written as text and parsed again, so the parsers meet it as well, and
        // not only the readers that take a finished object.
        readAsBody(QJsonDocument(QJsonObject{{QStringLiteral("subsonic-response"), doc}}).toJson());
        ASSERT_FALSE(::testing::Test::HasFailure()) << number;
    }
}
