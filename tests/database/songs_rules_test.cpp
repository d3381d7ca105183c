/*
 * Checks two rules that work on plain values and need no database: cleaning a file extension, and
 * ordering songs by disc, track, title and id. Both are driven by tables of cases, with a trace
 * naming the case that failed. A last test passes the comparison to std::sort, to show that the
 * separate answers add up to one consistent list.
 */
#include <gtest/gtest.h>

#include "database/rules/songs_rules.h"

#include <QList>

#include <algorithm>

namespace tarlo {
namespace {

// An extension passes when it has one to ten ASCII letters or digits, and comes back in lower
// case. Anything else is replaced as a whole by "bin", not trimmed or repaired: " mp3" does not
// become "mp3", and "../x" cannot bring a path separator into the result.
TEST(SafeFileExtension, KeepsShortAsciiWordsInLowerCase)
{
    struct Case {
        // Missing and empty are separate inputs, and both give "bin".
        std::optional<QString> extension;
        const char* expected;
    };
    const Case cases[] = {
        {QStringLiteral("FLAC"), "flac"},
        {QStringLiteral("m4a"), "m4a"},
        {QStringLiteral("Mp3"), "mp3"},
        {QStringLiteral("7z"), "7z"},
        {QStringLiteral("abcdefghij"), "abcdefghij"}, // ten characters
        {QStringLiteral("abcdefghijk"), "bin"},       // eleven
        {QString(), "bin"},
        {std::nullopt, "bin"},
        {QStringLiteral(".flac"), "bin"},
        {QStringLiteral("mp?"), "bin"},
        {QStringLiteral("mp 3"), "bin"},
        {QStringLiteral(" mp3"), "bin"},
        {QStringLiteral("mp3\n"), "bin"},
        {QStringLiteral("../x"), "bin"},
        {QStringLiteral("a/b"), "bin"},
        {QStringLiteral("x-flac"), "bin"},
        {QStringLiteral("flac_1"), "bin"},
        {QStringLiteral("ﬂac"), "bin"},      // a ligature, not ASCII
        {QStringLiteral("ＦＬＡＣ"), "bin"}, // full-width letters
        {QStringLiteral("ogé"), "bin"},
        {QStringLiteral("İ"), "bin"}, // lower-cases to two code units
        {QStringLiteral("mp") + QChar(0xD800), "bin"},
    };
    for (const Case& c : cases) {
        // The placeholder tells a missing extension from an empty one in the failure output.
        SCOPED_TRACE(c.extension.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(safeFileExtension(c.extension), QString::fromUtf8(c.expected));
    }
}

// Sets the four fields that the ordering cases vary and leaves the rest at their defaults. A
// nullopt stands for a song without a disc or track number.
SongsTableData song(const char* id, const char* title, std::optional<qint64> disc, std::optional<qint64> track)
{
    SongsTableData row;
    row.id = QString::fromUtf8(id);
    row.title = QString::fromUtf8(title);
    row.discNumber = disc;
    row.track = track;
    return row;
}

TEST(DesktopRandomSongs, OrderByDiscTrackTitleAndId)
{
    struct Case {
        const char* what;
        SongsTableData first;
        SongsTableData second;
        std::strong_ordering expected;
    };
    // Many rows set the later keys against the expected answer, so a key compared too early would
    // show. In the first, disc 1 beats disc 2 although track 9, title z and id z would all sort
    // after. For "apple" and "Banana", raw code units would put B (0x42) before a (0x61);
    // lower-casing reverses that. In "Zebra" against "ábc", z (0x7A) comes before á (0xE1), so no
    // language's alphabet is applied.
    const Case cases[] = {
        {"lower disc first", song("z", "z", 1, 9), song("a", "a", 2, 1), std::strong_ordering::less},
        {"no disc counts as disc 1", song("z", "z", std::nullopt, 1), song("a", "a", 1, 2), std::strong_ordering::less},
        {"no disc after disc 0", song("a", "a", std::nullopt, 1), song("z", "z", 0, 9), std::strong_ordering::greater},
        {"numbered track before no track", song("z", "z", 1, 3), song("a", "a", 1, std::nullopt),
         std::strong_ordering::less},
        {"no track counts as 1048576", song("a", "a", 1, std::nullopt), song("z", "z", 1, 1'048'577),
         std::strong_ordering::less},
        {"no track equals track 1048576, title decides", song("b", "b", 1, std::nullopt), song("a", "a", 1, 1'048'576),
         std::strong_ordering::greater},
        {"no track on disc 1 before disc 2", song("z", "z", 1, std::nullopt), song("a", "a", 2, 1),
         std::strong_ordering::less},
        {"then by title", song("z", "apple", 1, 1), song("a", "banana", 1, 1), std::strong_ordering::less},
        {"title without letter case", song("z", "apple", 1, 1), song("a", "Banana", 1, 1), std::strong_ordering::less},
        {"titles equal but for case: id decides", song("b", "Song", 1, 1), song("a", "song", 1, 1),
         std::strong_ordering::greater},
        {"lower-cased titles by code unit", song("a", "Zebra", 1, 1), song("b", "ábc", 1, 1),
         std::strong_ordering::less},
        {"the same row", song("a", "x", 1, 1), song("a", "x", 1, 1), std::strong_ordering::equal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(compareDesktopRandomSongs(c.first, c.second), c.expected);
        // The reverse question gets the reverse answer.
        EXPECT_EQ(compareDesktopRandomSongs(c.second, c.first), 0 <=> (c.expected <=> 0));
    }
}

TEST(DesktopRandomSongs, SortsAListAsTheHomeScreenShowsIt)
{
    // Given in exactly the reverse of the expected order. s1, s2 and s3 share disc 1 and track 3,
    // as s2's missing disc counts as 1. Titles "a" and "A" then tie, so the id puts s1 before s2,
    // and "b" follows. Untracked s4 closes disc 1, ahead of s5 on disc 2.
    QList<SongsTableData> songs{
        song("s5", "Late", 2, 1),        song("s4", "untracked", 1, std::nullopt), song("s3", "b", 1, 3),
        song("s2", "A", std::nullopt, 3), song("s1", "a", 1, 3),                    song("s0", "first", 1, 1),
    };
    // The test for less than 0 is false for equal songs, as std::sort requires of its comparison.
    std::sort(songs.begin(), songs.end(),
              [](const SongsTableData& a, const SongsTableData& b) { return compareDesktopRandomSongs(a, b) < 0; });
    QStringList ids;
    for (const SongsTableData& s : songs) {
        ids.append(s.id);
    }
    EXPECT_EQ(ids, QStringList({QStringLiteral("s0"), QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3"),
                                QStringLiteral("s4"), QStringLiteral("s5")}));
}

} // namespace
} // namespace tarlo
