/*
 * Runs an AutoEqCatalogue against a loopback HTTP server that plays both the commit API and the
 * raw file host, with the cache and the built-in index as files in a temporary directory. A test
 * fills a table from request target to response, drives load, refresh or downloadProfile, and
 * checks the result along with the requests sent or the cache bytes left behind. A refresh looks
 * up the branch's commit, reads the README and INDEX lists at that revision and caches the merged
 * index, which load then prefers to the built-in one. The last test refreshes in a separate
 * process, so that it can be killed midway.
 */
#include "features/equalizer/data/autoeq_catalogue.h"
#include "features/equalizer/data/eq_import/eq_import_result.h"
#include "features/integrations/data/integration_guard_interceptor.h"
#include "features/integrations/integration_test_support.h"
#include "support/paths.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <typeinfo>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;

// The letters matter: the upper-case case below relies on toUpper() giving a different string.
const QString kRevision = QStringLiteral("89abcdef0123456789abcdef0123456789abcdef");
// Has to stay below kRevision, since globals in one file are initialised from top to bottom.
const QString kResults = QStringLiteral("/owner/AutoEq/") + kRevision + QStringLiteral("/results");

QByteArray commitBody(const QString& sha) { return QStringLiteral(R"({"sha":"%1","commit":{}})").arg(sha).toUtf8(); }

// Turns the outcome of a run into one comparable string: the message of a FormatException, the
// type name of another std::exception, or an empty string when nothing was thrown. typeid gives
// the thrown object's own type, so a subclass of the expected exception would not compare equal.
QString catalogueError(const std::function<void()>& run)
{
    try {
        run();
    } catch (const FormatException& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(typeid(error).name());
    }
    return QString();
}

// Members are built in declaration order, so home must precede the two paths made from it, and
// bodies must precede the server whose handler reads it. Destruction runs the other way and takes
// the server down first.
struct AutoEqCatalogueFixture : ::testing::Test {
    AutoEqCatalogueFixture()
        : server([this](const LoopbackHttpServer::Request& request) { return answer(request); })
    {
        // The revision of forty a's differs from kRevision, which tells the built-in index from a
        // refreshed one. arg fills only the lowest-numbered marker, %1, so the %20 in the path
        // stays as text.
        write(asset, QStringLiteral(R"({"version":1,"revision":"%1","entries":[{"name":"Built In","path":"b/Built%20In","source":"S","recommended":false}]})")
                         .arg(QString(40, QLatin1Char('a')))
                         .toUtf8());
    }

    Response answer(const LoopbackHttpServer::Request& request)
    {
        // Looked up as sent, percent-encoding and all.
        if (const auto it = bodies.find(QString::fromUtf8(request.target)); it != bodies.end()) {
            return it.value();
        }
        // A target that no test has registered gets a 404, so asking for a wrong address fails the
        // call.
        Response missing;
        missing.status = 404;
        missing.reason = "Not Found";
        return missing;
    }

    // Both hosts are the same stub, told apart by path: /repos/owner/... for the API and
    // /owner/AutoEq/... for raw files. The policy is passed as a function that reads the harness
    // when called.
    std::unique_ptr<AutoEqCatalogue> make(ExternalHttpOptions options = AutoEqCatalogue::baseOptions())
    {
        AutoEqCatalogue::Options settings;
        settings.apiBase = server.baseUrl();
        settings.rawBase = server.baseUrl();
        settings.owner = QStringLiteral("owner");
        settings.cacheFile = cache;
        settings.assetPath = asset;
        return std::make_unique<AutoEqCatalogue>(
            harness.factory.createExternalHttpClient(IntegrationService::autoEq, std::move(options)),
            [this] { return harness.policy; }, settings);
    }

    // Registers the three answers a successful refresh needs. Calling it again overwrites all
    // three, which lets a loop over bad responses return to a good state.
    void serveLists(const QString& index, const QString& readme = QString())
    {
        bodies[QStringLiteral("/repos/owner/AutoEq/commits/master")] = Response::json(commitBody(kRevision));
        bodies[kResults + QStringLiteral("/README.md")] = Response::json(readme.toUtf8());
        bodies[kResults + QStringLiteral("/INDEX.md")] = Response::json(index.toUtf8());
    }

    // A failed ASSERT_TRUE returns from the enclosing function, so it needs one that returns void.
    // That return ends only this helper, not the calling test.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QByteArray cacheBytes() const { return test::fileBytes(cache); }

