/*
 * Checks how appearance snapshots, the saved looks built on them and the accent seed list survive
 * the trip to and from JSON, and what is dropped on the way. Most checks compare the dumped text,
 * so they fix the key order as well as the values. A snapshot tells three states of the seed
 * apart: absent, held, and cleared, which is written as null. Bad input is handled at different
 * levels: a bad member is dropped from its snapshot, a bad look from its list, while one bad
 * accent seed empties the whole list.
 */
#include "settings_test_support.h"
#include "features/settings/domain/appearance_presets.h"

#include <gtest/gtest.h>

using namespace tarlo;

namespace {

SettingsJson json(const char* text)
{
    return SettingsJson::parse(text);
}

// Turns a snapshot into its compact JSON text, so one string comparison covers which members are
// present, their order and their values.
QString dump(const AppearanceSnapshot& snapshot)
{
    return QString::fromStdString(snapshot.toJson().dump());
}

TEST(AppearanceSnapshotTest, EmptyAndClearedSnapshotsWriteOnlyWhatTheyHold)
{
    EXPECT_EQ(dump(AppearanceSnapshot{}), QStringLiteral("{}"));
    AppearanceSnapshot cleared;
    cleared.colorSchemeSeedCleared = true;
    // The null must be written out: leaving the key away would read back as a snapshot that says
    // nothing about the seed, and the cleared mark would be lost.
    EXPECT_EQ(dump(cleared), QStringLiteral(R"({"colorSchemeSeed":null})"));
    const auto back = AppearanceSnapshot::fromJson(cleared.toJson());
    EXPECT_TRUE(back.colorSchemeSeedCleared);
    EXPECT_FALSE(back.colorSchemeSeed);
    EXPECT_EQ(back, cleared);
}

TEST(AppearanceSnapshotTest, MembersAreWrittenInTheirFixedOrder)
{
    // The members are set in another order than the expected text has them, so the text can't
    // simply follow the order of assignment.
    AppearanceSnapshot snapshot;
    snapshot.nowPlayingBackground = QStringLiteral("plain");
    snapshot.themeMode = QStringLiteral("dark");
    snapshot.flatAreas = 5;
    snapshot.albumGridDensityCleared = true;
    EXPECT_EQ(dump(snapshot),
              QStringLiteral(R"({"themeMode":"dark","flatAreas":5,"albumGridDensity":null,"nowPlayingBackground":"plain"})"));
}

TEST(AppearanceSnapshotTest, RejectedValuesLeaveTheMemberEmpty)
{
    struct Case {
        const char* json;
        bool kept;
    };
    // Each text holds a single member, so the size after reading tells whether it was kept. Seeds
    // end at 4294967295, the largest unsigned 32-bit value. Numbers must be written as integers,
    // which is why 2.0 and 1e0 fail although they are whole, and names must match exactly,
    // including case and spaces.
    const Case cases[] = {
        {R"({"colorSchemeSeed":"255"})", false},
        {R"({"colorSchemeSeed":4294967296})", false},
        {R"({"colorSchemeSeed":4294967295})", true},
        {R"({"colorVividness":6})", false},
        {R"({"colorVividness":2.0})", false},
        {R"({"colorVividness":1e0})", false},
        {R"({"colorVividness":-5})", true},
        {R"({"themeMode":"Dark"})", false},
        {R"({"themeMode":"oled"})", true},
        {R"({"oledForAuto":1})", false},
        {R"({"oledForAuto":false})", true},
        {R"({"albumGridDensity":0})", false},
        {R"({"albumGridDensity":100})", true},
        {R"({"density":"compact"})", true},
        {R"({"density":" compact"})", false},
    };
    for (const auto& c : cases) {
        const auto snapshot = AppearanceSnapshot::fromJson(json(c.json));
        EXPECT_EQ(snapshot.toJson().size() == 1, c.kept) << c.json;
        // A rejected seed must not turn into a cleared one; only an explicit null means that.
        EXPECT_FALSE(snapshot.colorSchemeSeedCleared) << c.json;
    }
    // Unknown keys are ignored.
    EXPECT_EQ(dump(AppearanceSnapshot::fromJson(json(R"({"sparkle":true,"colorStyle":"night"})"))),
              QStringLiteral(R"({"colorStyle":"night"})"));
}

TEST(AppearanceSnapshotTest, EqualityAndHashFollowTheJsonForm)
{
    AppearanceSnapshot a;
    a.colorStyle = QStringLiteral("night");
    AppearanceSnapshot b = a;
    // A cleared mark next to a held seed does not change the JSON form.
    a.colorSchemeSeed = 10;
    b.colorSchemeSeed = 10;
    // The held seed wins over the mark when writing, so both snapshots give "colorSchemeSeed":10.
    // Equality and hash have to ignore the mark in that case together, or equal snapshots could
    // land in different hash buckets.
    b.colorSchemeSeedCleared = true;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    b.colorSchemeSeed = 11;
    EXPECT_NE(a, b);
}

TEST(AppearanceSnapshotTest, AutoLookSnapshotDropsWhatTheSwitchOwns)
{
    const auto full = AppearanceSnapshot::fromJson(json(
        R"({"themeMode":"dark","oledForAuto":true,"colorStyle":"pastel","nightScheduleEnabled":true,)"
        R"("nightScheduleStartMinutes":1,"nightScheduleEndMinutes":2,"cornerStyle":"soft"})"));
    // Theme mode, OLED for Auto and the three night schedule members go, since applying a look
    // automatically must not change what decides when looks switch. Style and corners stay.
    EXPECT_EQ(dump(autoLookSnapshot(full)), QStringLiteral(R"({"colorStyle":"pastel","cornerStyle":"soft"})"));
}

TEST(AppearanceLookTest, ReadingAStoredListSkipsBadAndRepeatedLooks)
{
    // Two of the ten elements survive. "evening" repeats the first name once that is trimmed and
    // case is ignored, and the third repeats the id "a". Then come a version of 2, a version held
    // as text, the name "default", a blank id and a missing snapshot, and at the end an element
    // that is no object. The first of two clashing looks is the one kept.
    const QString stored = QStringLiteral(R"([
        {"id":"a","name":"  Evening  ","version":1,"snapshot":{"colorStyle":"night"}},
        {"id":"b","name":"evening","version":1,"snapshot":{}},
        {"id":"a","name":"Other","version":1,"snapshot":{}},
        {"id":"c","name":"Two","version":2,"snapshot":{}},
        {"id":"d","name":"Str","version":"1","snapshot":{}},
        {"id":"e","name":" DEFAULT ","version":1,"snapshot":{}},
        {"id":"  ","name":"Blank id","version":1,"snapshot":{}},
        {"id":"f","name":"No snapshot","version":1},
        {"id":"g","name":"Morning","version":1,"snapshot":{"themeMode":"light"}},
        42
    ])");
    const auto looks = decodeUniqueLooks(stored);
    ASSERT_EQ(looks.size(), 2);
    EXPECT_EQ(looks[0].id, QStringLiteral("a"));
    EXPECT_EQ(looks[0].name, QStringLiteral("Evening"));
    EXPECT_EQ(looks[1].id, QStringLiteral("g"));

