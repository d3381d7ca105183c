// What the changelog page, its release details and its rows show, over the
// release list compiled into the program, on Linux.

#include "features/changelog/changelog_discovery.h"
#include "features/changelog/presentation/changelog_release_details.h"
#include "features/changelog/presentation/changelog_release_view.h"
#include "features/changelog/presentation/changelog_screen_model.h"

#include <QMetaEnum>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using P = ChangelogPlatform;

// Looks a release up by its exact version string and returns a reference into the compiled-in
// list, so tests can pass it on without copying. An unknown version records a failure and yields
// an empty release, which lets the rest of the test run on instead of stopping at a bad reference.
const ChangelogVersion& release(const QString& version)
{
    // Static, because the function returns a reference to it: a plain local would be gone when the
    // caller reads it.
    static const ChangelogVersion none;
    for (const ChangelogVersion& r : changelogReleases()) {
        if (r.version == version) {
            return r;
        }
    }
    // ADD_FAILURE, not FAIL: the fatal form returns without a value, which a function that returns
    // a reference cannot do.
    ADD_FAILURE() << "no release " << version.toStdString();
    return none;
}

// Collects one string member of every item, in list order. The member is given as a pointer, as in
// texts(sections, &ChangelogSection::heading), so a single comparison covers wording, order and
// length.
template <typename T>
QStringList texts(const QList<T>& list, QString T::*field)
{
    QStringList out;
    for (const T& item : list) {
        out.append(item.*field);
    }
    return out;
}

// The member names of the sections' kinds.
QStringList typeNames(const QList<ChangelogSection>& sections)
{
    QStringList out;
    for (const ChangelogSection& section : sections) {
        // Names instead of numbers make a failed comparison readable. valueToKey() gives a null
        // pointer for a value the enum does not have, and fromLatin1() turns that into a null
        // string.
        out.append(QString::fromLatin1(QMetaEnum::fromType<ChangelogEntryType>().valueToKey(int(section.type))));
    }
    return out;
}

// Puts each tab into one string such as "Improved 2", so that comparing a single list checks the
// tabs' order, labels and counts together. A release without tabs gives an empty list.
QStringList tabLabels(const ChangelogReleaseDetailsModel& details)
{
    QStringList out;
    for (const ChangelogTab& tab : details.tabs()) {
        out.append(tab.label + QLatin1Char(' ') + QString::number(tab.count));
    }
    return out;
}

// Returns a copy of the section of one kind. The copy does not follow later toggles or tab
// changes, so tests fetch it again after each of them. When the kind is absent the result is an
// empty section, whose heading is empty as well; a check of the heading therefore means something
// only next to a check of the sections' or entries' number.
ChangelogSection sectionOf(const ChangelogReleaseDetailsModel& details, ChangelogEntryType type)
{
    for (const ChangelogSection& section : details.sections()) {
        if (section.type == type) {
            return section;
        }
    }
    return {};
}