    test::IntegrationHarness harness;
    QTemporaryDir home;
    QString cache = home.path() + QStringLiteral("/support/equalizer/autoeq-index.json");
    QString asset = home.path() + QStringLiteral("/asset.json");
    QHash<QString, Response> bodies;
    LoopbackHttpServer server;
};

TEST_F(AutoEqCatalogueFixture, ARefreshIsCachedAndLoadedInsteadOfTheBuiltInIndex)
{
    auto catalogue = make();
    // No cache exists yet, so this name can only come from the asset file.
    EXPECT_EQ(runTask(catalogue->load()).entries.value(0)->name, QStringLiteral("Built In"));

    // Both models are in the index list, but only the first is also in the README list, and that
    // is what makes it recommended.
    serveLists(QStringLiteral("# Index\n- [Model One](./x/over-ear/Model%20One) by oratory1990\n"
                              "- [Other](./y/Other) by crinacle\n"),
               QStringLiteral("- [Model One](./x/over-ear/Model%20One)\n"));
    const AutoEqIndex refreshed = runTask(catalogue->refresh());
    EXPECT_EQ(refreshed.revision, kRevision);
    ASSERT_EQ(refreshed.entries.size(), 2);
    EXPECT_TRUE(refreshed.entries[0]->recommended);
    EXPECT_FALSE(refreshed.entries[1]->recommended);
    EXPECT_EQ(QString::fromUtf8(cacheBytes()), refreshed.toJsonText());
    for (const auto& request : server.requests()) {
        EXPECT_TRUE(request.headers.value("user-agent").startsWith("Tarlo")) << request.path.toStdString();
    }

    // The asset file is still present and valid, so equal text shows that the cache wins over it.
    const AutoEqIndex loaded = runTask(catalogue->load());
    EXPECT_EQ(loaded.toJsonText(), refreshed.toJsonText());

    // Downloading asks for the entry's file at the index's revision.
    const QString profilePath = kResults + QStringLiteral("/x/over-ear/Model%20One/Model%20One%20ParametricEQ.txt");
    // The address repeats the last segment of the entry's path: x/over-ear/Model%20One leads to
    // the folder of that name and, inside it, Model%20One%20ParametricEQ.txt.
    bodies[profilePath] = Response::json("Preamp: -6.2 dB\nFilter 1: ON LSC Fc 105 Hz Gain 6.0 dB Q 0.70\n"
                                         "Filter 2: ON PK Fc 200 Hz Gain -2.5 dB Q 1.41\n");
    const EqPreset preset = runTask(catalogue->downloadProfile(loaded, loaded.entries[0]));
    EXPECT_EQ(server.requests().last().target, profilePath.toUtf8());
    EXPECT_EQ(preset.name, QStringLiteral("Model One"));
    EXPECT_EQ(preset.configuration.mode, EqMode::advanced);
    EXPECT_EQ(preset.configuration.filters.size(), 2);
    ASSERT_TRUE(preset.source);
    EXPECT_EQ(preset.source->measurementSource, QStringLiteral("oratory1990"));
    EXPECT_EQ(preset.source->revision, kRevision);
    EXPECT_EQ(preset.source->url, server.baseUrl().toString() + profilePath);

    // An equal entry of another index object is not one of this index's.
    const AutoEqIndex copy = AutoEqIndex::fromJsonText(loaded.toJsonText());
    // Counted before the call, to show that the refusal comes before any request goes out.
    const qsizetype sent = server.requests().size();
    EXPECT_THROW(runTask(catalogue->downloadProfile(loaded, copy.entries[0])), std::invalid_argument);
    EXPECT_EQ(server.requests().size(), sent);

    // A profile that is not a filter text fails as an import.
    bodies[profilePath] = Response::json("nothing to read");
    EXPECT_THROW(runTask(catalogue->downloadProfile(loaded, loaded.entries[0])), EqImportException);
}

