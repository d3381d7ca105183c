// The onboarding flow's state and its finish over a real database file:
// what each way of ending the flow leaves in the settings row.

#include "common/completer.h"
#include "database/daos/app_settings_dao.h"
#include "database/reopening_executor.h"
#include "database/tarlo_database.h"
#include "features/onboarding/onboarding_test_services.h"
#include "features/onboarding/presentation/onboarding_screen.h"
#include "providers/setup_highlights_provider.h"
#include "features/settings/data/app_settings_dao_store.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"
#include "support/task_runner.h"

#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace tarlo {
namespace {

using test::runTask;
using Row = QMap<QString, QString>;

// The path is a by-value parameter, so it lives in the coroutine frame for as long as the executor
// needs the task.
QCoro::Task<QString> fileAt(QString path)
{
    co_return path;
}

QCoro::Task<QString> appVersion()
{
    co_return QStringLiteral("1.5.4");
}

// Stands in for the pause before leaving and finishes at once, so no test has to wait for it.
QCoro::Task<void> noPause()
{
    co_return;
}

TEST(OnboardingFrameTest, WindowSizeAndKeyboardShapeTheFrame)
{
    // The frame is compact below 600 wide or below 700 high: 800 by 699 is compact, 600 by 700 is
    // not. An open keyboard, the inset of 300, hides the chrome in the compact frame and leaves
    // just the inset as bottom padding. The wide frame keeps its chrome and pads by 300 + 16 =
    // 316.
    const struct {
        double width, height, inset;
        bool compact, chrome;
        double maxWidth, top, bottom;
    } cases[] = {
        {599, 900, 0, true, true, 760, 20, 24},
        {800, 699, 0, true, true, 760, 20, 24},
        {600, 700, 0, false, true, 900, 20, 24},
        {599, 900, 300, true, false, 760, 0, 300},
        {1200, 900, 300, false, true, 900, 20, 316},
    };
    for (const auto& c : cases) {
        const OnboardingLayout layout = onboardingLayoutFor(c.width, c.height, c.inset);
        // A failed check does not stop the loop, so each message names the size and inset it
        // belongs to.
        const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height) + "+" + std::to_string(c.inset);
        EXPECT_EQ(layout.compact, c.compact) << label;
        EXPECT_EQ(layout.chromeVisible, c.chrome) << label;
        EXPECT_EQ(layout.maxContentWidth, c.maxWidth) << label;
        EXPECT_EQ(layout.topPadding, c.top) << label;
        EXPECT_EQ(layout.bottomPadding, c.bottom) << label;
    }

    // The limit itself does not count: 124 - 100 = 24 means nothing more below, 125 - 100 = 25
    // does.
    EXPECT_FALSE(onboardingStepHasMoreBelow(124, 100)) << "exactly 24 left";
    EXPECT_TRUE(onboardingStepHasMoreBelow(125, 100));
    // 120 is the smallest step area that shows the hint, as 119 fails below. Step 2 is left out
    // because it shows no hint at any of the heights tried, not even at 500.
    for (int step : {0, 1, 3}) {
        EXPECT_TRUE(onboardingScrollHintVisible(step, true, 0, 120)) << step;
    }
    EXPECT_FALSE(onboardingScrollHintVisible(2, true, 0, 500)) << "never on Queue and Downloads";
    EXPECT_FALSE(onboardingScrollHintVisible(0, true, 1, 500)) << "keyboard open";
    EXPECT_FALSE(onboardingScrollHintVisible(0, true, 0, 119)) << "step area too short";
    EXPECT_FALSE(onboardingScrollHintVisible(0, false, 0, 500));
}

// A screen over the default settings, with inert services: the steps only
// change values in memory.
std::unique_ptr<OnboardingScreenModel> stepScreen(AppSettingsModel::Changes stored = {})
{
    // The two flags are review and homeWarmup. Both are off, so this is a plain first run without
    // a warm-up.
    auto screen = std::make_unique<OnboardingScreenModel>(test::inertOnboardingServices(), false, false);
    screen->takeStoredSettings(AppSettingsModel::defaults().copyWith(stored), true, {});
    return screen;
}

