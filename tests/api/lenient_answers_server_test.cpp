// The lenient answers (search, similar songs, indexes, extensions, radio
// stations, lyrics): one entry that breaks its record's rules is left out,
// the rest of the answer is kept, and the loss is logged once.

#include "api/subsonic_api_client.h"
#include "api/subsonic_exception.h"
#include "api/support/server_test_support.h"

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

using Response = LoopbackHttpServer::Response;

const SubsonicAuthConfig kAuth{QStringLiteral("u1"), QStringLiteral("pw"), QStringLiteral("1.16.1"),
                               SubsonicAuthType::token};

using Reader = std::function<QCoro::Task<QStringList>(SubsonicApiClient&)>;

// Takes the task by value, so the coroutine's frame owns it until the await is done and callers
// can hand in the client's task directly. An exception from it passes on through the returned
// task.
QCoro::Task<QStringList> songIds(QCoro::Task<QList<Song>> task)
{
    QStringList ids;
    for (const Song& song : co_await std::move(task)) {
        ids.append(song.id);
    }
    co_return ids;
}

// Flattens the three lists in a fixed order, artists, albums, songs, so one expected list such as
// ar1, al2, s1 checks them all. The query and limits do not matter here, as the stubs give the
// same payload to any request.
QCoro::Task<QStringList> searchIds(SubsonicApiClient& client)
{
    const SearchResult3 result = co_await client.search3(QStringLiteral("q"), 5, 5, 5);
    QStringList ids;
    for (const Artist& artist : result.artists) {
        ids.append(artist.id);
    }
    for (const Album& album : result.albums) {
        ids.append(album.id);
    }
    for (const Song& song : result.songs) {
        ids.append(song.id);
    }
    co_return ids;
}

QCoro::Task<QStringList> indexIds(SubsonicApiClient& client)
{
    // Held in a local because a temporary would be gone before the loop began to walk what
    // artists() returns.
    const Indexes indexes = co_await client.getIndexes(std::nullopt);
    QStringList ids;
    for (const Artist& artist : indexes.artists()) {
        ids.append(artist.id);
    }
    co_return ids;
}

QCoro::Task<QStringList> extensionNames(SubsonicApiClient& client)
{
    QStringList names;
    for (const OpenSubsonicExtension& extension : (co_await client.getOpenSubsonicExtensions()).extensions) {
        names.append(extension.name);
    }
    co_return names;
}

// An exception thrown while the stations are read leaves through this coroutine and comes out of
// runTask, which the station test relies on.
QCoro::Task<QStringList> stationIds(SubsonicApiClient& client)
{
    QStringList ids;
    for (const InternetRadioStation& station : co_await client.getInternetRadioStations()) {
        ids.append(station.id);
    }
    co_return ids;
}

// Flattens the lines of every set, so a set kept by mistake would show up as an extra entry. A
// line without a value adds an empty text rather than vanishing.
QCoro::Task<QStringList> lyricLines(SubsonicApiClient& client)
{
    QStringList lines;
    for (const StructuredLyrics& set : (co_await client.getLyricsBySongId(QStringLiteral("s1"))).structuredLyrics) {
        for (const LyricLine& line : set.line) {
            lines.append(line.value.value_or(QString()));
        }
    }
    co_return lines;
}

QCoro::Task<QStringList> similarArtistIds(SubsonicApiClient& client)
{
    QStringList ids;
    for (const Artist& artist : (co_await client.getArtistInfo2(QStringLiteral("ar1"))).similarArtists) {
        ids.append(artist.id);
    }
    co_return ids;
}

