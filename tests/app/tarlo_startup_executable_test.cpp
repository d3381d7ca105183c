/*
 * Runs the built program as a child process and judges it from outside: by its output, its
 * timeline, a grabbed picture, its exit code and the files it leaves. A test arranges the files,
 * environment or process limits of a TarloProcess before start(), waits with waitFor() until a
 * condition shows that the program has come far enough, and ends it with terminate(), which must
 * give 0. What is on disk is mostly compared after that end, when the program can no longer change
 * it. Databases are prepared and read back through sqlite3, so the checks do not lean on the
 * program's own database code.
 */
#include <gtest/gtest.h>

#include "tarlo_process.h"
#include "features/settings/domain/app_settings.h"
#include "features/settings/domain/color_tuning.h"
#include "theme/tarlo_theme.h"
#include "theme/tarlo_theme_cache.h"
#include "theme/theme_selection.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

namespace tarlo {
namespace {

using test::TarloProcess;

// Joins event and outcome with a slash, as in "processStart/cold", so that a test can search one
// flat list. A missing outcome reads as an empty string and leaves the bare event name, as in
// "bootstrapStart".
QStringList eventsOf(const QList<QJsonObject>& timeline)
{
    QStringList events;
    for (const QJsonObject& entry : timeline) {
        const QString outcome = entry.value(QStringLiteral("outcome")).toString();
        events.append(entry.value(QStringLiteral("event")).toString() + (outcome.isEmpty() ? QString() : u'/' + outcome));
    }
    return events;
}

// Makes the parent folders first and replaces what an existing file held. The assertion leaves
// only this helper: the calling test records the failure and goes on.
void writeFile(const QString& path, const QByteArray& content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// QFileInfo::exists() follows links, so a link whose target is gone would count as absent. The
// second check counts the link itself.
bool exists(const QString& path)
{
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// A file that cannot be opened gives an empty array, which can never equal a real digest of 32
// bytes.
QByteArray digestOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A database file as a release of schema version 43 left it.
void writeVersion43Database(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The script is expected to answer with no rows, so whatever comes back fails the helper and
    // is printed. The folder has to be there before, because sqlite3 creates a database file but
    // not its parents.
    const QStringList answer = test::sqliteRows(
        path, QStringLiteral(".read '%1'").arg(test::fixturePath(QStringLiteral("schema_v43.sql"))));
    ASSERT_TRUE(answer.isEmpty()) << answer.join(u'\n').toStdString();
    // Makes sure the fixture still carries the version that the tests below count on.
    ASSERT_EQ(test::sqliteRows(path, QStringLiteral("PRAGMA user_version;")), QStringList{QStringLiteral("43")});
}

// Allows each channel to be off by 2, for rounding in rendering, and ignores alpha: 0x102030
// matches 0x122030 but not 0x132030.
bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 && std::abs(qBlue(a) - qBlue(b)) <= 2;
}

// The tallest stack of rows that each hold a run of at least minWidth
// pixels of the colour, over one another: a filled button shows as one.
int tallestBlockOf(const QImage& image, QRgb colour, int minWidth)
{
    int tallest = 0;
    int height = 0;
    int lastLeft = -1;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        int left = -1;
        // The scan of a row ends at the first run that is long enough, so only the leftmost block
        // of a row is looked at.
        for (int x = 0; x < image.width() && left < 0; ++x) {
            run = near(image.pixel(x, y), colour) ? run + 1 : 0;
            if (run >= minWidth) {
                // The run's first pixel: with minWidth 160, a run that starts at x = 100 is long
                // enough at x = 259, and 259 - 160 + 1 is 100 again.
                left = x - run + 1;
            }
        }
        // A row extends the block when its left edge lies within 4 pixels of the row above, which
        // leaves room for rounded corners. A bigger jump starts a new block at height 1, and a row
        // without a run sets the height to 0. After such a row lastLeft is -1, but it is not
        // compared, because the height of 0 is tested first.
        height = left >= 0 && (height == 0 || std::abs(left - lastLeft) <= 4) ? height + 1 : (left >= 0 ? 1 : 0);
        lastLeft = left;
        tallest = std::max(tallest, height);
    }
    return tallest;
}

// The theme the window shows with the settings of a fresh install, as the
// theme code builds it.
TarloTheme defaultTheme()
{
    const AppSettingsModel defaults = AppSettingsModel::defaults();
    ThemeSelectionInputs inputs;
    inputs.themeMode = defaults.themeMode();
    inputs.oledForAuto = defaults.oledForAuto();
    const ThemeSelection selection = selectTheme(inputs);
    // The dark flag goes into the key twice, directly and through the adjustment. Both must come
    // from the same selection, or the colours would be tuned for the other brightness.
    ThemeCacheKey key;
    key.seed = colorFromSeedValue(defaults.colorSchemeSeed());
    key.dark = selection.dark;
    key.oled = selection.oled;
    key.flatSurfaces = defaults.flatSurfaces();
    key.corners = defaults.cornerStyle();
    key.adjustment = ColorAdjustment::fromTuning(ColorTuning::fromSettings(defaults), selection.dark);
    TarloThemeCache cache;
    // Returns a copy, since the cache lives only as long as this call.
    return *cache.themeFor(key);
}

// Holds the database file locked from another process until released.
class DatabaseLock {
public:
    explicit DatabaseLock(const QString& path)
    {
        sqlite_.start(QStringLiteral("sqlite3"), {path});
        sqlite_.waitForStarted(10'000);
        // With a rollback journal an exclusive transaction keeps out readers as well as writers;
        // in WAL mode readers could still get in. The transaction stays open for as long as the
        // sqlite3 process waits for more input.
        sqlite_.write("PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE; CREATE TABLE held(x);\n");
        sqlite_.waitForBytesWritten(10'000);
    }
    ~DatabaseLock() { release(); }
    void release()
    {
        // Makes a second call harmless: the destructor releases again after a test has already
        // done so, and then finds no running process.
        if (sqlite_.state() == QProcess::Running) {
            // The rollback takes the held table away again, so the program later finds a database
            // without it.
            sqlite_.write("ROLLBACK;\n.quit\n");
            sqlite_.closeWriteChannel();
            sqlite_.waitForFinished(10'000);
        }
    }

private:
    QProcess sqlite_;
};

TEST(TarloStartupExecutable, ReachesSignInWithTheThemeAndTheTimelineInOrder)
{
    struct Case {
        const char* name;
        // The database is locked by another process at the first open: the
        // open is retried, and the timeline tells both attempts.
        bool lockedAtFirst;
    };
    const TarloTheme theme = defaultTheme();
    // Alpha is set to full on these colours so that they compare as whole values and read alike in
    // the failure messages.
    const QRgb background = theme.components.pageBackground | 0xFF000000u;
    const QRgb primary = theme.scheme.primary | 0xFF000000u;
    // The filled buttons are the primary colour in the default theme.
    ASSERT_EQ(theme.components.accentFill | 0xFF000000u, primary);
    for (const Case& c : {Case{"fresh", false}, Case{"locked at the first open", true}}) {
        SCOPED_TRACE(c.name);
        TarloProcess tarlo;
        const QString grab = tarlo.base() + QStringLiteral("/grab.png");
        tarlo.env().insert(QStringLiteral("TARLO_DEV_GRAB"), grab);
        // Declared after the process object and so destroyed before it: an assertion that leaves
        // the test early still releases the database. It is optional because only one of the cases
        // takes the lock.
        std::optional<DatabaseLock> lock;
        if (c.lockedAtFirst) {
            // The program has not run yet, so its data folder does not exist, and sqlite3 would
            // not create it.
            QDir().mkpath(tarlo.support());
            lock.emplace(tarlo.databasePath());
        }
        ASSERT_TRUE(tarlo.start());
        if (lock) {
            // The lock is kept until the timeline shows a failed open. Released earlier, it might
            // let the first attempt succeed, and there would be no retry to look at.
            EXPECT_TRUE(tarlo.waitFor([&] { return tarlo.timelineHas(QStringLiteral("databaseOpen"), QStringLiteral("failure")); }))
                << tarlo.output().toStdString();
            lock->release();
        }
        // All three signs are awaited together because their order is not fixed. Each of them is
        // needed further down, two for the order of events and the grab for the colours.
        EXPECT_TRUE(tarlo.waitFor([&] {
            return tarlo.timelineHas(QStringLiteral("lifecycle"), QStringLiteral("resumed"))
                   && tarlo.timelineHas(QStringLiteral("bootstrapReady")) && QFile::exists(grab);
        }, std::chrono::seconds(40)))
            << tarlo.output().toStdString();

        const QStringList events = eventsOf(tarlo.timeline());
        // The database tells of its open when it took more than one attempt.
        // Lifecycle recording starts right after the playback bootstrap has
        // started and before the window is shown, so every lifecycle entry
        // follows the bootstrap's start. The window's activation and the end
        // of the bootstrap (an engine built off the sequence) race: either
        // may come first.
        QStringList inOrder{QStringLiteral("processStart/cold"), QStringLiteral("bootstrapStart")};
        if (c.lockedAtFirst) {
            // Gives the order processStart/cold, databaseOpen/failure, databaseOpen/success,
            // bootstrapStart.
            inOrder.insert(1, QStringLiteral("databaseOpen/failure"));
            inOrder.insert(2, QStringLiteral("databaseOpen/success"));
        } else {
            EXPECT_FALSE(events.join(u' ').contains(QStringLiteral("databaseOpen"))) << events.join(u' ').toStdString();
        }
        // Looks for the wanted events as a subsequence: each search starts behind the last match,
        // so other events may lie between. With processStart/cold at 0 and bootstrapStart at 3,
        // the position goes from -1 to 0 to 3. It ends at the bootstrap's start, which the checks
        // after the loop use.
        qsizetype at = -1;
        for (const QString& wanted : inOrder) {
            const qsizetype found = events.indexOf(wanted, at + 1);
            EXPECT_GT(found, at) << wanted.toStdString() << " not after the step before it in "
                                 << events.join(u' ').toStdString();
            // A missing event gives -1. Keeping the larger value lets the search for the remaining
            // events go on from the last one found.
            at = std::max(at, found);
        }
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.first(), QStringLiteral("processStart/cold"));
        for (const QString& after : {QStringLiteral("bootstrapReady"), QStringLiteral("lifecycle/resumed")}) {
            EXPECT_GT(events.indexOf(after), at) << after.toStdString() << " not after the bootstrap start in "
                                                 << events.join(u' ').toStdString();
        }
        // Checks every lifecycle entry, whatever its outcome, while the loop above looks only at
        // the first "resumed".
        for (qsizetype i = 0; i < events.size(); ++i) {
            if (events[i].startsWith(QLatin1String("lifecycle/"))) {
                EXPECT_GT(i, events.indexOf(QStringLiteral("bootstrapStart"))) << events.join(u' ').toStdString();
            }
        }
        int attempt = 0;
        for (const QJsonObject& entry : tarlo.timeline()) {
            const QString event = entry.value(QStringLiteral("event")).toString();
            if (event == QLatin1String("bootstrapReady")) {
                // Qt holds JSON numbers as doubles, so this tells a number from a string or a
                // missing value.
                EXPECT_TRUE(entry.value(QStringLiteral("elapsedMs")).isDouble());
            } else if (event == QLatin1String("databaseOpen")) {
                // The counter moves only on database entries, so the attempts must be numbered 1,
                // 2 and so on without a gap, however many failures come before the success.
                EXPECT_EQ(entry.value(QStringLiteral("attempt")).toInt(), ++attempt);
            }
        }
        // Qt reports the rights of the file's owner and those of the current user separately, and
        // the mask also covers group and others. Equality therefore means mode 0600: nobody but
        // the owner may read or write the timeline.
        EXPECT_EQ(QFileInfo(tarlo.timelinePath()).permissions() & 0x7777,
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

        const QString output = tarlo.output();
        EXPECT_TRUE(output.contains(QStringLiteral("Edge-to-edge mode enabled."))) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("First frame after "))) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("Desktop window manager initialized."))) << output.toStdString();
        // The splash has gone: the grab shows the sign-in page on the theme's background.
        const QImage image = QImage(grab).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 400);
        // Samples two pixels in from the right edge at half height; in a picture of 1000 by 600
        // that is (998, 300).
        const QRgb edge = image.pixel(image.width() - 2, image.height() / 2);
        EXPECT_TRUE(near(edge, background)) << std::hex << edge << " != " << background;
        // The sign-in screen's Connect button: a block of the primary colour
        // wider than the logo, above and below its label.
        EXPECT_GE(tallestBlockOf(image, primary, 160), 8) << std::hex << primary;

