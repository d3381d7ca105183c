/*
 * Fixes the texts, the cell order and the panel behaviour of the now-playing info with plain
 * values, without a graph or an event loop. The format tests cover the strings one by one. The
 * page tests feed a snapshot, song row, queue item and ReplayGain decision into
 * buildNowPlayingInfoPages and check which cells come out. The panel tests then walk a panel state
 * over such lists; the state holds no pages of its own, so each call is given the current list.
 */
#include "features/player/presentation/now_playing_info.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// The real minus sign U+2212, which differs from the ASCII hyphen in a string comparison.
const QString kMinus = QStringLiteral("\u2212");

TEST(NowPlayingInfoFormatsTest, RatesStepByThousandAndByTenTwentyFour)
{
    // One decimal at most, and none for whole values: 22050 is 22.05 and rounds up to 22.1, while
    // 48000 shows no ".0".
    const struct {
        qint64 hertz;
        const char* text;
    } rates[] = {{48000, "48 kHz"}, {44100, "44.1 kHz"}, {22050, "22.1 kHz"}, {96000, "96 kHz"}, {8000, "8 kHz"}};
    for (const auto& c : rates) {
        EXPECT_EQ(formatKhz(c.hertz), QString::fromUtf8(c.text)) << c.hertz;
    }
    // The unit changes at 1024, not at 1000, so 1023 stays in Kb/s. Above that the value is
    // divided by 1024: 1411 / 1024 is about 1.38 and shows as 1.4.
    const struct {
        qint64 kbps;
        const char* text;
    } bitRates[] = {{320, "320 Kb/s"}, {1023, "1023 Kb/s"}, {1024, "1 Mb/s"}, {1411, "1.4 Mb/s"},
                    {1536, "1.5 Mb/s"}, {2048, "2 Mb/s"}};
    for (const auto& c : bitRates) {
        EXPECT_EQ(formatBitRate(c.kbps), QString::fromUtf8(c.text)) << c.kbps;
    }
}

TEST(NowPlayingInfoFormatsTest, SignedDecibelsNeverShowMinusZero)
{
    // The sign follows the rounded value. -0.04 rounds to zero and loses its minus, while 0.05
    // rounds to 0.1 and gets a plus.
    const struct {
        double value;
        int decimals;
        QString text;
    } cases[] = {
        {-0.04, 1, QStringLiteral("0.0")},         {-6.28, 1, kMinus + QStringLiteral("6.3")},
        {1.96, 1, QStringLiteral("+2.0")},         {-6.25, 1, kMinus + QStringLiteral("6.3")}, // tie away from zero
        {-0.004, 2, QStringLiteral("0.00")},       {-7.234, 2, kMinus + QStringLiteral("7.23")},
        {0.0, 1, QStringLiteral("0.0")},           {0.05, 1, QStringLiteral("+0.1")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatSignedDecibels(c.value, c.decimals), c.text) << c.value;
    }
}

// Builds extras from literal pairs. The values may be numbers, text or lists, so a case can offer
// the reader a type it does not expect.
QueueItemExtras extrasOf(std::initializer_list<std::pair<const char*, QVariant>> entries)
{
    QueueItemExtras extras;
    for (const auto& [key, value] : entries) {
        extras.set(QString::fromLatin1(key), value);
    }
    return extras;
}

TEST(NowPlayingInfoFormatsTest, SampleRateOfTheExtrasTakesTheFirstUsableKey)
{
    // The resolved rate is asked before the other spellings. Text that is no number and values of
    // other types pass the search on, but a zero ends it with no rate, even though 48000 stands
    // under the next key. Fractions are rounded, and text may have spaces around it.
    const struct {
        const char* name;
        QueueItemExtras extras;
        std::optional<qint64> rate;
    } cases[] = {
        {"empty", {}, std::nullopt},
        {"whole", extrasOf({{"resolvedSampleRate", 44100}}), 44100},
        {"zero ends the search", extrasOf({{"resolvedSampleRate", 0}, {"sampleRate", 48000}}), std::nullopt},
        {"real rounded", extrasOf({{"sampleRate", 44099.6}}), 44100},
        {"unparsable text moves on", extrasOf({{"resolvedSampleRate", "fast"}, {"sample_rate", "96000"}}), 96000},
        {"real text", extrasOf({{"samplingRate", " 48000.4 "}}), 48000},
        {"other types skipped", extrasOf({{"resolvedSampleRate", QVariantList{1}}, {"sampling_rate", 32000}}), 32000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sampleRateFromExtras(c.extras), c.rate) << c.name;
    }
}

