// The radio station menu and its deletion, over a real database.

#include "api/subsonic_api_client.h"
#include "database/daos/local_radio_station_dao.h"
#include "database/tarlo_database.h"
#include "features/library/data/radio_station_actions.h"
#include "graph_test_support.h"
#include "providers/radio_menu_view_model.h"
#include "providers/update_cells.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::FreshHome;
using test::runTask;
using test::waitUntil;

// Checks which form the station menu takes, what its deletion dialog says, and what a confirmed,
// cancelled or abandoned deletion does. The view model gets its actions and its pointer setting
// through callbacks, so a test can swap either between two steps. Control runs from opening the
// menu or dialog, through answerDialog, to a deletion in the background that waitForDeletion
// follows to its end. Results are read from the local table and from the notice and edit signals
// the fixture records.
class RadioMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        graph_ = std::make_unique<AppGraph>(test::graphOverrides(connections_));
        cells_ = std::make_unique<UpdateCells>(*graph_);
        RadioStationMenuViewModel::Inputs inputs{
            .actions = [this] { return unreachable_ ? unreachable_.get() : &cells_->radioStationActions(); },
            .usesPointerMenus = [this] { return pointer_; },
        };
        menu_ = std::make_unique<RadioStationMenuViewModel>(inputs);
        // Level and text are joined into one string, for example "error:Could not delete this
        // station. Try again.", so one comparison covers both.
        QObject::connect(menu_.get(), &RadioStationMenuViewModel::noticeRequested,
                         [this](const QString& text, const QString& level) { notices_ << level + u':' + text; });
        QObject::connect(menu_.get(), &RadioStationMenuViewModel::editRequested,
                         [this](const InternetRadioStation& station, bool) { edits_ << station.id; });
        LocalRadioStationDao stations(graph_->database());
        // Only the local station gets a row, and its generated id is kept so that the deletion
        // finds it. The server station exists just as a value, which is why the count starts at 1.
        local_.id = runTask(stations.upsertStation(std::nullopt, QStringLiteral("Local FM"),
                                                   QStringLiteral("http://127.0.0.1:9/stream"), std::nullopt));
        local_.name = QStringLiteral("Local FM");
        local_.streamUrl = QStringLiteral("http://127.0.0.1:9/stream");
        server_ = {QStringLiteral("7"), QStringLiteral("Server FM"), QStringLiteral("http://127.0.0.1:9/s"),
                   QStringLiteral("http://127.0.0.1:9/home")};
    }
    void TearDown() override
    {
        // The menu goes first because its callbacks reach into cells_ and unreachable_. The graph
        // is disposed last, while the cells built on it still exist.
        menu_.reset();
        unreachable_.reset();
        runTask(graph_->dispose());
    }
    // Counts the rows in the table itself, so the checks do not rely on what the view model
    // reports.
    int localStationCount()
    {
        return int(runTask(graph_->database().select<QString>(QStringLiteral("SELECT id FROM local_radio_stations"),
                                                              {}, [](const Statement& s) { return s.columnText(0); }))
                       .size());
    }

    FreshHome home_;
    test::SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<UpdateCells> cells_;
    std::unique_ptr<RadioStationMenuViewModel> menu_;
    bool pointer_ = true;
    // Actions over a server that refuses connections: they fail, later.
    std::unique_ptr<LocalRadioStationDao> stations_;
    std::unique_ptr<RadioStationActions> unreachable_;
    InternetRadioStation local_;
    InternetRadioStation server_;
    QStringList notices_;
    QStringList edits_;
};