TEST(ChangelogReleaseViewTest, MetaLinesNamesAndParents)
{
    // A fixed locale keeps dates spelled as "Oct 3, 2026" whatever the machine is set to.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The date and the count are joined by a bullet, and a line without a date starts with the
    // count. Asking for the name puts "Tarlo 1.4" in front for 1.4.0, yet adds nothing for 1.2.7.
    // The count covers Linux only: 1.2.8 holds one Android fix and so reads "0 changes", while
    // exactly one change takes the singular.
    const struct {
        const char* version;
        bool withName;
        const char* line;
    } lines[] = {
        {"1.5.0", false, "86 changes"},
        {"1.5.4", false, "4 changes"},
        {"1.4.2", false, "Oct 3, 2026 \u2022 3 changes"},
        {"1.4.0", true, "Tarlo 1.4 \u2022 Oct 2, 2026 \u2022 134 changes"},
        {"1.2.7", true, "Aug 21, 2026 \u2022 1 change"},
        {"1.2.8", false, "Aug 21, 2026 \u2022 0 changes"},
    };
    for (const auto& c : lines) {
        // The expected text has to be read as UTF-8, since the bullet takes several bytes there;
        // read as Latin-1 it would become several characters and never match.
        EXPECT_EQ(releaseMetaLine(release(c.version), P::linux, c.withName, english), QString::fromUtf8(c.line))
            << c.version;
    }

    // A patch belongs to the release with the same first two numbers and a final 0, also when its
    // own last number has two digits: 1.2.10 goes to 1.2.0. An empty parent stands for none, which
    // is expected of 1.5.0 itself and of the two 0.x releases.
    const struct {
        const char* version;
        const char* parent;
    } parents[] = {{"1.5.4", "1.5.0"}, {"1.4.2", "1.4.0"}, {"1.2.10", "1.2.0"}, {"1.0.15", "1.0.0"},
                   {"0.9.5", ""},      {"0.2.8", ""},      {"1.5.0", ""}};
    for (const auto& c : parents) {
        // No parent becomes a null string, which Qt compares as equal to the empty string of the
        // table.
        const auto parent = parentFeatureRelease(release(c.version), changelogReleases());
        EXPECT_EQ(parent ? parent->version : QString(), QString::fromLatin1(c.parent)) << c.version;
    }
    // The code name follows in curly quotes where the release has one; 1.0.0 shows that the quotes
    // go away along with the name.
    EXPECT_EQ(changelogParentRowTitle(release("1.5.0")), QStringLiteral("Part of Tarlo 1.5 \u201CZedadozad\u201D"));
    EXPECT_EQ(changelogParentRowTitle(release("1.0.0")), QStringLiteral("Part of Tarlo 1.0"));

    // The sizes sit on both sides of the steps: for a rounded cover the radius is 4 at 39, 8 from
    // 40 to 95 and 12 from 96 on. A circle of 48 gets 8, and a square stays at 0 at either size.
    const struct {
        const char* shape;
        qreal size;
        int radius;
    } radii[] = {{"rounded", 39, 4}, {"rounded", 40, 8}, {"rounded", 95, 8}, {"rounded", 96, 12},
                 {"rounded", 208, 12}, {"circle", 48, 8}, {"square", 48, 0}, {"square", 208, 0}};
    for (const auto& c : radii) {
        EXPECT_EQ(changelogCoverRadius(QString::fromLatin1(c.shape), c.size), c.radius) << c.shape << c.size;
    }
}

TEST(ChangelogReleaseViewTest, CardsCarryTitlesPicturesAndHighlights)
{
    const ChangelogReleaseCard zedadozad = changelogReleaseCard(release("1.5.0"), P::linux);
    EXPECT_EQ(zedadozad.headerTitle, QStringLiteral("Zedadozad"));
    EXPECT_EQ(zedadozad.displayName, QStringLiteral("Tarlo 1.5"));
    EXPECT_EQ(zedadozad.listTitle, QStringLiteral("Zedadozad"));
    EXPECT_EQ(zedadozad.picture, QStringLiteral("qrc:/tarlo/assets/changelog/chromatic.svg"));
    EXPECT_TRUE(zedadozad.vectorPicture);
    EXPECT_EQ(zedadozad.highlights.size(), 5);
    EXPECT_FALSE(zedadozad.summary.isEmpty());

    // A patch has no code name, so its header falls back to "Tarlo 1.5.4" and its list title to
    // the bare number.
    const ChangelogReleaseCard patch = changelogReleaseCard(release("1.5.4"), P::linux);
    EXPECT_EQ(patch.headerTitle, QStringLiteral("Tarlo 1.5.4"));
    EXPECT_EQ(patch.listTitle, QStringLiteral("1.5.4"));
    EXPECT_TRUE(patch.picture.isEmpty());
    EXPECT_FALSE(patch.featureRelease);

    // Built highlights: new features only, the sparkle icon, no description.
    const QList<ChangelogHighlightView> built = changelogReleaseCard(release("1.0.0"), P::linux).highlights;
    // Must hold before the loop, which would pass without checking a thing on an empty list.
    ASSERT_FALSE(built.isEmpty());
    EXPECT_LE(built.size(), 3);
    for (const ChangelogHighlightView& h : built) {
        EXPECT_EQ(h.icon, QStringLiteral("new_releases_outlined"));
        EXPECT_TRUE(h.description.isEmpty());
    }
    EXPECT_TRUE(changelogReleaseCard(release("1.1.0"), P::linux).highlights.isEmpty());
    // The display version drops the closing ".0" of a feature release: 1.0.0 is shown as 1.0.
    EXPECT_EQ(changelogReleaseCard(release("1.0.0"), P::linux).displayVersion, QStringLiteral("1.0"));
}

