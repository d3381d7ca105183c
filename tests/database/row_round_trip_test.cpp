// Every row record of the catalogue, playback, cache, server, alias,
// equalizer and usage tables written with edge values in every column and
// read back through its row mapping.

#include "database/tables/album_artist_index_table.h"
#include "database/tables/album_info_cache_table.h"
#include "database/tables/albums_table.h"
#include "database/tables/artists_table.h"
#include "database/tables/cache_system_state_table.h"
#include "database/tables/cached_tracks_table.h"
#include "database/tables/entity_identity_aliases_table.h"
#include "database/tables/eq_tables.h"
#include "database/tables/external_lyrics_cache_table.h"
#include "database/tables/listenbrainz_weekly_cache_table.h"
#include "database/tables/local_radio_stations_table.h"
#include "database/tables/network_usage_table.h"
#include "database/tables/play_history_table.h"
#include "database/tables/play_queue_items_table.h"
#include "database/tables/play_queue_table.h"
#include "database/tables/playlist_songs_table.h"
#include "database/tables/playlists_table.h"
#include "database/tables/recent_searches_table.h"
#include "database/tables/song_genre_index_table.h"
#include "database/tables/song_search_text_table.h"
#include "database/tables/songs_table.h"
#include "row_test_database.h"
#include "database/tables/database_tables.h"

#include <QMetaEnum>

#include <limits>

