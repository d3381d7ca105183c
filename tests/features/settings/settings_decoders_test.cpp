/*
 * Checks the functions that turn stored settings text into typed values and back, without a
 * database. Reading is lenient: text that cannot be used gives no value, an empty list or a
 * default, and a bad entry in a list is mostly skipped on its own. Switching a feature is strict,
 * and an unknown key throws. The tests feed small tables of input to one function at a time and
 * share no state, so they can run in any order.
 */
#include "settings_test_support.h"
#include "features/integrations/domain/integration_policy.h"
#include "features/integrations/domain/update_source.h"
#include "features/settings/domain/settings_decoders.h"
#include "features/player/domain/playback_preset.h"
#include "common/settings_exceptions.h"
#include "features/settings/domain/settings_writes.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarlo;

namespace {

// None and an empty list are different answers: only the text [] gives an empty list. Unlike the
// decoders below, this one rejects the whole list for a single entry that is not a text, as with
// the 3 after albums.
TEST(SettingsDecodersTest, StringListGivesNoneForAnythingButAListOfTexts)
{
    struct Case {
        std::optional<QString> text;
        std::optional<QStringList> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("[]"), QStringList{}},
        {QStringLiteral("{}"), std::nullopt},
        {QStringLiteral("["), std::nullopt},
        {QStringLiteral(R"(["albums","radio"])"), QStringList{QStringLiteral("albums"), QStringLiteral("radio")}},
        {QStringLiteral(R"(["albums",3])"), std::nullopt},
        {QStringLiteral("\"albums\""), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeStringList(c.text), c.expected) << c.text.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(SettingsDecodersTest, SetupHighlightsKeepTextsInOrder)
{
    // The number is skipped and the second b dropped, so b, 1, a, b becomes b, a in order of first
    // appearance.
    EXPECT_EQ(decodeSetupHighlightsSeen(QStringLiteral(R"(["b",1,"a","b"])")),
              (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_TRUE(decodeSetupHighlightsSeen(std::nullopt).isEmpty());
    EXPECT_TRUE(decodeSetupHighlightsSeen(QStringLiteral("not json")).isEmpty());
    EXPECT_TRUE(decodeSetupHighlightsSeen(QStringLiteral(R"({"a":1})")).isEmpty());
}

TEST(SettingsDecodersTest, PlaybackPresetsSkipInvalidAndRepeatedEntries)
{
    // Ten entries, of which the first a and g remain. Entry b repeats the name Slow in other
    // letter case, the second a repeats an id, and none is reserved both as an id and, once
    // trimmed and compared without case, as a name. The others fail on a speed of zero, on the
    // wrong type, or by not being an object.
    const QString stored = QStringLiteral(R"([
        {"id":"a","name":"Slow","speed":0.8,"pitchSemitones":0,"lockPitchToSpeed":false},
        {"id":"b","name":"slow","speed":0.9,"pitchSemitones":0},
        {"id":"a","name":"Again","speed":1.1,"pitchSemitones":0},
        {"id":"none","name":"Reserved id","speed":1,"pitchSemitones":0},
        {"id":"c","name":" None ","speed":1,"pitchSemitones":0},
        {"id":"d","name":"Zero","speed":0,"pitchSemitones":0},
        {"id":"e","name":"Text speed","speed":"1","pitchSemitones":0},
        {"id":"f","name":"Lock text","speed":1,"pitchSemitones":0,"lockPitchToSpeed":"yes"},
        {"id":"g","name":" Fast ","speed":2,"pitchSemitones":3,"lockPitchToSpeed":true},
        "x"
    ])");
    const auto presets = decodePlaybackPresets(stored);
    ASSERT_EQ(presets.size(), 2);
    EXPECT_EQ(presets[0].id, QStringLiteral("a"));
    EXPECT_EQ(presets[0].name, QStringLiteral("Slow"));
    // The stored name has spaces around it; the decoder trims them.
    EXPECT_EQ(presets[1].name, QStringLiteral("Fast"));
    EXPECT_TRUE(presets[1].adjustments.lockPitchToSpeed);
    // Text that is cut off, empty or valid JSON of another shape gives no presets and does not
    // throw.
    for (const char* broken : {"[", "{}", "", "7"}) {
        EXPECT_TRUE(decodePlaybackPresets(QString::fromLatin1(broken)).isEmpty()) << broken;
    }
}

TEST(SettingsDecodersTest, PresetSpeedAndPitchStayWithinTheirBounds)
{
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double speed;
        double pitch;
        bool locked;
        bool kept;
    };
    // (speed - 1) x 100 must stay below 90071992547409 in magnitude: a speed
    // of 900719925475 is the last whole one inside.
    const Case cases[] = {
        {"normal", 1.0, 0.0, false, true},
        {"NaN speed", kNan, 0.0, false, false},
        {"infinite speed", kInf, 0.0, false, false},
        {"negative infinite speed", -kInf, 0.0, false, false},
        {"zero speed", 0.0, 0.0, false, false},
        {"negative speed", -1.5, 0.0, false, false},
        {"huge speed", 1e13, 0.0, false, false},
        {"huge locked speed", 1e13, 0.0, true, false},
        {"last speed inside the limit", 900719925475.0, 0.0, false, true},
        {"first speed past the limit", 900719925476.0, 0.0, false, false},
        {"tiny locked speed", 1e-300, 0.0, true, true},
        {"NaN pitch", 1.0, kNan, false, false},
        {"infinite pitch", 1.0, kInf, false, false},
        {"pitch whose ratio overflows", 1.0, 1e300, false, false},
        {"pitch whose ratio is zero", 1.0, -1e300, false, false},
        {"NaN pitch ignored while locked", 2.0, kNan, true, true},
        {"high pitch", 1.0, 79.7, false, true},
    };
    for (const Case& c : cases) {
        // The object is built directly because JSON text has no way to write NaN or infinity.
        SettingsJson object = SettingsJson::object();
        object["id"] = "p";
        object["name"] = "Preset";
        object["speed"] = c.speed;
        object["pitchSemitones"] = c.pitch;
        object["lockPitchToSpeed"] = c.locked;
        EXPECT_EQ(readPlaybackPreset(object).has_value(), c.kept) << c.what;
    }
}

TEST(SettingsDecodersTest, LockedPresetStoresThePitchItsSpeedImplies)
{
    // The pitch of 5 is ignored because the lock is on. A doubled speed is one octave, 12 x
    // log2(2) = 12 semitones, and that is what gets stored.
    const PlaybackPreset locked{QStringLiteral("p"), QStringLiteral("Double"), {2.0, 5.0, true}};
    EXPECT_EQ(encodePlaybackPresets({locked}),
              QStringLiteral(R"([{"id":"p","name":"Double","speed":2.0,"pitchSemitones":12.0,"lockPitchToSpeed":true}])"));
    const auto back = decodePlaybackPresets(encodePlaybackPresets({locked}));
    ASSERT_EQ(back.size(), 1);
    EXPECT_DOUBLE_EQ(back[0].adjustments.pitchSemitones, 12.0);
}

TEST(SettingsDecodersTest, LibraryPageOrderOfNoneOrEmptyIsNone)
{
    // An empty order is not written as [], so the column has one form for no custom order.
    EXPECT_FALSE(encodeLibraryPageOrder(std::nullopt));
    EXPECT_FALSE(encodeLibraryPageOrder(QStringList{}));
    EXPECT_EQ(encodeLibraryPageOrder(QStringList{QStringLiteral("albums"), QStringLiteral("radio")}),
              QStringLiteral(R"(["albums","radio"])"));
}

TEST(IntegrationKeysTest, DisabledListKeepsOnlyListKeysInOrder)
{
    // Four of the seven entries go: the scrobbling key, which is switched through a column of its
    // own, the number, the unknown x and the second deezer. The sameVibes key stays although it
    // cannot be switched as a feature.
    EXPECT_EQ(decodeDisabledIntegrations(QStringLiteral(
                  R"(["lastfm.radio","listenbrainz.scrobbling","deezer","sameVibes.source.lastfm",1,"x","deezer"])")),
              (QStringList{QStringLiteral("lastfm.radio"), QStringLiteral("deezer"), QStringLiteral("sameVibes.source.lastfm")}));
    for (const std::optional<QString>& text : {std::optional<QString>(), std::optional<QString>(QStringLiteral(" ")),
                                               std::optional<QString>(QStringLiteral("[")),
                                               std::optional<QString>(QStringLiteral(R"({"deezer":true})"))}) {
        EXPECT_TRUE(decodeDisabledIntegrations(text).isEmpty());
    }
}

TEST(IntegrationKeysTest, EncodeSortedKeysIsDistinctAndOrderedByCodeUnits)
{
    // Capitals sort before small letters by code unit, so Zed comes ahead of deezer. The fixed
    // order makes equal sets give equal text.
    EXPECT_EQ(encodeSortedKeys({}), QStringLiteral("[]"));
    EXPECT_EQ(encodeSortedKeys({QStringLiteral("lastfm.radio"), QStringLiteral("deezer"), QStringLiteral("Zed"),
                                QStringLiteral("deezer")}),
              QStringLiteral(R"(["Zed","deezer","lastfm.radio"])"));
}

TEST(IntegrationKeysTest, SwitchTargetsAndUnknownKeys)
{
    // A few features are kept in a truth value column of their own. For the others legacyColumn is
    // empty, and their state lives in the list of disabled keys.
    EXPECT_EQ(integrationSwitchTargetOf(QStringLiteral("lrclib.lyrics")).legacyColumn, QStringLiteral("use_lrclib"));
    EXPECT_EQ(integrationSwitchTargetOf(QStringLiteral("updates.automatic")).legacyColumn,
              QStringLiteral("update_check_enabled"));
    EXPECT_EQ(integrationSwitchTargetOf(QStringLiteral("listenbrainz.scrobbling")).legacyColumn,
              QStringLiteral("listen_brainz_scrobbling_enabled"));
    EXPECT_FALSE(integrationSwitchTargetOf(QStringLiteral("deezer")).legacyColumn);
    EXPECT_FALSE(integrationSwitchTargetOf(QStringLiteral("artwork.serverLinked")).legacyColumn);
    // Fixed counts, so adding or removing a feature or service has to be matched here.
    EXPECT_EQ(allIntegrationFeatures().size(), 20);
    EXPECT_EQ(allIntegrationServices().size(), 8);

    // The first two are valid entries of the stored list but not switches. The rest show that keys
    // are matched exactly, with no trimming and no change of case.
    for (const char* key : {"updates.source.github", "sameVibes.source.lastfm", "Deezer", "", "deezer "}) {
        try {
            integrationSwitchTargetOf(QString::fromLatin1(key));
            ADD_FAILURE() << "accepted " << key;
        } catch (const SettingsArgumentException& error) {
            EXPECT_EQ(error.argumentName(), QStringLiteral("key"));
            EXPECT_EQ(error.message(), QStringLiteral("Unknown integration key"));
            EXPECT_EQ(error.invalidValue(), QString::fromLatin1(key));
        }
    }
}

TEST(IntegrationKeysTest, UpdateSourceReadsTheGithubKey)
{
    // The source is kept as a key in the disabled list: its presence selects github. A missing,
    // unreadable or differently shaped text selects the other source, just like a list without the
    // key.
    EXPECT_EQ(updateSourceFromDisabledIntegrations(QStringLiteral(R"(["deezer","updates.source.github"])")),
              UpdateSource::github);
    for (const std::optional<QString>& text : {std::optional<QString>(), std::optional<QString>(QStringLiteral("[")),
                                               std::optional<QString>(QStringLiteral("{}")),
                                               std::optional<QString>(QStringLiteral(R"(["deezer"])"))}) {
        EXPECT_EQ(updateSourceFromDisabledIntegrations(text), UpdateSource::quillmarsh);
    }
}

} // namespace
