// The menus over the state graph's live cells of a real database: what the
// view-model follows while open, and the sheet and popup in an offscreen
// window, pressed by objectName.

#include "app/wiring/entity_menu_services.h"
#include "app/root/tarlo_app_state.h"
#include "common_widgets/remote_source_indicator.h"
#include "database/daos/app_settings_dao.h"
#include "common_widgets/entity_menu_view_model.h"
#include "database/daos/star_sync_dao.h"
#include "database/tables/column_codec.h"
#include "providers/download_cells.h"
#include "routing/app_notice_controller.h"

#include "entity_menu_fakes.h"
#include "tests/app/quick_items.h"
#include "tests/routing/shell_graph_fixture.h"
#include "tests/app/object_literals.h"
#include "support/logged_warnings.h"

#include <QAbstractItemModelTester>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// Builds the menu's model on the real state graph and database, with recording fakes only for the
// queue and artist playback. Tests either drive the model directly or load a QML window and press
// its items, then read the effect from the fakes, the notices or the tables.
class EntityMenuSheetTest : public test::ShellGraphTest {
protected:
    // The base must come first, as it provides the graph that the inserts and the services use.
    // Types are registered here so that the QML loaded later can resolve them.
    void SetUp() override
    {
        test::ShellGraphTest::SetUp();
        registerRootTypes();
        exec("INSERT INTO artists (id, name) VALUES ('ar1', 'Joni')");
        exec("INSERT INTO albums (id, name, artist_id, artist_name) VALUES ('al1', 'Blue', 'ar1', 'Joni')");
        for (int i = 1; i <= 3; ++i) {
            // The three uses of %1 all take i, giving s1 to s3 with matching titles and track
            // numbers. The genre list is bound as a parameter, encoded by the same converter the
            // columns use.
            exec(QStringLiteral("INSERT INTO songs (id, title, album_id, artist_id, artist_name, album_name, track, "
                                "genres) VALUES ('s%1', 'Song %1', 'al1', 'ar1', 'Joni', 'Blue', %1, ?)")
                     .arg(i),
                 {StringListConverter::toSql({QStringLiteral("Folk")})});
        }
        // An external song with neither artist nor album, for the remote cases.
        exec("INSERT INTO songs (id, title, is_external) VALUES ('ext-9', 'Far Song', 1)");
        EntityMenuServices services = entityMenuServicesOf(*graph_);
        // The fakes replace the graph's own services before the struct is moved into the actions;
        // setting them afterwards would change nothing.
        services.queue = &queue_;
        services.artistPlayback = &artists_;
        actions_ = std::make_unique<EntityMenuActions>(std::move(services));
        model_ = makeModel();
    }
    // Goes from user to used: the window's QML binds to the model, the tester watches the model,
    // and the model holds a plain pointer to the actions.
    void releaseShell() override
    {
        window_.reset();
        tester_.reset();
        model_.reset();
        actions_.reset();
    }

