/*
 * The tests drive the search side of LibraryDao against a real database: song search with its
 * stored search texts, artist and album search, the album artist index and the genre index. Rows
 * mostly go in by plain SQL, so an index falls behind until a refresh runs, and each test picks
 * the moment of that refresh. A song search can also start a refresh of its own in the background,
 * which is why several tests finish a refresh or wait before they touch the stored rows. Where the
 * number of statements matters, the recorder is cleared first and then counted.
 */
#include "library_dao_fixture.h"

#include "common/app_logger.h"

#include <QDeadlineTimer>

namespace tarlo::test {
namespace {

// The separator between the fields of a stored source and around the keys of an album's artists.
// SQL in these tests writes the same character as char(31).
const QChar kUs(0x1F);

// Inserts songs without going through the DAO's own writes, so nothing here brings the search text
// up to date. A test that needs current rows has to run the refresh itself.
class LibrarySearchTest : public LibraryDaoTest {
protected:
    // An artist or album left out is stored as NULL, not as an empty string. Both appear as an
    // empty field in the search text: a song titled Intro alone gives "intro||".
    void addSong(const QString& id, const QString& title, std::optional<QString> artist = std::nullopt,
                 std::optional<QString> album = std::nullopt)
    {
        sql(QStringLiteral("INSERT INTO songs (id, title, artist_name, album_name) VALUES (?, ?, ?, ?)"),
            {id, title, artist ? SqlValue(*artist) : SqlValue(), album ? SqlValue(*album) : SqlValue()});
    }

    // Many plain songs in one statement, numbered from 0.
    void addFillerSongs(int count, const QString& prefix = QStringLiteral("filler"))
    {
        // The first parameter is the count and the second the prefix, in the order of the question
        // marks. A count of 300 gives 0 to 299; the starting row is unconditional, so a count of 0
        // would still insert one song. Ids are padded to five digits and titles are not: number 7
        // is "filler-00007" with the title "Plain track 7".
        sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                           "INSERT INTO songs (id, title, artist_name, album_name, genres) "
                           "SELECT ? || '-' || printf('%05d', i), 'Plain track ' || i, 'Band ' || (i % 50), "
                           "'Record ' || (i % 90), '[\"Ambient\"]' FROM n"),
            {qint64(count), prefix});
    }

    // Keeps the order of the result, so comparing two lists also checks the ranking and not just
    // which songs were found.
    QStringList ids(const QList<SongsTableData>& songs)
    {
        QStringList result;
        for (const auto& s : songs) {
            result.append(s.id);
        }
        return result;
    }

    // Returns once the search itself is done, but a refresh that it started may still be running.
    // A test that changes stored rows afterwards must let that refresh end first, or it may
    // overwrite the change.
    QStringList searchIds(const QString& query, int limit = 20)
    {
        return ids(runTask(dao_->searchSongsByText(query, limit)));
    }

    // Counts log entries, not occurrences, over everything the logger still holds. The text passed
    // in should therefore be specific enough to match one cause, such as the id of the broken
    // album.
    int warningsContaining(const QString& text)
    {
        int n = 0;
        for (const LogEntry& entry : AppLogger::warningEntries()) {
            n += entry.text.contains(text) ? 1 : 0;
        }
        return n;
    }
};

// Eleven hand-made songs are hidden among 100000 fillers, which gives the 100011 rows the first
// refresh must write. The cases then check the head of each result against the ranking.
TEST_F(LibrarySearchTest, RanksAccentedFullWidthAndKanaTitles)
{
    addSong(QStringLiteral("intro"), QStringLiteral("Intro"));
    addSong(QStringLiteral("by-intro"), QStringLiteral("Outro"), QStringLiteral("Intro"));
    addSong(QStringLiteral("introduction"), QStringLiteral("Introduction"));
    addSong(QStringLiteral("cafe"), QStringLiteral("Caf\u00E9 del Mar"), QStringLiteral("Energy 52"));
    addSong(QStringLiteral("full"), QStringLiteral("\uFF26\uFF35\uFF2C\uFF2C Moon"));
    // The half-width spelling needs four characters where the full-width one needs three, because
    // its voicing mark stands alone. Both must fold to one text for either query to find both
    // songs.
    addSong(QStringLiteral("kana-half"), QStringLiteral("\uFF77\uFF9E\uFF80\uFF70 Hero"));
    addSong(QStringLiteral("kana"), QStringLiteral("\u30AE\u30BF\u30FC"));
    // Inserted before "same-a" on purpose: the expected order has "same-a" first, so insertion
    // order cannot produce it by chance. The titles differ only in case, which leaves the id to
    // decide.
    addSong(QStringLiteral("same-b"), QStringLiteral("same"));
    addSong(QStringLiteral("same-a"), QStringLiteral("Same"));
    addSong(QStringLiteral("x"), QStringLiteral("X"));
    addSong(QStringLiteral("album-only"), QStringLiteral("Track 1"), QStringLiteral("Someone"),
            QStringLiteral("Mar Azul"));
    // A library of the size the search is built for.
    addFillerSongs(100000);
    // A hundred thousand songs take a while on a busy machine.
    EXPECT_EQ(runTask(dao_->refreshSongSearchIndex(), std::chrono::minutes(3)), 100011);

    // Only the start of the result is fixed, since further songs may match lower down. A limit of
    // 1 makes the case strict: the expected song must be the very best match.
    struct Case {
        QString query;
        QStringList expectedFirst;
        int limit = 20;
    };
    // The query "plain track 2099" shows why the exact title has to win: "Plain track 20990" to
    // "Plain track 20999" begin with the same text. The equal title ranks 0 and those prefixes 10,
    // so with a limit of 1 only filler-02099 may come back.
    const Case cases[] = {
        // Title equal (0), artist equal (8), title prefix (10).
        {QStringLiteral("intro"), {QStringLiteral("intro"), QStringLiteral("by-intro"), QStringLiteral("introduction")}},
        {QStringLiteral("CAFE"), {QStringLiteral("cafe")}},
        {QStringLiteral("caf\u00E9 del"), {QStringLiteral("cafe")}},
        // Two words over title and album.
        {QStringLiteral("del mar"), {QStringLiteral("cafe")}},
        {QStringLiteral("\uFF46\uFF55\uFF4C\uFF4C"), {QStringLiteral("full")}},
        // Half-width kana folds to the full-width form, both ways.
        {QStringLiteral("\u30AE\u30BF\u30FC"), {QStringLiteral("kana"), QStringLiteral("kana-half")}},
        {QStringLiteral("\uFF77\uFF9E\uFF80\uFF70"), {QStringLiteral("kana"), QStringLiteral("kana-half")}},
        // Equal ranks: lower-cased title, then id.
        {QStringLiteral("same"), {QStringLiteral("same-a"), QStringLiteral("same-b")}},
        {QStringLiteral("x"), {QStringLiteral("x")}, 1},
        {QStringLiteral("azul"), {QStringLiteral("album-only")}},
        {QStringLiteral("plain track 2099"), {QStringLiteral("filler-02099")}, 1},
        {QStringLiteral("plain track 99999"), {QStringLiteral("filler-99999")}, 1},
    };
    for (const Case& c : cases) {
        const QStringList found = searchIds(c.query, c.limit);
        // Ends the test at the first query that finds too few songs, and names that query, before
        // the lists are compared.
        ASSERT_GE(found.size(), c.expectedFirst.size()) << c.query.toStdString();
        EXPECT_EQ(found.mid(0, c.expectedFirst.size()), c.expectedFirst) << c.query.toStdString();
        EXPECT_LE(found.size(), c.limit);
    }
    EXPECT_TRUE(searchIds(QStringLiteral("nothing like this")).isEmpty());
}