TEST(ChangelogReleaseDetailsTest, TabsSectionsAndOtherPlatforms)
{
    ChangelogReleaseDetailsModel newest(release("1.5.4"), P::linux);
    // The first tab counts the entries of all the others: 1 + 2 + 1 = 4. The parentheses around
    // the list are needed because the macro would otherwise split its arguments at the commas
    // inside the braces.
    EXPECT_EQ(tabLabels(newest), (QStringList{"All 4", "New 1", "Improved 2", "Fixed 1"}));
    EXPECT_EQ(texts(newest.sections(), &ChangelogSection::heading), (QStringList{"New", "Improved", "Fixed"}));
    // A section's key is built from the version and the enum member's name, not from the heading,
    // so it stays the same if the heading's wording changes or is left out.
    EXPECT_EQ(texts(newest.sections(), &ChangelogSection::key),
              (QStringList{"changelogSection-1.5.4-newFeature", "changelogSection-1.5.4-improvement",
                           "changelogSection-1.5.4-fix"}));
    // A snapshot of the group's state. It has to be fetched again after toggleOtherPlatforms(), as
    // is done below.
    ChangelogOtherPlatforms other = newest.otherPlatforms();
    EXPECT_TRUE(other.toggleVisible);
    EXPECT_EQ(other.toggleText, QStringLiteral("1 change for other platforms"));
    EXPECT_FALSE(other.groupsVisible);
    newest.toggleOtherPlatforms();
    other = newest.otherPlatforms();
    EXPECT_EQ(other.toggleText, QStringLiteral("Hide changes for other platforms"));
    // The group is indexed further down, so both this and the size check are fatal.
    ASSERT_TRUE(other.groupsVisible);
    const QList<ChangelogPlatformGroup> groups = other.groups;
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].label, QStringLiteral("Android"));
    EXPECT_TRUE(groups[0].entries.front().contains(QStringLiteral("pitch")));

    // Three improvements: no tabs, no heading.
    ChangelogReleaseDetailsModel improvements(release("1.2.9"), P::linux);
    EXPECT_TRUE(improvements.tabs().isEmpty());
    // Needed ahead of the heading check, since sectionOf() also gives an empty heading for a
    // section that is not there.
    ASSERT_EQ(improvements.sections().size(), 1);
    EXPECT_TRUE(sectionOf(improvements, ChangelogEntryType::improvement).heading.isEmpty());
    EXPECT_EQ(sectionOf(improvements, ChangelogEntryType::improvement).entries.size(), 3);
    EXPECT_FALSE(improvements.otherPlatforms().visible);

    // One Android fix: nothing of its own, the other platforms stand alone.
    ChangelogReleaseDetailsModel androidOnly(release("1.2.8"), P::linux);
    EXPECT_TRUE(androidOnly.tabs().isEmpty());
    EXPECT_TRUE(androidOnly.sections().isEmpty());
    other = androidOnly.otherPlatforms();
    // With nothing for Linux to show, the other platforms' entries are open from the start and
    // there is no button to hide them.
    EXPECT_TRUE(other.standalone);
    EXPECT_FALSE(other.toggleVisible);
    EXPECT_TRUE(other.groupsVisible);
    ASSERT_EQ(other.groups.size(), 1);
    EXPECT_EQ(other.groups[0].label, QStringLiteral("Android"));
}

TEST(ChangelogReleaseDetailsTest, LongFixListsFoldUnlessFixesAreSelected)
{
    ChangelogReleaseDetailsModel big(release("1.4.0"), P::linux);
    ChangelogSection fixes = sectionOf(big, ChangelogEntryType::fix);
    // 1.4.0 has 69 fixes for Linux. Folded, the section shows 5 of them and the button names the
    // rest: 69 - 5 = 64.
    EXPECT_EQ(fixes.entries.size(), 5);
    EXPECT_TRUE(fixes.toggleVisible);
    EXPECT_EQ(fixes.toggleText, QStringLiteral("Show 64 more fixes"));

    big.toggleFixes();
    fixes = sectionOf(big, ChangelogEntryType::fix);
    EXPECT_EQ(fixes.entries.size(), 69);
    EXPECT_EQ(fixes.toggleText, QStringLiteral("Show Fewer Fixes"));

    // The Fixed tab shows every fix; with the flag on it still offers to fold,
    // and pressing only clears the flag.
    const int fixedTab = int(big.tabs().size()) - 1;
    big.selectTab(fixedTab);
    ASSERT_EQ(big.sections().size(), 1);
    fixes = sectionOf(big, ChangelogEntryType::fix);
    EXPECT_TRUE(fixes.heading.isEmpty());
    EXPECT_EQ(fixes.entries.size(), 69);
    EXPECT_TRUE(fixes.toggleVisible);
    big.toggleFixes();
    fixes = sectionOf(big, ChangelogEntryType::fix);
    EXPECT_FALSE(big.showAllFixes());
    EXPECT_FALSE(fixes.toggleVisible);
    EXPECT_EQ(fixes.entries.size(), 69);
    // Back on the first tab the list is folded again, because the flag was cleared while the Fixed
    // tab was open.
    big.selectTab(0);
    EXPECT_EQ(sectionOf(big, ChangelogEntryType::fix).entries.size(), 5) << "switching tabs keeps the flags";

    // A fold of exactly one more fix.
    ChangelogVersion six;
    // A release made by hand, since the numbers matter: six fixes less the five shown leave one,
    // which takes the singular "fix". The empty last field names no platform, and such entries
    // count for Linux.
    six.version = QStringLiteral("9.0.1");
    for (int i = 0; i < 6; ++i) {
        six.entries.append({QStringLiteral("fix %1").arg(i), ChangelogEntryType::fix, {}});
    }
    ChangelogReleaseDetailsModel sixFixes(six, P::linux);
    EXPECT_EQ(sectionOf(sixFixes, ChangelogEntryType::fix).toggleText, QStringLiteral("Show 1 more fix"));
}

