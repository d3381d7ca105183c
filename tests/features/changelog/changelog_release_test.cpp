// The release list compiled into the program and the operations the
// changelog screens read it through.

#include "common/app_constants.h"
#include "features/changelog/changelog_release.h"
#include "utils/semver.h"

#include <QMap>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using P = ChangelogPlatform;

const ChangelogVersion& release(const QString& version)
{
    // An unknown version still needs something to refer to. The failure is recorded without
    // stopping the test, and the caller goes on with this empty release. A found release is
    // returned as a reference into the list, so the list has to outlive its use.
    static const ChangelogVersion none;
    for (const ChangelogVersion& r : changelogReleases()) {
        if (r.version == version) {
            return r;
        }
    }
    ADD_FAILURE() << "no release " << version.toStdString();
    return none;
}

// An empty platform set means that the entry applies everywhere, not nowhere.
ChangelogEntry entry(ChangelogEntryType type, QSet<P> platforms, QString text = QStringLiteral("x"))
{
    return {std::move(text), type, std::move(platforms)};
}

TEST(ChangelogReleasesTest, TheListIsNewestFirstAndStartsAtTheBuildVersion)
{
    const QList<ChangelogVersion>& releases = changelogReleases();
    // The size is fixed on purpose of comparison: a new release also needs a row in the table of
    // counts further down and new totals there.
    ASSERT_EQ(releases.size(), 49);
    EXPECT_EQ(releases.front().version, AppConstants::releaseVersion()) << "one version source";
    // Starts at the second release and compares each with the one before. The comparison is
    // strict, so a version listed twice fails, and it goes by number: 1.2.10 is newer than 1.2.9,
    // which a comparison as text would reverse.
    for (int i = 1; i < releases.size(); ++i) {
        const auto newer = parseSemver(releases[i - 1].version);
        const auto older = parseSemver(releases[i].version);
        // Both versions have to parse before they are dereferenced in the next check.
        ASSERT_TRUE(newer && older) << releases[i].version.toStdString();
        EXPECT_GT(compareSemver(*newer, *older), 0) << releases[i].version.toStdString();
    }
    for (const ChangelogVersion& r : releases) {
        // Title and cover come together or not at all.
        EXPECT_EQ(r.title.has_value(), r.coverAsset.has_value()) << r.version.toStdString();
    }

    const ChangelogVersion& newest = releases.front();
    ASSERT_EQ(newest.entries.size(), 5);
    // The one entry limited to Android is why five entries give a count of four on Linux.
    EXPECT_EQ(newest.entries.last().platforms, QSet<P>{P::android});
    EXPECT_EQ(countFor(newest, P::linux), 4);
    EXPECT_EQ(newest.thanks.size(), 1);
    EXPECT_TRUE(newest.summary.has_value());
    // The newest release's texts are given word for word.
    EXPECT_EQ(newest.entries[1].text, QStringLiteral("Search finds artists by their initials, such as \"rhcp\" for Red Hot "
                                                     "Chili Peppers. With Deezer search on, library artists that Deezer "
                                                     "names differently are found too"));
    EXPECT_TRUE(newest.entries[2].text.startsWith(
        QStringLiteral("If your server offers sonic similarity (AudioMuse), Server Mix, Same Vibes and Home")));
    EXPECT_TRUE(newest.summary->contains(QStringLiteral("sonic similarity (AudioMuse) for Server Mix")));
}