namespace tarlo {
namespace {

// Only declared here and defined below for Value<T> alone, so a companion member of some other
// type stops edgeRow from compiling instead of being passed over.
template <typename T>
struct ValueInner;
template <typename T>
struct ValueInner<Value<T>> {
    using type = T;
};

// Ids that the referencing columns point at; the fixture creates those rows.
constexpr char kReferencedId[] = "ref";

// Low is not only the smallest number: for strings, lists and stored names it is the empty or
// default value, and edgeRow turns it into NULL wherever the column is nullable.
enum class Edge { High, Low };

// The branch is chosen at compile time from the column's C++ type. The last one asserts the single
// type left over, so a record with a new column type does not build until it has edge values here.
template <typename T>
T edgeValue(const ColumnInfo& column, Edge edge)
{
    const bool high = edge == Edge::High;
    // Read from the column's own SQL constraint, which may be null. A referencing column gets the
    // fixture's key at both edges, because no parent row exists for an invented value.
    const bool references = column.constraint && QByteArray(column.constraint).contains("REFERENCES");
    if constexpr (std::is_same_v<T, QString>) {
        if (references) {
            return QString::fromLatin1(kReferencedId);
        }
        return high ? QStringLiteral("Tom &amp; Jerry – ü 日本 \"q\" 🎵") : QString();
    } else if constexpr (std::is_same_v<T, qint64>) {
        // Integer references point at id 1, which SetUp asserts for the server and writes itself
        // for the play queue.
        if (references) {
            return 1;
        }
        // High is 9223372036854775807 and low is -9223372036854775807, one above the type's
        // minimum.
        return high ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min() + 1;
    } else if constexpr (std::is_same_v<T, double>) {
        // High is the largest finite double, and -9.25 has an exact binary form, so the record
        // comparison needs no tolerance.
        return high ? 1.7976931348623157e308 : -9.25;
    } else if constexpr (std::is_same_v<T, bool>) {
        return high;
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        // Whole seconds, one before 1970.
        return QDateTime::fromSecsSinceEpoch(high ? 4102444799 : -1, Qt::UTC).toLocalTime();
    } else if constexpr (IsStoredName<T>::value) {
        // A name another build wrote must come back as it was.
        return high ? T::fromText(QStringLiteral("laterName ü")) : T{};
    } else if constexpr (std::is_enum_v<T>) {
        // QMetaEnum counts keys by declaration order, not by value: with three keys, high takes
        // index 2 and low index 0. The enum must be known to Qt's meta-object system for this to
        // compile.
        const QMetaEnum meta = QMetaEnum::fromType<T>();
        return static_cast<T>(meta.value(high ? meta.keyCount() - 1 : 0));
    } else if constexpr (std::is_same_v<T, QStringList>) {
        // The repeated entry and the embedded quotes show up a mapping that removes duplicates or
        // escapes badly.
        return high ? QStringList{QStringLiteral("Rock"), QStringLiteral("Électro \"x\""), QStringLiteral("Rock")}
                    : QStringList{};
    } else {
        static_assert(std::is_same_v<T, QList<ArtistRef>>);
        // The second artist has no id and no name, yet it must still come back as an element of
        // the list.
        return high ? QList<ArtistRef>{{QStringLiteral("ar1"), QStringLiteral("Ünï \"q\"")}, {QString(), QString()}}
                    : QList<ArtistRef>{};
    }
}

// Fills the companion through its visit function, which hands over each member with its index.
// That index also picks the entry in kColumns, so members and columns must be in the same order.
template <typename Table>
typename Table::Companion edgeRow(Edge edge)
{
    typename Table::Companion change;
    Table::Companion::visit(change, [&](int i, auto& member) {
        using F = typename ValueInner<std::decay_t<decltype(member)>>::type;
        const ColumnInfo& column = Table::kColumns[i];
        if constexpr (IsOptional<F>::value) {
            // The low row leaves every nullable column NULL.
            member = edge == Edge::High ? F(edgeValue<typename F::value_type>(column, edge)) : F();
        } else {
            // A column that cannot be NULL gets a real value at both edges.
            member = edgeValue<F>(column, edge);
        }
    });
    return change;
}

class RowRoundTripTest : public test::RowTestDatabase {
protected:
    void SetUp() override
    {
        RowTestDatabase::SetUp();
        // edgeValue uses a literal 1 for integer references, so any other id here would break the
        // rows that point at the server.
        ASSERT_EQ(addServer(), 1);
        const QString ref = QString::fromLatin1(kReferencedId);
        writer_->insert(unattachedTables().artistsTable(), ArtistsTableCompanion::insert(ref, ref));
        writer_->insert(unattachedTables().albumsTable(), AlbumsTableCompanion::insert(ref, ref));
        writer_->insert(unattachedTables().songsTable(), SongsTableCompanion::insert(ref, ref));
        writer_->insert(unattachedTables().playlistsTable(), PlaylistsTableCompanion::insert(ref, ref));
        writer_->insert(unattachedTables().playQueueTable(), PlayQueueTableCompanion::insert(1, QDateTime::currentDateTimeUtc()));
    }

