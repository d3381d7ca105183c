// The release list compiled into the program and the operations the
// changelog screens read it through.

#include "common/app_constants.h"
#include "features/changelog/changelog_release.h"
#include "utils/semver.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using P = ChangelogPlatform;

const ChangelogVersion& release(const QString& version)
{
    static const ChangelogVersion none;
    for (const ChangelogVersion& r : changelogReleases()) {
        if (r.version == version) {
            return r;
        }
    }
    ADD_FAILURE() << "no release " << version.toStdString();
    return none;
}

ChangelogEntry entry(ChangelogEntryType type, QSet<P> platforms, QString text = QStringLiteral("x"))
{
    return {std::move(text), type, std::move(platforms)};
}

TEST(ChangelogReleasesTest, TheListIsNewestFirstAndStartsAtTheBuildVersion)
{
    const QList<ChangelogVersion>& releases = changelogReleases();
    ASSERT_EQ(releases.size(), 49);
    EXPECT_EQ(releases.front().version, AppConstants::releaseVersion()) << "one version source";
    for (int i = 1; i < releases.size(); ++i) {
        const auto newer = parseSemver(releases[i - 1].version);
        const auto older = parseSemver(releases[i].version);
        ASSERT_TRUE(newer && older) << releases[i].version.toStdString();
        EXPECT_GT(compareSemver(*newer, *older), 0) << releases[i].version.toStdString();
    }
    for (const ChangelogVersion& r : releases) {
        EXPECT_EQ(r.title.has_value(), r.coverAsset.has_value()) << r.version.toStdString();
    }

    const ChangelogVersion& newest = releases.front();
    ASSERT_EQ(newest.entries.size(), 5);
    EXPECT_EQ(newest.entries.last().platforms, QSet<P>{P::android});
    EXPECT_EQ(countFor(newest, P::linux), 4);
    EXPECT_EQ(newest.thanks.size(), 1);
    EXPECT_TRUE(newest.summary.has_value());
}

TEST(ChangelogReleasesTest, NamesDatesAndHighlights)
{
    EXPECT_EQ(displayName(release("1.5.0")), QStringLiteral("Tarlo 1.5"));
    EXPECT_EQ(displayName(release("1.2.10")), QStringLiteral("Tarlo 1.2.10"));
    EXPECT_EQ(displayTitle(release("1.5.0")), QStringLiteral("Zedadozad"));
    EXPECT_EQ(displayTitle(release("1.5.4")), QStringLiteral("Tarlo 1.5.4"));
    EXPECT_TRUE(isFeatureRelease(release("0.3.0")));
    EXPECT_FALSE(isFeatureRelease(release("1.5.4")));
    EXPECT_EQ(releaseDate(release("1.4.0")), QDate(2026, 10, 2));
    EXPECT_EQ(releaseDate(release("1.2.2")), std::nullopt);
    EXPECT_EQ(releaseDate(release("1.5.3")), std::nullopt);
    for (P platform : {P::android, P::linux}) {
        EXPECT_EQ(highlightsFor(release("1.5.0"), platform), release("1.5.0").highlights);
        EXPECT_TRUE(highlightsFor(release("1.1.0"), platform).isEmpty());
    }
    EXPECT_EQ(highlightsFor(release("1.4.0"), P::linux).size(), 5);

    for (const char* odd : {"1.5", "1.5.x", "1.5.4.1", "a.b.c", "1..4"}) {
        ChangelogVersion r;
        r.version = QString::fromLatin1(odd);
        EXPECT_FALSE(versionParts(r)) << odd;
        EXPECT_FALSE(isFeatureRelease(r)) << odd;
        EXPECT_EQ(displayVersion(r), r.version) << odd;
    }
}

