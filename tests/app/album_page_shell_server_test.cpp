// The album page in the real root view over a library synced from
// supysonic: its bar keeps Refresh once loaded, a refresh brings what the
// server changed, the playing song's row is marked, and letters typed
// anywhere filter its tracks.

#include "synced_shell_fixture.h"

#include "../features/server/fake_reachability_inputs.h"
#include "api/subsonic_api_client.h"
#include "common_widgets/hero_chrome_registry.h"
#include "features/library/presentation/album_detail_view_model.h"
#include "features/player/domain/playback_types.h"
#include "routing/app_routes.h"

#include <QQmlEngine>
#include <QScopeGuard>
#include <QSignalSpy>

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;

class AlbumPageShell : public SyncedShell {
protected:
    AlbumPageShell()
    {
        adjustInputs_ = [this](TarloAppState::Inputs& in) { in.pageTimers = timers_; };
    }
    void SetUp() override
    {
        SyncedShell::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        albumId_ = text(QStringLiteral("SELECT id FROM albums WHERE name = 'Night Drive'"));
        ASSERT_FALSE(albumId_.isEmpty());
    }
    AlbumDetailViewModel* model() const
    {
        QQuickItem* screen = findAnywhere("albumDetailScreen");
        return screen ? qvariant_cast<AlbumDetailViewModel*>(screen->property("model")) : nullptr;
    }
    // The item named `name` inside the item named `within`.
    QQuickItem* inside(const char* within, const char* name) const
    {
        QQuickItem* outer = findAnywhere(within);
        return outer ? findItem(outer, QString::fromLatin1(name)) : nullptr;
    }
    static QRectF sceneBox(QQuickItem* item)
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

    std::shared_ptr<FakeTimerSource> timers_ = std::make_shared<FakeTimerSource>();
    QString albumId_;
};

TEST_F(AlbumPageShell, ALoadedAlbumKeepsRefreshMarksThePlayingRowAndFiltersTypedKeys)
{
    state_->router()->go(albumLocation(albumId_));
    ASSERT_TRUE(waitUntil([&] { return onScreen("albumTrack2"); }, 30s));
    // Loaded on the desktop: no back button and no bar title, but Refresh.
    EXPECT_TRUE(onScreen("albumPlainRefresh"));
    EXPECT_FALSE(onScreen("albumBack"));
    // The album's refresh spinner draws a heavier stroke than the shared one.
    QQuickItem* spinner = inside("albumPlainRefresh", "album-refresh-loading");
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->property("strokeWidth").toReal(), 2.2);

    // The server's copy changes; Refresh brings it.
    std::shared_ptr<SubsonicApiClient> api = graph_->subsonicApi();
    ASSERT_NE(api, nullptr);
    ASSERT_NE(model(), nullptr);
    ASSERT_FALSE(model()->liked());
    runTask(api->star(albumId_, QStringLiteral("album")));
    const auto unstar = qScopeGuard([&] { runTask(api->unstar(albumId_, QStringLiteral("album"))); });
    click("albumPlainRefresh");
    EXPECT_TRUE(waitUntil([&] { return model()->liked(); }, 30s));

    // The playing song's row shows the marker in place of its number; the
    // other rows' numbers stand on their titles' line.
    click("albumTrack1");
    ASSERT_TRUE(waitUntil([&] { return !handler_->replaced.isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* marker = inside("albumTrack1", "trackTileMarker");
        return marker && marker->property("playbackState").toInt() == int(SongPlaybackIndicatorState::current);
    }));
    QQuickItem* playingNumber = inside("albumTrack1", "trackTileNumber");
    EXPECT_TRUE(playingNumber == nullptr || !playingNumber->isVisible());
    QQuickItem* number = inside("albumTrack2", "trackTileNumber");
    QQuickItem* title = inside("albumTrack2", "trackRowTitle");
    ASSERT_NE(number, nullptr);
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(number->isVisible());
    EXPECT_EQ(inside("albumTrack2", "trackTileMarker")->property("playbackState").toInt(),
              int(SongPlaybackIndicatorState::inactive));
    const QRectF numberBox = sceneBox(number);
    const QRectF titleBox = sceneBox(title);
    EXPECT_GE(numberBox.center().y(), titleBox.top()) << "the number stands above the title";
    EXPECT_LE(numberBox.center().y(), titleBox.bottom()) << "the number stands below the title";

    // Letters typed anywhere filter the tracks: large while typing, then in
    // the badge once the typing pauses.
    for (const char key : {'m', 'i', 'd', 'n'}) {
        QTest::keyClick(quickWindow_, key);
    }
    ASSERT_TRUE(waitUntil([&] { return model()->visibleSongs().size() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return onScreen("typeFilterOverlayText"); }));
    EXPECT_TRUE(waitUntil([&] { return onScreen("albumTypeFilterBadge"); }));
    timers_->advance(TypeToFilter::kIdle);
    EXPECT_TRUE(waitUntil([&] { return !onScreen("typeFilterOverlayText"); }));
    EXPECT_TRUE(onScreen("albumTypeFilterBadge"));
    EXPECT_EQ(model()->visibleSongs().first().title, QStringLiteral("Midnight"));
    // Rows are reused as the filter changes the list: each shows its own
    // song, and the playing mark stays with the playing song.
    const auto rowTitle = [&](const char* row) {
        QQuickItem* text = inside(row, "trackRowTitle");
        return text ? text->property("text").toString() : QString();
    };
    const auto rowMark = [&](const char* row) {
        QQuickItem* marker = inside(row, "trackTileMarker");
        return marker ? marker->property("playbackState").toInt() : -1;
    };
    EXPECT_TRUE(waitUntil([&] { return rowTitle("albumTrack0") == QLatin1String("Midnight"); }))
        << rowTitle("albumTrack0").toStdString();
    EXPECT_EQ(rowMark("albumTrack0"), int(SongPlaybackIndicatorState::inactive));
    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return model()->visibleSongs().size() == 3; }));
    EXPECT_TRUE(waitUntil([&] {
        return rowTitle("albumTrack0") == model()->visibleSongs().at(0).title
               && rowTitle("albumTrack1") == model()->visibleSongs().at(1).title
               && rowTitle("albumTrack2") == model()->visibleSongs().at(2).title;
    })) << rowTitle("albumTrack0").toStdString() << " / " << rowTitle("albumTrack1").toStdString() << " / "
        << rowTitle("albumTrack2").toStdString();
    EXPECT_EQ(rowMark("albumTrack1"), int(SongPlaybackIndicatorState::current));
    EXPECT_EQ(rowMark("albumTrack0"), int(SongPlaybackIndicatorState::inactive));
}