TEST(ChangelogReleasesTest, NamesDatesAndHighlights)
{
    // A patch number of zero is dropped from the name, so 1.5.0 becomes 1.5. Only the number zero
    // counts: 1.2.10 ends in the digit 0 and stays whole.
    EXPECT_EQ(displayName(release("1.5.0")), QStringLiteral("Tarlo 1.5"));
    EXPECT_EQ(displayName(release("1.2.10")), QStringLiteral("Tarlo 1.2.10"));
    EXPECT_EQ(displayTitle(release("1.5.0")), QStringLiteral("Zedadozad"));
    // Without a title of its own, a release falls back to its display name.
    EXPECT_EQ(displayTitle(release("1.5.4")), QStringLiteral("Tarlo 1.5.4"));
    // A zero patch number makes a feature release, also below version 1.
    EXPECT_TRUE(isFeatureRelease(release("0.3.0")));
    EXPECT_FALSE(isFeatureRelease(release("1.5.4")));
    EXPECT_EQ(releaseDate(release("1.4.0")), QDate(2026, 10, 2));
    EXPECT_EQ(releaseDate(release("1.2.2")), std::nullopt);
    EXPECT_EQ(releaseDate(release("1.5.3")), std::nullopt);
    for (P platform : {P::android, P::linux}) {
        // Declared highlights are returned unchanged on both platforms. 1.1.0 declares none and
        // has no new features either, so nothing can be built for it.
        EXPECT_EQ(highlightsFor(release("1.5.0"), platform), release("1.5.0").highlights);
        EXPECT_TRUE(highlightsFor(release("1.1.0"), platform).isEmpty());
    }
    // The limit of three applies to built highlights only; declared ones may be more.
    EXPECT_EQ(highlightsFor(release("1.4.0"), P::linux).size(), 5);

    // Too few parts, a part that is no number, too many parts and an empty part: none of these is
    // split, and each is displayed as it stands.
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
    // On Linux the fix drops out by type and "a" by platform, which leaves b, c and d. On Android
    // "a" counts, so the first three are a, b and c, and "d" falls beyond the limit.
    r.entries = {entry(ChangelogEntryType::fix, {}, QStringLiteral("fix")),
                 entry(ChangelogEntryType::newFeature, {P::android}, QStringLiteral("a")),
                 entry(ChangelogEntryType::newFeature, {}, QStringLiteral("b")),
                 entry(ChangelogEntryType::newFeature, {}, QStringLiteral("c")),
                 entry(ChangelogEntryType::newFeature, {}, QStringLiteral("d"))};
    QStringList linux;
    for (const ChangelogHighlight& h : highlightsFor(r, P::linux)) {
        // An entry has only its text, which becomes the title; the icon is the same for each and
        // the description stays empty.
        EXPECT_EQ(h.icon, ChangelogHighlightIcon::sparkle);
        EXPECT_TRUE(h.description.isEmpty());
        linux.append(h.title);
    }
    EXPECT_EQ(linux, (QStringList{"b", "c", "d"}));
    EXPECT_EQ(highlightsFor(r, P::android).front().title, QStringLiteral("a"));
}

TEST(ChangelogReleasesTest, PlatformLabelsAndGroupOrder)
{
    // An empty set gets no label. All three desktop systems together become "Desktop", while two
    // of them are named one by one. The names come in a fixed order whatever the order in the set:
    // macOS and iOS are read as "iOS and macOS".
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

    // The input is out of order on purpose of the check below. "all" has no label and ends up in
    // no group. The sets of d1 and d2 are written in different orders but are equal, so both land
    // under "Desktop", in the order of the input.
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
        // Each group becomes one string, such as "Desktop:d1,d2", so a single comparison covers
        // the order of the groups and the order within them.
        order.append(label + QLatin1Char(':') + texts.join(QLatin1Char(',')));
    }
    EXPECT_EQ(order, (QStringList{"Android:a", "Android and iOS:ai", "iOS:i", "Desktop:d1,d2", "Windows:w", "Linux:l"}));
    EXPECT_EQ(changelogDebugText(P::linux), QStringLiteral("ChangelogPlatform.linux"));
    EXPECT_EQ(changelogDebugText(ChangelogEntryType::fix), QStringLiteral("ChangelogEntryType.fix"));
    EXPECT_EQ(changelogDebugText(ChangelogHighlightIcon::sparkle), QStringLiteral("ChangelogHighlightIcon.sparkle"));
    EXPECT_EQ(changelogEntryTypeLabel(ChangelogEntryType::newFeature), QStringLiteral("New"));
}