// Ranks are computed from the text "title|artist|album" alone, without the database. Lower is
// better: a whole title gives 0, a whole artist 8 and a whole album 12. Text that is already
// normalized goes in.
TEST_F(LibrarySearchTest, RankOfOneSearchText)
{
    const QStringList oneWord{QStringLiteral("intro")};
    EXPECT_EQ(LibraryDao::rankSearchText(QStringLiteral("intro||"), QStringLiteral("intro"), oneWord), 0);
    EXPECT_EQ(LibraryDao::rankSearchText(QStringLiteral("outro|intro|"), QStringLiteral("intro"), oneWord), 8);
    EXPECT_EQ(LibraryDao::rankSearchText(QStringLiteral("a|b|intro"), QStringLiteral("intro"), oneWord), 12);
    // Only the combined text holds both words.
    EXPECT_EQ(LibraryDao::rankSearchText(QStringLiteral("cafe|energy|"), QStringLiteral("cafe energy"),
                                         {QStringLiteral("cafe"), QStringLiteral("energy")}),
              18 + 0);
    // No match is an empty optional and not a number, because 0 is the best rank. A caller must
    // ask whether there is a value, never whether the rank is nonzero.
    EXPECT_EQ(LibraryDao::rankSearchText(QStringLiteral("abc||"), QStringLiteral("xyz"), {QStringLiteral("xyz")}),
              std::nullopt);
}

TEST_F(LibrarySearchTest, WildcardCharactersMatchLiterally)
{
    // Every character is followed by a star, so the pattern accepts the characters in order with
    // anything between them. The three characters GLOB treats specially are each put in brackets:
    // "*" becomes "[*]", "?" becomes "[?]" and "[" becomes "[[]", and inside brackets they stand
    // for themselves.
    EXPECT_EQ(LibraryDao::songSearchGlobPattern(QStringLiteral("a*?[")), QStringLiteral("*a*[*]*[?]*[[]*"));
    // Percent, underscore and backslash mean nothing special to GLOB, so they go in as they are,
    // without brackets.
    EXPECT_EQ(LibraryDao::songSearchGlobPattern(QStringLiteral("%_\\")), QStringLiteral("*%*_*\\*"));
    struct GlobCase {
        QString text;
        QString token;
        bool matches;
    };
    // Each symbol comes as a pair: one text that holds it and one that does not. The second text
    // of a pair would match if the symbol still worked as a wildcard, so it is the one that tests
    // the quoting.
    const GlobCase globs[] = {
        {QStringLiteral("a*b"), QStringLiteral("*"), true},   {QStringLiteral("ab"), QStringLiteral("*"), false},
        {QStringLiteral("a?b"), QStringLiteral("?"), true},   {QStringLiteral("ab"), QStringLiteral("?"), false},
        {QStringLiteral("a[b"), QStringLiteral("[b"), true},  {QStringLiteral("ab"), QStringLiteral("[b"), false},
        {QStringLiteral("x%y"), QStringLiteral("%"), true},   {QStringLiteral("xy"), QStringLiteral("%"), false},
        {QStringLiteral("a\\b"), QStringLiteral("\\"), true}, {QStringLiteral("ab"), QStringLiteral("\\"), false},
    };
    for (const GlobCase& c : globs) {
        // The text is on the left of GLOB and the pattern on the right; swapped, the check would
        // mean something else. SQLite answers 1 or 0, which is compared as a number.
        EXPECT_EQ(number(QStringLiteral("SELECT ? GLOB ?"), {c.text, LibraryDao::songSearchGlobPattern(c.token)}),
                  c.matches ? 1 : 0)
            << c.text.toStdString() << " / " << c.token.toStdString();
    }

    // Song search drops the symbols with the other punctuation: none of
    // them widens a query to everything.
    addSong(QStringLiteral("pure"), QStringLiteral("100% Pure"));
    // Holds none of the symbols searched below, so it would turn up if one of them matched
    // everything.
    addSong(QStringLiteral("other"), QStringLiteral("Other"));
    EXPECT_EQ(runTask(dao_->refreshSongSearchIndex()), 2);
    for (const QString& query : {QStringLiteral("*"), QStringLiteral("?"), QStringLiteral("["), QStringLiteral("%"),
                                 QStringLiteral("_"), QStringLiteral("\\")}) {
        EXPECT_TRUE(searchIds(query).isEmpty()) << query.toStdString();
    }
    // The percent sign is dropped from the query and from the title alike, which leaves "100" to
    // find "100 pure".
    EXPECT_EQ(searchIds(QStringLiteral("100%")), QStringList{QStringLiteral("pure")});

    // Artist and album searches keep the symbols and match them as written.
    const QStringList names{QStringLiteral("50% Off"), QStringLiteral("5000 Off"), QStringLiteral("a_b"),
                            QStringLiteral("axb"),     QStringLiteral("back\\slash"), QStringLiteral("backslash"),
                            QStringLiteral("st*r?"),   QStringLiteral("[x]")};
    // Most names with a symbol have a neighbour that a wildcard reading would also match. As a
    // pattern "50%" would accept "5000 Off" and "a_b" would accept "axb", while "k\s" would find
    // "backslash" if the backslash were taken for an escape.
    for (int i = 0; i < names.size(); ++i) {
        seedArtist(QStringLiteral("ar%1").arg(i), artistChange(QString(), names[i]));
        seedAlbum(QStringLiteral("al%1").arg(i), albumChange(QString(), names[i]));
    }
    struct LikeCase {
        QString query;
        QString only;
    };
    const LikeCase likes[] = {
        {QStringLiteral("50%"), QStringLiteral("50% Off")}, {QStringLiteral("a_b"), QStringLiteral("a_b")},
        {QStringLiteral("k\\s"), QStringLiteral("back\\slash")}, {QStringLiteral("*r?"), QStringLiteral("st*r?")},
        {QStringLiteral("[x"), QStringLiteral("[x]")},
    };
    for (const LikeCase& c : likes) {
        const auto artists = runTask(dao_->searchArtists(c.query));
        // Exactly one hit is required before front() is read: an empty list has no front, and a
        // second hit would mean that the symbol matched too much.
        ASSERT_EQ(artists.size(), 1) << c.query.toStdString();
        EXPECT_EQ(artists.front().name, c.only);
        const auto albums = runTask(dao_->searchAlbums(c.query));
        ASSERT_EQ(albums.size(), 1) << c.query.toStdString();
        EXPECT_EQ(albums.front().name, c.only);
    }
}

