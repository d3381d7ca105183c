// The Storage & Cache page over the graph's real database and the private
// cache directory of a fresh home.

#include "common/app_logger.h"
#include "features/downloads/data/rolling_cache_manager.h"
#include "app/wiring/settings_screens.h"
#include "features/settings/presentation/cache_settings_view_model.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "providers/app_graph.h"
#include "providers/rolling_cache_cells.h"
#include "../../providers/graph_test_support.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"
#include "support/logged_warnings.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// Creates the missing parent folders and replaces an existing file. A failed ASSERT returns from
// this helper only: the calling test is marked as failed but runs on.
void writeBytes(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

TEST(CacheSettingsTexts, ValueTexts)
{
    struct Case {
        qint64 megabytes;
        const char* text;
    };
    // 10240 shows that the divisor is 1024, since dividing by 1000 would give 10.2. 500 / 1024 is
    // about 0.49 and 1000 / 1024 about 0.98, which one decimal rounds to 0.5 and 1.0.
    for (const Case& c : {Case{500, "0.5 GB"}, Case{2048, "2.0 GB"}, Case{10240, "10.0 GB"}, Case{1000, "1.0 GB"}}) {
        EXPECT_EQ(cacheBudgetText(c.megabytes), QString::fromUtf8(c.text)) << c.megabytes;
    }
    // One is the singular case, and 20000 shows the thousands separator.
    EXPECT_EQ(coverLimitText(1), QStringLiteral("1 image"));
    EXPECT_EQ(coverLimitText(500), QStringLiteral("500 images"));
    EXPECT_EQ(coverLimitText(20000), QStringLiteral("20,000 images"));
    EXPECT_EQ(cachedTracksText(0), QStringLiteral("No cached tracks"));
    EXPECT_EQ(cachedTracksText(1), QStringLiteral("1 cached track"));
    EXPECT_EQ(cachedTracksText(12), QStringLiteral("12 cached tracks"));
    // Without a known fraction the text has no percentage. With 0.455 the 45.5 percent is rounded
    // to 46, not cut to 45.
    EXPECT_EQ(rollingCacheActivityText(std::nullopt), QStringLiteral("Caching current track\u2026"));
    EXPECT_EQ(rollingCacheActivityText(0.455), QStringLiteral("Caching current track\u2026 46%"));
}

// Only regular files count: a link to a big file or folder elsewhere adds
// nothing, and a folder that is itself a link is not measured.
TEST(CacheSettingsTexts, CoverStorageCountsRegularFilesOnly)
{
    QTemporaryDir dir;
    const QString cache = dir.filePath(QStringLiteral("cache"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    // The expected 120 is 100 + 20, so nested folders are walked. The linked file is far larger,
    // so following either link would show at once in the sum.
    writeBytes(cache + QStringLiteral("/a.jpg"), 100);
    writeBytes(cache + QStringLiteral("/nested/b.jpg"), 20);
    writeBytes(outside + QStringLiteral("/big.bin"), 100000);
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/big.bin"), cache + QStringLiteral("/link.jpg")));
    ASSERT_TRUE(QFile::link(outside, cache + QStringLiteral("/linked-folder")));
    const QString linkedCache = dir.filePath(QStringLiteral("linked-cache"));
    ASSERT_TRUE(QFile::link(outside, linkedCache));

    EXPECT_EQ(regularFileBytesUnder({cache}), 120);
    // A folder that does not exist adds nothing and does not spoil the sum of the others.
    EXPECT_EQ(regularFileBytesUnder({cache, dir.filePath(QStringLiteral("missing"))}), 120);
    EXPECT_EQ(regularFileBytesUnder({linkedCache}), 0);
}

// Holds one graph per test and, after open(), one page with a spy on its notices. Tests prepare
// rows and files first and open the page afterwards, so that its first load sees them.
struct CachePageFixture : ::testing::Test {
    void SetUp() override
    {
        graph = std::make_unique<AppGraph>(test::graphOverrides(connections));
        // The graph reads its settings asynchronously. Waiting here lets a test change or delete
        // the settings row without racing that first read.
        ASSERT_TRUE(waitUntil([&] { return graph->appSettings().hasModel(); }));
    }
    void TearDown() override
    {
        // The page is built from parts of the graph, so it has to go before the graph is disposed.
        page.reset();
        runTask(graph->dispose());
    }
    // Uses the graph's own cover-art inputs; the other overload lets a test put its own in their
    // place.
    void open() { open(CacheSettingsViewModel::inputsOf(graph->coverArt())); }
    void open(CacheSettingsViewModel::Inputs inputs)
    {
        // A second open() replaces the page and the spy, so notices of an earlier page no longer
        // count for noticed().
        page = std::make_unique<CacheSettingsViewModel>(cacheSettingsDepsOf(*graph), std::move(inputs));
        // The spy is attached before the load is awaited, so a notice raised while loading is
        // recorded too.
        notices = std::make_unique<QSignalSpy>(page.get(), &CacheSettingsViewModel::noticeRequested);
        runTask(page->loaded());
    }
    void exec(const QString& sql) { runTask(graph->database().execute(sql, {})); }
    // Gives the first column of each row as text, so integer columns are compared as strings such
    // as "10240".
    QStringList texts(const QString& sql)
    {
        const auto rows = runTask(
            graph->database().select<QString>(sql, {}, [](const Statement& s) { return s.columnText(0); }));
        return QStringList(rows.begin(), rows.end());
    }
    // Looks for the text among the notices since the spy was created or last cleared. The level,
    // the second signal argument, is ignored here.
    bool noticed(const QString& text) const
    {
        for (const QList<QVariant>& args : *notices) {
            if (args.at(0).toString() == text) {
                return true;
            }
        }
        return false;
    }

    // Members are destroyed from the bottom up: spy, page, graph, connections and finally the home
    // directory. A new member that uses the graph belongs below it.
    test::FreshHome home;
    test::SwitchableConnections connections;
    std::unique_ptr<AppGraph> graph;
    std::unique_ptr<CacheSettingsViewModel> page;
    std::unique_ptr<QSignalSpy> notices;
};

TEST_F(CachePageFixture, WithoutASettingsRowTheDefaultsShow)
{
    // The row is removed after the graph has loaded, so the page has to fall back to its defaults
    // instead of waiting for a row.
    exec(QStringLiteral("DELETE FROM app_settings"));
    open();
    EXPECT_TRUE(page->budgetLoaded());
    EXPECT_EQ(page->budgetText(), QStringLiteral("2.0 GB"));
    EXPECT_TRUE(page->coverLimitLoaded());
    EXPECT_TRUE(page->noCoverLimit());
    EXPECT_TRUE(page->preCacheOffered());
    EXPECT_TRUE(page->storageMeasured());

    // Off: the slider at 500 images and no pre-cache; on again: no slider.
    page->setNoCoverLimit(false);
    // Checked directly after the call with no event loop in between: the page shows the new choice
    // without waiting for a write.
    EXPECT_FALSE(page->noCoverLimit());
    EXPECT_EQ(page->coverLimitLabel(), QStringLiteral("500 images"));
    EXPECT_FALSE(page->preCacheOffered());
    page->setNoCoverLimit(true);
    EXPECT_TRUE(page->noCoverLimit());
    EXPECT_TRUE(page->preCacheOffered());
}

// Moving the slider only shows the value; the release stores it once.
TEST_F(CachePageFixture, AReleasedSliderWritesOnce)
{
    // The trigger adds a row for each update of the budget column, so writes are counted and not
    // merely the last value seen.
    exec(QStringLiteral("CREATE TABLE budget_writes (mb INTEGER)"));
    exec(QStringLiteral("CREATE TRIGGER count_budget AFTER UPDATE OF rolling_cache_budget_mb ON app_settings "
                        "BEGIN INSERT INTO budget_writes VALUES (NEW.rolling_cache_budget_mb); END"));
    open();
    // The last position lies beyond the scale: 20000 is held at 10240 MB, which is why the text
    // below reads 10.0 GB.
    for (double position : {900.4, 4096.0, 9000.0, 10240.0, 20000.0}) {
        page->moveBudget(position);
    }
    EXPECT_EQ(page->budgetText(), QStringLiteral("10.0 GB"));
    page->releaseBudget();
    ASSERT_TRUE(waitUntil([&] { return noticed(QStringLiteral("Cache budget updated.")); }));
    // One row for five moves and one release: a write during the drag would have left further rows
    // here.
    EXPECT_EQ(texts(QStringLiteral("SELECT mb FROM budget_writes")), QStringList{QStringLiteral("10240")});
    EXPECT_EQ(texts(QStringLiteral("SELECT rolling_cache_budget_mb FROM app_settings")),
              QStringList{QStringLiteral("10240")});
}

// The clear deletes the rows and, of their files, only regular files inside
// the rolling directory: a row naming a file elsewhere, or a link planted in
// the directory, leaves that file alone.
TEST_F(CachePageFixture, ClearingTheStreamingCacheSparesFilesOutsideItsRoot)
{
    // Lies outside the rolling directory; files placed here must outlive the clear, whatever the
    // rows say about them.
    QTemporaryDir elsewhere;
    const QString root = graph->rollingCache().manager().directory();
    const QString inside = QDir(root).filePath(QStringLiteral("0123.mp3"));
    // The audio file and its .part and .mime companions share one path stem. The row names the
    // audio file alone, so the clear has to derive the other two names.
    writeBytes(inside, 10);
    writeBytes(inside + QStringLiteral(".part"), 5);
    writeBytes(inside + QStringLiteral(".mime"), 3);
    const QString outsideFile = elsewhere.filePath(QStringLiteral("mine.mp3"));
    writeBytes(outsideFile, 10);
    const QString planted = QDir(root).filePath(QStringLiteral("4567.mp3"));
    // By its path the link is inside the rolling directory, but its target is not. A check on the
    // path text alone would accept it.
    ASSERT_TRUE(QFile::link(outsideFile, planted));
    exec(QStringLiteral("INSERT INTO songs (id, title) VALUES ('a', 'A'), ('b', 'B'), ('c', 'C'), ('d', 'D')"));
    const QString insert = QStringLiteral(
        "INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
        "download_status) VALUES ('%1', '%2', 10, 'mp3', 10, '%3', 'complete')");
    exec(insert.arg(QStringLiteral("a"), inside, QStringLiteral("rolling")));
    exec(insert.arg(QStringLiteral("b"), outsideFile, QStringLiteral("rolling")));
    exec(insert.arg(QStringLiteral("c"), planted, QStringLiteral("rolling")));
    const QString download = elsewhere.filePath(QStringLiteral("download.mp3"));
    writeBytes(download, 10);
    // A permanent row is a download and not streaming cache, so both the row and its file have to
    // stay.
    exec(insert.arg(QStringLiteral("d"), download, QStringLiteral("permanent")));
    open();

    // Records the changes of the busy state, not each signal: true, true, false becomes true,
    // false.
    QList<bool> busy;
    QObject::connect(page.get(), &CacheSettingsViewModel::changed, [&] {
        if (busy.isEmpty() || busy.last() != page->busy()) {
            busy << page->busy();
        }
    });
    page->clearStreamingCache();
    ASSERT_TRUE(waitUntil([&] { return noticed(QStringLiteral("Cache cleared.")); }));
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    EXPECT_FALSE(QFileInfo::exists(inside));
    EXPECT_FALSE(QFileInfo::exists(inside + QStringLiteral(".part")));
    EXPECT_FALSE(QFileInfo::exists(inside + QStringLiteral(".mime")));
    EXPECT_TRUE(QFileInfo::exists(outsideFile));
    EXPECT_TRUE(QFileInfo::exists(download));
    // Rows a, b and c are all gone, although the files behind b and c were kept. Sparing a file
    // does not keep its rolling row alive.
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM cached_tracks ORDER BY song_id")),
              QStringList{QStringLiteral("d")});
}

// Nothing to clear still says it is done; a row whose audio file is already
// gone loses its companions and its row all the same.
TEST_F(CachePageFixture, ClearingEmptyOrHalfGoneStreamingCachesStillEndsCleared)
{
    struct Case {
        const char* what;
        bool withRow;
    };
    // The second round writes the row and the two companions but no audio file, so the clear meets
    // a path that does not exist.
    for (const Case c : {Case{"no rolling rows", false}, Case{"audio file gone", true}}) {
        const QString base = QDir(graph->rollingCache().manager().directory()).filePath(QStringLiteral("gone.mp3"));
        if (c.withRow) {
            // The cached track refers to song g, so the song goes in first; OR IGNORE lets a
            // further case with a row reuse it.
            exec(QStringLiteral("INSERT OR IGNORE INTO songs (id, title) VALUES ('g', 'G')"));
            exec(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, "
                                "cache_type, download_status) VALUES ('g', '%1', 10, 'mp3', 10, 'rolling', 'complete')")
                     .arg(base));
            writeBytes(base + QStringLiteral(".part"), 4);
            writeBytes(base + QStringLiteral(".mime"), 4);
        }
        // Each round gets a new spy. With the old one, the notice of the first round would end the
        // wait of the second at once.
        open();
        page->clearStreamingCache();
        ASSERT_TRUE(waitUntil([&] { return noticed(QStringLiteral("Cache cleared.")); })) << c.what;
        EXPECT_FALSE(page->busy()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral(".part"))) << c.what;
        EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral(".mime"))) << c.what;
        EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM cached_tracks")), QStringList{}) << c.what;
        page.reset();
    }
}

