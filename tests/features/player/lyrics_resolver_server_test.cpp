// The lyrics resolver on a real database against a Subsonic stub (structured
// and plain lyrics) and an LRCLIB stub.
#include "features/player/data/lyrics_resolver.h"

#include "api/support/server_test_support.h"
#include "database/dao_test_fixture.h"
#include "database/daos/library_dao.h"
#include "features/integrations/integration_test_support.h"
#include "support/supysonic_server.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;

// SetUp gives the songs table this id, row() puts it on cached rows and every resolve call asks
// for it. The stubs do not look at the id they are sent, so no answer depends on its value.
constexpr char kSong[] = "song-1";

// Builds one LRCLIB record as raw JSON. The arguments go in unescaped, so they must hold no
// quotes, backslashes or line breaks. The album is fixed to the one songLookup() asks for, which
// leaves title, artist and duration to tell entries apart.
QByteArray lrclibEntry(const char* title, const char* artist, int duration, const char* synced, const char* plain,
                       bool instrumental = false)
{
    QByteArray json = "{\"id\":1,\"trackName\":\"" + QByteArray(title) + "\",\"artistName\":\"" + QByteArray(artist)
                    + "\",\"albumName\":\"Album\",\"duration\":" + QByteArray::number(duration)
                    + ",\"instrumental\":" + (instrumental ? "true" : "false");
    // A null pointer becomes JSON null, while an empty string stays an empty string. The cases use
    // both, since an answer with blank plain text must also count as no lyrics.
    json += synced ? ",\"syncedLyrics\":\"" + QByteArray(synced) + "\"" : ",\"syncedLyrics\":null";
    json += plain ? ",\"plainLyrics\":\"" + QByteArray(plain) + "\"" : ",\"plainLyrics\":null";
    return json + "}";
}

// One row of the table test: what the cache, the server and LRCLIB hold, then the options, then
// the expected result. The cases use designated initializers, which must follow the declaration
// order, so a new field has to go where the cases can still name it in order.
struct Case {
    const char* name;
    // Unset leaves the cache table empty, as for a song that was not looked up before.
    std::optional<ExternalLyricsCacheTableData> cached;
    // Members of the answers; empty: an empty lyrics list.
    QByteArray structured;
    QByteArray plain;
    bool serverFails = false;
    // The default is a search without hits, which sends the resolver on to the exact lookup. That
    // is why a case where LRCLIB has nothing expects two requests.
    QByteArray lrclibSearch = "[]";
    // Unset makes the exact lookup answer 404, which counts as a miss and not as a failure.
    std::optional<QByteArray> lrclibGet;
    // Any value other than 200 is sent for the search and for the exact lookup alike.
    int lrclibStatus = 200;
    LyricsResolveOptions options;
    bool withServer = true;
    // Expected.
    LyricsSource source;
    // Compared in every case, unlike the request counts. Left out, it demands that the result
    // carries no text.
    QString firstText;
    bool instrumental = false;
    bool noLyricsFound = false;
    bool syncedLyricsMissing = false;
    bool serverLookupFailed = false;
    int serverRequests = -1; // -1: not checked
    int lrclibRequests = -1;
    // Unset means the table is not read at all after the run, so leaving it out does not claim
    // that nothing was stored.
    std::optional<QString> storedSource;
    std::optional<QString> storedText; // synced text, else plain text
};

// Builds a cache row that was fetched just now, so it is well inside the one-day lifetime set by
// opts(). The failure fields keep their defaults; a test that needs a back-off sets them itself.
ExternalLyricsCacheTableData row(const char* source, std::optional<QString> synced, std::optional<QString> plain,
                                 bool instrumental = false)
{
    ExternalLyricsCacheTableData r;
    r.songId = QString::fromLatin1(kSong);
    r.source = QString::fromLatin1(source);
    r.syncedLyrics = std::move(synced);
    r.plainLyrics = std::move(plain);
    r.instrumental = instrumental;
    r.fetchedAt = QDateTime::currentDateTimeUtc();
    return r;
}

LyricsLookup songLookup() { return {QStringLiteral("Song"), QStringLiteral("Artist"), QStringLiteral("Album"), 180}; }

