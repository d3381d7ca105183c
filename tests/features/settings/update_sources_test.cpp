// Update addresses, the check store over a real state file, and the install
// mode with a fake process runner.

#include "common/ordered_json.h"
#include "features/settings/data/update_addresses.h"
#include "features/settings/data/update_check_store.h"
#include "features/settings/data/update_install_mode.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;

// Most tests here walk a table of cases and name the failing input in the message. The address
// tests build their expected text from these hosts, so they hold whatever the host names are. The
// store tests share StoreFixture, which lets a test move the clock, plant raw bytes and compare
// the exact text written; store writes are tasks driven by runTask, while reads return at once.
// Install mode detection gets its process runner as an argument, so a table of answers replaces
// the package tools, and only the system runner test starts real commands. The last test kills a
// separate writer process and reads what it left.
const IntegrationHosts& hosts()
{
    return IntegrationHosts::defaults();
}

TEST(UpdateAddresses, ManifestAddressFollowsTheNormalisedChannelAndEffectiveSource)
{
    // The channel is trimmed and lower-cased first, so "  STABLE " becomes "stable", and an absent
    // or empty channel means stable too. Only then does the source count, and only for stable.
    struct Case {
        std::optional<QString> channel;
        UpdateSource source;
        QString expected;
    };
    const QString maker = QStringLiteral("https://") + hosts().updateDownloadHost + QStringLiteral("/tarlo/channels/");
    const QString latest = QStringLiteral("https://") + hosts().codeWebHost +
                           QStringLiteral("/Quillmarsh/Tarlo/releases/latest/download/manifest.json");
    const Case cases[] = {
        {std::nullopt, UpdateSource::quillmarsh, maker + QStringLiteral("stable/manifest.json")},
        {QStringLiteral("  STABLE "), UpdateSource::quillmarsh, maker + QStringLiteral("stable/manifest.json")},
        {QStringLiteral(""), UpdateSource::github, latest},
        {QStringLiteral("Stable"), UpdateSource::github, latest},
        // Other channels always use the maker's host.
        {QStringLiteral("beta"), UpdateSource::github, maker + QStringLiteral("beta/manifest.json")},
        // One path segment, whatever the channel holds.
        {QStringLiteral("a/b c"), UpdateSource::quillmarsh, maker + QStringLiteral("a%2Fb%20c/manifest.json")},
    };
    for (const Case& c : cases) {
        const QUrl url = updateManifestUrl(c.channel, c.source);
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), c.expected) << c.channel.value_or(QStringLiteral("<none>")).toStdString();
        // Counts slashes in the encoded path, where "a/b c" stays a single segment:
        // /tarlo/channels/a%2Fb%20c/manifest.json has four, just like the path for "stable". A
        // decoded slash would add a fifth.
        EXPECT_EQ(url.path(QUrl::FullyEncoded).count(QLatin1Char('/')), QUrl(c.expected).path(QUrl::FullyEncoded).count(QLatin1Char('/')));
    }
}