// Artists are seeded with the weakest match first, so the expected order has to come from the
// search and not from the order of insertion.
TEST_F(LibrarySearchTest, ArtistAndAlbumSearchOrder)
{
    seedArtist(QStringLiteral("a1"), artistChange(QString(), QStringLiteral("The Rockers")));
    seedArtist(QStringLiteral("a2"), artistChange(QString(), QStringLiteral("Rock")));
    seedArtist(QStringLiteral("a3"), artistChange(QString(), QStringLiteral("Rockabilly")));
    // Folded, this is "rock dots", which would sort before "rockabilly" because a space precedes a
    // letter. The expected order is the reverse, which shows that prefixes are sorted by the name
    // as stored, where the accented letter comes after a plain "o".
    seedArtist(QStringLiteral("a4"), artistChange(QString(), QStringLiteral("R\u00F6ck Dots")));
    ArtistsTableCompanion provisional = artistChange(QString(), QStringLiteral("Rock Hidden"));
    // "Rock Hidden" begins with the query and would rank among the prefixes. Its absence from the
    // result shows that provisional artists are left out.
    provisional.isProvisional = true;
    seedArtist(QStringLiteral("a5"), provisional);
    QStringList names;
    for (const auto& artist : runTask(dao_->searchArtists(QStringLiteral("rock")))) {
        names.append(artist.name);
    }
    // Exact, then prefixes by stored name, then substrings; the accent folds.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Rock"), QStringLiteral("Rockabilly"),
                                  QStringLiteral("R\u00F6ck Dots"), QStringLiteral("The Rockers")}));
    // The last argument is the limit: four artists match and two come back.
    EXPECT_EQ(runTask(dao_->searchArtists(QStringLiteral("rock"), false, 2)).size(), 2);
    // A blank query finds no artist. Song search differs here: blanks there list the songs.
    EXPECT_TRUE(runTask(dao_->searchArtists(QStringLiteral("   "))).isEmpty());

    // The artist name equals the query exactly, yet this album must end up last, behind "Soft
    // Rock", which only contains the query in its own name.
    AlbumsTableCompanion byArtist = albumChange(QString(), QStringLiteral("Greatest"));
    byArtist.artistName = QStringLiteral("Rock");
    seedAlbum(QStringLiteral("b1"), byArtist);
    seedAlbum(QStringLiteral("b2"), albumChange(QString(), QStringLiteral("Soft Rock")));
    seedAlbum(QStringLiteral("b3"), albumChange(QString(), QStringLiteral("Rock")));
    QStringList albums;
    for (const auto& album : runTask(dao_->searchAlbums(QStringLiteral("rock")))) {
        albums.append(album.id);
    }
    // Album-name matches before artist-name-only matches.
    EXPECT_EQ(albums, (QStringList{QStringLiteral("b3"), QStringLiteral("b2"), QStringLiteral("b1")}));
}

// Follows one row from current to stale and back: the search must give right answers while the row
// is stale, and the refresh it starts must repair the row.
TEST_F(LibrarySearchTest, StaleRowsAreStillFoundAndRefreshedAfterwards)
{
    addSong(QStringLiteral("s1"), QStringLiteral("Intro"));
    addSong(QStringLiteral("s2"), QStringLiteral("Song"), QStringLiteral("Artist"), QStringLiteral("Old Album"));
    EXPECT_EQ(runTask(dao_->refreshSongSearchIndex()), 2);
    // The source is title, artist and album as stored, then a version, each after a separator.
    // With no artist and no album, three separators stand between "Intro" and the version 4.
    EXPECT_EQ(texts(QStringLiteral("SELECT source FROM song_search_text WHERE song_id = 's1'")),
              QStringList{QStringLiteral("Intro") + kUs + kUs + kUs + QStringLiteral("4")});
    // The searchable text is the folded form with a bar between the fields. Empty fields keep
    // their bars, so a field's place is always known.
    EXPECT_EQ(texts(QStringLiteral("SELECT search_text FROM song_search_text WHERE song_id = 's1'")),
              QStringList{QStringLiteral("intro||")});
    EXPECT_FALSE(runTask(dao_->hasStaleSongSearchRows()));

    // A changed album name: the row is unusable, the text is built on the fly.
    sql(QStringLiteral("UPDATE songs SET album_name = 'Brand New' WHERE id = 's2'"));
    // The update touches only the song. Its search row still holds the old album, and comparing
    // the row's source with the song is what reveals it.
    EXPECT_TRUE(runTask(dao_->hasStaleSongSearchRows()));
    EXPECT_EQ(searchIds(QStringLiteral("brand new")), QStringList{QStringLiteral("s2")});
    // Holds whether or not the refresh has finished by now: before it, the outdated row is
    // ignored, and after it, the row no longer has the old album.
    EXPECT_TRUE(searchIds(QStringLiteral("old album")).isEmpty());
    // The search started a refresh that rewrites the row.
    EXPECT_TRUE(waitUntil([&] { return !runTask(dao_->hasStaleSongSearchRows()); }));
    EXPECT_EQ(texts(QStringLiteral("SELECT search_text FROM song_search_text WHERE song_id = 's2'")),
              QStringList{QStringLiteral("song|artist|brand new")});

    // A row of an older version with the same fields is searched as stored
    // but stale for the refresh. The search's refresh ends first: while one
    // runs, a search starts none.
    runTask(dao_->refreshSongSearchIndex());
    // The word "marker" occurs in no song field, so finding it proves that the stored text was
    // searched. The fields in the source are still right and only the version is 3, which keeps
    // the row usable for a search while the refresh regards it as out of date.
    sql(QStringLiteral("UPDATE song_search_text SET source = 'Intro' || char(31) || char(31) || char(31) || '3', "
                       "search_text = 'marker||' WHERE song_id = 's1'"));
    EXPECT_TRUE(runTask(dao_->hasStaleSongSearchRows()));
    EXPECT_EQ(searchIds(QStringLiteral("marker")), QStringList{QStringLiteral("s1")});
    EXPECT_TRUE(waitUntil([&] { return !runTask(dao_->hasStaleSongSearchRows()); }));
    // The refresh has replaced the planted text with one built from the song, so the word is gone.
    EXPECT_TRUE(searchIds(QStringLiteral("marker")).isEmpty());

    // A deleted song's row goes at the next refresh; the search's own refresh
    // may still be clearing orphans and would be joined, so it ends first.
    runTask(dao_->refreshSongSearchIndex());
    sql(QStringLiteral("DELETE FROM songs WHERE id = 's1'"));
    runTask(dao_->refreshSongSearchIndex());
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM song_search_text")), 1);
}

