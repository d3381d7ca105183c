/*
 * Checks how song, album and artist rows travel between change sets, SQLite and record objects.
 * Tests insert a companion through writer_, then look at the row from two sides: raw SQL through
 * db_ shows the stored form, while readOnly and readAll show what the record mapping makes of it.
 * Several tests overwrite a column with SQL between insert and read, because the companions cannot
 * produce such values. The second fixture adds songs with chosen flags and tests the title and id
 * lookups; there the search text must be refreshed after the songs are added, or the title lookup
 * does not see them.
 */
#include "database/tables/albums_table.h"
#include "database/tables/artists_table.h"
#include "database/rules/song_search_text_rules.h"
#include "database/rules/album_artist_index_rules.h"
#include "database/rules/song_genre_index_rules.h"
#include "database/rules/songs_rules.h"
#include "database/tables/songs_table.h"
#include "row_test_database.h"
#include "database/tables/database_tables.h"

#include <functional>
#include <limits>

namespace tarlo {
namespace {

// Builds a UTC time on a whole second, the precision the time columns keep, so a value made here
// can equal its stored and reread form.
QDateTime utc(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// Change set with nearly every song field filled, mixing extremes, zeros and false values that a
// careless mapping could turn into null. serverDeletedAt stays unset, so the round trip also
// covers a field without a value.
SongsTableCompanion fullSong()
{
    SongsTableCompanion s = SongsTableCompanion::insert(QStringLiteral("so-1"), QStringLiteral("Tom &amp; Jerry"));
    s.artistName = QStringLiteral("Simon &amp; Garfunkel");
    s.albumName = QStringLiteral("Bridge");
    // The largest and smallest 64-bit integers expose a detour through double, which has 53 bits
    // of precision and would round 9223372036854775807 up to 2^63.
    s.track = std::numeric_limits<qint64>::max();
    s.discNumber = std::numeric_limits<qint64>::min();
    s.duration = 0;
    s.bitRate = 320;
    s.sampleRate = 44100;
    s.contentType = QStringLiteral("audio/flac");
    s.suffix = QStringLiteral("flac");
    // Larger than a 32-bit integer can hold, so a narrowing anywhere on the way would change it.
    s.size = 123456789012LL;
    s.coverArt = QStringLiteral("");
    s.coverArtRevision = 3;
    s.starred = utc(1700000000);
    s.recordingMbid = QStringLiteral("rec");
    s.userRating = 5;
    s.playCount = 0;
    s.createdAt = utc(0);
    s.catalogAvailability = QStringLiteral("pendingRebuild");
    s.isProvisional = true;
    s.isExternal = false;
    s.catalogGeneration = 7;
    s.replayGainTrackGain = -9.25;
    s.replayGainAlbumGain = 0.0;
    s.replayGainTrackPeak = 1.0;
    // Fourteen significant digits are more than a float keeps; the exact comparison after the read
    // holds only if the value stays a double throughout.
    s.replayGainAlbumPeak = 0.98765432109876;
    // A non-ASCII letter and quotation marks test both the encoding and the JSON escaping of the
    // stored list.
    s.genres = QStringList{QStringLiteral("Rock"), QStringLiteral("Électro \"x\"")};
    return s;
}

class LibraryMirrorRowTest : public test::RowTestDatabase {};

TEST_F(LibraryMirrorRowTest, SongRoundTripsWithEdgeValues)
{
    const SongsTableCompanion written = fullSong();
    writer_->insert(unattachedTables().songsTable(), written);
    const SongsTableData row = readOnly(unattachedTables().songsTable());
    // Plain text columns keep entities as stored; only artist reference names decode them.
    EXPECT_EQ(row.title, QStringLiteral("Tom &amp; Jerry"));
    EXPECT_EQ(row.artistName, QStringLiteral("Simon &amp; Garfunkel"));
    EXPECT_EQ(row.coverArt, QString());
    EXPECT_EQ(row.track, std::numeric_limits<qint64>::max());
    EXPECT_EQ(row.discNumber, std::numeric_limits<qint64>::min());
    EXPECT_EQ(row.starred, utc(1700000000));
    EXPECT_EQ(row.createdAt, utc(0));
    EXPECT_EQ(row.replayGainTrackGain, -9.25);
    EXPECT_EQ(row.replayGainAlbumPeak, 0.98765432109876);
    // Compared with a plain list, the field matches by content. Two whole records are stricter and
    // compare their lists by instance, as ListFieldsCompareByInstance shows.
    EXPECT_EQ(row.genres, written.genres.value());
    EXPECT_EQ(db_->queryText(QStringLiteral("SELECT genres FROM songs")),
              QStringLiteral(R"(["Rock","Électro \"x\""])"));
    // The record turned back into a change set holds what was written.
    const SongsTableCompanion back = row.toCompanion(true);
    // A field that fullSong leaves unset is null in the record, and it must not turn into an extra
    // entry here, or the text and the column map would differ from those of the original change
    // set.
    EXPECT_EQ(back.toString(), written.toString());
    EXPECT_TRUE(back.toColumns() == written.toColumns());
}

TEST_F(LibraryMirrorRowTest, TimesAreWholeSecondsSince1970)
{
    SongsTableCompanion s = SongsTableCompanion::insert(QStringLiteral("s"), QStringLiteral("t"));
    // The 999 milliseconds are cut off, not rounded: the column holds 1700000000, where rounding
    // would give 1700000001.
    s.starred = QDateTime::fromMSecsSinceEpoch(1700000000999, Qt::UTC);
    // Noon at an offset of 3600 seconds is 11:00 UTC. The column holds an instant, so the offset
    // itself does not have to survive.
    s.createdAt = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::OffsetFromUTC, 3600);
    writer_->insert(unattachedTables().songsTable(), s);
    EXPECT_EQ(db_->queryInt64(QStringLiteral("SELECT starred FROM songs")), 1700000000);
    const SongsTableData row = readOnly(unattachedTables().songsTable());
    EXPECT_EQ(row.starred, utc(1700000000));
    EXPECT_EQ(row.createdAt->toSecsSinceEpoch(), QDateTime(QDate(2024, 3, 1), QTime(11, 0), Qt::UTC).toSecsSinceEpoch());
    // JSON uses milliseconds although the column holds seconds: 1700000000 becomes 1700000000000,
    // and the 999 dropped on writing do not come back.
    EXPECT_EQ(row.toJson()["starred"], 1700000000000LL);
}

// A song with no known genres and a song with an empty genre list are different facts, so the
// first is stored as NULL and the second as [], and both the record and its JSON keep them apart.
TEST_F(LibraryMirrorRowTest, AbsentAndEmptyGenresStayApart)
{
    SongsTableCompanion none = SongsTableCompanion::insert(QStringLiteral("none"), QStringLiteral("t"));
    SongsTableCompanion empty = SongsTableCompanion::insert(QStringLiteral("empty"), QStringLiteral("t"));
    empty.genres = QStringList{};
    SongsTableCompanion null = SongsTableCompanion::insert(QStringLiteral("null"), QStringLiteral("t"));
    // Sets the field explicitly to no list, unlike the first song, whose field is never assigned.
    // Both end up as NULL in the column.
    null.genres = std::optional<QStringList>();
    for (const auto& s : {none, empty, null}) {
        writer_->insert(unattachedTables().songsTable(), s);
    }
    // group_concat skips NULL values, so without ifnull the result would be just "[]". Ordering by
    // rowid ties the three parts to the insertion order of the loop above.
    EXPECT_EQ(db_->queryText(QStringLiteral("SELECT group_concat(ifnull(genres, 'NULL'), '|') FROM "
                                            "(SELECT genres FROM songs ORDER BY rowid)")),
              QStringLiteral("NULL|[]|NULL"));
    const auto rows = readAll(unattachedTables().songsTable());
    EXPECT_EQ(rows[0].genres, std::nullopt);
    EXPECT_EQ(rows[1].genres, QStringList{});
    EXPECT_EQ(rows[2].genres, std::nullopt);
    EXPECT_TRUE(rows[0].toJson()["genres"].is_null());
    EXPECT_TRUE(rows[1].toJson()["genres"].is_array());
}

// Artist names are decoded when the row is read, not when it is written: the column keeps
// "AC&amp;DC", while the record and its JSON hold "AC&DC".
TEST_F(LibraryMirrorRowTest, AlbumArtistsStoredCompactAndDecoded)
{
    writer_->insert(unattachedTables().albumsTable(), AlbumsTableCompanion::insert(QStringLiteral("a0"), QStringLiteral("No artists")));
    AlbumsTableCompanion two = AlbumsTableCompanion::insert(QStringLiteral("a1"), QStringLiteral("Two"));
    two.artists = QList<ArtistRef>{{QStringLiteral("ar1"), QStringLiteral("AC&amp;DC")}, {QStringLiteral("ar2"), QStringLiteral("Ünï \"q\"")}};
    writer_->insert(unattachedTables().albumsTable(), two);
    // An album inserted without artists stores an empty JSON list rather than NULL, so unlike a
    // song's genres the field has no separate state for "unknown".
    EXPECT_EQ(db_->queryText(QStringLiteral("SELECT artists FROM albums WHERE id = 'a0'")), QStringLiteral("[]"));
    EXPECT_EQ(db_->queryText(QStringLiteral("SELECT artists FROM albums WHERE id = 'a1'")),
              QStringLiteral(R"([{"id":"ar1","name":"AC&amp;DC"},{"id":"ar2","name":"Ünï \"q\""}])"));
    const auto rows = readAll(unattachedTables().albumsTable());
    EXPECT_TRUE(rows[0].artists.isEmpty());
    ASSERT_EQ(rows[1].artists.size(), 2);
    EXPECT_EQ(rows[1].artists[0], (ArtistRef{QStringLiteral("ar1"), QStringLiteral("AC&DC")}));
    // None of these three flags was set on insert, so this pins that they default to false.
    EXPECT_FALSE(rows[1].songsHydrated || rows[1].isProvisional || rows[1].isExternal);
    const auto json = rows[1].toJson();
    EXPECT_EQ(json["artists"].dump(), R"([{"id":"ar1","name":"AC&DC"},{"id":"ar2","name":"Ünï \"q\""}])");
}