    // Writes one edge row at a time, reads it back by rowid, compares the two and deletes it
    // before the next edge. A failed ASSERT leaves only this function, so the caller still goes on
    // to the next table.
    template <typename Table>
    void roundTrip()
    {
        const Table& table = unattachedTables().of<Table>();
        SCOPED_TRACE(table.actualTableName().toStdString());
        // SetUp has already put parent rows in some of these tables, so counts are compared with
        // this start and not with zero.
        const qint64 before = count(table.actualTableName());
        std::optional<typename Table::Data> highRead;
        for (const Edge edge : {Edge::High, Edge::Low}) {
            SCOPED_TRACE(edge == Edge::High ? "high" : "low");
            const typename Table::Companion written = edgeRow<Table>(edge);
            std::optional<qint64> rowid;
            ASSERT_NO_THROW(rowid = writer_->insert(table, written));
            ASSERT_TRUE(rowid);
            // Shows that the insert added a row: one that replaced an existing row would leave the
            // count at its old value.
            ASSERT_EQ(count(table.actualTableName()), before + 1);
            const typename Table::Data read = readOnly(table, QStringLiteral("rowid = %1").arg(*rowid));
            // Compared as text first, so that a failure prints both records in readable form.
            EXPECT_EQ(read.toCompanion().toString().toStdString(), written.toString().toStdString());
            // Value by value (lists by content), beyond what the text form shows.
            EXPECT_TRUE(read.toCompanion() == written);
            // A copy is the same record; the other edge's row is not.
            const typename Table::Data copy = read;
            EXPECT_TRUE(copy == read);
            EXPECT_EQ(read.hash(), copy.hash());
            // Empty during the high pass, which fills it. The low pass then checks inequality in
            // both directions.
            if (highRead) {
                EXPECT_FALSE(read == *highRead);
                EXPECT_FALSE(*highRead == read);
            } else {
                highRead = read;
            }
            // The JSON form is keyed by field name, in column order.
            const auto json = read.toJson();
            // Must be an ASSERT, because the loop below indexes kColumns by JSON position and
            // would run past its end if the object had more keys.
            ASSERT_EQ(json.size(), std::size(Table::kColumns));
            std::size_t i = 0;
            for (auto it = json.begin(); it != json.end(); ++it, ++i) {
                EXPECT_EQ(it.key(), Table::kColumns[i].fieldName);
            }
            // Brings the count back for the low pass. Reference columns hold the same key at both
            // edges, so in a table keyed by one the second row would collide with the first.
            db_->execute(QStringLiteral("DELETE FROM ") + table.actualTableName() + QStringLiteral(" WHERE rowid = ")
                         + QString::number(*rowid));
        }
    }
};

TEST_F(RowRoundTripTest, EveryRecordKeepsItsEdgeValues)
{
    roundTrip<SongsTable>();
    roundTrip<AlbumsTable>();
    roundTrip<ArtistsTable>();
    roundTrip<ServerConfigTable>();
    roundTrip<PlayQueueTable>();
    roundTrip<PlayQueueItemsTable>();
    roundTrip<PlayHistoryTable>();
    roundTrip<RecentSearchesTable>();
    roundTrip<PlaylistsTable>();
    roundTrip<PlaylistSongsTable>();
    roundTrip<LocalRadioStationsTable>();
    roundTrip<CachedTracksTable>();
    roundTrip<CacheSystemStateTable>();
    roundTrip<AlbumInfoCacheTable>();
    roundTrip<ExternalLyricsCacheTable>();
    roundTrip<ListenBrainzWeeklyCacheTable>();
    roundTrip<EntityIdentityAliasTable>();
    roundTrip<EqPresetsTable>();
    roundTrip<EqStateTable>();
    roundTrip<NetworkUsageTable>();
}

TEST_F(RowRoundTripTest, DerivedIndexRecordsReadBack)
{
    // Written as plain SQL, so only the read mapping is tested here. char(31) is the unit
    // separator control character, and the first source value is T, two empty parts and 4 joined
    // by it.
    db_->execute(QStringLiteral(
        "INSERT INTO song_search_text VALUES ('s', 'T' || char(31) || char(31) || char(31) || '4', 't||', NULL, '', 'x');"
        "INSERT INTO album_artist_index VALUES ('a', 'src', '');"
        "INSERT INTO song_genre_index VALUES ('s', 'rock', 'Rock', '[\"Rock\"]' || char(31) || '2');"));
    const SongSearchTextTableData search = readOnly(unattachedTables().songSearchTextTable());
    // NULL must read as no value, while the empty string stored in the next column must read as an
    // empty text.
    EXPECT_EQ(search.matchTitle, std::nullopt);
    EXPECT_EQ(search.matchArtist, QString());
    EXPECT_EQ(readOnly(unattachedTables().albumArtistIndexTable()).artistKeys, QString());
    // The text form prints the separator character as it is, without escaping it.
    EXPECT_EQ(readOnly(unattachedTables().songGenreIndexTable()).toString(),
              QStringLiteral("SongGenreIndexTableData(songId: s, genreKey: rock, name: Rock, source: [\"Rock\"]")
                  + QChar(0x1F) + QStringLiteral("2)"));
}

} // namespace
} // namespace tarlo
