/*
 * Exercises the staging of sync candidates: album, song and artist rows kept under a server and a
 * generation, compared with the stored library, classified, carried forward and deleted. The first
 * two tests work on plain values: a candidate and a stored row that agree, then one edit. The
 * others run on the fixture's database, write either through the staging object or directly
 * through the table writer, and read back through the table mapping or SQL. Writing directly skips
 * the staging rules, so tests do that to prepare a state. One test repeats the same staging in a
 * second database through change-set upserts and compares both results value by value.
 */
#include "database/sync_tables_fixture.h"

#include "database/tables/albums_table.h"
#include "database/rules/library_sync_candidate_rules.h"
#include "database/tables/database_tables.h"

#include <nlohmann/json.hpp>

#include <functional>

namespace tarlo {
namespace {

using test::SyncTablesTest;

// The result has a value even for no items, so list({}) is a present, empty list and differs from
// std::nullopt. Items are read as UTF-8, which keeps accented names intact.
std::optional<QStringList> list(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* item : items) {
        out.append(QString::fromUtf8(item));
    }
    return out;
}

// Lists are equal when they hold the same names the same number of times. Rock, Rock, Pop against
// Rock, Pop, Pop shows why neither the length nor the set of distinct names is enough: both agree
// there, yet the lists differ. An absent list differs from an empty one, in either direction.
TEST(GenreListsDifferTest, MultisetComparison)
{
    const std::optional<QStringList> none;
    struct Case {
        const char* name;
        std::optional<QStringList> stored;
        std::optional<QStringList> candidate;
        bool differ;
    };
    const Case cases[] = {
        {"order ignored", list({"Rock", "Pop"}), list({"Pop", "Rock"}), false},
        {"duplicates count", list({"Rock", "Rock"}), list({"Rock"}), true},
        {"same length, other duplicate", list({"Rock", "Rock", "Pop"}), list({"Rock", "Pop", "Pop"}), true},
        {"case matters", list({"rock"}), list({"Rock"}), true},
        {"no list against empty", none, list({}), true},
        {"empty against no list", list({}), none, true},
        {"no list against no list", none, none, false},
        {"empty against empty", list({}), list({}), false},
        {"non-ASCII equal", list({"Électro", "Pop"}), list({"Pop", "Électro"}), false},
    };
    for (const Case& c : cases) {
        // QStringList equality depends on order, unlike the function under test, so comparing with
        // this copy afterwards reveals any sorting done on the argument itself.
        const auto storedBefore = c.stored;
        EXPECT_EQ(genreListsDiffer(c.stored, c.candidate), c.differ) << c.name;
        EXPECT_EQ(c.stored, storedBefore) << c.name << ": the input was reordered";
    }
}

// The common starting point of the comparison cases. playCount, starred and userRating stay unset,
// so a case that sets one of them creates a difference on that side alone.
LibrarySyncCandidateSongsTableData baseCandidate()
{
    LibrarySyncCandidateSongsTableData c;
    c.serverId = 1;
    c.generation = 4;
    c.id = QStringLiteral("s1");
    c.title = QStringLiteral("Song");
    c.albumId = QStringLiteral("al1");
    c.artistName = QStringLiteral("Artist");
    c.track = 3;
    c.duration = 215;
    c.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    c.replayGainTrackGain = -6.5;
    c.genres = list({"Rock"});
    return c;
}

// Builds the stored row that must count as equal to the candidate. The candidate needs a
// createdAt, since it is dereferenced here. A column that is newly compared and filled in
// baseCandidate() has to be copied here too, or the "identical" case fails.
SongsTableData storedFor(const LibrarySyncCandidateSongsTableData& c)
{
    SongsTableData s;
    s.id = c.id;
    s.title = c.title;
    s.albumId = c.albumId;
    s.artistName = c.artistName;
    s.track = c.track;
    s.duration = c.duration;
    // Another time zone, same instant.
    s.createdAt = c.createdAt->toOffsetFromUtc(3600);
    s.replayGainTrackGain = c.replayGainTrackGain;
    s.genres = c.genres;
    s.coverArtRevision = 7; // no candidate counterpart
    // The candidate is of generation 4, so the "identical" case also shows that the two
    // generations are not compared.
    s.catalogGeneration = 3;
    return s;
}

// Covers two decisions that differ only over genres: differsFrom() leaves them out,
// candidateSongNeedsApply() takes them in. Changing Rock to Rock, Jazz therefore gives false and
// true, while a mere change of order gives false for both.
TEST(DiffersFromTest, DecidesWhetherTheCandidateIsWritten)
{
    using Edit = std::function<void(SongsTableData&, LibrarySyncCandidateSongsTableData&)>;
    struct Case {
        const char* name;
        Edit edit;
        bool differs;
        // True wherever differs is true, and also where the genre lists alone differ.
        bool needsApply;
    };
    const Case cases[] = {
        {"identical", [](auto&, auto&) {}, false, false},
        {"provisional stored row", [](SongsTableData& s, auto&) { s.isProvisional = true; }, true, true},
        {"deleted on the server", [](SongsTableData& s, auto&) { s.serverDeletedAt = QDateTime::currentDateTimeUtc(); },
         true, true},
        {"availability word", [](SongsTableData& s, auto&) { s.catalogAvailability = QStringLiteral("missing"); },
         true, true},
        {"empty availability word", [](SongsTableData& s, auto&) { s.catalogAvailability = QString(); }, false, false},
        {"title case", [](auto&, auto& c) { c.title = QStringLiteral("song"); }, true, true},
        {"NULL track against 0", [](SongsTableData& s, auto& c) { s.track.reset(); c.track = 0; }, true, true},
        {"play count", [](auto&, auto& c) { c.playCount = 2; }, true, true},
        {"replay gain", [](auto&, auto& c) { c.replayGainTrackGain = -6.25; }, true, true},
        {"created a second later", [](auto&, auto& c) { c.createdAt = c.createdAt->addSecs(1); }, true, true},
        {"only starred and rating",
         [](SongsTableData& s, auto& c) {
             // One column is set on the stored side and the other on the candidate, so comparing
             // either of them would show up as a difference.
             s.starred = QDateTime::currentDateTimeUtc();
             c.userRating = 5;
         },
         false, false},
        {"only genre order", [](SongsTableData& s, auto& c) { s.genres = list({"Pop", "Rock"}); c.genres = list({"Rock", "Pop"}); },
         false, false},
        {"only genres", [](auto&, auto& c) { c.genres = list({"Rock", "Jazz"}); }, false, true},
        {"genres absent on one side", [](auto&, auto& c) { c.genres.reset(); }, false, true},
        {"local-only columns", [](SongsTableData& s, auto&) { s.albumMbid = QStringLiteral("m"); s.isExternal = true; },
         false, false},
    };
    for (const Case& c : cases) {
        auto candidate = baseCandidate();
        // Derived before the edit runs, so a change to the candidate does not reach the stored
        // row. Both are rebuilt for each case, which keeps edits from adding up.
        auto stored = storedFor(candidate);
        c.edit(stored, candidate);
        EXPECT_EQ(differsFrom(candidate, &stored), c.differs) << c.name;
        EXPECT_EQ(candidateSongNeedsApply(candidate, &stored), c.needsApply) << c.name;
    }
    // A null pointer stands for a song that has no stored row yet; such a candidate has to be
    // written whatever it contains.
    EXPECT_TRUE(differsFrom(baseCandidate(), nullptr));
    EXPECT_TRUE(candidateSongNeedsApply(baseCandidate(), nullptr));
}

// Adds short builders and readers to the fixture. The builders fill the key and the name or title,
// and a song's album; every other slot stays absent until a test sets it. That matters because
// absent and NULL are treated differently when a row is staged again.
class CandidateStagingTest : public SyncTablesTest {
protected:
    LibrarySyncCandidateAlbumsTableCompanion album(const QString& id, qint64 generation = 4)
    {
        return LibrarySyncCandidateAlbumsTableCompanion::insert(server_, generation, id, QStringLiteral("Album ") + id);
    }
    LibrarySyncCandidateSongsTableCompanion song(const QString& id, const QString& albumId, qint64 generation = 4)
    {
        auto s = LibrarySyncCandidateSongsTableCompanion::insert(server_, generation, id, QStringLiteral("Song ") + id);
        s.albumId = std::optional<QString>(albumId);
        return s;
    }
    // Filters by generation and id but not by server, so it cannot tell apart the same id staged
    // under two servers.
    std::optional<LibrarySyncCandidateAlbumsTableData> storedAlbum(const QString& id, qint64 generation = 4)
    {
        return readOne(unattachedTables().librarySyncCandidateAlbumsTable(),
                       QStringLiteral("generation = %1 AND id = '%2'").arg(generation).arg(id));
    }
    // Looks the song up by id alone, across all generations and servers. A test that stores one id
    // in several generations counts rows instead.
    std::optional<LibrarySyncCandidateSongsTableData> storedSong(const QString& id)
    {
        return readOne(unattachedTables().librarySyncCandidateSongsTable(), QStringLiteral("id = '%1'").arg(id));
    }
    // Makes a new object for each call, so whatever one step leaves for the next has to be in the
    // database, not in the staging object.
    CandidateStaging staging() { return CandidateStaging(*writer_); }
};

// Inserts through the table writer, without the staging rules, so that only the conversion of
// values between record, column and JSON is tested.
TEST_F(CandidateStagingTest, RowsRoundTripWithTheirEdgeValues)
{
    // The 789 milliseconds are there to be lost: the checks below expect whole seconds after the
    // round trip.
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1700000000789, Qt::UTC);
    auto a = album(QStringLiteral("al1"));
    a.artists = QList<ArtistRef>{{QStringLiteral("ar1"), QStringLiteral("Simon &amp; Garfunkel")},
                                 {QStringLiteral("ar2"), QStringLiteral("Ünïcode")}};
    a.serverCreatedAt = std::optional<QDateTime>(created);
    a.songsHydrated = true;
    writer_->insert(unattachedTables().librarySyncCandidateAlbumsTable(), a);
    const auto readAlbum = storedAlbum(QStringLiteral("al1"));
    ASSERT_TRUE(readAlbum);
    ASSERT_EQ(readAlbum->artists.size(), 2);
    // The name went in with an HTML entity and comes back with a plain ampersand. The JSON form
    // further down has to show the same decoded text.
    EXPECT_EQ(readAlbum->artists[0].name, QStringLiteral("Simon & Garfunkel"));
    EXPECT_EQ(readAlbum->artists[1].name, QStringLiteral("Ünïcode"));
    // 1700000000789 goes in and 1700000000000 comes out. The unit is still milliseconds here and
    // in toJson(), although the fraction of a second is gone.
    EXPECT_EQ(readAlbum->serverCreatedAt->toMSecsSinceEpoch(), 1700000000000);
    EXPECT_TRUE(readAlbum->songsHydrated);
    // Neither slot was set on insert. The flag reads as false, while the apply state reads as no
    // value at all, which means not classified yet.
    EXPECT_FALSE(readAlbum->carriedForward);
    EXPECT_FALSE(readAlbum->applyState);
    EXPECT_EQ(readAlbum->toJson()["artists"][0]["name"], "Simon & Garfunkel");