// The header's artist links open the artist's menu: at the pointer on a
// secondary click, as a sheet on a long press.
// A control on a page that is no longer shown owns no key: the album's Like,
// pressed and then left for Search from the rail, does not take Space there.
TEST_F(AlbumPageShell, ALeftPagesLikeButtonOwnsNoKey)
{
    state_->router()->go(albumLocation(albumId_));
    ASSERT_TRUE(waitUntil([&] { return onScreen("albumLike") && model() != nullptr; }, 30s));
    ASSERT_FALSE(model()->liked());
    std::shared_ptr<SubsonicApiClient> api = graph_->subsonicApi();
    ASSERT_NE(api, nullptr);
    const auto unstar = qScopeGuard([&] { runTask(api->unstar(albumId_, QStringLiteral("album"))); });
    click("albumLike");
    ASSERT_TRUE(waitUntil([&] { return model()->liked(); }, 30s));
    QQuickItem* like = findAnywhere("albumLike");
    AlbumDetailViewModel* album = model();

    click("railNavTile-2");
    ASSERT_TRUE(waitUntil([&] { return onScreen("searchField"); }));
    quickWindow_->requestActivate();
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(quickWindow_, Qt::Key_Space);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(like->hasActiveFocus());
    EXPECT_TRUE(album->liked()) << "Space did not press the hidden Like";
    EXPECT_TRUE(findAnywhere("searchField")->property("text").toString().isEmpty());
    // The bare keys are the shell's: the focus is on no control.
    QQuickItem* focus = quickWindow_->activeFocusItem();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus->isVisible()) << focus->metaObject()->className();
}

// Escape pops the root navigator's top route: an open Track Info dialog
// over the album page is that route; the album page is its branch's, and
// Escape leaves it (Back, not Escape, leaves a page).
TEST_F(AlbumPageShell, EscapeClosesTheTrackInfoDialogAndLeavesTheAlbumPage)
{
    state_->router()->go(QStringLiteral("/library"));
    state_->router()->push(albumLocation(albumId_));
    ASSERT_TRUE(waitUntil([&] { return onScreen("albumTrack1"); }, 30s));
    const QString album = location();
    click("albumTrack1");
    ASSERT_TRUE(waitUntil([&] { return !handler_->replaced.isEmpty(); }));
    QQuickItem* info = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        info = findAnywhere("desktopPlayerMediaInfoButton");
        return info && info->isEnabled();
    }));
    click("desktopPlayerMediaInfoButton");
    QObject* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = quickWindow_->findChild<QObject*>(QStringLiteral("mediaInfoDialog"));
        return dialog && dialog->property("opened").toBool();
    }));
    quickWindow_->requestActivate();
    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); })) << "the dialog closes";
    EXPECT_EQ(location(), album) << "the album page stays";
    EXPECT_TRUE(onScreen("albumTrack1"));
    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(location(), album) << "a branch's page is no route of the root navigator";
    EXPECT_TRUE(onScreen("albumTrack1"));
}