    // The model gets actions_ as a raw pointer, so actions_ must outlive what this returns. The
    // chips model is parented to the new model and dies with it. Opening a genre merely records
    // its key, which the chip test reads back.
    std::unique_ptr<EntityMenuViewModel> makeModel()
    {
        auto model = std::make_unique<EntityMenuViewModel>(entityMenuSourcesOf(*graph_), actions_.get());
        model->setGenreChipsModel(new GenreChipsModel({.showGenresPage = [] { return true; },
                                                       .openGenre = [this](const QString& key) { openedGenres_ << key; },
                                                       .notices = nullptr,
                                                       .openLibraryPagesSettings = [] {}},
                                                      model.get()));
        return model;
    }
    QStringList openedGenres_;
    void exec(const QString& sql, SqlParams params = {}) { runTask(graph_->database().execute(sql, std::move(params))); }
    // Takes front() of the rows unchecked, so the statement must yield at least one row. An
    // aggregate such as count(*) does so even when nothing matches.
    qint64 count(const QString& sql)
    {
        return runTask(graph_->database().select<qint64>(sql, {}, [](const Statement& s) {
                           return s.columnInt64(0);
                       })).front();
    }
    // The visible lines in row order, so one comparison checks both content and order. The genre
    // line is a row of chips and gets a marker in place of a label.
    static QStringList labels(const EntityMenuViewModel& model)
    {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex at = model.index(row);
            out << (at.data(EntityMenuViewModel::KindRole).toInt() == int(EntityMenuLineKind::genres)
                        ? QStringLiteral("[genres]")
                        : at.data(EntityMenuViewModel::LabelRole).toString());
        }
        return out;
    }
    // Gives -1 when no line has the key, which callers have to test before using the row.
    static int rowOf(const EntityMenuViewModel& model, const QString& key)
    {
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.index(row).data(EntityMenuViewModel::KeyRole).toString() == key) {
                return row;
            }
        }
        return -1;
    }

    // ---- the window ----
    void load(const QString& body)
    {
        // Both names are used by the QML body's bindings, so they must exist before it is loaded.
        engine_.rootContext()->setContextProperty(QStringLiteral("menuModel"), model_.get());
        engine_.rootContext()->setContextProperty(QStringLiteral("testNotices"), &notices_);
        QString error;
        window_ = test::loadTestWindow(engine_, body, 800, 600, QStringLiteral("#336699"), &error);
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    QQuickItem* item(const QString& name) const
    {
        QQuickItem* content = window_->contentItem();
        // Starts one level above the content item when it has a parent, so that items placed
        // beside the content are found too. Gives null when nothing matches.
        return test::findItem(content->parentItem() ? content->parentItem() : content, name);
    }
    // Existence is not enough: an item may be hidden or not yet have any width, and a click at its
    // centre would then miss.
    bool shown(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found && found->isVisible() && found->width() > 0;
    }
    void click(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << name.toStdString();
        // Positioners place what the last change moved on the next polish.
        window_->grabWindow();
        // Looked up and measured only after the frame was grabbed, so the click goes to the centre
        // of where the item now is.
        QQuickItem* target = item(name);
        QTest::mouseClick(window_.get(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    // The anchor chooses the form: an empty variant asks for the sheet, a global point for the
    // popup. All four arguments travel as QVariant because the QML function takes untyped
    // parameters. The caller is named by objectName and passed as an object, so it has to exist at
    // this moment.
    void openFor(const char* kind, const char* id, const QVariant& anchor = {}, const char* caller = "row")
    {
        QMetaObject::invokeMethod(item(QStringLiteral("menu")), "openFor", Q_ARG(QVariant, QString::fromLatin1(kind)),
                                  Q_ARG(QVariant, QString::fromLatin1(id)),
                                  Q_ARG(QVariant, QVariant::fromValue<QObject*>(item(QString::fromLatin1(caller)))),
                                  Q_ARG(QVariant, anchor));
    }
    // The sheet's line below its fold, scrolled into view.
    void scrollSheetTo(const QString& name)
    {
        QQuickItem* list = item(QStringLiteral("entityMenuSheetList"));
        ASSERT_TRUE(waitUntil([&] { return sheet()->property("opened").toBool() && item(name); }));
        window_->grabWindow();
        // Moves to the very end of the list: content of 700 in a view of 400 gives 300. The lower
        // limit of 0 keeps a list that fits from being pushed to a negative offset.
        list->setProperty("contentY", std::max(0.0, list->property("contentHeight").toDouble() - list->height()));
    }
    // The sheet is reached as a QObject child of the menu and not through item(), which looks for
    // visual items.
    QObject* sheet() const { return item(QStringLiteral("menu"))->findChild<QObject*>(QStringLiteral("entityMenuSheet")); }

    // Two possible callers, both tied to the test's notice controller, so that one can be deleted
    // and the other still open a menu.
    static constexpr const char* kWindow = R"(
    Item { objectName: "row"; width: 100; height: 40; AppNoticeScope.controller: testNotices }
    Item { objectName: "otherRow"; width: 100; height: 40; AppNoticeScope.controller: testNotices }
    EntityContextMenu { objectName: "menu"; anchors.fill: parent; model: menuModel }
)";

    test::RecordingQueue queue_;
    test::RecordingArtistPlayback artists_;
    AppNoticeController notices_;
    std::unique_ptr<EntityMenuActions> actions_;
    std::unique_ptr<EntityMenuViewModel> model_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
    // Members are destroyed from the last to the first: the window goes before the engine that
    // created it, and the engine before the model and notices it knows as context properties.
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
};

// Writes go straight to the database, past the model, so the changed label and rating can only
// arrive through what the model follows.
TEST_F(EntityMenuSheetTest, TheSheetFollowsTheLikeAndRatingInPlace)
{
    // Checks the model's row signals against its contents throughout and aborts the test on the
    // first inconsistency.
    tester_ = std::make_unique<QAbstractItemModelTester>(
        model_.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    model_->openSong(QStringLiteral("s1"), false);
    ASSERT_TRUE(waitUntil([&] { return model_->loaded(); }));
    ASSERT_TRUE(waitUntil([&] { return labels(*model_).contains(QStringLiteral("Like")); }));
    EXPECT_EQ(labels(*model_), (QStringList{"[genres]", "Play Now", "Add to Queue", "Play Next", "Like", "Rating",
                                            "Open Artist", "Open Album", "Add to Playlist", "Download"}));
    EXPECT_EQ(model_->title(), QStringLiteral("Song 1"));
    EXPECT_EQ(model_->subtitle(), QStringLiteral("Joni · Blue"));
    EXPECT_EQ(model_->genres(), QStringList{"Folk"});
    // Kept across the update: finding "Liked" at the same index shows that the line did not move.
    const int likeRow = rowOf(*model_, QStringLiteral("toggleLike"));

    // The spies start after loading, so the rows built by the opening are not counted.
    QSignalSpy removed(model_.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(model_.get(), &QAbstractItemModel::modelReset);
    runTask(StarSyncDao(graph_->database()).toggleSongLike(QStringLiteral("s1")));
    ASSERT_TRUE(waitUntil([&] { return labels(*model_).value(likeRow) == QLatin1String("Liked"); }));
    runTask(StarSyncDao(graph_->database()).setRating(QStringLiteral("s1"), AnnotatedItemType::song, 4));
    ASSERT_TRUE(waitUntil([&] { return model_->rating() == 4; }));
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(reset.count(), 0) << "rows change in place";
}

// In both forms the genres are chips: a tap opens the genre; the popup closes.
TEST_F(EntityMenuSheetTest, AGenreChipOpensItsGenreInTheSheetAndInThePopup)
{
    for (const bool popup : {false, true}) {
        SCOPED_TRACE(popup ? "popup" : "sheet");
        openedGenres_.clear();
        ASSERT_NO_FATAL_FAILURE(load(QString::fromLatin1(kWindow)));
        // The signal is declared in QML, so there is no C++ member to point to and the spy needs
        // the string form.
        QSignalSpy closed(item(QStringLiteral("menu")), SIGNAL(closed()));
        openFor("song", "s1", popup ? QVariant(window_->contentItem()->mapToGlobal(QPointF(200, 150))) : QVariant());
        QQuickItem* form = nullptr;
        QQuickItem* chip = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // The chip is searched for within the form under test, as a match elsewhere in the
            // window would prove nothing. Both lookups repeat on each poll, since the form and its
            // chips may appear later.
            form = item(popup ? QStringLiteral("entityMenu-genres") : QStringLiteral("entityMenuSheetList"));
            chip = form ? test::findItem(form, QStringLiteral("genre-chip-folk")) : nullptr;
            return chip && chip->isVisible() && chip->width() > 0;
        }));
        window_->grabWindow();
        QTest::mouseClick(window_.get(), Qt::LeftButton, {},
                          chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2)).toPoint());
        EXPECT_TRUE(waitUntil([&] { return openedGenres_ == QStringList{QStringLiteral("folk")}; }))
            << openedGenres_.join(u',').toStdString();
        if (popup) {
            EXPECT_TRUE(waitUntil([&] { return closed.count() == 1; })) << "the popup closes";
            // Tapping a genre is not a song action, so the queue must stay untouched.
            EXPECT_TRUE(queue_.calls.isEmpty());
        }
    }
}