    // No list, an empty list and a list of genres stay apart.
    struct GenreCase {
        const char* id;
        std::optional<QStringList> genres;
        // The expected output of SQLite's quote(), which prints NULL bare and text in single
        // quotes. That separates a NULL column from the text '[]', which reading the value as a
        // string could blur. The backslashes before the inner quotes belong to the stored JSON.
        const char* storedText;
    };
    const GenreCase cases[] = {
        {"none", std::nullopt, "NULL"},
        {"empty", QStringList{}, "'[]'"},
        {"two", QStringList{QStringLiteral("Rock"), QStringLiteral("Música \"brasileira\"")},
         "'[\"Rock\",\"Música \\\"brasileira\\\"\"]'"},
    };
    for (const GenreCase& c : cases) {
        auto s = song(QString::fromLatin1(c.id), QStringLiteral("al1"));
        s.genres = c.genres;
        s.createdAt = std::optional<QDateTime>(created);
        s.replayGainAlbumPeak = std::optional<double>(0.988);
        writer_->insert(unattachedTables().librarySyncCandidateSongsTable(), s);
        EXPECT_EQ(db_->queryText(QStringLiteral("SELECT quote(genres) FROM library_sync_candidate_songs WHERE id = '%1'")
                                     .arg(QString::fromLatin1(c.id))),
                  QString::fromUtf8(c.storedText))
            << c.id;
        const auto back = storedSong(QString::fromLatin1(c.id));
        ASSERT_TRUE(back) << c.id;
        EXPECT_EQ(back->genres, c.genres) << c.id;
        EXPECT_EQ(back->createdAt->toSecsSinceEpoch(), 1700000000) << c.id;
        // Exact comparison works because SQLite keeps a REAL as the same 8-byte double that was
        // bound.
        EXPECT_EQ(back->replayGainAlbumPeak, 0.988) << c.id;
    }
    // The difference between no list and an empty list also has to survive the JSON form: null for
    // the first, an empty array for the second.
    EXPECT_EQ(storedSong(QStringLiteral("none"))->toJson()["genres"], nullptr);
    EXPECT_EQ(storedSong(QStringLiteral("empty"))->toJson()["genres"], nlohmann::ordered_json::array());

