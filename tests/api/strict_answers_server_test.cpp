// The strict answers (the library sync's snapshots) refuse an answer with one
// malformed entry as incomplete, so that the sync keeps what it stored and
// leaves the item pending; the echo of a playlist write never fails the
// write that the server made.

#include "api/subsonic_api_client.h"
#include "api/subsonic_exception.h"
#include "api/support/server_test_support.h"

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

using Response = LoopbackHttpServer::Response;

const SubsonicAuthConfig kAuth{QStringLiteral("u1"), QStringLiteral("pw"), QStringLiteral("1.16.1"),
                               SubsonicAuthType::token};

// The well-formed entries, one per record type. They prove that an endpoint's payload reads at all
// and then stand beside a bad entry, so the bad one is the only reason for a refusal. kSong is
// also the entry that must survive in the playlist write test.
const QByteArray kSong = R"({"id":"s1","title":"Kept","duration":30})";
const QByteArray kAlbum = R"({"id":"al1","name":"Kept","songCount":1})";
const QByteArray kArtist = R"({"id":"ar1","name":"Kept","albumCount":1})";
const QByteArray kPlaylist = R"({"id":"p1","name":"Kept","songCount":1})";

// The kind only labels failures; the JSON is pasted into a list as it stands, so it may also be a
// bare null.
struct BadEntry {
    const char* kind;
    QByteArray json;
};

// One malformed entry of each kind, per record.
const std::map<QByteArray, std::vector<BadEntry>> kBad{
    {"song",
     {{"text for a number", R"({"id":"s2","title":"T","duration":"abc"})"},
      {"null for a required text", R"({"id":"s2","title":null})"},
      {"list for an object", R"({"id":"s2","title":"T","replayGain":[1]})"},
      {"missing id", R"({"title":"T"})"},
      {"null entry", "null"}}},
    {"album",
     {{"text for a number", R"({"id":"al2","name":"B","songCount":"x"})"},
      {"null for a required text", R"({"id":"al2","name":null})"},
      {"object for a list", R"({"id":"al2","name":"B","artists":{"id":"ar1","name":"N"}})"},
      {"missing id", R"({"name":"B"})"},
      {"null entry", "null"}}},
    {"artist",
     {{"text for a number", R"({"id":"ar2","name":"N","albumCount":"many"})"},
      {"null for a required text", R"({"id":"ar2","name":null})"},
      {"object for a list", R"({"id":"ar2","name":"N","albums":{"id":"al1","name":"A"}})"},
      {"missing id", R"({"name":"N"})"},
      {"null entry", "null"}}},
    {"playlist",
     {{"text for a number", R"({"id":"p2","name":"P","songCount":"x"})"},
      {"null for a required text", R"({"id":"p2","name":null})"},
      {"object for a list", R"({"id":"p2","name":"P","entries":{"id":"s1","title":"T"}})"},
      {"missing id", R"({"name":"P"})"},
      {"null entry", "null"}}},
};

// One read call together with the answer it gets. The record is the key into both the bad and the
// good entries, and a name missing from either map would throw from at() and end the test.
struct StrictEndpoint {
    const char* name;
    const char* record;
    // The payload with `%1` where the list of the good and the bad entry goes.
    QByteArray payload;
    // Takes the client as an argument, so the same call can be repeated while the server's answer
    // changes.
    std::function<QCoro::Task<void>(SubsonicApiClient&)> call;
};

