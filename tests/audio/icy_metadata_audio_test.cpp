/*
 * Plays an MP3 from a local station that announces two song titles, and checks that both the title
 * change and the station's headers arrive in the player's playback events.
 */
#include "mpv_test_fixture.h"

#include "support/icy_station.h"

#include <QFile>

namespace tarlo {
namespace {

using namespace tarlo::test;

TEST_F(MpvBackendTest, IcyTitleChangesAreAnnounced)
{
    const QString file = audio_.make(QStringLiteral("radio.mp3"), 8.0, {QStringLiteral("sine"), QStringLiteral("440")});
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    IcyStation station(f.readAll(), {QStringLiteral("First Song"), QStringLiteral("Second Song")}, 4);
    auto* player = create();
    QStringList titles;
    // The player outlives this body (the fixture releases it) and reports on.
    QObject listener;
    QObject::connect(player, &AudioPlayerPlatform::playbackEvent, &listener, [&](const PlaybackEventMessage& e) {
        // Metadata, its info and the title are each optional, so a gap at any level becomes an
        // empty string, which is ignored below.
        const QString title = e.icyMetadata && e.icyMetadata->info ? e.icyMetadata->info->title.value_or(QString()) : QString();
        // Events repeat the current title, so only a change is added to the list.
        if (!title.isEmpty() && (titles.isEmpty() || titles.last() != title)) {
            titles << title;
        }
    });
    runTask(player->load(LoadRequest{playlistOf({progressive(station.url())}), std::nullopt, 0}), kLong);
    runTask(player->play(), kLong);
    ASSERT_TRUE(waitUntil([&] { return titles.contains(QStringLiteral("Second Song")); }, kLong)) << titles.join(',').toStdString();
    EXPECT_EQ(titles.last(), QStringLiteral("Second Song"));
    // The headers must still be present in the latest event, alongside the title.
    const auto& last = events_.last();
    ASSERT_TRUE(last.icyMetadata && last.icyMetadata->headers);
    EXPECT_EQ(last.icyMetadata->headers->name, QStringLiteral("Loopback FM"));
}

} // namespace
} // namespace tarlo
