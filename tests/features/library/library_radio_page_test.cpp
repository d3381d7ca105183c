// The radio page's rules and the station editor, saving device stations
// through the real station actions on a database file.

#include "features/library/presentation/library_radio_page.h"

#include "api/subsonic_exception.h"
#include "database/daos/local_radio_station_dao.h"
#include "features/player/domain/playback_types.h"
#include "../../database/dao_test_fixture.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;

// Checks the radio page's rules with plain values, then runs the station editor against real
// station actions on a database. The editor does not know where a station is stored: it checks its
// fields and calls a save function handed to it, which the fixture forwards to
// RadioStationActions. Its result is empty when nothing was saved, and false when the station was
// saved on this device. Stations made here have a valid address by default, so a test passes its
// own only when the address matters.
InternetRadioStation station(const QString& id, const QString& name, const QString& url = QStringLiteral("https://radio.example/live"))
{
    InternetRadioStation s;
    s.id = id;
    s.name = name;
    s.streamUrl = url;
    return s;
}

TEST(LibraryRadioPageTest, LoadErrorTexts)
{
    const QString missing = QStringLiteral("This server does not expose internet radio station endpoints.");
    const QString offline = QStringLiteral("Check your connection and try again.");
    // A missing endpoint can show up in three ways: as the not-found type, as code 501, or as HTTP
    // status 404 on a generic error. Code 0 and exceptions from outside the API fall back to the
    // connection text.
    const std::pair<std::exception_ptr, QString> cases[] = {
        {std::make_exception_ptr(SubsonicNotFoundException(QStringLiteral("nope"), std::nullopt, std::nullopt, 404)), missing},
        {std::make_exception_ptr(SubsonicGenericException(QStringLiteral("x"), 501)), missing},
        {std::make_exception_ptr(SubsonicGenericException(QStringLiteral("x"), std::nullopt, std::nullopt, 404)), missing},
        {std::make_exception_ptr(SubsonicGenericException(QStringLiteral("x"), 0)), offline},
        {std::make_exception_ptr(std::runtime_error("socket")), offline},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(radioLoadErrorText(error), text);
}

TEST(LibraryRadioPageTest, ColumnsAndSubtitles)
{
    // Tests both sides of each limit: 599 gives one column and 600 two, 863 still gives two and
    // 864 three.
    for (const auto& [width, columns] : {std::pair{863.0, 2}, {864.0, 3}, {600.0, 2}, {599.0, 1}})
        EXPECT_EQ(radioSectionColumns(width), columns) << width;
    // The subtitle is the host of the stream address, replaced while the station plays. An address
    // without a host gives no subtitle at all, not an empty one.
    EXPECT_EQ(radioStationSubtitle(station("1", "A"), false), QStringLiteral("radio.example"));
    EXPECT_EQ(radioStationSubtitle(station("1", "A"), true), QStringLiteral("Now Playing"));
    EXPECT_EQ(radioStationSubtitle(station("1", "A", QStringLiteral("not a url")), false), std::nullopt);
}

TEST(LibraryRadioPageTest, SectionsAndEmptyStates)
{
    const QList<InternetRadioStation> device = {station("local:1", "Jazz Here")};
    const QList<InternetRadioStation> server = {station("s1", "Rock FM"), station("s2", "Jazz FM")};

    // The server section gets a heading only when a device section stands above it, so alone it
    // has none.
    RadioSections onlyServer = buildRadioSections({}, server, {});
    EXPECT_EQ(onlyServer.server.size(), 2);
    EXPECT_EQ(onlyServer.serverTitle, QString());

    // The query filters both lists and ignores case: "jazz" keeps "Jazz Here" and "Jazz FM" and
    // drops "Rock FM", leaving one station in each section.
    RadioSections both = buildRadioSections(device, server, QStringLiteral("jazz"));
    EXPECT_EQ(both.device.size(), 1);
    EXPECT_EQ(both.server.size(), 1);
    EXPECT_EQ(both.serverTitle, QStringLiteral("On Your Server"));

    struct Case {
        const char* what;
        QList<InternetRadioStation> device;
        // No value means the server list has not arrived, while an empty list means it arrived
        // with nothing in it. The two lead to different empty states.
        std::optional<QList<InternetRadioStation>> server;
        QString query;
        RadioSections::Empty empty;
        QString title;
    };
    // "No match" is used only when there was something to filter. With no stations at all, the
    // query "polka" still gives the plain "No Radio Stations Found".
    const Case cases[] = {
        {"nothing anywhere", {}, QList<InternetRadioStation>{}, {}, RadioSections::Empty::noStations,
         "No Radio Stations Found"},
        {"not loaded yet", {}, std::nullopt, {}, RadioSections::Empty::loading, {}},
        {"no match", device, server, QStringLiteral("polka"), RadioSections::Empty::noMatches,
         "No Stations Match \u201Cpolka\u201D"},
        {"a query with nothing to filter", {}, QList<InternetRadioStation>{}, QStringLiteral("polka"),
         RadioSections::Empty::noStations, "No Radio Stations Found"},
    };
    for (const Case& c : cases) {
        const RadioSections sections = buildRadioSections(c.device, c.server, c.query);
        EXPECT_EQ(sections.empty, c.empty) << c.what;
        EXPECT_EQ(sections.emptyTitle, c.title) << c.what;
    }
    // No server list together with an error is a failed load, not a pending one, so the error is
    // passed on beside the device's stations.
    const RadioSections failed = buildRadioSections(device, std::nullopt, {}, QStringLiteral("err"));
    EXPECT_EQ(failed.device.size(), 1) << "a failed server load keeps the device's stations";
    EXPECT_EQ(failed.loadError, QStringLiteral("err"));
}

// The arguments are the station being edited, whether it belongs to this device, whether the user
// is an administrator, and whether the server list has loaded. All three flags have to be true. A
// new station counts as one of this device.
TEST(RadioStationEditorTest, WhoIsOfferedTheServerSwitch)
{
    const auto existing = station("s1", "Server");
    EXPECT_TRUE(RadioStationEditor::serverSaveOffered(std::nullopt, true, true, true));
    EXPECT_FALSE(RadioStationEditor::serverSaveOffered(std::nullopt, true, false, true)) << "not an administrator";
    EXPECT_FALSE(RadioStationEditor::serverSaveOffered(std::nullopt, true, true, false)) << "the list never loaded";
    EXPECT_FALSE(RadioStationEditor::serverSaveOffered(existing, false, true, true)) << "a server station";
    EXPECT_TRUE(RadioStationEditor::serverSaveOffered(station("local:1", "Mine"), true, true, true));
}

// Gives the editor a real save path into the test database, so the tests can check the stored rows
// as well as the editor's state.
class RadioStationEditorDbTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        // The base class opens the database that the DAO below refers to, so it has to run first.
        DaoTest::SetUp();
        stations_ = std::make_unique<LocalRadioStationDao>(*db_);
        // The null first argument stands for having no server connection: device saves work, and a
        // save meant for the server fails.
        actions_ = std::make_unique<RadioStationActions>(nullptr, *stations_, [] {});
    }
    void TearDown() override
    {
        // Taken down in reverse order, because the actions refer to the DAO and the DAO to the
        // database.
        actions_.reset();
        stations_.reset();
        DaoTest::TearDown();
    }
    // The returned function reaches the actions through this fixture, so an editor using it must
    // not outlive the test.
    RadioStationEditor::Save save()
    {
        return [this](std::optional<InternetRadioStation> existing, QString home, bool isDevice, bool move, QString name,
                      QString stream) {
            return actions_->saveStation(std::move(existing), std::move(home), isDevice, move, std::move(name),
                                         std::move(stream));
        };
    }
    std::unique_ptr<LocalRadioStationDao> stations_;
    std::unique_ptr<RadioStationActions> actions_;
};

