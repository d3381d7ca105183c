// The "This Is" cover's change of slide in an offscreen window: the old
// cover leaves as the new one comes in, both settling from 1.025; reduced
// motion and a single cover swap at once; the corners follow the cover-art
// shape at the artwork's size.
#include "app/root/tarlo_app_state.h"
#include "common_widgets/album_card_hub.h"
#include "features/library/presentation/artist_virtual_playlist_artwork.h"
#include "quick_items.h"
#include "support/task_runner.h"
#include "../features/server/fake_reachability_inputs.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;

// Drives two slideshows, 200 and 64 wide, over one shared artwork object in a real window, and
// checks what a change of cover does to their items. The artwork takes its turns from a fake
// clock, so a slide changes only when a test moves that clock or sets new covers. Each test first
// calls load(), which makes the artwork, hands it to QML and opens the window, and then
// nextCover() or a setter, after which it reads the items' properties by object name. The fade
// itself runs in real time, so its end is waited for.
class SlideshowTest : public ::testing::Test {
protected:
    void SetUp() override { registerRootTypes(); }
    // The window goes first because its items are bound to the artwork; the engine, a member,
    // outlives both.
    void TearDown() override
    {
        window_.reset();
        art_.reset();
    }
    // The next cover: the slideshow's turn, or a new single cover.
    void nextCover(bool rotating)
    {
        if (rotating) {
            // With two covers this is one full turn, from "al-1" to "al-2".
            timers_->advance(7000ms);
        } else {
            // Ends on "al-2" as the rotating branch does, so a caller can expect the same cover
            // from either.
            art_->setCoverArtIds({QStringLiteral("al-2")});
        }
    }

    // rotating: two covers take turns; otherwise one cover.
    void load(bool reduceMotion, bool rotating)
    {
        art_ = std::make_unique<ArtistVirtualPlaylistArtwork>(timers_);
        art_->setCoverArtIds(rotating ? QStringList{QStringLiteral("al-1"), QStringLiteral("al-2")}
                                      : QStringList{QStringLiteral("al-1")});
        // Set before the window is loaded, since the QML below looks up "art" by name. The engine
        // does not take ownership; art_ keeps the object.
        engine_.rootContext()->setContextProperty(QStringLiteral("art"), art_.get());
        QString error;
        window_ = loadTestWindow(engine_,
                                 QStringLiteral("Item { anchors.fill: parent; Theme.reduceMotion: %1\n"
                                                "ArtistVirtualPlaylistSlideshow { objectName: \"show\"; width: 200; "
                                                "height: 200; size: 200; artwork: art }\n"
                                                "ArtistVirtualPlaylistSlideshow { objectName: \"small\"; y: 210; "
                                                "width: 64; height: 64; size: 64; artwork: art } }")
                                     .arg(reduceMotion ? QStringLiteral("true") : QStringLiteral("false")),
                                 400, 400, QStringLiteral("#202020"), &error);
        // A failed ASSERT leaves only this helper, so callers wrap load() in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    QQuickItem* item(const QString& name) const { return findItem(window_->contentItem(), name); }

    std::shared_ptr<FakeTimerSource> timers_ = std::make_shared<FakeTimerSource>();
    std::unique_ptr<ArtistVirtualPlaylistArtwork> art_;
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
};

TEST_F(SlideshowTest, AChangeOfSlideCrossFadesTheOldCoverOut)
{
    ASSERT_NO_FATAL_FAILURE(load(false, true));
    QQuickItem* show = item(QStringLiteral("show"));
    QQuickItem* current = item(QStringLiteral("showCurrent"));
    QQuickItem* leaving = item(QStringLiteral("showLeaving"));
    ASSERT_TRUE(show && current && leaving);
    EXPECT_FALSE(leaving->isVisible()) << "nothing leaves before the first change";

    nextCover(true);
    // These checks read the first moment of the change, before waitUntil lets the animation run
    // on: the old cover is still nearly opaque, the new one nearly clear, and both scales are
    // close to 1.025.
    EXPECT_TRUE(show->property("changing").toBool());
    EXPECT_EQ(show->property("leavingCoverArtId").toString(), QStringLiteral("al-1"));
    EXPECT_EQ(current->property("coverArtId").toString(), QStringLiteral("al-2"));
    EXPECT_TRUE(leaving->isVisible());
    EXPECT_GT(leaving->opacity(), 0.9);
    EXPECT_LT(current->opacity(), 0.1);
    EXPECT_GT(current->scale(), 1.02);
    EXPECT_GT(leaving->scale(), 1.02);

    // The fake clock stands still during this wait, so no second turn can start before the fade
    // has ended.
    ASSERT_TRUE(waitUntil([&] { return !show->property("changing").toBool(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(leaving->isVisible());
    EXPECT_DOUBLE_EQ(current->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(current->scale(), 1.0);
}

TEST_F(SlideshowTest, ReducedMotionOrASingleCoverSwapsAtOnce)
{
    // Each case leaves one reason for the instant swap: two covers with motion reduced, then
    // motion allowed with a single cover.
    const struct {
        const char* what;
        bool reduceMotion;
        bool rotating;
    } cases[] = {
        {"reduced motion", true, true},
        {"one cover, no slideshow", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(load(c.reduceMotion, c.rotating));
        QQuickItem* show = item(QStringLiteral("show"));
        QQuickItem* current = item(QStringLiteral("showCurrent"));
        QQuickItem* leaving = item(QStringLiteral("showLeaving"));
        nextCover(c.rotating);
        // Read without waiting: the swap has to be complete when nextCover() returns.
        EXPECT_FALSE(show->property("changing").toBool());
        EXPECT_FALSE(leaving->isVisible());
        EXPECT_EQ(current->property("coverArtId").toString(), QStringLiteral("al-2"));
        EXPECT_DOUBLE_EQ(current->opacity(), 1.0);
        EXPECT_DOUBLE_EQ(current->scale(), 1.0);
        // The next load() replaces art_, so the window bound to it has to be gone by then.
        window_.reset();
    }
}

TEST_F(SlideshowTest, TheCornersFollowTheCoverShapeAtTheArtworksSize)
{
    // Whoever shows the artwork, its corners come from the shape setting
    // and its own size; a circle is half the side.
    ASSERT_NO_FATAL_FAILURE(load(false, false));
    AlbumCardHub* cards = AlbumCardHub::of(&engine_);
    const struct {
        const char* shape;
        double large;
        double small;
    } cases[] = {{"rounded", 12, 8}, {"square", 0, 0}, {"circle", 100, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        // The window stays open through all the cases, so the corners have to follow the setting
        // live. For "circle" the sides of 200 and 64 give 100 and 32.
        cards->setCoverArtShape(QString::fromLatin1(c.shape));
        EXPECT_DOUBLE_EQ(item(QStringLiteral("show"))->property("cornerRadius").toDouble(), c.large);
        EXPECT_DOUBLE_EQ(item(QStringLiteral("small"))->property("cornerRadius").toDouble(), c.small);
        // The cover inside has to be cut to the same radius as the slideshow around it.
        EXPECT_DOUBLE_EQ(item(QStringLiteral("smallCurrent"))->property("borderRadius").toDouble(), c.small);
    }

    // Without covers the placeholder shows in the cover's place.
    art_->setCoverArtIds({});
    EXPECT_EQ(item(QStringLiteral("show"))->property("kind").toInt(), int(VirtualPlaylistArtworkKind::placeholder));
    EXPECT_FALSE(item(QStringLiteral("showCurrent"))->isVisible());
}

} // namespace
} // namespace tarlo::test