// Waits for a task and drops its result, so that calls with different result types fit one
// function type. Exceptions still pass through the co_await, which is what the test looks for. The
// task is taken by value and so lives in this coroutine's own frame.
template <typename T>
QCoro::Task<void> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// Ten payload shapes are each tried with five bad entries, so fifty answers must be refused. An
// endpoint that reads several lists appears once per list: getStarred2 for songs, albums and
// artists, getArtists with and without an index.
TEST(StrictAnswersTest, OneMalformedEntryRefusesTheAnswerAsIncomplete)
{
    const std::vector<StrictEndpoint> endpoints{
        {"getAlbum", "song", R"("album":{"id":"al1","name":"A","songCount":2,"song":%1})",
         [](SubsonicApiClient& c) { return discard(c.getAlbum(QStringLiteral("al1"))); }},
        {"getArtist", "album", R"("artist":{"id":"ar1","name":"N","album":%1})",
         [](SubsonicApiClient& c) { return discard(c.getArtist(QStringLiteral("ar1"))); }},
        {"getPlaylist", "song", R"("playlist":{"id":"p1","name":"P","songCount":2,"entry":%1})",
         [](SubsonicApiClient& c) { return discard(c.getPlaylist(QStringLiteral("p1"))); }},
        {"getPlaylists", "playlist", R"("playlists":{"playlist":%1})",
         [](SubsonicApiClient& c) { return discard(c.getPlaylists()); }},
        {"getStarred2 songs", "song", R"("starred2":{"song":%1})",
         [](SubsonicApiClient& c) { return discard(c.getStarred2()); }},
        {"getStarred2 albums", "album", R"("starred2":{"album":%1})",
         [](SubsonicApiClient& c) { return discard(c.getStarred2()); }},
        {"getStarred2 artists", "artist", R"("starred2":{"artist":%1})",
         [](SubsonicApiClient& c) { return discard(c.getStarred2()); }},
        {"getAlbumList2", "album", R"("albumList2":{"album":%1})",
         [](SubsonicApiClient& c) { return discard(c.getAlbumList2(QStringLiteral("newest"), 10, 0)); }},
        {"getArtists by index", "artist", R"("artists":{"index":[{"name":"K","artist":%1}]})",
         [](SubsonicApiClient& c) { return discard(c.getArtists()); }},
        {"getArtists without index", "artist", R"("artists":{"artist":%1})",
         [](SubsonicApiClient& c) { return discard(c.getArtists()); }},
    };
    const std::map<QByteArray, QByteArray> good{
        {"song", kSong}, {"album", kAlbum}, {"artist", kArtist}, {"playlist", kPlaylist}};
    for (const StrictEndpoint& endpoint : endpoints) {
        // Declared before the server because the handler holds a reference to it. Assigning a new
        // body changes the next answer without starting another server.
        QByteArray body;
        LoopbackHttpServer server([&body](const LoopbackHttpServer::Request&) { return Response::subsonicOk(body); });
        auto client = makeClient(server.baseUrl(), kAuth);
        // The good answer reads, so a refusal below is the bad entry's.
        body = QString::fromUtf8(endpoint.payload)
                   .arg(QString::fromUtf8("[" + good.at(endpoint.record) + "]"))
                   .toUtf8();
        EXPECT_NO_THROW(runTask(endpoint.call(*client))) << endpoint.name;
        // The good entry comes first and the bad one second. For getAlbum with a missing id the
        // list holds the song s1 followed by {"title":"T"}. Skipping the second and returning the
        // first would look like a complete, shorter album, so the call has to throw instead.
        for (const BadEntry& bad : kBad.at(endpoint.record)) {
            const std::string label = std::string(endpoint.name) + ", " + bad.kind;
            body = QString::fromUtf8(endpoint.payload)
                       .arg(QString::fromUtf8("[" + good.at(endpoint.record) + "," + bad.json + "]"))
                       .toUtf8();
            // The expected type is caught first. Any other exception becomes a labelled failure,
            // so one wrong combination does not stop the rest.
            try {
                runTask(endpoint.call(*client));
                ADD_FAILURE() << label << ": the answer was taken";
            } catch (const SubsonicIncompleteResponseException& error) {
                // The type alone is not enough: the flag must be false and the text the same for
                // all kinds of bad entry.
                EXPECT_FALSE(error.invalidResponse()) << label;
                EXPECT_EQ(error.message(), QStringLiteral("Snapshot contains invalid entries.")) << label;
            } catch (const std::exception& error) {
                ADD_FAILURE() << label << ": " << typeid(error).name() << " " << error.what();
            }
        }
        // Has to run while the server still exists, which is until the end of this pass.
        rememberStubSecrets(server);
    }
}

