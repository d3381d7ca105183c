// Appearance, schedule and preference cells over a real settings row.

#include "common/completer.h"
#include "database/daos/app_settings_dao.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"
#include "features/settings/domain/app_settings.h"
#include "providers/app_graph.h"
#include "providers/appearance_cells.h"
#include "providers/preference_cells.h"
#include "../features/server/fake_reachability_inputs.h"
#include "../features/settings/in_memory_app_settings_store.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// Reports one fixed ethernet connection rather than an empty list, so what a graph makes of its
// network does not depend on the machine running the tests.
class NoConnections : public NetworkConnectionReader {
public:
    ConnectionList connections() const override { return QList<ConnectionKind>{ConnectionKind::ethernet}; }
};

// A settings store whose first read never answers.
class SilentStore : public test::InMemoryAppSettingsStore {
public:
    QCoro::Task<std::optional<SettingsRow>> getSettings() override
    {
        // The wait runs on a copy kept in the coroutine frame, so the suspended read does not go
        // back to the store's own member.
        const Completer<Unit> never = never_;
        co_await never.wait();
        co_return std::nullopt;
    }
    // Nothing here completes it, so a reader of the settings stays suspended and the cells keep
    // what they hold before a first snapshot.
    Completer<Unit> never_;
};

// The date is fixed and only the time of day varies. Local time matters because the schedules are
// stored as minutes of the local day.
QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 3, 10), QTime(hour, minute, second), Qt::LocalTime);
}

// Runs a whole graph on a fresh home with a clock and timers the test controls. The two are
// independent: setting the clock fires no timer, and advancing the timers leaves the clock where
// it was.
struct AppearanceFixture {
    AppearanceFixture()
    {
        AppGraphOverrides overrides;
        overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
        overrides.connectivity = &connections;
        overrides.timers = timers;
        // Reads the member at each call, so a test changes the time by assigning it. The capture
        // ties the graph to this fixture's address.
        overrides.clock = [this] { return clock; };
        graph = std::make_unique<AppGraph>(overrides);
        // Waits for the first snapshot so that a test starts from the stored row and not from the
        // values held before loading. A constructor cannot use the ASSERT macros, so a timeout is
        // recorded and the test goes on.
        EXPECT_TRUE(waitUntil([&] { return graph->appSettings().hasModel(); }));
        dao = std::make_unique<AppSettingsDao>(graph->database());
    }
    // Disposal is asynchronous and must run to its end while the members it may use still exist;
    // they are destroyed only after this body.
    ~AppearanceFixture() { runTask(graph->dispose()); }

    // Writes through the DAO and waits until the settings cell holds the
    // new snapshot.
    template <typename Write>
    void write(Write&& write)
    {
        int reads = 0;
        // Counts every change signal of the settings cell, including those the write itself may
        // cause.
        const auto counting = QObject::connect(&graph->appSettings(), &StateCell::changed, [&reads] { ++reads; });
        runTask(write(*dao));
        // A read of its own after the last write: older reads are dropped.
        const int before = reads;
        graph->appSettings().refresh();
        EXPECT_TRUE(waitUntil([&] { return reads > before; }));
        // The lambda holds a reference to a local counter, so a connection left in place would
        // write to a dead stack variable on the next change.
        QObject::disconnect(counting);
    }

    // Members are destroyed in reverse order: the DAO goes before the graph whose database it
    // uses, and the graph before the connections and the home directory it was started on.
    test::FreshHome home;
    NoConnections connections;
    std::shared_ptr<test::FakeTimerSource> timers = std::make_shared<test::FakeTimerSource>(at(12, 0));
    QDateTime clock = at(12, 0);
    std::unique_ptr<AppGraph> graph;
    std::unique_ptr<AppSettingsDao> dao;
};

