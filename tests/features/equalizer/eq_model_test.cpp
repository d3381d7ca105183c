/*
 * Pins the behaviour of the equalizer's domain types with GoogleTest: configuration limits and
 * layouts, JSON reading and writing, filter maths, presets and per-mode workspaces. Two helpers
 * build filters and advanced-mode configurations without validating them, so tests can also create
 * values that the model must refuse. Many tests run a table in which each row copies a good value,
 * applies one edit and states the outcome, with the row's name added to failure output. Error
 * texts are compared exactly, so rewording a message in the domain code breaks these tests.
 */
#include <gtest/gtest.h>

#include "features/equalizer/domain/eq_presets.h"
#include "features/equalizer/domain/eq_response.h"

#include <cmath>
#include <functional>
#include <limits>

namespace tarlo {
namespace {

// NaN compares false with every bound, so a check written as "below the minimum or above the
// maximum" would accept it. The rows that use it hold the model to refusing it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

EqFilter peak(double frequency, double gain, double q = 1, bool enabled = true)
{
    return EqFilter{EqFilterType::peaking, frequency, gain, q, enabled};
}

// Starts from the mode's defaults and replaces only the filters and preamp, so enabled stays false
// and autoHeadroom stays true unless a test changes them.
EqConfiguration advanced(QList<EqFilter> filters, double preamp = 0)
{
    EqConfiguration c = EqConfiguration::forMode(EqMode::advanced);
    c.filters = std::move(filters);
    c.preampDb = preamp;
    return c;
}

TEST(EqConfigurationModel, TheFixedLayoutsAreExact)
{
    const EqConfiguration ten = EqConfiguration::forMode(EqMode::tenBand);
    // A fatal assertion, because the indexing below would run out of range on a shorter list.
    ASSERT_EQ(ten.filters.size(), 10);
    // Exact comparison is intended. The bands double from 31.25 Hz, so the tenth is 31.25 * 512 =
    // 16000, and all these values are exact in a double.
    EXPECT_EQ(ten.filters[0].frequencyHz, 31.25);
    EXPECT_EQ(ten.filters[1].frequencyHz, 62.5);
    EXPECT_EQ(ten.filters[9].frequencyHz, 16000);
    for (const EqFilter& f : ten.filters) {
        EXPECT_EQ(f.q, 1.4142135623730951);
        EXPECT_EQ(f.type, EqFilterType::peaking);
    }
    const EqConfiguration simple = EqConfiguration::forMode();
    EXPECT_EQ(simple.mode, EqMode::simple);
    ASSERT_EQ(simple.filters.size(), 5);
    EXPECT_EQ(simple.filters[0].q, 0.67);
    EXPECT_FALSE(simple.enabled);
    EXPECT_TRUE(simple.autoHeadroom);
    // This mode has no layout of its own to start from; it begins with no filters.
    EXPECT_TRUE(EqConfiguration::forMode(EqMode::importedFixed).filters.isEmpty());
}

// A configuration must pass two kinds of rule: numeric limits on each value, and the layout its
// mode demands. The rows change one thing at a time so that a failure points at one rule.
TEST(EqConfigurationModel, ValidityFollowsTheLimitsAndTheModesLayout)
{
    using Edit = std::function<void(EqConfiguration&)>;
    const EqConfiguration ten = EqConfiguration::forMode(EqMode::tenBand);
    const EqConfiguration simple = EqConfiguration::forMode(EqMode::simple);
    // Filters at 100 to 131 Hz, each acceptable in itself, so only the count decides between the
    // 32 and 33 filter rows.
    QList<EqFilter> thirtyTwo;
    for (int i = 0; i < 32; ++i) {
        thirtyTwo << peak(100 + i, 1);
    }
    struct Case {
        const char* name;
        EqConfiguration base;
        Edit edit;
        bool valid;
    };
    // Limits are inclusive: 20 and 20000 Hz, gains of 24 and -24 dB, Q of 0.1 and 20, and preamps
    // of -60 and 24 dB all pass, while 24.0001 does not. The value 31.0 Hz lies inside that range,
    // so it fails purely because the ten-band layout wants 31.25.
    const Case cases[] = {
        {"ten-band first band at 31 Hz", ten, [](auto& c) { c.filters[0].frequencyHz = 31.0; }, false},
        {"simple with gains and a band off", simple,
         [](auto& c) {
             // In a fixed layout the gain and the on/off flag belong to the user; frequency and Q
             // belong to the layout.
             c.filters[1].gainDb = 6;
             c.filters[3].enabled = false;
         },
         true},
        {"simple with a changed Q", simple, [](auto& c) { c.filters[2].q = 1; }, false},
        {"32 advanced filters", advanced(thirtyTwo), [](auto&) {}, true},
        {"33 advanced filters", advanced(thirtyTwo), [](auto& c) { c.filters << peak(900, 1); }, false},
        {"preamp 24", simple, [](auto& c) { c.preampDb = 24; }, true},
        {"preamp -60", simple, [](auto& c) { c.preampDb = -60; }, true},
        {"preamp 24.0001", simple, [](auto& c) { c.preampDb = 24.0001; }, false},
        {"preamp NaN", simple, [](auto& c) { c.preampDb = kNaN; }, false},
        {"gain infinite", simple, [](auto& c) { c.filters[0].gainDb = kInf; }, false},
        {"filter ends", advanced({peak(20, 24, 0.1), peak(20000, -24, 20)}), [](auto&) {}, true},
        {"imported fixed with a shelf", advanced({EqFilter{EqFilterType::lowShelf, 100, 3, 0.7, true}}),
         [](auto& c) { c.mode = EqMode::importedFixed; }, false},
        {"the same shelf in advanced", advanced({EqFilter{EqFilterType::lowShelf, 100, 3, 0.7, true}}),
         [](auto&) {}, true},
    };
    for (const Case& c : cases) {
        EqConfiguration configuration = c.base;
        c.edit(configuration);
        EXPECT_EQ(configuration.isValid(), c.valid) << c.name;
    }
}

TEST(EqConfigurationModel, RepresentabilityLooksAtEnabledFiltersOnly)
{
    // 22050 Hz is exactly half of 44100, so this also shows that the upper bound is exclusive.
    EqConfiguration c = advanced({peak(22050, 3)});
    EXPECT_FALSE(c.isRepresentableAt(44100));
    c.filters[0].enabled = false;
    EXPECT_TRUE(c.isRepresentableAt(44100));
    // The only filter is off by now, so these two refusals come from the sample rate itself: zero
    // and NaN are never usable, whatever the filters are.
    EXPECT_FALSE(c.isRepresentableAt(0));
    EXPECT_FALSE(c.isRepresentableAt(kNaN));
}

TEST(EqConfigurationModel, SwitchingModesKeepsOrResetsAsTheTargetNeeds)
{
    EqConfiguration adv = advanced({peak(100, 3), peak(200, -2)}, -3);
    adv.enabled = true;
    // The two peaks cannot be carried into this mode, so the filters are dropped and the preamp
    // goes from -3 back to 0. The on/off state survives the switch.
    const EqConfiguration imported = adv.withMode(EqMode::importedFixed);
    EXPECT_TRUE(imported.filters.isEmpty());
    EXPECT_EQ(imported.preampDb, 0);
    EXPECT_TRUE(imported.autoHeadroom);
    EXPECT_TRUE(imported.enabled);

    const EqConfiguration simple = EqConfiguration::forMode();
    // Advanced mode accepts any layout, so the five simple bands are carried over as a starting
    // point.
    const EqConfiguration free = simple.withMode(EqMode::advanced);
    EXPECT_EQ(free.mode, EqMode::advanced);
    EXPECT_EQ(free.filters, simple.filters);
    EXPECT_EQ(simple.withMode(EqMode::simple), simple);
}

TEST(EqConfigurationModel, EqualityIgnoringEnabledStillCountsTheFiltersFlags)
{
    const EqConfiguration off = EqConfiguration::forMode();
    const EqConfiguration on = off.withEnabled(true);
    EXPECT_NE(off, on);
    EXPECT_TRUE(off.equalsIgnoringEnabled(on));
    // Only the configuration's own switch is ignored. Turning off a single band changes the curve,
    // so it counts as a difference in both comparisons.
    EqConfiguration bandOff = off;
    bandOff.filters[2].enabled = false;
    EXPECT_NE(off, bandOff);
    EXPECT_FALSE(off.equalsIgnoringEnabled(bandOff));
}

TEST(EqConfigurationJson, WritesKeysInOrderAndNumbersInTheirShortestForm)
{
    EqConfiguration c = advanced({EqFilter{EqFilterType::lowShelf, 1000, 0, 0.7, true}}, -3.5);
    // Key order is part of the stored format. Whole doubles keep a decimal part (1000.0, 0.0)
    // while the integer version is written as 1.
    EXPECT_EQ(dumpOrderedJson(c.toJson()),
              QStringLiteral(R"({"version":1,"enabled":false,"mode":"advanced","preampDb":-3.5,"autoHeadroom":true,)"
                             R"("filters":[{"type":"lowShelf","frequencyHz":1000.0,"gainDb":0.0,"q":0.7,"enabled":true}]})"));
    EXPECT_EQ(EqConfiguration::fromJson(c.toJson()), c);
    const EqConfiguration ten = EqConfiguration::forMode(EqMode::tenBand);
    // Goes through text, unlike the check above, so it also proves that a Q such as
    // 1.4142135623730951 survives printing and parsing without losing a bit.
    EXPECT_EQ(EqConfiguration::fromJson(parseOrderedJson(dumpOrderedJson(ten.toJson()))), ten);
}

// Separates two kinds of failure: well-typed values that break a rule raise FormatException with a
// fixed message, while wrong types, unknown names and missing keys raise EqJsonTypeException.
TEST(EqConfigurationJson, ReadingFailsWithTheRuleItBroke)
{
    const OrderedJson good = EqConfiguration::forMode(EqMode::tenBand).toJson();
    struct Case {
        const char* name;
        std::function<void(OrderedJson&)> edit;
        const char* message; // nullptr: a type error of its own kind
    };
    // An empty message means the edited JSON must still read. A q of 0 is reported as a bad
    // filter, while nine good filters are reported as a bad configuration, since only the layout
    // is wrong.
    const Case cases[] = {
        {"version 2", [](auto& j) { j["version"] = 2; }, "Unsupported EQ configuration version."},
        {"version 1.0 reads", [](auto& j) { j["version"] = 1.0; }, ""},
        {"nine ten-band filters", [](auto& j) { j["filters"].erase(j["filters"].begin()); }, "Invalid EQ configuration."},
        {"a filter with q 0", [](auto& j) { j["filters"][0]["q"] = 0; }, "Invalid EQ filter."},
        {"an extra key", [](auto& j) { j["comment"] = "hello"; }, ""},
        {"an unknown mode", [](auto& j) { j["mode"] = "graphic"; }, nullptr},
        {"enabled as text", [](auto& j) { j["enabled"] = "yes"; }, nullptr},
        {"no filters key", [](auto& j) { j.erase("filters"); }, nullptr},
        {"an unknown filter type", [](auto& j) { j["filters"][0]["type"] = "bell"; }, nullptr},
        {"a whole preamp", [](auto& j) { j["preampDb"] = -3; }, ""},
    };
    for (const Case& c : cases) {
        OrderedJson json = good;
        c.edit(json);
        // The null test has to come first, since dereferencing a null message is undefined.
        if (c.message && !*c.message) {
            EXPECT_NO_THROW(EqConfiguration::fromJson(json)) << c.name;
            continue;
        }
        try {
            EqConfiguration::fromJson(json);
            // Reached only if nothing was thrown. It records the failure without stopping, so the
            // remaining rows still run.
            ADD_FAILURE() << c.name << ": read";
        } catch (const FormatException& error) {
            // If a type error was expected but a FormatException arrived, the placeholder text
            // cannot match and the row fails.
            EXPECT_STREQ(error.what(), c.message ? c.message : "(a type error)") << c.name;
        } catch (const EqJsonTypeException&) {
            EXPECT_EQ(c.message, nullptr) << c.name;
        }
    }
}

// The boost is the highest point of the filter curve, never below 0 and without the preamp. The
// headroom gain offsets preamp plus boost with 0.5 dB to spare, but only when that sum is above 0:
// 0 + 6 gives -6.5, 3 + 0 gives -3.5, and -6 + 6 gives 0.
TEST(EqResponseMaths, BoostAndAttenuationFollowTheCurve)
{
    struct Case {
        const char* name;
        EqConfiguration configuration;
        double boost;
        double attenuation;
        // Set per row: the shelf only approaches its 12 dB at the bottom of the range, so it needs
        // a looser bound than the flat curves.
        double tolerance;
    };
    EqConfiguration noHeadroom = advanced({peak(1000, 6)});
    noHeadroom.autoHeadroom = false;
    // With both filters off, their gains of 6 and 4 dB must not count towards the boost.
    EqConfiguration allOff = advanced({peak(1000, 6, 1, false), peak(200, 4, 1, false)}, -2);
    const Case cases[] = {
        {"one +6 dB peak", advanced({peak(1000, 6)}), 6.0, -6.5, 1e-6},
        {"the preamp takes it back", advanced({peak(1000, 6)}, -6), 6.0, 0, 1e-6},
        {"headroom off", noHeadroom, 6.0, 0, 1e-6},
        {"a flat curve with +3 dB preamp", EqConfiguration::forMode().copyWith({.preampDb = 3.0}), 0, -3.5, 1e-12},
        {"all filters off", allOff, 0, 0, 1e-12},
        {"cut only", advanced({peak(1000, -6), peak(100, -3)}), 0, 0, 1e-12},
        {"a low shelf reaches 1 Hz", advanced({EqFilter{EqFilterType::lowShelf, 20, 12, 0.7, true}}), 11.999, -12.499, 2e-3},
    };
    for (const Case& c : cases) {
        const EqResponse response(c.configuration, 48000);
        EXPECT_NEAR(response.maximumBoostDb(), c.boost, c.tolerance) << c.name;
        EXPECT_NEAR(response.headroomGainDb(), c.attenuation, c.tolerance) << c.name;
    }
}

TEST(EqResponseMaths, SectionsAndTheirFailures)
{
    const EqBiquad notch = EqFilter{EqFilterType::notch, 1000, 0, 2, true}.biquadAt(48000);
    // An ideal notch has zero magnitude at its centre, whose logarithm is minus infinity. The
    // result must instead stay finite, between -300 and -250 dB.
    const double atCentre = notch.magnitudeDb(1000, 48000);
    EXPECT_TRUE(std::isfinite(atCentre));
    EXPECT_LT(atCentre, -250);
    EXPECT_GE(atCentre, -300);
    // Zero gain makes a peaking filter do nothing, but a low-pass still shapes the signal, so the
    // identity shortcut must depend on the type.
    EXPECT_NE(EqFilter({EqFilterType::lowPass, 1000, 0, 0.7, true}).biquadAt(48000), EqBiquad::identity());
    EXPECT_EQ(peak(1000, 0).biquadAt(48000), EqBiquad::identity());
    // The same frequency throws below when the filter is on; a disabled filter yields the identity
    // section without that error.
    EXPECT_EQ(peak(24000, 3, 1, false).biquadAt(48000), EqBiquad::identity());
    try {
        peak(24000, 3).biquadAt(48000);
        ADD_FAILURE() << "a filter at half the rate";
    } catch (const FormatException& error) {
        EXPECT_STREQ(error.what(), "EQ frequency exceeds the audio sample rate.");
    }
    try {
        // The response refuses the configuration as a whole, with its own message rather than the
        // one for a single section.
        EqResponse(advanced({peak(30000, 3)}), 48000);
        ADD_FAILURE() << "an unrepresentable configuration";
    } catch (const FormatException& error) {
        EXPECT_STREQ(error.what(), "Unsupported EQ configuration.");
    }
}

TEST(EqPresets, TheBuiltInsAreSimpleAndOff)
{
    const QList<EqPreset> presets = builtInEqPresets();
    ASSERT_EQ(presets.size(), 3);
    EXPECT_EQ(presets[0].id, QStringLiteral("builtin:flat"));
    EXPECT_EQ(presets[1].name, QStringLiteral("Bass boost"));
    EXPECT_EQ(presets[2].name, QStringLiteral("Vocal clarity"));
    for (const EqPreset& p : presets) {
        EXPECT_TRUE(p.builtIn);
        EXPECT_TRUE(p.configuration.isValid()) << p.id.toStdString();
        EXPECT_EQ(p.configuration.mode, EqMode::simple);
        EXPECT_FALSE(p.configuration.enabled);
        EXPECT_FALSE(p.source);
    }
    // The boosted bands: +3 dB on the lowest band for bass, +2 dB on the middle of the five for
    // vocals.
    EXPECT_EQ(presets[1].configuration.filters[0].gainDb, 3);
    EXPECT_EQ(presets[2].configuration.filters[2].gainDb, 2);
}

TEST(EqPresets, PresetJsonReadsAndWritesAsStored)
{
    EqPreset preset{QStringLiteral("b9c2"), QStringLiteral("Mine"), EqConfiguration::forMode(), std::nullopt, false};
    const QString written = dumpOrderedJson(preset.toJson());
    EXPECT_TRUE(written.startsWith(QStringLiteral(R"({"format":"tarlo-eq","version":1,"id":"b9c2","name":"Mine","configuration":{)")));
    // A preset without a source omits the key altogether, yet a null source must also read back as
    // none, as a row below checks.
    EXPECT_FALSE(written.contains(QStringLiteral("source")));
    EXPECT_EQ(EqPreset::fromJson(preset.toJson()), preset);

    struct Case {
        const char* name;
        std::function<void(OrderedJson&)> edit;
        const char* message; // "" reads; nullptr is a type error
    };
    const Case cases[] = {
        {"version 2", [](auto& j) { j["version"] = 2; }, "Unsupported Tarlo EQ preset format."},
        {"no format", [](auto& j) { j.erase("format"); }, "Unsupported Tarlo EQ preset format."},
        {"a blank name", [](auto& j) { j["name"] = "   "; }, "Invalid EQ preset identity."},
        {"121 characters", [](auto& j) { j["name"] = std::string(121, 'x'); }, "Invalid EQ preset identity."},
        {"an empty id", [](auto& j) { j["id"] = ""; }, "Invalid EQ preset identity."},
        {"a null source", [](auto& j) { j["source"] = nullptr; }, ""},
        {"a numeric url", [](auto& j) { j["source"] = OrderedJson{{"originalText", "x"}, {"url", 42}}; }, nullptr},
    };
    for (const Case& c : cases) {
        OrderedJson json = preset.toJson();
        c.edit(json);
        if (c.message && !*c.message) {
            // Also asserts that the source is empty, so a row expected to read here must leave the
            // preset without one.
            EXPECT_FALSE(EqPreset::fromJson(json).source) << c.name;
            continue;
        }
        try {
            EqPreset::fromJson(json);
            ADD_FAILURE() << c.name << ": read";
        } catch (const FormatException& error) {
            EXPECT_STREQ(error.what(), c.message ? c.message : "(a type error)") << c.name;
        } catch (const EqJsonTypeException&) {
            EXPECT_EQ(c.message, nullptr) << c.name;
        }
    }
    // Names are trimmed on reading, which fits with a name of three spaces being refused as blank.
    OrderedJson spaced = preset.toJson();
    spaced["name"] = "  Warm  ";
    EXPECT_EQ(EqPreset::fromJson(spaced).name, QStringLiteral("Warm"));

    EqPreset imported = preset;
    imported.source = EqSource{QStringLiteral("Preamp: -3 dB"), QStringLiteral("https://example.org/x"), std::nullopt,
                               QStringLiteral("oratory1990"), std::nullopt};
    // Once a source exists, its absent fields are written as null instead of being left out, in
    // contrast to the source key itself.
    EXPECT_TRUE(dumpOrderedJson(imported.toJson()).endsWith(
        QStringLiteral(R"("source":{"originalText":"Preamp: -3 dB","url":"https://example.org/x","revision":null,)"
                       R"("measurementSource":"oratory1990","target":null}})")));
    EXPECT_EQ(EqPreset::fromJson(imported.toJson()), imported);
}

TEST(EqWorkspaces, OneCurvePerModeInTheOrderStored)
{
    const EqConfiguration simple = EqConfiguration::forMode().withEnabled(true);
    const EqWorkspace start = EqWorkspace::fromConfiguration(simple);
    const EqWorkspace ten = start.withMode(EqMode::tenBand);
    // A mode opened for the first time gets its default layout, but takes over the enabled state
    // of the curve it was opened from.
    EXPECT_EQ(ten.current(), EqConfiguration::forMode(EqMode::tenBand).withEnabled(true));
    EqConfiguration edited = ten.current();
    edited.filters[4].gainDb = 5;
    // Stores the edited curve under its own mode before switching away, so returning to ten-band
    // finds the 5 dB gain again.
    const EqWorkspace back = ten.withCurve(edited).withMode(EqMode::simple);
    EXPECT_EQ(back.current(), simple);
    EXPECT_EQ(back.withMode(EqMode::tenBand).current(), edited);
    EXPECT_EQ(start.withMode(EqMode::advanced).current().filters, simple.filters);
    const QString written = dumpOrderedJson(back.toJson());
    const QString head = QStringLiteral(R"({"mode":"simple","curves":{"simple":{"version")");
    EXPECT_TRUE(written.startsWith(head)) << written.toStdString();
    // Also proves that the ten-band curve was written: indexOf gives -1 for absent text, and the
    // comparison would then fail.
    EXPECT_LT(written.indexOf(QStringLiteral(R"("simple":{)")), written.indexOf(QStringLiteral(R"("tenBand":{)")));
    EXPECT_EQ(EqWorkspace::fromJson(back.toJson()), back);
    // The current curve equals simple here, but the workspace also holds a ten-band curve, and
    // that counts as a difference. A changed enabled flag alone, as in the next check, does not.
    EXPECT_TRUE(back.differsFrom(simple));
    EXPECT_FALSE(start.differsFrom(simple.withEnabled(false)));

    OrderedJson missing = start.toJson();
    // Selects a mode that has no stored curve, since this workspace holds only the simple one.
    missing["mode"] = "advanced";
    OrderedJson mismatched = OrderedJson::object();
    mismatched["mode"] = "tenBand";
    mismatched["curves"] = OrderedJson::object();
    // Files a simple-mode configuration under the ten-band key; the key and the mode inside the
    // curve must agree.
    mismatched["curves"]["tenBand"] = EqConfiguration::forMode().toJson();
    for (const OrderedJson& json : {missing, mismatched}) {
        try {
            EqWorkspace::fromJson(json);
            ADD_FAILURE() << "read";
        } catch (const FormatException& error) {
            EXPECT_STREQ(error.what(), "Invalid EQ workspace.");
        }
    }
}

} // namespace
} // namespace tarlo