TEST_F(AutoEqCatalogueFixture, FailedRefreshesLeaveTheCacheAsItWas)
{
    auto catalogue = make();
    serveLists(QStringLiteral("- [Model](./a/Model) by S\n"));
    runTask(catalogue->refresh());
    const QByteArray before = cacheBytes();
    ASSERT_FALSE(before.isEmpty());

    const QString commits = QStringLiteral("/repos/owner/AutoEq/commits/master");
    // Trailing spaces bring the body up to the limit and leave it valid JSON, so one more space
    // makes size the only reason to refuse it.
    QByteArray exact = commitBody(kRevision);
    exact += QByteArray(kAutoEqSmallBodyLimit - exact.size(), ' ');
    struct Case {
        const char* what;
        QString path;
        Response response;
        QString error;
    };
    const QString httpError = QString::fromUtf8(typeid(ExternalHttpException).name());
    // The first six cases spoil the commit answer, the others one of the two lists behind a good
    // commit. The redirect leads back to its own address and must surface as an HTTP error. The
    // segment %2e%2E decodes to "..", and the byte 0xff cannot occur in UTF-8.
    const QList<Case> cases = {
        {"upper-case sha", commits, Response::json(commitBody(kRevision.toUpper())),
         QString::fromUtf8(kAutoEqInvalidRevision)},
        {"39-digit sha", commits, Response::json(commitBody(kRevision.left(39))), QString::fromUtf8(kAutoEqInvalidRevision)},
        {"41-digit sha", commits, Response::json(commitBody(kRevision + QLatin1Char('a'))),
         QString::fromUtf8(kAutoEqInvalidRevision)},
        {"sha as a number", commits, Response::json(R"({"sha":5})"), QString::fromUtf8(kAutoEqInvalidRevision)},
        {"commit one byte too long", commits, Response::json(exact + ' '), QString::fromUtf8(kAutoEqResponseTooLarge)},
        {"a redirect", commits, test::redirectTo(server.baseUrl().toString().toUtf8() + commits.toUtf8()), httpError},
        {"server error", kResults + QStringLiteral("/README.md"), Response::json("", 500, "Internal Server Error"), httpError},
        {"no link lines", kResults + QStringLiteral("/INDEX.md"), Response::json("# Index\n"),
         QString::fromUtf8(kAutoEqIndexInvalid)},
        {"a bad path", kResults + QStringLiteral("/INDEX.md"), Response::json("- [M](./a/%2e%2E/b)\n"),
         QString::fromUtf8(kAutoEqEntryInvalid)},
        {"not UTF-8", kResults + QStringLiteral("/INDEX.md"), Response::json("- [M\xff](./a/M)\n"),
         QStringLiteral("AutoEQ response is not valid UTF-8")},
    };
    for (const Case& c : cases) {
        // Reset first, then spoil one answer: in the other order serveLists would overwrite the
        // bad response. The lists name New where the cache has Model, so a cache written by a
        // failing refresh would differ from before.
        serveLists(QStringLiteral("- [New](./a/New) by S\n"));
        bodies[c.path] = c.response;
        EXPECT_EQ(catalogueError([&] { runTask(catalogue->refresh()); }), c.error) << c.what;
        EXPECT_EQ(cacheBytes(), before) << c.what;
    }

    // A commit body of exactly the limit passes.
    serveLists(QStringLiteral("- [New](./a/New) by S\n"));
    bodies[commits] = Response::json(exact);
    EXPECT_EQ(runTask(catalogue->refresh()).entries.value(0)->name, QStringLiteral("New"));
}

TEST_F(AutoEqCatalogueFixture, ABodyThatStallsTimesOut)
{
    ExternalHttpOptions options = AutoEqCatalogue::baseOptions();
    // Far below the 60 s given to runTask, so the client's own timeout is the one that ends the
    // wait.
    options.receiveTimeout = 300ms;
    auto catalogue = make(options);
    serveLists(QStringLiteral("- [Model](./a/Model) by S\n"));
    Response stalled = Response::json(commitBody(kRevision));
    // More bytes are announced than sent and the connection stays open, so the client keeps
    // waiting for the rest.
    stalled.announcedLength = 4096;
    stalled.holdOpen = true;
    bodies[QStringLiteral("/repos/owner/AutoEq/commits/master")] = stalled;
    try {
        runTask(catalogue->refresh(), 60s);
        ADD_FAILURE() << "the stalled refresh finished";
    } catch (const ExternalHttpException& error) {
        EXPECT_EQ(error.kind(), ExternalHttpException::Kind::receiveTimeout);
    }
    EXPECT_FALSE(QFile::exists(cache));
}