// The defaults give a plain lookup that does not ask for persisting. Two instrumental cases still
// expect a stored lrclibPlain row with persist off, so the flag does not decide alone whether an
// LRCLIB answer reaches the table.
LyricsResolveOptions opts(bool useLrclib, bool persist = false, bool force = false, bool lookup = true)
{
    LyricsResolveOptions o;
    o.useLrclib = useLrclib;
    o.persist = persist;
    o.forceSyncedUpgrade = force;
    // 86'400 seconds are one day (24 * 3600).
    o.ttlSeconds = 86'400;
    if (lookup) {
        o.lookup = songLookup();
    }
    return o;
}

// Looks at the first structured line before the plain text, so one expected string serves synced
// and plain results. Missing text comes back as an empty string and compares equal to a case
// without firstText.
QString firstTextOf(const LyricsResolution& r)
{
    if (!r.lyrics.structuredLyrics.isEmpty() && !r.lyrics.structuredLyrics.first().line.isEmpty()) {
        return r.lyrics.structuredLyrics.first().line.first().value.value_or(QString());
    }
    return r.lyrics.value.value_or(QString());
}

// Gives each test a fresh database with one song in it. The cases of a table share that database,
// while run() makes new stubs, clients and a new resolver for each of them.
class LyricsResolverTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        // The base class has to go first, because the next line dereferences db_.
        DaoTest::SetUp();
        library_ = std::make_unique<LibraryDao>(*db_);
        exec(QStringLiteral("INSERT INTO songs (id, title) VALUES (?, 'Song')"), {QString::fromLatin1(kSong)});
    }

    // Plays one case: it sets the cache, starts both stubs, resolves once and checks the request
    // counts. The other expectations are left to the caller, which gets the resolution back and
    // can still read the cache table.
    LyricsResolution run(const Case& c)
    {
        // The cases run in one test on one database, so a row stored by the case before would
        // otherwise answer this one.
        exec(QStringLiteral("DELETE FROM external_lyrics_cache"));
        if (c.cached) {
            runTask(library_->upsertExternalLyrics(*c.cached));
        }
        // Both handlers hold references to the counters. Declared ahead of the servers, the
        // counters are destroyed after them.
        int serverRequests = 0;
        int lrclibRequests = 0;
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request& r) {
            ++serverRequests;
            // Placed ahead of the path check so that both lyrics endpoints fail. A case can then
            // tell a failing server from one that has no lyrics.
            if (c.serverFails) {
                return Response::subsonicError(0, "boom");
            }
            // Accepts the endpoint name with and without the .view ending.
            if (r.path.endsWith(QStringLiteral("getLyricsBySongId.view")) || r.path.endsWith(QStringLiteral("getLyricsBySongId"))) {
                return Response::subsonicOk("\"lyricsList\":{" + c.structured + "}");
            }
            // Any other path is taken for the older endpoint. With both members empty the server
            // is asked twice, once per endpoint, which is the count of 2 expected when LRCLIB is
            // off and the cached row is shown.
            return Response::subsonicOk("\"lyrics\":{" + c.plain + "}");
        });
        LoopbackHttpServer lrclibServer([&](const LoopbackHttpServer::Request& r) {
            ++lrclibRequests;
            if (c.lrclibStatus != 200) {
                Response busy = Response::json("{}", c.lrclibStatus, "Too Many Requests");
                return busy;
            }
            if (r.path == QStringLiteral("/api/search")) {
                return Response::json(c.lrclibSearch);
            }
            // Whatever is not the search is answered as the exact lookup.
            if (c.lrclibGet) {
                return Response::json(*c.lrclibGet);
            }
            // A 404 is a definite answer, so the resolver may report noLyricsFound. A 429 is not:
            // the rate-limited case expects that flag to stay false.
            return Response::json(R"({"code":404,"name":"TrackNotFound"})", 404, "Not Found");
        });
        test::IntegrationHarness harness;
        LrclibClient lrclib(harness.factory.createExternalHttpClient(IntegrationService::lrclib,
                                                                     LrclibClient::baseOptions(lrclibServer.baseUrl())));
        auto subsonic = test::makeClient(server.baseUrl(), SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("pw")});
        // A null server pointer stands for having no server client. The resolver is built after
        // the DAO, the clients and the stubs it works with, so it is destroyed before them.
        LyricsResolver resolver(*library_, &lrclib, c.withServer ? subsonic.get() : nullptr);
        const LyricsResolution result = runTask(resolver.resolve(QString::fromLatin1(kSong), c.options));
        // These checks are EXPECTs because an ASSERT returns without a value, which does not
        // compile in a function that returns a result.
        if (c.serverRequests >= 0) {
            EXPECT_EQ(serverRequests, c.serverRequests) << c.name;
        }
        if (c.lrclibRequests >= 0) {
            EXPECT_EQ(lrclibRequests, c.lrclibRequests) << c.name;
        }
        return result;
    }

    std::unique_ptr<LibraryDao> library_;
};