// A stored row is searched as it stands while its source begins with the
// song's current title, artist and album; otherwise the text is built anew.
TEST_F(LibrarySearchTest, StoredRowIsUsedOnlyWhileItsSourceHoldsTheCurrentFields)
{
    // All three fields are filled, so a case below can change any of them, or cut the source short
    // after any of them.
    addSong(QStringLiteral("plain"), QStringLiteral("Intro"), QStringLiteral("Band"), QStringLiteral("LP"));
    // The title takes more bytes than characters. A comparison of source and fields that mixed the
    // two lengths would go wrong on this row.
    addSong(QStringLiteral("wide"), QStringLiteral("Caf\u00E9 \u30AE\u30BF\u30FC"));
    runTask(dao_->refreshSongSearchIndex());
    // The part of the source a search compares, without the version that follows it. The second
    // song has no artist and no album, so its part ends in two bare separators.
    const QString plain = QStringLiteral("Intro") + kUs + QStringLiteral("Band") + kUs + QStringLiteral("LP");
    const QString wide = QStringLiteral("Caf\u00E9 \u30AE\u30BF\u30FC") + kUs + kUs;
    struct Case {
        const char* what;
        QString songId;
        QString source;
        QString word; // found only when the text is built anew
        bool storedTextUsed;
    };
    // The fields must match and the source must then end or go on with a separator. "Longer album"
    // shows why the second half is needed: "LP2" begins with "LP", so a plain prefix test would
    // accept a row of another album. "Other title" replaces the five characters of "Intro" and
    // keeps the rest. "Accent dropped" shows that the fields are compared as stored, not folded,
    // since "Cafe" would otherwise pass for the accented title.
    const Case cases[] = {
        {"current", QStringLiteral("plain"), plain + kUs + QStringLiteral("4"), QStringLiteral("intro"), true},
        {"older version", QStringLiteral("plain"), plain + kUs + QStringLiteral("3"), QStringLiteral("intro"), true},
        {"no version", QStringLiteral("plain"), plain, QStringLiteral("intro"), true},
        {"separator only", QStringLiteral("plain"), plain + kUs, QStringLiteral("intro"), true},
        {"longer album", QStringLiteral("plain"), plain + QStringLiteral("2") + kUs + QStringLiteral("4"),
         QStringLiteral("intro"), false},
        {"shorter album", QStringLiteral("plain"), plain.chopped(1) + kUs + QStringLiteral("4"),
         QStringLiteral("intro"), false},
        {"no album", QStringLiteral("plain"), QStringLiteral("Intro") + kUs + QStringLiteral("Band"),
         QStringLiteral("intro"), false},
        {"other title", QStringLiteral("plain"), QStringLiteral("Outro") + plain.mid(5) + kUs + QStringLiteral("4"),
         QStringLiteral("intro"), false},
        {"accented, older version", QStringLiteral("wide"), wide + kUs + QStringLiteral("3"),
         QStringLiteral("cafe"), true},
        {"accent dropped", QStringLiteral("wide"), QStringLiteral("Cafe \u30AE\u30BF\u30FC") + kUs + kUs + kUs
             + QStringLiteral("4"), QStringLiteral("cafe"), false},
    };
    // The row is written and searched inside one transaction: a search
    // outside one starts a refresh that would rewrite a stale row under the
    // next case, and inside one the search leaves the refresh for later.
    const auto searchWithStoredRow = [&](const Case& c, const QString& query) {
        // Opens a fresh transaction for each search, so both searches of a case begin from the row
        // the refresh wrote.
        DatabaseTransaction tx = runTask(db_->beginTransaction());
        runTask(tx.execute(
            QStringLiteral("UPDATE song_search_text SET source = ?, search_text = 'marker||' WHERE song_id = ?"),
            {c.source, c.songId}));
        // Bound to the transaction, so its search sees the update above although nothing has been
        // committed.
        LibraryDao inside(*db_, tx);
        const QStringList found = ids(runTask(inside.searchSongsByText(query, 20)));
        // Undoes the planted row. The ids were taken before this, so the result does not depend on
        // the open transaction.
        runTask(tx.rollback());
        return found;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The two checks are opposites: the planted text holds only "marker" and the rebuilt text
        // only the song's words. A row therefore answers to exactly one of them, and a search that
        // mixed both sources would fail one check.
        EXPECT_EQ(searchWithStoredRow(c, QStringLiteral("marker")).contains(c.songId), c.storedTextUsed);
        EXPECT_EQ(searchWithStoredRow(c, c.word).contains(c.songId), !c.storedTextUsed);
    }
}
// Rows written before a failure are kept, and the next run does only what is left, instead of
// starting over.
TEST_F(LibrarySearchTest, RefreshResumesAfterAFailedWrite)
{
    addFillerSongs(2500);
    // The third 300-row statement of the first batch fails.
    sql(QStringLiteral("CREATE TRIGGER fail_search_write BEFORE INSERT ON song_search_text "
                       "WHEN (SELECT count(*) FROM song_search_text) >= 600 "
                       "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
    // Two statements of 300 rows succeed, and the third is refused at its first row, when 600 rows
    // are already there. ABORT undoes only the statement that failed, so those 600 stay although
    // the run reports 0.
    EXPECT_EQ(runTask(dao_->refreshSongSearchText()), 0);
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM song_search_text")), 600);

    sql(QStringLiteral("DROP TRIGGER fail_search_write"));
    // 2500 songs less the 600 already stored leaves 1900, so rows that are current are not written
    // again.
    EXPECT_EQ(runTask(dao_->refreshSongSearchIndex()), 1900);
    EXPECT_TRUE(runTask(dao_->isSongSearchIndexCurrent()));
    // Nothing is stale any more, so a further run writes no row.
    EXPECT_EQ(runTask(dao_->refreshSongSearchIndex()), 0);
}

TEST_F(LibrarySearchTest, ExactlyOneFullBatchReadsOneEmptyBatchMore)
{
    addFillerSongs(2000);
    // Drops the statements recorded so far, so that the counts below belong to the refresh alone.
    recorder_->clear();
    EXPECT_EQ(runTask(dao_->refreshSongSearchText()), 2000);
    // The first read returns 2000 songs, a full batch, which cannot tell whether more are waiting.
    // Only the second read, which comes back empty, ends the loop.
    EXPECT_EQ(recorder_->count(QStringLiteral("SELECT songs.id AS id, songs.title AS title")), 2);
    // Rows of deleted songs are cleared once for the whole run, not once for each batch.
    EXPECT_EQ(recorder_->count(QStringLiteral("DELETE FROM song_search_text")), 1);
}

// A caller that asks while a refresh is running joins it and gets its result. A separate run after
// the first would find every row current and return 0, so 300 from both shows the sharing.
TEST_F(LibrarySearchTest, ConcurrentRefreshesShareOneRun)
{
    addFillerSongs(300);
    // Both refreshes are started before either is awaited; awaiting the first one here would leave
    // the second nothing to join.
    Completer<int> first = share(dao_->refreshSongSearchIndex());
    Completer<int> second = share(dao_->refreshSongSearchIndex());
    EXPECT_EQ(runTask(first.wait()), 300);
    EXPECT_EQ(runTask(second.wait()), 300);
}

TEST_F(LibrarySearchTest, LimitsBlankQueriesAndSearchableSongs)
{
    addSong(QStringLiteral("b"), QStringLiteral("Beta"));
    addSong(QStringLiteral("a"), QStringLiteral("Alpha"));
    addSong(QStringLiteral("p"), QStringLiteral("Alpha provisional"));
    addSong(QStringLiteral("q"), QStringLiteral("Alpha kept"));
    addSong(QStringLiteral("d"), QStringLiteral("Alpha deleted"));
    // Both songs become provisional, but "q" also gets a completed download below. That keeps it
    // searchable, while "p" disappears from the results.
    sql(QStringLiteral("UPDATE songs SET is_provisional = 1 WHERE id IN ('p', 'q')"));
    sql(QStringLiteral("UPDATE songs SET server_deleted_at = 5 WHERE id = 'd'"));
    sql(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, "
                       "cache_type, download_status) VALUES ('q', '/q.mp3', 1, 'mp3', 1, 'permanent', 'complete')"));

    // A limit of 0 gives an empty list; it does not mean "no limit".
    EXPECT_TRUE(searchIds(QStringLiteral("alpha"), 0).isEmpty());
    // Punctuation alone leaves no word to search for and finds nothing. This differs from a blank
    // query, which lists every searchable song by title: Alpha, Alpha kept, Beta.
    EXPECT_TRUE(searchIds(QStringLiteral("!!!")).isEmpty());
    EXPECT_EQ(searchIds(QStringLiteral("  ")),
              (QStringList{QStringLiteral("a"), QStringLiteral("q"), QStringLiteral("b")}));
    // "Alpha" equals the query and comes before "Alpha kept", which only begins with it. The
    // provisional song without a download and the deleted one are missing.
    EXPECT_EQ(searchIds(QStringLiteral("alpha")), (QStringList{QStringLiteral("a"), QStringLiteral("q")}));
    EXPECT_EQ(searchIds(QStringLiteral("alpha"), 1), QStringList{QStringLiteral("a")});

    // Brings every row up to date, so that the rename below is the only difference the next two
    // checks can see.
    runTask(dao_->refreshSongSearchIndex());
    sql(QStringLiteral("UPDATE songs SET title = 'Renamed' WHERE id = 'p'"));
    // Provisional songs do not count for the reconciler's check.
    EXPECT_TRUE(runTask(dao_->isSongSearchIndexCurrent()));
    // The same renamed song counts here: this check covers provisional songs as well, so the two
    // answers may differ and cannot stand in for each other.
    EXPECT_TRUE(runTask(dao_->hasStaleSongSearchRows()));
}

TEST_F(LibrarySearchTest, LooseQueryKeepsLettersOfEveryScript)
{
    struct Case {
        QString query;
        QString expected;
    };
    // Punctuation becomes a space and runs of spaces shrink to one, so "  Hello,  World!! " gives
    // "hello world". Case is folded but accents stay, unlike in song search, where "cafe" and the
    // accented form are the same.
    const Case cases[] = {
        {QStringLiteral("  Hello,  World!! "), QStringLiteral("hello world")},
        {QStringLiteral("\u30AE\u30BF\u30FC/Hero"), QStringLiteral("\u30AE\u30BF\u30FC hero")},
        {QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442"), QStringLiteral("\u043F\u0440\u0438\u0432\u0435\u0442")},
        {QStringLiteral("caf\u00E9 #1"), QStringLiteral("caf\u00E9 1")},
        {QStringLiteral("%_*"), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LibraryDao::normalizeLooseQuery(c.query), c.expected) << c.query.toStdString();
    }
    addSong(QStringLiteral("k"), QStringLiteral("\u30AE\u30BF\u30FC"));
    // There to be found if a percent sign were passed on as a wildcard. The query "%" has no
    // letter or digit left after cleaning and must find nothing.
    addSong(QStringLiteral("pct"), QStringLiteral("50 percent"));
    EXPECT_EQ(ids(runTask(dao_->searchSongsForReconciliation(QStringLiteral("\u30AE\u30BF\u30FC")))),
              QStringList{QStringLiteral("k")});
    // A query that is empty after cleaning finds nothing, rather than every song.
    EXPECT_TRUE(runTask(dao_->searchSongsForReconciliation(QStringLiteral("%"))).isEmpty());
}

// ---- album artist index ----

TEST_F(LibrarySearchTest, AlbumArtistIndexFindsAnArtistsAlbums)
{
    // Each album below reaches its artist in a different way: by id, name and list together, by
    // name alone, by a similar id, not at all, or with a list that cannot be read.
    seedArtist(QStringLiteral("ar1"), artistChange(QString(), QStringLiteral("Main Act")));
    AlbumsTableCompanion own = albumChange(QString(), QStringLiteral("Own"));
    own.artistId = QStringLiteral("ar1");
    own.artistName = QStringLiteral("Main Act");
    // Repeats the artist already given by id and name. The stored keys must still hold each of
    // them once.
    own.artists = QList<ArtistRef>{ArtistRef{QStringLiteral("ar1"), QStringLiteral("Main Act")}};
    seedAlbum(QStringLiteral("own"), own);
    AlbumsTableCompanion byName = albumChange(QString(), QStringLiteral("By name"));
    byName.artistName = QStringLiteral("Main Act");
    seedAlbum(QStringLiteral("by-name"), byName);
    seedArtist(QStringLiteral("ar10"), artistChange(QString(), QStringLiteral("Other Act")));
    AlbumsTableCompanion prefix = albumChange(QString(), QStringLiteral("Other id"));
    // "ar10" begins with "ar1". Each key stands between separators, so a search for the whole key
    // "i:ar1" does not run into "i:ar10".
    prefix.artistId = QStringLiteral("ar10");
    seedAlbum(QStringLiteral("ar10-album"), prefix);
    seedAlbum(QStringLiteral("bare"), albumChange(QString(), QStringLiteral("Bare")));
    // A stored artist list that is not a list of references.
    sql(QStringLiteral("INSERT INTO albums (id, name, artist_id, artists) VALUES ('broken', 'Broken', 'ar1', "
                       "'{not json')"));

    // One row for each of the five albums, the one without an artist and the one with the
    // unreadable list included.
    EXPECT_EQ(runTask(dao_->refreshAlbumArtistIndex()), 5);
    // An id key starts with "i:" and a name key with "n:", the name folded. Separators stand at
    // both ends as well as between the keys, so the first and last key can be matched like any
    // other.
    EXPECT_EQ(texts(QStringLiteral("SELECT artist_keys FROM album_artist_index WHERE album_id = 'own'")),
              QStringList{kUs + QStringLiteral("i:ar1") + kUs + QStringLiteral("n:main act") + kUs});
    // An album without an artist still gets a row, with no keys. Without it, the album would look
    // unindexed at every refresh.
    EXPECT_EQ(texts(QStringLiteral("SELECT artist_keys FROM album_artist_index WHERE album_id = 'bare'")),
              QStringList{QString()});
    EXPECT_EQ(warningsContaining(QStringLiteral("album broken")), 1);
    // Nothing stale is left, the broken row included; no warning again.
    EXPECT_EQ(runTask(dao_->refreshAlbumArtistIndex()), 0);
    // Still one warning, because the broken album's row was stored and the second refresh had no
    // reason to read it again.
    EXPECT_EQ(warningsContaining(QStringLiteral("album broken")), 1);
    // The unreadable list costs only the list: the key from the album's own artist id is kept.
    EXPECT_EQ(texts(QStringLiteral("SELECT artist_keys FROM album_artist_index WHERE album_id = 'broken'")),
              QStringList{kUs + QStringLiteral("i:ar1") + kUs});
    // Reading the album row itself fails on the same text.
    sql(QStringLiteral("DELETE FROM albums WHERE id = 'broken'"));

    // Sorts the ids, so the checks below are about which albums are found and not about their
    // order.
    auto albumIds = [](const QList<AlbumsTableData>& albums) {
        QStringList result;
        for (const auto& a : albums) {
            result.append(a.id);
        }
        result.sort();
        return result;
    };
    // An album is found by the id key or by the name key, and the albums passed in from the songs
    // are added. In the call after this one, the empty id adds nothing and "own", found by both
    // ways, is listed once.
    EXPECT_EQ(albumIds(runTask(dao_->getArtistAlbums(QStringLiteral("ar1"), QStringLiteral("Main Act"), {}))),
              (QStringList{QStringLiteral("by-name"), QStringLiteral("own")}));
    // A name without a key matches by id only; the songs add the bare album.
    EXPECT_EQ(albumIds(runTask(dao_->getArtistAlbums(QStringLiteral("ar1"), QStringLiteral("!!"),
                                                     {QStringLiteral("bare"), QStringLiteral(""),
                                                      QStringLiteral("own")}))),
              (QStringList{QStringLiteral("bare"), QStringLiteral("own")}));

    // A changed artist is stale; without the refresh the lookup sees the
    // old keys.
    sql(QStringLiteral("UPDATE albums SET artist_id = NULL, artist_name = 'Somebody' WHERE id = 'own'"));
    // The last argument turns off the refresh before the lookup. The album's new name is not among
    // the stored keys yet, so nothing is found.
    EXPECT_TRUE(runTask(dao_->getArtistAlbums(QStringLiteral("x"), QStringLiteral("SOMEBODY"), {}, false)).isEmpty());
    // This call refreshes first. The album has lost its artist id, but its list of artists still
    // names "ar1", so it is found; without a name to look for, "by-name" is not.
    EXPECT_EQ(albumIds(runTask(dao_->getArtistAlbums(QStringLiteral("ar1"), std::nullopt, {}))),
              QStringList{QStringLiteral("own")});
    // The album's own artist comes first, then the entries of the list. The update left the list
    // alone, which is why the keys of "Main Act" remain.
    EXPECT_EQ(texts(QStringLiteral("SELECT artist_keys FROM album_artist_index WHERE album_id = 'own'")),
              QStringList{kUs + QStringLiteral("n:somebody") + kUs + QStringLiteral("i:ar1") + kUs
                          + QStringLiteral("n:main act") + kUs});
    // The same lookup that found nothing before now succeeds, since the refresh has stored the new
    // key. The name is folded, so upper case does not matter.
    EXPECT_EQ(albumIds(runTask(dao_->getArtistAlbums(QStringLiteral("x"), QStringLiteral("SOMEBODY"), {}))),
              QStringList{QStringLiteral("own")});
}

TEST_F(LibrarySearchTest, AlbumArtistRefreshWorksInBatches)
{
    sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 1000) "
                       "INSERT INTO albums (id, name, artist_name) SELECT 'al-' || i, 'Album ' || i, 'Artist ' || i "
                       "FROM n"));
    // A row for an album that does not exist. The final count of 1000 shows that the refresh
    // removed it, as it would otherwise be 1001.
    sql(QStringLiteral("INSERT INTO album_artist_index (album_id, source, artist_keys) VALUES ('gone', 'x', '')"));
    recorder_->clear();
    EXPECT_EQ(runTask(dao_->refreshAlbumArtistIndexRows()), 1000);
    EXPECT_EQ(recorder_->count(QStringLiteral("SELECT a.id AS id")), 2);
    // Four statements for 1000 albums: rows are written many at a time, not one statement for each
    // album.
    EXPECT_EQ(recorder_->count(QStringLiteral("INSERT INTO album_artist_index")), 4);
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM album_artist_index")), 1000);

    // A row whose fingerprint never matches stops the refresh instead of
    // looping.
    sql(QStringLiteral("CREATE TRIGGER spoil_insert AFTER INSERT ON album_artist_index WHEN NEW.album_id = 'al-1' "
                       "BEGIN UPDATE album_artist_index SET source = 'spoilt' WHERE album_id = 'al-1'; END"));
    // Covers a write that updates the existing row instead of inserting one. The condition on the
    // source keeps the trigger from answering its own update, which has already set the spoilt
    // value.
    sql(QStringLiteral("CREATE TRIGGER spoil_update AFTER UPDATE ON album_artist_index "
                       "WHEN NEW.album_id = 'al-1' AND NEW.source <> 'spoilt' "
                       "BEGIN UPDATE album_artist_index SET source = 'spoilt' WHERE album_id = 'al-1'; END"));
    // Every album gets a new artist name, so all 1000 rows are stale and "al-1" is just one of
    // them in the first round.
    sql(QStringLiteral("UPDATE albums SET artist_name = 'Changed ' || id"));
    EXPECT_EQ(runTask(dao_->refreshAlbumArtistIndexRows()), 1000);
    // All 1000 rows are written, but "al-1" is stale again at once. When only that row is left and
    // writing it changes nothing, the refresh gives up with a single warning.
    EXPECT_EQ(warningsContaining(QStringLiteral("made no progress on 1 albums")), 1);
}

