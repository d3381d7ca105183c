/*
 * Checks how lyrics are read from time-tagged text, from server JSON and from cached rows, and how
 * lines are written back as tagged text. parseLrcLyrics turns text into one synced set, and
 * lrcPlainAsSynced does the same for lyrics that arrived as plain or unsynced text, but only when
 * the text qualifies. LyricsResolution::fromCacheRow picks between the synced and plain text of a
 * row and names the source that fits what was picked. Most tests are tables of input and expected
 * result, and the input is printed when a check fails.
 */
#include "api/models/lyrics_models.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace tarlo;

TEST(LrcLyrics, TimeTagsBecomeStartTimes)
{
    struct Case {
        const char* line;
        qint64 start;
        const char* value;
    };
    // Digits after the seconds count hundredths unless there are three of them: .50 and .500 both
    // give 62500, while .5 is five hundredths and gives 62050. A colon may stand in for the dot,
    // blanks around the words are cut, and only the first tag is read, so a second one stays in
    // the text. A tag without words still makes a line.
    const Case cases[] = {
        {"[01:02.50]Hello", 62500, "Hello"}, {"[01:02.500]Hello", 62500, "Hello"}, {"[01:02]Hello", 62000, "Hello"},
        {"[01:02.5]Hello", 62050, "Hello"},  {"[1:02:25] x ", 62250, "x"},         {"[00:01][00:05]Twice", 1000, "[00:05]Twice"},
        {"[00:03]", 3000, ""},
    };
    for (const Case& c : cases) {
        const auto lyrics = parseLrcLyrics(QString::fromUtf8(c.line));
        ASSERT_TRUE(lyrics) << c.line;
        ASSERT_EQ(lyrics->structuredLyrics.size(), 1);
        const StructuredLyrics& set = lyrics->structuredLyrics[0];
        EXPECT_EQ(set.synced, true);
        EXPECT_FALSE(set.lang);
        ASSERT_EQ(set.line.size(), 1) << c.line;
        EXPECT_EQ(set.line[0].start, c.start) << c.line;
        EXPECT_EQ(set.line[0].value, QString::fromUtf8(c.value)) << c.line;
        // A duration is the gap to the next line, and a single line has none.
        EXPECT_FALSE(set.line[0].duration);
    }
}

TEST(LrcLyrics, MetadataSkippedLinesSortedDurationsClamped)
{
    // Metadata tags alone make no lyrics: the result is empty, not a set without lines.
    EXPECT_FALSE(parseLrcLyrics(QString("[ar:Someone]\n[ti:Song]")));
    EXPECT_FALSE(parseLrcLyrics(QString()));
    EXPECT_FALSE(parseLrcLyrics(std::nullopt));
    // Out of order on purpose, with mixed line ends. Sorted, the starts are 10 s, 20 s and 120 s,
    // which gives gaps of 10000 ms and 100000 ms; the untagged last line is dropped.
    const auto lyrics = parseLrcLyrics(QString("[ar:X]\r\n[02:00]Third\n[00:10]First\n[00:20]Second\nno tag"));
    ASSERT_TRUE(lyrics);
    const auto& lines = lyrics->structuredLyrics[0].line;
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].value, "First");
    EXPECT_EQ(lines[0].duration, 10000);
    EXPECT_EQ(lines[1].duration, 60000); // 100 s apart, clamped
    EXPECT_FALSE(lines[2].duration);
}

TEST(LrcLyrics, LrcServedAsPlainTextBecomesSynced)
{
    LyricsList plain;
    plain.value = QString("[00:01.00]One\n\n[00:02.50]Two\n");
    const LyricsList synced = lrcPlainAsSynced(plain);
    ASSERT_EQ(synced.structuredLyrics.size(), 1);
    EXPECT_EQ(synced.structuredLyrics[0].synced, true);
    // The blank line between the two does not count as an untagged line and makes no lyric line.
    EXPECT_EQ(synced.structuredLyrics[0].line.size(), 2);
    EXPECT_EQ(serverLyricsSource(synced), LyricsSource::serverSynced);

    // One line without a time tag, or plain words: left as they came.
    const struct {
        // Stricter than parseLrcLyrics, which skips metadata and untagged lines: here either one
        // keeps the whole text plain, so no words are lost.
        const char* text;
    } kept[] = {{"[00:01.00]One\nTwo"}, {"Just words\nand more"}, {"[ar:Someone]\n[00:01]One"}, {"  \n"}};
    for (const auto& c : kept) {
        LyricsList list;
        list.value = QString(c.text);
        EXPECT_EQ(lrcPlainAsSynced(list), list) << c.text;
    }
    // An unsynced set of stamped lines (a tag's lyrics) turns synced too.
    LyricsList set;
    set.structuredLyrics.append(StructuredLyrics{std::nullopt, false, {LyricLine{std::nullopt, std::nullopt, QString("[00:03]Three")}}});
    EXPECT_EQ(lrcPlainAsSynced(set).structuredLyrics[0].line[0].start, 3000);
    // Synced lyrics stay as they are.
    set.structuredLyrics[0].synced = true;
    // The line still has its tag in the text, so equality shows that the synced mark alone stops a
    // second reading.
    EXPECT_EQ(lrcPlainAsSynced(set), set);
}