// The bit rate sits just below the step to Mb/s and the sample rate is not a whole kHz, so both
// formats show in the quality text.
SongsTableData songRow()
{
    SongsTableData song;
    song.id = QStringLiteral("s1");
    song.title = QStringLiteral("Song");
    song.suffix = QStringLiteral("flac");
    song.bitRate = 1023;
    song.sampleRate = 44100;
    return song;
}

TEST(NowPlayingInfoFormatsTest, AudioQualityPrefersWhatTheEngineResolved)
{
    const SongsTableData song = songRow();
    const auto item = [](QueueItemExtras extras) {
        PlaybackQueueItem i;
        i.id = QStringLiteral("s1");
        i.extras = std::move(extras);
        return std::optional(i);
    };
    SongsTableData mimeOnly = song;
    // The suffix has to go before the MIME type is used. The part after the slash is then shown in
    // capitals with its "x-" kept: audio/x-flac gives X-FLAC.
    mimeOnly.suffix.reset();
    mimeOnly.contentType = QStringLiteral("audio/x-flac");
    // The word "Transcoded" names no codec, so the row's own format stands. With a bridge, format
    // and bit rate come from the extras, and the row's 44.1 kHz is left out because it describes
    // the source file.
    const struct {
        const char* name;
        std::optional<PlaybackQueueItem> item;
        std::optional<SongsTableData> song;
        QString text;
    } cases[] = {
        {"the row", std::nullopt, song, QStringLiteral("FLAC \u2022 1023 Kb/s \u2022 44.1 kHz")},
        {"placeholder format ignored", item(extrasOf({{"resolvedFormat", "Transcoded"}})), song,
         QStringLiteral("FLAC \u2022 1023 Kb/s \u2022 44.1 kHz")},
        {"a bridge hides the sample rate", item(extrasOf({{"bridgeFormat", "opus"}, {"bridgeBitRate", 1536}})), song,
         QStringLiteral("OPUS \u2022 1.5 Mb/s")},
        {"the MIME type", std::nullopt, mimeOnly, QStringLiteral("X-FLAC \u2022 1023 Kb/s \u2022 44.1 kHz")},
        {"nothing", std::nullopt, std::nullopt, QStringLiteral("-")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatAudioQuality(c.item, c.song), c.text) << c.name;
    }
}

TEST(NowPlayingInfoFormatsTest, ReplayGainSummaryNamesTheModeAndTheSource)
{
    // The cut is optional and the boost is a plain number, as in the struct; a boost shows when
    // the cut is 0.
    const auto decision = [](ReplayGainMode mode, ReplayGainSource source, std::optional<double> cut, double boost) {
        ReplayGainDecision d;
        d.mode = mode;
        d.source = source;
        d.cutDb = cut;
        d.boostDb = boost;
        return d;
    };
    // Smart mode is named after the source, while the album and track modes add nothing. For an
    // untagged song the bracket tells how the level was chosen, and only there does the automatic
    // flag change the text.
    const struct {
        ReplayGainDecision decision;
        bool automatic;
        QString text;
    } cases[] = {
        {decision(ReplayGainMode::smart, ReplayGainSource::track, -6.28, 0), true, kMinus + QStringLiteral("6.3 dB \u00B7 track (Smart)")},
        {decision(ReplayGainMode::smart, ReplayGainSource::album, -1, 0), true, kMinus + QStringLiteral("1.0 dB \u00B7 album (Smart)")},
        {decision(ReplayGainMode::album, ReplayGainSource::album, -0.04, 0), true, QStringLiteral("0.0 dB \u00B7 album")},
        {decision(ReplayGainMode::track, ReplayGainSource::track, 0, 1.96), true, QStringLiteral("+2.0 dB \u00B7 track")},
        {decision(ReplayGainMode::smart, ReplayGainSource::untagged, -8, 0), true, kMinus + QStringLiteral("8.0 dB \u00B7 untagged (Automatic)")},
        {decision(ReplayGainMode::smart, ReplayGainSource::untagged, -5, 0), false, kMinus + QStringLiteral("5.0 dB \u00B7 untagged (fixed level)")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatReplayGainSummary(c.decision, c.automatic), c.text);
    }
}