// A failed index refresh is warned with its error's type, the error and the
// stack, and counts as nothing indexed.
TEST_F(LibrarySearchTest, AFailedIndexRefreshIsWarnedWithTheStack)
{
    sql(QStringLiteral("INSERT INTO albums (id, name, artist_name) VALUES ('al-1', 'Album', 'Artist')"));
    addSong(QStringLiteral("s1"), QStringLiteral("Track"));
    // Without a genre the song would have no row to insert, the trigger would not fire and there
    // would be no failure to report.
    sql(QStringLiteral("UPDATE songs SET genres = '[\"Ambient\"]'"));
    struct Case {
        const char* table;
        const char* warning;
        std::function<QCoro::Task<int>(LibraryDao&)> refresh;
    };
    const Case cases[] = {
        {"album_artist_index", "Album artist index refresh failed (",
         [](LibraryDao& dao) { return dao.refreshAlbumArtistIndex(); }},
        {"song_genre_index", "Song genre index refresh failed (",
         [](LibraryDao& dao) { return dao.refreshSongGenreIndex(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // The table name fills every %1, in the trigger's name too, so the triggers of the two
        // cases do not collide.
        sql(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                .arg(QLatin1String(c.table)));
        // The error stays inside the refresh: the caller gets 0 and no exception.
        EXPECT_EQ(runTask(c.refresh(*dao_)), 0);
        QStringList lines;
        for (const LogEntry& entry : AppLogger::warningEntries()) {
            if (entry.text.startsWith(QLatin1String(c.warning)) && entry.text.contains(QStringLiteral("refused"))) {
                lines << entry.text;
            }
        }
        // Guards the last() below, which needs at least one line.
        ASSERT_FALSE(lines.isEmpty());
        // The stack is part of the same log entry, and its first frame begins on a line of its
        // own.
        EXPECT_TRUE(lines.last().contains(QStringLiteral("\n#0 "))) << lines.last().toStdString();
    }
}

// ---- genres ----

TEST_F(LibrarySearchTest, GenreIndexRowsAndSummaries)
{
    seedAlbum(QStringLiteral("al1"), albumChange(QString(), QStringLiteral("One")));
    AlbumsTableCompanion provisionalAlbum = albumChange(QString(), QStringLiteral("Prov"));
    provisionalAlbum.isProvisional = true;
    seedAlbum(QStringLiteral("al2"), provisionalAlbum);
    // Stores the genres text exactly as given, so that a test can plant text that is not a list.
    // An empty album id becomes NULL.
    auto genreSong = [&](const QString& id, const QString& genres, const QString& albumId = QString()) {
        sql(QStringLiteral("INSERT INTO songs (id, title, genres, album_id) VALUES (?, ?, ?, ?)"),
            {id, QStringLiteral("Song ") + id, genres, albumId.isEmpty() ? SqlValue() : SqlValue(albumId)});
    };
    // Three spellings of one genre: case, hyphen, space and underscore are ignored in the key
    // "hiphop". The song gets a single row, named by the first spelling.
    genreSong(QStringLiteral("h"), QStringLiteral("[\"Hip-Hop\",\"hip hop\",\"HIP_HOP\"]"));
    // Nothing is left of these names once the punctuation is gone, so they have no key and give no
    // row.
    genreSong(QStringLiteral("dot"), QStringLiteral("[\".\",\"..\"]"));
    genreSong(QStringLiteral("empty"), QStringLiteral("[]"));
    // Valid JSON, but an object and not a list. It gives a warning and no rows, and does not stop
    // the refresh of the other songs.
    genreSong(QStringLiteral("bad"), QStringLiteral("{\"Rock\": 1}"));
    for (int i = 0; i < 3; ++i) {
        genreSong(QStringLiteral("R%1").arg(i), QStringLiteral("[\"Rock\"]"), QStringLiteral("al1"));
    }
    genreSong(QStringLiteral("r1"), QStringLiteral("[\"rock\"]"), QStringLiteral("al2"));
    genreSong(QStringLiteral("r2"), QStringLiteral("[\"rock\"]"));
    genreSong(QStringLiteral("prov"), QStringLiteral("[\"Rock\"]"));
    sql(QStringLiteral("UPDATE songs SET is_provisional = 1 WHERE id = 'prov'"));

    // The count is not the number of index rows: only h, the three "Rock" songs and the two "rock"
    // songs have a row here.
    EXPECT_EQ(runTask(dao_->refreshSongGenreIndex()), 8);
    EXPECT_EQ(texts(QStringLiteral("SELECT genre_key || '=' || name FROM song_genre_index WHERE song_id = 'h'")),
              QStringList{QStringLiteral("hiphop=Hip-Hop")});
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM song_genre_index WHERE song_id IN "
                                    "('dot', 'empty', 'bad', 'prov')")),
              0);
    EXPECT_EQ(warningsContaining(QStringLiteral("song bad")), 1);

    const auto genres = runTask(dao_->getGenres(false, QString(), GenreSortOrder::songs));
    // The entries are read by index below, so a wrong size has to end the test here.
    ASSERT_EQ(genres.size(), 2);
    // Rock on three songs and rock on two: one genre, named Rock; the
    // provisional album does not count.
    EXPECT_EQ(genres[0], (GenreSummary{QStringLiteral("rock"), QStringLiteral("Rock"), 5, 1}));
    EXPECT_EQ(genres[1], (GenreSummary{QStringLiteral("hiphop"), QStringLiteral("Hip-Hop"), 1, 0}));
    EXPECT_EQ(runTask(dao_->getGenres(false, QString(), GenreSortOrder::name)).front().key, QStringLiteral("hiphop"));
    // The argument is folded to a key first, so any spelling finds the genre.
    EXPECT_EQ(runTask(dao_->getGenreSummary(QStringLiteral("HIP hop")))->songCount, 1);
    // A name without a key gives an empty result, not a summary with zero songs.
    EXPECT_FALSE(runTask(dao_->getGenreSummary(QStringLiteral(".."))).has_value());
    EXPECT_EQ(runTask(dao_->searchGenres(QStringLiteral("hop"))).size(), 1);
    EXPECT_TRUE(runTask(dao_->searchGenres(QStringLiteral("--"))).isEmpty());
    // A search sums only the genres it matches: the same counts and names
    // as the whole list.
    const struct {
        const char* query;
        QList<GenreSummary> found;
    } searches[] = {
        {"ro", {genres[0]}},
        {"o", {genres[0], genres[1]}},
        {"HOP", {genres[1]}},
        {"zz", {}},
    };
    for (const auto& search : searches) {
        EXPECT_EQ(runTask(dao_->searchGenres(QString::fromLatin1(search.query))), search.found) << search.query;
    }

    // The bad row changes to a list: it is indexed like any other. A
    // change is noted at its commit: the first query after it rebuilds.
    sql(QStringLiteral("UPDATE songs SET genres = '[\"Rock\"]' WHERE id = 'bad'"));
    // The five songs counted before and the repaired one make six. No refresh is called here: the
    // query notices the change and rebuilds first.
    EXPECT_EQ(runTask(dao_->getGenreSummary(QStringLiteral("rock")))->songCount, 6);

    // A second genre on an indexed song: its rows are written again.
    sql(QStringLiteral("UPDATE songs SET genres = '[\"Rock\",\"Jazz\"]' WHERE id = 'r2'"));
    EXPECT_TRUE(runTask(dao_->getGenreSummary(QStringLiteral("jazz"))).has_value());
    // The song's old row is replaced and not added to, which leaves one for Rock and one for Jazz.
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM song_genre_index WHERE song_id = 'r2'")), 2);
}