TEST(ChangelogReleaseDetailsTest, NotesTabsCountsAndThanks)
{
    // Notes: none for every platform or Linux alone; the label otherwise.
    ChangelogReleaseDetailsModel linuxFix(release("1.2.10"), P::linux);
    QStringList notes;
    // The section is a temporary, but the loop binds directly to its member, which keeps the whole
    // section alive until the loop ends.
    for (const ChangelogSectionEntry& entry : sectionOf(linuxFix, ChangelogEntryType::fix).entries) {
        notes.append(entry.note);
    }
    EXPECT_EQ(notes, (QStringList{"", "", ""}));
    ChangelogReleaseDetailsModel desktop(release("1.2.6"), P::linux);
    QStringList desktopNotes;
    for (const ChangelogSectionEntry& entry : sectionOf(desktop, ChangelogEntryType::improvement).entries) {
        desktopNotes.append(entry.note);
    }
    EXPECT_EQ(desktopNotes.count(QStringLiteral("Desktop")), 3);

    // The Improved tab of 1.5.2 counts only other platforms' improvements.
    ChangelogReleaseDetailsModel wide(release("1.5.2"), P::linux);
    // Counted from the release's own entries, so that the expectation holds when the list's
    // wording changes. The text below is in the plural and fits as long as the number is not 1.
    int improvementsElsewhere = 0;
    for (const ChangelogEntry& e : release("1.5.2").entries) {
        improvementsElsewhere += !appliesTo(e, P::linux) && e.type == ChangelogEntryType::improvement;
    }
    // Tab 2 is Improved, after All and New, which relies on 1.5.2 having new features for Linux.
    // The next check confirms that the right tab was hit.
    wide.selectTab(2);
    EXPECT_EQ(typeNames(wide.sections()), QStringList{QStringLiteral("improvement")});
    EXPECT_EQ(wide.otherPlatforms().toggleText,
              QStringLiteral("%1 changes for other platforms").arg(improvementsElsewhere));

    EXPECT_EQ(ChangelogReleaseDetailsModel(release("1.5.3"), P::linux).thanks().size(), 2);
    EXPECT_TRUE(ChangelogReleaseDetailsModel(release("1.4.0"), P::linux).thanks().isEmpty());
}