TEST(OnboardingListeningStepTest, CouplingsBetweenTheSwitches)
{
    auto screen = stepScreen();
    screen->setListeningSwitch(OnboardingScreenModel::ListeningSwitch::crossfadeEnabled, true);
    EXPECT_TRUE(screen->listening().crossfadeDetailsVisible);
    // Gapless off takes crossfade with it, and gapless on again leaves it off.
    screen->setListeningSwitch(OnboardingScreenModel::ListeningSwitch::gaplessEnabled, false);
    // The crossfade row is hidden while gapless is off, and the value behind it is switched off as
    // well, so no hidden setting stays active.
    EXPECT_FALSE(screen->listening().crossfadeVisible);
    EXPECT_FALSE(screen->pendingSettings()->crossfadeEnabled());
    screen->setListeningSwitch(OnboardingScreenModel::ListeningSwitch::gaplessEnabled, true);
    EXPECT_TRUE(screen->listening().crossfadeVisible);
    EXPECT_FALSE(screen->pendingSettings()->crossfadeEnabled());
    // Crossfade on turns gapless on.
    screen->setListeningSwitch(OnboardingScreenModel::ListeningSwitch::gaplessEnabled, false);
    // Crossfade can be switched on through the model even while its row is hidden. It then pulls
    // gapless on, so crossfade without gapless does not arise from either direction.
    screen->setListeningSwitch(OnboardingScreenModel::ListeningSwitch::crossfadeEnabled, true);
    EXPECT_TRUE(screen->pendingSettings()->gaplessEnabled());

    // The liked queue depends on album queueing in the same way: switching the parent off clears
    // it, a try to switch it on meanwhile is ignored, and the parent's return does not bring it
    // back.
    screen->setListeningSwitch(OnboardingScreenModel::ListeningSwitch::albumQueueEnabled, false);
    EXPECT_FALSE(screen->pendingSettings()->likedQueueEnabled());
    EXPECT_EQ(screen->listening().likedQueueSubtitle,
              QStringLiteral("Enable album queueing to use this option."));
    screen->setListeningSwitch(OnboardingScreenModel::ListeningSwitch::likedQueueEnabled, true);
    EXPECT_FALSE(screen->pendingSettings()->likedQueueEnabled()) << "locked while album queueing is off";
    screen->setListeningSwitch(OnboardingScreenModel::ListeningSwitch::albumQueueEnabled, true);
    EXPECT_FALSE(screen->pendingSettings()->likedQueueEnabled()) << "stays off until turned on";
    EXPECT_EQ(screen->listening().likedQueueSubtitle,
              QStringLiteral("On the Liked page, start from the selected song."));
}

TEST(OnboardingListeningStepTest, SliderTypeAndChoices)
{
    auto screen = stepScreen();
    // The slider moves in fractions but whole seconds are stored: 4.6 is rounded to 5, not cut to
    // 4. The label says "second" for 1 and "seconds" for the others.
    const struct {
        double moved;
        qint64 stored;
        const char* label;
    } slider[] = {{1, 1, "Crossfade duration: 1 second"}, {12, 12, "Crossfade duration: 12 seconds"},
                  {4.6, 5, "Crossfade duration: 5 seconds"}};
    for (const auto& c : slider) {
        screen->setCrossfadeDuration(c.moved);
        EXPECT_EQ(screen->pendingSettings()->crossfadeDurationSeconds(), c.stored) << c.moved;
        EXPECT_EQ(screen->listening().crossfadeDurationLabel, QString::fromUtf8(c.label));
    }
    screen->chooseCrossfadeType(QStringLiteral("smart"));
    EXPECT_EQ(screen->listening().crossfadeNote,
              QStringLiteral("Smart avoids blending tracks from the same album."));
    // An empty QVariant means different things here. For the crossfade type it is no choice and
    // changes nothing, while for quality and format below it is the Server Default entry and
    // clears the value.
    screen->chooseCrossfadeType(QVariant());
    EXPECT_EQ(screen->pendingSettings()->crossfadeType(), QStringLiteral("smart")) << "a choice of none is ignored";

    screen->chooseQuality(OnboardingScreenModel::Network::wifi, 256);
    EXPECT_EQ(screen->pendingSettings()->wifiMaxBitRate(), std::optional<qint64>(256));
    screen->chooseQuality(OnboardingScreenModel::Network::wifi, QVariant());
    EXPECT_EQ(screen->pendingSettings()->wifiMaxBitRate(), std::nullopt) << "Server Default stores none, not 0";
    screen->chooseFormat(OnboardingScreenModel::Network::cellular, QVariant());
    EXPECT_EQ(screen->pendingSettings()->cellularFormat(), std::nullopt);
    screen->chooseFormat(OnboardingScreenModel::Network::wifi, QStringLiteral("aac"));
    EXPECT_EQ(screen->pendingSettings()->wifiFormat(), std::optional<QString>(QStringLiteral("aac")));

    // The drop-downs pick by place: the view shows the place of what is set,
    // and a place outside the list changes nothing.
    const auto& network = OnboardingScreenModel::Network::wifi;
    EXPECT_EQ(screen->listening().wifiFormatIndex, 2) << "aac";
    // Place 0 is Server Default, 1 is 320 and 2 is 256, so this stores 256 and the index shown
    // afterwards is again 2.
    screen->chooseQualityEntry(network, 2);
    EXPECT_EQ(screen->pendingSettings()->wifiMaxBitRate(), std::optional<qint64>(256));
    EXPECT_EQ(screen->listening().wifiQualityIndex, 2);
    screen->chooseQualityEntry(network, 0);
    EXPECT_EQ(screen->pendingSettings()->wifiMaxBitRate(), std::nullopt) << "Server Default";
    EXPECT_EQ(screen->listening().wifiQualityIndex, 0);
    // The format list is far shorter than 99 entries. The place is ignored, and "aac" from the
    // earlier choice stays.
    screen->chooseFormatEntry(network, 99);
    EXPECT_EQ(screen->pendingSettings()->wifiFormat(), std::optional<QString>(QStringLiteral("aac")));
    screen->chooseFormatEntry(OnboardingScreenModel::Network::cellular, 3);
    EXPECT_EQ(screen->pendingSettings()->cellularFormat(), std::optional<QString>(QStringLiteral("opus")));
    EXPECT_EQ(screen->listening().cellularFormatIndex, 3);
    screen->chooseCrossfadeTypeEntry(0);
    EXPECT_EQ(screen->pendingSettings()->crossfadeType(), QStringLiteral("normal"));
    EXPECT_EQ(screen->listening().crossfadeTypeIndex, 0);
    // -1 is what a Qt combo box reports when nothing is selected, so it must be ignored and not
    // used as a place in the list.
    screen->chooseCrossfadeTypeEntry(-1);
    EXPECT_EQ(screen->pendingSettings()->crossfadeType(), QStringLiteral("normal"));
}