TEST_F(EntityMenuSheetTest, ThePopupReadsItsItemOnceAndAnOlderRequestIsDropped)
{
    // Lines of one item become another's by inserts, moves and removals.
    tester_ = std::make_unique<QAbstractItemModelTester>(
        model_.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    model_->openSong(QStringLiteral("s1"), true);
    ASSERT_TRUE(waitUntil([&] { return model_->loaded(); }));
    // A second model in sheet mode that does follow. Once it shows "Liked" the change has gone
    // through, and only then does an unchanged "Like" in the popup's model mean that it ignored
    // the update and was not merely slow.
    auto witness = makeModel();
    witness->openSong(QStringLiteral("s1"), false);
    runTask(StarSyncDao(graph_->database()).toggleSongLike(QStringLiteral("s1")));
    ASSERT_TRUE(waitUntil([&] { return labels(*witness).contains(QStringLiteral("Liked")); }));
    EXPECT_TRUE(labels(*model_).contains(QStringLiteral("Like"))) << "the popup does not follow";
    EXPECT_FALSE(labels(*model_).contains(QStringLiteral("Rating")));

    QSignalSpy ready(model_.get(), &EntityMenuViewModel::ready);
    model_->openAlbum(QStringLiteral("al1"), true);
    // Read before the second open, which raises a new request while the first load is still under
    // way. Each ready signal carries its request's number, so a late first load would be
    // recognised below.
    const int first = model_->request();
    model_->openAlbum(QStringLiteral("nope"), true);
    ASSERT_TRUE(waitUntil([&] { return model_->loaded(); }));
    for (const QList<QVariant>& signal : ready) {
        EXPECT_NE(signal.at(0).toInt(), first) << "the first album's load came too late to count";
    }
    EXPECT_EQ(model_->entityId(), QStringLiteral("nope"));
    EXPECT_EQ(labels(*model_),
              (QStringList{"Open Album", "Play Album", "Add to Queue", "Add to Playlist", "Like", "Download Album"}));
    // Row 1 is "Play Album". An unknown album still gets its full list of lines, but nothing to
    // play leaves this one disabled.
    EXPECT_FALSE(model_->index(1).data(EntityMenuViewModel::EnabledRole).toBool()) << "no songs known";
}

TEST_F(EntityMenuSheetTest, ChoicesGoThroughTheEntriesEnabledState)
{
    QObject caller;
    model_->openAlbum(QStringLiteral("nope"), false);
    ASSERT_TRUE(waitUntil([&] { return model_->loaded(); }));
    // Refusing a choice gives no signal to wait for. It is shown instead by the list of calls
    // further down, which would hold an extra entry had this one run.
    model_->choose(&caller, int(AlbumContextAction::play));
    model_->openAlbum(QStringLiteral("al1"), false);
    // loaded() could still speak for the album opened before, so the title confirms that the lines
    // now belong to al1.
    ASSERT_TRUE(waitUntil([&] { return model_->loaded() && model_->title() == QLatin1String("Blue"); }));
    model_->choose(&caller, int(AlbumContextAction::play));
    ASSERT_TRUE(waitUntil([&] { return !queue_.calls.isEmpty(); }));
    // The album's songs are in track order and start at index 0; the text is the one the recording
    // queue builds from the call.
    EXPECT_EQ(queue_.calls, QStringList{"play:s1,s2,s3@0"}) << "the disabled entry did nothing";

    model_->openArtist(QStringLiteral("ar1"), false);
    ASSERT_TRUE(waitUntil([&] { return model_->title() == QLatin1String("Joni"); }));
    model_->choose(&caller, int(ArtistContextAction::shuffle));
    ASSERT_TRUE(waitUntil([&] { return !artists_.starts.isEmpty(); }));
    EXPECT_EQ(artists_.starts.front().second, ArtistPlaybackAction::shuffle);
}

// With playsSongsInPlace set, Play Now becomes a signal carrying the song id, while other choices
// run through the actions as usual.
TEST_F(EntityMenuSheetTest, APagePlayingInPlaceTakesPlayNowAndTheRestStillRunsHere)
{
    QObject caller;
    model_->setProperty("playsSongsInPlace", true);
    QSignalSpy chosen(model_.get(), &EntityMenuViewModel::playNowChosen);
    model_->openSong(QStringLiteral("s2"), true);
    ASSERT_TRUE(waitUntil([&] { return model_->loaded(); }));
    model_->choose(&caller, int(SongContextAction::playNow));
    // Asserted without waiting: the signal is emitted within choose itself.
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toString(), QStringLiteral("s2"));
    model_->choose(&caller, int(SongContextAction::addQueue));
    ASSERT_TRUE(waitUntil([&] { return !queue_.calls.isEmpty(); }));
    // Play Now was chosen first, so a call it made to the queue would stand ahead of this one.
    EXPECT_EQ(queue_.calls, QStringList{"add:s2"}) << "only Play Now went to the page; the queue saw no replacement";
}