    auto artist = LibrarySyncCandidateArtistsTableCompanion::insert(server_, 4, QStringLiteral("ar1"),
                                                                    QStringLiteral("Name"));
    artist.starred = std::optional<QDateTime>(created);
    writer_->insert(unattachedTables().librarySyncCandidateArtistsTable(), artist);
    const auto readArtist = readOne(unattachedTables().librarySyncCandidateArtistsTable(), QStringLiteral("id = 'ar1'"));
    ASSERT_TRUE(readArtist);
    EXPECT_EQ(readArtist->toJson()["starred"], 1700000000000);
    // The expected time is formatted from the value just read, so the check does not depend on the
    // time zone that value carries.
    EXPECT_EQ(readArtist->toString(),
              QStringLiteral("LibrarySyncCandidateArtistsTableData(serverId: %1, generation: 4, id: ar1, name: Name, "
                             "albumCount: null, coverArt: null, artistMbid: null, starred: %2, applyState: null)")
                  .arg(server_)
                  .arg(readArtist->starred->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))));
}

// An empty record must report all of its missing required fields in one go, in column order,
// instead of stopping at the first. For songs the fourth field is the title, where albums and
// artists have a name.
TEST_F(CandidateStagingTest, InsertValidationNamesTheMissingKeyFields)
{
    struct Case {
        QList<ValidationFailure> failures;
        QStringList expected;
    };
    const Case cases[] = {
        {unattachedTables().librarySyncCandidateArtistsTable().validateIntegrity({}, true),
         {QStringLiteral("serverId"), QStringLiteral("generation"), QStringLiteral("id"), QStringLiteral("name")}},
        {unattachedTables().librarySyncCandidateAlbumsTable().validateIntegrity({}, true),
         {QStringLiteral("serverId"), QStringLiteral("generation"), QStringLiteral("id"), QStringLiteral("name")}},
        {unattachedTables().librarySyncCandidateSongsTable().validateIntegrity({}, true),
         {QStringLiteral("serverId"), QStringLiteral("generation"), QStringLiteral("id"), QStringLiteral("title")}},
    };
    for (const Case& c : cases) {
        QStringList fields;
        for (const auto& failure : c.failures) {
            fields.append(failure.field);
            EXPECT_EQ(failure.message, QString::fromLatin1(kRequiredValueMissing));
        }
        EXPECT_EQ(fields, c.expected);
    }
    // A truth value other than 0 or 1 is refused by its check.
    EXPECT_THROW(db_->execute(QStringLiteral("INSERT INTO library_sync_candidate_albums (server_id, generation, id, "
                                             "name, songs_hydrated) VALUES (1, 1, 'x', 'x', 2)")),
                 SqliteException);
}

// A damaged list must make the read fail and not pass as an empty list, which would look like an
// album without artists or a song without genres. The cases cover text that is not JSON, an id
// that is a number, an object or a string in place of the array, and an array cut short.
TEST_F(CandidateStagingTest, MalformedStoredListsFailTheRead)
{
    struct Case {
        const char* table;
        const char* column;
        const char* stored;
    };
    const Case cases[] = {
        {"library_sync_candidate_albums", "artists", "'not json'"},
        {"library_sync_candidate_albums", "artists", "'[{\"id\":1,\"name\":\"x\"}]'"},
        {"library_sync_candidate_albums", "artists", "'{}'"},
        {"library_sync_candidate_songs", "genres", "'[\"Rock\"'"},
        {"library_sync_candidate_songs", "genres", "'\"Rock\"'"},
    };
    // One album and one song are enough: the UPDATE below has no WHERE clause, and the SELECT
    // reads just the first row. Each case overwrites the bad value left by the one before.
    staging().stageAlbum(album(QStringLiteral("al1")));
    writer_->insert(unattachedTables().librarySyncCandidateSongsTable(), song(QStringLiteral("s1"), QStringLiteral("al1")));
    for (const Case& c : cases) {
        db_->execute(QStringLiteral("UPDATE %1 SET %2 = %3")
                         .arg(QString::fromLatin1(c.table), QString::fromLatin1(c.column), QString::fromLatin1(c.stored)));
        Statement select = db_->prepare(QStringLiteral("SELECT * FROM %1").arg(QString::fromLatin1(c.table)));
        // The statement has to stand on a row before map() can read its columns.
        ASSERT_EQ(select.step(), StepResult::Row);
        // Whatever does not end in "albums" is mapped as a song, so a case for another table would
        // need a branch of its own.
        if (QByteArray(c.table).endsWith("albums")) {
            EXPECT_THROW(unattachedTables().librarySyncCandidateAlbumsTable().map(select), RowReadException) << c.stored;
        } else {
            EXPECT_THROW(unattachedTables().librarySyncCandidateSongsTable().map(select), RowReadException) << c.stored;
        }
    }
}

