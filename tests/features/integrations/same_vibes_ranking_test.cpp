/*
 * Checks the Same Vibes ranking on hand-built tracks, with no server or clock. Candidates are
 * gathered from the seed radio, the related artists' slots and the liked radios, scored by list,
 * position and artist, then sorted, and the head of that order is adjusted by how its features
 * compare with the seed track. The expected scores are written out as sums so that a changed
 * weight shows which term moved. Smaller tests cover the release year parser, the artist spacing
 * rules and the JSON form of a refill record.
 */
#include "features/integrations/domain/same_vibes_ranking.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

constexpr qint64 kSeedArtist = 100;

// Tempo, date and explicit flag default to nullopt, meaning unknown. That differs from a value
// that mismatches the seed, so a test can switch on one adjustment at a time.
DeezerTrack track(qint64 id, qint64 artistId, const QString& artist, const QString& title,
                  std::optional<double> bpm = std::nullopt, std::optional<QString> date = std::nullopt,
                  std::optional<bool> explicitLyrics = std::nullopt)
{
    DeezerTrack t;
    t.id = id;
    t.title = title;
    t.artist.id = artistId;
    t.artist.name = artist;
    t.bpm = bpm;
    t.releaseDate = std::move(date);
    t.explicitLyrics = explicitLyrics;
    return t;
}

DeezerTrack seedArtistTrack(qint64 id, const QString& title)
{
    return track(id, kSeedArtist, QStringLiteral("Seed Artist"), title);
}

QList<qint64> idsOf(const QList<DeezerTrack>& tracks)
{
    QList<qint64> ids;
    for (const auto& t : tracks) {
        ids.append(t.id);
    }
    return ids;
}

TEST(SameVibesRankingTest, NothingInNothingOut)
{
    // An empty lookup and a missing seed track are both accepted; there is then nothing to adjust.
    const auto ranking = rankSameVibes({}, {}, {}, kSeedArtist, std::nullopt, {});
    EXPECT_TRUE(ranking.tracks.isEmpty());
    EXPECT_TRUE(ranking.topIds.isEmpty());
}

// Each entry adds its list's weight times (1 - index / length), and the artist term is applied
// once per recording: +0.6 for the seed's artist, +0.5 for the first related artist, +0.3 for the
// fifth, -0.4 for an unrelated one.
TEST(SameVibesRankingTest, BaseScoresTable)
{
    const QList<qint64> related{201, 202, 203, 204, 205};
    QList<SameVibesSlot> lanes(6);
    lanes[0].radio = QList<DeezerTrack>{track(11, 201, QStringLiteral("First Related"), QStringLiteral("R0"))};
    lanes[0].top = QList<DeezerTrack>{track(12, 201, QStringLiteral("First Related"), QStringLiteral("T0"))};
    lanes[3].radio = QList<DeezerTrack>{track(13, 205, QStringLiteral("Fifth Related"), QStringLiteral("R3")),
                                        track(14, 999, QStringLiteral("Stranger"), QStringLiteral("Listed twice"))};
    // The third entry has no artist and yields no candidate, yet it still counts in the list's
    // length: the last track is scored as index 3 of 4, giving 0.25 - 0.4 = -0.15.
    const QList<DeezerTrack> seedRadio{
        seedArtistTrack(1, QStringLiteral("Seed song")),
        track(2, 999, QStringLiteral("Stranger"), QStringLiteral("Listed Twice")), // id differs from 14
        track(3, 0, QString(), QStringLiteral("No artist")),
        track(4, 999, QStringLiteral("Stranger"), QStringLiteral("Last of four")),
    };
    const QList<QList<DeezerTrack>> liked{{track(21, 300, QStringLiteral("Liked"), QStringLiteral("L0"))}};

    // Rows stand in the order in which candidates are first met: seed radio, then slots with radio
    // before top list, then liked radios.
    struct Expected {
        qint64 id;
        int count;
        double score;
    };
    const Expected expected[] = {
        {1, 1, 1.0 + 0.6},                                     // first of the seed radio, seed's artist
        {2, 2, 1.0 * (1 - 1.0 / 4) + 0.4 * (1 - 1.0 / 2) - 0.4 + 0.3}, // two lists, one recording
        {4, 1, 1.0 * (1 - 3.0 / 4) - 0.4},
        {11, 1, 0.8 + 0.5},                                    // slot 0 radio, first related artist
        {12, 1, 0.48 + 0.5},                                   // slot 0 top list
        {13, 1, 0.4 + 0.3},                                    // slot 3 radio, fifth related artist
        {21, 1, 0.5 - 0.4},                                    // a liked radio
    };
    const auto candidates = sameVibesCandidates(related, lanes, kSeedArtist, seedRadio, liked);
    // Asserted rather than expected, because the loop below indexes candidates by the table's
    // length.
    ASSERT_EQ(candidates.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& c = candidates[qsizetype(i)];
        EXPECT_EQ(c.track.id, expected[i].id) << i;
        EXPECT_EQ(c.count, expected[i].count) << i;
        // The scores are sums of decimal fractions that binary doubles cannot hold exactly, hence
        // a tolerance.
        EXPECT_NEAR(c.score, expected[i].score, 1e-9) << i;
    }
    const auto ranking = rankSameVibes({}, related, lanes, kSeedArtist, std::nullopt, seedRadio, liked);
    // Sorted by score: 1.6, 1.3, 0.98, 0.85, 0.7, 0.1, -0.15. With no seed track given, no
    // adjustment changes this.
    EXPECT_EQ(idsOf(ranking.tracks), (QList<qint64>{1, 11, 12, 2, 13, 21, 4}));
    EXPECT_EQ(ranking.topIds, idsOf(ranking.tracks));
}