// One pass through an open sheet: first its header and stars, then like and rating, which leave it
// open, and last an entry that closes it.
TEST_F(EntityMenuSheetTest, TheSheetClosesBeforeItsActionAndLikeAndRatingKeepItOpen)
{
    ASSERT_NO_FATAL_FAILURE(load(QString::fromLatin1(kWindow)));
    openFor("song", "s1");
    ASSERT_TRUE(waitUntil([&] { return sheet()->property("opened").toBool(); }));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("genre-chip-folk")); }));
    // The header: the cover requested at 112 with the album placeholder and
    // no remote mark, the title on up to three lines, one subtitle line, a divider.
    QQuickItem* header = item(QStringLiteral("entityMenuSheetHeader"));
    ASSERT_NE(header, nullptr);
    QQuickItem* title = test::findItem(header, QStringLiteral("songSheetHeaderTitle"));
    QQuickItem* subtitle = test::findItem(header, QStringLiteral("songSheetHeaderSubtitle"));
    QQuickItem* cover = test::findItem(header, QStringLiteral("songSheetHeaderCover"));
    ASSERT_TRUE(title && subtitle && cover);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Song 1"));
    EXPECT_EQ(title->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(title->property("maximumLineCount").toInt(), 3);
    EXPECT_EQ(subtitle->property("text").toString(), QStringLiteral("Joni \u00B7 Blue"));
    EXPECT_EQ(subtitle->property("maximumLineCount").toInt(), 1);
    EXPECT_EQ(cover->property("size").toInt(), 112);
    EXPECT_EQ(cover->property("placeholderIcon").toString(), QStringLiteral("album_outlined"));
    EXPECT_EQ(cover->property("remoteSourceIndicatorPolicy").toInt(), int(RemoteSourceIndicatorPolicy::hidden));
    EXPECT_TRUE(shown(QStringLiteral("songSheetHeaderDivider")));
    // The rating: the compact stars, 28 wide and 48 high.
    QQuickItem* star = item(QStringLiteral("entityMenuRating"));
    ASSERT_NE(star, nullptr);
    // From here on star is the third star, not the whole row; the taps below all land on it.
    star = test::findItem(star, QStringLiteral("ratingStar-3"));
    ASSERT_NE(star, nullptr);
    EXPECT_DOUBLE_EQ(star->width(), 28);
    EXPECT_DOUBLE_EQ(star->height(), 48);

    click(QStringLiteral("entityMenuSheet-toggleLike"));
    ASSERT_TRUE(waitUntil([&] { return labels(*model_).contains(QStringLiteral("Liked")); }));
    // One queued action for one tap: a like that was written twice would show up here.
    EXPECT_EQ(count("SELECT count(*) FROM star_sync_queue WHERE item_id = 's1' AND action = 'star'"), 1);
    // Taps the star already held by pointer. The frame is grabbed first because the row may have
    // shifted since the last change.
    const auto tapStar = [&] {
        window_->grabWindow();
        QTest::mouseClick(window_.get(), Qt::LeftButton, {},
                          star->mapToScene(QPointF(star->width() / 2, star->height() / 2)).toPoint());
    };
    tapStar();
    ASSERT_TRUE(waitUntil([&] { return model_->rating() == 3; }));
    tapStar();
    ASSERT_TRUE(waitUntil([&] { return model_->rating() == 0; })) << "the current star clears";
    // Clearing stores NULL in the database, although the model reports the cleared rating as 0.
    EXPECT_EQ(count("SELECT count(*) FROM songs WHERE id = 's1' AND user_rating IS NULL"), 1);
    EXPECT_TRUE(sheet()->property("opened").toBool());
    EXPECT_TRUE(queue_.calls.isEmpty());

    click(QStringLiteral("entityMenuSheet-addQueue"));
    ASSERT_TRUE(waitUntil([&] { return !queue_.calls.isEmpty(); }));
    // The queue has been called by now, so a sheet that closed only after its action would still
    // be visible here.
    EXPECT_FALSE(sheet()->property("visible").toBool()) << "closed before the action ran";
    EXPECT_EQ(queue_.calls, QStringList{"add:s1"});
    ASSERT_TRUE(waitUntil([&] { return notices_.visible(); }));
    EXPECT_EQ(notices_.message(), QStringLiteral("\"Song 1\" added to queue."));
}