// The album header itself breaks the rules: still an incomplete answer, not
// a format error that would fail the whole sync.
TEST(StrictAnswersTest, AMalformedDetailHeaderIsIncompleteToo)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        // The year is text where a number belongs. No songs are listed and songCount is 0, so
        // nothing but the header can cause the refusal.
        return Response::subsonicOk(R"("album":{"id":"al1","name":"A","year":"nineteen","songCount":0})");
    });
    auto client = makeClient(server.baseUrl(), kAuth);
    EXPECT_THROW(runTask(client->getAlbum(QStringLiteral("al1"))), SubsonicIncompleteResponseException);
    rememberStubSecrets(server);
}

// The opposite rule to the tests above. By the time the echo is read the server has made the
// change, so an error here would invite a second create. Malformed parts are dropped or filled in
// from the request.
TEST(StrictAnswersTest, TheEchoOfAPlaylistWriteNeverFailsTheWrite)
{
    struct Case {
        const char* name;
        QByteArray payload;
        // Empty when the echo tells no id; the created playlist is then expected to have the id
        // "created".
        QString id;
        // "Mine" is the server's name and "Asked" the requested one, so this column shows which of
        // the two was used.
        QString name_;
        QStringList entries;
    };
    // In the first case the entry without an id and the one with text as its track are left out,
    // and only s1 remains. A songCount of "many" spoils the header: the id p7 is kept, but the
    // name falls back to the requested one. A header without an id also loses its name. In the
    // last case a lone object counts as a list of one.
    const std::vector<Case> cases{
        {"a malformed echoed entry is left out",
         R"("playlist":{"id":"p7","name":"Mine","entry":[)" + kSong + R"(,{"title":"no id"},)" +
             R"({"id":"s3","title":"T","track":"one"}]})",
         QStringLiteral("p7"), QStringLiteral("Mine"), {QStringLiteral("s1")}},
        {"a malformed header keeps the id it tells",
         R"("playlist":{"id":"p7","name":"Mine","songCount":"many","entry":[)" + kSong + "]}", QStringLiteral("p7"),
         QStringLiteral("Asked"), {QStringLiteral("s1")}},
        {"a header without an id", R"("playlist":{"name":"Mine","entry":[)" + kSong + "]}", QString(),
         QStringLiteral("Asked"), {QStringLiteral("s1")}},
        {"a single object for the entries", R"("playlist":{"id":"p7","name":"Mine","entry":{"id":"s1","title":"T"}})",
         QStringLiteral("p7"), QStringLiteral("Mine"), {QStringLiteral("s1")}},
    };
    for (const Case& c : cases) {
        // The same payload answers whatever is requested, so the create and the update below both
        // have to cope with it.
        LoopbackHttpServer server([&c](const LoopbackHttpServer::Request&) { return Response::subsonicOk(c.payload); });
        auto client = makeClient(server.baseUrl(), kAuth);
        CapturedLog::instance().clearLines();
        try {
            const Playlist created = runTask(client->createPlaylist(QStringLiteral("Asked"), {QStringLiteral("s1")}));
            EXPECT_EQ(created.id, c.id.isEmpty() ? QStringLiteral("created") : c.id) << c.name;
            EXPECT_EQ(created.name, c.name_) << c.name;
            QStringList ids;
            for (const Song& entry : created.entries) {
                ids.append(entry.id);
            }
            EXPECT_EQ(ids, c.entries) << c.name;
            // The expected id is p7 in all cases, even where the echo has none, so the id passed
            // in has to fill the gap.
            const Playlist updated = runTask(client->updatePlaylist(QStringLiteral("p7"), QStringLiteral("Asked")));
            EXPECT_EQ(updated.id, QStringLiteral("p7")) << c.name;
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.name << ": the write was reported as failed: " << error.what();
        }
        rememberStubSecrets(server);
    }
}

} // namespace
} // namespace tarlo::test
