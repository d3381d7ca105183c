// The library's sync banner: which strip shows, its texts, its indicators
// and the dismissed flag across published states.

#include "features/library/presentation/library_sync_status_banner.h"

#include "common/app_localizations.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using Stage = LibrarySyncStage;
using Status = LibrarySyncStatus;

// Looks up the English texts once for the whole suite, since the expected strings below are
// written out in that language.
const AppLocalizations& english() { return lookupAppLocalizations(QStringLiteral("en")); }

// Sets just status and stage; the counts, flags and rate keep their defaults, so a case that adds
// nothing gets the plain stage text.
LibrarySyncState running(Stage stage)
{
    LibrarySyncState state;
    state.status = Status::running;
    state.stage = stage;
    return state;
}

// With metadataReady set, the song-fetching stage switches from the plain stage text to the album
// detail text. The counts are passed through unrelated, so a case may give values that disagree,
// such as 600 processed of 480.
LibrarySyncState fetchingDetails(qint64 processed, qint64 total, qint64 remaining, std::optional<double> rate)
{
    LibrarySyncState state = running(Stage::fetchingSongs);
    state.metadataReady = true;
    state.processed = processed;
    state.total = total;
    state.pendingHydrationCount = remaining;
    state.hydrationThroughputAlbumsPerSecond = rate;
    return state;
}

// Message and category are separate inputs because they act differently: the message becomes the
// shown text, while a category can hide the strip altogether.
LibrarySyncState failed(std::optional<QString> message, std::optional<QString> category = std::nullopt)
{
    LibrarySyncState state;
    state.status = Status::failed;
    state.errorMessage = std::move(message);
    state.failureCategory = std::move(category);
    return state;
}