        EXPECT_EQ(tarlo.terminate(), 0) << tarlo.output().toStdString();
    }
}

TEST(TarloStartupExecutable, RemovesOnlyTheUsersOwnLeftoversAndPurgesOnce)
{
    struct BackupCase {
        const char* name;
        bool removed;
    };
    // Only a real directory at the backup path may be removed. The directory case must stay first,
    // because the loop ties the first run, the one without a purge marker, to it.
    const BackupCase backups[] = {{"directory", true}, {"file", false}, {"symlink", false}};
    TarloProcess tarlo;
    // A copy of the program in an install root of its own, so that its
    // "<install root>.backup" is this test's.
    const QString install = tarlo.base() + QStringLiteral("/install");
    QDir().mkpath(install);
    ASSERT_TRUE(QFile::copy(test::binaryDir() + QStringLiteral("/bin/tarlo"), install + QStringLiteral("/tarlo")));
    QFile::setPermissions(install + QStringLiteral("/tarlo"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    tarlo.setProgram(install + QStringLiteral("/tarlo"));
    const QString backup = install + QStringLiteral(".backup");
    const QString tmp = tarlo.temporary();
    const QString elsewhere = tarlo.base() + QStringLiteral("/elsewhere");
    writeFile(elsewhere + QStringLiteral("/keep"));

    for (const BackupCase& c : backups) {
        SCOPED_TRACE(c.name);
        const QString kind = QString::fromLatin1(c.name);
        // Clears what the case before left. A file or link goes first, so that the recursive
        // removal meets a directory or nothing and does not reach through a link into its target.
        QFile::remove(backup);
        QDir(backup).removeRecursively();
        if (kind == QLatin1String("directory")) {
            writeFile(backup + QStringLiteral("/tarlo"));
        } else if (kind == QLatin1String("file")) {
            writeFile(backup);
        } else {
            ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(backup).constData()), 0);
        }
        // An update directory of this user's own, which must go. The link inside it leads to a
        // folder that must survive, so the removal has to delete the link and not follow it.
        writeFile(tmp + QStringLiteral("/tarlo_update_own/staging/tarlo"));
        ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(),
                            QFile::encodeName(tmp + QStringLiteral("/tarlo_update_own/link")).constData()),
                  0);
        // This link and the file after it carry the same name prefix as the update directory but
        // are not directories, so both must still be there at the end.
        QFile::link(elsewhere, tmp + QStringLiteral("/tarlo_update_link"));
        writeFile(tmp + QStringLiteral("/tarlo_update_file"));
        const bool firstRun = kind == QLatin1String("directory");
        if (firstRun) {
            // Of these three names only the one with exactly 16 lowercase hex digits is a cache to
            // purge. The one in capitals and the one with 15 digits must stay.
            writeFile(tmp + QStringLiteral("/tarlo_cover_art_cache_0123456789abcdef/entry"));
            writeFile(tmp + QStringLiteral("/tarlo_cover_art_cache_0123456789ABCDEF/entry"));
            writeFile(tmp + QStringLiteral("/tarlo_cover_art_cache_0123456789abcde/entry"));
            writeFile(tarlo.support() + QStringLiteral("/tarlo_cover_art_cache.json"));
        } else {
            // The marker is there: nothing of the purge runs again.
            writeFile(tmp + QStringLiteral("/tarlo_system_artwork_cache_0123456789abcdef/entry"));
            writeFile(tarlo.support() + QStringLiteral("/tarlo_system_artwork_cache.db"));
        }

        ASSERT_TRUE(tarlo.start());
        // The directory's disappearance shows that the cleanup is at work; the log line shows that
        // the start has gone on to the window.
        EXPECT_TRUE(tarlo.waitFor([&] {
            return !exists(tmp + QStringLiteral("/tarlo_update_own"))
                   && tarlo.output().contains(QStringLiteral("Desktop window manager initialized."));
        })) << tarlo.output().toStdString();
        EXPECT_EQ(tarlo.terminate(), 0) << tarlo.output().toStdString();

        // Goes through exists() so that in the link case the link itself is counted.
        EXPECT_EQ(exists(backup), !c.removed);
        EXPECT_TRUE(QFile::exists(elsewhere + QStringLiteral("/keep")));
        EXPECT_TRUE(QFileInfo(tmp + QStringLiteral("/tarlo_update_link")).isSymLink());
        EXPECT_TRUE(QFile::exists(tmp + QStringLiteral("/tarlo_update_file")));
        const QString output = tarlo.output();
        EXPECT_TRUE(output.contains(QStringLiteral("Removing leftover update dir: ") + tmp + QStringLiteral("/tarlo_update_own")))
            << output.toStdString();
        EXPECT_EQ(output.contains(QStringLiteral("Removing leftover backup dir: ") + backup), c.removed);

        // The marker is what keeps the purge from running again. All cases share one data folder,
        // so the marker of the first run is there for the later ones.
        QFile marker(tarlo.support() + QStringLiteral("/.tarlo-cover-art-credentials-purged-v3"));
        ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
        EXPECT_EQ(marker.readAll(), QByteArray("3"));
        if (firstRun) {
            EXPECT_FALSE(exists(tmp + QStringLiteral("/tarlo_cover_art_cache_0123456789abcdef")));
            EXPECT_TRUE(exists(tmp + QStringLiteral("/tarlo_cover_art_cache_0123456789ABCDEF/entry")));
            EXPECT_TRUE(exists(tmp + QStringLiteral("/tarlo_cover_art_cache_0123456789abcde/entry")));
            EXPECT_FALSE(exists(tarlo.support() + QStringLiteral("/tarlo_cover_art_cache.json")));
        } else {
            // Names of the purged kind that appear after the marker was written are left where
            // they are.
            EXPECT_TRUE(exists(tmp + QStringLiteral("/tarlo_system_artwork_cache_0123456789abcdef/entry")));
            EXPECT_TRUE(exists(tarlo.support() + QStringLiteral("/tarlo_system_artwork_cache.db")));
        }
        // The next case creates this link again, which would fail while the old one is there. The
        // file beside it is simply overwritten.
        QFile::remove(tmp + QStringLiteral("/tarlo_update_link"));
    }
}