// Every order of the genre list, and a search's, with counts that tell them
// apart: spellings tie (the first by byte wins), and only real albums count.
TEST_F(LibrarySearchTest, GenreSummariesCountAndOrderByEveryKey)
{
    for (const char* id : {"A1", "A2", "A3"}) {
        seedAlbum(QString::fromLatin1(id), albumChange(QString(), QString::fromLatin1(id)));
    }
    AlbumsTableCompanion provisional = albumChange(QString(), QStringLiteral("Ap"));
    provisional.isProvisional = true;
    seedAlbum(QStringLiteral("Ap"), provisional);
    // Shared by all calls of the lambda below, which gives each song its own id: s0, s1 and so on.
    int n = 0;
    auto genreSong = [&](const char* genre, const char* albumId) {
        sql(QStringLiteral("INSERT INTO songs (id, title, genres, album_id) VALUES (?, 'Song', ?, ?)"),
            {QStringLiteral("s%1").arg(n++), QStringLiteral("[\"%1\"]").arg(QLatin1String(genre)),
             albumId ? SqlValue(QString::fromLatin1(albumId)) : SqlValue()});
    };
    // Two songs spell it "rock" and two "Rock". The tie goes to "Rock", as a capital letter has
    // the lower byte. Of the albums A1, Ap and A2 the provisional Ap is left out, which makes 4
    // songs on 2 albums.
    genreSong("rock", "A1");
    genreSong("Rock", "A1");
    genreSong("rock", "Ap");
    genreSong("Rock", "A2");
    // Five songs, but A3 counts once and the song without an album adds none, so there are 2
    // albums. The cast is needed because a bare nullptr has another type than the strings and the
    // list would not compile.
    for (const char* albumId : {"A3", "A3", "A3", static_cast<const char*>(nullptr), "A1"}) {
        genreSong("Afrorock", albumId);
    }
    for (const char* albumId : {"A1", "A2", "A3"}) {
        genreSong("Jazz", albumId);
    }
    runTask(dao_->refreshSongGenreIndex());
    const GenreSummary rock{QStringLiteral("rock"), QStringLiteral("Rock"), 4, 2};
    const GenreSummary afrorock{QStringLiteral("afrorock"), QStringLiteral("Afrorock"), 5, 2};
    const GenreSummary jazz{QStringLiteral("jazz"), QStringLiteral("Jazz"), 3, 3};
    // The counts make each order different: songs gives 5, 4, 3 and albums gives 3, 2, 2. Sorting
    // by the wrong column therefore fails at least one list.
    const struct {
        GenreSortOrder order;
        QList<GenreSummary> genres;
    } lists[] = {
        {GenreSortOrder::name, {afrorock, jazz, rock}},
        {GenreSortOrder::songs, {afrorock, rock, jazz}},
        {GenreSortOrder::albums, {jazz, afrorock, rock}},
    };
    for (const auto& list : lists) {
        EXPECT_EQ(runTask(dao_->getGenres(false, QString(), list.order)), list.genres) << int(list.order);
    }
    // A search puts the genres that start with the query first.
    EXPECT_EQ(runTask(dao_->searchGenres(QStringLiteral("ro"))), (QList<GenreSummary>{rock, afrorock}));
    EXPECT_EQ(runTask(dao_->searchGenres(QStringLiteral("o"))), (QList<GenreSummary>{afrorock, rock}));
    // The first filter matches no genre and adds nothing to the joined list, so only Jazz, matched
    // without regard to case, remains.
    EXPECT_EQ(runTask(dao_->getGenres(false, QStringLiteral("qq"), GenreSortOrder::songs))
                  + runTask(dao_->getGenres(false, QStringLiteral("JAZ"), GenreSortOrder::songs)),
              QList<GenreSummary>{jazz});
}