TEST(ChangelogReleasesTest, BuiltHighlightsTakeTheFirstThreeFeaturesOfThePlatform)
{
    ChangelogVersion r;
    r.version = QStringLiteral("1.0.0");
    r.entries = {entry(ChangelogEntryType::fix, {}, QStringLiteral("fix")),
                 entry(ChangelogEntryType::newFeature, {P::android}, QStringLiteral("a")),
                 entry(ChangelogEntryType::newFeature, {}, QStringLiteral("b")),
                 entry(ChangelogEntryType::newFeature, {}, QStringLiteral("c")),
                 entry(ChangelogEntryType::newFeature, {}, QStringLiteral("d"))};
    QStringList linux;
    for (const ChangelogHighlight& h : highlightsFor(r, P::linux)) {
        EXPECT_EQ(h.icon, ChangelogHighlightIcon::sparkle);
        EXPECT_TRUE(h.description.isEmpty());
        linux.append(h.title);
    }
    EXPECT_EQ(linux, (QStringList{"b", "c", "d"}));
    EXPECT_EQ(highlightsFor(r, P::android).front().title, QStringLiteral("a"));
}

TEST(ChangelogReleasesTest, PlatformLabelsAndGroupOrder)
{
    const struct {
        QSet<P> platforms;
        std::optional<QString> label;
    } labels[] = {
        {{}, std::nullopt},
        {{P::linux, P::windows, P::macos}, QStringLiteral("Desktop")},
        {{P::windows, P::linux}, QStringLiteral("Windows and Linux")},
        {{P::macos, P::ios}, QStringLiteral("iOS and macOS")},
        {{P::android, P::ios, P::linux}, QStringLiteral("Android, iOS and Linux")},
        {{P::ios}, QStringLiteral("iOS")},
    };
    for (const auto& c : labels) {
        EXPECT_EQ(platformLabel(entry(ChangelogEntryType::fix, c.platforms)), c.label);
    }

    const QList<ChangelogEntry> entries = {
        entry(ChangelogEntryType::fix, {P::linux}, QStringLiteral("l")),
        entry(ChangelogEntryType::fix, {P::macos, P::windows, P::linux}, QStringLiteral("d1")),
        entry(ChangelogEntryType::fix, {}, QStringLiteral("all")),
        entry(ChangelogEntryType::fix, {P::ios}, QStringLiteral("i")),
        entry(ChangelogEntryType::fix, {P::android, P::ios}, QStringLiteral("ai")),
        entry(ChangelogEntryType::fix, {P::windows}, QStringLiteral("w")),
        entry(ChangelogEntryType::fix, {P::android}, QStringLiteral("a")),
        entry(ChangelogEntryType::fix, {P::linux, P::macos, P::windows}, QStringLiteral("d2")),
    };
    QStringList order;
    for (const auto& [label, group] : groupByPlatformLabel(entries)) {
        QStringList texts;
        for (const ChangelogEntry& e : group) {
            texts.append(e.text);
        }
        order.append(label + QLatin1Char(':') + texts.join(QLatin1Char(',')));
    }
    EXPECT_EQ(order, (QStringList{"Android:a", "Android and iOS:ai", "iOS:i", "Desktop:d1,d2", "Windows:w", "Linux:l"}));
    EXPECT_EQ(changelogDebugText(P::linux), QStringLiteral("ChangelogPlatform.linux"));
    EXPECT_EQ(changelogDebugText(ChangelogEntryType::fix), QStringLiteral("ChangelogEntryType.fix"));
    EXPECT_EQ(changelogDebugText(ChangelogHighlightIcon::sparkle), QStringLiteral("ChangelogHighlightIcon.sparkle"));
    EXPECT_EQ(changelogEntryTypeLabel(ChangelogEntryType::newFeature), QStringLiteral("New"));
}

TEST(ChangelogReleasesTest, AMalformedDataFileGivesNoReleases)
{
    EXPECT_TRUE(parseChangelogReleases("not json").isEmpty());
    EXPECT_TRUE(parseChangelogReleases(R"([{"version":"1.0.0","entries":[{"text":"x","type":"bogus"}]}])").isEmpty());
    EXPECT_EQ(parseChangelogReleases(R"([{"version":"1.0.0","entries":[]}])").size(), 1);
}

} // namespace
} // namespace tarlo