// In a change set a slot has three states, and copyWith() must reach each of them: a slot not
// named keeps its state, absent clears it so that it is not written, and an empty optional makes
// it present with NULL.
TEST_F(CandidateStagingTest, CopyWithReplacesOnlyTheGivenSlots)
{
    auto a = album(QStringLiteral("al1"));
    a.year = std::optional<qint64>(1999);
    a.rowid = 12;
    // Of the named slots, artistId becomes present and NULL, and year goes from 1999 to absent.
    // Designated initializers must follow the order in which the fields are declared.
    const auto copy = a.copyWith({.artistId = std::optional<QString>(), .year = absent, .songsHydrated = true});
    EXPECT_TRUE(copy.artistId.isPresent());
    EXPECT_FALSE(copy.artistId.value().has_value());
    EXPECT_TRUE(copy.year.isAbsent());
    EXPECT_TRUE(copy.songsHydrated.value());
    EXPECT_EQ(copy.name.value(), a.name.value());
    EXPECT_EQ(copy.rowid.value(), 12);
    EXPECT_TRUE(a.year.isPresent()) << "the original changed";

    LibrarySyncCandidateArtistsTableData record;
    record.name = QStringLiteral("Before");
    record.albumCount = 3;
    // A data record has no absent state, so std::nullopt here means the value NULL: albumCount
    // goes from 3 to none, while the original keeps its 3.
    const auto renamed = record.copyWith({.name = QStringLiteral("After"), .albumCount = std::nullopt});
    EXPECT_EQ(renamed.name, QStringLiteral("After"));
    EXPECT_FALSE(renamed.albumCount);
    EXPECT_EQ(record.albumCount, 3);
}

TEST_F(CandidateStagingTest, AlbumWithoutListsAndFlagsReadsBackEmptyAndFalse)
{
    staging().stageAlbum(album(QStringLiteral("al1")));
    const auto read = storedAlbum(QStringLiteral("al1"));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->artists.isEmpty());
    EXPECT_FALSE(read->songsHydrated);
    EXPECT_FALSE(read->carriedForward);
}