TEST(OnboardingListeningStepTest, AStoredValueOutsideTheListsIsItsOwnEntry)
{
    // 192 is one of the usual rates, so nothing is added: Server Default and five rates make six
    // entries.
    const QList<OnboardingChoice> usual = onboardingQualityChoices(192);
    ASSERT_EQ(usual.size(), 6);
    EXPECT_EQ(usual.front(), (OnboardingChoice{QStringLiteral("Server Default"), QVariant()}));
    EXPECT_EQ(usual.at(1), (OnboardingChoice{QStringLiteral("320 kbps"), QVariant(qint64(320))}));
    // 160 is not in the usual list, so it is appended as a seventh entry. Without it the drop-down
    // would have no entry for the value that is set.
    const QList<OnboardingChoice> odd = onboardingQualityChoices(160);
    ASSERT_EQ(odd.size(), 7);
    EXPECT_EQ(odd.last(), (OnboardingChoice{QStringLiteral("160 kbps"), QVariant(qint64(160))}));
    EXPECT_EQ(onboardingFormatChoices(QStringLiteral("opus")).size(), 4);
    // The extra entry shows the name in capitals but keeps the stored spelling "flac" as its
    // value, so choosing it again changes nothing in the settings.
    const QList<OnboardingChoice> flac = onboardingFormatChoices(QStringLiteral("flac"));
    ASSERT_EQ(flac.size(), 5);
    EXPECT_EQ(flac.last(), (OnboardingChoice{QStringLiteral("FLAC"), QVariant(QStringLiteral("flac"))}));
}

TEST(OnboardingIntegrationsStepTest, LocksAndTexts)
{
    AppSettingsModel::Changes off;
    off.externalIntegrationsEnabled = false;
    auto screen = stepScreen(off);
    // With the master switch off each row is locked and gives the same reason, whatever its own
    // state is.
    for (const OnboardingIntegrationRow& row : screen->integrationRows()) {
        EXPECT_EQ(row.subtitle, QStringLiteral("Online services are off.")) << row.key.toStdString();
        EXPECT_FALSE(row.enabled);
    }
    EXPECT_FALSE(screen->lastFmPanelVisible());
    EXPECT_FALSE(screen->listenBrainzPanelVisible());

    // The pending master on: rows open, but the checks follow the stored
    // master, which is still off.
    screen->setStoredMaster(false);
    // Changes the pending settings and not the stored switch. The rows and panels follow the
    // pending value, while onlineServicesOff() goes on reporting the stored one.
    screen->setMaster(true);
    EXPECT_TRUE(screen->onlineServicesOff());
    // Keyed by service so that single rows can be looked up. value() on a missing key returns an
    // empty row, which the subtitle checks would catch.
    QMap<QString, OnboardingIntegrationRow> rows;
    for (const OnboardingIntegrationRow& row : screen->integrationRows()) {
        rows[row.key] = row;
    }
    EXPECT_EQ(rows.value("lastfm").subtitle, QStringLiteral("Needs a verified Last.fm API key."));
    EXPECT_FALSE(rows.value("lastfm").value);
    EXPECT_FALSE(rows.value("lastfm").enabled);
    EXPECT_TRUE(screen->lastFmPanelVisible());
    // ListenBrainz and Last.fm differ here: this row can be switched before there is a verified
    // token, while the Last.fm row stays locked until there is a key.
    EXPECT_TRUE(rows.value("listenbrainz").enabled) << "switchable without a verified token";
    EXPECT_EQ(rows.value("listenbrainz").subtitle,
              QStringLiteral("Sends your listens and likes to api.listenbrainz.org."));
    EXPECT_EQ(rows.value("updates").subtitle,
              QStringLiteral("Sends an app version check to downloads.quillmarsh.app."));

    // A key makes Last.fm verified: the row opens and is on.
    AppSettingsModel::Changes key;
    key.lastFmApiKey = QStringLiteral("k");
    screen->editPending(key);
    // The map holds copies made before the key was set, so it is filled again to see the new
    // state.
    rows.clear();
    for (const OnboardingIntegrationRow& row : screen->integrationRows()) {
        rows[row.key] = row;
    }
    EXPECT_TRUE(rows.value("lastfm").enabled);
    EXPECT_TRUE(rows.value("lastfm").value);
}

