// An album download started from a menu: the quality step over the stored
// preference, the album's missing songs queued by the real worker, and the
// count the notice tells.

#include "database/daos/app_settings_dao.h"
#include "features/downloads/data/download_quality_settings.h"
#include "features/downloads/download_worker_test_fixture.h"
#include "features/downloads/presentation/download_with_quality_prompt.h"

#include <QDir>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

class DownloadAlbumPromptTest : public DownloadWorkerTest {
protected:
    void SetUp() override
    {
        DownloadWorkerTest::SetUp();
        createService(baseInputs());
        for (const char* id : {"a1", "a2", "a3"}) {
            addSong(QString::fromLatin1(id), QStringLiteral("al"));
        }
    }

    // The picker answers with `picked` (none: dismissed); the screen goes
    // once it has answered when `leaveAfterPick`.
    void download(std::optional<DownloadQualityChoice> picked, bool leaveAfterPick = false)
    {
        DownloadQualityDialogs dialogs;
        dialogs.screenAlive = [this] { return screenAlive_; };
        // The picker body has no co_await, so it runs straight through to its co_return, and its
        // captures are not read after a suspension.
        dialogs.showPicker = [this, picked, leaveAfterPick](QString,
                                                            std::optional<DownloadQualityChoice>)
            -> QCoro::Task<std::optional<DownloadQualityChoice>> {
            ++pickerShown_;
            // Set on both paths: a picker that answers without leaving puts the screen back to
            // alive, so one call of download() does not carry its departure over to the next one.
            screenAlive_ = !leaveAfterPick;
            co_return picked;
        };
        // Answers no to keeping the choice, so a pick holds for this one download and the
        // preference stays unset for a later call in the same test.
        dialogs.askAlwaysUse = [](DownloadQualityChoice) -> QCoro::Task<bool> { co_return false; };
        runTask(downloadAlbumWithQualityPrompt(downloadQualitySettingsOf(*db_), std::move(dialogs), *worker_,
                                               QStringLiteral("al"),
                                               [this](const QString& text) { notices_ << text; }));
    }
    // Counts rows for whatever song and in whatever state, so a stray or doubled row shows up as
    // well.
    qint64 queued() { return count(QStringLiteral("SELECT COUNT(*) FROM download_queue")); }

    bool screenAlive_ = true;
    int pickerShown_ = 0;
    QStringList notices_;
};

TEST_F(DownloadAlbumPromptTest, TheRememberedQualityQueuesTheSongsInItAndSaysWhichItWas)
{
    runTask(AppSettingsDao(*db_).setDownloadQualityMode(QStringLiteral("transcode"), 320, QStringLiteral("mp3")));
    // nullopt would count as a dismissal if the picker came up, so the three queued rows below can
    // come from nothing but the stored preference.
    download(std::nullopt);
    EXPECT_EQ(pickerShown_, 0) << "remembered: no question";
    EXPECT_EQ(queued(), 3);
    // The preference was given as the number 320; the queue row holds it as text. The song in the
    // middle of the album stands for all three.
    EXPECT_EQ(rowText(QStringLiteral("quality"), QStringLiteral("a2")), QStringLiteral("320"));
    EXPECT_EQ(rowText(QStringLiteral("format"), QStringLiteral("a2")), QStringLiteral("mp3"));
    EXPECT_EQ(notices_, QStringList{QString::fromUtf8("3 tracks queued for download \u00B7 320 kbps MP3")});
}