TEST(UpdateAddresses, UrlWithinPrefixRefusesEveryUnsafeForm)
{
    const QString base = makerUpdateBase();
    const QString host = hosts().updateDownloadHost;
    struct Case {
        QString url;
        bool allowed;
    };
    // Starting with the right text is not enough, since an encoded segment can mean something else
    // once decoded: %2e%2e is "..", %2F a slash and %5C a backslash. Port 443 is the https
    // default, yet spelling it out breaks the text match. A query is accepted here, but not for
    // asset addresses.
    const Case cases[] = {
        {base + QStringLiteral("1.2.3/tarlo.deb"), true},
        {base + QStringLiteral("1.2.3/tarlo.deb?x=1"), true},
        {QStringLiteral("https://") + host + QStringLiteral(":443/tarlo/a.deb"), false}, // text no longer starts with it
        {QStringLiteral("http://") + host + QStringLiteral("/tarlo/a.deb"), false},
        {QStringLiteral("https://user@") + host + QStringLiteral("/tarlo/a.deb"), false},
        {QStringLiteral("https://") + host + QStringLiteral(":8443/tarlo/a.deb"), false},
        {base + QStringLiteral("a.deb#frag"), false},
        {base + QStringLiteral("%2e%2e/evil.deb"), false},
        {base + QStringLiteral("x/%2E/evil.deb"), false},
        {base + QStringLiteral("x%2Fy/evil.deb"), false},
        {base + QStringLiteral("x%5Cy/evil.deb"), false},
        // Normal form drops the "..": the prefix match is lost.
        {base + QStringLiteral("../other/a.deb"), false},
        {QStringLiteral("not a url"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isUrlWithinPrefix(c.url, base), c.allowed) << c.url.toStdString();
    }
    EXPECT_TRUE(isUnsafePathSegment(QStringLiteral("..")));
    EXPECT_TRUE(isUnsafePathSegment(QStringLiteral("a\\b")));
    // Three dots are an ordinary file name; only "." and ".." have a meaning in paths.
    EXPECT_FALSE(isUnsafePathSegment(QStringLiteral("...")));
}

TEST(UpdateAddresses, AssetAddressesNeedAPlainFileNameBelowTheSourceBase)
{
    struct Case {
        QString url;
        UpdateSource source;
        bool allowed;
    };
    const QString maker = makerUpdateBase();
    const QString release = releaseDownloadBase();
    // Each source accepts only its own base, so a valid release address fails for the other
    // source. The last segment must be a plain name: not empty, with no leading dot, no percent
    // escapes, and no leading dash, which a command could take for an option.
    const Case cases[] = {
        {maker + QStringLiteral("1.5.3/tarlo_1.5.3_amd64.deb"), UpdateSource::quillmarsh, true},
        {release + QStringLiteral("v1.5.3/tarlo-1.5.3.tar.gz"), UpdateSource::github, true},
        {release + QStringLiteral("v1.5.3/tarlo.deb"), UpdateSource::quillmarsh, false},
        {maker + QStringLiteral("1.5.3/tarlo.deb"), UpdateSource::github, false},
        {maker + QStringLiteral("1.5.3/tarlo.deb?token=1"), UpdateSource::quillmarsh, false},
        {maker + QStringLiteral("1.5.3/"), UpdateSource::quillmarsh, false},
        {maker + QStringLiteral("1.5.3/.hidden"), UpdateSource::quillmarsh, false},
        {maker + QStringLiteral("1.5.3/-rf"), UpdateSource::quillmarsh, false},
        {maker + QStringLiteral("1.5.3/a%20b.deb"), UpdateSource::quillmarsh, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isAllowedUpdateAssetUrl(c.url, c.source), c.allowed) << c.url.toStdString();
    }
}

TEST(UpdateAddresses, OnlySuccessAndFollowableRedirectsAreAnswers)
{
    // No status at all means no response and is not an answer. 300 and 304 are in the 3xx range
    // but give no redirect to follow, so testing for 3xx alone would be wrong.
    const std::pair<std::optional<int>, bool> cases[] = {
        {std::nullopt, false}, {200, true}, {204, true}, {299, true}, {301, true}, {302, true}, {303, true},
        {307, true},           {308, true}, {300, false}, {304, false}, {404, false}, {500, false}, {199, false},
    };
    for (const auto& [status, answer] : cases) {
        EXPECT_EQ(updateResponseStatus(status), answer) << status.value_or(-1);
    }
}

struct StoreFixture : ::testing::Test {
    QTemporaryDir dir;
    // This is half an hour before the EU's spring clock change at 01:00 UTC. In Berlin one hour
    // later reads 03:30 after 01:30, so elapsed time must not be taken from the local wall clock
    // digits.
    QDateTime clock = QDateTime(QDate(2026, 3, 29), QTime(0, 30), Qt::UTC);
    std::unique_ptr<UpdateCheckStore> store;

    void SetUp() override
    {
        UpdateCheckStore::Options options;
        options.stateFile = path();
        // Reads the fixture's `clock` on each call, so a test moves time for the existing store by
        // assigning that field.
        options.clock = [this] { return clock; };
        store = std::make_unique<UpdateCheckStore>(options);
    }
    QString path() const { return dir.filePath(QStringLiteral("support/update_check_state.json")); }
    void writeRaw(const QByteArray& bytes) const
    {
        // The store may not have written yet, in which case the "support" directory does not exist
        // and opening the file would fail.
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QString fileText() const
    {
        QFile file(path());
        // A file that can't be opened gives the same empty text as an empty one.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    OrderedJson state() const { return store->readState(); }
};

TEST_F(StoreFixture, MissingOrDamagedFilesReadAsNothingKnown)
{
    EXPECT_TRUE(state().empty());
    EXPECT_FALSE(store->readLastCheckAt());
    EXPECT_TRUE(store->isDue(false));
    // The result tells whether the source changed, not whether anything was written: it is false
    // here, yet the identity lands in the file.
    EXPECT_FALSE(runTask(store->setSourceIdentity(kDefaultUpdateSourceIdentity)));
    EXPECT_EQ(fileText(), QStringLiteral("{\"sourceIdentity\":\"stable/quillmarsh\"}"));

    // An array is valid JSON but not a state object, so it counts as damaged like broken or empty
    // text. The next write starts from an empty object, which is why the file then holds just the
    // one new key.
    for (const QByteArray& damaged : {QByteArray("[1,2]"), QByteArray("{not json"), QByteArray("")}) {
        writeRaw(damaged);
        EXPECT_TRUE(state().empty()) << damaged.toStdString();
        runTask(store->recordNotifiedVersion(QStringLiteral("1.5.3+0")));
        EXPECT_EQ(fileText(), QStringLiteral("{\"notifiedVersion\":\"1.5.3+0\"}"));
    }
    // Valid JSON with wrong types: a number for the time and a string for the manifest. Each such
    // field reads as absent instead of throwing.
    writeRaw(R"({"lastCheckAt": 12, "verifiedManifest": "text"})");
    EXPECT_FALSE(store->readLastCheckAt());
    EXPECT_FALSE(store->readVerifiedManifest());
    writeRaw(R"({"lastCheckAt": "yesterday"})");
    EXPECT_FALSE(store->readLastCheckAt());
    // An unreadable time must lead to a check; otherwise one bad value could hold back checks for
    // good.
    EXPECT_TRUE(store->isDue(false));
}

TEST_F(StoreFixture, CheckTimeIsLocalWithoutAZoneAndAFutureTimeCountsFromItself)
{
    // recordCheckTime writes only when the stored identity equals the one passed, so the identity
    // has to be stored first.
    runTask(store->setSourceIdentity(kDefaultUpdateSourceIdentity));
    runTask(store->recordCheckTime(kDefaultUpdateSourceIdentity));
    const QString written = qStringOf(state()["lastCheckAt"]);
    EXPECT_EQ(written, clock.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    EXPECT_FALSE(written.endsWith(QLatin1Char('Z')));
    ASSERT_TRUE(store->readLastCheckAt());
    // The text carries no zone, so it must be read back as local time; taken as UTC it would be
    // off by the zone's offset.
    EXPECT_EQ(store->readLastCheckAt()->toUTC(), clock);

    struct Case {
        qint64 secondsLater;
        bool due;
    };
    // Negative: the stored check lies in the future (the clock went back).
    const Case cases[] = {{0, false}, {3599, false}, {3600, true}, {-1, false}, {-3600 * 24, false}};
    const QDateTime checked = clock;
    for (const Case& c : cases) {
        clock = checked.addSecs(c.secondsLater);
        EXPECT_EQ(store->isDue(false), c.due) << c.secondsLater;
        // Passing true skips the interval, so the check is due even when the stored time lies in
        // the future.
        EXPECT_TRUE(store->isDue(true));
    }
    // A time written with a "Z" reads as UTC.
    writeRaw(R"({"lastCheckAt":"2026-03-28T10:00:00.000Z"})");
    EXPECT_EQ(store->readLastCheckAt(), QDateTime(QDate(2026, 3, 28), QTime(10, 0), Qt::UTC));
}

TEST_F(StoreFixture, IdentityGuardsAndSourceChanges)
{
    // This state has facts but no sourceIdentity, along with a "custom" key the store has no
    // method for. That key has to survive the rewrites below.
    writeRaw(R"({"lastCheckAt":"2026-03-28T10:00:00.000Z","verifiedManifest":{"payload":"cA==","signature":"cw=="},)"
             R"("notifiedVersion":"1.5.2+0","dismissedUpdate":"v1.5.2+0","custom":1})");
    // No stored identity: guarded writes change nothing.
    runTask(store->recordCheckTime(kDefaultUpdateSourceIdentity));
    runTask(store->clearVerifiedManifest(kDefaultUpdateSourceIdentity));
    EXPECT_EQ(qStringOf(state()["lastCheckAt"]), QStringLiteral("2026-03-28T10:00:00.000Z"));
    EXPECT_TRUE(store->readVerifiedManifest());

    // The default identity is what an absent one means: the facts stay.
    EXPECT_FALSE(runTask(store->setSourceIdentity(kDefaultUpdateSourceIdentity)));
    EXPECT_TRUE(store->readVerifiedManifest());

    const QString github = QStringLiteral("stable/github");
    // Changing the source drops the check time and the manifest, which were facts about the old
    // source. What the user was told or dismissed stays, as do unknown keys.
    EXPECT_TRUE(runTask(store->setSourceIdentity(github)));
    EXPECT_FALSE(state().contains("lastCheckAt"));
    EXPECT_FALSE(state().contains("verifiedManifest"));
    EXPECT_EQ(store->readNotifiedVersion(), QStringLiteral("1.5.2+0"));
    EXPECT_EQ(store->readDismissedUpdate(), QStringLiteral("v1.5.2+0"));
    EXPECT_EQ(state()["custom"], 1);
    // Setting the same identity again is no change, so a caller can do it before each check
    // without losing the stored facts.
    EXPECT_FALSE(runTask(store->setSourceIdentity(github)));

    // A check still running for the old source writes nothing.
    runTask(store->recordCheckTime(kDefaultUpdateSourceIdentity));
    EXPECT_FALSE(state().contains("lastCheckAt"));

    // Built in reverse order and with an extra key: the store must pick out payload and signature
    // and write them in its own fixed order, as the exact text below shows.
    OrderedJson envelope = OrderedJson::object();
    envelope["signature"] = "c2ln";
    envelope["payload"] = "cGF5";
    envelope["extra"] = true;
    runTask(store->storeVerifiedManifest(envelope, github));
    EXPECT_EQ(dumpOrderedJson(*store->readVerifiedManifest()), QStringLiteral(R"({"payload":"cGF5","signature":"c2ln"})"));
}

TEST_F(StoreFixture, QueuedWritesLandInOrderAndAFailureStopsOnlyItself)
{
    runTask(store->setSourceIdentity(kDefaultUpdateSourceIdentity));
    OrderedJson envelope = OrderedJson::object();
    envelope["payload"] = "cA==";
    envelope["signature"] = "cw==";
    runTask(store->storeVerifiedManifest(envelope, kDefaultUpdateSourceIdentity));

    // Started back to back: both land, in that order.
    auto both = [this]() -> QCoro::Task<void> {
        // Both tasks are created before either is awaited, so their order comes from the store's
        // queue and not from the co_awaits.
        auto first = store->recordCheckTime(kDefaultUpdateSourceIdentity);
        auto second = store->clearVerifiedManifest(kDefaultUpdateSourceIdentity);
        co_await std::move(first);
        co_await std::move(second);
    };
    runTask(both());
    EXPECT_TRUE(state().contains("lastCheckAt"));
    EXPECT_FALSE(state().contains("verifiedManifest"));

    auto failThenWrite = [this]() -> QCoro::Task<bool> {
        // The exception thrown inside the change comes out of the first co_await. If it stayed in
        // the queue, the second co_await would throw as well, escape the lambda and fail the test.
        UpdateCheckStore::Change failing = [](OrderedJson&) { throw std::runtime_error("disk full"); };
        auto first = store->mutate(failing);
        auto second = store->recordNotifiedVersion(QStringLiteral("2.0.0+0"));
        bool failed = false;
        try {
            co_await std::move(first);
        } catch (const std::runtime_error&) {
            failed = true;
        }
        co_await std::move(second);
        co_return failed;
    };
    EXPECT_TRUE(runTask(failThenWrite()));
    EXPECT_EQ(store->readNotifiedVersion(), QStringLiteral("2.0.0+0"));
}

TEST_F(StoreFixture, AnUnwritableDirectoryFailsTheWrite)
{
    UpdateCheckStore::Options options;
    writeRaw("{}");
    // A file where the directory should be.
    options.stateFile = path() + QStringLiteral("/inside.json");
    UpdateCheckStore blocked(options);
    EXPECT_ANY_THROW(runTask(blocked.recordNotifiedVersion(QStringLiteral("1+0"))));
    // The file standing in the way must be left as it was, neither removed nor replaced to make
    // room for a directory.
    EXPECT_EQ(fileText(), QStringLiteral("{}"));
}

// A runner that answers from a table and records what it was asked.
struct FakeRunner {
    QHash<QString, ProcessOutcome> answers;
    QStringList calls;
    // The returned function refers to this object, so the FakeRunner must outlive it.
    ProcessRunner runner()
    {
        return [this](const QString& program, const QStringList& arguments) {
            calls << (program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
            // A program missing from the table gets a default outcome, the same value the
            // detection test uses for "cannot start".
            return answers.value(program, ProcessOutcome{});
        };
    }
};

TEST(UpdateInstallMode, DetectionAsksThePackageDatabasesInOrder)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("opt/tarlo"));
    // Only the directory is created, not the executable in it, so detection has to work from the
    // path alone.
    ASSERT_TRUE(QDir().mkpath(root));
    const QString executable = QDir(root).filePath(QStringLiteral("tarlo"));
    const ProcessOutcome ok{true, 0, {}, {}};
    const ProcessOutcome notOwned{true, 1, {}, QStringLiteral("no path found")};
    const ProcessOutcome cannotStart{};
    struct Case {
        const char* name;
        QString executable;
        std::optional<ProcessOutcome> dpkg;
        std::optional<ProcessOutcome> rpm;
        UpdateInstallMode expected;
        int calls;
    };
    // The last three cases answer "ok" for both tools and still expect no calls, so a path outside
    // the root must be settled before any process starts. "opt/tarlo-old" begins with the text
    // "opt/tarlo", which a plain string prefix test would wrongly accept. Inside the root, an
    // unowned file counts as package managed and never as portable.
    const Case cases[] = {
        {"dpkg owns it", executable, ok, std::nullopt, UpdateInstallMode::linuxDeb, 1},
        {"rpm owns it", executable, notOwned, ok, UpdateInstallMode::linuxRpm, 2},
        {"neither", executable, notOwned, notOwned, UpdateInstallMode::linuxPackageManaged, 2},
        {"dpkg cannot start", executable, cannotStart, ok, UpdateInstallMode::linuxRpm, 2},
        {"nothing can start", executable, cannotStart, cannotStart, UpdateInstallMode::linuxPackageManaged, 2},
        {"home", dir.filePath(QStringLiteral("home/tarlo")), ok, ok, UpdateInstallMode::linuxPortable, 0},
        {"the root itself", root, ok, ok, UpdateInstallMode::linuxPortable, 0},
        {"a sibling sharing the prefix", dir.filePath(QStringLiteral("opt/tarlo-old/tarlo")), ok, ok,
         UpdateInstallMode::linuxPortable, 0},
    };
    for (const Case& c : cases) {
        FakeRunner fake;
        if (c.dpkg) fake.answers.insert(QStringLiteral("dpkg-query"), *c.dpkg);
        if (c.rpm) fake.answers.insert(QStringLiteral("rpm"), *c.rpm);
        EXPECT_EQ(detectInstallModeFor(c.executable, fake.runner(), root), c.expected) << c.name;
        // The count catches a needless question: once dpkg-query claims the file, rpm must not be
        // asked.
        EXPECT_EQ(fake.calls.size(), c.calls) << c.name;
        if (c.calls > 0) {
            EXPECT_EQ(fake.calls.first(), QStringLiteral("dpkg-query -S ") + executable) << c.name;
        }
        if (c.calls > 1) {
            EXPECT_EQ(fake.calls.at(1), QStringLiteral("rpm -qf ") + executable) << c.name;
        }
    }
}

TEST(UpdateInstallMode, PathsAreComparedCanonically)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("opt/tarlo"));
    ASSERT_TRUE(QDir().mkpath(root));
    // Creates an empty file as the link's target, since a canonical path can be resolved only for
    // something that exists.
    QFile(QDir(root).filePath(QStringLiteral("tarlo"))).open(QIODevice::WriteOnly);
    // A link elsewhere that points into the packaged root is inside it.
    ASSERT_TRUE(QFile::link(QDir(root).filePath(QStringLiteral("tarlo")), dir.filePath(QStringLiteral("launcher"))));
    EXPECT_TRUE(isPathInside(dir.filePath(QStringLiteral("launcher")), root));
    // A dotted path that climbs out is not.
    EXPECT_FALSE(isPathInside(root + QStringLiteral("/../tarlo-other/tarlo"), root));
    // There is no "bin" directory here, so the file system can't resolve this path as written. The
    // dots have to be removed in the text, which leaves root/tarlo.
    EXPECT_TRUE(isPathInside(root + QStringLiteral("/./bin/../tarlo"), root));

    FakeRunner fake;
    fake.answers.insert(QStringLiteral("dpkg-query"), ProcessOutcome{true, 0, {}, {}});
    // Detection has to use the same canonical comparison: launched through the link, the program
    // still counts as packaged.
    EXPECT_EQ(detectInstallModeFor(dir.filePath(QStringLiteral("launcher")), fake.runner(), root),
              UpdateInstallMode::linuxDeb);
}

TEST(UpdateInstallMode, ArchitectureNamesAndAssetKeys)
{
    // Columns are the machine name, the deb name and the rpm name. Only the deb side translates,
    // x86_64 to amd64 and aarch64 to arm64; rpm keeps the name it is given. Unlisted names such as
    // riscv64 pass through, and an empty one becomes "unknown".
    const std::tuple<const char*, const char*, const char*> machines[] = {
        {"x86_64", "amd64", "x86_64"}, {"amd64", "amd64", "amd64"},       {"aarch64", "arm64", "aarch64"},
        {"arm64", "arm64", "arm64"},   {"riscv64", "riscv64", "riscv64"}, {"", "unknown", "unknown"},
    };
    for (const auto& [machine, deb, rpm] : machines) {
        EXPECT_EQ(debArchForMachine(QString::fromLatin1(machine)), QString::fromLatin1(deb)) << machine;
        EXPECT_EQ(rpmArchForMachine(QString::fromLatin1(machine)), QString::fromLatin1(rpm)) << machine;
    }
    EXPECT_FALSE(machineName().isEmpty());
    // Both architecture names are passed each time and differ, so a key built from the wrong one
    // would show.
    EXPECT_EQ(updateAssetKey(UpdateInstallMode::linuxDeb, QStringLiteral("arm64"), QStringLiteral("aarch64")),
              QStringLiteral("linuxDeb-arm64"));
    EXPECT_EQ(updateAssetKey(UpdateInstallMode::linuxRpm, QStringLiteral("arm64"), QStringLiteral("aarch64")),
              QStringLiteral("linuxRpm-aarch64"));
    // A package-managed install of unknown kind has no package format to ask for, so it shares the
    // portable key, which carries no architecture.
    EXPECT_EQ(updateAssetKey(UpdateInstallMode::linuxPackageManaged, {}, {}), QStringLiteral("linuxPortable"));
    EXPECT_EQ(updateAssetKey(UpdateInstallMode::linuxPortable, {}, {}), QStringLiteral("linuxPortable"));
}

TEST(UpdateInstallMode, TheSystemRunnerRunsRealProgramsOffTheUiThread)
{
    const ProcessRunner run = systemProcessRunner(std::chrono::seconds(20));
    // A shell would split at the semicolon and run $(x) as a command; here both must come back as
    // plain text.
    const ProcessOutcome echoed = run(QStringLiteral("echo"), {QStringLiteral("a;b"), QStringLiteral("$(x)")});
    ASSERT_TRUE(echoed.started);
    EXPECT_EQ(echoed.exitCode, 0);
    // An argument list, never a shell.
    EXPECT_EQ(echoed.standardOutput.trimmed(), QStringLiteral("a;b $(x)"));
    EXPECT_FALSE(run(QStringLiteral("tarlo-no-such-program"), {}).started);
    // A program that runs and fails still counts as started, so callers need to look at both
    // fields: `started` for whether there is an answer, exitCode for what it is.
    const ProcessOutcome failed = run(QStringLiteral("false"), {});
    EXPECT_TRUE(failed.started);
    EXPECT_NE(failed.exitCode, 0);

    // A slow command is killed at its limit and counts as not started.
    const ProcessOutcome slow = systemProcessRunner(std::chrono::milliseconds(200))(QStringLiteral("sleep"),
                                                                                 {QStringLiteral("30")});
    EXPECT_FALSE(slow.started);

    const Qt::HANDLE uiThread = QThread::currentThreadId();
    // Starts as the UI thread's id, so the last check also fails if the runner is never called.
    // The worker writes it, and it is read only after runTask has returned.
    Qt::HANDLE ranOn = uiThread;
    const ProcessRunner recording = [&ranOn](const QString&, const QStringList&) {
        ranOn = QThread::currentThreadId();
        return ProcessOutcome{true, 0, {}, {}};
    };
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("opt/tarlo"));
    EXPECT_EQ(runTask(detectInstallModeForOffThread(root + QStringLiteral("/tarlo"), recording, root)),
              UpdateInstallMode::linuxDeb);
    EXPECT_NE(ranOn, uiThread);
}

} // namespace
} // namespace tarlo