TEST(TarloStartupExecutable, LeavesAnotherUsersUpdateDirectory)
{
    TarloProcess tarlo;
    const QString foreign = tarlo.temporary() + QStringLiteral("/tarlo_update_foreign");
    writeFile(foreign + QStringLiteral("/file"));
    // Giving a directory away takes root's rights, so the test is skipped for other users. Only
    // the directory changes hands, not the file in it.
    if (::lchown(QFile::encodeName(foreign).constData(), 65534, 65534) != 0) {
        GTEST_SKIP() << "this user cannot give a directory to another user (needs root)";
    }
    // This directory serves as the signal: without seeing it go, the survival of the other one
    // could just mean that no cleanup had run.
    writeFile(tarlo.temporary() + QStringLiteral("/tarlo_update_own/file"));
    ASSERT_TRUE(tarlo.start());
    EXPECT_TRUE(tarlo.waitFor([&] { return !exists(tarlo.temporary() + QStringLiteral("/tarlo_update_own")); }))
        << tarlo.output().toStdString();
    EXPECT_EQ(tarlo.terminate(), 0);
    EXPECT_TRUE(QFile::exists(foreign + QStringLiteral("/file")));
    // The directory is not even named in the log, neither as removed nor as skipped.
    EXPECT_FALSE(tarlo.output().contains(foreign));
}