// Staging an album whose key exists updates the row under special rules: both flags stay as
// stored, a NULL creation time does not replace a known one, and the classification is cleared
// because it was made for the earlier content.
TEST_F(CandidateStagingTest, RestagingKeepsFlagsAndCreationTimeAndResetsClassification)
{
    auto first = album(QStringLiteral("al1"));
    first.serverCreatedAt = std::optional<QDateTime>(at(1600000000));
    first.year = std::optional<qint64>(1990);
    staging().stageAlbum(first);
    // Set by SQL to give the row a state the new record contradicts: flags at 1 against false, and
    // a classification of 0 that has to become NULL.
    db_->execute(QStringLiteral(
        "UPDATE library_sync_candidate_albums SET songs_hydrated = 1, carried_forward = 1, apply_state = 0"));

    auto again = album(QStringLiteral("al1"));
    again.name = QStringLiteral("Renamed");
    // Present but NULL, which for other columns means to write NULL. An absent slot would be
    // skipped anyway and would not show the rule.
    again.serverCreatedAt = std::optional<QDateTime>(); // the new record has none
    again.songsHydrated = false;
    again.carriedForward = false;
    staging().stageAlbum(again);

    const auto read = storedAlbum(QStringLiteral("al1"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, QStringLiteral("Renamed"));
    EXPECT_TRUE(read->songsHydrated);
    EXPECT_TRUE(read->carriedForward);
    // applyState is optional, so this asks whether it is NULL; the 0 set above would count as a
    // value and fail.
    EXPECT_FALSE(read->applyState);
    EXPECT_EQ(read->serverCreatedAt, at(1600000000));
    EXPECT_EQ(read->year, 1990) << "an absent slot is not written";

    // Only a missing time is held back: an actual one, here 1650000000, replaces the stored
    // 1600000000.
    auto later = album(QStringLiteral("al1"));
    later.serverCreatedAt = std::optional<QDateTime>(at(1650000000));
    staging().stageAlbum(later);
    EXPECT_EQ(storedAlbum(QStringLiteral("al1"))->serverCreatedAt, at(1650000000));

    // Marking the album as hydrated takes back the carried-forward flag, which was set to 1 above
    // and survived both restagings.
    staging().markAlbumHydrated(server_, 4, QStringLiteral("al1"));
    EXPECT_FALSE(storedAlbum(QStringLiteral("al1"))->carriedForward);
}

// Staging the songs of an album first removes the rows filed under it, then writes the given ones,
// which decides what happens to the classification. s1 is removed with al1 and comes back as a new
// row without a class. s3 is still filed under al2 at that moment, escapes the removal and is
// updated in place, so its class of 1 stays.
TEST_F(CandidateStagingTest, SongsAreReplacedPerAlbum)
{
    staging().stageAlbumSongs(server_, 4, QStringLiteral("al1"),
                              {song(QStringLiteral("s1"), QStringLiteral("al1")),
                               song(QStringLiteral("s2"), QStringLiteral("al1"))});
    staging().stageAlbumSongs(server_, 4, QStringLiteral("al2"), {song(QStringLiteral("s3"), QStringLiteral("al2"))});
    staging().setApplyState(CandidateStaging::Kind::Songs, server_, 4, {QStringLiteral("s1"), QStringLiteral("s3")}, true);

    // al1 now holds s1 only; s3 moves over from al2 and keeps its class.
    auto moved = song(QStringLiteral("s3"), QStringLiteral("al1"));
    moved.title = QStringLiteral("Moved");
    staging().stageAlbumSongs(server_, 4, QStringLiteral("al1"), {song(QStringLiteral("s1"), QStringLiteral("al1")), moved});
    EXPECT_EQ(count(QStringLiteral("library_sync_candidate_songs")), 2);
    EXPECT_FALSE(storedSong(QStringLiteral("s2")));
    EXPECT_FALSE(storedSong(QStringLiteral("s1"))->applyState) << "restaged through its own album";
    const auto s3 = storedSong(QStringLiteral("s3"));
    EXPECT_EQ(s3->title, QStringLiteral("Moved"));
    EXPECT_EQ(s3->albumId, QStringLiteral("al1"));
    EXPECT_EQ(s3->applyState, 1);
}

// Every stored value of a table with its type, row by row in key order.
QStringList tableDump(Connection& db, const QString& table)
{
    // SQLite's * leaves out the implicit rowid, so it is named. Two dumps then agree only if rows
    // also received the same rowids, not just the same contents. Sorting by key makes the order
    // independent of how the rows were inserted.
    Statement select = db.prepare(QStringLiteral("SELECT rowid, * FROM %1 ORDER BY server_id, generation, id").arg(table));
    QStringList rows;
    while (select.step() == StepResult::Row) {
        QStringList values;
        for (int i = 0; i < select.columnCount(); ++i) {
            const QString name = select.columnName(i) + QLatin1Char('=');
            // The notation keeps storage types apart: an integer prints as 3, a float as 3f and a
            // text as '3', and an empty text '' cannot be mistaken for NULL.
            switch (select.columnType(i)) {
            case ColumnType::Null:
                values.append(name + QStringLiteral("NULL"));
                break;
            case ColumnType::Integer:
                values.append(name + QString::number(select.columnInt64(i)));
                break;
            case ColumnType::Float:
                // Seventeen significant digits are enough to tell any two different doubles apart.
                values.append(name + QString::number(select.columnDouble(i), 'g', 17) + QLatin1Char('f'));
                break;
            default:
                values.append(name + QLatin1Char('\'') + select.columnText(i) + QLatin1Char('\''));
            }
        }
        rows.append(values.join(QStringLiteral(", ")));
    }
    return rows;
}

// Staging as it was written through change-set upserts, against which the
// statements bound straight from the records are checked.
struct ChangeSetStaging {
    // Held by reference, so the writer has to outlive this object. Its connection decides which
    // database is written.
    TableWriter& writer;

    void stageAlbum(const LibrarySyncCandidateAlbumsTableCompanion& album)
    {
        // Two levels have to be checked: the slot may be absent, or it may be present and hold
        // NULL. Only a present slot with a time counts.
        const bool hasCreationTime = album.serverCreatedAt.isPresent() && album.serverCreatedAt.value().has_value();
        // A new row does not take these two values from the record, whatever the caller put there;
        // the columns start from their defaults. The rowid is left in, unlike for songs below.
        const auto inserted = album.copyWith({.carriedForward = absent, .applyState = absent});
        // What an existing row receives. The key and rowid stay, and so do both flags. The
        // creation time is written only when there is one: NULL over a stored 1600000000 leaves
        // 1600000000. The apply state is given as an empty optional, not absent, because it has to
        // be overwritten with NULL. Both branches of the conditional are wrapped in the same Given
        // type since absent alone has a different type.
        const auto onConflict = album.copyWith({
            .serverId = absent,
            .generation = absent,
            .id = absent,
            .songsHydrated = absent,
            .carriedForward = absent,
            .serverCreatedAt = hasCreationTime ? Given<Value<std::optional<QDateTime>>>(album.serverCreatedAt)
                                               : Given<Value<std::optional<QDateTime>>>(absent),
            .applyState = std::optional<qint64>(),
            .rowid = absent,
        });
        writer.upsert(unattachedTables().librarySyncCandidateAlbumsTable(), inserted, onConflict);
    }

    void stageAlbumSongs(qint64 serverId, qint64 generation, const QString& albumId,
                         const QList<LibrarySyncCandidateSongsTableCompanion>& songs)
    {
        // Removing by album and not by song id drops songs that are no longer listed, and spares a
        // song that is moving in from another album.
        Statement clear = writer.connection().prepare(QStringLiteral(
            "DELETE FROM library_sync_candidate_songs WHERE server_id = ? AND generation = ? AND album_id = ?"));
        clear.bindInt64(1, serverId);
        clear.bindInt64(2, generation);
        clear.bindText(3, albumId);
        clear.run();
        for (const auto& song : songs) {
            // With applyState absent, a conflicting row keeps its class and a new row starts
            // without one.
            writer.upsert(unattachedTables().librarySyncCandidateSongsTable(), song.copyWith({.applyState = absent, .rowid = absent}));
        }
    }
};

// Runs the same sequence through both ways of staging and expects identical tables, down to rowids
// and storage types. The records are chosen so that absent slots, NULL, empty text, escapes and
// fractions of a second all occur, first on insert and then on update.
TEST_F(CandidateStagingTest, StagedRowsAreThoseOfChangeSetUpserts)
{
    // The same staging into a second file of its own, through change sets.
    QTemporaryDir otherDir;
    ASSERT_TRUE(otherDir.isValid());
    auto other = Connection::open(otherDir.filePath(QStringLiteral("tarlo.sqlite")));
    ensureSchema(*other);
    TableWriter otherWriter(*other);
    // The staged rows carry a server id that also appears in the dumps, so the second database
    // needs a server row with the same id as the fixture's.
    ASSERT_EQ(otherWriter.insert(unattachedTables().serverConfigTable(), ServerConfigTableCompanion::insert(
                                                          QStringLiteral("https://music.example"), QStringLiteral("me"),
                                                          QStringLiteral("1.16.1"))),
              server_);
    ChangeSetStaging changeSets{otherWriter};
    CandidateStaging typed = staging();
    // Applies a plain SQL step to both databases, so that they do not drift apart between the
    // stagings.
    auto both = [&](const std::function<void(Connection&)>& step) {
        step(*db_);
        step(*other);
    };

    auto full = album(QStringLiteral("al1"));
    full.artistId = std::optional<QString>(QStringLiteral("ar1"));
    full.artists = QList<ArtistRef>{{QStringLiteral("ar1"), QStringLiteral("Simon \"&\" Garfunkel")},
                                    {QStringLiteral("ar2"), QStringLiteral("Ünïcode\\")}};
    full.year = std::optional<qint64>(1999);
    full.songsHydrated = true;
    full.carriedForward = true; // not written on insert
    full.applyState = std::optional<qint64>(1);
    full.serverCreatedAt = std::optional<QDateTime>(at(1600000000, 789));
    full.recentlyAddedRank = std::optional<qint64>(3);
    full.rowid = 500;
    // bare leaves its optional slots absent, while nulls below sets some of them to NULL. Both
    // inserts must end the same way in either database.
    auto bare = album(QStringLiteral("al2"));
    auto nulls = album(QStringLiteral("al3"));
    nulls.artistId = std::optional<QString>();
    nulls.serverCreatedAt = std::optional<QDateTime>();
    nulls.year = std::optional<qint64>();

    auto richSong = song(QStringLiteral("s1"), QStringLiteral("al1"));
    // The quotes and the tab have to be escaped in the stored JSON, which both ways of writing
    // must do alike.
    richSong.genres = list({"Rock", "Música \"brasileira\"", "tab\there"});
    richSong.createdAt = std::optional<QDateTime>(at(1700000000, 500));
    richSong.starred = std::optional<QDateTime>(at(1700000100));
    richSong.replayGainTrackGain = std::optional<double>(-6.5);
    richSong.replayGainAlbumPeak = std::optional<double>(0.988);
    // Zero is a real value here and must not turn into NULL.
    richSong.track = std::optional<qint64>(0);
    richSong.suffix = std::optional<QString>(QString()); // an empty text, not NULL
    richSong.applyState = std::optional<qint64>(0);
    richSong.rowid = 900;
    auto emptyGenres = song(QStringLiteral("s2"), QStringLiteral("al1"));
    emptyGenres.genres = std::optional<QStringList>(QStringList{});
    emptyGenres.artistName = std::optional<QString>();
    const auto other1 = song(QStringLiteral("s3"), QStringLiteral("al2"));

    for (const auto& a : {full, bare, nulls}) {
        typed.stageAlbum(a);
        changeSets.stageAlbum(a);
    }
    typed.stageAlbumSongs(server_, 4, QStringLiteral("al1"), {richSong, emptyGenres});
    changeSets.stageAlbumSongs(server_, 4, QStringLiteral("al1"), {richSong, emptyGenres});
    typed.stageAlbumSongs(server_, 4, QStringLiteral("al2"), {other1});
    changeSets.stageAlbumSongs(server_, 4, QStringLiteral("al2"), {other1});
    // Sets everything the second round should either keep or reset, so that a wrong choice shows
    // up. Without this step the flags of two albums and all classifications would still be at
    // their initial values.
    both([](Connection& c) {
        c.execute(QStringLiteral("UPDATE library_sync_candidate_albums SET songs_hydrated = 1, carried_forward = 1, "
                                 "apply_state = 0"));
        c.execute(QStringLiteral("UPDATE library_sync_candidate_songs SET apply_state = 1"));
    });

    // Restaged: renamed with a NULL creation time over a stored one, no
    // creation time, a creation time over NULL; songs changed, moved and
    // dropped.
    auto renamed = album(QStringLiteral("al1"));
    renamed.name = QStringLiteral("Renamed");
    renamed.songsHydrated = false;
    // NULL over the stored 1999 is written, in contrast to the NULL creation time on the next
    // line, which is not.
    renamed.year = std::optional<qint64>();
    renamed.serverCreatedAt = std::optional<QDateTime>();
    auto nullTime = album(QStringLiteral("al2"));
    nullTime.songsHydrated = false;
    auto laterTime = album(QStringLiteral("al3"));
    laterTime.serverCreatedAt = std::optional<QDateTime>(at(1650000000));
    auto changed = richSong;
    changed.title = QStringLiteral("Changed");
    changed.genres = std::optional<QStringList>();
    auto moved = other1;
    moved.albumId = std::optional<QString>(QStringLiteral("al1"));
    for (const auto& a : {renamed, nullTime, laterTime}) {
        typed.stageAlbum(a);
        changeSets.stageAlbum(a);
    }
    // s1 is removed and inserted again, s2 is dropped, and s3 moves over from al2 with its
    // classification. That leaves the two song rows expected below.
    typed.stageAlbumSongs(server_, 4, QStringLiteral("al1"), {changed, moved});
    changeSets.stageAlbumSongs(server_, 4, QStringLiteral("al1"), {changed, moved});

    // The row counts keep the comparison meaningful, since two empty dumps would also be equal.
    const std::pair<const char*, qsizetype> tables[] = {{"library_sync_candidate_albums", 3},
                                                        {"library_sync_candidate_songs", 2}};
    for (const auto& [table, rows] : tables) {
        const QStringList staged = tableDump(*db_, QString::fromLatin1(table));
        EXPECT_EQ(staged.size(), rows) << table;
        EXPECT_EQ(staged, tableDump(*other, QString::fromLatin1(table))) << table;
    }
}

TEST_F(CandidateStagingTest, ARefusedRecordIsNotWritten)
{
    auto invalidTime = album(QStringLiteral("al1"));
    // A default-constructed QDateTime is a given value that is invalid, which is different from an
    // empty optional. It is refused, not stored as NULL.
    invalidTime.serverCreatedAt = std::optional<QDateTime>(QDateTime());
    // Built slot by slot because the insert() helper asks for a title, and the title is what has
    // to be missing.
    LibrarySyncCandidateSongsTableCompanion untitled;
    untitled.serverId = server_;
    untitled.generation = qint64(4);
    untitled.id = QStringLiteral("s1");
    // A try block in place of EXPECT_THROW, because the failures carried by the exception are
    // examined. ADD_FAILURE covers the case that nothing is thrown.
    try {
        staging().stageAlbum(invalidTime);
        ADD_FAILURE() << "an invalid point in time was staged";
    } catch (const InvalidDataException& e) {
        ASSERT_EQ(e.failures().size(), 1);
        EXPECT_EQ(e.failures()[0].field, QStringLiteral("serverCreatedAt"));
    }
    try {
        staging().stageAlbumSongs(server_, 4, QStringLiteral("al1"), {song(QStringLiteral("s0"), QStringLiteral("al1")), untitled});
        ADD_FAILURE() << "a song without a title was staged";
    } catch (const InvalidDataException& e) {
        ASSERT_EQ(e.failures().size(), 1);
        EXPECT_EQ(e.failures()[0].field, QStringLiteral("title"));
    }
    EXPECT_EQ(count(QStringLiteral("library_sync_candidate_albums")), 0);
    // The condition can follow the table name because count() takes both as one text. It names s1,
    // so the valid s0 ahead of it in the list plays no part in this check.
    EXPECT_EQ(count(QStringLiteral("library_sync_candidate_songs WHERE id = 's1'")), 0);
}

// Artists are replaced as a whole for a server and generation, not per record: after a and b,
// staging only c leaves one row.
TEST_F(CandidateStagingTest, ReplacingArtistsDropsTheEarlierSet)
{
    auto artist = [&](const char* id) {
        return LibrarySyncCandidateArtistsTableCompanion::insert(server_, 4, QString::fromLatin1(id),
                                                                 QString::fromLatin1(id));
    };
    staging().replaceArtists(server_, 4, {artist("a"), artist("b")});
    staging().replaceArtists(server_, 4, {artist("c")});
    EXPECT_EQ(count(QStringLiteral("library_sync_candidate_artists")), 1);
    EXPECT_TRUE(readOne(unattachedTables().librarySyncCandidateArtistsTable(), QStringLiteral("id = 'c'")));
}

TEST_F(CandidateStagingTest, DeletingAGenerationLeavesOthersAlone)
{
    const qint64 other = addServer(QStringLiteral("https://other.example"));
    // Groups the hundreds of inserts into one commit; outside a transaction SQLite would commit
    // each of them separately. It has to be committed before the deletion starts.
    Transaction transaction(*db_);
    for (int i = 0; i < 700; ++i) {
        const QString id = QString::number(i);
        writer_->insert(unattachedTables().librarySyncCandidateSongsTable(), song(id, QStringLiteral("al"), 4));
        if (i < 30) {
            writer_->insert(unattachedTables().librarySyncCandidateAlbumsTable(), album(id, 4));
            writer_->insert(unattachedTables().librarySyncCandidateArtistsTable(),
                            LibrarySyncCandidateArtistsTableCompanion::insert(server_, 4, id, id));
        }
    }
    // The two rows that must survive: one of the same server in another generation, and one of the
    // same generation under another server.
    writer_->insert(unattachedTables().librarySyncCandidateSongsTable(), song(QStringLiteral("kept"), QStringLiteral("al"), 5));
    writer_->insert(unattachedTables().librarySyncCandidateAlbumsTable(),
                    LibrarySyncCandidateAlbumsTableCompanion::insert(other, 4, QStringLiteral("al"), QStringLiteral("x")));
    transaction.commit();

    QList<int> batches;
    // The loop ends when a call deletes nothing. A batch stays within one table: 700 songs go as
    // 512 and 188, and the second batch is not filled up with albums. The caller therefore must
    // not take a short batch for the last one.
    while (const int deleted = staging().deleteGenerationBatch(server_, 4)) {
        batches.append(deleted);
    }
    EXPECT_EQ(batches, (QList<int>{512, 188, 30, 30})) << "songs, then albums, then artists";
    EXPECT_EQ(count(QStringLiteral("library_sync_candidate_songs")), 1);
    EXPECT_EQ(count(QStringLiteral("library_sync_candidate_albums")), 1);
    EXPECT_EQ(count(QStringLiteral("library_sync_candidate_artists")), 0);
}

TEST_F(CandidateStagingTest, GenerationsUpToOneAndEverythingAtSignOut)
{
    for (qint64 generation : {3, 4, 5}) {
        writer_->insert(unattachedTables().librarySyncCandidateSongsTable(), song(QStringLiteral("s"), QStringLiteral("al"), generation));
    }
    // The last argument widens the deletion from generation 4 alone to 4 and everything below, so
    // 3 goes too and 5 stays. The batch size is spelled out only to reach that argument.
    while (staging().deleteGenerationBatch(server_, 4, kCandidateDeleteBatchSize, true)) {
    }
    EXPECT_EQ(count(QStringLiteral("library_sync_candidate_songs WHERE generation = 5")), 1);
    // The line before shows that generation 5 is still there, and this one that nothing else is.
    EXPECT_EQ(count(QStringLiteral("library_sync_candidate_songs")), 1);
    staging().stageAlbum(album(QStringLiteral("al")));
    // Takes neither server nor generation, so it removes the song left in generation 5 as well as
    // the album just staged in 4.
    staging().clearAllCandidates();
    EXPECT_EQ(count(QStringLiteral("library_sync_candidate_songs")) + count(QStringLiteral("library_sync_candidate_albums")),
              0);
}

// Chunks are limited both by songs and by albums, and an album is never split. 24 albums with 384
// songs fit into one chunk, but 30 albums with only 300 songs need two. 8 albums with 400 songs
// also need two, while a single album of 400 stays whole in one.
TEST_F(CandidateStagingTest, AlbumSongsGoInChunksAndExternalIdsAreDropped)
{
    struct Case {
        int albums;
        int songsPerAlbum;
        int chunks;
    };
    const Case cases[] = {{30, 10, 2}, {24, 16, 1}, {8, 50, 2}, {1, 400, 1}, {0, 0, 0}};
    for (const Case& c : cases) {
        QList<AlbumSongs> albums;
        for (int a = 0; a < c.albums; ++a) {
            AlbumSongs entry{QStringLiteral("al%1").arg(a), {}};
            for (int t = 0; t < c.songsPerAlbum; ++t) {
                entry.songs.append(song(QStringLiteral("s%1-%2").arg(a).arg(t), entry.albumId));
            }
            albums.append(entry);
        }
        int chunks = 0;
        // The callback runs once per chunk, so the counter gives the number of chunks, and no
        // albums means no call at all.
        staging().upsertAlbumSongs(server_, 4, albums, [&] { ++chunks; });
        EXPECT_EQ(chunks, c.chunks) << c.albums << " albums of " << c.songsPerAlbum;
        EXPECT_EQ(count(QStringLiteral("library_sync_candidate_songs")), c.albums * c.songsPerAlbum);
        // The next case uses the same ids again, so leftover rows would distort its count.
        staging().clearAllCandidates();
    }
    // ext-1 is left out while s1 in the same album is written: one external id does not hold back
    // the rest. The callback is optional and omitted here.
    staging().upsertAlbumSongs(server_, 4,
                               {{QStringLiteral("al"),
                                 {song(QStringLiteral("ext-1"), QStringLiteral("al")),
                                  song(QStringLiteral("s1"), QStringLiteral("al"))}}});
    EXPECT_EQ(count(QStringLiteral("library_sync_candidate_songs")), 1);
    staging().stageAlbums({album(QStringLiteral("remote-2")), album(QStringLiteral("al"))});
    EXPECT_EQ(count(QStringLiteral("library_sync_candidate_albums")), 1);
}

// Carrying forward copies the stored songs into the generation instead of leaving the album
// pending. The stored album must exist, be hydrated, not provisional and equal to the candidate,
// hold as many undeleted songs as its count says, and have a genre list for them. Each of the
// other albums breaks one of these conditions.
TEST_F(CandidateStagingTest, PendingAlbumsCarryForwardOnlyWhenTheStoredAlbumIsComplete)
{
    auto storeAlbum = [&](const QString& id, qint64 songCount, bool hydrated, bool provisional) {
        auto a = AlbumsTableCompanion::insert(id, QStringLiteral("Album ") + id);
        a.songCount = std::optional<qint64>(songCount);
        a.songsHydrated = hydrated;
        a.isProvisional = provisional;
        writer_->insert(unattachedTables().albumsTable(), a);
    };
    auto storeSong = [&](const QString& id, const QString& albumId, std::optional<QStringList> genres,
                         bool deleted = false) {
        auto s = SongsTableCompanion::insert(id, QStringLiteral("Stored ") + id);
        s.albumId = std::optional<QString>(albumId);
        s.genres = genres;
        // A value from the stored song that is looked for in the carried copy below.
        s.userRating = std::optional<qint64>(4);
        if (deleted) {
            s.serverDeletedAt = std::optional<QDateTime>(at(5));
        }
        writer_->insert(unattachedTables().songsTable(), s);
    };
    const QStringList rock{QStringLiteral("Rock")};
    // ok: complete and unchanged. deleted: a deleted song does not count.
    storeAlbum(QStringLiteral("ok"), 2, true, false);
    storeSong(QStringLiteral("ok1"), QStringLiteral("ok"), rock);
    storeSong(QStringLiteral("ok2"), QStringLiteral("ok"), rock);
    storeSong(QStringLiteral("ok3"), QStringLiteral("ok"), rock, true);
    // untagged: songs without genre tags are stored with an empty list.
    // nullgenres: stored before genres were read.
    storeAlbum(QStringLiteral("untagged"), 1, true, false);
    storeSong(QStringLiteral("ut"), QStringLiteral("untagged"), QStringList{});
    storeAlbum(QStringLiteral("nullgenres"), 1, true, false);
    storeSong(QStringLiteral("ng"), QStringLiteral("nullgenres"), std::nullopt);
    storeAlbum(QStringLiteral("short"), 2, true, false);
    storeSong(QStringLiteral("sh"), QStringLiteral("short"), rock);
    storeAlbum(QStringLiteral("provisional"), 1, true, true);
    storeSong(QStringLiteral("pr"), QStringLiteral("provisional"), rock);
    storeAlbum(QStringLiteral("unhydrated"), 1, false, false);
    storeSong(QStringLiteral("un"), QStringLiteral("unhydrated"), rock);
    storeAlbum(QStringLiteral("changed"), 1, true, false);
    storeSong(QStringLiteral("ch"), QStringLiteral("changed"), rock);

    auto pending = [&](const QString& id, qint64 songCount) {
        auto a = album(id);
        a.name = QStringLiteral("Album ") + id;
        a.songCount = std::optional<qint64>(songCount);
        return a;
    };
    // Its single song is complete; only the year, which the stored album lacks, makes the two
    // albums differ and rules it out.
    auto changed = pending(QStringLiteral("changed"), 1);
    changed.year = std::optional<qint64>(2001);
    // Already hydrated and thus not pending. There is no stored album with this id either.
    auto hydrated = pending(QStringLiteral("hydrated"), 1);
    hydrated.songsHydrated = true;
    staging().stageAlbums({pending(QStringLiteral("ok"), 2), pending(QStringLiteral("untagged"), 1),
                           pending(QStringLiteral("nullgenres"), 1),
                           pending(QStringLiteral("short"), 2), pending(QStringLiteral("provisional"), 1),
                           pending(QStringLiteral("unhydrated"), 1), changed, pending(QStringLiteral("missing"), 1),
                           hydrated});

    // The result lists the ids that were carried. ok has three stored songs, but one is deleted,
    // so two match its song count of 2; short has one song for a count of 2 and stays pending.
    EXPECT_EQ(staging().carryForwardPendingAlbums(server_, 4, true),
              (QStringList{QStringLiteral("ok"), QStringLiteral("untagged")}));
    const auto ok = storedAlbum(QStringLiteral("ok")).value();
    EXPECT_TRUE(ok.carriedForward);
    // Staged without this flag, so carrying forward sets it together with carriedForward.
    EXPECT_TRUE(ok.songsHydrated);
    // ok1, ok2 and ut. The deleted ok3 is not copied, and albums that were refused leave no songs
    // behind.
    EXPECT_EQ(count(QStringLiteral("library_sync_candidate_songs")), 3);
    EXPECT_EQ(storedSong(QStringLiteral("ut"))->genres, QStringList{});
    // NULL genres mean that they were never read, so the stored song is not complete enough to
    // reuse. The empty list of ut means that there are none, and it is carried as it is.
    EXPECT_FALSE(storedAlbum(QStringLiteral("nullgenres"))->carriedForward);
    const auto carried = storedSong(QStringLiteral("ok1")).value();
    EXPECT_EQ(carried.title, QStringLiteral("Stored ok1"));
    EXPECT_EQ(carried.userRating, 4);
    EXPECT_EQ(carried.genres, rock);
    // The copied song starts without a classification, like any newly staged one.
    EXPECT_FALSE(carried.applyState);
    EXPECT_FALSE(storedAlbum(QStringLiteral("short"))->carriedForward);
}

} // namespace
} // namespace tarlo