TEST(OnboardingIntegrationsStepTest, SwitchesKeepTheDisabledListSortedAndUnique)
{
    auto screen = stepScreen();
    const QString before = screen->pendingSettings()->disabledIntegrations();
    ASSERT_EQ(before, QStringLiteral("[]"));
    // Switched off in the order lrclib, deezer, deezer, and the list reads deezer, lrclib: it is
    // sorted and a repeated service is not added again.
    screen->setServiceEnabled(QStringLiteral("lrclib"), false);
    screen->setServiceEnabled(QStringLiteral("deezer"), false);
    screen->setServiceEnabled(QStringLiteral("deezer"), false);
    EXPECT_EQ(screen->pendingSettings()->disabledIntegrations(), QStringLiteral("[\"deezer\",\"lrclib\"]"));
    // The ListenBrainz panel follows the service's own switch too, not just the master.
    screen->setServiceEnabled(QStringLiteral("listenbrainz"), false);
    EXPECT_FALSE(screen->listenBrainzPanelVisible());
    screen->setServiceEnabled(QStringLiteral("listenbrainz"), true);
    EXPECT_TRUE(screen->listenBrainzPanelVisible());
    screen->setServiceEnabled(QStringLiteral("deezer"), true);
    screen->setServiceEnabled(QStringLiteral("lrclib"), true);
    // Compared as text with the value from the start: an emptied list must be written as "[]"
    // again, so that switching a service off and on leaves no difference to save.
    EXPECT_EQ(screen->pendingSettings()->disabledIntegrations(), before);
    // A locked row does not change.
    screen->setServiceEnabled(QStringLiteral("lastfm"), false);
    EXPECT_EQ(screen->pendingSettings()->disabledIntegrations(), QStringLiteral("[]"));
}

TEST(OnboardingLookStepTest, AccentAndCustomColours)
{
    auto screen = stepScreen();
    // Colours are ARGB numbers with full alpha. 0xFFFF0000 is 4294901760, too large for a signed
    // 32-bit integer, hence qint64.
    const qint64 red = 0xFFFF0000LL;
    const qint64 green = 0xFF00FF00LL;
    screen->saveCustomPreset(red);
    screen->saveCustomPreset(red);
    screen->saveCustomPreset(green);
    EXPECT_EQ(screen->customPresets(), (QList<qint64>{red, green})) << "the same colour twice keeps one";
    EXPECT_EQ(screen->pendingSettings()->colorSchemeSeed(), std::nullopt) << "saving does not choose it";

    // Deleting a preset touches the accent when they are the same colour: with red chosen,
    // deleting green leaves it and deleting red sets it back to none.
    screen->selectAccent(red);
    screen->deleteCustomPreset(green);
    EXPECT_EQ(screen->pendingSettings()->colorSchemeSeed(), std::optional<qint64>(red)) << "another one: accent stays";
    screen->deleteCustomPreset(red);
    EXPECT_EQ(screen->pendingSettings()->colorSchemeSeed(), std::nullopt) << "the current accent: cleared";
    EXPECT_TRUE(screen->customPresets().isEmpty());

    screen->selectAccent(green);
    // Here an empty QVariant is a real choice, the Default accent, so it clears the seed and is
    // not ignored.
    screen->selectAccent(QVariant());
    EXPECT_EQ(screen->pendingSettings()->colorSchemeSeed(), std::nullopt) << "Default clears the seed";
    EXPECT_TRUE(screen->look().accent.isNull());
}