TEST(SameVibesRankingTest, EqualScoresKeepFirstMeetingOrder)
{
    QList<SameVibesSlot> lanes(1);
    lanes[0].radio = QList<DeezerTrack>{track(2, 900, QStringLiteral("B"), QStringLiteral("b"))};
    const QList<DeezerTrack> seedRadio{track(1, 900, QStringLiteral("A"), QStringLiteral("a"))};
    // Both unrelated, both first in their lists: 1.0 - 0.4 against 0.8 - 0.4.
    EXPECT_EQ(idsOf(rankSameVibes({}, {}, lanes, kSeedArtist, std::nullopt, seedRadio).tracks), (QList<qint64>{1, 2}));
    const QList<DeezerTrack> tie{track(5, 900, QStringLiteral("C"), QStringLiteral("c")),
                                 track(6, 900, QStringLiteral("D"), QStringLiteral("d"))};
    QList<SameVibesSlot> two(2);
    two[0].radio = QList<DeezerTrack>{tie[0]};
    two[0].top = QList<DeezerTrack>{track(7, 900, QStringLiteral("E"), QStringLiteral("e"))};
    // The seed radio is read before the slots, so track 6 leads the candidates although 5 and 7
    // sit in the very first slot.
    const auto candidates = sameVibesCandidates({}, two, kSeedArtist, {tie[1]});
    EXPECT_EQ(candidates.first().track.id, 6);
}

// One feature set for the first track and whether that track should still lead after adjustment. A
// nullopt leaves that feature out of the comparison.
struct AdjustmentCase {
    const char* name;
    std::optional<double> bpm;
    std::optional<QString> date;
    std::optional<bool> explicitLyrics;
    bool firstStaysFirst;
};

TEST(SameVibesRankingTest, TempoYearAndExplicitAdjustTheHead)
{
    // First: 1.6 base. Second: 1.0 * (1 - 1/2) + 0.6 = 1.1. The first falls
    // behind only when its adjustments take more than 0.5.
    const DeezerTrack seed = track(900, kSeedArtist, QStringLiteral("Seed Artist"), QStringLiteral("Seed"), 120.0,
                                   QStringLiteral("2000-01-01"), false);
    // Tempo is compared with the seed's 120 and also its double and half, so 240 and 60 cost too
    // little to matter. At 100 the first track drops to 1.6 - 0.5 = 1.1, a tie that the earlier
    // track wins; the explicit flag takes another 0.1 and turns the order. Dates without a usable
    // year, such as "0000-00-00" or "201", bring no year penalty.
    const AdjustmentCase cases[] = {
        {"same tempo", 120.0, std::nullopt, std::nullopt, true},
        {"double tempo", 240.0, std::nullopt, std::nullopt, true},
        {"half tempo", 60.0, std::nullopt, std::nullopt, true},
        {"20 bpm off everything", 100.0, std::nullopt, std::nullopt, true}, // exactly 0.5
        {"tempo and explicit", 100.0, std::nullopt, true, false},           // 0.6
        {"15 years", std::nullopt, QStringLiteral("2015-05-05"), std::nullopt, false},
        {"10 years", std::nullopt, QStringLiteral("1990"), std::nullopt, true},
        {"no year in 0000", std::nullopt, QStringLiteral("0000-00-00"), std::nullopt, true},
        {"short date", 60.5, QStringLiteral("201"), std::nullopt, true},
    };
    for (const auto& c : cases) {
        const DeezerTrack first = seedArtistTrack(1, QStringLiteral("First"));
        const DeezerTrack second = seedArtistTrack(2, QStringLiteral("Second"));
        const DeezerTrack features =
            track(1, kSeedArtist, QStringLiteral("Seed Artist"), QStringLiteral("First"), c.bpm, c.date, c.explicitLyrics);
        // Features are known for the first track alone, so the second keeps its base score of 1.1
        // as the fixed mark to beat.
        const auto lookup = [&features](qint64 id) -> std::optional<DeezerTrack> {
            return id == 1 ? std::optional<DeezerTrack>(features) : std::nullopt;
        };
        const auto ranking = rankSameVibes(lookup, {}, {}, kSeedArtist, seed, {first, second});
        EXPECT_EQ(ranking.tracks.first().id, c.firstStaysFirst ? 1 : 2) << c.name;
        // topIds keeps the order from before the adjustment, so it stays 1, 2 even in the cases
        // where the tracks swap.
        EXPECT_EQ(ranking.topIds, (QList<qint64>{1, 2})) << c.name;
    }
}