// 1024 MiB is 1073741824 bytes: rolling files of exactly that size stay; one
// byte more and the least recently used goes.
TEST_F(CachePageFixture, TheBudgetIsEnforcedInMebibytes)
{
    exec(QStringLiteral("INSERT INTO songs (id, title) VALUES ('a', 'A'), ('b', 'B'), ('c', 'C')"));
    // The first arg() call fills both places of %1, the id and the file name; the next two fill
    // the size and the access time. Nothing exists under /nowhere, so the sum must come from the
    // file_size column and not from the disk.
    const QString insert = QStringLiteral(
        "INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
        "download_status) VALUES ('%1', '/nowhere/%1.mp3', %2, 'mp3', %3, 'rolling', 'complete')");
    exec(insert.arg(QStringLiteral("a")).arg(536870912).arg(10));
    exec(insert.arg(QStringLiteral("b")).arg(536870912).arg(20));
    open();
    page->moveBudget(1024);
    page->releaseBudget();
    ASSERT_TRUE(waitUntil([&] { return noticed(QStringLiteral("Cache budget updated.")); }));
    // 2 x 536870912 is exactly 1073741824, the limit itself, so the comparison has to be "greater
    // than" and both rows stay.
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM cached_tracks ORDER BY song_id")), (QStringList{"a", "b"}));

    exec(insert.arg(QStringLiteral("c")).arg(1).arg(30));
    // The next notice has the same text, so the old one has to be dropped or the wait would end
    // before the second enforcement.
    notices->clear();
    // Releasing without a move enforces the stored value again. The sum is now 1073741825;
    // dropping a, whose access time 10 is the oldest, leaves 536870913 and the eviction stops
    // there.
    page->releaseBudget();
    ASSERT_TRUE(waitUntil([&] { return noticed(QStringLiteral("Cache budget updated.")); }));
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM cached_tracks ORDER BY song_id")), (QStringList{"b", "c"}));
}

