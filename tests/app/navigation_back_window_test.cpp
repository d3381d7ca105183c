// The screens' ways to another page in the real shell: each pushes the page
// above the one it came from, with the player overlays closed, so the shell's
// Back returns to where the listener was.

#include "tarlo_app_fixture.h"
#include "database/tarlo_database.h"
#include "features/library/presentation/library_downloaded_page_model.h"
#include "features/library/presentation/library_genres_page_model.h"
#include "features/library/presentation/library_screen_model.h"
#include "features/library/presentation/liked_all_screen_model.h"
#include "features/player/presentation/now_playing_body_model.h"
#include "features/playlists/presentation/playlists_page_model.h"
#include "routing/app_router.h"
#include "routing/app_routes.h"
#include "routing/app_shell_state.h"
#include "routing/shell_requests.h"

#include <QQmlProperty>
#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::waitUntil;

// Runs the real shell with one artist in the database and calls the page models directly instead
// of clicking. The helpers find a model through the item that holds it and give null until that
// item exists, so the tests can poll for them. The router's location tells which page is showing.
class NavigationBack : public test::TarloAppWindow {
protected:
    void SetUp() override
    {
        openShell(Engine::readyAtOnce);
        if (HasFatalFailure()) {
            return;
        }
        // A value in starred makes this artist a liked one, which the liked artists case needs to
        // have a row to open.
        runTask(graph_->database().execute(
            QStringLiteral("INSERT INTO artists (id, name, starred) VALUES ('ar1', 'Joni', 1700000000000)")));
    }
    QString location() const { return state_->appRouter().location(); }
    // Gives null if the item is missing, lacks the property or holds a model of another type, as
    // qobject_cast checks the class at run time.
    template <typename Model>
    Model* modelOf(const char* screen, const char* property = "model") const
    {
        QQuickItem* item = findAnywhere(screen);
        return item ? qobject_cast<Model*>(item->property(property).value<QObject*>()) : nullptr;
    }
    LibraryScreenModel* library() const { return modelOf<LibraryScreenModel>("libraryScreen"); }
    PlaylistsPageModel* playlists() const
    {
        // The list has no name to search for here, so it is recognised by its pageModel property,
        // two levels below the page. Until the loader has created it, list stays null and so does
        // the result.
        QQuickItem* page = findAnywhere("libraryPage_playlists");
        QQuickItem* list = nullptr;
        if (page) {
            for (QQuickItem* loader : page->childItems()) {
                for (QQuickItem* child : loader->childItems()) {
                    list = child->property("pageModel").isValid() ? child : list;
                }
            }
        }
        return list ? qobject_cast<PlaylistsPageModel*>(list->property("pageModel").value<QObject*>()) : nullptr;
    }
    // Compares the whole location, query included: "/library" does not settle for
    // "/library?section=genres".
    void settleAt(const QString& at)
    {
        ASSERT_TRUE(waitUntil([&] { return location() == at; })) << location().toStdString();
    }
};

TEST_F(NavigationBack, EachScreensWayToAnotherPageIsUndoneByBack)
{
    // One way from a page to another. The actions are stored as functions because the models they
    // use exist only once the loop has opened the page.
    struct Case {
        const char* name;
        QStringList from; // gone to, then pushed one after the other
        std::function<void()> act;
        QString to;       // the start of the location the action shows
    };
    const std::vector<Case> cases = {
        {"the library's artist", {QStringLiteral("/library?section=artists")},
         [&] { library()->openArtist(QStringLiteral("ar1")); }, artistLocation(QStringLiteral("ar1"))},
        {"the library's genre", {QStringLiteral("/library?section=genres")},
         [&] { library()->genres()->openGenre(QStringLiteral("rock")); },
         genreLocation(QStringLiteral("rock"))},
        {"the library's Open Interface Settings", {QStringLiteral("/library")},
         [&] { library()->openInterfaceSettings(); }, QStringLiteral("/settings/interface")},
        {"a liked artist", {QStringLiteral("/library"), QStringLiteral("/library/liked-artists")},
         [&] {
             LikedAllScreenModel* liked = nullptr;
             // The page and its rows arrive later than the location, and open(0) needs a first
             // row. The pointer is declared outside the predicate so that the model found by the
             // last poll can be used after it.
             ASSERT_TRUE(waitUntil([&] {
                 liked = modelOf<LikedAllScreenModel>("likedArtistsAllScreen");
                 return liked && liked->count() > 0;
             }));
             liked->open(0);
         },
         artistLocation(QStringLiteral("ar1"))},
        {"the downloaded page's Downloading", {QStringLiteral("/library?section=downloaded")},
         [&] { library()->downloaded()->openQueue(); }, QStringLiteral("/settings/downloads")},
        {"the downloaded page's Download Settings", {QStringLiteral("/library?section=downloaded")},
         [&] { library()->downloaded()->openDownloadSettings(); }, QStringLiteral("/settings/downloads")},
        {"a playlist", {QStringLiteral("/library?section=playlists")},
         [&] {
             // The list is created by a loader, so the model may still be null when the location
             // has settled. No playlist row is inserted, as only the location is checked.
             ASSERT_TRUE(waitUntil([&] { return playlists() != nullptr; }));
             playlists()->openEntry(QStringLiteral("pl1"));
         },
         playlistLocation(QStringLiteral("pl1"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first location is gone to and the rest are pushed. For the liked artist that means
        // going to "/library" and pushing "/library/liked-artists", which is the page Back must
        // return to.
        state_->router()->go(c.from.first());
        for (qsizetype i = 1; i < c.from.size(); ++i) {
            state_->router()->push(c.from.at(i));
        }
        settleAt(c.from.last());
        // The actions dereference library() without a check, so its model has to be there first.
        ASSERT_TRUE(waitUntil([&] { return c.from.last().startsWith(QStringLiteral("/settings")) || library(); }));
        // Opened on purpose before the action: otherwise the check for an empty overlay list would
        // pass without anything having been closed.
        state_->shellState()->overlays().openNowPlaying();
        c.act();
        // Only the start is compared, so the page may add a query to its location. The way back
        // below has to match in full.
        EXPECT_TRUE(waitUntil([&] { return location().startsWith(c.to); })) << location().toStdString();
        EXPECT_TRUE(state_->shellState()->overlays().routes().isEmpty()) << "the player overlays close";
        // Called with the overlays already closed, so this one step back is spent on the page and
        // not on an overlay.
        state_->shellState()->handleShellBack();
        EXPECT_TRUE(waitUntil([&] { return location() == c.from.last(); })) << location().toStdString();
    }
}

// A back press after a navigation starts the two-press exit over.
TEST_F(NavigationBack, TheQueueOverlayAndTheNavigatorForgetTheLastBackPress)
{
    ShellRequests& requests = state_->shellRequests();
    // Stands for a first back press just made. Without a value here the check at the end would
    // hold even if opening the queue cleared nothing.
    requests.setBackToExitStamp(QDateTime::currentDateTimeUtc());
    // Lives to the end of the test, so it outlasts the ports that are made for it.
    QObject owner;
    state_->shellState()->nowPlayingBodyPorts(&owner, false).openQueueOverlay();
    EXPECT_FALSE(requests.backToExitStamp().has_value());
}

} // namespace
} // namespace tarlo