TEST(NowPlayingInfoFormatsTest, QueueDateSpeedAndRatingTexts)
{
    PlaybackSnapshot snapshot;
    // With no queue there is no position to count.
    EXPECT_EQ(formatQueuePosition(snapshot), QStringLiteral("-"));
    snapshot.queueSongIds = {"a", "b", "c", "d", "e"};
    // An index past the end is held at the last item, so 7 in a queue of five reads 5 of 5.
    snapshot.currentIndex = 7;
    EXPECT_EQ(formatQueuePosition(snapshot), QStringLiteral("Playing 5 of 5"));
    // Without an index the first item is assumed.
    snapshot.currentIndex.reset();
    EXPECT_EQ(formatQueuePosition(snapshot), QStringLiteral("Playing 1 of 5"));

    // The song's created_at is when the server added it: only the album's year is a release date.
    SongsTableData song = songRow();
    song.createdAt = QDateTime(QDate(2024, 3, 9), QTime(12, 0), Qt::UTC);
    AlbumsTableData album;
    album.year = 1999;
    EXPECT_EQ(formatReleaseDate(song, album), QStringLiteral("1999"));
    EXPECT_EQ(formatReleaseDate(song, std::nullopt), QStringLiteral("-"));
    // Year 0 means that the year is not known, and it gives the same dash as a missing album.
    album.year = 0;
    EXPECT_EQ(formatReleaseDate(std::nullopt, album), QStringLiteral("-"));

    // With the pitch locked to the speed, the shift follows from the speed: 12 * log2(1.25) is
    // about 3.86 semitones. The wavy sign appears when two decimals cannot hold the speed exactly,
    // as 1.234 shown as 1.23.
    const struct {
        PlaybackAdjustments adjustments;
        QString text;
    } speeds[] = {
        {{.speed = 1.25, .pitchSemitones = 0, .lockPitchToSpeed = true},
         QStringLiteral("1.25\u00D7 \u00B7 +3.86 semitones \u00B7 Pitch Lock")},
        {{.speed = 1.0, .pitchSemitones = 0}, QStringLiteral("1.00\u00D7 \u00B7 0.00 semitones")},
        {{.speed = 1.234, .pitchSemitones = 2}, QStringLiteral("\u22481.23\u00D7 \u00B7 +2.00 semitones")},
    };
    for (const auto& c : speeds) {
        EXPECT_EQ(formatSpeedAndPitch(c.adjustments), c.text);
    }

    EXPECT_EQ(formatRatingSummary(std::nullopt), QStringLiteral("-"));
    EXPECT_EQ(formatRatingSummary(song), QStringLiteral("Not Liked \u2022 No Rating"));
    // A song is liked when this time is set; its value is not shown, so the current clock does no
    // harm.
    song.starred = QDateTime::currentDateTimeUtc();
    song.userRating = 4;
    EXPECT_EQ(formatRatingSummary(song), QStringLiteral("Liked \u2022 4/5"));
}

// Ids run from s1 up to the length, and the first one is playing. It matches the id of songRow(),
// so the snapshot and the row speak of the same song. No decision is set, which leaves the
// ReplayGain cell out.
NowPlayingInfoInputs inputsWithQueue(int length)
{
    NowPlayingInfoInputs in;
    for (int i = 0; i < length; ++i) {
        in.snapshot.queueSongIds << QStringLiteral("s%1").arg(i + 1);
    }
    in.snapshot.currentSongId = QStringLiteral("s1");
    in.snapshot.currentIndex = 0;
    in.song = songRow();
    return in;
}

QStringList labelsOf(const QList<NowPlayingInfoPage>& pages)
{
    QStringList labels;
    for (const auto& p : pages) {
        labels << p.label;
    }
    return labels;
}

