#include "database/tables/albums_table.h"
#include "database/rules/rule_support.h"
#include "database/rules/song_search_text_rules.h"
#include "database/rules/album_artist_index_rules.h"
#include "database/rules/song_genre_index_rules.h"
#include "database/tables/songs_table.h"
#include "row_test_database.h"
#include "database/tables/database_tables.h"

namespace tarlo {
namespace {

const QChar US(0x1F);

QString keys(std::initializer_list<const char*> parts)
{
    QString text;
    for (const char* part : parts) {
        text += US + QString::fromUtf8(part);
    }
    return parts.size() == 0 ? QString() : text + US;
}

TEST(DerivedIndexEntryTest, SongWithoutArtistAndAlbum)
{
    const SongSearchTextTableData entry =
        songSearchIndexEntry(QStringLiteral("s1"), QStringLiteral("Hello (Live)"), std::nullopt, std::nullopt);
    EXPECT_EQ(entry.source, QStringLiteral("Hello (Live)") + US + US + US + QStringLiteral("4"));
    EXPECT_TRUE(entry.searchText.endsWith(QStringLiteral("||")));
    EXPECT_EQ(entry.matchTitle, QStringLiteral("hello"));
    // Written as empty texts, not NULL: NULL marks rows from before these columns.
    EXPECT_EQ(entry.matchArtist, QString());
    EXPECT_EQ(entry.matchAlbum, QString());
    EXPECT_TRUE(entry.matchArtist.has_value());
}

TEST(DerivedIndexEntryTest, AlbumArtistKeys)
{
    struct Case {
        const char* what;
        std::optional<QString> artistId;
        std::optional<QString> artistName;
        QString artists;
        QString expected;
    };
    const Case cases[] = {
        {"blank id falls back to the name key", QStringLiteral("  "), QStringLiteral("The Band (Live)"),
         QStringLiteral("[]"), keys({"n:the band"})},
        {"repeated id carried once", QStringLiteral("ar1"), QStringLiteral("A"),
         QStringLiteral(R"([{"id":"ar1","name":"A"},{"id":"ar2","name":"B"}])"), keys({"i:ar1", "n:a", "i:ar2", "n:b"})},
        {"nothing gives the empty text", std::nullopt, QStringLiteral("()"), QStringLiteral("[]"), QString()},
        {"id is trimmed", QStringLiteral(" ar9 "), std::nullopt, QStringLiteral("[]"), keys({"i:ar9"})},
        {"reference without id still gives its name key", std::nullopt, std::nullopt,
         QStringLiteral(R"([{"id":"","name":"Caf&amp;e"}])"), keys({"n:caf e"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AlbumArtistIndexTableData entry =
            albumArtistIndexEntry(QStringLiteral("al"), c.artistId, c.artistName, c.artists);
        EXPECT_EQ(entry.artistKeys, c.expected);
        EXPECT_EQ(entry.source, c.artistId.value_or(QString()) + US + c.artistName.value_or(QString()) + US + c.artists
                                    + US + QStringLiteral("4"));
    }
    EXPECT_THROW(albumArtistIndexEntry(QStringLiteral("al"), std::nullopt, std::nullopt, QStringLiteral("{}")),
                 RowReadException);
}

TEST(DerivedIndexEntryTest, GenreRowsOnePerKeyFirstNameWins)
{
    const QString genres = QStringLiteral(R"(["Rock","rock"," Hip-Hop","hip hop",".."])");
    const QList<SongGenreIndexTableData> rows = songGenreIndexEntries(QStringLiteral("s1"), genres);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].genreKey, QStringLiteral("rock"));
    EXPECT_EQ(rows[0].name, QStringLiteral("Rock"));
    EXPECT_EQ(rows[1].genreKey, QStringLiteral("hiphop"));
    EXPECT_EQ(rows[1].name, QStringLiteral("Hip-Hop"));
    EXPECT_EQ(rows[0].source, genres + US + QStringLiteral("2"));
    EXPECT_TRUE(songGenreIndexEntries(QStringLiteral("s1"), std::nullopt).isEmpty());
    EXPECT_TRUE(songGenreIndexEntries(QStringLiteral("s1"), QStringLiteral("[]")).isEmpty());
}

class DerivedIndexRefreshTest : public test::RowTestDatabase {
protected:
    void addSong(const QString& id, const QString& title, std::optional<QString> artist = std::nullopt,
                 std::optional<QStringList> genres = std::nullopt)
    {
        SongsTableCompanion song = SongsTableCompanion::insert(id, title);
        song.artistName = artist;
        song.genres = genres;
        writer_->upsert(unattachedTables().songsTable(), song);
    }
};

TEST_F(DerivedIndexRefreshTest, SearchRowsGoStaleOnlyWithTheirInputs)
{
    addSong(QStringLiteral("s1"), QStringLiteral("One"), QStringLiteral("Artist"));
    addSong(QStringLiteral("s2"), QStringLiteral("Two"));
    EXPECT_EQ(refreshSongSearchText(*db_), 2);
    EXPECT_EQ(refreshSongSearchText(*db_), 0);

    db_->execute(QStringLiteral("UPDATE songs SET play_count = 5, track = 2 WHERE id = 's1'"));
    EXPECT_EQ(refreshSongSearchText(*db_), 0);
    for (const char* column : {"title", "artist_name", "album_name"}) {
        SCOPED_TRACE(column);
        db_->execute(QStringLiteral("UPDATE songs SET %1 = 'Changed' WHERE id = 's1'").arg(QLatin1String(column)));
        EXPECT_EQ(refreshSongSearchText(*db_), 1);
    }
    // A row from before the match columns counts as stale.
    db_->execute(QStringLiteral("UPDATE song_search_text SET match_title = NULL WHERE song_id = 's2'"));
    EXPECT_EQ(refreshSongSearchText(*db_), 1);

    const SongSearchTextTableData stored =
        readOnly(unattachedTables().songSearchTextTable(), QStringLiteral("song_id = 's1'"));
    EXPECT_EQ(stored, songSearchIndexEntry(QStringLiteral("s1"), QStringLiteral("Changed"), QStringLiteral("Changed"),
                                           QStringLiteral("Changed")));

    db_->execute(QStringLiteral("DELETE FROM songs WHERE id = 's2'"));
    refreshSongSearchText(*db_);
    EXPECT_EQ(count(QStringLiteral("song_search_text")), 1);
}

TEST_F(DerivedIndexRefreshTest, DelimitedArtistKeysDoNotMatchLongerIds)
{
    writer_->upsert(unattachedTables().albumsTable(), AlbumsTableCompanion::insert(QStringLiteral("al1"), QStringLiteral("A")));
    db_->execute(QStringLiteral("UPDATE albums SET artist_id = NULL, artists = '[{\"id\":\"abc\",\"name\":\"X\"}]'"));
    EXPECT_EQ(refreshAlbumArtistIndex(*db_), 1);
    EXPECT_EQ(refreshAlbumArtistIndex(*db_), 0);
    auto found = [&](const QString& id) {
        Statement s = db_->prepare(QStringLiteral("SELECT count(*) FROM album_artist_index WHERE instr(artist_keys, ?) > 0"));
        s.bindText(1, albumArtistIdNeedle(id));
        s.step();
        return s.columnInt64(0);
    };
    EXPECT_EQ(found(QStringLiteral("abc")), 1);
    EXPECT_EQ(found(QStringLiteral("ab")), 0);
    EXPECT_EQ(found(QStringLiteral(" abc ")), 1);
    EXPECT_EQ(albumArtistNameNeedle(QStringLiteral("X (Live)")), US + QStringLiteral("n:x") + US);
    EXPECT_EQ(albumArtistNameNeedle(QStringLiteral("()")), std::nullopt);
}

TEST_F(DerivedIndexRefreshTest, GenreRowsFollowTheStoredText)
{
    addSong(QStringLiteral("s1"), QStringLiteral("One"), std::nullopt, QStringList{QStringLiteral("Rock")});
    addSong(QStringLiteral("s2"), QStringLiteral("Two"), std::nullopt, QStringList{});
    addSong(QStringLiteral("s3"), QStringLiteral("Three"), std::nullopt, QStringList{QStringLiteral("Jazz")});
    db_->execute(QStringLiteral("UPDATE songs SET is_provisional = 1 WHERE id = 's3'"));
    EXPECT_EQ(refreshSongGenreIndex(*db_), 1);
    EXPECT_EQ(refreshSongGenreIndex(*db_), 0);

    // An equivalent JSON text is still another fingerprint.
    db_->execute(QStringLiteral("UPDATE songs SET genres = '[ \"Rock\" ]' WHERE id = 's1'"));
    EXPECT_EQ(refreshSongGenreIndex(*db_), 1);
    EXPECT_EQ(readOnly(unattachedTables().songGenreIndexTable()).source, QStringLiteral("[ \"Rock\" ]") + US + QStringLiteral("2"));

    db_->execute(QStringLiteral("UPDATE songs SET is_external = 1 WHERE id = 's1'"));
    EXPECT_EQ(refreshSongGenreIndex(*db_), 0);
    EXPECT_EQ(count(QStringLiteral("song_genre_index")), 0);
}

TEST_F(DerivedIndexRefreshTest, WritesMoreRowsThanOneStatementTakes)
{
    Transaction transaction(*db_);
    for (int i = 0; i < rule_sql::kIndexRowsPerStatement + 7; ++i) {
        addSong(QStringLiteral("s%1").arg(i), QStringLiteral("Title %1").arg(i));
    }
    transaction.commit();
    EXPECT_EQ(refreshSongSearchText(*db_), rule_sql::kIndexRowsPerStatement + 7);
    EXPECT_EQ(count(QStringLiteral("song_search_text")), rule_sql::kIndexRowsPerStatement + 7);
}

} // namespace
} // namespace tarlo