TEST(OnboardingLookStepTest, PreviewThemeAndTheMoreOptionsGroup)
{
    // oledForAuto matters in system mode on a dark platform, where both values become true. In
    // dark and light mode it has no effect although it is on. The unknown name "sepia" ends up
    // with the same selection as "dark".
    const struct {
        const char* mode;
        bool oledForAuto;
        bool platformDark;
        OnboardingPreviewSelection expected;
    } previews[] = {
        {"system", true, true, {true, true}},  {"system", true, false, {false, false}},
        {"dark", true, true, {true, false}},   {"oled", false, false, {true, true}},
        {"light", true, true, {false, false}}, {"sepia", false, false, {true, false}},
    };
    for (const auto& c : previews) {
        AppSettingsModel::Changes look;
        look.themeMode = parseThemeMode(QString::fromLatin1(c.mode));
        look.oledForAuto = c.oledForAuto;
        EXPECT_EQ(onboardingPreviewSelection(AppSettingsModel::defaults().copyWith(look), c.platformDark), c.expected)
            << c.mode << c.oledForAuto << c.platformDark;
    }

    // The group starts open when a new highlight lies inside it and can be seen with the present
    // settings. OLED for auto needs the system mode and flat areas need flat surfaces on, while
    // corner style and colour tuning open it without such a condition. The album-art shade lies
    // outside the group and leaves it closed.
    const struct {
        const char* name;
        QSet<SetupHighlight> visit;
        const char* mode;
        bool flat;
        bool open;
    } groups[] = {
        {"nothing new", {}, "dark", false, false},
        {"OLED for auto, dark", {SetupHighlight::oledForAuto}, "dark", false, false},
        {"OLED for auto, system", {SetupHighlight::oledForAuto}, "system", false, true},
        {"flat areas, flat off", {SetupHighlight::flatAreas}, "dark", false, false},
        {"flat areas, flat on", {SetupHighlight::flatAreas}, "dark", true, true},
        {"corner style", {SetupHighlight::cornerStyle}, "dark", false, true},
        {"colour tuning", {SetupHighlight::colorTuning}, "dark", false, true},
        {"album-art shade is above the fold", {SetupHighlight::albumArtShade}, "dark", false, false},
    };
    for (const auto& c : groups) {
        AppSettingsModel::Changes look;
        look.themeMode = parseThemeMode(QString::fromLatin1(c.mode));
        look.flatSurfaces = c.flat;
        EXPECT_EQ(onboardingMoreAppearanceInitiallyOpen(c.visit, AppSettingsModel::defaults().copyWith(look)), c.open)
            << c.name;
    }

    // The visit keeps a highlight once seen pending.
    auto screen = stepScreen();
    screen->addVisitHighlights({SetupHighlight::cornerStyle});
    // A later empty set must not take away what this visit has already shown as new: the sets are
    // joined, not replaced.
    screen->addVisitHighlights({});
    EXPECT_TRUE(screen->highlightIsNew(SetupHighlight::cornerStyle));
    // The defaults are enough here, as a new corner style opens the group without depending on
    // another setting.
    EXPECT_TRUE(screen->moreAppearanceInitiallyOpen());
}

TEST(OnboardingWarmupTest, InactiveHiddenOrSuspendedStopsItForGood)
{
    // Each state gets its own screen, because a stopped warm-up cannot be started again on the
    // same one.
    for (Qt::ApplicationState stopping : {Qt::ApplicationInactive, Qt::ApplicationHidden, Qt::ApplicationSuspended}) {
        OnboardingSaveServices services = test::inertOnboardingServices();
        int starts = 0;
        // Counts how often a session is asked for. The counter is declared before the screen, so
        // the captured reference stays valid as long as the screen can call this.
        services.startHomeWarmup = [&starts] {
            ++starts;
            return HomeOnboardingWarmupSession(std::make_shared<HomeOnboardingWarmupRun>());
        };
        OnboardingScreenModel screen(services, false, true);
        screen.startHomeWarmup();
        ASSERT_TRUE(screen.warmupRunning());
        screen.onApplicationStateChanged(Qt::ApplicationActive);
        EXPECT_TRUE(screen.warmupRunning()) << "an active window keeps warming";
        screen.onApplicationStateChanged(stopping);
        EXPECT_FALSE(screen.warmupRunning());
        // Neither the return to the foreground nor an explicit start may ask for a new session, so
        // the counter stays at 1.
        screen.onApplicationStateChanged(Qt::ApplicationActive);
        screen.startHomeWarmup();
        EXPECT_FALSE(screen.warmupRunning()) << "a stopped warm-up stays stopped";
        EXPECT_EQ(starts, 1);
    }
    OnboardingSaveServices services = test::inertOnboardingServices();
    int starts = 0;
    services.startHomeWarmup = [&starts] {
        ++starts;
        return HomeOnboardingWarmupSession(std::make_shared<HomeOnboardingWarmupRun>());
    };
    // The last argument is homeWarmup. With it off startHomeWarmup() returns without calling the
    // service.
    OnboardingScreenModel plain(services, false, false);
    plain.startHomeWarmup();
    EXPECT_EQ(starts, 0) << "only with homeWarmup";
}