// A list column that does not hold the expected shape makes the read throw instead of yielding an
// empty or partial list.
TEST_F(LibraryMirrorRowTest, MalformedListsFailTheRead)
{
    writer_->insert(unattachedTables().songsTable(), SongsTableCompanion::insert(QStringLiteral("s"), QStringLiteral("t")));
    writer_->insert(unattachedTables().albumsTable(), AlbumsTableCompanion::insert(QStringLiteral("a"), QStringLiteral("n")));
    // Apart from the first, these are valid JSON of the wrong shape: an object instead of an
    // array, a number as element, and a null after a good element. The last shows that one bad
    // element fails the whole list.
    for (const char* genres : {"not json", "{}", "[1]", "[\"a\",null]"}) {
        SCOPED_TRACE(genres);
        Statement u = db_->prepare(QStringLiteral("UPDATE songs SET genres = ?"));
        u.bindText(1, QString::fromUtf8(genres));
        u.run();
        EXPECT_THROW(readAll(unattachedTables().songsTable()), RowReadException);
    }
    // The last two are arrays of objects with a wrong member each: an id that is a number, and an
    // entry with no name.
    for (const char* artists : {"", "[1]", R"([{"id":1,"name":"x"}])", R"([{"id":"1"}])"}) {
        SCOPED_TRACE(artists);
        Statement u = db_->prepare(QStringLiteral("UPDATE albums SET artists = ?"));
        u.bindText(1, QString::fromUtf8(artists));
        u.run();
        EXPECT_THROW(readAll(unattachedTables().albumsTable()), RowReadException);
    }
}