// The summary of the genres a search or a genre page picks reads its genre
// rows through a covering index: the row's name never costs a look-up of the
// table row, which in a genre of thousands of songs is much of the time.
// (The whole list walks every row either way.)
TEST_F(LibrarySearchTest, PickedGenresReadTheirRowsThroughACoveringIndex)
{
    seedAlbum(QStringLiteral("al1"), albumChange(QString(), QStringLiteral("One")));
    sql(QStringLiteral("INSERT INTO songs (id, title, album_id, genres) VALUES ('s1', 'One', 'al1', '[\"Rock\"]'), "
                       "('s2', 'Two', NULL, '[\"Jazz\"]')"));
    // Fills the index up front, so that the reads below find rows to work on.
    runTask(dao_->refreshSongGenreIndex());
    const struct {
        const char* what;
        std::function<void()> read;
    } reads[] = {
        {"one genre", [&] { runTask(dao_->getGenreSummary(QStringLiteral("Rock"))); }},
        {"search", [&] { runTask(dao_->searchGenres(QStringLiteral("ro"))); }},
        {"genre list filtered", [&] { runTask(dao_->getGenres(false, QStringLiteral("JA"), GenreSortOrder::albums)); }},
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(read.what);
        recorder_->clear();
        read.read();
        const QStringList statements = recorder_->startingWith(QStringLiteral("WITH"));
        // Each read must send exactly one summary query, and that text is what gets explained
        // next.
        ASSERT_EQ(statements.size(), 1);
        // The recorded text is planned, not run, so its parameters can stay unbound. Column 3 of
        // the plan holds the readable description of each step.
        const std::vector<QString> plan = runTask(db_->select<QString>(QStringLiteral("EXPLAIN QUERY PLAN ") + statements[0],
                                                              {}, [](const Statement& s) { return s.columnText(3); }));
        QStringList genreReads;
        for (const QString& step : plan) {
            // Picks the steps that read the table the query calls x, whether by search or by full
            // scan. The space after the name keeps longer names that begin with x out.
            if (step.startsWith(QStringLiteral("SEARCH x ")) || step.startsWith(QStringLiteral("SCAN x "))) {
                genreReads.append(step);
            }
        }
        // With no such step the next check would have nothing to test, and with several it would
        // cover only the first. On failure the whole plan is printed.
        ASSERT_EQ(genreReads.size(), 1) << QStringList(plan.begin(), plan.end()).join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(genreReads[0].contains(QStringLiteral(" USING COVERING INDEX "))) << genreReads[0].toStdString();
    }
}