TEST(NowPlayingInfoPagesTest, CellsComeInOrderAndReplayGainOnlyWithALevel)
{
    NowPlayingInfoInputs in = inputsWithQueue(3);
    EXPECT_EQ(labelsOf(buildNowPlayingInfoPages(in)),
              (QStringList{"Audio Quality", "Queue", "Release Date", "Speed & Pitch", "Rating"}));
    ReplayGainDecision decision;
    decision.mode = ReplayGainMode::track;
    decision.source = ReplayGainSource::track;
    decision.cutDb = -3.0;
    // The decision alone brings the cell in, directly after Audio Quality, and moves the others
    // one place down.
    in.decision = decision;
    const QList<NowPlayingInfoPage> pages = buildNowPlayingInfoPages(in);
    EXPECT_EQ(labelsOf(pages),
              (QStringList{"Audio Quality", "ReplayGain", "Queue", "Release Date", "Speed & Pitch", "Rating"}));
    EXPECT_EQ(pages[1].icon, QStringLiteral("volume_down"));
    EXPECT_TRUE(pages.last().isRating);
    // Without adjustments the stored speed is shown.
    in.defaultSpeed = 1.5;
    // The decision is still set, so Speed & Pitch is at index 4; without the ReplayGain cell it
    // would be at 3.
    EXPECT_EQ(buildNowPlayingInfoPages(in)[4].value, QStringLiteral("1.50\u00D7 \u00B7 0.00 semitones"));
}

TEST(NowPlayingInfoPagesTest, ATranscodedStreamCarriesTheBadge)
{
    NowPlayingInfoInputs in = inputsWithQueue(1);
    PlaybackQueueItem item;
    item.id = QStringLiteral("s1");
    item.extras.set(QStringLiteral("transcodingApplied"), true);
    in.queueItem = item;
    const NowPlayingInfoPage quality = buildNowPlayingInfoPages(in).first();
    EXPECT_EQ(quality.badgeLabel, QStringLiteral("Transcoded Playback"));
    EXPECT_TRUE(quality.badgeIcon.has_value());
    // Clearing the extras keeps the queue item, so the flag and not the item is what brings the
    // badge.
    in.queueItem->extras = {};
    EXPECT_FALSE(buildNowPlayingInfoPages(in).first().badgeLabel.has_value());
}

TEST(NowPlayingInfoPagesTest, ActionsNeedAQueueAndNoStation)
{
    using A = NowPlayingInfoAction;
    PlaybackSnapshot empty;
    PlaybackSnapshot queue;
    queue.queueSongIds = {"s1"};
    PlaybackSnapshot radio = queue;
    // An empty metadata value already makes this a station. The queue is kept, so the last row of
    // the table differs from the second only by the station.
    radio.radioStation = RadioStationMetadata{};
    // Track info needs a song row but no queue, while the queue and speed cells need a queue but
    // no song row. A station turns these three off, and the ReplayGain settings stay open in each
    // case.
    const struct {
        const char* name;
        PlaybackSnapshot snapshot;
        bool hasSong;
        bool trackInfo, replayGain, queueCell, speed;
    } cases[] = {
        {"empty queue", empty, true, true, true, false, false},
        {"queue", queue, true, true, true, true, true},
        {"no song row", queue, false, false, true, true, true},
        {"a station", radio, true, false, true, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nowPlayingInfoActionAvailable(A::trackInfo, c.snapshot, c.hasSong), c.trackInfo) << c.name;
        EXPECT_EQ(nowPlayingInfoActionAvailable(A::replayGainSettings, c.snapshot, c.hasSong), c.replayGain) << c.name;
        EXPECT_EQ(nowPlayingInfoActionAvailable(A::queue, c.snapshot, c.hasSong), c.queueCell) << c.name;
        EXPECT_EQ(nowPlayingInfoActionAvailable(A::speedAndPitch, c.snapshot, c.hasSong), c.speed) << c.name;
        EXPECT_FALSE(nowPlayingInfoActionAvailable(A::none, c.snapshot, c.hasSong)) << c.name;
    }
    // Only the action is set, so the texts must come from it and not from the label or value.
    const NowPlayingInfoPage replayGain{.action = A::replayGainSettings};
    EXPECT_EQ(nowPlayingInfoActionText(replayGain),
              std::pair(QStringLiteral("ReplayGain settings"), QStringLiteral("Hold for ReplayGain settings")));
    const NowPlayingInfoPage queueCell{.action = A::queue};
    EXPECT_EQ(nowPlayingInfoActionText(queueCell), std::pair(QStringLiteral("Queue"), QStringLiteral("Hold for the queue")));
}