TEST_F(AutoEqCatalogueFixture, TheFeatureSwitchStopsRequestsWhileTheMasterSwitchIsOn)
{
    // The list names the one feature to block. Asserting that master is on rules out the master
    // switch as the cause of the exceptions below.
    harness.policy = IntegrationPolicy::fromSettings(QStringLiteral(R"(["autoeq.catalogue"])"), true, true, true, true,
                                                     true, true);
    ASSERT_TRUE(harness.policy.master);
    auto catalogue = make();
    serveLists(QStringLiteral("- [Model](./a/Model) by S\n"));
    // Loading reads local files and stays allowed. It also supplies an entry that belongs to the
    // index, so the download is refused for the policy and not for a foreign entry.
    const AutoEqIndex index = runTask(catalogue->load());
    EXPECT_THROW(runTask(catalogue->refresh()), IntegrationBlockedException);
    EXPECT_THROW(runTask(catalogue->downloadProfile(index, index.entries[0])), IntegrationBlockedException);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AutoEqCatalogueFixture, ADamagedOrMissingCacheFallsBackToTheBuiltInIndex)
{
    auto catalogue = make();
    // QFile does not create missing directories, and no refresh has run here to make this one.
    QDir().mkpath(QFileInfo(cache).absolutePath());
    const QString valid = QStringLiteral(R"({"version":1,"revision":"%1","entries":[{"name":"Cached","path":"c","source":"","recommended":false}]})")
                              .arg(kRevision);
    struct Case {
        const char* what;
        QByteArray bytes;
        QString first;
    };
    QByteArray padded = valid.toUtf8();
    padded += QByteArray(kAutoEqIndexByteLimit - padded.size(), ' ');
    // The limit itself is accepted and one byte more is not. In the last case the replacement hits
    // only the path, turning c into /c, and that single bad entry discards the whole cache.
    const QList<Case> cases = {
        {"valid", valid.toUtf8(), QStringLiteral("Cached")},
        {"exactly the limit", padded, QStringLiteral("Cached")},
        {"one byte over", padded + ' ', QStringLiteral("Built In")},
        {"not JSON", "{\"version\":", QStringLiteral("Built In")},
        {"an invalid entry", valid.toUtf8().replace("\"c\"", "\"/c\""), QStringLiteral("Built In")},
    };
    for (const Case& c : cases) {
        write(cache, c.bytes);
        EXPECT_EQ(runTask(catalogue->load()).entries.value(0)->name, c.first) << c.what;
    }

    // Without a built-in index the catalogue is empty until refreshed; a
    // damaged built-in index is an error.
    QFile::remove(cache);
    QFile::remove(asset);
    const AutoEqIndex empty = runTask(catalogue->load());
    EXPECT_TRUE(empty.entries.isEmpty());
    EXPECT_TRUE(empty.search(QString(), false).isEmpty());
    // Valid JSON, but not an object. With the cache gone there is no other source, so the error
    // reaches the caller.
    write(asset, "[]");
    EXPECT_THROW(runTask(catalogue->load()), FormatException);
}

TEST_F(AutoEqCatalogueFixture, AKilledRefreshLeavesOneWholeCache)
{
    QStringList lines;
    for (int i = 0; i < 20'000; ++i) {
        // arg replaces each %1 and leaves %20 alone: for i = 7 the target is
        // ./source/over-ear/Model%207.
        lines << QStringLiteral("- [Model %1](./source/over-ear/Model%20%1) by Source %1").arg(i);
    }
    serveLists(lines.join(QLatin1Char('\n')));
    QProcess probe;
    probe.start(test::binaryDir() + QStringLiteral("/tests/autoeq_refresh_probe"),
                {cache, server.baseUrl().toString(), server.baseUrl().toString()});
    ASSERT_TRUE(probe.waitForStarted());
    QByteArray output;
    // Killed while a later refresh is under way: at least one has finished.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Output can arrive in pieces that split a word, so it is gathered before counting. An
            // early exit also ends the wait, and the assertion below then shows the probe's error
            // output without sitting out the 120 s.
            output += probe.readAllStandardOutput();
            return output.count("refreshed") >= 2 || probe.state() == QProcess::NotRunning;
        },
        120s));
    ASSERT_EQ(probe.state(), QProcess::Running) << probe.readAllStandardError().toStdString();
    probe.kill();
    // The process must be gone before the checks, or it could still be writing the file.
    probe.waitForFinished();

    // The built-in index has another revision and a single entry, so a fallback to it could not
    // pass. The cache file is also parsed directly, which proves that it is whole by itself.
    const AutoEqIndex loaded = runTask(make()->load());
    EXPECT_EQ(loaded.revision, kRevision);
    EXPECT_EQ(loaded.entries.size(), 20'000);
    EXPECT_EQ(AutoEqIndex::fromJsonText(QString::fromUtf8(cacheBytes())).entries.size(), 20'000);
}

} // namespace
} // namespace tarlo
