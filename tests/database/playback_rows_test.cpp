#include "database/tables/local_radio_stations_table.h"
#include "database/rules/play_queue_rules.h"
#include "database/rules/play_history_rules.h"
#include "database/rules/recent_searches_rules.h"
#include "database/rules/local_radio_stations_rules.h"
#include "database/rules/playlists_rules.h"
#include "database/tables/playlist_songs_table.h"
#include "database/tables/recent_searches_table.h"
#include "row_test_database.h"

#include <QUuid>

namespace tarlo {
namespace {

QDateTime at(qint64 seconds, int ms = 0)
{
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + ms, Qt::UTC);
}

class PlaybackRowTest : public test::RowTestDatabase {
protected:
    void SetUp() override
    {
        RowTestDatabase::SetUp();
        for (const char* id : {"a", "b", "c"}) {
            writer_->insert(SongsTable(), SongsTableCompanion::insert(QString::fromUtf8(id), QStringLiteral("t")));
        }
    }
};

TEST_F(PlaybackRowTest, QueueRowWithoutModesReadsOff)
{
    writer_->insert(PlayQueueTable(), PlayQueueTableCompanion::insert(1, at(100)));
    const PlayQueueTableData row = readOnly(PlayQueueTable());
    EXPECT_EQ(row.shuffleMode, ShuffleMode::off);
    EXPECT_EQ(row.repeatMode, RepeatMode::off);
    EXPECT_EQ(row.positionMs, 0);
    EXPECT_EQ(row.currentIndex, std::nullopt);
    EXPECT_EQ(row.toString(),
              QStringLiteral("PlayQueueTableData(id: 1, currentIndex: null, shuffleMode: ShuffleMode.off, "
                             "repeatMode: RepeatMode.off, positionMs: 0, updatedAt: %1)")
                  .arg(at(100).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))));
    EXPECT_EQ(row.toJson()["repeatMode"], "off");
}

TEST_F(PlaybackRowTest, ModeWordsMustMatchExactly)
{
    writer_->insert(PlayQueueTable(), PlayQueueTableCompanion::insert(1, at(100)));
    for (const char* word : {"All", "OFF", "shuffle", ""}) {
        SCOPED_TRACE(word);
        Statement u = db_->prepare(QStringLiteral("UPDATE play_queue SET repeat_mode = ?"));
        u.bindText(1, QString::fromUtf8(word));
        u.run();
        try {
            restoreQueue(*db_);
            ADD_FAILURE() << "read a queue with an unknown mode word";
        } catch (const RowReadException& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("No enum value with that name"))) << e.what();
            EXPECT_TRUE(e.message().contains(QLatin1Char('"') + QString::fromUtf8(word) + QLatin1Char('"')));
        }
    }
}

TEST_F(PlaybackRowTest, SaveRestoreAndClear)
{
    const SavedPlaybackState state{.currentIndex = 1, .shuffleMode = ShuffleMode::all, .repeatMode = RepeatMode::one,
                                   .positionMs = storedPositionMs(61'999'999)};
    saveQueue(*db_, state, {{QStringLiteral("a"), 2}, {QStringLiteral("b"), 0}, {QStringLiteral("a"), 1}}, at(200, 700));
    std::optional<RestoredQueue> restored = restoreQueue(*db_);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->queue.positionMs, 61999);
    EXPECT_EQ(restored->queue.updatedAt, at(200));
    EXPECT_EQ(restored->queue.shuffleMode, ShuffleMode::all);
    ASSERT_EQ(restored->items.size(), 3);
    EXPECT_EQ(restored->items[2].songId, QStringLiteral("a"));
    EXPECT_EQ(restored->items[2].sortOrder, 2);
    EXPECT_EQ(restored->items[0].originalOrder, 2);

    // An item whose song row is missing (written with references off) is left out.
    db_->execute(QStringLiteral("PRAGMA foreign_keys = OFF; DELETE FROM songs WHERE id = 'b'; PRAGMA foreign_keys = ON;"));
    EXPECT_EQ(restoreQueue(*db_)->items.size(), 2);

    // Saving the state alone keeps the items.
    savePlaybackState(*db_, SavedPlaybackState{}, at(300));
    EXPECT_EQ(count(QStringLiteral("play_queue_items")), 3);
    EXPECT_EQ(readOnly(PlayQueueTable()).currentIndex, std::nullopt);

    saveQueue(*db_, state, {}, at(400));
    EXPECT_EQ(count(QStringLiteral("play_queue")), 1);
    EXPECT_EQ(count(QStringLiteral("play_queue_items")), 0);
    clearQueue(*db_);
    EXPECT_EQ(count(QStringLiteral("play_queue")), 0);
    EXPECT_FALSE(restoreQueue(*db_));
}

