/*
 * Checks the helpers that hand folders and links to the desktop opener, the deletion of a file
 * with its sidecars, and the application's constant strings. The opener tests run real detached
 * processes: SetUp puts a script ahead on PATH, the helper under test starts it, the script
 * appends its arguments to a record file, and the test polls that file. PATH and the record
 * variable belong to the whole process, so TearDown has to put them back before another test runs.
 */
#include <gtest/gtest.h>

#include "common/app_constants.h"
#include "common/desktop_links.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "support/task_runner.h"

namespace tarlo {
namespace {

// Puts a recording "xdg-open" first on PATH: each call appends one line with
// its argument count and arguments, separated by a unit separator.
class RecordingOpener : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bin_.isValid());
        ASSERT_TRUE(work_.isValid());
        record_ = work_.filePath(QStringLiteral("calls.txt"));
        QFile script(bin_.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The braces share one append redirection for the whole line. The count comes first, so an
        // argument split in two would show: one argument "/tmp/a b" gives "1", the separator, then
        // "/tmp/a b", while a split would start with "2".
        script.write("#!/bin/sh\n"
                     "{ printf '%s' \"$#\"; for a in \"$@\"; do printf '\\037%s' \"$a\"; done; printf '\\n'; } >> \"$TARLO_OPENER_RECORD\"\n");
        // Closing flushes the text and ends write access; Linux refuses to execute a file that is
        // still open for writing.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        oldPath_ = qgetenv("PATH");
        // The first match on PATH wins, so this script hides an installed xdg-open while other
        // programs can still be found.
        qputenv("PATH", bin_.path().toLocal8Bit() + ":" + oldPath_);
        // The script inherits this variable from the test process and learns from it where to
        // write.
        qputenv("TARLO_OPENER_RECORD", record_.toLocal8Bit());
    }

    void TearDown() override
    {
        qputenv("PATH", oldPath_);
        qunsetenv("TARLO_OPENER_RECORD");
    }