// Runs the flow over a real database file. Tests open a screen with openScreen(), edit the pending
// settings, run finish() and compare row() from before and after to see which columns were
// written. Each member refers to ones declared before it, so the order of the declarations is also
// the order in which they can safely be built and, reversed, destroyed.
class OnboardingScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ReopeningExecutor::Options options;
        const QString path = dir_.filePath(QStringLiteral("tarlo.sqlite"));
        options.resolveFile = [path] { return fileAt(path); };
        db_ = std::make_unique<TarloDatabase>(std::make_unique<ReopeningExecutor>(options));
        dao_ = std::make_unique<AppSettingsDao>(*db_);
        store_ = std::make_unique<AppSettingsDaoStore>(*dao_);
        credentials_ = std::make_unique<SecureCredentialStore>(std::make_unique<InMemoryCredentialBackend>());
        repository_ = std::make_unique<SettingsRepository>(*store_, *credentials_);
        highlights_ = std::make_unique<SetupHighlightsService>(*db_, appVersion);
        // The settings are read once before a test starts, so what the first read does to the row
        // does not show up as a change made by the flow.
        runTask(dao_->getSettings());
    }
    void TearDown() override
    {
        // The screen goes first because its services point to the database and the stores. In a
        // test that has already dropped it this does nothing.
        screen_.reset();
        runTask(db_->close());
    }

    // Every column but the write stamp, as SQL literals.
    Row row()
    {
        // The names come from the table itself, so a column added later is compared as well and an
        // unexpected write to it shows up without a change here.
        auto names = runTask(db_->select<QString>(QStringLiteral("SELECT name FROM pragma_table_info('app_settings') "
                                                                 "ORDER BY cid"),
                                                  {}, [](const Statement& s) { return s.columnText(0); }));
        Row values;
        for (const QString& name : names) {
            // The write stamp would differ after a save and appear in each list of changes, hiding
            // whether a real setting was written.
            if (name == QLatin1String("updated_at")) {
                continue;
            }
            // quote() keeps apart what plain text would merge: a missing value becomes NULL
            // without quotes, an empty text becomes ''. Expected values in the tests therefore
            // carry their own single quotes when the column holds text.
            const QString sql = QStringLiteral("SELECT quote(\"%1\") FROM app_settings WHERE id = 1").arg(name);
            values[name] = runTask(db_->select<QString>(sql, {}, [](const Statement& s) { return s.columnText(0); }))
                               .front();
        }
        return values;
    }

    static QStringList changedColumns(const Row& before, const Row& after)
    {
        QStringList changed;
        // QMap is walked in key order, so the result is sorted by column name and the expected
        // lists have to be written in that order.
        for (auto it = after.begin(); it != after.end(); ++it) {
            if (before.value(it.key()) != it.value()) {
                changed.append(it.key());
            }
        }
        return changed;
    }

    // An empty required means that it is not known yet whether onboarding is owed, and the screen
    // then stays uninitialised. Presets are the colours the screen takes as already stored.
    // Calling this again replaces the screen, and the database keeps what the previous one wrote.
    void openScreen(bool review, std::optional<bool> required = true, QList<qint64> presets = {})
    {
        // Starts from services that do nothing and puts in the real ones that the save needs, so
        // the file is really written while the other services stay inert.
        OnboardingSaveServices services = test::inertOnboardingServices();
        services.database = db_.get();
        services.repository = repository_.get();
        services.highlights = highlights_.get();
        services.completion = onboardingCompletionServiceFor(*db_);
        services.options.pauseBeforeLeaving = noPause;
        services.reloadPlayback = [this] { return reloadCall(); };
        screen_ = std::make_unique<OnboardingScreenModel>(services, review, false);
        // The settings come from the same repository that the save writes to, so the pending
        // values start equal to the stored ones and a difference later is an edit by the test.
        screen_->takeStoredSettings(runTask(repository_->loadSettings()), required, presets);
    }

    QTemporaryDir dir_;
    std::unique_ptr<TarloDatabase> db_;
    std::unique_ptr<AppSettingsDao> dao_;
    std::unique_ptr<AppSettingsDaoStore> store_;
    std::unique_ptr<SecureCredentialStore> credentials_;
    std::unique_ptr<SettingsRepository> repository_;
    std::unique_ptr<SetupHighlightsService> highlights_;
    std::unique_ptr<OnboardingScreenModel> screen_;
    int reloads_ = 0;
    // While set, a reload waits for it: a save stays in flight until the
    // test lets it go.
    std::optional<Completer<Unit>> reloadHold_;

private:
    QCoro::Task<void> reloadCall()
    {
        // Counted before the wait, so a reload that is being held already shows in the number.
        ++reloads_;
        if (reloadHold_) {
            // A copy shares its state with the original, so completing reloadHold_ also ends this
            // wait. It must be a copy because the test empties reloadHold_ while this coroutine
            // may still be using it.
            const Completer<Unit> hold = *reloadHold_;
            co_await hold.wait();
        }
    }
};