TEST_F(CachePageFixture, ClearingTheCoverArtCacheEmptiesItsFolders)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("covers"));
    writeBytes(folder + QStringLiteral("/x.jpg"), 1536);
    // Only the folder list is replaced; the remaining inputs keep their defaults. The lambda holds
    // its own copy of the path.
    open({.coverArtFolders = [folder] { return QStringList{folder}; }});
    // 1536 / 1024 = 1.5, so sizes are shown in units of 1024 bytes.
    EXPECT_EQ(page->coverStorageText(), QStringLiteral("1.5 KB"));
    page->clearCoverArtCache();
    ASSERT_TRUE(waitUntil([&] { return noticed(QStringLiteral("Cache cleared.")); }));
    // Read from the same page without opening it again: by the time the notice appears the storage
    // has been measured anew.
    EXPECT_EQ(page->coverStorageText(), QStringLiteral("0 B"));
    EXPECT_FALSE(page->busy());
}

// What a notice said, with its level.
QStringList noticesOf(const QSignalSpy& spy)
{
    QStringList out;
    for (const QList<QVariant>& args : spy) {
        out << args.at(1).toString() + QStringLiteral(": ") + args.at(0).toString();
    }
    return out;
}

// Warnings logged after `before` that hold `text`.
QStringList warningsSince(qint64 before, const QString& text)
{
    QStringList found;
    for (const LogEntry& entry : AppLogger::warningEntries()) {
        if (entry.seq > before && entry.text.contains(text)) {
            found << entry.text;
        }
    }
    return found;
}