TEST(AppearanceCellsTest, BeforeTheFirstSnapshotEachCellHoldsItsDefault)
{
    test::FreshHome home;
    NoConnections connections;
    // Store, credentials and repository are declared before the graph because it is handed a
    // pointer to the repository, and so they outlive it.
    SilentStore store;
    SecureCredentialStore credentials(std::make_unique<InMemoryCredentialBackend>());
    SettingsRepository repository(store, credentials);
    AppGraphOverrides overrides;
    overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
    overrides.connectivity = &connections;
    overrides.settingsRepository = &repository;
    AppGraph graph(overrides);
    AppearanceCells& a = graph.appearance();
    EXPECT_EQ(a.themeMode().value(), ThemeMode::dark);
    EXPECT_EQ(a.effectiveDark().value(), std::nullopt);
    EXPECT_EQ(a.colorStyle().value(), TarloColorStyle::neutral);
    EXPECT_EQ(a.density().value(), TarloDensity::comfortable);
    EXPECT_EQ(a.flatAreas().value(), FlatAreas{});
    // The comparison with a default-constructed value would also pass if all three flags were off,
    // so this pins them to on.
    EXPECT_TRUE(a.flatAreas().value().surfaces && a.flatAreas().value().nowPlaying && a.flatAreas().value().artworkText);
    EXPECT_EQ(a.colorTuning().value(), ColorTuning{});
    EXPECT_EQ(a.colorTuning().value().controls(), TarloControlColor::accent);
    EXPECT_EQ(a.coverArtShape().value(), QStringLiteral("square"));
    EXPECT_EQ(a.artworkShape(ArtworkShapeRole::nowPlaying).value(), QStringLiteral("rounded"));
    EXPECT_EQ(a.artworkShape(ArtworkShapeRole::artist).value(), QStringLiteral("circle"));
    EXPECT_EQ(debugText(ArtworkShapeRole::nowPlaying), QStringLiteral("ArtworkShapeRole.nowPlaying"));
    EXPECT_TRUE(a.keepTitleVersionVisible().value());
    EXPECT_EQ(a.gridArtworkSize().value(), GridArtworkSize::auto_);
    PreferenceCells& p = graph.preferences();
    EXPECT_EQ(p.desktopNavbarStyle().value(), QStringLiteral("compact"));
    EXPECT_EQ(p.homeRecommendationsInterval().value(), 8);
    EXPECT_FALSE(p.homeRecommendationsAutoAdvance().value());
    EXPECT_EQ(p.libraryPageOrder().value().size(), 7);
    // Disposal has to finish although the settings read is still suspended.
    runTask(graph.dispose());
}