TEST_F(AlbumPageShell, TheHeadersArtistLinksOpenTheArtistsMenu)
{
    state_->router()->go(albumLocation(albumId_));
    const auto popupShown = [&] { return onScreen("desktopContextMenuScrim"); };
    const auto sheetShown = [&] { return onScreen("entityMenuSheetList"); };

    click("albumArtistLink0", Qt::RightButton);
    ASSERT_TRUE(waitUntil(popupShown));
    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !popupShown(); }));

    const QPoint link = centreOf("albumArtistLink0");
    QTest::mousePress(quickWindow_, Qt::LeftButton, {}, link);
    ASSERT_TRUE(waitUntil(sheetShown));
    QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, link);
    EXPECT_EQ(location(), albumLocation(albumId_)) << "a long press does not follow the link";
    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !sheetShown(); }));
}

// The header's cover flies into the viewer's square as the viewer fades in,
// and back as it fades out; decorations registered under its tag hide for
// the flight and come back once it has landed.
TEST_F(AlbumPageShell, TheHeadersCoverFliesIntoTheViewerAndBack)
{
    state_->router()->go(albumLocation(albumId_));
    ASSERT_TRUE(waitUntil([&] { return onScreen("albumHeaderArtwork") && model() && model()->hasContent(); }, 30s));
    ASSERT_TRUE(model()->canShowCoverArt()) << "the synced album has a cover";
    const QString tag = model()->heroTag();
    ASSERT_FALSE(tag.isEmpty());

    QQuickItem* flight = findAnywhere("albumCoverFlight");
    ASSERT_NE(flight, nullptr);
    QSignalSpy landed(flight, SIGNAL(landed()));
    auto* registry = qmlEngine(flight)->singletonInstance<HeroChromeRegistry*>(
        qmlTypeId("Tarlo", 1, 0, "HeroChromeRegistry"));
    ASSERT_NE(registry, nullptr);
    QObject chrome;
    registry->registerChrome(&chrome, QString(), tag);
    const auto unregister = qScopeGuard([&] { registry->unregisterChrome(&chrome, tag); });
    QSignalSpy hidden(registry, &HeroChromeRegistry::hideRequested);
    QSignalSpy returned(registry, &HeroChromeRegistry::returnFadeRequested);

    click("albumHeaderArtwork");
    ASSERT_TRUE(waitUntil([&] { return landed.size() == 1; }));
    EXPECT_EQ(flight->property("heroTag").toString(), tag);
    EXPECT_TRUE(flight->property("push").toBool());
    EXPECT_EQ(flight->property("pixelSize").toInt(), 600) << "the header cover's requested size";
    EXPECT_EQ(flight->property("fromRadius").toDouble(), findAnywhere("albumHeaderArtworkCover")->property("borderRadius").toDouble());
    EXPECT_EQ(flight->property("toRadius").toDouble(), 0) << "the viewer's square has no corners";
    ASSERT_TRUE(waitUntil([&] { return hidden.size() == 1; }));
    EXPECT_EQ(hidden.first().first().value<QObject*>(), &chrome);
    EXPECT_TRUE(returned.isEmpty()) << "hidden until the flight back lands";
    // Landed: the viewer's own hero shows, and the header's is back under it.
    ASSERT_TRUE(waitUntil([&] { return settled("coverArtViewerScreen"); }));
    EXPECT_FALSE(findAnywhere("coverArtViewerHero")->property("inFlight").toBool());
    EXPECT_FALSE(findAnywhere("albumHeaderArtwork")->property("inFlight").toBool());

    click("coverArtViewerClose");
    ASSERT_TRUE(waitUntil([&] { return landed.size() == 2; }));
    EXPECT_FALSE(flight->property("push").toBool());
    EXPECT_TRUE(waitUntil([&] { return returned.size() == 1; }));
    EXPECT_EQ(returned.first().first().value<QObject*>(), &chrome);
    EXPECT_TRUE(waitUntil([&] { return findAnywhere("coverArtViewerScreen") == nullptr; }));
    EXPECT_FALSE(findAnywhere("albumHeaderArtwork")->property("inFlight").toBool());
    EXPECT_TRUE(onScreen("albumHeaderArtwork"));
}

} // namespace
} // namespace tarlo::test