TEST_F(EntityMenuSheetTest, ASongTheLibraryCannotHoldOpensFromItsOwnFields)
{
    ASSERT_NO_FATAL_FAILURE(load(QString::fromLatin1(kWindow)));
    // This row is never inserted, so whatever the menu shows of srv-7 has to come from these
    // fields.
    SongsTableData row;
    row.id = QStringLiteral("srv-7");
    row.title = QStringLiteral("Found Song");
    row.artistName = QStringLiteral("Joni");
    row.albumName = QStringLiteral("Court");
    // Called directly, as the helper passes the id as text while "songFields" takes the whole row
    // in that place.
    QMetaObject::invokeMethod(item(QStringLiteral("menu")), "openFor", Q_ARG(QVariant, QStringLiteral("songFields")),
                              Q_ARG(QVariant, QVariant::fromValue(row)),
                              Q_ARG(QVariant, QVariant::fromValue<QObject*>(item(QStringLiteral("row")))),
                              Q_ARG(QVariant, QVariant()));
    ASSERT_TRUE(waitUntil([&] { return sheet()->property("opened").toBool(); }));
    // No wait for loading: with the fields at hand the model is ready once the sheet has opened.
    EXPECT_TRUE(model_->loaded());
    EXPECT_EQ(model_->entityId(), QStringLiteral("srv-7"));
    EXPECT_EQ(model_->title(), QStringLiteral("Found Song"));
    EXPECT_EQ(model_->subtitle(), QStringLiteral("Joni · Court"));
    click(QStringLiteral("entityMenuSheet-addQueue"));
    ASSERT_TRUE(waitUntil([&] { return !queue_.calls.isEmpty(); }));
    EXPECT_EQ(queue_.calls, QStringList{"add:srv-7"});
}

// The like entry of an external song can still be pressed; it answers with a notice and writes
// nothing for the sync.
TEST_F(EntityMenuSheetTest, ARemoteSongsLikeExplainsItselfAndTheSheetStays)
{
    ASSERT_NO_FATAL_FAILURE(load(QString::fromLatin1(kWindow)));
    openFor("song", "ext-9");
    ASSERT_TRUE(waitUntil([&] { return sheet()->property("opened").toBool(); }));
    click(QStringLiteral("entityMenuSheet-toggleLike"));
    ASSERT_TRUE(waitUntil([&] { return notices_.visible(); }));
    EXPECT_EQ(notices_.levelName() + QLatin1Char(' ') + notices_.message(),
              QStringLiteral("error Not available for remote tracks."));
    EXPECT_TRUE(sheet()->property("opened").toBool());
    // Counts the whole table, as nothing else in this test could have added a row.
    EXPECT_EQ(count("SELECT count(*) FROM star_sync_queue"), 0);
}

// The sheet tells a failed "Add to Queue"; the popup tells only success and
// lets a failure pass on to the launcher.
TEST_F(EntityMenuSheetTest, AnAlbumsFailedAddToQueueIsToldByTheSheetAndPassedOnByThePopup)
{
    ASSERT_NO_FATAL_FAILURE(load(QString::fromLatin1(kWindow)));
    // The failure is keyed by the exact text of the call, so s1 succeeds and the album fails
    // halfway, at its second song.
    queue_.failures[QStringLiteral("add:s2")] = test::RecordingQueue::Failure::error;
    openFor("album", "al1");
    ASSERT_TRUE(waitUntil([&] { return sheet()->property("opened").toBool() && model_->loaded(); }));
    click(QStringLiteral("entityMenuSheet-addToQueue"));
    // The fake records a call before it throws, so the failed one counts as well. The list ending
    // at s2 shows that s3 was not attempted.
    ASSERT_TRUE(waitUntil([&] { return queue_.calls.size() == 2; })) << queue_.calls.join(u' ').toStdString();
    ASSERT_TRUE(waitUntil([&] { return notices_.visible(); }));
    EXPECT_EQ(notices_.levelName() + QLatin1Char(' ') + notices_.message(),
              QStringLiteral("error Playback action failed. Please try again."));
    EXPECT_EQ(queue_.calls, (QStringList{"add:s1", "add:s2"}));

    notices_.dismiss();
    queue_.calls.clear();
    // Marks the log before the popup runs, so that warnings left from the sheet's part are not
    // taken for the popup's.
    const qint64 mark = test::lastWarningMark();
    const auto passedOn = [&] { return !test::warningsAfter(mark, QStringLiteral("Album menu action failed")).isEmpty(); };
    // The sheet must be gone before the same menu is opened again in its other form.
    ASSERT_TRUE(waitUntil([&] { return !sheet()->property("visible").toBool(); }));
    openFor("album", "al1", window_->contentItem()->mapToGlobal(QPointF(200, 150)));
    click(QStringLiteral("entityMenu-addToQueue"));
    ASSERT_TRUE(waitUntil(passedOn));
    EXPECT_EQ(queue_.calls, (QStringList{"add:s1", "add:s2"}));
    EXPECT_FALSE(notices_.visible());
}