    // Text that can't be parsed and valid JSON that is not a list both give an empty list, without
    // an error for the caller.
    for (const char* broken : {"[", "{}", "", "null", R"({"id":"a"})"}) {
        EXPECT_TRUE(decodeUniqueLooks(QString::fromLatin1(broken)).isEmpty()) << broken;
    }
}

TEST(AppearanceLookTest, EncodedListReadsBackEqual)
{
    AppearanceLook look{QStringLiteral("x1"), QStringLiteral("Calm"), 1, {}};
    look.snapshot.surfaceTintDark = 3;
    look.snapshot.colorSchemeSeedCleared = true;
    const QString text = encodeAppearanceLooks({look});
    // This text is the stored form, so a change of key names or order here also changes what is
    // written for saved looks.
    EXPECT_EQ(text, QStringLiteral(R"([{"id":"x1","name":"Calm","version":1,"snapshot":{"colorSchemeSeed":null,"surfaceTintDark":3}}])"));
    const auto back = decodeUniqueLooks(text);
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0], look);
}

TEST(AppearanceLookTest, MatchComparesOnlyTheLooksMembers)
{
    AppearanceSnapshot current;
    current.themeMode = QStringLiteral("system");
    current.colorStyle = QStringLiteral("night");
    current.colorSchemeSeedCleared = true;

    AppearanceLook night{QStringLiteral("n"), QStringLiteral("Night"), 1, {}};
    night.snapshot.colorStyle = QStringLiteral("night");
    EXPECT_TRUE(appearanceLookMatches(night, current, {}));
    // A look without members asks for nothing and so matches any appearance.
    EXPECT_TRUE(appearanceLookMatches(AppearanceLook{QStringLiteral("e"), QStringLiteral("Empty"), 1, {}}, current, {}));

    night.snapshot.themeMode = QStringLiteral("dark");
    EXPECT_FALSE(appearanceLookMatches(night, current, {}));
    // The third argument names keys to leave out of the comparison. Without "themeMode" only the
    // color style counts, and that is equal.
    EXPECT_TRUE(appearanceLookMatches(night, current, autoSwitchOwnedKeys()));

    // A cleared seed in the look matches a current appearance without seed,
    // and a look's member that the current appearance lacks counts as null.
    AppearanceLook noSeed{QStringLiteral("s"), QStringLiteral("Seedless"), 1, {}};
    noSeed.snapshot.colorSchemeSeedCleared = true;
    EXPECT_TRUE(appearanceLookMatches(noSeed, current, {}));
    AppearanceSnapshot withSeed = current;
    withSeed.colorSchemeSeed = 5;
    EXPECT_FALSE(appearanceLookMatches(noSeed, withSeed, {}));
    AppearanceLook tinted{QStringLiteral("t"), QStringLiteral("Tinted"), 1, {}};
    tinted.snapshot.surfaceTintDark = 0;
    // A tint of 0 is a value, not an absence, so it differs from the null that the missing member
    // counts as.
    EXPECT_FALSE(appearanceLookMatches(tinted, current, {}));
}

TEST(AccentSeedsTest, OneBadElementEmptiesTheList)
{
    struct Case {
        std::optional<QString> text;
        QList<qint64> expected;
    };
    // The limits are those of the snapshot's seed, 0 to 4294967295, and the results are 64-bit
    // because the top value does not fit a signed 32-bit integer. A missing text reads like a
    // broken one: an empty list.
    const Case cases[] = {
        {QStringLiteral("[255,65280]"), {255, 65280}},
        {QStringLiteral("[255,-1]"), {}},
        {QStringLiteral("[255,1.5]"), {}},
        {QStringLiteral("[4294967295]"), {4294967295LL}},
        {QStringLiteral("[4294967296]"), {}},
        {QStringLiteral("[255,\"1\"]"), {}},
        {QStringLiteral("{\"a\":1}"), {}},
        {QStringLiteral("[1,"), {}},
        {std::nullopt, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeAccentSeeds(c.text), c.expected) << c.text.value_or(QStringLiteral("<none>")).toStdString();
    }
}

} // namespace