TEST(NowPlayingInfoPanelTest, TheShownCellIsFoundAgainByItsLabel)
{
    NowPlayingInfoInputs in = inputsWithQueue(2);
    QList<NowPlayingInfoPage> pages = buildNowPlayingInfoPages(in);
    NowPlayingInfoPanelState panel;
    // The first tap moves from Audio Quality to Queue, at index 1.
    panel.tap(pages);
    EXPECT_EQ(pages[panel.shownIndex(pages)].label, QStringLiteral("Queue"));
    ReplayGainDecision decision;
    decision.source = ReplayGainSource::track;
    decision.cutDb = -2.0;
    in.decision = decision;
    pages = buildNowPlayingInfoPages(in);
    // The queue cell is now at index 2, behind ReplayGain. A panel that remembered the index would
    // show ReplayGain here.
    EXPECT_EQ(pages[panel.shownIndex(pages)].label, QStringLiteral("Queue"));
    // Around the list back to the first cell.
    for (int i = 0; i < pages.size(); ++i) {
        panel.tap(pages);
    }
    EXPECT_EQ(pages[panel.shownIndex(pages)].label, QStringLiteral("Queue"));
    // Ends only because the list always has a Rating cell and taps go through each cell in turn.
    while (pages[panel.shownIndex(pages)].label != QStringLiteral("Rating")) {
        panel.tap(pages);
    }
    // Rating is the last cell, so this tap wraps to the first.
    panel.tap(pages);
    EXPECT_EQ(pages[panel.shownIndex(pages)].label, QStringLiteral("Audio Quality"));
}

TEST(NowPlayingInfoPanelTest, LongPressRunsTheActionOrOpensTheStars)
{
    using L = NowPlayingInfoPanelState::LongPress;
    NowPlayingInfoInputs in = inputsWithQueue(2);
    const QList<NowPlayingInfoPage> pages = buildNowPlayingInfoPages(in);
    NowPlayingInfoPanelState panel;
    EXPECT_EQ(panel.longPress(pages, in.snapshot, true), L::action); // Audio Quality: Track Info
    while (!pages[panel.shownIndex(pages)].isRating) {
        panel.tap(pages);
    }
    // The rating cell opens its stars on a long press instead of running an action.
    EXPECT_EQ(panel.longPress(pages, in.snapshot, true), L::openRating);
    EXPECT_TRUE(panel.editing(pages, true));
    // While the stars are open, another long press must neither close them nor open them again.
    EXPECT_EQ(panel.longPress(pages, in.snapshot, true), L::ignored);
    // A tap closes the stars and moves on in one go; from the last cell that leads to the first.
    panel.tap(pages);
    EXPECT_FALSE(panel.editing(pages, true));
    EXPECT_EQ(pages[panel.shownIndex(pages)].label, QStringLiteral("Audio Quality"));

    // A station: only ReplayGain answers.
    PlaybackSnapshot radio = in.snapshot;
    radio.radioStation = RadioStationMetadata{};
    // A fresh panel stands on Audio Quality, whose track info is closed to a station, so the press
    // does nothing.
    NowPlayingInfoPanelState stationPanel;
    EXPECT_EQ(stationPanel.longPress(pages, radio, true), L::none);
    // The second value wins over the first, and -8.0 is used when neither is given.
    EXPECT_EQ(untaggedReplayGainDbOrDefault(std::nullopt, std::nullopt), -8.0);
    EXPECT_EQ(untaggedReplayGainDbOrDefault(-7.2, std::nullopt), -7.2);
    EXPECT_EQ(untaggedReplayGainDbOrDefault(-7.2, -5.0), -5.0);
}

} // namespace
} // namespace tarlo