// Outside albums and artists are liked as any other, plainly and without a
// notice; an album's like that fails is not told either: the launcher logs it.
TEST_F(EntityMenuSheetTest, OutsideAlbumsAndArtistsAreLikedAsAnyAndAFailedAlbumLikeIsOnlyLogged)
{
    exec("INSERT INTO artists (id, name) VALUES ('ext-ar', 'Far')");
    exec("INSERT INTO albums (id, name, artist_id) VALUES ('ext-al', 'Far Away', 'ext-ar')");
    ASSERT_NO_FATAL_FAILURE(load(QString::fromLatin1(kWindow)));
    // Both kinds share one menu, so each turn first waits until the previous sheet has
    // disappeared.
    for (const char* kind : {"album", "artist"}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(waitUntil([&] { return !sheet()->property("visible").toBool(); }));
        const QString id = QLatin1String(kind) == QLatin1String("album") ? QStringLiteral("ext-al")
                                                                         : QStringLiteral("ext-ar");
        openFor(kind, qPrintable(id));
        ASSERT_TRUE(waitUntil([&] { return sheet()->property("opened").toBool() && model_->loaded(); }));
        for (const char* key : {"toggleLike", "download"}) {
            const int row = rowOf(*model_, QString::fromLatin1(key));
            // A key without a line is passed over; the check concerns only lines that exist, none
            // of which may look unavailable.
            if (row >= 0) {
                EXPECT_FALSE(model_->index(row).data(EntityMenuViewModel::DimmedRole).toBool()) << key;
            }
        }
        click(QStringLiteral("entityMenuSheet-toggleLike"));
        ASSERT_TRUE(waitUntil([&] {
            return count(QStringLiteral("SELECT count(*) FROM star_sync_queue WHERE action = 'star' AND item_id = '%1'")
                             .arg(id))
                   == 1;
        }));
        EXPECT_FALSE(notices_.visible()) << notices_.message().toStdString();
    }

    // Makes each later insert into the sync queue abort. The likes above had to be written first.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON star_sync_queue BEGIN SELECT RAISE(ABORT, 'full'); END");
    const qint64 mark = test::lastWarningMark();
    ASSERT_TRUE(waitUntil([&] { return !sheet()->property("visible").toBool(); }));
    openFor("album", "al1");
    ASSERT_TRUE(waitUntil([&] { return sheet()->property("opened").toBool() && model_->loaded(); }));
    click(QStringLiteral("entityMenuSheet-toggleLike"));
    ASSERT_TRUE(waitUntil([&] { return !test::warningsAfter(mark, QStringLiteral("Album menu action failed")).isEmpty(); }));
    EXPECT_FALSE(notices_.visible()) << notices_.message().toStdString();
    // The like and its queue entry stand or fall together: with the queue refusing, the album must
    // not remain starred.
    EXPECT_EQ(count("SELECT count(*) FROM albums WHERE id = 'al1' AND starred IS NOT NULL"), 0);
}

// The action waits for the popup to fade, so the test polls for the queue call and does not expect
// it right after the click.
TEST_F(EntityMenuSheetTest, AnAnchoredMenuIsThePopupAndRunsAfterItsFade)
{
    ASSERT_NO_FATAL_FAILURE(load(QString::fromLatin1(kWindow)));
    openFor("album", "al1", window_->contentItem()->mapToGlobal(QPointF(200, 150)));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("entityMenu-playIcon")); }));
    EXPECT_FALSE(item(QStringLiteral("entityMenu-playIcon"))->property("text").toString().isEmpty())
        << "the entry's own icon";
    // The icon's objectName extends the entry's own with "Icon"; the click goes to the line
    // itself.
    click(QStringLiteral("entityMenu-play"));
    ASSERT_TRUE(waitUntil([&] { return !queue_.calls.isEmpty(); }));
    EXPECT_EQ(queue_.calls, QStringList{"play:s1,s2,s3@0"});
    EXPECT_FALSE(sheet()->property("visible").toBool()) << "no sheet with an anchor";
}