TEST_F(RadioStationEditorDbTest, FieldErrorsOneAtATime)
{
    const QString address = QStringLiteral("Enter a full address starting with http:// or https://.");
    struct Case {
        const char* name;
        const char* stream;
        const char* home;
        QString nameError;
        QString streamError;
        QString homeError;
    };
    const Case cases[] = {
        {"   ", "ftp://x", "", "Enter a name for this station.", {}, {}},
        {"Jazz", "radio.example/live", "", {}, address, {}},
        {"Jazz", "ftp://radio.example/live", "", {}, address, {}},
        {"Jazz", "http:///live", "", {}, address, {}},
        {"Jazz", "file:///etc/passwd", "", {}, address, {}},
        {"Jazz", "https://radio.example/live", "radio.example", {}, {}, address},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream);
        RadioStationEditor editor(std::nullopt, true, false, save());
        editor.setName(QString::fromUtf8(c.name));
        editor.setStreamUrl(QString::fromUtf8(c.stream));
        editor.setHomepage(QString::fromUtf8(c.home));
        // Rejected input gives an empty result, not an exception. The editor must be ready for
        // another try, and saveFailed stays off because that line is kept for saves that were
        // really attempted.
        EXPECT_EQ(runTask(editor.save()), std::nullopt);
        EXPECT_FALSE(editor.saving());
        EXPECT_EQ(editor.nameError(), c.nameError);
        EXPECT_EQ(editor.streamUrlError(), c.streamError);
        EXPECT_EQ(editor.homepageError(), c.homeError);
        EXPECT_FALSE(editor.saveFailed());
    }
    // Counted after all six rows, which shows that no rejected form reached the database.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM local_radio_stations")), 0);
}

TEST_F(RadioStationEditorDbTest, ANewStationWithoutTheSwitchStaysOnThisDevice)
{
    RadioStationEditor editor(std::nullopt, true, false, save());
    EXPECT_EQ(editor.title(), QStringLiteral("Add Station"));
    editor.setName(QStringLiteral("  Jazz  "));
    editor.setStreamUrl(QStringLiteral("https://radio.example/live"));
    // False is a success here: the station was saved, but not on the server.
    EXPECT_EQ(runTask(editor.save()), false);
    // The stored name has lost its outer spaces, and the "local:" prefix of the id marks it as a
    // device station.
    EXPECT_EQ(texts(QStringLiteral("SELECT name FROM local_radio_stations WHERE id LIKE 'local:%'")),
              QStringList{"Jazz"});
}

TEST_F(RadioStationEditorDbTest, OtherFailuresShowTheLineUntilTheNextEdit)
{
    // Saving on the server without a server connection.
    RadioStationEditor editor(std::nullopt, true, true, save());
    // The fields are valid and the switch is on, so the save gets past the field checks and fails
    // in the actions, which have no server. That gives the general failure line, not a field
    // error.
    editor.setSaveOnServer(true);
    editor.setName(QStringLiteral("Jazz"));
    editor.setStreamUrl(QStringLiteral("https://radio.example/live"));
    EXPECT_EQ(runTask(editor.save()), std::nullopt);
    EXPECT_TRUE(editor.saveFailed());
    // Any real change to the name takes the failure line away, before another save is tried.
    editor.setName(QStringLiteral("Jazz 2"));
    EXPECT_FALSE(editor.saveFailed());
}

} // namespace
} // namespace tarlo
