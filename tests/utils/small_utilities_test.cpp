/*
 * Covers four independent helpers: version parsing and comparing, byte counts as text, the split
 * between external and server catalogue ids, and preset name checks. Most of the tests are tables
 * that stream the input into the failure message, so a broken row can be told from its neighbours.
 * Parsing and comparing meet once, where a pre-release compares equal to its release because
 * parsing drops the suffix.
 */
#include <gtest/gtest.h>

#include "utils/catalog_source.h"
#include "utils/format_bytes.h"
#include "utils/preset_failure.h"
#include "utils/semver.h"

#include <limits>
#include <optional>

namespace tarlo {
namespace {

TEST(ParseSemver, KeepsMajorMinorPatchAndDropsTheRest)
{
    // Outer spaces and a single lower-case v are accepted, inner spaces are not. A fourth dotted
    // part is refused unless allowExtra is set, and then it is ignored even when it is no number.
    // The twenty-digit major is above the qint64 maximum of about 9.2e18 and has to give no value
    // instead of a wrapped one.
    const struct {
        std::optional<QString> text;
        bool allowExtra;
        std::optional<SemanticVersion> expected;
    } cases[] = {
        {QStringLiteral("v1.2.3"), false, SemanticVersion{1, 2, 3}},
        {QStringLiteral(" 1.2.3-beta.1+build.7 "), false, SemanticVersion{1, 2, 3}},
        {QStringLiteral("1.2.3+4"), false, SemanticVersion{1, 2, 3}},
        {QStringLiteral("1.2.3+build-5"), false, SemanticVersion{1, 2, 3}},
        {QStringLiteral("10.20.30"), false, SemanticVersion{10, 20, 30}},
        {QStringLiteral("1.2"), false, std::nullopt},
        {QStringLiteral("1.2.x"), false, std::nullopt},
        {QStringLiteral("V1.2.3"), false, std::nullopt},
        {QStringLiteral("vv1.2.3"), false, std::nullopt},
        {QStringLiteral("1.2.3.4"), false, std::nullopt},
        {QStringLiteral("1.2.3.4"), true, SemanticVersion{1, 2, 3}},
        {QStringLiteral("1.2.3.x"), true, SemanticVersion{1, 2, 3}},
        {QStringLiteral("1..3"), false, std::nullopt},
        {QStringLiteral("1. 2.3"), false, std::nullopt},
        {QStringLiteral("0x1.2.3"), false, std::nullopt},
        {QStringLiteral("99999999999999999999.0.0"), false, std::nullopt},
        {QStringLiteral(""), false, std::nullopt},
        {std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // The placeholder tells the absent row from the empty-text row, which would otherwise
        // print alike.
        EXPECT_EQ(parseSemver(c.text, c.allowExtra), c.expected) << c.text.value_or("<none>").toStdString();
    }
}

TEST(CompareSemver, OrdersByMajorMinorPatch)
{
    EXPECT_GT(compareSemver({1, 10, 0}, {1, 9, 5}), 0);
    EXPECT_LT(compareSemver({1, 9, 5}, {1, 10, 0}), 0);
    EXPECT_LT(compareSemver({0, 99, 99}, {1, 0, 0}), 0);
    EXPECT_GT(compareSemver({1, 0, 1}, {1, 0, 0}), 0);
    // Both texts must stay parsable, since dereferencing an empty optional is undefined.
    EXPECT_EQ(compareSemver(*parseSemver(QStringLiteral("1.2.3-beta")), *parseSemver(QStringLiteral("1.2.3"))), 0);
    // Extreme parts must not wrap around.
    constexpr qint64 big = std::numeric_limits<qint64>::max();
    // The difference of these majors still fits qint64, but cut to 32 bits it would be -1 and turn
    // the order round.
    EXPECT_GT(compareSemver({big, 0, 0}, {0, 0, 0}), 0);
    EXPECT_LT(compareSemver({0, 0, 0}, {big, 0, 0}), 0);
}

TEST(FormatBytes, PicksTheUnitBeforeRounding)
{
    // The unit follows from the exact byte count: 1048575 is one byte short of 1024 * 1024, so it
    // stays in KB and 1023.999 rounds to 1024.0. Bytes have no decimals, KB and MB one, GB two. GB
    // is the largest unit, so 1024 of them do not move up. 1280 / 1024 is 1.25, a tie that rounds
    // up to 1.3.
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1280, "1.3 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1572864, "1.5 MB"},
        {1073741823, "1024.0 MB"},
        {1073741824, "1.00 GB"},
        {2147483648, "2.00 GB"},
        {1099511627776, "1024.00 GB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatBytes(c.bytes), QLatin1String(c.text)) << c.bytes;
    }
}

TEST(CatalogSource, FlagFirstThenIdentifierPrefix)
{
    // A given flag outweighs the prefix in both directions: ext-123 counts as on the server, and
    // abc as external.
    EXPECT_EQ(catalogSourceFor(false, QStringLiteral("ext-123")), CatalogSource::onServer);
    EXPECT_EQ(catalogSourceFor(true, QStringLiteral("abc")), CatalogSource::external);
    // Prefixes are matched after trimming and without regard to case, and they need their hyphen,
    // so neither "remote" nor "extended-1" is external. A pl-deezer- id is both a server item and
    // external. A blank id is no server item and so counts as an external item, although its
    // source is still onServer.
    const struct {
        const char* id;
        CatalogSource source;
        bool serverItem;
        bool externalItem;
    } cases[] = {
        {" EXT-12", CatalogSource::external, false, true},
        {"remote-9", CatalogSource::external, false, true},
        {"pl-deezer-5", CatalogSource::external, true, true},
        {" PL-Deezer-5", CatalogSource::external, true, true},
        {"al-42", CatalogSource::onServer, true, false},
        {"", CatalogSource::onServer, false, true},
        {"ex", CatalogSource::onServer, true, false},
        {"remote", CatalogSource::onServer, true, false},
        {"\xc3\x89XT-1", CatalogSource::onServer, true, false},
        {"   ", CatalogSource::onServer, false, true},
        {"extended-1", CatalogSource::onServer, true, false},
    };
    for (const auto& c : cases) {
        const QString id = QString::fromUtf8(c.id);
        EXPECT_EQ(catalogSourceFor(std::nullopt, id), c.source) << c.id;
        // Without a flag, this test and catalogSourceFor have to agree on each id.
        EXPECT_EQ(isExternalCatalogId(id), c.source == CatalogSource::external) << c.id;
        EXPECT_EQ(isServerItemId(id), c.serverItem) << c.id;
        EXPECT_EQ(isExternalCatalogItem(id), c.externalItem) << c.id;
    }
    // The server's flag counts for server item ids only.
    EXPECT_TRUE(isExternalCatalogItem(QStringLiteral("al-42"), true));
    // pl-deezer-5 is a server item by its id, so a false flag outweighs its prefix. ext-1 is not,
    // so the same flag changes nothing.
    EXPECT_FALSE(isExternalCatalogItem(QStringLiteral("pl-deezer-5"), false));
    EXPECT_TRUE(isExternalCatalogItem(QStringLiteral("ext-1"), false));
}

TEST(ValidatePresetName, RejectsEmptyReservedAndDuplicateNames)
{
    // The trailing space in "Rock " is deliberate: "rock" has to clash with it, which needs stored
    // names trimmed and compared without regard to case.
    const std::vector<PresetNameEntry> existing{{QStringLiteral("p1"), QStringLiteral("Rock ")},
                                                {QStringLiteral("p2"), QStringLiteral("Jazz")}};
    // Only the list passed in reserves names: "default" is refused with the appearance list but
    // accepted with the playback one. excludingId lets a preset keep its own name: leaving out p1
    // removes the clash for "rock", leaving out p2 does not.
    const struct {
        const char* name;
        std::vector<PresetNameEntry> existing;
        QStringList reserved;
        std::optional<QString> excludingId;
        std::optional<PresetFailure> expected;
    } cases[] = {
        {"   ", {}, {}, std::nullopt, PresetFailure::emptyName},
        {"", existing, kReservedPlaybackPresetNames, std::nullopt, PresetFailure::emptyName},
        {" Default ", {}, kReservedAppearanceLookNames, std::nullopt, PresetFailure::reservedName},
        {"NORMAL", {}, kReservedPlaybackPresetNames, std::nullopt, PresetFailure::reservedName},
        {"None", {}, kReservedPlaybackPresetNames, std::nullopt, PresetFailure::reservedName},
        {"default", {}, kReservedPlaybackPresetNames, std::nullopt, std::nullopt},
        {"rock", existing, {}, std::nullopt, PresetFailure::duplicateName},
        {"rock", existing, {}, QStringLiteral("p2"), PresetFailure::duplicateName},
        {"rock", existing, {}, QStringLiteral("p1"), std::nullopt},
        {"Rock and Roll", existing, {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validatePresetName(QString::fromLatin1(c.name), c.existing, c.reserved, c.excludingId), c.expected)
            << c.name;
    }
}

} // namespace
} // namespace tarlo
