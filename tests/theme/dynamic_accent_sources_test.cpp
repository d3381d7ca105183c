// The accent cells fed from the graph: the playing song's cover, a
// station's art, the next song's cover and the network's say.

#include "app/wiring/shell_wiring.h"
#include "theme/dynamic_accent_sources.h"

#include "database/tarlo_database.h"
#include "../routing/shell_graph_fixture.h"

#include <QHash>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// Wires real graph sources to accent cells whose seeds come from a table. A published snapshot
// goes through the graph and sources_ into accent_, which asks the loader in SetUp for the seed of
// each new key.
class AccentSources : public test::ShellGraphTest {
protected:
    void SetUp() override
    {
        ShellGraphTest::SetUp();
        // The loader looks in seeds_ when it is called, so a test may fill the table after SetUp.
        // A key without an entry gives nullopt, and asked_ logs each call.
        accent_ = std::make_unique<DynamicAccentCells>(std::make_shared<DynamicAccentColorCache>(
            [this](QString key) -> QCoro::Task<std::optional<Argb>> {
                asked_ << key;
                co_return seeds_.value(key, std::nullopt);
            }));
        // Green is in no test's seeds_, so seeing it as the effective seed means the cells fell
        // back to the user's colour.
        accent_->setUserSeed(qint64(0xFF00FF00u));
        accent_->setEnabled(true);
        // Song s1 gets cover co1, and so on. The keys the tests expect, such as "id:co1", come
        // from these rows.
        for (int i = 1; i <= 3; ++i) {
            runTask(graph_->database().execute(
                QStringLiteral("INSERT INTO songs (id, title, cover_art) VALUES (?, ?, ?)"),
                {QStringLiteral("s%1").arg(i), QStringLiteral("Song %1").arg(i), QStringLiteral("co%1").arg(i)}));
        }
        // Built last, because it is handed the graph, the cells and the rows that must already
        // exist.
        sources_ = std::make_unique<DynamicAccentSources>(dynamicAccentSourcesDepsOf(*graph_), *accent_);
    }
    // sources_ was built on *accent_, so it goes first. The member order below gives the same
    // result on plain destruction.
    void releaseShell() override
    {
        sources_.reset();
        accent_.reset();
    }

    // The queue is the same for each index, so song(0) has s2 as its next song. An index outside
    // the queue gives an empty currentSongId, since value() returns a default.
    PlaybackSnapshot song(int index) const
    {
        PlaybackSnapshot snapshot;
        snapshot.queueSongIds = {QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3")};
        snapshot.currentIndex = index;
        snapshot.currentSongId = snapshot.queueSongIds.value(index);
        snapshot.playing = true;
        return snapshot;
    }

    QStringList asked_;
    QHash<QString, std::optional<Argb>> seeds_;
    std::unique_ptr<DynamicAccentCells> accent_;
    std::unique_ptr<DynamicAccentSources> sources_;
};

TEST_F(AccentSources, ThePlayingCoverMovesTheSeedAndTheNextOneIsFetchedAhead)
{
    seeds_.insert(QStringLiteral("id:co1"), Argb(0xFF112233u));
    seeds_.insert(QStringLiteral("id:co2"), Argb(0xFF445566u));
    EXPECT_EQ(accent_->source(), std::nullopt);
    handler_->publish(song(0));
    // The key changes before its seed is known, as the seed comes from a coroutine. The two are
    // therefore awaited one after the other.
    ASSERT_TRUE(waitUntil([&] { return accent_->source() == QStringLiteral("id:co1"); }));
    ASSERT_TRUE(waitUntil([&] { return accent_->effectiveSeed() == qint64(0xFF112233u); }));
    EXPECT_TRUE(waitUntil([&] { return asked_.contains(QStringLiteral("id:co2")); })) << "the next song's cover";

    // The next song's seed is known already: no second load.
    const int loads = int(asked_.size());
    handler_->publish(song(1));
    ASSERT_TRUE(waitUntil([&] { return accent_->effectiveSeed() == qint64(0xFF445566u); }));
    // The count is still 1 although co2 is now the current cover: the load made ahead was reused.
    EXPECT_EQ(asked_.count(QStringLiteral("id:co2")), 1);
    // The total may grow, because co3 has become the next cover, so only a lower bound is checked.
    EXPECT_GE(int(asked_.size()), loads);

    // Nothing plays: the user's seed.
    handler_->publish(PlaybackSnapshot{});
    EXPECT_TRUE(waitUntil([&] { return accent_->effectiveSeed() == qint64(0xFF00FF00u); }));
}

TEST_F(AccentSources, AStationsArtOnTheServersHostIsFollowed)
{
    signIn();
    // The art's host has to be among the server's hosts before the station is published, and
    // signing in fills that list some time later.
    ASSERT_TRUE(waitUntil([&] { return graph_->serverHosts().value().contains(QStringLiteral("127.0.0.1")); }));
    PlaybackSnapshot radio;
    // The blanks around the address are on purpose: the key expected below has none.
    radio.radioStation = RadioStationMetadata{.stationId = QStringLiteral("st"), .stationName = QStringLiteral("S"),
                                              .artUrl = QStringLiteral(" http://127.0.0.1:9/st.png ")};
    handler_->publish(radio);
    EXPECT_TRUE(waitUntil([&] { return accent_->source() == QStringLiteral("url:http://127.0.0.1:9/st.png"); }));

    // A station without art, or with art that is no address, gives no key.
    radio.radioStation->artUrl = QStringLiteral("not an address");
    handler_->publish(radio);
    EXPECT_TRUE(waitUntil([&] { return !accent_->source().has_value(); }));
    radio.radioStation->artUrl.reset();
    handler_->publish(radio);
    // There is no wait here, as the source was already empty. The check is that dropping the art
    // does not bring a key back.
    EXPECT_FALSE(accent_->source().has_value());
}

} // namespace
} // namespace tarlo