TEST(AppearanceCellsTest, StoredValuesAreReadThroughTheirRules)
{
    AppearanceFixture f;
    AppearanceCells& a = f.graph->appearance();
    // A coroutine cannot have its return type deduced, so a lambda with several awaits names it.
    // The writes run one after another, and the cells are checked only after the refresh that
    // follows the last.
    f.write([](AppSettingsDao& dao) -> QCoro::Task<void> {
        co_await dao.setCoverArtShape(QStringLiteral("circle"));
        co_await dao.setNowPlayingArtShape(QStringLiteral("circle"));
        co_await dao.setAlbumArtShade(false);
        co_await dao.setAlbumArtColoredShade(true);
        // Named first: a braced temporary inside co_await is destroyed twice by g++ 12.
        ColorTuningColumns tuning{9, -9, 9, -1, 7, QStringLiteral("white")};
        co_await dao.setColorTuning(std::move(tuning));
        co_await dao.setCustomColorPresets(QStringLiteral("[4294967295, 0]"));
    });
    // The same stored word is judged per role: a circle is not accepted for cover art and falls
    // back to rounded, but is kept for the now playing artwork.
    EXPECT_EQ(a.coverArtShape().value(), QStringLiteral("rounded"));
    EXPECT_EQ(a.nowPlayingArtShape().value(), QStringLiteral("circle"));
    EXPECT_EQ(a.albumTitleShadeMode().value(), AlbumTitleShade::classic);
    const ColorTuning tuning = a.colorTuning().value();
    // Out-of-range numbers are clamped, not replaced by defaults: 9 becomes 5 and -9 becomes -5,
    // while a tint of -1 stops at 0 and one of 7 at 5.
    EXPECT_EQ(tuning.vividness(), 5);
    EXPECT_EQ(tuning.lightDepth(), -5);
    EXPECT_EQ(tuning.darkDepth(), 5);
    EXPECT_EQ(tuning.lightTint(), 0);
    EXPECT_EQ(tuning.darkTint(), 5);
    EXPECT_EQ(tuning.controls(), TarloControlColor::white);
    // Only the exact stored name turns the controls white.
    EXPECT_EQ(ColorTuning::fromSettings(
                  AppSettingsModel::fromRow(SettingsRow{}.with(QStringLiteral("control_color"), QStringLiteral("White"))))
                  .controls(),
              TarloControlColor::accent);
    // 4294967295 is the largest unsigned 32-bit value and the highest one accepted, which is why
    // the list holds 64-bit integers.
    EXPECT_EQ(a.customColorPresets().value(), (QList<qint64>{4294967295LL, 0}));

    // One value too large by one, a fraction, an object instead of an array and text that does not
    // parse. Each empties the list, and the first round also shows that the two valid presets
    // stored before are not kept.
    for (const QString& bad : {QStringLiteral("[4294967296]"), QStringLiteral("[1.5]"), QStringLiteral("{}"),
                               QStringLiteral("not json")}) {
        f.write([bad](AppSettingsDao& dao) { return dao.setCustomColorPresets(bad); });
        EXPECT_TRUE(a.customColorPresets().value().isEmpty()) << bad.toStdString();
    }

    // A preview wins while it is set, whatever is saved meanwhile.
    const ColorTuning preview(2, 1, 1, 3, 3, TarloControlColor::white);
    a.colorTuningPreview().setValue(preview);
    f.write([](AppSettingsDao& dao) { return dao.setColorTuning(ColorTuningColumns{}); });
    EXPECT_EQ(a.effectiveColorTuning().value(), preview);
    a.colorTuningPreview().setValue(std::nullopt);
    // Clearing the preview uncovers the default tuning saved while it was set, not the clamped
    // values from the start of the test.
    EXPECT_EQ(a.effectiveColorTuning().value(), ColorTuning{});
}

