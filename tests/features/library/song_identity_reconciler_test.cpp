/*
 * Checks how songs the device made itself are paired with the server's songs, first as pure rules
 * and then against a real database. The rule tests hand candidate rows to an index and look up one
 * server row at a time, and the folding tests pin the text form that such comparisons rest on. The
 * session tests insert their rows first, then open a session, let it observe server songs, settle
 * its claims and read the summary. They then query the tables, since a pairing has to move likes,
 * playlists, queue, history and cached files to the surviving id.
 */
#include "database/dao_test_fixture.h"

#include "common/completer.h"
#include "database/daos/library_dao.h"
#include "database/daos/song_identity_dao.h"
#include "features/library/data/song_identity_reconciler.h"

#include <QDir>
#include <QFile>
#include <QTimer>

namespace tarlo {
namespace {

using test::runTask;

// The defaults make two rows with the same title an exact match: same artist, same album, 200 s
// each. Cases name only the field they vary, so changing a default here shifts the meaning of most
// of them. Track, disc and recording MBID are left unset.
SongsTableData row(const QString& id, const QString& title, std::optional<QString> artist = QStringLiteral("Artist"),
                   std::optional<QString> album = QStringLiteral("Album"), std::optional<qint64> duration = 200)
{
    SongsTableData song;
    song.id = id;
    song.title = title;
    song.artistName = std::move(artist);
    song.albumName = std::move(album);
    song.duration = duration;
    return song;
}

// For fields that have no helper of their own. The song comes in by value, so the change touches a
// copy and the caller's row stays as it was.
SongsTableData with(SongsTableData song, std::function<void(SongsTableData&)> change)
{
    change(song);
    return song;
}

SongsTableData mbid(SongsTableData song, const QString& value)
{
    song.recordingMbid = value;
    return song;
}

SongsTableData numbered(SongsTableData song, qint64 track, qint64 disc)
{
    song.track = track;
    song.discNumber = disc;
    return song;
}

// Sets both marks together, which the single-copy cases rely on: the case with a plain row() of
// the same title and length expects no match.
SongsTableData external(SongsTableData song)
{
    song.isExternal = true;
    song.isProvisional = true;
    return song;
}

using Kind = ProvisionalIdentityIndex::Lookup::Kind;
using Reason = SongIdentityMatchReason;

// One row of the rule table: an index is built from the candidates and asked once for the server
// song.
struct LookupCase {
    const char* what;
    QList<SongsTableData> candidates;
    SongsTableData server;
    bool allowSingleCopy;
    Kind kind;
    // Compared for matched and ambiguous results only. Unmatched cases carry sameId just to fill
    // the field, so it says nothing about them.
    Reason reason;
    // The matched candidate, or the ambiguity's candidates.
    QStringList ids;
    // Stays empty for an ambiguity over the recording MBID, which names neither the server song
    // nor the candidates. An ambiguity over exact metadata names both.
    std::optional<QString> ambiguousServerId = std::nullopt;
};

TEST(ProvisionalIdentityIndexTest, MatchRules)
{
    // Spaces and capitals are deliberate: the candidates store "abc-1" or "ABC-1", so the MBID
    // cases pass only if both sides are trimmed and lower-cased before they are compared.
    const QString mb = QStringLiteral(" ABC-1 ");
    // The cases go from the strongest evidence to the weakest: same id, recording MBID, exact
    // metadata, single copy. Length limits show in the numbers. 202 s against 200 s is accepted as
    // it stands, while 204 s against 200 s needs equal track and disc (3 and 1 on both sides). For
    // a single copy, 90 s against 91 s passes and 200 s against 204 s does not. A server song of
    // 89 s is refused although its candidate is only 1 s longer.
    const LookupCase cases[] = {
        {"same id wins over differing metadata", {row("s1", "Other", "X", "Y", 10)}, row("s1", "Song"), false,
         Kind::matched, Reason::sameId, {"s1"}},
        {"one candidate with the recording MBID, whatever its title",
         {mbid(row("p1", "Different"), "abc-1"), row("p2", "Song")}, mbid(row("s1", "Song"), mb), false,
         Kind::matched, Reason::recordingMbid, {"p1"}},
        {"two with the MBID: ambiguous without server id or candidates",
         {mbid(row("p1", "A"), "abc-1"), mbid(row("p2", "B"), "ABC-1")}, mbid(row("s1", "Song"), mb), false,
         Kind::ambiguous, Reason::recordingMbid, {}},
        {"no duration: only id or MBID match", {row("p1", "Song")}, row("s1", "Song", QStringLiteral("Artist"),
                                                                          QStringLiteral("Album"), std::nullopt),
         false, Kind::unmatched, Reason::sameId, {}},
        {"exact metadata, case and punctuation folded", {row("p1", "song!", "ARTIST", "album.", 202)},
         row("s1", "Song"), false, Kind::matched, Reason::exactMetadata, {"p1"}},
        {"candidate without duration is rejected", {row("p1", "Song", "Artist", "Album", std::nullopt)},
         row("s1", "Song"), false, Kind::unmatched, Reason::sameId, {}},
        {"durations 4 s apart with equal track and disc are compatible",
         {numbered(row("p1", "Song", "Artist", "Album", 204), 3, 1)}, numbered(row("s1", "Song"), 3, 1), false,
         Kind::matched, Reason::exactMetadata, {"p1"}},
        {"4 s apart on another disc are not", {numbered(row("p1", "Song", "Artist", "Album", 204), 3, 2)},
         numbered(row("s1", "Song"), 3, 1), false, Kind::unmatched, Reason::sameId, {}},
        {"different track numbers are rejected", {numbered(row("p1", "Song"), 4, 1)},
         numbered(row("s1", "Song"), 3, 1), false, Kind::unmatched, Reason::sameId, {}},
        {"one side without disc number is accepted", {with(row("p1", "Song"), [](auto& s) { s.discNumber = 2; })},
         row("s1", "Song"), false, Kind::matched, Reason::exactMetadata, {"p1"}},
        {"a conflicting recording MBID is rejected", {mbid(row("p1", "Song"), "zzz")}, mbid(row("s1", "Song"), mb),
         false, Kind::unmatched, Reason::sameId, {}},
        {"two exact fits: ambiguous naming the server song", {row("p1", "Song"), row("p2", "Song", "Artist", "Album", 201)},
         row("s1", "Song"), false, Kind::ambiguous, Reason::exactMetadata, {"p1", "p2"}, QStringLiteral("s1")},
        {"an apostrophe splits a word", {row("p1", "Dont Stop")}, row("s1", "Don't Stop"), false, Kind::unmatched,
         Reason::sameId, {}},
        {"no album: single copy of a titled single", {external(row("p1", "Song", "Artist", "Song - Single", 200))},
         row("s1", "Song", QStringLiteral("Artist"), std::nullopt), true, Kind::matched, Reason::singleCopy, {"p1"}},
        {"single copy only when allowed", {external(row("p1", "Song", "Artist", "Song - Single", 200))},
         row("s1", "Song", QStringLiteral("Artist"), std::nullopt), false, Kind::unmatched, Reason::sameId, {}},
        {"a server song of 89 s is never a single copy",
         {external(row("p1", "Song", "Artist", "Song - Single", 90))},
         row("s1", "Song", QStringLiteral("Artist"), std::nullopt, 89), true, Kind::unmatched, Reason::sameId, {}},
        {"a 90 s candidate is eligible", {external(row("p1", "Song", "Artist", "Song EP", 90))},
         row("s1", "Song", QStringLiteral("Artist"), std::nullopt, 91), true, Kind::matched, Reason::singleCopy,
         {"p1"}},
        {"a library song is no single copy", {row("p1", "Song", "Artist", "Song", 200)},
         row("s1", "Song", QStringLiteral("Artist"), std::nullopt), true, Kind::unmatched, Reason::sameId, {}},
        {"single copy needs durations within 3 s", {external(row("p1", "Song", "Artist", "Song", 200))},
         row("s1", "Song", QStringLiteral("Artist"), std::nullopt, 204), true, Kind::unmatched, Reason::sameId, {}},
    };
    for (const LookupCase& c : cases) {
        // Puts the case's description into every failure message, since all cases share the same
        // assertions.
        SCOPED_TRACE(c.what);
        const ProvisionalIdentityIndex index(c.candidates, c.allowSingleCopy);
        const ProvisionalIdentityIndex::Lookup found = index.lookup(c.server);
        // Fatal on purpose: which part of the result is worth reading below depends on the kind. A
        // wrong kind ends the whole test, so later cases do not run.
        ASSERT_EQ(found.kind, c.kind);
        if (c.kind == Kind::matched) {
            EXPECT_EQ(found.reason, c.reason);
            EXPECT_EQ(QStringList{found.song.id}, c.ids);
        } else if (c.kind == Kind::ambiguous) {
            // Compares reason, server id and candidate ids in one go. The order of the ids counts
            // too, and the case with two fits expects them in the order the candidates were given.
            EXPECT_EQ(found.ambiguity,
                      (SongIdentityAmbiguous{c.reason, c.ambiguousServerId, c.ids}));
        }
    }
}

TEST(ProvisionalIdentityIndexTest, ClaimedCandidatesAreNoLongerFound)
{
    // The server song has 200 s, so p1 at 200 s and p2 at 201 s both fit and the first lookup
    // cannot choose.
    ProvisionalIdentityIndex index({row("p1", "Song"), row("p2", "Song", "Artist", "Album", 201)}, false);
    EXPECT_EQ(index.lookup(row("s1", "Song")).kind, Kind::ambiguous);
    // Taking p1 out of the running settles the tie: the very same lookup now has one fit left.
    index.markClaimed(QStringLiteral("p1"));
    const auto found = index.lookup(row("s1", "Song"));
    ASSERT_EQ(found.kind, Kind::matched);
    EXPECT_EQ(found.song.id, QStringLiteral("p2"));
    // One of two remains, although the lookup has just matched p2. Looking up does not claim; only
    // markClaimed does.
    EXPECT_EQ(index.unclaimedCount(), 1);
}

TEST(SongIdentityFoldTest, FoldsPunctuationAndTypographicMarks)
{
    // The curly apostrophe, the long dash and the ellipsis each act as a word break, and the
    // breaks beside spaces merge with them. The apostrophe therefore gives "don t", which is why
    // "Dont Stop" and "Don't Stop" do not match in the rule table.
    EXPECT_EQ(foldIdentityText(QStringLiteral("  Don\u2019t\u2014Stop…  NOW ")), QStringLiteral("don t stop now"));
    EXPECT_EQ(foldIdentityText(QStringLiteral("A.B/C")), QStringLiteral("a b c"));
    // A blank MBID becomes no value instead of an empty string, so two songs without a usable MBID
    // have no common text to agree on.
    EXPECT_EQ(normalizeMbid(QStringLiteral("  ")), std::nullopt);
    EXPECT_EQ(normalizeMbid(QStringLiteral(" AbC ")), QStringLiteral("abc"));
}

// White space as the matching keys have always read it: ASCII runs become
// one space, other spaces (no-break, ideographic) stay inside the text and
// go only at its ends.
TEST(SongIdentityFoldTest, CollapsesOnlyAsciiWhiteSpaceInside)
{
    // In the third case the ideographic space keeps the ASCII spaces on its two sides apart, so
    // all three characters stay. In the fourth the no-break and em spaces sit at the ends and go.
    // Punctuation alone folds to an empty text, and the last case shows that lower-casing reaches
    // beyond ASCII while a character outside the basic plane survives.
    const struct {
        const char16_t* text;
        const char16_t* folded;
    } cases[] = {
        {u"a \t\n\r\v\f b", u"a b"},
        {u"a\u00a0b", u"a\u00a0b"},
        {u"a \u3000 b", u"a \u3000 b"},
        {u"\u00a0 Title \u2003", u"title"},
        {u"--..--", u""},
        {u"Ça-va \U0001F600 OK", u"ça va \U0001F600 ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(foldIdentityText(QString::fromUtf16(c.text)), QString::fromUtf16(c.folded))
            << QString::fromUtf16(c.text).toStdString();
    }
}

// ---- Sessions over a real database ----

class SongIdentityReconcilerTest : public test::DaoTest {
protected:
    // The base fixture goes first because the database and the temporary folder used below come
    // from it. The folder must exist before cacheFile() can create anything in it.
    void SetUp() override
    {
        DaoTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(cacheRoot()));
        // The DAO is given the same folder that cacheFile() writes to; the first session test
        // expects a replaced file to disappear from there.
        dao_ = std::make_unique<SongIdentityDao>(*db_, SongIdentityDaoOptions{.cacheRoots = {cacheRoot()}});
    }
    // The DAO is built on *db_, so it is released before the base fixture takes its own state
    // down.
    void TearDown() override
    {
        dao_.reset();
        DaoTest::TearDown();
    }

    QString cacheRoot() const { return dir_.filePath(QStringLiteral("cache")); }

    // Absent optionals are bound as an empty SqlValue, not as 0 or an empty text, because the
    // rules tell "unknown" from a real value. Likes and ratings are not among the columns, so
    // tests that need them set them with an UPDATE afterwards.
    void insert(const SongsTableData& s)
    {
        exec(QStringLiteral("INSERT INTO songs (id, title, artist_name, album_name, duration, track, disc_number, "
                            "recording_mbid, is_provisional, is_external) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {s.id, s.title, s.artistName ? SqlValue(*s.artistName) : SqlValue(),
              s.albumName ? SqlValue(*s.albumName) : SqlValue(), s.duration ? SqlValue(*s.duration) : SqlValue(),
              s.track ? SqlValue(*s.track) : SqlValue(), s.discNumber ? SqlValue(*s.discNumber) : SqlValue(),
              s.recordingMbid ? SqlValue(*s.recordingMbid) : SqlValue(), qint64(s.isProvisional ? 1 : 0),
              qint64(s.isExternal ? 1 : 0)});
    }
    // Sets the mark before inserting and returns the row as it was stored. External rows may be
    // passed as well.
    SongsTableData provisional(SongsTableData s)
    {
        s.isProvisional = true;
        insert(s);
        return s;
    }
    // Inserts the row unchanged, so whatever marks it carries are kept.
    SongsTableData server(SongsTableData s)
    {
        insert(s);
        return s;
    }
    // Creates a 20-byte file and registers it under the song with the same size, so that row and
    // disk agree. The check on open() is non-fatal because a fatal one cannot be used in a
    // function that returns a value.
    QString cacheFile(const QString& songId)
    {
        const QString path = cacheRoot() + QStringLiteral("/") + songId + QStringLiteral(".mp3");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(20, 'a'));
        addCachedTrack(songId, QStringLiteral("rolling"), path, 20);
        return path;
    }