TEST(SameVibesRankingTest, OnlyTheFirst24AreAdjusted)
{
    // Base scores fall by 0.04 per place: the 24th track has 1 - 23/25 + 0.6 = 0.68 and the 25th
    // has 0.64.
    QList<DeezerTrack> radio;
    for (int i = 0; i < 25; ++i) {
        radio.append(seedArtistTrack(i + 1, QStringLiteral("Song %1").arg(i + 1)));
    }
    const DeezerTrack seed = track(900, kSeedArtist, QStringLiteral("Seed Artist"), QStringLiteral("Seed"), 120.0,
                                   QStringLiteral("2000"), false);
    // Every head track is far off in tempo and year; the 25th matches the seed.
    const auto lookup = [](qint64 id) -> std::optional<DeezerTrack> {
        if (id == 25) {
            return track(25, kSeedArtist, QStringLiteral("Seed Artist"), QStringLiteral("x"), 120.0, QStringLiteral("2000"), false);
        }
        return track(id, kSeedArtist, QStringLiteral("Seed Artist"), QStringLiteral("x"), 300.0, QStringLiteral("1950"), true);
    };
    const auto ranking = rankSameVibes(lookup, {}, {}, kSeedArtist, seed, radio);
    ASSERT_EQ(ranking.tracks.size(), 25);
    // The 24th track leads by just 0.04 before its penalties, so sorting the whole list again
    // would lift the 25th over it. The head is reordered within itself and the tail stays behind
    // it.
    EXPECT_EQ(ranking.tracks.last().id, 25);
    EXPECT_EQ(ranking.topIds.size(), 24);
    EXPECT_FALSE(ranking.topIds.contains(25));
}

TEST(SameVibesRankingTest, ReleaseYears)
{
    struct Case {
        std::optional<QString> date;
        std::optional<int> year;
    };
    // A year needs four leading digits that are not all zero. What follows them is not required,
    // so a bare "2024" works like a full date.
    const Case cases[] = {{std::nullopt, std::nullopt},          {QStringLiteral("199"), std::nullopt},
                          {QStringLiteral("0000-01-01"), std::nullopt}, {QStringLiteral("19x9-01-01"), std::nullopt},
                          {QStringLiteral("1999-12-31"), 1999},   {QStringLiteral("2024"), 2024}};
    for (const auto& c : cases) {
        DeezerTrack t;
        t.releaseDate = c.date;
        EXPECT_EQ(deezerReleaseYear(t), c.year);
    }
}

TEST(ArtistSpacingTest, Rules)
{
    // Answers depend on what was recorded before, so the order of these lines is part of the test.
    // Right after "a" is recorded, "a" is refused with no number given but passes when the third
    // argument is true; with that flag set, 1 is still refused and 2 is accepted.
    ArtistSpacing spacing;
    EXPECT_TRUE(spacing.allows(QStringLiteral("a"), 1));
    spacing.record(QStringLiteral("a"));
    EXPECT_FALSE(spacing.allows(QStringLiteral("a"), std::nullopt));
    EXPECT_TRUE(spacing.allows(QStringLiteral("a"), std::nullopt, true));
    EXPECT_FALSE(spacing.allows(QStringLiteral("a"), 1, true));
    EXPECT_TRUE(spacing.allows(QStringLiteral("a"), 2, true));
    spacing.record(QStringLiteral("b"));
    EXPECT_TRUE(spacing.allows(QStringLiteral("a"), 2));
    EXPECT_FALSE(spacing.allows(QStringLiteral("A"), 0));
}

TEST(SameVibesRefillRecordTest, JsonHoldsAllKeysInOrder)
{
    SameVibesRefillRecord record;
    record.at = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    record.mixSource = QStringLiteral("deezer");
    // Compared as text because key order is part of the format. Unset optionals must appear as
    // null instead of being left out, and the UTC time carries milliseconds and a Z.
    EXPECT_EQ(dumpOrderedJson(record.toJson()),
              QStringLiteral(R"({"at":"2026-05-01T12:00:00.000Z","mixSource":"deezer","seedId":null,"triggerId":null,)"
                             R"("isInitial":false,"lastFmOutcome":null,"lastFmSource":null,"deezer":null,"mapped":0,)"
                             R"("fallbackReason":null,"inserted":0,"parkedSeedId":null,"chunks":0,"firstAppendMs":null})"));
    EXPECT_EQ(toString(SameVibesError::rateLimited), QStringLiteral("SameVibesError.rateLimited"));
    EXPECT_EQ(toString(InstantMixError::unsupported), QStringLiteral("InstantMixError.unsupported"));
    EXPECT_EQ((SameVibesState{true, QStringLiteral("s"), false, SameVibesError::unsupported, std::nullopt}),
              (SameVibesState{true, QStringLiteral("s"), false, SameVibesError::unsupported, std::nullopt}));
}

} // namespace
} // namespace tarlo