TEST(LyricsResolution, RebuiltFromACachedRow)
{
    struct Case {
        ExternalLyricsCacheTableData row;
        std::optional<LyricsSource> source;
        bool structured;
        bool instrumental;
    };
    // Sources are accepted in both spellings, with underscore or camel case. When the synced text
    // has no tags, the plain text is used and the source drops to its plain form, so serverSynced
    // becomes serverPlain. An unknown source gives nothing even with text.
    const Case cases[] = {
        {{.source = "lrclib_plain", .plainLyrics = QString("words")}, LyricsSource::lrclibPlain, false, false},
        {{.source = "lrclibSynced", .syncedLyrics = QString("[00:01]a"), .plainLyrics = QString("a")}, LyricsSource::lrclibSynced, true, false},
        {{.source = "serverSynced", .syncedLyrics = QString("no tags"), .plainLyrics = QString("plain")}, LyricsSource::serverPlain, false, false},
        {{.source = "lrclib_synced", .syncedLyrics = QString("no tags"), .plainLyrics = QString("plain")}, LyricsSource::lrclibPlain, false, false},
        {{.source = "serverPlain", .instrumental = true}, LyricsSource::serverPlain, false, true},
        {{.source = "serverPlain", .plainLyrics = QString()}, std::nullopt, false, false},
        // Blank text is no lyrics: it must not hide the instrumental mark.
        {{.source = "lrclibPlain", .plainLyrics = QString(" \n "), .instrumental = true}, LyricsSource::lrclibPlain, false, true},
        {{.source = "lrclibPlain", .plainLyrics = QString(" \n ")}, std::nullopt, false, false},
        {{.source = "genius", .plainLyrics = QString("x")}, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        const auto resolution = LyricsResolution::fromCacheRow(c.row);
        ASSERT_EQ(resolution.has_value(), c.source.has_value()) << c.row.source.toStdString();
        if (!resolution) {
            continue;
        }
        EXPECT_EQ(resolution->source, *c.source) << c.row.source.toStdString();
        EXPECT_EQ(!resolution->lyrics.structuredLyrics.isEmpty(), c.structured) << c.row.source.toStdString();
        EXPECT_EQ(resolution->instrumental, c.instrumental);
    }
}

TEST(LyricLine, TimesAreAnyNumberCutToAWholeMillisecond)
{
    const struct {
        // Undefined stands for a key that is left out of the JSON, as the loop below does not
        // insert it.
        QJsonValue start;
        QJsonValue duration;
        std::optional<qint64> wantStart;
        std::optional<qint64> wantDuration;
    } cases[] = {
        {1500.9, 250, 1500, 250},
        {-250.7, -1, -250, -1},
        {QJsonValue::Undefined, QJsonValue::Undefined, std::nullopt, std::nullopt},
    };
    // The cut is towards zero: 1500.9 gives 1500 and -250.7 gives -250, where rounding down would
    // give -251. Negative times are kept.
    for (const auto& c : cases) {
        QJsonObject json{{"value", "la"}};
        if (!c.start.isUndefined()) {
            json.insert("start", c.start);
        }
        if (!c.duration.isUndefined()) {
            json.insert("duration", c.duration);
        }
        const LyricLine line = LyricLine::fromJson(json);
        EXPECT_EQ(line.start, c.wantStart) << c.start.toDouble();
        EXPECT_EQ(line.duration, c.wantDuration) << c.duration.toDouble();
    }
}

TEST(LrcLyrics, ServerLinesBecomeTimeTaggedText)
{
    // 61234 ms is 1 min 1.234 s, cut to hundredths as 01:01.23. A line without a start gets zero,
    // 6000000 ms shows that minutes may pass two digits, and blanks at the end are cut. The order
    // given is kept, not sorted by time.
    EXPECT_EQ(formatLrc({{61'234, std::nullopt, QStringLiteral("one")},
                                      {std::nullopt, std::nullopt, QStringLiteral("zero")},
                                      {6'000'000, std::nullopt, QStringLiteral("late  ")}}),
              QStringLiteral("[01:01.23]one\n[00:00.00]zero\n[100:00.00]late"));
}