// Each case mixes at least one broken entry with a good one and is served by a stub of its own.
// The call has to return just the good entries and log a single line containing "malformed".
TEST(LenientAnswersTest, OneBadEntryIsLeftOutAndTheRestKept)
{
    const QByteArray song = R"({"id":"s1","title":"Kept"})";
    const QByteArray artist = R"({"id":"ar1","name":"Kept"})";
    struct Case {
        const char* name;
        const char* path;
        QByteArray payload;
        Reader read;
        QStringList kept;
    };
    const Reader search = searchIds;
    // Not a coroutine itself: it moves the client's task into songIds and returns the outer task,
    // so no local of the lambda has to live on.
    const Reader similar = [](SubsonicApiClient& c) { return songIds(c.getSimilarSongs(QStringLiteral("s0"), 5)); };
    // Payloads are bare members without outer braces, for subsonicOk to wrap. The broken entry
    // comes first in some and last in others, so reading must go on after a failure as well as
    // keep what came before. Some cases lose two entries and still expect one log line: "search
    // album and artist" drops the artist with id 7 and album al1, and the lyrics case drops a line
    // and a whole set. That search also gives song as a single object, not a list, and it is kept
    // as s1.
    const std::vector<Case> cases{
        {"search song with duration text", "/rest/search3.view",
         R"("searchResult3":{"song":[)" + song + R"(,{"id":"s2","title":"T","duration":"abc"}]})", search, {"s1"}},
        {"search song without id", "/rest/search3.view",
         R"("searchResult3":{"song":[{"title":"T"},)" + song + "]}", search, {"s1"}},
        {"search song with a null title", "/rest/search3.view",
         R"("searchResult3":{"song":[)" + song + R"(,{"id":"s2","title":null}]})", search, {"s1"}},
        {"search album with an object for its artists", "/rest/search3.view",
         R"("searchResult3":{"album":[{"id":"al1","name":"A","artists":{"id":"ar9","name":"N"}},)"
         R"({"id":"al2","name":"B"}]})",
         search, {"al2"}},
        {"search song size out of range", "/rest/search3.view",
         R"("searchResult3":{"song":[)" + song + R"(,{"id":"s2","title":"T","size":1e300}]})", search, {"s1"}},
        {"search album and artist", "/rest/search3.view",
         R"("searchResult3":{"artist":[)" + artist + R"(,{"id":7,"name":"N"}],"album":[{"id":"al1","name":"A",)"
             R"("songCount":"x"},{"id":"al2","name":"B"}],"song":)" + song + "}",
         search, {"ar1", "al2", "s1"}},
        {"similar song with a bad date", "/rest/getSimilarSongs.view",
         R"("similarSongs":{"song":[)" + song + R"(,{"id":"s2","title":"T","starred":"soon"}]})", similar, {"s1"}},
        {"instant mix", "/rest/getInstantMix.view",
         R"("instantMix":{"song":[{"id":"s2","title":5},)" + song + "]}",
         [](SubsonicApiClient& c) { return songIds(c.getInstantMix(QStringLiteral("s0"), 5)); }, {"s1"}},
        {"index artist", "/rest/getIndexes.view",
         R"("indexes":{"index":[{"name":"K","artist":[)" + artist +
             R"(,{"id":"ar2","name":"N","albumCount":"many"}]}],"shortcut":[{"name":"no id"}]})",
         indexIds, {"ar1"}},
        {"extension without a name", "/rest/getOpenSubsonicExtensions.view",
         R"("openSubsonicExtensions":[{"versions":[1]},{"name":"songLyrics","versions":[1]}])", extensionNames,
         {"songLyrics"}},
        {"lyric line with a text start", "/rest/getLyricsBySongId.view",
         R"("lyricsList":{"structuredLyrics":[{"synced":true,"line":[{"start":"abc","value":"bad"},)"
         R"({"start":1000,"value":"kept"}]},{"synced":"yes","line":[{"start":5,"value":"set"}]}]})",
         lyricLines, {"kept"}},
        {"similar song (ID3) with a list for its title", "/rest/getSimilarSongs2.view",
         R"("similarSongs2":{"song":[{"id":"s2","title":["T"]},)" + song + "]}",
         [](SubsonicApiClient& c) { return songIds(c.getSimilarSongs2(QStringLiteral("s0"), 5)); }, {"s1"}},
        {"sonic match with a text duration", "/rest/getSonicSimilarTracks.view",
         R"("sonicMatch":[{"entry":{"id":"s2","title":"T","duration":"abc"},"similarity":0.9},)"
         R"({"entry":)" + song + R"(,"similarity":0.8}])",
         [](SubsonicApiClient& c) { return songIds(c.getSonicSimilarTracks(QStringLiteral("s0"), 5)); }, {"s1"}},
        {"similar artist", "/rest/getArtistInfo2.view",
         R"("artistInfo2":{"similarArtist":[{"id":"ar2"},)" + artist + "]}", similarArtistIds, {"ar1"}},
    };
    for (const Case& c : cases) {
        LoopbackHttpServer server([&c](const LoopbackHttpServer::Request&) { return Response::subsonicOk(c.payload); });
        auto client = makeClient(server.baseUrl(), kAuth);
        // Cleared after the client is built and before the call, so the count below covers this
        // case's reading alone.
        CapturedLog::instance().clearLines();
        QStringList kept;
        try {
            kept = runTask(c.read(*client));
        } catch (const std::exception& error) {
            // Losing the whole answer is reported under the case's name, and the remaining cases
            // still run.
            ADD_FAILURE() << c.name << ": the whole answer failed: " << error.what();
            continue;
        }
        EXPECT_EQ(kept, c.kept) << c.name;
        // Other log lines are allowed. The count is per answer, not per entry, so a second line
        // fails just as none does.
        const QStringList lines = CapturedLog::instance().lines().filter(QStringLiteral("malformed"));
        EXPECT_EQ(lines.size(), 1) << c.name << ": " << lines.join(QLatin1Char('|')).toStdString();
        rememberStubSecrets(server);
    }
}