// Each field reads the value by the type SQLite stored it as: a real in an
// integer column is cut to its whole part, a time likewise to its second,
// and text or bytes where a number belongs fail the read.
TEST_F(LibraryMirrorRowTest, EachStoredTypeReadsAsItsField)
{
    writer_->insert(unattachedTables().songsTable(), SongsTableCompanion::insert(QStringLiteral("s"), QStringLiteral("t")));
    using Check = std::function<void(const SongsTableData&)>;
    struct Case {
        const char* column;
        const char* stored;
        Check check; // empty: the read fails
    };
    // Cutting goes towards zero, so -2.7 reads as -2, where rounding down would give -3. 1e300 is
    // a real as well, but its whole part does not fit a 64-bit integer, so that read fails like
    // text or bytes do.
    const Case cases[] = {
        {"track", "2.7", [](const SongsTableData& s) { EXPECT_EQ(s.track, 2); }},
        {"track", "-2.7", [](const SongsTableData& s) { EXPECT_EQ(s.track, -2); }},
        {"track", "NULL", [](const SongsTableData& s) { EXPECT_FALSE(s.track.has_value()); }},
        {"track", "'seven'", {}},
        {"track", "x'07'", {}},
        {"track", "1e300", {}},
        {"created_at", "86400.9", [](const SongsTableData& s) { EXPECT_EQ(s.createdAt, utc(86400)); }},
        {"created_at", "'today'", {}},
        {"replay_gain_track_gain", "-1.5",
         [](const SongsTableData& s) { EXPECT_EQ(s.replayGainTrackGain, -1.5); }},
        {"replay_gain_track_gain", "'loud'", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " = " + c.stored);
        // Clears all three columns before each case. Otherwise 'today' left in created_at would
        // make the following replay gain case throw for the wrong reason.
        db_->execute(QStringLiteral(
            "UPDATE songs SET track = NULL, created_at = NULL, replay_gain_track_gain = NULL"));
        // The value is pasted in as an SQL literal, not bound, so SQLite itself decides its type:
        // 2.7 is a real, 'seven' text and x'07' a blob.
        db_->execute(QStringLiteral("UPDATE songs SET %1 = %2")
                         .arg(QString::fromLatin1(c.column), QString::fromLatin1(c.stored)));
        if (c.check) {
            const auto rows = readAll(unattachedTables().songsTable());
            ASSERT_EQ(rows.size(), 1);
            c.check(rows[0]);
        } else {
            EXPECT_THROW(readAll(unattachedTables().songsTable()), RowReadException);
        }
    }
}