    // Before the first call the record does not exist, which counts as no calls. Skipping empty
    // parts drops the piece after the last newline, so "x\n" yields one entry instead of two.
    QStringList calls() const
    {
        QFile file(record_);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The record line expected for a launch with exactly one argument.
    static QString call(const QString& argument) { return QStringLiteral("1\x1f") + argument; }

    // Waits for the detached opener to have written `count` calls; then
    // gives a late extra call a moment to show up.
    QStringList waitForCalls(qsizetype count) const
    {
        // The outcome of the wait is not examined: after a timeout the caller's comparison fails
        // on the shorter list. A count of 0 is met at once, leaving only the pause below.
        test::waitUntil([&] { return calls().size() >= count; }, std::chrono::seconds(10));
        QThread::msleep(100);
        return calls();
    }

    // The script lives apart from the working files, so a PATH that names only work_ finds no
    // opener.
    QTemporaryDir bin_;
    QTemporaryDir work_;
    QString record_;
    QByteArray oldPath_;
};

TEST_F(RecordingOpener, OpensAnExistingDirectoryAsOneArgument)
{
    // A shell would split this name at the semicolon and run the substitution, creating "pwned" in
    // the current directory. Arriving whole shows that no shell interprets it.
    const QString folder = work_.filePath(QStringLiteral("My Music; $(touch pwned)"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The outer blanks must be gone from the recorded argument, while the one inside "My Music"
    // stays.
    EXPECT_TRUE(openDirectoryInFileManager(QStringLiteral("  ") + folder + QStringLiteral(" ")));
    EXPECT_EQ(waitForCalls(1), QStringList{call(folder)});
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
}

TEST_F(RecordingOpener, RefusesBlankMissingAndNonDirectoryPaths)
{
    const QString file = work_.filePath(QStringLiteral("song.flac"));
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_FALSE(openDirectoryInFileManager(QStringLiteral("   ")));
    EXPECT_FALSE(openDirectoryInFileManager(work_.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(openDirectoryInFileManager(file));
    // Waiting for zero calls still pauses, so a launch made by mistake has time to be recorded.
    EXPECT_TRUE(waitForCalls(0).isEmpty());
}

TEST_F(RecordingOpener, AHyphenatedRelativeDirectoryIsPassedAbsolute)
{
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work_.path()));
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("--help")));
    const bool opened = openDirectoryInFileManager(QStringLiteral("--help"));
    // The current directory is shared by the whole process and lies in a folder that is deleted
    // with the fixture, so it is restored before the results are checked.
    QDir::setCurrent(previous);
    EXPECT_TRUE(opened);
    // Passed on unchanged, "--help" would look like an option to the opener; the full path starts
    // with a slash instead.
    EXPECT_EQ(waitForCalls(1), QStringList{call(QDir(work_.path()).filePath(QStringLiteral("--help")))});
}

TEST_F(RecordingOpener, OpensOnlyHostedWebLinks)
{
    const struct {
        const char* link;
        bool opened;
    } cases[] = {
        {"https://example.org/privacy?x=1#top", true},
        {"http://127.0.0.1:8080/", true},
        {"file:///etc/passwd", false},
        {"mailto:someone@example.org", false},
        {"http:///no-host", false},
        {"http:no-host", false},
        {"HTTPS://example.org/", true}, // schemes are case-insensitive and stored lower-case
        {"javascript:alert(1)", false},
        {"ftp://example.org/", false},
        {"not a link", false},
        {"", false},
        {"https://exa mple.org/", false},
    };
    QStringList expected;
    for (const auto& c : cases) {
        EXPECT_EQ(openExternalLink(QString::fromLatin1(c.link)), c.opened) << c.link;
        if (c.opened) {
            expected.append(call(QUrl(QString::fromLatin1(c.link)).toString(QUrl::FullyEncoded)));
        }
    }
    QStringList recorded = waitForCalls(expected.size());
    // The detached processes append in whatever order they get to run, so both lists are sorted
    // before they are compared.
    recorded.sort();
    expected.sort();
    EXPECT_EQ(recorded, expected);
}

TEST_F(RecordingOpener, LaunchAcceptsTheSupportAddressAndNotifiesOnFailure)
{
    EXPECT_EQ(supportEmailUri().scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(supportEmailUri().path(), AppConstants::supportEmail());
    EXPECT_TRUE(launchExternalUri(supportEmailUri()));
    // This has to precede the licence launch below, which would add a second line to the record.
    EXPECT_EQ(waitForCalls(1), QStringList{call(QStringLiteral("mailto:") + AppConstants::supportEmail())});

    QStringList notices;
    const auto notify = [&](const QString& text) { notices.append(text); };
    launchExternalUriOrNotify(QUrl(QStringLiteral("https://example.org/licence")), QStringLiteral("licence"), notify);
    EXPECT_TRUE(notices.isEmpty());

    // Without any opener on PATH, the launch fails and the user is told.
    qputenv("PATH", work_.path().toLocal8Bit());
    EXPECT_FALSE(launchExternalUri(QUrl(QStringLiteral("https://example.org/"))));
    launchExternalUriOrNotify(supportEmailUri(), AppConstants::supportEmail(), notify);
    // The second argument is the name shown to the user. One notice is expected, because the plain
    // launchExternalUri call before it fails without notifying.
    EXPECT_EQ(notices, QStringList{QStringLiteral("Couldn't open ") + AppConstants::supportEmail() + u'.'});
    // The folder exists, so this false comes from the failed launch and not from the path check.
    EXPECT_FALSE(openDirectoryInFileManager(work_.path()));
}

TEST(DeleteFileWithSidecars, RemovesWhatExistsOfTheThreeFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("track.flac"));
    // ASSERT_TRUE returns from the lambda only; the test itself would go on after a failed touch.
    const auto touch = [](const QString& p) { QFile f(p); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); };
    touch(path + QStringLiteral(".part"));
    // This name merely begins like the track's, so it must survive: sidecars go by exact suffix,
    // not by prefix.
    touch(dir.filePath(QStringLiteral("track.flac.other")));
    deleteFileWithSidecars(path); // main file missing: the .part still goes
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".part")));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("track.flac.other"))));

    touch(path);
    touch(path + QStringLiteral(".mime"));
    // The quiet variant trims the path and takes the .mime sidecar along with the main file.
    deleteLocalFileQuietly(QStringLiteral(" ") + path + QStringLiteral(" "));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".mime")));

    deleteLocalFileQuietly(QStringLiteral("   ")); // nothing to do, no failure
    // A file in a read-only folder stays, silently.
    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(locked));
    touch(locked + QStringLiteral("/a.flac"));
    // Removing a file needs write permission on its folder, not on the file. Only the absence of
    // an exception is checked, so the test also passes for a user whom permissions do not stop.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_NO_THROW(deleteFileWithSidecars(locked + QStringLiteral("/a.flac")));
    // Write access is given back so that QTemporaryDir can remove the folder's contents.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(AppConstants, UserAgentNamesTheReleaseSiteAndSupportAddress)
{
    // The version is spelled out here, so a new release number has to be entered in both
    // expectations.
    EXPECT_TRUE(AppConstants::userAgent().startsWith(QStringLiteral("Tarlo/1.5.4 (+")));
    EXPECT_EQ(AppConstants::userAgent(), QStringLiteral("Tarlo/1.5.4 (+") + AppConstants::websiteUrl() + QStringLiteral("; ")
                                             + AppConstants::supportEmail() + QStringLiteral(")"));
}

TEST(AppConstants, LastFmKeyIsTheBuildsKeyWithoutSurroundingWhiteSpace)
{
    // The value the build was configured with (empty in this release, so the
    // user's own key from the settings is used).
    const QString configured = QStringLiteral(TARLO_CONFIGURED_LASTFM_API_KEY);
    EXPECT_EQ(AppConstants::lastFmApiKey(), configured.trimmed());
    if (configured.trimmed().isEmpty()) {
        EXPECT_TRUE(AppConstants::lastFmApiKey().isEmpty());
    }
}

} // namespace
} // namespace tarlo