TEST_F(OnboardingScreenTest, StepsBackAndSkipMoveThroughTheFlow)
{
    // Settings without an answer from the gate are not enough. The second call below brings the
    // answer and the flow starts.
    openScreen(false, std::nullopt);
    EXPECT_FALSE(screen_->initialised()) << "waits for the gate";
    screen_->takeStoredSettings(runTask(repository_->loadSettings()), true, {});
    ASSERT_TRUE(screen_->initialised());
    EXPECT_EQ(screen_->title(), QStringLiteral("Make Tarlo Yours"));
    EXPECT_FALSE(screen_->backVisible());
    // True means that the caller should show the skip question, false that the step back has been
    // made here.
    EXPECT_TRUE(screen_->handleBack()) << "back on step 0 asks to skip";
    EXPECT_TRUE(screen_->skipMessage().contains(QStringLiteral("Before you start, choose which online services")));

    screen_->goForward();
    screen_->goForward();
    EXPECT_EQ(screen_->stepTitle(), QStringLiteral("Queue and Downloads"));
    EXPECT_FALSE(screen_->handleBack()) << "back on step 2 goes to step 1";
    EXPECT_EQ(screen_->step(), 1);
    EXPECT_EQ(screen_->primaryLabel(), QStringLiteral("Continue"));

    // Confirming the skip does not end the flow. It jumps from step 1 to the last step, index 3,
    // where the online services still have to be chosen, and there is no way back to the steps
    // between.
    screen_->confirmSkip();
    EXPECT_EQ(screen_->step(), 3);
    EXPECT_TRUE(screen_->integrationsOnly());
    // Steps are counted from 0 inside and from 1 in the text, so index 3 reads as step 4.
    EXPECT_EQ(screen_->progressText(), QStringLiteral("Step 4 of 4"));
    EXPECT_EQ(screen_->progressAccessibleText(), QStringLiteral("Customization step 4 of 4"));
    EXPECT_FALSE(screen_->backVisible());
    EXPECT_EQ(screen_->primaryLabel(), QStringLiteral("Finish"));
    EXPECT_TRUE(screen_->handleBack()) << "back reopens the skip dialog";
    // The question has another text now: the services are already on the screen, so it no longer
    // asks to choose them first.
    EXPECT_EQ(screen_->skipMessage(),
              QStringLiteral("Your current settings will be kept. You can reopen this from Settings at any time."));
}

TEST_F(OnboardingScreenTest, FinishWithNothingChangedWritesOnlyTheRecords)
{
    openScreen(false);
    // Taken after the screen is open, so the comparison covers the finish alone.
    const Row before = row();
    QSignalSpy left(screen_.get(), &OnboardingScreenModel::leave);
    runTask(screen_->finish(false));
    // These four columns record that the flow was seen. No preference column may appear, as a
    // finish without edits must not write settings back.
    EXPECT_EQ(changedColumns(before, row()),
              (QStringList{QStringLiteral("integrations_notice_dismissed"), QStringLiteral("onboarding_version"),
                           QStringLiteral("setup_highlights_seen"), QStringLiteral("setup_highlights_seen_release")}));
    EXPECT_EQ(reloads_, 1) << "the engine is still asked to reload";
    ASSERT_EQ(left.count(), 1);
    EXPECT_EQ(left.at(0).at(0).toString(), QStringLiteral("/"));
    EXPECT_FALSE(screen_->saving());
    EXPECT_TRUE(screen_->saveError().isEmpty());
}