TEST_F(RadioMenuTest, PointerClicksOpenAPopupAndEverythingElseASheet)
{
    // A popup needs both a pointer layout and a click position. Taking away either one gives a
    // sheet: the actions button has no position, and the touch layout ignores the one it gets.
    const struct {
        const char* name;
        bool pointer;
        std::optional<QPointF> click;
        RadioStationMenuKind kind;
    } cases[] = {
        {"secondary click", true, QPointF(12, 34), RadioStationMenuKind::popup},
        {"from the actions button", true, std::nullopt, RadioStationMenuKind::sheet},
        {"touch layout", false, QPointF(12, 34), RadioStationMenuKind::sheet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pointer_ = c.pointer;
        menu_->showRadioStationActionMenu(local_, c.click, true);
        EXPECT_EQ(menu_->menuKind(), c.kind);
        const QList<RadioStationMenuEntry> entries = menu_->menuEntries();
        ASSERT_EQ(entries.size(), 2);
        EXPECT_EQ(entries[0].label, QStringLiteral("Edit Station"));
        EXPECT_EQ(entries[1].label, QStringLiteral("Delete Station"));
        EXPECT_TRUE(entries[1].errorColour);
        // The line above the delete entry belongs to the popup only; the sheet has the same two
        // entries without it.
        EXPECT_EQ(entries[1].dividerBefore, c.kind == RadioStationMenuKind::popup);
        menu_->dismissMenu();
        EXPECT_EQ(menu_->menuKind(), RadioStationMenuKind::none);
    }
    EXPECT_FALSE(menu_->confirmOpen()) << "a dismissed menu does nothing";
    // The entries' actions are the ones the menu passes back.
    menu_->showRadioStationActionMenu(local_, std::nullopt, true);
    const QList<RadioStationMenuEntry> entries = menu_->menuEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(storedName(entries[0].action), QStringLiteral("edit"));
    EXPECT_EQ(storedName(entries[1].action), QStringLiteral("delete"));
    // Choosing an entry closes the menu by itself. Edit goes straight out as a signal, whereas
    // delete opens the confirmation dialog first.
    menu_->chooseMenuEntry(entries[0].action);
    EXPECT_EQ(menu_->menuKind(), RadioStationMenuKind::none);
    EXPECT_FALSE(menu_->confirmOpen());
    EXPECT_EQ(edits_, QStringList{local_.id});
}

TEST_F(RadioMenuTest, TheDialogNamesTheStationAndWhereItIsRemovedFrom)
{
    menu_->confirmAndDeleteRadioStation(local_, true);
    EXPECT_EQ(menu_->dialogTitle(), QStringLiteral("Delete Station?"));
    EXPECT_EQ(menu_->dialogLines(), (QStringList{QStringLiteral("Local FM"), QStringLiteral("http://127.0.0.1:9/stream"),
                                                 QStringLiteral("Saved on this device only.")}))
        << "no home-page line without a home page";
    // Each dialog is answered before the next one opens, and both answers are no, so the final
    // count also covers the cancelled local deletion.
    menu_->answerDialog(false);
    menu_->confirmAndDeleteRadioStation(server_, false);
    EXPECT_EQ(menu_->dialogLines(),
              (QStringList{QStringLiteral("Server FM"), QStringLiteral("http://127.0.0.1:9/s"),
                           QStringLiteral("http://127.0.0.1:9/home"),
                           QStringLiteral("This removes the station from the server for everyone.")}));
    menu_->answerDialog(false);
    EXPECT_EQ(localStationCount(), 1) << "cancel deletes nothing";
}

TEST_F(RadioMenuTest, ConfirmedLocalDeletionNeedsNoNetworkAndServerFailureShowsANotice)
{
    // An empty connection list means offline. The local deletion must still succeed, since it only
    // removes a row.
    connections_.set(QList<ConnectionKind>{});
    menu_->showRadioStationActionMenu(local_, std::nullopt, true);
    menu_->chooseMenuEntry(RadioStationMenuAction::delete_);
    ASSERT_TRUE(menu_->confirmOpen());
    menu_->answerDialog(true);
    // answerDialog returns before the deletion is finished, so the row and the notices are read
    // only after this wait.
    runTask(menu_->waitForDeletion());
    EXPECT_EQ(localStationCount(), 0);
    EXPECT_TRUE(notices_.isEmpty());

    // Still offline and without a signed-in server, so deleting a server station fails and the
    // user gets one notice.
    menu_->confirmAndDeleteRadioStation(server_, false);
    menu_->answerDialog(true);
    runTask(menu_->waitForDeletion());
    EXPECT_EQ(notices_, QStringList{QStringLiteral("error:Could not delete this station. Try again.")});
}

TEST_F(RadioMenuTest, AViewThatWentDeletesNothingAndShowsNoNotice)
{
    menu_->confirmAndDeleteRadioStation(local_, true);
    // Unmounted before the answer: no deletion is started, so there is nothing to wait for and the
    // row can be counted at once.
    menu_->setMounted(false);
    menu_->answerDialog(true);
    EXPECT_FALSE(menu_->deleting());
    EXPECT_EQ(localStationCount(), 1);

    stations_ = std::make_unique<LocalRadioStationDao>(graph_->database());
    // These actions hold a reference to *stations_, which is therefore created first and declared
    // earlier, so that it is destroyed later.
    unreachable_ = std::make_unique<RadioStationActions>(
        *stations_,
        std::make_shared<SubsonicApiClient>(SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("pw")},
                                            QStringLiteral("http://127.0.0.1:9")),
        [] {});
    // The same view model is used again, so it has to count as mounted for the second dialog to
    // take effect.
    menu_->setMounted(true);
    menu_->confirmAndDeleteRadioStation(server_, false);
    menu_->answerDialog(true);
    // Unmounted after the answer this time: the deletion is already running, as deleting() shows,
    // and it is left to finish. Only its failure notice is dropped.
    menu_->setMounted(false);
    EXPECT_TRUE(menu_->deleting());
    runTask(menu_->waitForDeletion());
    EXPECT_FALSE(menu_->deleting());
    EXPECT_TRUE(notices_.isEmpty()) << "the view closed while the deletion ran";
}

} // namespace
} // namespace tarlo