    std::unique_ptr<SongIdentityDao> dao_;
};

// The references are spread over both songs: ext-p1 has the like, the rating and the history
// entry, ext-p2 has the queue item, and the playlist holds both in a fixed order.
TEST_F(SongIdentityReconcilerTest, ServerIdsTakeOverEveryReferenceOfTheProvisionalSongs)
{
    // Device-made copies of outside tracks: their likes follow them.
    provisional(row("ext-p1", "First"));
    provisional(row("ext-p2", "Second"));
    exec(QStringLiteral("UPDATE songs SET starred = 100, user_rating = 4 WHERE id = 'ext-p1'"));
    exec(QStringLiteral("INSERT INTO playlists (id, name) VALUES ('pl', 'Mine')"));
    exec(QStringLiteral("INSERT INTO playlist_songs (playlist_id, song_id, sort_order) VALUES ('pl', 'ext-p1', 0), "
                        "('pl', 'ext-p2', 1)"));
    exec(QStringLiteral("INSERT INTO play_queue (id, updated_at) VALUES (1, 1)"));
    exec(QStringLiteral("INSERT INTO play_queue_items (queue_id, song_id, sort_order) VALUES (1, 'ext-p2', 0)"));
    exec(QStringLiteral("INSERT INTO play_history (song_id, played_at) VALUES ('ext-p1', 50)"));
    const QString playingOld = cacheFile(QStringLiteral("ext-p1"));
    cacheFile(QStringLiteral("ext-p2"));
    // At 201 s against 200 s this still counts as exact metadata, as the stored match reason
    // confirms below.
    const SongsTableData s1 = server(row("s1", "First", "Artist", "Album", 201));
    const SongsTableData s2 = server(row("s2", "Second"));
    // Both server songs get a cached file of their own, so each pairing meets two copies and has
    // to decide what happens to the old one.
    cacheFile(QStringLiteral("s1"));
    const QString otherNew = cacheFile(QStringLiteral("s2"));

    QStringList told;
    SongIdentityReconcilerOptions options;
    // Names ext-p1 as the song being played. That is the only difference between the two pairings
    // when the old files are dealt with.
    options.readActiveSongId = [] { return std::optional<QString>(QStringLiteral("ext-p1")); };
    options.onBeforeSongIdentityRemap = [&](QHash<QString, QString> moved) -> QCoro::Task<void> {
        for (auto it = moved.cbegin(); it != moved.cend(); ++it) {
            told.append(it.key() + QStringLiteral(">") + it.value());
        }
        // The player takes its time: the references wait for it.
        const Completer<Unit> later;
        // Completes on a later turn of the event loop, so the callback really suspends. A callback
        // that finished at once could not show whether the remap waits for it.
        QTimer::singleShot(0, [later] { later.complete(); });
        co_await later.wait();
        // After the pause the old rows must still be there. A remap that started the callback
        // without awaiting its task could have removed them by now.
        for (auto it = moved.cbegin(); it != moved.cend(); ++it) {
            EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM songs WHERE id = ?"), {it.key()}), 1)
                << "moved before the player took the new id";
        }
    };
    SongIdentityReconciler reconciler(*dao_, options);
    const auto session = runTask(reconciler.openSession());
    runTask(session->observeServerSongs({s1, s2}));
    // Claims are resolved here and the references moved, so the summary and the tables are read
    // only afterwards.
    runTask(session->settleClaims(*dao_));

    const SongIdentityReconciliationSummary summary = session->summary();
    EXPECT_EQ(summary.aliases, (QList<SongIdentityAlias>{{"ext-p1", "s1"}, {"ext-p2", "s2"}}));
    EXPECT_EQ(summary.canonicalizedCount, 2);
    EXPECT_EQ(summary.retainedProvisionalCount, 0);
    EXPECT_EQ(told, (QStringList{"ext-p1>s1", "ext-p2>s2"}));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM songs WHERE id IN ('ext-p1', 'ext-p2')")), 0);
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM playlist_songs ORDER BY sort_order")),
              (QStringList{"s1", "s2"}));
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM play_queue_items")), QStringList{"s2"});
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM play_history")), QStringList{"s1"});
    // One query covers both values: a row comes back only if the like arrived on s1, and its
    // content shows that the rating of 4 came along.
    EXPECT_EQ(texts(QStringLiteral("SELECT user_rating FROM songs WHERE id = 's1' AND starred IS NOT NULL")),
              QStringList{"4"});
    EXPECT_EQ(texts(QStringLiteral("SELECT old_id || '>' || new_id || ' ' || match_reason FROM "
                                   "entity_identity_aliases ORDER BY old_id")),
              (QStringList{"ext-p1>s1 exactMetadata", "ext-p2>s2 exactMetadata"}));
    // The playing song's file stays although the new id's copy won.
    EXPECT_TRUE(QFile::exists(playingOld));
    // The song ext-p2 is not playing and s2 has its own file, so the old copy is deleted.
    EXPECT_FALSE(QFile::exists(cacheRoot() + QStringLiteral("/ext-p2.mp3")));
    EXPECT_TRUE(QFile::exists(otherNew));
}