TEST_F(LibrarySearchTest, GenreRebuildPagesAndRunsOncePerChange)
{
    addFillerSongs(2500);
    recorder_->clear();
    EXPECT_EQ(runTask(dao_->rebuildSongGenreIndex()), 2500);
    // The 2500 songs are read in pages, and three reads are enough to get through them.
    EXPECT_EQ(recorder_->count(QStringLiteral("SELECT s.id AS id, s.genres AS genres")), 3);

    // A fresh instance rebuilds once, then not again until songs change.
    LibraryDao dao(*db_);
    // The new instance cannot know whether the index is current, so its first query rebuilds. The
    // recorder is cleared after that, and only later rebuilds are counted.
    runTask(dao.getGenres(false, QString(), GenreSortOrder::name));
    recorder_->clear();
    for (int i = 0; i < 3; ++i) {
        // Gives a pending change notice the chance to arrive; a rebuild it caused would then show
        // up in the count.
        QCoreApplication::processEvents();
        runTask(dao.getGenres(false, QString(), GenreSortOrder::name));
    }
    EXPECT_EQ(recorder_->count(QStringLiteral("SELECT s.id AS id, s.genres AS genres")), 0);

    sql(QStringLiteral("UPDATE songs SET genres = '[\"Drone\"]' WHERE id = 'filler-00007'"));
    // Waits because the instance may learn of the change a little later. Two genres are expected:
    // Ambient on the other songs and Drone on this one.
    ASSERT_TRUE(waitUntil([&] {
        return runTask(dao.getGenres(false, QString(), GenreSortOrder::name)).size() == 2;
    }));
    const auto drone = runTask(dao.getGenreSongs(QStringLiteral("drone"), false));
    ASSERT_EQ(drone.size(), 1);
    EXPECT_EQ(drone.front().id, QStringLiteral("filler-00007"));
}

TEST_F(LibrarySearchTest, SongsAndAlbumsOfAGenre)
{
    seedAlbum(QStringLiteral("al-b"), albumChange(QString(), QStringLiteral("Blue Album")));
    seedAlbum(QStringLiteral("al-a"), albumChange(QString(), QStringLiteral("Amber")));
    // Three songs spell the genre "Jazz" or "jazz" and one is Rock, which must never appear below.
    // Titles, artists, albums and track numbers are chosen so that each sort has a definite order.
    sql(QStringLiteral("INSERT INTO songs (id, title, artist_name, album_name, album_id, track, genres) VALUES "
                       "('s1', 'Zebra', 'Coltrane', 'Blue Album', 'al-b', 2, '[\"Jazz\"]'), "
                       "('s2', 'apple', 'Baker', 'Blue Album', 'al-b', 1, '[\"jazz\"]'), "
                       "('s3', 'Mango', 'Adams', 'Amber', 'al-a', 1, '[\"Jazz\"]'), "
                       "('s4', 'Other', 'Adams', 'Amber', 'al-a', 2, '[\"Rock\"]')"));
    sql(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, "
                       "cache_type, download_status) VALUES ('s3', '/s3.mp3', 1, 'mp3', 1, 'permanent', 'complete')"));

    auto songIds = [&](std::optional<int> limit, const QString& query, GenreSongSort sort, bool downloaded = false) {
        return ids(runTask(dao_->getGenreSongs(QStringLiteral("JAZZ"), downloaded, limit, query, sort)));
    };
    // Titles sort without regard to case: apple, Mango, Zebra. By bytes, "apple" would come last.
    EXPECT_EQ(songIds(std::nullopt, QString(), GenreSongSort::title),
              (QStringList{QStringLiteral("s2"), QStringLiteral("s3"), QStringLiteral("s1")}));
    EXPECT_EQ(songIds(std::nullopt, QString(), GenreSongSort::artist),
              (QStringList{QStringLiteral("s3"), QStringLiteral("s2"), QStringLiteral("s1")}));
    // Amber comes before Blue Album, and within Blue Album the track number decides: s2 is track 1
    // and s1 is track 2.
    EXPECT_EQ(songIds(std::nullopt, QString(), GenreSongSort::album),
              (QStringList{QStringLiteral("s3"), QStringLiteral("s2"), QStringLiteral("s1")}));
    EXPECT_EQ(songIds(2, QString(), GenreSongSort::title), (QStringList{QStringLiteral("s2"), QStringLiteral("s3")}));
    // A word found only in the album name still finds the song.
    EXPECT_EQ(songIds(std::nullopt, QStringLiteral("blue"), GenreSongSort::title),
              (QStringList{QStringLiteral("s2"), QStringLiteral("s1")}));
    EXPECT_EQ(songIds(1, QStringLiteral("blue"), GenreSongSort::title), QStringList{QStringLiteral("s2")});
    // Every word has to be found: "blue" matches two songs, but "nowhere" matches none of them.
    EXPECT_TRUE(songIds(std::nullopt, QStringLiteral("blue nowhere"), GenreSongSort::title).isEmpty());
    // Only s3 has a completed download, so the flag leaves that one song.
    EXPECT_EQ(songIds(std::nullopt, QString(), GenreSongSort::title, true), QStringList{QStringLiteral("s3")});
    EXPECT_TRUE(runTask(dao_->getGenreSongs(QStringLiteral("--"), false)).isEmpty());

    auto albumIds = [&](const QString& query, AlbumSortOrder sort, bool downloaded = false) {
        QStringList result;
        for (const auto& album : runTask(dao_->getGenreAlbums(QStringLiteral("jazz"), downloaded, 10, query, sort))) {
            result.append(album.id);
        }
        return result;
    };
    EXPECT_EQ(albumIds(QString(), AlbumSortOrder::name),
              (QStringList{QStringLiteral("al-a"), QStringLiteral("al-b")}));
    EXPECT_EQ(albumIds(QStringLiteral("blue"), AlbumSortOrder::name), QStringList{QStringLiteral("al-b")});
    // The album counts as downloaded because one of its Jazz songs is; Blue Album has no
    // downloaded song.
    EXPECT_EQ(albumIds(QString(), AlbumSortOrder::name, true), QStringList{QStringLiteral("al-a")});
    // Rock drops out of the downloaded list because its only song, s4, has no download.
    EXPECT_EQ(runTask(dao_->getGenres(true, QString(), GenreSortOrder::songs)).size(), 1);
}

} // namespace
} // namespace tarlo::test
