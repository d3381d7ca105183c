// Which setup highlights are pending, and what the service records, over a
// real database file.

#include "database/daos/app_settings_dao.h"
#include "database/reopening_executor.h"
#include "database/tarlo_database.h"
#include "providers/setup_highlights_provider.h"
#include "support/task_runner.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using H = SetupHighlight;

// The ten highlights that belong to release 1.5.0. The tests compare whole lists, so the order
// here must match the order in which pending highlights are returned.
const QList<H> kRelease150 = {H::colorStyle,   H::colorTuning,   H::appearanceLooks,      H::oledForAuto,
                              H::nightSchedule, H::flatSurfaces, H::flatAreas,            H::albumArtShade,
                              H::nowPlayingBackground, H::cornerStyle};

// Baseline input with the gate open: a known version, onboarding not required and settings
// available. The stored fields keep their defaults, so a test can change one field and attribute
// the result to it.
SetupHighlightInputs ready(const QString& version)
{
    return SetupHighlightInputs{.appVersion = version, .onboardingRequired = false, .settingsAvailable = true};
}

TEST(SetupHighlightsTest, TheApplicationVersionChoosesReleaseAndPendingSet)
{
    // Release highlights come first, then the two standalone ones, which are not tied to having
    // seen the release.
    const QList<H> all = kRelease150 + QList<H>{H::genresPage, H::loudnessPresets};
    // The release stays current through 1.6.9 and is gone at 1.7.0. Standalone highlights arrive
    // by patch version: 1.5.2 has genresPage but not yet loudnessPresets, so 11 are pending, while
    // 1.5.4 has all 12. A leading "v" and a "+7" suffix are ignored, but "1.5" without a patch
    // number yields no release.
    const struct {
        const char* version;
        std::optional<QString> release;
        QList<H> pending;
        bool card;
    } cases[] = {
        {"1.5.4", QStringLiteral("1.5.0"), all, true},
        {"1.5.2", QStringLiteral("1.5.0"), kRelease150 + QList<H>{H::genresPage}, true},
        {"1.4.9", std::nullopt, {}, false},
        {"1.6.9", QStringLiteral("1.5.0"), all, true},
        {"1.7.0", std::nullopt, {}, false},
        {"2.0.0", std::nullopt, {}, false},
        {"v1.5.4+7", QStringLiteral("1.5.0"), all, true},
        {"1.5", std::nullopt, {}, false},
    };
    for (const auto& c : cases) {
        const QString version = QString::fromLatin1(c.version);
        EXPECT_EQ(whatsNewReleaseFor(version), c.release) << c.version;
        EXPECT_EQ(pendingSetupHighlightsFor(ready(version)), c.pending) << c.version;
        EXPECT_EQ(setupHighlightsCardVisible(ready(version)), c.card) << c.version;
    }
}

TEST(SetupHighlightsTest, StoredFieldsAndTheGateNarrowThePendingSet)
{
    // Having seen 1.5.0 removes its ten highlights and leaves the two standalone ones, which
    // cannot show the card by themselves.
    SetupHighlightInputs seenRelease = ready(QStringLiteral("1.5.4"));
    seenRelease.seenRelease = QStringLiteral("1.5.0");
    EXPECT_EQ(pendingSetupHighlightsFor(seenRelease), (QList<H>{H::genresPage, H::loudnessPresets}));
    EXPECT_FALSE(setupHighlightsCardVisible(seenRelease)) << "only standalone ones are left";
    // Smart replay gain satisfies the condition on the loudnessPresets badge, so the checks below
    // depend only on the flag and the page.
    const SetupHighlightBadgeContext context{.themeMode = ThemeMode::dark, .replayGainMode = ReplayGainMode::smart};
    const QList<H> left = pendingSetupHighlightsFor(seenRelease);
    // A false third argument suppresses the badges even though highlights are pending. With true,
    // the page filter decides: interface and playback each match something that is left, themes
    // matches nothing.
    EXPECT_FALSE(hasNewSetupOptions(left, context, false));
    EXPECT_TRUE(hasNewSetupOptions(left, context, true, SetupHighlightPage::interface));
    EXPECT_TRUE(hasNewSetupOptions(left, context, true, SetupHighlightPage::playback));
    EXPECT_FALSE(hasNewSetupOptions(left, context, true, SetupHighlightPage::themes));

    SetupHighlightInputs garbled = ready(QStringLiteral("1.5.4"));
    garbled.seenRelease = QStringLiteral("soon");
    EXPECT_EQ(pendingSetupHighlightsFor(garbled).size(), 12) << "a release that does not parse counts as absent";

    SetupHighlightInputs seen = ready(QStringLiteral("1.5.4"));
    // Seen highlights are matched by stored name, which can differ from the enumerator:
    // albumArtShade is stored as "albumArtColoredShade".
    seen.seen = {QStringLiteral("albumArtColoredShade"), QStringLiteral("genresPage")};
    EXPECT_FALSE(pendingSetupHighlightsFor(seen).contains(H::albumArtShade));
    EXPECT_FALSE(pendingSetupHighlightsFor(seen).contains(H::genresPage));

    // A dismissal is compared by version order, not equality: 1.6.0 and 1.5.0 both hide the 1.5.0
    // card, 1.4.9 is older and leaves it visible, and "x" does not parse and counts as no
    // dismissal.
    const struct {
        const char* dismissed;
        bool card;
    } dismissals[] = {{"1.6.0", false}, {"1.5.0", false}, {"1.4.9", true}, {"x", true}};
    for (const auto& d : dismissals) {
        SetupHighlightInputs inputs = ready(QStringLiteral("1.5.4"));
        inputs.cardDismissedRelease = QString::fromLatin1(d.dismissed);
        EXPECT_EQ(setupHighlightsCardVisible(inputs), d.card) << d.dismissed;
    }

    // An unset value means it is not known whether onboarding is required, and it closes the gate
    // just as true does.
    for (const std::optional<bool> required : {std::optional<bool>(true), std::optional<bool>()}) {
        SetupHighlightInputs inputs = ready(QStringLiteral("1.5.4"));
        inputs.onboardingRequired = required;
        EXPECT_TRUE(pendingSetupHighlightsFor(inputs).isEmpty());
    }
    SetupHighlightInputs loading = ready(QStringLiteral("1.5.4"));
    loading.settingsAvailable = false;
    EXPECT_TRUE(pendingSetupHighlightsFor(loading).isEmpty());
    // Start again from the baseline so that the missing version is the only reason for the empty
    // result.
    loading = ready(QStringLiteral("1.5.4"));
    loading.appVersion.reset();
    EXPECT_TRUE(pendingSetupHighlightsFor(loading).isEmpty());
}

