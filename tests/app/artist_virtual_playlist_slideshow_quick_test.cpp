// The "This Is" cover's change of slide in an offscreen window: the old
// cover leaves as the new one comes in, both settling from 1.025; reduced
// motion and a single cover swap at once.
#include "app/root/tarlo_app_state.h"
#include "quick_items.h"
#include "support/task_runner.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace tarlo::test {
namespace {

class SlideshowTest : public ::testing::Test {
protected:
    void SetUp() override { registerRootTypes(); }
    void TearDown() override { window_.reset(); }

    void load(bool reduceMotion, bool rotating)
    {
        QString error;
        window_ = loadTestWindow(engine_,
                                 QStringLiteral("Item { anchors.fill: parent; Theme.reduceMotion: %1\n"
                                                "ArtistVirtualPlaylistSlideshow { objectName: \"show\"; width: 200; "
                                                "height: 200; rotating: %2; coverArtId: \"al-1\" } }")
                                     .arg(reduceMotion ? QStringLiteral("true") : QStringLiteral("false"),
                                          rotating ? QStringLiteral("true") : QStringLiteral("false")),
                                 400, 400, QStringLiteral("#202020"), &error);
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    QQuickItem* item(const QString& name) const { return findItem(window_->contentItem(), name); }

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

    show->setProperty("coverArtId", QStringLiteral("al-2"));
    EXPECT_TRUE(show->property("changing").toBool());
    EXPECT_EQ(show->property("leavingCoverArtId").toString(), QStringLiteral("al-1"));
    EXPECT_EQ(current->property("coverArtId").toString(), QStringLiteral("al-2"));
    EXPECT_TRUE(leaving->isVisible());
    EXPECT_GT(leaving->opacity(), 0.9);
    EXPECT_LT(current->opacity(), 0.1);
    EXPECT_GT(current->scale(), 1.02);
    EXPECT_GT(leaving->scale(), 1.02);

    ASSERT_TRUE(waitUntil([&] { return !show->property("changing").toBool(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(leaving->isVisible());
    EXPECT_DOUBLE_EQ(current->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(current->scale(), 1.0);
}

TEST_F(SlideshowTest, ReducedMotionOrASingleCoverSwapsAtOnce)
{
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
        show->setProperty("coverArtId", QStringLiteral("al-2"));
        EXPECT_FALSE(show->property("changing").toBool());
        EXPECT_FALSE(leaving->isVisible());
        EXPECT_EQ(current->property("coverArtId").toString(), QStringLiteral("al-2"));
        EXPECT_DOUBLE_EQ(current->opacity(), 1.0);
        EXPECT_DOUBLE_EQ(current->scale(), 1.0);
        window_.reset();
    }
}

} // namespace
} // namespace tarlo::test