// The same anchored request is made under both input policies. The policy decides between popup
// and sheet, so a point alone does not guarantee the popup.
TEST_F(EntityMenuSheetTest, AnAnchorOpensThePopupOnlyWherePointerMenusAreUsedAndADismissedOneRunsNothing)
{
    struct Case {
        const char* name;
        bool pointerMenus;
    };
    for (const Case& c : {Case{"pointer layout", true}, Case{"touch layout", false}}) {
        SCOPED_TRACE(c.name);
        queue_.calls.clear();
        // Wraps the usual window in an item that sets the policy. %1 is the flag and %2 the body,
        // both filled in by a single arg call, which does not scan the inserted text again.
        ASSERT_NO_FATAL_FAILURE(load(QStringLiteral("Item { anchors.fill: parent; ShellScope.inputPolicy: ({ pointerMenus: %1 })\n%2}")
                                         .arg(c.pointerMenus ? "true" : "false", QString::fromLatin1(kWindow))));
        QObject* popup = item(QStringLiteral("menu"))->findChild<QObject*>(QStringLiteral("entityPopupMenu"));
        ASSERT_NE(popup, nullptr);
        // A secondary click hands the pointer's global position.
        openFor("song", "s1", window_->contentItem()->mapToGlobal(QPointF(200, 150)));
        if (c.pointerMenus) {
            ASSERT_TRUE(waitUntil([&] { return popup->property("busy").toBool(); }));
            EXPECT_FALSE(sheet()->property("opened").toBool());
            // The spy belongs to this turn's menu, as the next load brings a new window with a new
            // menu.
            QSignalSpy closed(item(QStringLiteral("menu")), SIGNAL(closed()));
            QTest::keyClick(window_.get(), Qt::Key_Escape);
            ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }));
        } else {
            ASSERT_TRUE(waitUntil([&] { return sheet()->property("opened").toBool(); }));
            EXPECT_FALSE(popup->property("busy").toBool()) << "no popup without pointer menus";
        }
        EXPECT_TRUE(queue_.calls.isEmpty());
        // Neither opening nor dismissing may write, so the count stays 0 in both turns.
        EXPECT_EQ(count("SELECT count(*) FROM star_sync_queue"), 0);
    }
}

TEST_F(EntityMenuSheetTest, AnAlbumTracksPopupRatesInADialogThatClosesOnceWritten)
{
    // Marks the songs as tracks of the album page being shown, which takes "Open Album" out of the
    // menu.
    model_->setProperty("albumSongs", true);
    ASSERT_NO_FATAL_FAILURE(load(QString::fromLatin1(kWindow)));
    QSignalSpy closed(item(QStringLiteral("menu")), SIGNAL(closed()));
    const QVariant anchor = window_->contentItem()->mapToGlobal(QPointF(200, 150));
    openFor("song", "s2", anchor);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("entityMenu-rate")); }));
    EXPECT_EQ(item(QStringLiteral("entityMenu-openAlbum")), nullptr) << "the page is the album";
    click(QStringLiteral("entityMenu-rate"));
    QObject* dialog = item(QStringLiteral("menu"))->findChild<QObject*>(QStringLiteral("songRatingDialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
    EXPECT_TRUE(queue_.calls.isEmpty());

    click(QStringLiteral("ratingStar-4"));
    // The dialog hides after the rating is stored, so the two counts below can be read at once
    // without polling.
    ASSERT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); })) << "closed once written";
    EXPECT_EQ(count("SELECT count(*) FROM songs WHERE id = 's2' AND user_rating = 4"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM star_sync_queue WHERE item_id = 's2' AND operation = 'rating'"), 1);
    // Choosing "rate" does not end the menu; it reports closed when the dialog is done, and
    // exactly once.
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }));

    // Opened again, the dialog shows the stored rating; its star clears it.
    openFor("song", "s2", anchor);
    click(QStringLiteral("entityMenu-rate"));
    ASSERT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
    // The stored 4 has to be on display before the tap. Were the stars still empty, the fourth one
    // would set 4 again instead of clearing it.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("songRatingDialogStars"))->property("rating") == 4; }));
    // Created after the first rating, so it counts only the write that clears.
    QSignalSpy written(model_.get(), &EntityMenuViewModel::ratingWritten);
    click(QStringLiteral("ratingStar-4"));
    ASSERT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(count("SELECT count(*) FROM songs WHERE id = 's2' AND user_rating IS NULL"), 1);
}