TEST(ChangelogReleasesTest, EachReleaseHasItsCountsOfTypesAndPlatforms)
{
    // version, new, improved, fixed, entries limited to some platforms (by
    // label), entries that apply on Linux, of which fixes.
    const struct {
        const char* version;
        int features, improvements, fixes;
        // Pairs of label and count, separated by "; ". Their order has no effect, since both sides
        // are compared as maps.
        const char* limited;
        // Example 1.5.3: 8 + 2 + 14 gives 24 entries. Those for Android (3), iOS (2) and both (3)
        // do not apply on Linux, which leaves 16. The desktop entry is limited too, but includes
        // Linux and stays in the count.
        int linux, linuxFixes;
    } expected[] = {
        {"1.5.4", 1, 2, 2, "Android 1", 4, 1},
        {"1.5.3", 8, 2, 14, "Android 3; iOS 2; Android and iOS 3; Desktop 1", 16, 11},
        {"1.5.2", 14, 35, 33, "Desktop 5; Android and iOS 7; iOS 4; macOS 3; iOS and macOS 1; Android 3; Windows 1", 63, 25},
        {"1.5.1", 1, 4, 11, "Android 2; Desktop 1; Android and iOS 1; Linux 1", 13, 8},
        {"1.5.0", 22, 30, 37, "Linux 1; Windows and Linux 1; Android 3", 86, 35},
        {"1.4.2", 0, 0, 3, "", 3, 3},
        {"1.4.1", 3, 6, 12, "Android 1", 20, 11},
        {"1.4.0", 12, 56, 75, "Android 6; Windows 2; Desktop 16; Windows and Linux 1; iOS 1", 134, 69},
        {"1.3.1", 0, 1, 2, "", 3, 2},
        {"1.3.0", 1, 8, 2, "", 11, 2},
        {"1.2.10", 0, 3, 3, "Linux 1", 6, 3},
        {"1.2.9", 0, 3, 0, "", 3, 0},
        {"1.2.8", 0, 0, 1, "Android 1", 0, 0},
        {"1.2.7", 1, 0, 0, "", 1, 0},
        {"1.2.6", 0, 7, 4, "Desktop 3", 11, 4},
        {"1.2.5", 0, 96, 12, "Windows 1; Desktop 31; Android 4", 103, 9},
        {"1.2.4", 0, 6, 14, "Android 1", 19, 14},
        {"1.2.3", 0, 3, 3, "", 6, 3},
        {"1.2.2", 0, 1, 3, "", 4, 3},
        {"1.2.1", 0, 1, 3, "", 4, 3},
        {"1.2.0", 3, 9, 16, "Desktop 3", 28, 16},
        {"1.1.1", 0, 0, 2, "Desktop 1", 2, 2},
        {"1.1.0", 0, 3, 1, "Desktop 1", 4, 1},
        {"1.0.15", 0, 2, 1, "Android 1", 2, 1},
        {"1.0.14", 0, 1, 2, "", 3, 2},
        {"1.0.13", 0, 4, 8, "", 12, 8},
        {"1.0.10", 0, 0, 2, "", 2, 2},
        {"1.0.9", 1, 0, 0, "", 1, 0},
        {"1.0.8", 0, 0, 3, "Android 1", 2, 2},
        {"1.0.7", 0, 1, 2, "", 3, 2},
        {"1.0.6", 0, 2, 2, "", 4, 2},
        {"1.0.5", 1, 4, 10, "", 15, 10},
        {"1.0.4", 3, 3, 4, "Desktop 1", 10, 4},
        {"1.0.3", 7, 4, 5, "Android 2", 14, 5},
        {"1.0.2", 1, 2, 1, "", 4, 1},
        {"1.0.1", 0, 0, 1, "", 1, 1},
        {"1.0.0", 3, 3, 2, "Android 1", 7, 2},
        {"0.9.9", 0, 2, 2, "", 4, 2},
        {"0.9.8", 3, 3, 4, "Android 5", 5, 2},
        {"0.9.7", 5, 0, 7, "Android 1", 11, 6},
        {"0.9.6", 4, 5, 3, "Android 2", 10, 3},
        {"0.9.5", 2, 4, 4, "", 10, 4},
        {"0.9.4", 5, 3, 6, "", 14, 6},
        {"0.3.0", 2, 2, 0, "", 4, 0},
        {"0.2.12", 0, 1, 2, "", 3, 2},
        {"0.2.11", 2, 0, 1, "", 3, 1},
        {"0.2.10", 1, 2, 0, "", 3, 0},
        {"0.2.9", 0, 1, 2, "", 3, 2},
        {"0.2.8", 1, 4, 2, "", 7, 2},
    };
    const QList<ChangelogVersion>& releases = changelogReleases();
    // The loop uses one index for both lists, so their sizes have to agree before it starts.
    ASSERT_EQ(releases.size(), int(std::size(expected)));
    int entries = 0;
    QMap<QString, int> platformSets;
    for (int i = 0; i < releases.size(); ++i) {
        const ChangelogVersion& r = releases[i];
        const auto& want = expected[i];
        SCOPED_TRACE(r.version.toStdString());
        EXPECT_EQ(r.version, QString::fromLatin1(want.version));
        // Indexed by the value of the entry type, so the types have to keep to the values 0 to 2;
        // a further type needs a larger array.
        int counts[3] = {0, 0, 0};
        int linuxFixes = 0;
        QList<QString> labels;
        QMap<QString, int> limited;
        for (const ChangelogEntry& e : r.entries) {
            ++counts[int(e.type)];
            if (appliesTo(e, P::linux) && e.type == ChangelogEntryType::fix) {
                ++linuxFixes;
            }
            // Entries that apply everywhere have no label and are not counted here.
            if (const auto label = platformLabel(e)) {
                if (!limited.contains(*label)) {
                    labels.append(*label);
                }
                ++limited[*label];
            }
            QStringList set;
            for (P p : e.platforms) {
                set.append(changelogPlatformLabel(p));
            }
            // A QSet has no fixed order, so the names are sorted to give equal sets the same key.
            // Capitals sort before small letters, which puts macOS after Windows in
            // "Linux+Windows+macOS". An empty set gives the empty key.
            set.sort();
            ++platformSets[set.join(QLatin1Char('+'))];
            EXPECT_FALSE(e.text.trimmed().isEmpty());
        }
        entries += r.entries.size();
        EXPECT_EQ(counts[int(ChangelogEntryType::newFeature)], want.features);
        EXPECT_EQ(counts[int(ChangelogEntryType::improvement)], want.improvements);
        EXPECT_EQ(counts[int(ChangelogEntryType::fix)], want.fixes);
        EXPECT_EQ(countFor(r, P::linux), want.linux);
        EXPECT_EQ(linuxFixes, want.linuxFixes);
        QMap<QString, int> wantLimited;
        // Skipping empty parts matters for rows without limits: otherwise "" would yield one empty
        // part and add a label that no entry has.
        for (const QString& part : QString::fromUtf8(want.limited).split(QStringLiteral("; "), Qt::SkipEmptyParts)) {
            // Labels contain spaces themselves, so the split is at the last one: "Android and iOS
            // 3" gives "Android and iOS" and 3.
            const int space = int(part.lastIndexOf(QLatin1Char(' ')));
            wantLimited[part.left(space)] = part.mid(space + 1).toInt();
        }
        // Comparing whole maps also catches labels that are missing or that the row does not name.
        EXPECT_EQ(limited, wantLimited);
    }
    EXPECT_EQ(entries, 765);
    // These counts add up to the 765 entries above, 633 of them without a platform limit. Adding
    // or changing an entry means updating its row, and these totals where they are affected.
    const QMap<QString, int> sets = {{"", 633}, {"Linux+Windows+macOS", 63}, {"Android", 38}, {"Android+iOS", 11},
                                     {"iOS", 7}, {"Windows", 4}, {"Linux", 3}, {"macOS", 3}, {"Linux+Windows", 2},
                                     {"iOS+macOS", 1}};
    EXPECT_EQ(platformSets, sets);
}