// Record equality looks at which list instance a field holds, not at its elements. Code that
// compares records from two reads must therefore expect them to differ whenever a list is present,
// even if the row did not change.
TEST_F(LibraryMirrorRowTest, ListFieldsCompareByInstance)
{
    writer_->insert(unattachedTables().albumsTable(), AlbumsTableCompanion::insert(QStringLiteral("a"), QStringLiteral("n")));
    writer_->insert(unattachedTables().songsTable(), SongsTableCompanion::insert(QStringLiteral("plain"), QStringLiteral("t")));
    writer_->insert(unattachedTables().songsTable(), fullSong());

    const AlbumsTableData first = readOnly(unattachedTables().albumsTable());
    const AlbumsTableData second = readOnly(unattachedTables().albumsTable());
    EXPECT_NE(first, second) << "two reads of one row hold two list instances, even of an empty list";
    EXPECT_EQ(first, first);
    // The name is replaced by the same text, so the copy differs from the original in nothing; it
    // is equal because copyWith hands on the artists instance instead of making a new list.
    const AlbumsTableData renamed = first.copyWith({.name = QStringLiteral("n")});
    EXPECT_EQ(renamed, first);
    EXPECT_EQ(renamed.hash(), first.hash());
    EXPECT_NE(first.copyWith({.year = std::optional<qint64>(1999)}), first);

    // Without genres, separately read songs are equal; with genres they are not.
    EXPECT_EQ(readOnly(unattachedTables().songsTable(), QStringLiteral("id = 'plain'")), readOnly(unattachedTables().songsTable(), QStringLiteral("id = 'plain'")));
    // Equal records must have equal hashes, also when they come from separate reads.
    EXPECT_EQ(readOnly(unattachedTables().songsTable(), QStringLiteral("id = 'plain'")).hash(),
              readOnly(unattachedTables().songsTable(), QStringLiteral("id = 'plain'")).hash());
    const SongsTableData song = readOnly(unattachedTables().songsTable(), QStringLiteral("id = 'so-1'"));
    EXPECT_NE(song, readOnly(unattachedTables().songsTable(), QStringLiteral("id = 'so-1'")));

    // A new like time keeps every other field and the same genres instance.
    const SongsTableData unliked = songWithStarred(song, std::nullopt);
    EXPECT_EQ(unliked.starred, std::nullopt);
    EXPECT_TRUE(unliked.genres->isSharedWith(*song.genres));
    // Putting the old time back gives a record equal to the first one. This works only because the
    // genres instance survived both calls; a copied list would break the equality.
    EXPECT_EQ(songWithStarred(unliked, song.starred), song);
}

