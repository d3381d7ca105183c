// The Downloaded page's downloading section, rows and storage by format.

#include "features/library/presentation/library_downloaded_page.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// Every column but status and progress keeps its default, so the section test can tell rows apart
// by those two values alone.
DownloadQueueTableData queued(DownloadStatus status, double progress = 0)
{
    DownloadQueueTableData row;
    row.status = status;
    row.progress = progress;
    return row;
}

CachedTracksTableData track(const QString& songId, const QString& format, qint64 size)
{
    CachedTracksTableData row;
    row.songId = songId;
    row.format = format;
    row.fileSize = size;
    return row;
}

TEST(LibraryDownloadedPageTest, DownloadingSection)
{
    using S = DownloadStatus;
    // Six of the eight rows count towards the section: one downloading, four queued and one
    // paused. Two are shown, which leaves the 4 in the further text; the complete and failed rows
    // add nothing.
    QList<DownloadQueueTableData> oneAndFive = {queued(S::queued), queued(S::downloading, 0.5), queued(S::queued),
                                                queued(S::paused), queued(S::queued), queued(S::queued),
                                                queued(S::complete), queued(S::failed)};
    const DownloadingSummary section = downloadingSummaryOf(oneAndFive);
    EXPECT_FALSE(section.summarised);
    ASSERT_EQ(section.shown.size(), 2);
    EXPECT_EQ(section.shown.first().status, S::downloading) << "rows in flight come first";
    EXPECT_EQ(section.furtherText(), QStringLiteral("+ 4 More Waiting"));

    // With four rows in flight the section switches to its summarised form. The title shows the
    // mean progress: (0.1 + 0.2 + 0.3 + 0.41) / 4 = 0.2525, shown as 25%.
    const DownloadingSummary four = downloadingSummaryOf(
        {queued(S::downloading, 0.1), queued(S::downloading, 0.2), queued(S::downloading, 0.3), queued(S::downloading, 0.41)});
    EXPECT_TRUE(four.summarised);
    EXPECT_EQ(four.summaryTitle(), QStringLiteral("Downloading 4 \u00B7 25%"));
    EXPECT_EQ(four.furtherText(), QStringLiteral("+ 2 More Waiting"));

    EXPECT_TRUE(downloadingSummaryOf({queued(S::complete)}).empty());
}

TEST(LibraryDownloadedPageTest, PairsFilterAndStorage)
{
    QHash<QString, SongsTableData> songs;
    SongsTableData known;
    known.id = QStringLiteral("s1");
    known.title = QStringLiteral("Naima");
    known.albumName = QStringLiteral("Giant Steps");
    songs.insert(known.id, known);
    // Of the four ids just s1 has an entry in songs. The mixed case of flac and FLAC is deliberate
    // input for the grouping below.
    const QList<CachedTracksTableData> tracks = {track("s1", "flac", 30'000'000), track("gone", "mp3", 5'000'000),
                                                 track("s3", "FLAC", 20'000'000), track("s4", "opus", 40'000'000)};
    const QList<DownloadedPair> pairs = downloadedPairsOf(tracks, songs);
    ASSERT_EQ(pairs.size(), 4);
    EXPECT_TRUE(pairs.at(0).playable);
    EXPECT_FALSE(pairs.at(1).playable);
    // A track without a stored song still gets a pair: its id stands in for the title and it is
    // not playable.
    EXPECT_EQ(pairs.at(1).song.title, QStringLiteral("gone"));
    EXPECT_TRUE(pairs.at(0).detail().startsWith(QStringLiteral("FLAC \u00B7 ")));
    // The title Naima does not contain the query, so the match comes from the album name Giant
    // Steps, compared without regard to case.
    EXPECT_EQ(filterDownloadedPairs(pairs, QStringLiteral("giant")).size(), 1);
    // A query of blanks counts as no query and keeps all four pairs.
    EXPECT_EQ(filterDownloadedPairs(pairs, QStringLiteral("  ")).size(), 4);

    const QList<FormatUsage> usage = storageByFormat(tracks);
    // Formats are grouped without regard to case and ordered by bytes, largest first: FLAC 30 + 20
    // = 50 million, OPUS 40 million, MP3 5 million.
    ASSERT_EQ(usage.size(), 3);
    EXPECT_EQ(usage.at(0).format, QStringLiteral("FLAC"));
    EXPECT_EQ(usage.at(0).bytes, 50'000'000);
    EXPECT_EQ(usage.at(0).tracks, 2);
    EXPECT_EQ(usage.at(1).format, QStringLiteral("OPUS"));
    EXPECT_EQ(usage.at(2).format, QStringLiteral("MP3"));
}

} // namespace
} // namespace tarlo