TEST(AppearanceCellsTest, ScheduledDarkModeFollowsTheClockAndArmsItsTimer)
{
    AppearanceFixture f;
    AppearanceCells& a = f.graph->appearance();
    EXPECT_EQ(a.effectiveDark().value(), std::nullopt) << "theme mode dark: the mode decides";
    EXPECT_FALSE(a.darkTimerArmed());
    f.write([](AppSettingsDao& dao) -> QCoro::Task<void> {
        co_await dao.setThemeMode(QStringLiteral("system"));
        // Minutes since midnight: 1200 is 20:00 and 420 is 07:00, so the dark span runs across
        // midnight.
        co_await dao.setNightSchedule(QStringLiteral("schedule"), 1200, 420);
    });
    struct Case {
        QDateTime time;
        bool dark;
        std::chrono::milliseconds delay;
    };
    // The start belongs to the dark span and the end does not. The delay is the time to the next
    // edge, capped at 900 s: at 06:59 it is 60 s, but at 20:00 the edge is eleven hours away and
    // the cap applies.
    const Case cases[] = {
        {at(20, 0), true, 900s},   {at(6, 59), true, 60s}, {at(7, 0), false, 900s},
        {at(19, 59), false, 60s},  {at(19, 59, 30), false, 30s}, {at(12, 0), false, 900s},
    };
    for (const Case& c : cases) {
        f.clock = c.time;
        // Assigning the clock notifies nobody; this call makes the cell read the time again and
        // arm its timer anew.
        a.applicationResumed(false);
        SCOPED_TRACE(c.time.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(a.effectiveDark().value(), c.dark);
        EXPECT_EQ(a.darkTimerDelay(), c.delay);
    }
    // The timer fires at the edge and the cell reads the time again.
    f.clock = at(19, 59, 30);
    a.applicationResumed(false);
    // The clock has to move before the timers do. In the other order the timer would fire while
    // the clock still read 19:59:30, and the cell would stay light.
    f.clock = at(20, 0);
    f.timers->advance(30s);
    EXPECT_EQ(a.effectiveDark().value(), true);

    // The device source follows the platform, reported through the hook.
    f.write([](AppSettingsDao& dao) { return dao.setNightSchedule(QStringLiteral("device"), 1200, 420); });
    // The clock still reads 20:00, inside the stored span, so a light result shows that the hours
    // are ignored for this source. With no edge to wait for, no timer is armed.
    EXPECT_EQ(a.effectiveDark().value(), false);
    EXPECT_FALSE(a.darkTimerArmed());
    a.platformBrightnessChanged(true);
    EXPECT_EQ(a.effectiveDark().value(), true);
}

TEST(AppearanceCellsTest, TheNightScheduleSetsTheNightStyleInAnyThemeMode)
{
    AppearanceFixture f;
    AppearanceCells& a = f.graph->appearance();
    f.write([](AppSettingsDao& dao) -> QCoro::Task<void> {
        co_await dao.setColorStyle(QStringLiteral("pastel"));
        // 1320 is 22:00 and 420 is 07:00. The theme mode is left at its default, so the style
        // follows this schedule without the system mode.
        co_await dao.updateNightSchedule(true, 1320, 420);
    });
    for (const auto& [time, style] : {std::pair{at(22, 0), TarloColorStyle::night}, {at(6, 59), TarloColorStyle::night},
                                      {at(7, 0), TarloColorStyle::pastel}, {at(21, 59), TarloColorStyle::pastel}}) {
        f.clock = time;
        a.applicationResumed(false);
        EXPECT_EQ(a.effectiveColorStyle().value(), style) << time.toString(Qt::ISODate).toStdString();
        // Armed on both sides of the span, since either state has a next edge to wait for.
        EXPECT_TRUE(a.styleTimerArmed());
    }
    f.write([](AppSettingsDao& dao) { return dao.updateNightSchedule(false, 1320, 420); });
    // 23:00 lies inside 22:00 to 07:00, so the pastel style here comes from the switch and not
    // from the hour.
    f.clock = at(23, 0);
    a.applicationResumed(false);
    EXPECT_EQ(a.effectiveColorStyle().value(), TarloColorStyle::pastel);
    EXPECT_FALSE(a.styleTimerArmed()) << "no timer while the schedule is off";
    // Both ends are 10:00 and the clock still reads 23:00. Treated as a span across midnight, this
    // would cover the whole day and give the night style.
    f.write([](AppSettingsDao& dao) { return dao.updateNightSchedule(true, 600, 600); });
    EXPECT_EQ(a.effectiveColorStyle().value(), TarloColorStyle::pastel) << "start equal to end is never active";
}

TEST(PreferenceCellsTest, LibraryPageOrderAndTheOtherRules)
{
    using S = LibrarySection;
    // Unknown names and repeats are dropped, and every result holds all seven sections. A missing
    // liked follows albums and a missing genres follows artists; the rest go to the end in default
    // order. So radio, artists, albums gains genres after artists, liked after albums, then
    // playlists and downloaded.
    const std::pair<std::optional<QStringList>, QList<S>> orders[] = {
        {std::nullopt, {S::albums, S::liked, S::artists, S::genres, S::playlists, S::radio, S::downloaded}},
        {QStringList{"radio", "artists", "albums", "!downloaded"},
         {S::radio, S::artists, S::genres, S::albums, S::liked, S::playlists, S::downloaded}},
        {QStringList{"genres", "albums", "albums", "shelves"},
         {S::genres, S::albums, S::liked, S::artists, S::playlists, S::radio, S::downloaded}},
        {QStringList{"artists", "albums"}, {S::artists, S::genres, S::albums, S::liked, S::playlists, S::radio, S::downloaded}},
        {QStringList{"albums"}, {S::albums, S::liked, S::artists, S::genres, S::playlists, S::radio, S::downloaded}},
    };
    for (const auto& [stored, expected] : orders) {
        EXPECT_EQ(libraryPageOrderOf(stored), expected) << stored.value_or(QStringList{"<none>"}).join(',').toStdString();
    }
    // The exclamation mark hides the page only; the order above still lists the section.
    EXPECT_FALSE(showsDownloadedPage(QStringList{"albums", "!downloaded"}));
    EXPECT_TRUE(showsDownloadedPage(std::nullopt));
    // Intervals of 3, 5, 8 and 12 are kept and others become 8. This is a fixed fallback, not
    // rounding: 0 gives 8 although 3 is nearer.
    for (const auto& [seconds, interval] : {std::pair{3, 3}, {5, 5}, {8, 8}, {12, 12}, {10, 8}, {0, 8}}) {
        EXPECT_EQ(homeRecommendationsIntervalOf(seconds), interval);
    }
    EXPECT_EQ(desktopNavbarStyleOf(QStringLiteral("icons")), QStringLiteral("icons"));
    EXPECT_EQ(desktopNavbarStyleOf(QStringLiteral("Icons")), QStringLiteral("compact"));
    EXPECT_EQ(desktopNavbarStyleOf(QStringLiteral("comfortable")), QStringLiteral("comfortable"));
}

TEST(PreferenceCellsTest, VisibleSectionsFollowTheStoredOrderAndSwitches)
{
    AppearanceFixture f;
    PreferenceCells& p = f.graph->preferences();
    f.write([](AppSettingsDao& dao) {
        return dao.setLibraryPageOrder(QStringLiteral(R"(["radio","artists","albums","!downloaded"])"));
    });
    using S = LibrarySection;
    // Downloaded is the one section left out, because of its mark in the stored order.
    EXPECT_EQ(p.visibleLibrarySections().value(),
              (QList<S>{S::radio, S::artists, S::genres, S::albums, S::liked, S::playlists}));
    f.write([](AppSettingsDao& dao) -> QCoro::Task<void> {
        co_await dao.setShowAlbumsPage(false);
        co_await dao.setShowLikedPage(false);
        co_await dao.setShowArtistsPage(false);
        co_await dao.setShowGenresPage(false);
        co_await dao.setShowPlaylistsPage(false);
        co_await dao.setShowRadioPage(false);
    });
    // The six switches cover the other sections, and downloaded stays hidden by the mark from the
    // first write, so an empty list is a valid result.
    EXPECT_TRUE(p.visibleLibrarySections().value().isEmpty());
    // The filters are not stored and start off.
    EXPECT_FALSE(p.downloadedOnlyFilter().value());
    p.downloadedOnlyFilter().setValue(true);
    EXPECT_TRUE(p.downloadedOnlyFilter().value());
}

TEST(PreferenceCellsTest, PreferredMixModeFromThePolicy)
{
    const auto settings = [](bool legacy, bool external) {
        return AppSettingsModel::fromRow(SettingsRow{}
                                             .with(QStringLiteral("legacy_instant_mix_enabled"), legacy ? 1 : 0)
                                             .with(QStringLiteral("external_integrations_enabled"), external ? 1 : 0));
    };
    // The legacy switch wins even when outside services are allowed and a key is present.
    EXPECT_EQ(preferredMixModeOf(settings(true, true), true), PreferredMixMode::legacyInstantMix);
    // Without a Last.fm key only Deezer can make the mix.
    EXPECT_EQ(preferredMixModeOf(settings(false, true), false), PreferredMixMode::sameVibesDeezer);
    // With outside services off the key does not help, and the mix falls back to the legacy mode
    // although its own switch is off.
    EXPECT_EQ(preferredMixModeOf(settings(false, false), true), PreferredMixMode::legacyInstantMix);
}

} // namespace
} // namespace tarlo