// The caller is destroyed while its menu is open. The entry can still be pressed and the menu
// still closes, but its action must neither reach the queue nor show a notice.
TEST_F(EntityMenuSheetTest, NothingRunsOnceTheCallerHasGone)
{
    ASSERT_NO_FATAL_FAILURE(load(QString::fromLatin1(kWindow)));
    QSignalSpy closed(item(QStringLiteral("menu")), SIGNAL(closed()));
    struct Case {
        const char* caller;
        QVariant anchor;
        const char* entry;
    };
    // Each turn needs a caller of its own because the test deletes it; the sheet uses one item and
    // the popup the other.
    const std::vector<Case> cases = {
        {"row", {}, "entityMenuSheet-addQueue"},
        {"otherRow", window_->contentItem()->mapToGlobal(QPointF(200, 150)), "entityMenu-addQueue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // The spy spans both turns, so each compares with the count at its own start.
        const qsizetype before = closed.count();
        openFor("song", "s1", c.anchor, c.caller);
        ASSERT_TRUE(waitUntil([&] { return shown(QString::fromLatin1(c.entry)); }));
        delete item(QString::fromLatin1(c.caller));
        click(QString::fromLatin1(c.entry));
        ASSERT_TRUE(waitUntil([&] { return closed.count() == before + 1; }));
    }
    EXPECT_TRUE(queue_.calls.isEmpty());
    EXPECT_FALSE(notices_.visible());
}

TEST_F(EntityMenuSheetTest, DownloadsGoToTheWorkerInTheRememberedQualityAndSayHowMany)
{
    ASSERT_NO_FATAL_FAILURE(load(QString::fromLatin1(kWindow)));
    // Stored before any menu opens. The menu asks for no quality, so the 320 kbps and MP3 in its
    // notices can only come from here.
    runTask(AppSettingsDao(graph_->database())
                .setDownloadQualityMode(QStringLiteral("transcode"), 320, QStringLiteral("mp3")));
    openFor("song", "s1");
    // The download entry is the last line of a song's sheet and must be scrolled into view before
    // a click can reach it.
    ASSERT_NO_FATAL_FAILURE(scrollSheetTo(QStringLiteral("entityMenuSheet-download")));
    click(QStringLiteral("entityMenuSheet-download"));
    ASSERT_TRUE(waitUntil([&] { return notices_.visible(); }));
    EXPECT_EQ(notices_.message(), QString::fromUtf8("Download queued \u00B7 320 kbps MP3"));
    EXPECT_EQ(count("SELECT count(*) FROM download_queue WHERE song_id = 's1' AND quality = '320'"), 1);

    notices_.dismiss();
    openFor("album", "al1");
    click(QStringLiteral("entityMenuSheet-download"));
    ASSERT_TRUE(waitUntil([&] { return notices_.visible(); }));
    // The album has three songs and s1 was queued by the step before, which leaves 2 for the
    // notice and 1 + 2 = 3 rows in the table.
    EXPECT_EQ(notices_.message(), QString::fromUtf8("2 tracks queued for download \u00B7 320 kbps MP3"))
        << "the song already queued is not queued again";
    EXPECT_EQ(count("SELECT count(*) FROM download_queue"), 3);
}

// Tests the sheet component by itself, without the menu. Each closing emits finished once: with
// the value given to closeWith, or with an invalid variant when the user dismisses the sheet.
TEST_F(EntityMenuSheetTest, AModalSheetAnswersWithItsCloseValueOrNothingWhenDismissed)
{
    ASSERT_NO_FATAL_FAILURE(load(QStringLiteral(R"(
    AppModalSheet {
        objectName: "plainSheet"
        contentItem: Item { implicitHeight: 2000 }
    }
    AppModalSheet {
        objectName: "tallSheet"
        isScrollControlled: true
        showDragHandle: true
        maximumWidth: 500
        contentItem: Item { implicitHeight: 2000 }
    }
)")));
    QObject* plain = window_->contentItem()->findChild<QObject*>(QStringLiteral("plainSheet"));
    QObject* tall = window_->contentItem()->findChild<QObject*>(QStringLiteral("tallSheet"));
    ASSERT_TRUE(plain && tall);
    // One spy over three openings; the index of each check is the number of the closing it looks
    // at.
    QSignalSpy finished(plain, SIGNAL(finished(QVariant)));
    QMetaObject::invokeMethod(plain, "open");
    ASSERT_TRUE(waitUntil([&] { return plain->property("opened").toBool(); }));
    // The content asks for 2000, but a plain sheet is held to 9/16 of the window: 337.5 of 600,
    // which puts its top at 262.5.
    EXPECT_EQ(plain->property("height").toDouble(), 600.0 * 9 / 16);
    EXPECT_EQ(plain->property("y").toDouble(), 600 - 600.0 * 9 / 16) << "on the bottom edge";
    QMetaObject::invokeMethod(plain, "closeWith", Q_ARG(QVariant, 7));
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished.at(0).at(0).toInt(), 7);

    QMetaObject::invokeMethod(plain, "open");
    ASSERT_TRUE(waitUntil([&] { return plain->property("opened").toBool(); }));
    // Follows a closing with 7, so a value kept from the previous opening would be seen here.
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 2; }));
    EXPECT_FALSE(finished.at(1).at(0).isValid()) << "dismissed: no value, not the last one";
    QMetaObject::invokeMethod(plain, "open");
    ASSERT_TRUE(waitUntil([&] { return plain->property("opened").toBool(); }));
    // A point at height 40 is well above the sheet's top at 262.5, on the area behind it.
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, QPoint(400, 40));
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 3; }));
    EXPECT_FALSE(finished.at(2).at(0).isValid()) << "a press outside dismisses it";

    QMetaObject::invokeMethod(tall, "open");
    ASSERT_TRUE(waitUntil([&] { return tall->property("opened").toBool(); }));
    // Scroll control lifts the 9/16 limit, so the tall content fills the window's 600. The width
    // stops at the given 500 and the sheet is centred: (800 - 500) / 2 = 150.
    EXPECT_EQ(tall->property("height").toDouble(), 600.0);
    EXPECT_EQ(tall->property("width").toDouble(), 500.0);
    EXPECT_EQ(tall->property("x").toDouble(), 150.0);
    EXPECT_TRUE(shown(QStringLiteral("appModalSheetDragHandle")));
}

} // namespace
} // namespace tarlo