// Where in the start-up the signal comes.
struct StopPoint {
    const char* name;
    // Milliseconds after the handler is in place; -1: at the event.
    int delayMs;
    // Null for the points given by a delay. When it is set, the test waits for the event and does
    // not look at the delay.
    const char* event;
};

// GoogleTest finds this by the type's namespace and then prints the name in failures instead of
// the raw bytes.
void PrintTo(const StopPoint& p, std::ostream* os)
{
    *os << p.name;
}

class TarloStopsOnSigterm : public testing::TestWithParam<StopPoint> {};

TEST_P(TarloStopsOnSigterm, EndsCleanlyWithWholeFiles)
{
    const StopPoint point = GetParam();
    TarloProcess tarlo;
    // An old database gives the start-up an upgrade to do, so that the signal can also fall into
    // the middle of it.
    writeVersion43Database(tarlo.databasePath());
    ASSERT_TRUE(tarlo.start());
    // Until the handler is in place, SIGTERM ends the process by its default action, which is no
    // orderly exit. The delays count from here.
    ASSERT_TRUE(tarlo.waitFor([&] { return tarlo.catchesSigterm(); }, std::chrono::seconds(10))) << tarlo.output().toStdString();
    // Three ways to reach the stop: wait for an event, sleep for the delay turned from
    // milliseconds into microseconds, or, with a delay of 0, send the signal at once.
    if (point.event) {
        // "log:<text>": a line of the developer log; otherwise a timeline event.
        const QString event = QString::fromLatin1(point.event);
        // For "log:First frame after " the part from the fifth character on is searched in the
        // output. A name without the prefix is looked up in the timeline.
        EXPECT_TRUE(tarlo.waitFor([&] {
            return event.startsWith(QLatin1String("log:")) ? tarlo.output().contains(event.mid(4)) : tarlo.timelineHas(event);
        })) << tarlo.output().toStdString();
    } else if (point.delayMs > 0) {
        ::usleep(static_cast<useconds_t>(point.delayMs) * 1000);
    }
    EXPECT_EQ(tarlo.terminate(std::chrono::seconds(5)), 0) << tarlo.output().toStdString();

    // Every timeline line whole, the window state (when written) readable.
    for (const QString& line : tarlo.timelineLines()) {
        // Each line is a JSON document of its own, so a line cut off by the stop fails here by
        // itself.
        QJsonParseError error{};
        QJsonDocument::fromJson(line.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    }
    const QString windowState = tarlo.support() + QStringLiteral("/window_state.json");
    // A stop early in the start may come before this file is first written, so its absence is no
    // failure.
    if (QFile::exists(windowState)) {
        QFile file(windowState);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonParseError error{};
        EXPECT_TRUE(QJsonDocument::fromJson(file.readAll(), &error).isObject()) << error.errorString().toStdString();
    }
    EXPECT_EQ(test::sqliteRows(tarlo.databasePath(), QStringLiteral("PRAGMA integrity_check;")), QStringList{QStringLiteral("ok")});
    const QStringList version = test::sqliteRows(tarlo.databasePath(), QStringLiteral("PRAGMA user_version;"));
    // Either the upgrade has not been committed or it is complete. A number between the two would
    // mean that the stop left a half-upgraded database.
    EXPECT_TRUE(version == QStringList{QStringLiteral("43")} || version == QStringList{QStringLiteral("122")})
        << version.join(u',').toStdString();
    // No temporaries of a write cut short.
    QDirIterator files(tarlo.support(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // The full list of names allowed in the data folder: a file that the program newly stores
    // there has to be added here. The -wal and -shm files are SQLite's own companions of the
    // database.
    const QStringList known{QStringLiteral("tarlo.sqlite.sqlite"), QStringLiteral("tarlo.sqlite.sqlite-wal"),
                            QStringLiteral("tarlo.sqlite.sqlite-shm"), QStringLiteral("startup-timeline.jsonl"),
                            QStringLiteral("window_state.json"), QStringLiteral(".tarlo-cover-art-credentials-purged-v3")};
    while (files.hasNext()) {
        const QString name = QFileInfo(files.next()).fileName();
        EXPECT_TRUE(known.contains(name)) << "left behind: " << name.toStdString();
    }
}

// The names become part of the test names, for which GoogleTest wants letters, digits or
// underscores and no duplicates. The delays lie closer together at the beginning, where the steps
// of the start follow each other quickly.
INSTANTIATE_TEST_SUITE_P(
    Points, TarloStopsOnSigterm,
    testing::Values(StopPoint{"BeforeTheLoop", 0, nullptr}, StopPoint{"After5ms", 5, nullptr},
                    StopPoint{"After15ms", 15, nullptr}, StopPoint{"After30ms", 30, nullptr},
                    StopPoint{"After50ms", 50, nullptr}, StopPoint{"After80ms", 80, nullptr},
                    StopPoint{"After120ms", 120, nullptr}, StopPoint{"After180ms", 180, nullptr},
                    StopPoint{"After250ms", 250, nullptr}, StopPoint{"After400ms", 400, nullptr},
                    StopPoint{"After700ms", 700, nullptr}, StopPoint{"AtProcessStart", -1, "processStart"},
                    StopPoint{"OnTheSplash", -1, "bootstrapStart"},
                    // Settings reads may still wait for a keyring that does not answer.
                    StopPoint{"AfterTheFirstFrame", -1, "log:First frame after "},
                    StopPoint{"AfterTheSecondBootstrapAttempt", -1, "log:Audio bootstrap start (attempt=2)"}),
    [](const testing::TestParamInfo<StopPoint>& info) { return std::string(info.param.name); });

TEST(TarloStartupExecutable, ShowsANoticeForADatabaseOfANewerReleaseAndLeavesItAlone)
{
    TarloProcess tarlo;
    writeVersion43Database(tarlo.databasePath());
    // One row is expected: setting the journal mode answers with the new mode, setting the version
    // answers with nothing. Leaving WAL mode also moves all content into the main file, so that
    // the digest of this one file covers the whole database.
    ASSERT_TRUE(test::sqliteRows(tarlo.databasePath(), QStringLiteral("PRAGMA journal_mode=DELETE; PRAGMA user_version = 150;"))
                    .size() == 1);
    const QByteArray before = digestOf(tarlo.databasePath());
    const QString grab = tarlo.base() + QStringLiteral("/grab.png");
    tarlo.env().insert(QStringLiteral("TARLO_DEV_GRAB"), grab);
    ASSERT_TRUE(tarlo.start());
    EXPECT_TRUE(tarlo.waitFor([&] { return QFile::exists(grab); })) << tarlo.output().toStdString();
    EXPECT_TRUE(tarlo.output().contains(QStringLiteral("Database open refused"))) << tarlo.output().toStdString();
    // The program must stay up with its notice until it is told to stop, not quit by itself.
    EXPECT_EQ(tarlo.process().state(), QProcess::Running);
    EXPECT_EQ(tarlo.terminate(), 0) << tarlo.output().toStdString();

    // Compared before sqlite3 opens the file again, so a difference could only come from the
    // program's run.
    EXPECT_EQ(digestOf(tarlo.databasePath()), before);
    EXPECT_EQ(test::sqliteRows(tarlo.databasePath(), QStringLiteral("PRAGMA user_version;")), QStringList{QStringLiteral("150")});
    EXPECT_FALSE(QImage(grab).isNull());
}

// Started with a data folder it cannot use: its own screen names the folder
// and the fault, playback start-up never begins, and no database is made,
// in the documents folder or anywhere else.
TEST(TarloStartupExecutable, NamesADataFolderItCannotUseAndMakesNoDatabase)
{
    // The expected reason is a function because it names the data folder, whose path is known only
    // once the process object exists.
    struct Case {
        const char* name;
        std::function<void(TarloProcess&)> arrange;
        std::function<QString(TarloProcess&)> reason;
    };
    const Case cases[] = {
        {"no home folder",
         [](TarloProcess& tarlo) {
             // Either variable alone would be enough to place the data folder, so both have to go.
             tarlo.env().remove(QStringLiteral("HOME"));
             tarlo.env().remove(QStringLiteral("XDG_DATA_HOME"));
         },
         [](TarloProcess&) {
             return QStringLiteral("Tarlo keeps your library and settings in a data folder in your home folder, but no "
                                   "home folder is set: HOME and XDG_DATA_HOME are both empty.");
         }},
        {"a file where the data folder's parent should be",
         [](TarloProcess& tarlo) { writeFile(tarlo.home() + QStringLiteral("/data")); },
         [](TarloProcess& tarlo) {
             return QStringLiteral("Tarlo can't create its data folder %1: a file is in the way where a folder should be.")
                 .arg(tarlo.support());
         }},
        {"a full disk",
         [](TarloProcess& tarlo) {
             // Every file of the program stops growing at 2 KiB, as on a full disk.
             tarlo.process().setChildProcessModifier([] {
                 // By default this signal would kill the program at the limit. Ignored, it turns
                 // into a write that fails, and both the ignoring and the limit carry over into
                 // the program that the child then executes.
                 std::signal(SIGXFSZ, SIG_IGN);
                 rlimit limit{};
                 ::getrlimit(RLIMIT_FSIZE, &limit);
                 // Lowers only the soft limit and keeps the hard one as read. The modifier runs in
                 // the child process, so the test itself can still write larger files.
                 limit.rlim_cur = 2048;
                 ::setrlimit(RLIMIT_FSIZE, &limit);
             });
         },
         [](TarloProcess& tarlo) {
             return QStringLiteral("Tarlo can't write to its data folder %1: the disk is full.").arg(tarlo.support());
         }},
    };
    // With no home folder, a path built as home plus "/Documents" would start at the root of the
    // file system. These two places are therefore watched as well, and compared with their state
    // before, since the machine may already have them.
    const QString rootDocumentsFile = QStringLiteral("/Documents/tarlo.sqlite.sqlite");
    const QString rootSupport = QStringLiteral("/.local/share/tarlo");
    const bool rootDocumentsFileBefore = exists(rootDocumentsFile);
    const bool rootSupportBefore = exists(rootSupport);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TarloProcess tarlo;
        // The folder is there in every case, so a database put there instead would succeed and be
        // found.
        QDir().mkpath(tarlo.home() + QStringLiteral("/Documents"));
        c.arrange(tarlo);
        const QString reason = c.reason(tarlo);
        ASSERT_TRUE(tarlo.start());
        EXPECT_TRUE(tarlo.waitFor([&] { return tarlo.output().contains(QStringLiteral("Data folder unusable: ") + reason); }))
            << tarlo.output().toStdString();
        EXPECT_EQ(tarlo.process().state(), QProcess::Running);
        EXPECT_FALSE(tarlo.output().contains(QStringLiteral("Audio bootstrap start"))) << tarlo.output().toStdString();
        EXPECT_EQ(tarlo.terminate(), 0) << tarlo.output().toStdString();

        QStringList databases;
        // The pattern also matches companions such as a -wal file, and the hidden flag lets the
        // search enter folders whose names begin with a dot.
        QDirIterator it(tarlo.base(), {QStringLiteral("*.sqlite*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            databases << it.next();
        }
        EXPECT_EQ(databases, QStringList());
        EXPECT_EQ(exists(rootDocumentsFile), rootDocumentsFileBefore);
        EXPECT_EQ(exists(rootSupport), rootSupportBefore);
    }
}

} // namespace
} // namespace tarlo