TEST(SetupHighlightsTest, BadgeConditionsApplyToBadgesOnly)
{
    // The highlight lists are passed in directly, so only the badge context varies. Without a page
    // argument, a match on any page counts.
    const QList<H> oledOnly = {H::oledForAuto};
    EXPECT_FALSE(hasNewSetupOptions(oledOnly, {.themeMode = ThemeMode::dark}, true, SetupHighlightPage::themes));
    EXPECT_TRUE(hasNewSetupOptions(oledOnly, {.themeMode = ThemeMode::system}, true));
    EXPECT_FALSE(hasNewSetupOptions({H::flatAreas}, {.flatSurfaces = false}, true));
    EXPECT_TRUE(hasNewSetupOptions({H::flatAreas}, {.flatSurfaces = true}, true));
    EXPECT_FALSE(hasNewSetupOptions({H::loudnessPresets}, {.replayGainMode = ReplayGainMode::off}, true));
    EXPECT_TRUE(hasNewSetupOptions({H::loudnessPresets}, {.replayGainMode = ReplayGainMode::track}, true));
}

// Takes the path by value so that the coroutine frame owns its copy and does not depend on the
// caller's string.
QCoro::Task<QString> fileAt(QString path)
{
    co_return path;
}

QCoro::Task<QString> versionText(QString version)
{
    co_return version;
}

class SetupHighlightsServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ReopeningExecutor::Options options;
        const QString path = dir_.filePath(QStringLiteral("tarlo.sqlite"));
        options.resolveFile = [path] { return fileAt(path); };
        db_ = std::make_unique<TarloDatabase>(std::make_unique<ReopeningExecutor>(options));
        runTask(AppSettingsDao(*db_).getSettings());
    }
    void TearDown() override { runTask(db_->close()); }

    // The lambda captures the version by value because the service may ask for it after this
    // function has returned.
    SetupHighlightsService service(const QString& version)
    {
        return SetupHighlightsService(*db_, [version] { return versionText(version); });
    }
    // Reads the settings again on each call, so expectations see what reached the database and not
    // state held by a service.
    AppSettingsDao::Row row() { return *runTask(AppSettingsDao(*db_).getSettings()); }

    // Declared before the database so that it is destroyed after it; the directory must outlive
    // the file in use.
    QTemporaryDir dir_;
    std::unique_ptr<TarloDatabase> db_;
};

TEST_F(SetupHighlightsServiceTest, RecordsOnlyWhatCanBePendingForTheVersion)
{
    SetupHighlightsService current = service(QStringLiteral("1.5.4"));
    runTask(current.markHighlightSeen(H::albumArtShade));
    runTask(current.markHighlightSeen(H::albumArtShade));
    EXPECT_EQ(row().setupHighlightsSeen, QStringLiteral("[\"albumArtColoredShade\"]")) << "recorded once";

    // Expired, or standalone and not yet released: nothing is written.
    runTask(service(QStringLiteral("1.7.0")).markHighlightSeen(H::colorStyle));
    // loudnessPresets is not yet available at 1.5.2, so marking it there must not hide it in
    // advance from a later version.
    runTask(service(QStringLiteral("1.5.2")).markHighlightSeen(H::loudnessPresets));
    runTask(service(QStringLiteral("1.7.0")).markWhatsNewReleaseSeen());
    EXPECT_EQ(row().setupHighlightsSeen, QStringLiteral("[\"albumArtColoredShade\"]"));
    EXPECT_EQ(row().setupHighlightsSeenRelease, std::nullopt);

    // Dismissing the card writes only its own field; the release stays unseen, so its highlights
    // can still be pending.
    runTask(current.dismissCard());
    EXPECT_EQ(row().setupCardDismissedRelease, QStringLiteral("1.5.0"));
    EXPECT_EQ(row().setupHighlightsSeenRelease, std::nullopt);
}

TEST_F(SetupHighlightsServiceTest, TheOnboardingFinishMarksTheReleaseAndOptionallyTheStandaloneOnes)
{
    runTask(service(QStringLiteral("1.5.4")).markSetupSeen(false));
    EXPECT_EQ(row().setupHighlightsSeenRelease, QStringLiteral("1.5.0"));
    // Accepts either an unset field or an empty list, since both mean that no single highlight was
    // recorded.
    EXPECT_EQ(row().setupHighlightsSeen.value_or(QStringLiteral("[]")), QStringLiteral("[]"));
    // A second service over the same database adds both standalone names, in the order the pending
    // list gives them.
    runTask(service(QStringLiteral("1.5.4")).markSetupSeen(true));
    EXPECT_EQ(row().setupHighlightsSeen, QStringLiteral("[\"genresPage\",\"loudnessPresets\"]"));
}

} // namespace
} // namespace tarlo