TEST(ChangelogReleasesTest, TitledReleasesCarryTheirCoversAndDeclaredExtras)
{
    const struct {
        const char* version;
        // The highlights are the declared ones, not those that highlightsFor builds: 1.5.4 has a
        // new feature but declares none, so its count is 0.
        int highlights, thanks;
        bool summary;
    } extras[] = {
        {"1.5.4", 0, 1, true}, {"1.5.3", 0, 2, true}, {"1.5.2", 0, 1, true}, {"1.5.1", 0, 1, false},
        {"1.5.0", 5, 1, true}, {"1.4.0", 5, 0, false}, {"1.3.0", 4, 1, false}, {"1.2.0", 4, 0, false},
        {"1.1.0", 0, 0, false}, {"0.9.5", 0, 0, false},
    };
    for (const auto& c : extras) {
        const ChangelogVersion& r = release(QString::fromLatin1(c.version));
        EXPECT_EQ(r.highlights.size(), c.highlights) << c.version;
        EXPECT_EQ(r.thanks.size(), c.thanks) << c.version;
        EXPECT_EQ(r.summary.has_value(), c.summary) << c.version;
    }
    // The cover is optional, and a missing one compares unequal to the path, so no separate check
    // is needed.
    EXPECT_EQ(release("1.5.0").coverAsset, QStringLiteral("assets/changelog/chromatic.svg"));
    EXPECT_EQ(release("1.4.0").coverAsset, QStringLiteral("assets/changelog/tarlo.svg"));
    // Goes through all releases, not only those in the table; one without thanks passes with
    // nothing to check.
    for (const ChangelogVersion& r : changelogReleases()) {
        for (const QString& line : r.thanks) {
            EXPECT_TRUE(line.startsWith(QStringLiteral("To "))) << line.toStdString();
        }
    }
}

} // namespace
} // namespace tarlo