TEST(LibrarySyncStatusBannerTest, ProgressTextsAndIndicators)
{
    // This state has counts but no metadataReady, so 40 and 250 appear in the text while the bar
    // stays indeterminate.
    LibrarySyncState metadata = running(Stage::fetchingArtists);
    metadata.processed = 40;
    metadata.total = 250;
    LibrarySyncState scanning = running(Stage::fetchingSongs);
    scanning.metadataReady = true;
    // The fast path flag selects the scanning text, which has a running count but no total, and
    // this is the one text here that goes without the linear bar.
    scanning.fastPathActive = true;
    scanning.songIndexEntriesScanned = 12345;
    // Copied from the scanning state so that the count alone differs and the singular "1 song" is
    // what gets checked.
    LibrarySyncState oneSong = scanning;
    oneSong.songIndexEntriesScanned = 1;
    LibrarySyncState noTotal = running(Stage::fetchingSongs);
    noTotal.metadataReady = true;
    // A total of 0 has to act like a missing total, because no fraction can be formed from it.
    LibrarySyncState zeroTotal = noTotal;
    zeroTotal.total = 0;

    struct Case {
        const char* what;
        LibrarySyncState state;
        QString text;
        bool linear;
        bool determinate;
        double value;
    };
    // The fraction is processed over total: 120 of 480 gives 0.25. For 600 of 480 the quotient is
    // 1.25, so the bar is held at 1.0 while the text keeps the raw 600/480. A rate of 3.14 prints
    // as 3.1, and a rate of 0 drops its part of the text.
    const Case cases[] = {
        {"stage without total", running(Stage::fetchingAlbums), "Syncing: Fetching albums", true, false, 0},
        {"candidate stages share one label", running(Stage::applyingCandidate),
         "Syncing: Syncing library metadata...", true, false, 0},
        {"metadata counts", metadata, "Syncing library metadata (40/250)", true, false, 0},
        {"song index scan", scanning, "Metadata ready. Scanning song index (12,345 songs found)", false, false, 0},
        {"one song found", oneSong, "Metadata ready. Scanning song index (1 song found)", false, false, 0},
        {"details without total", noTotal, "Metadata ready. Fetching remaining album details...", true, false, 0},
        {"details with a zero total", zeroTotal, "Metadata ready. Fetching remaining album details...", true, false, 0},
        {"details with a rate", fetchingDetails(120, 480, 360, 3.14),
         "Metadata ready. Fetching remaining album details (120/480, 360 remaining, 3.1 albums/s)", true, true, 0.25},
        {"a zero rate is left out", fetchingDetails(120, 480, 360, 0.0),
         "Metadata ready. Fetching remaining album details (120/480, 360 remaining)", true, true, 0.25},
        {"processed above total stays full", fetchingDetails(600, 480, 0, std::nullopt),
         "Metadata ready. Fetching remaining album details (600/480, 0 remaining)", true, true, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The free functions are checked before the banner, so a failure shows whether the text
        // itself or the banner's use of it is off.
        EXPECT_EQ(syncBannerProgressText(c.state, english()), c.text);
        const SyncBannerProgress progress = syncBannerProgressOf(c.state);
        EXPECT_EQ(progress.showLinear, c.linear);
        EXPECT_EQ(progress.determinate, c.determinate);
        EXPECT_DOUBLE_EQ(progress.value, c.value);

        // A new banner for each case keeps an earlier state or dismissal from leaking into the
        // next one. The callbacks are empty because no action is called here.
        LibrarySyncStatusBanner banner(english(), [] {}, [] {});
        banner.setSyncState(c.state);
        EXPECT_TRUE(banner.visible());
        EXPECT_FALSE(banner.failed());
        EXPECT_EQ(banner.accessibleLabel(), c.text);
    }
}

TEST(LibrarySyncStatusBannerTest, FailureStripAndWhatHidesIt)
{
    struct Case {
        const char* what;
        LibrarySyncState state;
        SyncBannerKind kind;
        QString message;
    };
    // The busy-database case is still a failed state with an error text, yet its category alone
    // gives kind none and an empty message. A failure without a text falls back to a general
    // sentence.
    const Case cases[] = {
        {"no text", failed(std::nullopt), SyncBannerKind::failure, "Library sync failed."},
        {"own text", failed(QStringLiteral("Server unreachable")), SyncBannerKind::failure, "Server unreachable"},
        {"busy database", failed(QStringLiteral("locked"), QStringLiteral("databaseBusy")), SyncBannerKind::none, {}},
        {"idle", LibrarySyncState{}, SyncBannerKind::none, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibrarySyncStatusBanner banner(english(), [] {}, [] {});
        banner.setSyncState(c.state);
        EXPECT_EQ(banner.kind(), c.kind);
        EXPECT_EQ(banner.message(), c.message);
        // The label of a failure is its title, not the error text, so it stays the same for both
        // visible cases.
        if (c.kind == SyncBannerKind::failure) {
            EXPECT_EQ(banner.title(), QStringLiteral("Last sync failed"));
            EXPECT_EQ(banner.accessibleLabel(), QStringLiteral("Last sync failed"));
        }
    }
}

// The error text holds a request address whose query carries the sign-in values. Each value is
// looked for on its own, so one that slips through is named in the output, and the ending "failed"
// must survive, which rules out simply cutting the text at the address.
TEST(LibrarySyncStatusBannerTest, TheErrorTextNeverShowsCredentials)
{
    LibrarySyncStatusBanner banner(english(), [] {}, [] {});
    banner.setSyncState(failed(QStringLiteral(
        "Request to https://music.example/rest/getAlbumList2?u=admin&t=5f4dcc3b5aa765d61d8327deb882cf99&s=c19b2d "
        "failed")));
    const QString shown = banner.message();
    EXPECT_FALSE(shown.contains(QStringLiteral("5f4dcc3b5aa765d61d8327deb882cf99"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("c19b2d"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("u=admin"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("failed")));
}

TEST(LibrarySyncStatusBannerTest, DismissHoldsForTheSameFailureOnly)
{
    // The counters are declared before the banner because its callbacks hold references to them.
    int retries = 0;
    int cancels = 0;
    LibrarySyncStatusBanner banner(english(), [&] { ++retries; }, [&] { ++cancels; });
    const LibrarySyncState failure = failed(QStringLiteral("timed out"));
    banner.setSyncState(failure);
    banner.retry();
    EXPECT_EQ(retries, 1);
    banner.dismiss();
    EXPECT_FALSE(banner.visible());

    banner.setSyncState(failure);
    EXPECT_FALSE(banner.visible()) << "the same failure published again stays hidden";

    banner.setSyncState(failed(QStringLiteral("refused")));
    EXPECT_TRUE(banner.failed()) << "another error text shows again";
    // Dismisses "refused" now, so that its return further down can only be explained by the run in
    // between having cleared the dismissal.
    banner.dismiss();

    // A running state replaces the dismissed failure with the progress strip, so a dismissal does
    // not reach over to progress.
    banner.setSyncState(running(Stage::preparing));
    EXPECT_EQ(banner.kind(), SyncBannerKind::progress);
    banner.cancel();
    EXPECT_EQ(cancels, 1);
    // Same text as the failure dismissed above. Without the run between them it would stay hidden,
    // as "timed out" did.
    banner.setSyncState(failed(QStringLiteral("refused")));
    EXPECT_TRUE(banner.failed()) << "a failure after a run shows again";
}

} // namespace
} // namespace tarlo