// Stations are not read leniently: a value of another type fails the call,
// while a station that lacks a text is only left out.
TEST(LenientAnswersTest, AStationValueOfAnotherTypeFailsTheCall)
{
    // Follows the bad station in each payload. Were the reading lenient, the call would return r2;
    // the exception shows that one value of the wrong type costs the whole answer.
    const QByteArray kept = R"({"id":"r2","name":"Kept","streamUrl":"http://127.0.0.1:9/b"})";
    struct Case {
        const char* name;
        QByteArray station;
    };
    const Case cases[] = {
        {"a number for its name", R"({"id":"r1","name":9,"streamUrl":"http://127.0.0.1:9/a"})"},
        {"a truth value for its stream", R"({"id":"r1","name":"N","streamUrl":true})"},
        {"a list for its home page", R"({"id":"r1","name":"N","streamUrl":"http://127.0.0.1:9/a","homePageUrl":[]})"},
        {"an object for its id", R"({"id":{},"name":"N","streamUrl":"http://127.0.0.1:9/a"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray payload =
            R"("internetRadioStations":{"internetRadioStation":[)" + c.station + "," + kept + "]}";
        // payload is declared before the server whose handler refers to it, so it outlives the
        // server.
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) { return Response::subsonicOk(payload); });
        auto client = makeClient(server.baseUrl(), kAuth);
        EXPECT_THROW(runTask(stationIds(*client)), SubsonicResponseFormatException);
        rememberStubSecrets(server);
    }
    // A blank name is still a text, so the type rule holds, but it counts as lacking: r1 is left
    // out, r2 stays and nothing is thrown.
    const QByteArray blank = R"("internetRadioStations":{"internetRadioStation":[{"id":"r1","name":" ","streamUrl":"u"},)"
                             + kept + "]}";
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) { return Response::subsonicOk(blank); });
    auto client = makeClient(server.baseUrl(), kAuth);
    EXPECT_EQ(runTask(stationIds(*client)), QStringList{QStringLiteral("r2")});
    rememberStubSecrets(server);
}

// The counterpart to the table above, which a reader that logged one malformed line for every
// answer would still satisfy.
TEST(LenientAnswersTest, AnAnswerWithNothingBadLogsNothing)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        return Response::subsonicOk(R"("searchResult3":{"song":[{"id":"s1","title":"T"}]})");
    });
    auto client = makeClient(server.baseUrl(), kAuth);
    CapturedLog::instance().clearLines();
    EXPECT_EQ(runTask(searchIds(*client)), QStringList{QStringLiteral("s1")});
    EXPECT_TRUE(CapturedLog::instance().lines().filter(QStringLiteral("malformed")).isEmpty());
    rememberStubSecrets(server);
}

} // namespace
} // namespace tarlo::test