// A failed clear ends the busy view and is logged, with no notice; a failed
// deletion of presets says so.
TEST_F(CachePageFixture, FailedClearsAndDeletionsEndTheBusyView)
{
    exec(QStringLiteral("INSERT INTO songs (id, title) VALUES ('a', 'A')"));
    exec(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, "
                        "cache_type, download_status) VALUES ('a', '/nowhere/a.mp3', 10, 'mp3', 10, 'rolling', "
                        "'complete')"));
    // RAISE(ABORT) makes the DELETE fail and undoes what the statement did, so the track row can
    // still be found afterwards.
    exec(QStringLiteral("CREATE TRIGGER keep_tracks BEFORE DELETE ON cached_tracks BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // Refuses changes to the looks column alone, so the other settings can still be written.
    exec(QStringLiteral("CREATE TRIGGER keep_looks BEFORE UPDATE OF appearance_looks ON app_settings"
                        " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    open();
    // Work may end before start returns: the busy view is seen through the signal.
    QList<bool> busy;
    QObject::connect(page.get(), &CacheSettingsViewModel::changed, [&] {
        if (busy.isEmpty() || busy.last() != page->busy()) {
            busy << page->busy();
        }
    });

    // Taken directly before the action, so the count below covers this clear and nothing logged
    // while the page was opened.
    const qint64 before = ::tarlo::test::lastWarningMark();
    page->clearStreamingCache();
    // A failed clear raises no notice, so the end of the busy state is the only thing the page
    // offers to wait for.
    ASSERT_TRUE(waitUntil([&] { return busy == QList<bool>{true, false}; }));
    // Lets outstanding writes settle before the warnings and notices are counted, so that a late
    // one would still be noticed.
    runTask(graph->settingsWrites().waitForAll());
    EXPECT_EQ(warningsSince(before, QStringLiteral("Streaming cache clear failed: ")).size(), 1);
    EXPECT_EQ(notices->count(), 0) << noticesOf(*notices).join(u'\n').toStdString();
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM cached_tracks")), QStringList{QStringLiteral("a")});

    // Starts a new record for the deletion; otherwise the true and false of the clear would stand
    // in front of its own.
    busy.clear();
    page->deleteAllPresets();
    ASSERT_TRUE(waitUntil([&] { return notices->count() == 1; }));
    EXPECT_EQ(noticesOf(*notices), QStringList{QStringLiteral("error: Could not delete presets. Try again.")});
    EXPECT_EQ(busy, (QList<bool>{true, false}));

    // Allowed again, the deletion succeeds and says so.
    exec(QStringLiteral("DROP TRIGGER keep_looks"));
    // The error notice is removed so that a count of one means the notice of the second attempt.
    notices->clear();
    page->deleteAllPresets();
    ASSERT_TRUE(waitUntil([&] { return notices->count() == 1; }));
    EXPECT_EQ(noticesOf(*notices),
              QStringList{QStringLiteral("success: All presets deleted. Your current values are unchanged.")});
}

TEST_F(CachePageFixture, TheNoLimitSwitchStoresItsLimitAndSaysSo)
{
    open();
    page->setNoCoverLimit(false);
    ASSERT_TRUE(waitUntil([&] { return noticed(QStringLiteral("Cover art cache limit updated.")); }));
    // Read directly after the notice: the page may announce the new limit only once it is stored.
    // Switching the limit off and on maps to 500 and 0, where 0 stands for no limit.
    EXPECT_EQ(texts(QStringLiteral("SELECT cover_art_cache_max_objects FROM app_settings")), QStringList{"500"});
    page->setNoCoverLimit(true);
    // Waits for the count and not the text, because the first notice would already satisfy
    // noticed() if both read alike.
    ASSERT_TRUE(waitUntil([&] { return notices->count() == 2; }));
    EXPECT_EQ(texts(QStringLiteral("SELECT cover_art_cache_max_objects FROM app_settings")), QStringList{"0"});
}

} // namespace
} // namespace tarlo