TEST_F(DownloadAlbumPromptTest, APickedQualityTellsTheCountAsItIs)
{
    struct Case {
        const char* name;
        QStringList alreadyDownloaded;
        QString notice;
    };
    // The album has three songs: with a1 and a2 downloaded one is left, which also checks the
    // singular "track"; with all three downloaded the notice changes its wording instead of
    // telling a zero. Neither text ends in a quality, since here the user has just picked it.
    const std::vector<Case> cases = {
        {"one missing", {"a1", "a2"}, "1 track queued for download"},
        {"none missing", {"a1", "a2", "a3"}, "All tracks already downloaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases run on one database. Without these deletes the a3 row queued in the first
        // case and the downloads of a1 and a2 would still be there when the second one starts.
        exec(QStringLiteral("DELETE FROM download_queue"));
        exec(QStringLiteral("DELETE FROM cached_tracks"));
        notices_.clear();
        for (const QString& id : c.alreadyDownloaded) {
            addPermanentTrack(id, QDir(root()).filePath(id + QStringLiteral(".flac")));
        }
        download(DownloadQualityChoice::original());
        EXPECT_EQ(notices_, QStringList{c.notice});
    }
}

TEST_F(DownloadAlbumPromptTest, NoChoiceOrAGoneScreenQueuesNothing)
{
    // The first call dismisses the picker while the screen is alive; the second picks a quality
    // but the screen is gone by the time the answer arrives. The picker count of 2 shows that both
    // calls got as far as the question, so the empty queue follows from the answers.
    download(std::nullopt);
    download(DownloadQualityChoice::original(), true);
    EXPECT_EQ(pickerShown_, 2);
    EXPECT_EQ(queued(), 0);
    EXPECT_TRUE(notices_.isEmpty());
}

TEST_F(DownloadAlbumPromptTest, ASongListIsQueuedOneByOneAndTheNoticeCountsWhatWasQueued)
{
    runTask(AppSettingsDao(*db_).setDownloadQualityMode(QStringLiteral("transcode"), 320, QStringLiteral("mp3")));
    QStringList first;
    first << QStringLiteral("a2");
    // Queues a2 ahead of time, straight through the worker and with no quality given. It is an
    // ASSERT because the count in the notice means nothing unless this row exists.
    ASSERT_EQ(runTask(worker_->downloadSongs(first, std::nullopt, std::nullopt)), 1);
    // No picker is set here: the stored preference settles the quality, so the question is not
    // reached.
    DownloadQualityDialogs dialogs;
    dialogs.screenAlive = [] { return true; };
    QStringList ids;
    // The song already queued sits in the middle, so a loop that stopped at it would miss a1 and
    // tell 1 instead of 2.
    ids << QStringLiteral("a3") << QStringLiteral("a2") << QStringLiteral("a1");
    runTask(downloadSongsWithQualityPrompt(downloadQualitySettingsOf(*db_), std::move(dialogs), *worker_, ids,
                                           [this](const QString& text) { notices_ << text; }));
    EXPECT_EQ(notices_, QStringList{QString::fromUtf8("2 tracks queued for download \u00B7 320 kbps MP3")})
        << "the song already queued is not counted";
    EXPECT_EQ(rowText(QStringLiteral("quality"), QStringLiteral("a3")), QStringLiteral("320"));
    // One row from before plus two new ones: a2 did not get a second row.
    EXPECT_EQ(queued(), 3);
}

// RAISE(ABORT) makes just the failing insert come to nothing, so the row written for a1 before it
// stays. The refused song is placed second so that there is one song before it and one after it.
TEST_F(DownloadAlbumPromptTest, ASongThatCannotBeQueuedLeavesTheOthersToGoAndIsNotCounted)
{
    // The database refuses the queue row of one song; the loop goes on.
    exec(QStringLiteral("CREATE TRIGGER refuse_a2 BEFORE INSERT ON download_queue WHEN NEW.song_id = 'a2' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    runTask(AppSettingsDao(*db_).setDownloadQualityMode(QStringLiteral("transcode"), 320, QStringLiteral("mp3")));
    DownloadQualityDialogs dialogs;
    dialogs.screenAlive = [] { return true; };
    QStringList ids;
    ids << QStringLiteral("a1") << QStringLiteral("a2") << QStringLiteral("a3");
    runTask(downloadSongsWithQualityPrompt(downloadQualitySettingsOf(*db_), std::move(dialogs), *worker_, ids,
                                           [this](const QString& text) { notices_ << text; }));
    EXPECT_EQ(notices_, QStringList{QString::fromUtf8("2 tracks queued for download \u00B7 320 kbps MP3")});
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM download_queue WHERE song_id IN ('a1', 'a3')")), 2)
        << "the song after the refused one is queued too";
    // The total rules out a row for a2, which the count over a1 and a3 above would not notice.
    EXPECT_EQ(queued(), 2);
}

} // namespace
} // namespace tarlo::test