// Each case leads the resolver down one path through the cache, the server's two endpoints and
// LRCLIB's search and exact lookup. The request counts show which sources were left out, and the
// table read afterwards shows what was kept.
TEST_F(LyricsResolverTest, TheSourcesAreAskedInOrderAndTheAnswerIsCached)
{
    // The starts are milliseconds. 83456 is 1 min 23 s and 456 ms and is stored as [01:23.45]: the
    // hundredths are cut off, not rounded up to 46. 90000 becomes [01:30.00].
    const QByteArray timed = R"("structuredLyrics":[{"lang":"en","synced":true,"line":[{"start":83456,"value":"Hello"},{"start":90000,"value":"World"}]}])";
    // The middle line is blank on purpose. It is dropped on storing, so the expected text is First
    // and Second with one line break between them.
    const QByteArray untimed = R"("structuredLyrics":[{"lang":"en","synced":false,"line":[{"value":"First"},{"value":"  "},{"value":"Second"}]}])";
    // The failure lies three days back, inside the seven-day back-off. The cached text differs
    // from the server's First, so firstText shows which of the two was used.
    ExternalLyricsCacheTableData backedOff = row("serverPlain", std::nullopt, QStringLiteral("Cached plain"));
    backedOff.failureCount = 1;
    backedOff.lastFailedAt = QDateTime::currentDateTimeUtc().addDays(-3);
    using S = LyricsSource;
    // Some cases work as pairs. In the live and studio case the live entry matches the duration
    // exactly and the studio one is 20 seconds off, yet the studio one must win, so the edition
    // outweighs the duration. The two exact lookups with 184 seconds differ in the artist and in
    // the text that tells them apart; the right artist is accepted and the other rejected. The two
    // cases with the backed-off row show that LRCLIB is asked there when forceSyncedUpgrade is set
    // and left alone otherwise.
    const Case cases[] = {
        {.name = "a cached LRCLIB synced row answers without a request",
         .cached = row("lrclibSynced", QStringLiteral("[00:01.00]Cached"), std::nullopt),
         .options = opts(true), .source = S::lrclibSynced, .firstText = QStringLiteral("Cached"),
         .serverRequests = 0, .lrclibRequests = 0},
        {.name = "with LRCLIB off the server is asked first, the cached row shown when it has nothing",
         .cached = row("lrclibSynced", QStringLiteral("[00:01.00]Cached"), std::nullopt),
         .options = opts(false), .source = S::lrclibSynced, .firstText = QStringLiteral("Cached"),
         .serverRequests = 2, .lrclibRequests = 0},
        {.name = "the old source text lrclib_synced",
         .cached = row("lrclib_synced", QStringLiteral("[00:02.00]Old"), std::nullopt), .options = opts(true),
         .source = S::lrclibSynced, .firstText = QStringLiteral("Old"), .lrclibRequests = 0},
        {.name = "an unknown source text counts as no row",
         .cached = row("somewhere", std::nullopt, QStringLiteral("ignored")), .options = opts(true),
         .source = S::lrclibPlain, .noLyricsFound = true},
        {.name = "a synced row without stamps and blank plain text, instrumental",
         .cached = row("lrclibSynced", QStringLiteral("no stamps"), QStringLiteral("  "), true),
         .options = opts(false), .source = S::lrclibSynced, .instrumental = true},
        {.name = "timed server lines are cached as LRC", .structured = timed, .options = opts(true, true),
         .source = S::serverSynced, .firstText = QStringLiteral("Hello"), .lrclibRequests = 0,
         .storedSource = QStringLiteral("serverSynced"), .storedText = QStringLiteral("[01:23.45]Hello\n[01:30.00]World")},
        {.name = "untimed server lines are plain; LRCLIB has none synced", .structured = untimed,
         .options = opts(true, true), .source = S::serverPlain, .firstText = QStringLiteral("First"),
         .syncedLyricsMissing = true, .lrclibRequests = 2, .storedSource = QStringLiteral("serverPlain"),
         .storedText = QStringLiteral("First\nSecond")},
        {.name = "the older endpoint answers when structured lyrics are empty",
         .plain = R"("artist":"Artist","title":"Song","value":"Old words")", .options = opts(false),
         .source = S::serverPlain, .firstText = QStringLiteral("Old words")},
        {.name = "inside the back-off LRCLIB is not asked", .cached = backedOff, .structured = untimed,
         .options = opts(true, true), .source = S::serverPlain, .firstText = QStringLiteral("First"),
         .lrclibRequests = 0, .storedSource = QStringLiteral("serverPlain")},
        {.name = "forceSyncedUpgrade asks LRCLIB in the back-off", .cached = backedOff, .structured = untimed,
         .lrclibSearch = "[" + lrclibEntry("Song", "Artist", 180, "[00:05.00]Synced", "Synced") + "]",
         .options = opts(true, true, true), .source = S::lrclibSynced, .firstText = QStringLiteral("Synced"),
         .lrclibRequests = 1, .storedSource = QStringLiteral("lrclibSynced")},
        {.name = "a live result does not beat a studio one",
         .lrclibSearch = "[" + lrclibEntry("Song (Live)", "Artist", 180, "[00:01.00]Live", nullptr) + ","
                       + lrclibEntry("Song", "Artist", 200, "[00:01.00]Studio", nullptr) + "]",
         .options = opts(true), .source = S::lrclibSynced, .firstText = QStringLiteral("Studio")},
        {.name = "of two equal scores the later wins only over an instrumental one",
         .lrclibSearch = "[" + lrclibEntry("Song", "Artist", 180, nullptr, nullptr, true) + ","
                       + lrclibEntry("Song", "Artist", 180, nullptr, "Words") + "]",
         .options = opts(true), .source = S::lrclibPlain, .firstText = QStringLiteral("Words"),
         .syncedLyricsMissing = true},
        {.name = "the exact lookup is taken when it scores 0.7 or more",
         .lrclibGet = lrclibEntry("Song", "Artist", 184, "[00:01.00]Close", nullptr), .options = opts(true),
         .source = S::lrclibSynced, .firstText = QStringLiteral("Close")},
        {.name = "another artist is rejected",
         .lrclibGet = lrclibEntry("Song", "Somebody", 184, "[00:01.00]Wrong", nullptr), .options = opts(true),
         .source = S::lrclibPlain, .noLyricsFound = true},
        {.name = "an instrumental LRCLIB song without text", .lrclibGet = lrclibEntry("Song", "Artist", 180, nullptr, nullptr, true),
         .options = opts(true), .source = S::lrclibPlain, .instrumental = true,
         .storedSource = QStringLiteral("lrclibPlain")},
        {.name = "an instrumental LRCLIB song whose plain text is blank",
         .lrclibGet = lrclibEntry("Song", "Artist", 180, nullptr, "  ", true), .options = opts(true),
         .source = S::lrclibPlain, .instrumental = true, .storedSource = QStringLiteral("lrclibPlain")},
        {.name = "an LRCLIB answer with only blank plain text is no lyrics",
         .lrclibGet = lrclibEntry("Song", "Artist", 180, nullptr, ""), .options = opts(true),
         .source = S::lrclibPlain, .noLyricsFound = true},
        {.name = "a server error is not 'no lyrics'", .serverFails = true, .options = opts(true),
         .source = S::lrclibPlain, .noLyricsFound = false},
        {.name = "with LRCLIB off a server error is reported", .serverFails = true, .options = opts(false),
         .source = S::serverPlain, .noLyricsFound = false, .serverLookupFailed = true},
        {.name = "a rate-limited LRCLIB: no 'no lyrics'", .lrclibStatus = 429, .options = opts(true),
         .source = S::lrclibPlain, .noLyricsFound = false},
        {.name = "without a server client nothing is 'not found'", .options = opts(true), .withServer = false,
         .source = S::lrclibPlain, .noLyricsFound = false, .serverRequests = 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LyricsResolution r = run(c);
        // The sources are compared as text, so a failure prints names and not bare enum values.
        EXPECT_EQ(lyricsSourceText(r.source), lyricsSourceText(c.source));
        EXPECT_EQ(firstTextOf(r), c.firstText);
        EXPECT_EQ(r.instrumental, c.instrumental);
        EXPECT_EQ(r.noLyricsFound, c.noLyricsFound);
        EXPECT_EQ(r.syncedLyricsMissing, c.syncedLyricsMissing);
        EXPECT_EQ(r.serverLookupFailed, c.serverLookupFailed);
        if (c.storedSource) {
            const auto stored = runTask(library_->getExternalLyrics(QString::fromLatin1(kSong)));
            // An ASSERT, since the next lines read through the optional. It leaves the whole test,
            // so the cases after a missing row do not run.
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(stored->source, *c.storedSource);
            if (c.storedText) {
                EXPECT_EQ(stored->syncedLyrics.value_or(stored->plainLyrics.value_or(QString())), *c.storedText);
            }
        }
    }
}

// supysonic has no structured lyrics; the older endpoint reads the text file
// beside the track, and a miss (it then asks an outside site, here through a
// closed proxy) gives nothing.
TEST_F(LyricsResolverTest, SupysonicAnswersFromTheTextBesideTheTrack)
{
    test::SupysonicServer* server = test::SupysonicServer::shared();
    // Without a running supysonic the test is reported as skipped, not as passed.
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    auto client = test::makeClient(server->baseUrl(),
                                   SubsonicAuthConfig{server->username(), server->password(), QStringLiteral("1.16.1"),
                                                      SubsonicAuthType::legacyPassword});
    // Hides the larger Case of the namespace inside this test. Both rows resolve the same song id,
    // so title and artist alone decide what the server finds.
    struct Case {
        const char* name;
        QString title;
        QString artist;
        bool found;
    };
    const Case cases[] = {
        {"the file beside Neon Road", QStringLiteral("Neon Road"), QStringLiteral("Aurora & The Hounds"), true},
        {"a track without a file", QStringLiteral("Midnight"), QStringLiteral("Aurora & The Hounds"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The two tracks share kSong as their cache key. Without this the row stored for the first
        // would still be there when the second is checked for having none.
        exec(QStringLiteral("DELETE FROM external_lyrics_cache"));
        // No LRCLIB client is passed, so whatever text comes back is the server's.
        LyricsResolver resolver(*library_, nullptr, client.get());
        LyricsResolveOptions o;
        o.useLrclib = false;
        o.persist = true;
        o.lookup = LyricsLookup{c.title, c.artist, std::nullopt, std::nullopt};
        // A miss takes the detour through the closed proxy before it ends, so this call passes 60
        // seconds and does not rely on the default of runTask.
        const LyricsResolution r = runTask(resolver.resolve(QString::fromLatin1(kSong), o), std::chrono::seconds(60));
        // Holds for the hit and the miss alike: the source is no sign that anything was found, so
        // the text has to be checked as well.
        EXPECT_EQ(lyricsSourceText(r.source), lyricsSourceText(LyricsSource::serverPlain));
        if (c.found) {
            // Trimming makes the check independent of white space at the ends, such as a final
            // line break in the file.
            EXPECT_EQ(r.lyrics.plainText().trimmed(), QString::fromUtf8(test::SupysonicServer::kLyricsOfFirstTrack));
            const auto stored = runTask(library_->getExternalLyrics(QString::fromLatin1(kSong)));
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(stored->source, QStringLiteral("serverPlain"));
        } else {
            EXPECT_TRUE(r.lyrics.plainText().isEmpty()) << r.lyrics.plainText().toStdString();
            // Persisting is on, yet a miss leaves no row behind that a later lookup could take for
            // an answer.
            EXPECT_FALSE(runTask(library_->getExternalLyrics(QString::fromLatin1(kSong))).has_value());
        }
    }
}

// LRC text in the file beside a track comes back as plain lyrics; every
// line carries a time tag, so it is taken and stored as synced.
TEST_F(LyricsResolverTest, SupysonicLrcTextIsTakenAsSynced)
{
    test::SupysonicServer* server = test::SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    auto client = test::makeClient(server->baseUrl(),
                                   SubsonicAuthConfig{server->username(), server->password(), QStringLiteral("1.16.1"),
                                                      SubsonicAuthType::legacyPassword});
    exec(QStringLiteral("DELETE FROM external_lyrics_cache"));
    LyricsResolver resolver(*library_, nullptr, client.get());
    LyricsResolveOptions o;
    o.useLrclib = false;
    o.persist = true;
    o.lookup = LyricsLookup{QStringLiteral("Two"), QStringLiteral("Zed"), std::nullopt, std::nullopt};
    const LyricsResolution r = runTask(resolver.resolve(QString::fromLatin1(kSong), o), std::chrono::seconds(60));
    EXPECT_EQ(lyricsSourceText(r.source), lyricsSourceText(LyricsSource::serverSynced));
    // Structured lyrics must exist before first() may be called on them; the plain text the server
    // sent has been parsed into one set of lines.
    ASSERT_EQ(r.lyrics.structuredLyrics.size(), 1);
    const QList<LyricLine>& lines = r.lyrics.structuredLyrics.first().line;
    ASSERT_EQ(lines.size(), 2);
    // Starts are in milliseconds, so the two lines begin at half a second and at one and a half
    // seconds.
    EXPECT_EQ(lines[0].start, 500);
    EXPECT_EQ(lines[1].start, 1500);
    EXPECT_EQ(lines[1].value, QStringLiteral("Two is the second"));
    const auto stored = runTask(library_->getExternalLyrics(QString::fromLatin1(kSong)));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->source, QStringLiteral("serverSynced"));
    // Read back from the cache, still synced.
    const LyricsResolution again = runTask(resolver.resolve(QString::fromLatin1(kSong), o), std::chrono::seconds(60));
    EXPECT_EQ(lyricsSourceText(again.source), lyricsSourceText(LyricsSource::serverSynced));
}

// Pins the weights through whole scores. An entry compared with itself reaches the full 1.0.
TEST(LyricsResolverScoreTest, ScoresAddUpAsTheRuleSays)
{
    const LrclibMatchCandidate target{QStringLiteral("Artist"), QStringLiteral("Song"), QStringLiteral("Album"), 180};
    EXPECT_DOUBLE_EQ(lrclibMatchScore(target, target).score, 1.0);
    EXPECT_TRUE(lrclibMatchScore(target, target).sameEdition);
    // A missing album and four seconds of difference together cost 0.3, which leaves 0.7, the
    // lowest score at which the exact lookup is still taken.
    const LrclibMatchCandidate farOff{QStringLiteral("Artist"), QStringLiteral("Song"), std::nullopt, 184};
    EXPECT_NEAR(lrclibMatchScore(farOff, target).score, 0.7, 1e-9);
    // Only the artist differs, so a wrong artist costs 0.3 by itself.
    const LrclibMatchCandidate other{QStringLiteral("Other"), QStringLiteral("Song"), QStringLiteral("Album"), 180};
    // The weights are decimal fractions without an exact binary form, hence a tolerance in place
    // of an exact comparison.
    EXPECT_NEAR(lrclibMatchScore(other, target).score, 0.7, 1e-9);
    // The edition is reported apart from the score. That lets the resolver put a studio entry
    // ahead of a live one whose duration fits better.
    const LrclibMatchCandidate live{QStringLiteral("Artist"), QStringLiteral("Song (Live)"), std::nullopt, 180};
    EXPECT_FALSE(lrclibMatchScore(live, target).sameEdition);
}

TEST(LrcFormatTest, WritesTwoDigitFieldsAndReadsFractionsAsTheRuleSays)
{
    // 83'456 ms are 1 min 23 s, and of the remaining 456 ms two digits are kept by cutting: 45.
    EXPECT_EQ(formatLrc({{83'456, std::nullopt, QStringLiteral("Hello")}}), QStringLiteral("[01:23.45]Hello"));
    // A line without a start is written at zero and a line without text keeps its bare stamp, so
    // the number of lines does not change.
    EXPECT_EQ(formatLrc({{0, std::nullopt, QStringLiteral("a")}, {std::nullopt, std::nullopt, std::nullopt}}),
              QStringLiteral("[00:00.00]a\n[00:00.00]"));
    struct Read {
        const char* text;
        std::optional<qint64> start;
    };
    // A single fraction digit counts as hundredths: 1:02 is 62'000 ms and .5 adds 50, giving
    // 62'050. Three digits are milliseconds, and a colon may stand before them. Minutes may have
    // one digit but seconds need two, so [1:2.50] is no stamp. The ar tag holds no time either.
    const Read reads[] = {{"[1:02.5]x", 62'050}, {"[01:02:345]y", 62'345}, {"[ar:Someone]", std::nullopt},
                          {"[1:2.50]z", std::nullopt}, {"[00:01.05]w", 1'050}};
    for (const auto& r : reads) {
        const auto parsed = parseLrcLyrics(QString::fromLatin1(r.text));
        // Without a single usable stamp the parser returns nothing at all, not lyrics with an
        // empty list of lines.
        if (!r.start) {
            EXPECT_FALSE(parsed.has_value()) << r.text;
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << r.text;
        EXPECT_EQ(parsed->structuredLyrics.first().line.first().start, r.start) << r.text;
    }
    // A line lasts until the next one starts, but here the gap is 90 seconds and the duration
    // stops at 60'000 ms. The last line has no follower and so no duration.
    const auto gap = parseLrcLyrics(QStringLiteral("[00:00.00]a\n[01:30.00]b"));
    EXPECT_EQ(gap->structuredLyrics.first().line.first().duration, 60'000);
    EXPECT_EQ(gap->structuredLyrics.first().line.last().duration, std::nullopt);
}

TEST(LyricsResolutionTest, TheLrclibCreditNeedsLrclibTextAndTheBackOffSevenDays)
{
    // The source alone does not bring up the credit: without any text there is nothing to credit.
    LyricsResolution r{.lyrics = {}, .source = LyricsSource::lrclibPlain};
    EXPECT_FALSE(r.showsLrclibAttribution());
    r.lyrics.value = QStringLiteral("words");
    EXPECT_TRUE(r.showsLrclibAttribution());
    r.source = LyricsSource::serverPlain;
    EXPECT_FALSE(r.showsLrclibAttribution());

    // One fixed time serves the rows and the calls, so the day counts stay exact however long the
    // test takes.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ExternalLyricsCacheTableData failed = row("serverPlain", std::nullopt, QStringLiteral("x"));
    // Six days after the failure the back-off still holds; after eight it is over.
    failed.failureCount = 1;
    failed.lastFailedAt = now.addDays(-6);
    EXPECT_TRUE(LyricsResolver::isInFailureBackoff(failed, now));
    failed.lastFailedAt = now.addDays(-8);
    EXPECT_FALSE(LyricsResolver::isInFailureBackoff(failed, now));
    // The count decides too: with no failures counted, even a failure time of this moment starts
    // no back-off. The same goes for a song without a row.
    failed.failureCount = 0;
    failed.lastFailedAt = now;
    EXPECT_FALSE(LyricsResolver::isInFailureBackoff(failed, now));
    EXPECT_FALSE(LyricsResolver::isInFailureBackoff(std::nullopt, now));
}

} // namespace
} // namespace tarlo