TEST_F(PlaybackRowTest, HistoryAndRecentSearches)
{
    recordPlay(*db_, QStringLiteral("a"), at(1000, 100));
    recordPlay(*db_, QStringLiteral("a"), at(1000, 900));
    recordPlay(*db_, QStringLiteral("a"), at(1001));
    EXPECT_EQ(count(QStringLiteral("play_history")), 2);
    EXPECT_EQ(readAll(PlayHistoryTable())[0].playedAt, at(1000));

    for (int i = 0; i < kRecentSearchLimit + 3; ++i) {
        recordRecentSearch(*db_, QStringLiteral("q%1").arg(i), at(2000 + i));
    }
    recordRecentSearch(*db_, QStringLiteral("q0"), at(5000));
    EXPECT_EQ(count(QStringLiteral("recent_searches")), kRecentSearchLimit + 3);
    const QStringList recent = recentSearches(*db_);
    EXPECT_EQ(recent.size(), kRecentSearchLimit);
    EXPECT_EQ(recent.front(), QStringLiteral("q0"));
    EXPECT_EQ(recent[1], QStringLiteral("q22"));
}

TEST_F(PlaybackRowTest, CascadesFromPlaylistsAndSongs)
{
    PlaylistsTableCompanion playlist = PlaylistsTableCompanion::insert(newLocalId(), QStringLiteral("Mine"));
    playlist.isLocal = true;
    writer_->insert(PlaylistsTable(), playlist);
    const QString id = playlist.id.value();
    EXPECT_TRUE(id.startsWith(QStringLiteral("local:")));
    EXPECT_EQ(QUuid::fromString(id.mid(6)).version(), QUuid::Random);
    const char* songs[] = {"a", "b", "a"};
    for (qint64 order = 0; order < 3; ++order) {
        writer_->insert(PlaylistSongsTable(),
                        PlaylistSongsTableCompanion::insert(id, QString::fromUtf8(songs[order]), order));
    }
    saveQueue(*db_, {}, {{QStringLiteral("a"), std::nullopt}}, at(1));
    recordPlay(*db_, QStringLiteral("a"), at(1));

    db_->execute(QStringLiteral("DELETE FROM songs WHERE id = 'a'"));
    EXPECT_EQ(count(QStringLiteral("play_queue_items")), 0);
    EXPECT_EQ(count(QStringLiteral("play_history")), 0);
    EXPECT_EQ(count(QStringLiteral("playlist_songs")), 1);
    db_->execute(QStringLiteral("DELETE FROM playlists"));
    EXPECT_EQ(count(QStringLiteral("playlist_songs")), 0);
}

TEST(PlaylistOwnershipTest, OwnPlaylists)
{
    struct Case {
        const char* what;
        bool isLocal;
        std::optional<bool> readOnly;
        std::optional<QString> owner;
        std::optional<QString> comment;
        bool own;
    };
    const Case cases[] = {
        {"local, even read-only", true, true, QStringLiteral("other"), std::nullopt, true},
        {"no owner, no flag", false, std::nullopt, std::nullopt, std::nullopt, true},
        {"owner in another case", false, false, QStringLiteral("ME"), std::nullopt, true},
        {"someone else's", false, false, QStringLiteral("other"), std::nullopt, false},
        {"read-only", false, true, QStringLiteral("me"), std::nullopt, false},
        {"auto-imported", false, false, QStringLiteral("me"), QStringLiteral("Auto-imported from 'x.m3u'"), false},
        {"comment mentioning import later", false, false, QStringLiteral("me"), QStringLiteral("Not Auto-imported from '"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaylistsTableData p;
        p.id = QStringLiteral("p");
        p.name = QStringLiteral("n");
        p.isLocal = c.isLocal;
        p.readOnly = c.readOnly;
        p.owner = c.owner;
        p.comment = c.comment;
        EXPECT_EQ(isOwnPlaylist(p, QStringLiteral("me")), c.own);
    }
}

TEST_F(PlaybackRowTest, RadioStations)
{
    const QString generated = saveRadioStation(*db_, std::nullopt, QStringLiteral("beta"), QStringLiteral("http://s/1"),
                                               std::nullopt);
    EXPECT_TRUE(generated.startsWith(QStringLiteral("local:")));
    saveRadioStation(*db_, QStringLiteral("x"), QStringLiteral("Alpha"), QStringLiteral("http://s/2"),
                     QStringLiteral("http://home"));
    saveRadioStation(*db_, generated, QStringLiteral("Gamma"), QStringLiteral("http://s/3"), std::nullopt);
    const auto stations = radioStations(*db_);
    ASSERT_EQ(stations.size(), 2);
    EXPECT_EQ(stations[0].name, QStringLiteral("Alpha"));
    EXPECT_EQ(stations[0].homePageUrl, QStringLiteral("http://home"));
    EXPECT_EQ(stations[1].id, generated);
    EXPECT_EQ(stations[1].streamUrl, QStringLiteral("http://s/3"));
}

} // namespace
} // namespace tarlo