#include "support/paths.h"

#include <QProcess>

namespace tarlo {
namespace {

TEST(UpdateCheckStoreFile, AProcessKilledMidWriteLeavesAParseableFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("update_check_state.json"));
    QProcess probe;
    // The writer has to be a process of its own, since it is killed in the middle of its work
    // while this test lives on to read the file.
    probe.start(test::binaryDir() + QStringLiteral("/tests/update_state_probe"), {path});
    ASSERT_TRUE(probe.waitForStarted());
    int written = 0;
    // Several writes land; the kill then comes while the next one runs.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Each read returns only the output since the last one, so the newlines are added up
            // across calls.
            written += int(probe.readAllStandardOutput().count('\n'));
            return written >= 5;
        },
        std::chrono::seconds(60)));
    // On Unix this sends SIGKILL, which can't be handled: the writer gets no chance to finish or
    // clean up.
    probe.kill();
    ASSERT_TRUE(probe.waitForFinished());

    UpdateCheckStore::Options options;
    options.stateFile = path;
    const UpdateCheckStore store(options);
    const std::optional<OrderedJson> manifest = store.readVerifiedManifest();
    // A damaged file reads as empty state, so finding the manifest at all shows that the JSON
    // still parses.
    ASSERT_TRUE(manifest);
    // The payload must have its full length, so the file holds one complete write and not a
    // shortened value.
    EXPECT_EQ((*manifest)["payload"].get<std::string>().size(), 400000u);
    EXPECT_EQ(store.readSourceIdentity(), kDefaultUpdateSourceIdentity);
    // No temporary file is left beside it that a later write would trip on.
    UpdateCheckStore again(options);
    test::runTask(again.recordNotifiedVersion(QStringLiteral("1+0")));
    EXPECT_EQ(again.readNotifiedVersion(), QStringLiteral("1+0"));
    // The later write reads the whole state and writes it back, so the large manifest must still
    // be there beside the new version.
    EXPECT_TRUE(again.readVerifiedManifest());
}

} // namespace
} // namespace tarlo
