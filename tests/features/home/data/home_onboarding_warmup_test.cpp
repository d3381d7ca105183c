/*
 * Checks which covers are fetched ahead for the home screen, how their progress is tracked and how
 * the run works through them. Targets, a cover id with a size, are built from album and song rows,
 * pass a collector that trims, drops repeats and stops at six, and are then downloaded one after
 * the other by runHomeOnboardingWarmup. Everything works on rows in memory; FakeWarmup writes its
 * operations to a log, so a test compares the whole sequence and not just the outcome.
 */
#include "features/home/data/home_onboarding_warmup.h"

#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using Target = HomeArtworkWarmupTarget;

// The size is part of a target, so album("a") and song("a") are different targets: the tracker
// below keys them as "a:600" and "a:128".
Target album(const QString& id) { return Target{id, kHomeWarmupAlbumSize}; }
Target song(const QString& id) { return Target{id, kHomeWarmupSongSize}; }

TEST(HomeWarmupTargets, BuildersSkipOutsideItemsAndTheFirstAlbumNeedsACover)
{
    Album external;
    // Only the id marks this album as external, while `flagged` below has a plain id and the flag.
    // Either sign is enough to leave an album out.
    external.id = QStringLiteral("ext-deezer-album-1");
    external.coverArt = QStringLiteral("c-ext");
    Album blank;
    blank.id = QStringLiteral("al-1");
    // Blank but not empty: albumWarmupTargets passes it on untrimmed and leaves the dropping to
    // the collector, whereas firstAlbumWarmupTarget has to look past it itself.
    blank.coverArt = QStringLiteral("  ");
    Album plain;
    plain.id = QStringLiteral("al-2");
    plain.coverArt = QStringLiteral("c-2");
    Album flagged = plain;
    flagged.id = QStringLiteral("al-3");
    flagged.isExternal = true;
    const QList<Album> albums{external, blank, plain, flagged};
    EXPECT_EQ(albumWarmupTargets(albums), (QList<Target>{album(QStringLiteral("  ")), album(QStringLiteral("c-2"))}));
    EXPECT_EQ(firstAlbumWarmupTarget(albums), album(QStringLiteral("c-2")));
    EXPECT_FALSE(firstAlbumWarmupTarget({external, blank}));

    SongsTableData s1;
    s1.id = QStringLiteral("s-1");
    SongsTableData s2;
    s2.id = QStringLiteral("s-2");
    s2.coverArt = QStringLiteral("c-s2");
    // The date itself does not matter; having one makes the row a liked song for
    // likedSongRowsOnly.
    s2.starred = QDateTime::fromSecsSinceEpoch(1);
    // No cover: an empty id, which the collector drops.
    EXPECT_EQ(songWarmupTargets({s1, s2}), (QList<Target>{song(QString()), song(QStringLiteral("c-s2"))}));
    // With true the unstarred s1 is filtered out, with false both rows pass.
    EXPECT_EQ(likedSongRowsOnly({s1, s2}, true).size(), 1);
    EXPECT_EQ(likedSongRowsOnly({s1, s2}, false).size(), 2);
}