TEST(ChangelogScreenModelTest, FocusListsAndParentRow)
{
    // Without a version the newest release is focused, and an unknown one falls back to it too.
    // The header says "Earlier Releases" only when the newest is in focus, as otherwise the list
    // holds newer ones as well.
    const struct {
        const char* location;
        const char* focused;
        const char* header;
    } opens[] = {
        {"/settings/about/changelog", "1.5.4", "Earlier Releases"},
        {"/settings/about/changelog?version=1.4.0", "1.4.0", "Releases"},
        {"/settings/about/changelog?version=9.9.9", "1.5.4", "Earlier Releases"},
    };
    for (const auto& c : opens) {
        SCOPED_TRACE(c.location);
        ChangelogScreenModel model(changelogReleases(), changelogFocusVersionOf(QString::fromLatin1(c.location)),
                                   P::linux);
        EXPECT_EQ(model.focusedVersion(), QString::fromLatin1(c.focused));
        EXPECT_EQ(model.sectionHeader(), QString::fromLatin1(c.header));
        // The list leaves out the focused release while the rail holds all 49, hence 48 here. Both
        // numbers grow with each release added to the compiled list.
        EXPECT_EQ(model.otherReleases()->count(), 48);
        EXPECT_FALSE(model.otherReleases()->versions().contains(model.focusedVersion()));
        EXPECT_EQ(model.rail()->count(), 49);
    }

    ChangelogScreenModel model(changelogReleases(), QString(), P::linux);
    EXPECT_EQ(model.otherReleases()->versions().front(), QStringLiteral("1.5.3"));
    const ChangelogParentRow parent = model.parentRow();
    ASSERT_TRUE(parent.visible);
    EXPECT_EQ(parent.title, QStringLiteral("Part of Tarlo 1.5 \u201CZedadozad\u201D"));

    // Rows move; the list is never reset.
    QSignalSpy resets(model.otherReleases(), &QAbstractItemModel::modelReset);
    // The spies are attached after the model is built, so they count only what the focus change
    // below causes.
    QSignalSpy selections(model.rail(), &QAbstractItemModel::dataChanged);
    QSignalSpy focused(&model, &ChangelogScreenModel::focusChanged);
    model.focus(parent.version);
    EXPECT_EQ(model.focusedVersion(), QStringLiteral("1.5.0"));
    EXPECT_FALSE(model.parentRow().visible) << "a feature release shows its highlights instead";
    // 1.5.4, no longer focused, returns to its place at the top, and 1.5.0 leaves the list; the
    // count therefore stays at 48.
    EXPECT_EQ(model.otherReleases()->versions().mid(0, 4),
              (QStringList{"1.5.4", "1.5.3", "1.5.2", "1.5.1"}));
    EXPECT_EQ(model.otherReleases()->count(), 48);
    EXPECT_EQ(resets.count(), 0);
    // One change for the row that loses the selection and one for the row that gains it.
    EXPECT_EQ(selections.count(), 2);
    EXPECT_EQ(focused.count(), 1);
    // The rail runs from the newest down: 1.5.4, 1.5.3, 1.5.2, 1.5.1, 1.5.0, which puts 1.5.0 at
    // row 4.
    const QModelIndex selected = model.rail()->index(4);
    EXPECT_EQ(selected.data(ChangelogReleaseListModel::VersionRole).toString(), QStringLiteral("1.5.0"));
    EXPECT_TRUE(selected.data(ChangelogReleaseListModel::SelectedRole).toBool());
    EXPECT_FALSE(model.rail()->index(0).data(ChangelogReleaseListModel::SelectedRole).toBool());

    model.focus(QStringLiteral("0.9.5"));
    EXPECT_FALSE(model.parentRow().visible);
    // An unknown version leaves the focus where it is. This differs from opening the page with
    // one, which goes to the newest release.
    model.focus(QStringLiteral("no such release"));
    EXPECT_EQ(model.focusedVersion(), QStringLiteral("0.9.5"));

    // The wide layout needs both a desktop and a width of at least 840: 839 is too narrow, and
    // 1400 does not help off the desktop.
    const struct {
        bool desktop;
        qreal width;
        bool wide;
    } layouts[] = {{true, 840, true}, {true, 839, false}, {false, 1400, false}, {true, 1200, true}};
    for (const auto& c : layouts) {
        EXPECT_EQ(model.useWideLayout(c.desktop, c.width), c.wide) << c.desktop << c.width;
    }

    // With no releases a requested version has nothing to match: the focus stays empty and there
    // are no details to create.
    ChangelogScreenModel empty({}, QStringLiteral("1.5.4"), P::linux);
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(empty.focusedVersion().isEmpty());
    EXPECT_EQ(empty.createDetails(nullptr), nullptr);
}

TEST(ChangelogScreenModelTest, TheCatalogServesCardsAndWidths)
{
    ChangelogCatalog catalog;
    // Only the end is compared, which keeps the check free of how the date in front of the count
    // is written.
    EXPECT_EQ(catalog.card(QStringLiteral("1.4.0")).listMetaLine.endsWith(
                  QStringLiteral("134 changes")),
              true);
    // An unknown version gives a default card, not a failure.
    EXPECT_EQ(catalog.card(QStringLiteral("7.7.7")), ChangelogReleaseCard());
    EXPECT_EQ(catalog.highlightRowWidth(500, 1), 500);
    // Two in a row share what is left after the space between them: 524 - 24 = 500, and half of
    // that is 250. A single one takes the full width.
    EXPECT_EQ(catalog.highlightRowWidth(524, 2), 250);
    // The version is percent-decoded, so "%2B12" arrives as "+12".
    EXPECT_EQ(changelogFocusVersionOf(QStringLiteral("/settings/about/changelog?version=1.5.4%2B12")),
              QStringLiteral("1.5.4+12"));
}

} // namespace
} // namespace tarlo