// The sync engine keeps one session per run and settles it after every
// batch of server songs: songs of later batches are paired too.
TEST_F(SongIdentityReconcilerTest, OneSessionReconcilesEveryBatchOfARun)
{
    provisional(row("ext-p1", "First"));
    provisional(row("ext-p2", "Second"));
    provisional(row("ext-p3", "Third"));
    // The like and the rating sit on songs paired in the second and third batch, which shows that
    // later batches move the data and not just the id.
    exec(QStringLiteral("UPDATE songs SET starred = 100 WHERE id = 'ext-p2'"));
    exec(QStringLiteral("UPDATE songs SET user_rating = 5 WHERE id = 'ext-p3'"));
    exec(QStringLiteral("INSERT INTO playlists (id, name) VALUES ('pl', 'Mine')"));
    exec(QStringLiteral("INSERT INTO playlist_songs (playlist_id, song_id, sort_order) VALUES ('pl', 'ext-p3', 0)"));
    const SongsTableData s1 = server(row("s1", "First"));
    const SongsTableData s2 = server(row("s2", "Second"));
    const SongsTableData s3 = server(row("s3", "Third"));
    // A later server song that fits a candidate claimed in an earlier batch.
    const SongsTableData again = server(row("s1-again", "First"));

    SongIdentityReconciler reconciler(*dao_);
    const auto session = runTask(reconciler.openSession());
    // Traced: s1 takes ext-p1, then s2 takes ext-p2, and the last batch pairs s3 with ext-p3. In
    // that batch s1-again has the same metadata as s1, but its only fit is already claimed, so it
    // yields neither an alias nor an ambiguity.
    const QList<QList<SongsTableData>> batches{{s1}, {s2}, {s3, again}};
    for (const QList<SongsTableData>& batch : batches) {
        runTask(session->observeServerSongs(batch));
        runTask(session->settleClaims(*dao_));
    }

    // The summary adds up over the session: it lists three aliases although the last batch
    // contributed one.
    const SongIdentityReconciliationSummary summary = session->summary();
    EXPECT_EQ(summary.aliases,
              (QList<SongIdentityAlias>{{"ext-p1", "s1"}, {"ext-p2", "s2"}, {"ext-p3", "s3"}}));
    EXPECT_EQ(summary.canonicalizedCount, 3);
    EXPECT_EQ(summary.ambiguousCount, 0);
    EXPECT_EQ(summary.retainedProvisionalCount, 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM songs WHERE id LIKE 'ext-%'")), 0)
        << "no duplicate stays";
    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM songs WHERE starred = 100")), QStringList{"s2"});
    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM songs WHERE user_rating = 5")), QStringList{"s3"});
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM playlist_songs")), QStringList{"s3"});
}

TEST_F(SongIdentityReconcilerTest, SettlingResolvesCompetingClaims)
{
    struct Case {
        const char* what;
        QList<SongsTableData> candidates;
        QList<SongsTableData> servers;
        bool allowSingleCopy;
        QList<SongIdentityAlias> aliases;
        QList<SongIdentityAmbiguous> ambiguities;
        // Counts claims that were carried out, including one by the same id. It can therefore be 1
        // while the alias list is empty, since an id that stays needs no alias.
        qint64 canonicalized;
        // Counted after settling, when the session has let go of its rows.
        qint64 retained;
    };
    // In the first case s1 at 200 s and s2 at 201 s both fit p1. Neither wins, both are reported,
    // and p1 stays provisional: 0 canonicalized, 1 retained. In the second, the server row with
    // the id p1 outranks s2, so only s2 is reported. In the third, competing single-copy claims
    // cancel out without being reported, because that evidence is too weak to raise an ambiguity.
    const Case cases[] = {
        {"two server songs claim one candidate", {row("p1", "Song")},
         {row("s1", "Song"), row("s2", "Song", "Artist", "Album", 201)}, false, {},
         {{Reason::exactMetadata, QStringLiteral("s1"), {"p1"}}, {Reason::exactMetadata, QStringLiteral("s2"), {"p1"}}},
         0, 1},
        {"a same-id claim beats an exact-metadata one", {row("p1", "Song")}, {row("p1", "Song"), row("s2", "Song")},
         false, {}, {{Reason::exactMetadata, QStringLiteral("s2"), {"p1"}}}, 1, 0},
        {"two single-copy claims and nothing else: nothing at all",
         {external(row("p1", "Song", "Artist", "Song - Single"))},
         {row("s1", "Song", QStringLiteral("Artist"), std::nullopt), row("s2", "Song", QStringLiteral("Artist"), std::nullopt, 201)},
         true, {}, {}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases reuse the same ids, so each starts with an empty song table. The alias table
        // is left alone, and the count after the loop therefore speaks for all cases together.
        exec(QStringLiteral("DELETE FROM songs"));
        for (const SongsTableData& s : c.candidates) {
            provisional(s);
        }
        for (const SongsTableData& s : c.servers) {
            // In the same-id case p1 is candidate and server song at once. Its row is already
            // stored, and skipping it here leaves it provisional, so that the session has a mark
            // to clear.
            if (count(QStringLiteral("SELECT count(*) FROM songs WHERE id = ?"), {s.id}) == 0) {
                server(s);
            }
        }
        SongIdentityReconciler reconciler(*dao_);
        const auto session = runTask(reconciler.openSession(std::nullopt, c.allowSingleCopy));
        runTask(session->observeServerSongs(c.servers));
        runTask(session->settleClaims(*dao_));
        const SongIdentityReconciliationSummary summary = session->summary();
        EXPECT_EQ(summary.aliases, c.aliases);
        EXPECT_EQ(summary.ambiguities, c.ambiguities);
        EXPECT_EQ(summary.ambiguousCount, c.ambiguities.size());
        EXPECT_EQ(summary.canonicalizedCount, c.canonicalized);
        EXPECT_EQ(summary.retainedProvisionalCount, c.retained);
    }
    // The same-id claim cleared the provisional mark without an alias.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM entity_identity_aliases")), 0);
}

TEST_F(SongIdentityReconcilerTest, RelinkReplacesOutsideCopiesAndForwardsStoredAliases)
{
    // The outside copy and lib1 are on differently named albums and 1 s apart (200 s and 201 s),
    // so the pair does not rest on equal albums.
    insert(external(row("ext-1", "Song", "Artist", "Song - Single", 200)));
    server(row("lib1", "Song", "Artist", "Album", 201));
    server(row("lib2", "Moved"));
    // An alias left by an earlier pairing. No song row has the id "gone", so the answer for it can
    // come only from this table.
    exec(QStringLiteral("INSERT INTO entity_identity_aliases (entity_type, old_id, new_id, match_reason, matched_at) "
                        "VALUES ('song', 'gone', 'lib2', 'exactMetadata', 10)"));
    LibraryDao library(*db_);
    // Run after the inserts so that the index includes the library songs.
    runTask(library.refreshSongSearchIndex());
    QStringList told;
    SongIdentityReconcilerOptions options;
    options.onBeforeSongIdentityRemap = [&](QHash<QString, QString> moved) -> QCoro::Task<void> {
        for (auto it = moved.cbegin(); it != moved.cend(); ++it) {
            told.append(it.key() + ">" + it.value());
        }
        // Without a co_ keyword the lambda would not be a coroutine and would have to build the
        // task it returns itself.
        co_return;
    };
    SongIdentityReconciler reconciler(*dao_, options);

    // Only stored aliases: the player hears of them, nothing is returned.
    EXPECT_TRUE(runTask(reconciler.relinkExternalCopies({QStringLiteral("gone")})).isEmpty());
    EXPECT_EQ(told, QStringList{"gone>lib2"});

    told.clear();
    // The same id is passed twice on purpose: it must give one alias, and the player must hear of
    // it once.
    const QList<SongIdentityAlias> relinked =
        runTask(reconciler.relinkExternalCopies({QStringLiteral("ext-1"), QStringLiteral("ext-1")}));
    EXPECT_EQ(relinked, (QList<SongIdentityAlias>{{"ext-1", "lib1"}}));
    EXPECT_EQ(told, QStringList{"ext-1>lib1"});
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM songs WHERE id = 'ext-1'")), 0);
}

} // namespace
} // namespace tarlo