TEST(HomeWarmupTargets, TheCollectorTrimsSkipsRepeatsAndStopsAtSix)
{
    struct Case {
        const char* name;
        QList<QList<Target>> sections;
        QList<Target> expected;
        bool full;
    };
    // In the first case song("a") is dropped after album(" a "), although its size differs: the
    // collector compares trimmed ids alone, unlike the tracker. In the second the seventh album no
    // longer fits.
    const QList<Case> cases{
        {"blank and repeated ids",
         {{album(QStringLiteral(" a ")), album(QStringLiteral("   ")), album(QString())},
          {song(QStringLiteral("a")), song(QStringLiteral("b"))}},
         {album(QStringLiteral("a")), song(QStringLiteral("b"))},
         false},
        {"seven in one section",
         {{album("1"), album("2"), album("3"), album("4"), album("5"), album("6"), album("7")}},
         {album("1"), album("2"), album("3"), album("4"), album("5"), album("6")},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HomeWarmupTargetCollector collector;
        bool full = false;
        for (const QList<Target>& section : c.sections) {
            // add() tells whether the collector is full, so the answer for the last section is the
            // one compared.
            full = collector.add(section);
        }
        EXPECT_EQ(collector.targets(), c.expected);
        EXPECT_EQ(full, c.full);
    }
}

TEST(HomeWarmupTargets, GatheringFollowsTheOrderSkipsHiddenAndFailingSectionsAndStopsWhenFull)
{
    QStringList asked;
    // A coroutine lambda reads its captures through the closure, so the closure must live until
    // the coroutine has ended.
    HomeWarmupSectionTargets sections = [&asked](QString id) -> QCoro::Task<QList<Target>> {
        asked.append(id);
        if (id == QLatin1String("broken")) {
            // Thrown after the id was noted, so a failing section still shows up in `asked` while
            // its targets are missing.
            throw std::runtime_error("no rows");
        }
        // One target here and three from "x" make four, so the limit of six falls in the middle of
        // "y".
        if (id == QLatin1String("random_albums")) {
            co_return QList<Target>{album(QStringLiteral("r"))};
        }
        QList<Target> targets;
        for (int i = 0; i < 3; ++i) {
            targets.append(album(id + QString::number(i)));
        }
        co_return targets;
    };
    const QList<Target> targets = runTask(gatherHomeWarmupTargets(
        {QStringLiteral("random_albums"), QStringLiteral("hidden"), QStringLiteral("broken"), QStringLiteral("x"),
         QStringLiteral("y"), QStringLiteral("z")},
        {QStringLiteral("hidden")}, sections));
    // "hidden" is not even asked for its targets, and "z" is not reached because y1 was the sixth.
    EXPECT_EQ(asked, (QStringList{"random_albums", "broken", "x", "y"}));
    EXPECT_EQ(targets, (QList<Target>{album("r"), album("x0"), album("x1"), album("x2"), album("y0"), album("y1")}));
}

TEST(HomeOnboardingWarmupTracker, ExpectResetsAndOnlyExpectedKeysBecomeReady)
{
    HomeOnboardingWarmupTracker tracker;
    tracker.expect({album("a")});
    tracker.recordReady(album("a"));
    // Was not expected, so it is ignored and does not turn up in ready().
    tracker.recordReady(album("b"));
    // The same cover at another size is another key.
    tracker.recordReady(song("a"));
    EXPECT_EQ(tracker.ready(), (QSet<QString>{QStringLiteral("a:600")}));
    // A new expectation replaces the old one and forgets what was ready, so "a:600" is gone from
    // both sets.
    tracker.expect({song("c")});
    EXPECT_TRUE(tracker.ready().isEmpty());
    EXPECT_EQ(tracker.pending(), (QSet<QString>{QStringLiteral("c:128")}));
}

// The run's operations, recorded; a warm of `closeOn` closes the session.
struct FakeWarmup {
    QList<Target> targets;
    QStringList log;
    bool online = true;
    bool collectFails = false;
    QSet<QString> warmFails;
    QSet<QString> decodeFails;
    QString closeOn;
    QString offlineOn;
    std::shared_ptr<HomeOnboardingWarmupRun> run = std::make_shared<HomeOnboardingWarmupRun>();

    HomeOnboardingWarmup operations()
    {
        // The operations refer to this object, so it has to stay in place until go() returns.
        HomeOnboardingWarmup w;
        w.collect = [this]() -> QCoro::Task<QList<Target>> {
            // Logged before the failure check, as in the other operations: an attempt that fails
            // still leaves its line.
            log.append(QStringLiteral("collect"));
            if (collectFails) {
                throw std::runtime_error("no settings");
            }
            co_return QList<Target>(targets);
        };
        w.warm = [this](Target t) -> QCoro::Task<void> {
            log.append(QStringLiteral("warm ") + t.coverArtId);
            // The session closes during the download, which itself still succeeds. The run
            // therefore records the cover as ready and stops before decoding it.
            if (t.coverArtId == closeOn) {
                run->active = false;
            }
            if (t.coverArtId == offlineOn) {
                online = false;
            }
            if (warmFails.contains(t.coverArtId)) {
                throw std::runtime_error("404");
            }
            co_return;
        };
        // Reads the flag at each call, so going offline during a warm is noticed by the next
        // check.
        w.mayRun = [this] { return online; };
        w.recordReady = [this](Target t) { log.append(QStringLiteral("ready ") + t.coverArtId); };
        return w;
    }
    HomeWarmupPrecache precache()
    {
        return [this](Target t) -> QCoro::Task<void> {
            log.append(QStringLiteral("decode ") + t.coverArtId);
            if (decodeFails.contains(t.coverArtId)) {
                throw std::runtime_error("bad image");
            }
            co_return;
        };
    }
    QStringList go()
    {
        runTask(runHomeOnboardingWarmup(operations(), run, precache()));
        return log;
    }
};

TEST(HomeOnboardingWarmupRun, TargetsOneAfterTheOtherWithTheFirstThreeDecoded)
{
    struct Case {
        const char* name;
        std::function<void(FakeWarmup&)> setUp;
        QStringList expected;
    };
    const QList<Case> cases{
        {"offline at the start", [](FakeWarmup& f) { f.online = false; }, {}},
        {"collecting fails", [](FakeWarmup& f) { f.collectFails = true; }, {"collect"}},
        {"a failed download is skipped, a failed decode still counts",
         [](FakeWarmup& f) {
             // "a" is not downloaded, so it is neither ready nor decoded and takes none of the
             // three decodes. "b" takes one although its decode fails; "c" and "d" take the
             // others, and "e" is just downloaded.
             f.warmFails = {QStringLiteral("a")};
             f.decodeFails = {QStringLiteral("b")};
         },
         {"collect", "warm a", "warm b", "ready b", "decode b", "warm c", "ready c", "decode c", "warm d", "ready d",
          "decode d", "warm e", "ready e"}},
        {"closed while the third downloads",
         [](FakeWarmup& f) { f.closeOn = QStringLiteral("c"); },
         {"collect", "warm a", "ready a", "decode a", "warm b", "ready b", "decode b", "warm c", "ready c"}},
        {"offline in the middle",
         [](FakeWarmup& f) { f.offlineOn = QStringLiteral("b"); },
         {"collect", "warm a", "ready a", "decode a", "warm b", "ready b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake for each case, since the log and the run's `active` flag carry over within
        // one object.
        FakeWarmup fake;
        for (const char* id : {"a", "b", "c", "d", "e"}) {
            fake.targets.append(album(QString::fromLatin1(id)));
        }
        c.setUp(fake);
        EXPECT_EQ(fake.go(), c.expected);
    }
}

} // namespace
} // namespace tarlo