// Both text forms spell out null fields, while the column map drops them: of the eleven fields
// seven are null here, which leaves id, name and the two false flags, four entries.
TEST_F(LibraryMirrorRowTest, TextAndJsonForms)
{
    writer_->insert(unattachedTables().artistsTable(), ArtistsTableCompanion::insert(QStringLiteral("ar"), QStringLiteral("Sigur Rós")));
    const ArtistsTableData artist = readOnly(unattachedTables().artistsTable());
    EXPECT_EQ(artist.toString(),
              QStringLiteral("ArtistsTableData(id: ar, name: Sigur Rós, albumCount: null, coverArt: null, "
                             "coverArtRevision: null, artistMbid: null, catalogAvailability: null, starred: null, "
                             "isProvisional: false, isExternal: false, catalogGeneration: null)"));
    EXPECT_EQ(artist.toJson().dump(),
              R"({"id":"ar","name":"Sigur Rós","albumCount":null,"coverArt":null,"coverArtRevision":null,)"
              R"("artistMbid":null,"catalogAvailability":null,"starred":null,"isProvisional":false,)"
              R"("isExternal":false,"catalogGeneration":null})");
    // The whole-record column map leaves out the empty nullable fields.
    EXPECT_EQ(artist.toColumns().size(), 4u);
}

// ---- song identity lookups ----

class SongIdentityLookupTest : public test::RowTestDatabase {
protected:
    void addSong(const QString& id, const QString& title, bool external = false, bool provisional = false,
                 bool deleted = false)
    {
        SongsTableCompanion s = SongsTableCompanion::insert(id, title);
        s.isExternal = external;
        s.isProvisional = provisional;
        if (deleted) {
            s.serverDeletedAt = utc(10);
        }
        writer_->insert(unattachedTables().songsTable(), s);
    }

    // Sorts the ids, so the expectations do not depend on the order in which a lookup returns its
    // rows.
    QStringList ids(const QList<SongsTableData>& rows)
    {
        QStringList out;
        for (const auto& row : rows) {
            out.append(row.id);
        }
        out.sort();
        return out;
    }
};

// Titles are matched through a key that ignores case and drops a part in parentheses. External,
// provisional and server-deleted songs are left out even though their key matches.
TEST_F(SongIdentityLookupTest, CatalogSongsByTitleKey)
{
    addSong(QStringLiteral("c1"), QStringLiteral("Hello"));
    addSong(QStringLiteral("c2"), QStringLiteral("HELLO (Remastered)"));
    addSong(QStringLiteral("ext"), QStringLiteral("Hello"), true);
    addSong(QStringLiteral("prov"), QStringLiteral("Hello"), false, true);
    addSong(QStringLiteral("gone"), QStringLiteral("Hello"), false, false, true);
    refreshSongSearchText(*db_);
    // Added after the refresh, so it has no search text yet and the lookup below does not return
    // it despite the matching title.
    addSong(QStringLiteral("unindexed"), QStringLiteral("Hello"));

    // "hello" and "Hello (Live)" share the key "hello", which is returned once. "(x)" has nothing
    // outside its parentheses and the null string has no text, so neither gives a key.
    EXPECT_EQ(distinctTitleKeys({QStringLiteral("hello"), QStringLiteral("Hello (Live)"), QStringLiteral("(x)"),
                                 QString()}),
              QStringList{QStringLiteral("hello")});
    EXPECT_EQ(ids(findCatalogSongsByTitles(*db_, {QStringLiteral("hello (live)")})),
              (QStringList{QStringLiteral("c1"), QStringLiteral("c2")}));
    // Only empty keys: answered without touching the database.
    db_->execute(QStringLiteral("DROP TABLE song_search_text"));
    EXPECT_TRUE(findCatalogSongsByTitles(*db_, {QString(), QStringLiteral("(Intro)")}).isEmpty());
}

TEST_F(SongIdentityLookupTest, ExternalProvisionalSongs)
{
    addSong(QStringLiteral("both"), QStringLiteral("t"), true, true);
    addSong(QStringLiteral("extOnly"), QStringLiteral("t"), true, false);
    addSong(QStringLiteral("provOnly"), QStringLiteral("t"), false, true);
    // Both flags are required, so a song with just one of them is left out. An id without a row is
    // skipped, and the repeated id still gives one result.
    EXPECT_EQ(ids(getExternalProvisionalSongs(*db_, {QStringLiteral("both"), QStringLiteral("extOnly"),
                                                     QStringLiteral("provOnly"), QStringLiteral("missing"),
                                                     QStringLiteral("both")})),
              QStringList{QStringLiteral("both")});
    EXPECT_TRUE(getExternalProvisionalSongs(*db_, {}).isEmpty());
}

} // namespace
} // namespace tarlo