TEST_F(OnboardingScreenTest, EachWayOfEndingWritesItsOwnShare)
{
    // The theme is edited in each case, so the table shows who may save it: a finish through all
    // steps does, while a skip and the integrations-only way leave it out. The reload follows the
    // same split. A skipped review writes nothing at all, whereas a skipped first run still
    // records that onboarding is done.
    const struct {
        const char* name;
        bool review;
        bool skipAtStep1;
        bool skipped;
        QStringList changed;
        int reloads;
        QString leaveTo;
    } cases[] = {
        {"first run, skipped on the last step", false, false, true,
         {"onboarding_version", "setup_highlights_seen", "setup_highlights_seen_release"}, 0, "/"},
        {"review, skipped on the last step", true, false, true, {}, 0, "/settings"},
        {"review, finished", true, false, false, {"integrations_notice_dismissed", "setup_highlights_seen_release"}, 1,
         "/settings"},
        {"integrations only, theme chosen before skipping", false, true, false,
         {"integrations_notice_dismissed", "onboarding_version", "setup_highlights_seen",
          "setup_highlights_seen_release"},
         0, "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so the records of the case before are cleared. The theme
        // goes back to dark, which makes the edit to light a real change each time.
        runTask(db_->execute(QStringLiteral(
            "UPDATE app_settings SET onboarding_version = 0, setup_highlights_seen = NULL, "
            "setup_highlights_seen_release = NULL, integrations_notice_dismissed = 0, theme_mode = 'dark'")));
        if (c.review) {
            // A review happens after onboarding was completed once. With the version already set,
            // the column must not show up among the changes.
            runTask(dao_->setOnboardingVersion());
        }
        reloads_ = 0;
        openScreen(c.review, !c.review);
        AppSettingsModel::Changes theme;
        theme.themeMode = ThemeMode::light;
        screen_->editPending(theme);
        // Confirming the skip at step 1 puts the screen in integrations-only mode. The other cases
        // walk to the last step, which takes three moves from step 0.
        if (c.skipAtStep1) {
            screen_->goForward();
            screen_->confirmSkip();
        } else {
            for (int i = 0; i < 3; ++i) {
                screen_->goForward();
            }
        }
        const Row before = row();
        QSignalSpy left(screen_.get(), &OnboardingScreenModel::leave);
        runTask(screen_->finish(c.skipped, screen_->integrationsOnly()));
        QStringList changed = changedColumns(before, row());
        // Takes the theme out where it has to be written. In the other cases it is left in the
        // list, so a theme saved by mistake makes the next comparison fail.
        if (!c.skipped && !c.skipAtStep1) {
            EXPECT_TRUE(changed.removeOne(QStringLiteral("theme_mode")));
        }
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(reloads_, c.reloads);
        ASSERT_EQ(left.count(), 1);
        EXPECT_EQ(left.at(0).at(0).toString(), c.leaveTo);
        EXPECT_EQ(left.at(0).at(1).toBool(), c.review) << "review pops back to the settings";
    }
}

TEST_F(OnboardingScreenTest, CustomColoursAreWrittenOnlyWhenTheListChanged)
{
    // The stored list and the one given to the screen are the same two colours, 0xFFFF0000 and
    // 0xFF00FF00, so the screen knows what counts as unchanged.
    runTask(dao_->setCustomColorPresets(QStringLiteral("[4294901760,4278255360]")));
    openScreen(false, true, {4294901760LL, 4278255360LL});
    screen_->setCustomPresets({4278255360LL});
    runTask(screen_->finish(false));
    // The inner quotes come from quote(): the column holds the text [4278255360].
    EXPECT_EQ(row().value("custom_color_presets"), QStringLiteral("'[4278255360]'"));

    // The first finish set the version, so it is put back to 0 for a second first run on the same
    // row.
    runTask(db_->execute(QStringLiteral("UPDATE app_settings SET onboarding_version = 0")));
    openScreen(false, true, {4278255360LL});
    screen_->setCustomPresets({});
    runTask(screen_->finish(false));
    // An emptied list would read '[]' here if it were stored as text. NULL without quotes shows
    // that the column itself was cleared.
    EXPECT_EQ(row().value("custom_color_presets"), QStringLiteral("NULL")) << "no colours left is none, not []";
}

TEST_F(OnboardingScreenTest, AFailedWriteKeepsTheGateOwedAndFinishCanRunAgain)
{
    openScreen(false);
    // Refuses updates that set onboarding_version and lets others through. It is created after the
    // screen is open, so it strikes during the finish.
    runTask(db_->execute(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF onboarding_version ON app_settings "
                                        "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QSignalSpy left(screen_.get(), &OnboardingScreenModel::leave);
    // Two presses while the first save runs: one save.
    reloadHold_ = Completer<Unit>();
    // Holds the first save inside the reload. The task starts running at the call, up to that
    // wait, which is why saving() is already true in the next line.
    auto first = screen_->finish(false);
    EXPECT_TRUE(screen_->saving());
    // Has to return at once. If this press started a save of its own it would wait for the same
    // hold, which is not released until the line below, and the test would hang.
    runTask(screen_->finish(false));
    reloadHold_->complete();
    // Emptied so that the retry further down does not use the hold again.
    reloadHold_.reset();
    runTask(std::move(first));
    EXPECT_EQ(reloads_, 1);
    EXPECT_EQ(screen_->saveError(), QStringLiteral("Could not save setup. Try again."));
    EXPECT_FALSE(screen_->saving());
    // The version stays 0, so onboarding is still owed and the user is asked again at the next
    // start instead of losing the setup.
    EXPECT_EQ(row().value("onboarding_version"), QStringLiteral("0"));
    EXPECT_EQ(left.count(), 0);

    runTask(db_->execute(QStringLiteral("DROP TRIGGER refuse")));
    // The same screen tries again: a failed save must clear its saving state and the old error,
    // and the leave signal comes now, once in total.
    runTask(screen_->finish(false));
    EXPECT_TRUE(screen_->saveError().isEmpty());
    EXPECT_EQ(row().value("onboarding_version"), QStringLiteral("1"));
    EXPECT_EQ(left.count(), 1);
}

TEST_F(OnboardingScreenTest, TheSaveRunsOnWhenTheScreenGoes)
{
    openScreen(false);
    // The save has been started but not awaited when the screen is destroyed. It therefore must
    // not touch the model after a wait. The database, repository and highlights service belong to
    // the fixture and are still there.
    auto save = screen_->finish(false);
    screen_.reset();
    runTask(std::move(save));
    EXPECT_EQ(row().value("onboarding_version"), QStringLiteral("1"));
}

} // namespace
} // namespace tarlo
