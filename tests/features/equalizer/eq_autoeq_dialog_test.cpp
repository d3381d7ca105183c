// The headphone catalogue dialog over a real catalogue and client, against
// a loopback stub of the code host.
#include "features/equalizer/data/autoeq_catalogue.h"
#include "features/equalizer/presentation/eq_autoeq_dialog.h"
#include "features/equalizer/presentation/eq_dialog_requests.h"
#include "features/integrations/integration_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::LoopbackHttpServer;
using test::runTask;
using test::waitUntil;
using Response = LoopbackHttpServer::Response;

// Two different revisions let a test tell from the revision line which catalogue is loaded: this
// one from the asset file, kRevision from a refresh or a prepared cache.
const QString kAssetRevision = QString(40, QLatin1Char('a'));
const QString kRevision = QStringLiteral("89abcdef0123456789abcdef0123456789abcdef");
const QString kRefreshFailed = QStringLiteral("Could not refresh. The existing catalogue is still available.");
const QString kDownloadFailed = QStringLiteral("Could not download this profile. Check your connection and try again.");
// Uses the asset's revision because a download asks for the file at the revision of the index the
// entry came from. The entry's last path segment appears twice, as folder and as start of the file
// name.
const QString kProfilePath = QStringLiteral("/owner/AutoEq/") + kAssetRevision
    + QStringLiteral("/results/s/Sennheiser%20HD%20600/Sennheiser%20HD%20600%20ParametricEQ.txt");

// Values go in without JSON escaping, so they must not contain quotes or backslashes. Filling all
// markers in one arg call keeps the %20 in a path from being read as a marker.
QString entryJson(const QString& name, const QString& path, const QString& source, bool recommended)
{
    return QStringLiteral(R"({"name":"%1","path":"%2","source":"%3","recommended":%4})")
        .arg(name, path, source, recommended ? QStringLiteral("true") : QStringLiteral("false"));
}

// Gives each test a catalogue of 125 entries in the asset file, 124 of them recommended, and a
// stub server that knows no address until the test adds it to bodies. Tests create the dialog
// themselves through open(), after setting the policy or files it should start with.
struct EqAutoEqDialogTest : ::testing::Test {
    EqAutoEqDialogTest()
        : server([this](const LoopbackHttpServer::Request& request) { return answer(request); })
    {
        QStringList entries;
        // Each entry plays a part in the search for "hd 600": HD 650 lacks a term, 600 Series HD
        // has both in reverse order but is not recommended, and Model X matches only through its
        // source.
        entries << entryJson(QStringLiteral("Sennheiser HD 600"), QStringLiteral("s/Sennheiser%20HD%20600"),
                             QStringLiteral("oratory1990"), true)
                << entryJson(QStringLiteral("Sennheiser HD 650"), QStringLiteral("s/HD650"), QStringLiteral("oratory1990"), true)
                << entryJson(QStringLiteral("600 Series HD"), QStringLiteral("r/600"), QStringLiteral("Rtings"), false)
                << entryJson(QStringLiteral("Model X"), QStringLiteral("m/X"), QStringLiteral("HD 600 rig"), true);
        for (int i = 0; i < 120; ++i) {
            entries << entryJson(QStringLiteral("Filler %1").arg(i), QStringLiteral("f/%1").arg(i), QStringLiteral("crinacle"), true);
        }
        // Placed behind the 120 fillers so that finding it shows the limit of 100 counts matches,
        // not entries looked at.
        entries << entryJson(QStringLiteral("Late 600 hd"), QStringLiteral("l/Late"), QStringLiteral("S"), true);
        QFile file(asset);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(R"({"version":1,"revision":"%1","entries":[%2]})")
                       .arg(kAssetRevision, entries.join(QLatin1Char(',')))
                       .toUtf8());
        file.close();

        AutoEqCatalogue::Options settings;
        settings.apiBase = server.baseUrl();
        settings.rawBase = server.baseUrl();
        settings.owner = QStringLiteral("owner");
        settings.cacheFile = home.path() + QStringLiteral("/support/autoeq-index.json");
        settings.assetPath = asset;
        // The policy function reads the harness each time it is called, so a test can switch the
        // policy after the catalogue has been built.
        catalogue = std::make_unique<AutoEqCatalogue>(
            harness.factory.createExternalHttpClient(IntegrationService::autoEq, AutoEqCatalogue::baseOptions()),
            [this] { return harness.policy; }, settings);
    }

    Response answer(const LoopbackHttpServer::Request& request)
    {
        if (const auto it = bodies.find(QString::fromUtf8(request.target)); it != bodies.end()) {
            return it.value();
        }
        // The default answer, which makes a refresh or download fail until the test registers a
        // body.
        Response missing;
        missing.status = 404;
        missing.reason = "Not Found";
        return missing;
    }

    // A dialog whose first load has landed.
    std::unique_ptr<EqAutoEqDialogModel> open()
    {
        // Creating the model starts the first load by itself. The model gets a plain pointer to
        // the catalogue, so the dialog must go before the fixture does, which holds for a local in
        // a test body. The done callback records each answer.
        auto dialog = std::make_unique<EqAutoEqDialogModel>(EqAutoEqDialogModel::Inputs{
            .catalogue = catalogue.get(),
            .policy = [this] { return harness.policy; },
            .done = [this](std::optional<EqPreset> preset) { answers.append(preset); },
        });
        // EXPECT and not ASSERT, because a fatal assertion cannot return from a function that has
        // a result.
        EXPECT_TRUE(waitUntil([&] { return !dialog->busy(); }));
        return dialog;
    }

    static QStringList names(const EqAutoEqDialogModel& dialog)
    {
        QStringList out;
        for (const EqAutoEqResult& row : dialog.results()) {
            out << row.name;
        }
        return out;
    }

    // Blocks the catalogue by its id while all the general switches stay on.
    static IntegrationPolicy catalogueOff()
    {
        return IntegrationPolicy::fromSettings(QStringLiteral(R"(["autoeq.catalogue"])"), true, true, true, true, true, true);
    }

    test::IntegrationHarness harness;
    QTemporaryDir home;
    QString asset = home.path() + QStringLiteral("/asset.json");
    QHash<QString, Response> bodies;
    LoopbackHttpServer server;
    // Declared after the harness and the server, so it is destroyed before both.
    std::unique_ptr<AutoEqCatalogue> catalogue;
    // One element for each time a dialog reports back. An empty optional means it closed without a
    // preset.
    QList<std::optional<EqPreset>> answers;
};

TEST_F(EqAutoEqDialogTest, SearchNormalisesTheQueryFiltersRecommendedAndStopsAtAHundred)
{
    auto dialog = open();
    EXPECT_EQ(dialog->errorText(), QString());
    // Only the first 12 digits of the revision are shown.
    EXPECT_EQ(dialog->revisionText(), QStringLiteral("Catalogue revision: aaaaaaaaaaaa"));

    struct Case {
        const char* query;
        bool recommendedOnly;
        QStringList first;
        qsizetype count;
        QString countText;
    };
    // The 124 recommended entries are cut to 100 for the empty query, and its first rows skip 600
    // Series HD. "hd 600" gives three rows with the filter and four without. A single match takes
    // the singular "1 result".
    const QList<Case> cases{
        {"  hd   600 ", true, {"Sennheiser HD 600", "Model X", "Late 600 hd"}, 3, "3 results"},
        {"  hd   600 ", false, {"Sennheiser HD 600", "600 Series HD", "Model X", "Late 600 hd"}, 4, "4 results"},
        {"", true, {"Sennheiser HD 600", "Sennheiser HD 650", "Model X", "Filler 0"}, 100, "100 results"},
        {"SERIES", false, {"600 Series HD"}, 1, "1 result"},
        {"SERIES", true, {}, 0, ""},
        {"zzz", false, {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // Both setters take effect at once: the rows are read straight after, without running the
        // event loop.
        dialog->setRecommendedOnly(c.recommendedOnly);
        dialog->setQuery(QString::fromUtf8(c.query));
        const QStringList shown = names(*dialog);
        EXPECT_EQ(shown.size(), c.count);
        // Only the first rows are compared, as listing all 100 would add nothing. Where none are
        // expected, both sides are empty lists.
        EXPECT_EQ(shown.mid(0, c.first.size()), c.first);
        EXPECT_EQ(dialog->countShown(), c.count > 0);
        EXPECT_EQ(dialog->emptyShown(), c.count == 0);
        if (c.count > 0) {
            EXPECT_EQ(dialog->countText(), c.countText);
        }
    }

    // The other way round from the loop: the query comes first and lifting the filter must bring
    // the row in.
    dialog->setQuery(QStringLiteral("series"));
    dialog->setRecommendedOnly(false);
    ASSERT_EQ(dialog->results().size(), 1);
    EXPECT_EQ(dialog->results()[0].detail, QStringLiteral("Rtings"));
    dialog->setQuery(QStringLiteral("hd 600 sennheiser"));
    EXPECT_EQ(dialog->results()[0].detail,
              QStringLiteral("oratory1990 · Recommended"));
    EXPECT_TRUE(server.requests().isEmpty()) << "search works offline";
}

TEST_F(EqAutoEqDialogTest, AFailedRefreshKeepsTheIndexAndALaterOneReplacesIt)
{
    auto dialog = open();
    dialog->setQuery(QStringLiteral("hd 600"));
    const QStringList before = names(*dialog);
    ASSERT_FALSE(before.isEmpty());

    ASSERT_TRUE(dialog->refreshEnabled());
    // Nothing is registered on the stub yet, so the commit lookup gets a 404 and the refresh
    // fails. The checks that follow run before the event loop does, so busy must be set within the
    // call itself.
    dialog->refresh();
    EXPECT_TRUE(dialog->busy());
    EXPECT_FALSE(dialog->refreshEnabled());
    EXPECT_FALSE(dialog->rowsEnabled());
    EXPECT_TRUE(dialog->countShown()) << "the count stays while refreshing";
    ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }));
    EXPECT_EQ(dialog->errorText(), kRefreshFailed);
    EXPECT_EQ(names(*dialog), before);
    EXPECT_EQ(dialog->revisionText(), QStringLiteral("Catalogue revision: aaaaaaaaaaaa"));

    // The same dialog tries again, now with all three answers in place. The query "hd 600" is
    // still set and must be applied to the new index, whose only entry matches it.
    const QString results = QStringLiteral("/owner/AutoEq/") + kRevision + QStringLiteral("/results");
    bodies[QStringLiteral("/repos/owner/AutoEq/commits/master")] =
        Response::json(QStringLiteral(R"({"sha":"%1"})").arg(kRevision).toUtf8());
    bodies[results + QStringLiteral("/README.md")] = Response::json("- [Fresh HD 600](./n/Fresh)\n");
    bodies[results + QStringLiteral("/INDEX.md")] = Response::json("- [Fresh HD 600](./n/Fresh) by someone\n");
    dialog->refresh();
    ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }));
    EXPECT_EQ(dialog->errorText(), QString());
    EXPECT_EQ(names(*dialog), QStringList{QStringLiteral("Fresh HD 600")});
    EXPECT_EQ(dialog->revisionText(), QStringLiteral("Catalogue revision: 89abcdef0123"));
}

TEST_F(EqAutoEqDialogTest, WithTheCatalogueOffNothingIsRequestedAndSearchStillWorks)
{
    // Switched off before the dialog exists, so the model has to start out in the blocked state.
    harness.policy = catalogueOff();
    auto dialog = open();
    EXPECT_FALSE(dialog->downloadsAllowed());
    EXPECT_FALSE(dialog->refreshEnabled());
    EXPECT_FALSE(dialog->rowsEnabled());
    EXPECT_EQ(dialog->policyText(), QStringLiteral("Refreshing and downloading are turned off in Integrations settings. "
                                                   "Search still works from the built-in catalogue."));
    dialog->setQuery(QStringLiteral("hd 600"));
    // Three and not four: a new dialog starts with the recommended filter on, which leaves out 600
    // Series HD.
    EXPECT_EQ(names(*dialog).size(), 3);

    // Both calls must be ignored by the model itself, and not only be out of reach through
    // disabled controls. Row 0 exists here, so choose has something it could have downloaded.
    dialog->refresh();
    dialog->choose(0);
    EXPECT_FALSE(dialog->busy()) << "neither started";
    EXPECT_TRUE(dialog->open());
    // Switched on: the next request is the first the stub sees.
    harness.policy = test::IntegrationHarness().policy;
    // The model does not notice a changed policy until policyChanged() is called, and it then
    // announces the change once.
    QSignalSpy changed(dialog.get(), &EqAutoEqDialogModel::changed);
    dialog->policyChanged();
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(dialog->downloadsAllowed());
    EXPECT_EQ(dialog->policyText(), QStringLiteral("Search is available offline. Downloading a new profile requires a "
                                                   "connection. Saved presets always work offline."));
    dialog->refresh();
    ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }));
    // The lookup of the commit gets a 404 and the refresh stops there, so one request is all it
    // sends. A second one would have come from the calls made while the switch was off.
    ASSERT_EQ(server.requests().size(), 1) << "only the refresh after the switch";
    EXPECT_EQ(server.requests()[0].path, QStringLiteral("/repos/owner/AutoEq/commits/master"));
}

// The policy line and a failed refresh speak only of the catalogue the
// dialog has: none, a refreshed copy from the cache, or the built-in one.
TEST_F(EqAutoEqDialogTest, TheTextsNameTheCatalogueThatIsThere)
{
    const QString offline = QStringLiteral("Search is available offline. Downloading a new profile requires a "
                                           "connection. Saved presets always work offline.");
    const QString off = QStringLiteral("Refreshing and downloading are turned off in Integrations settings.");
    const QString offBuiltIn = off + QStringLiteral(" Search still works from the built-in catalogue.");
    const QString offCached = off + QStringLiteral(" Search still works from the last refreshed catalogue.");
    const QString noneYet = QStringLiteral("No catalogue is available yet. Refreshing the catalogue requires a "
                                           "connection. Saved presets always work offline.");
    const QString cachedIndex = QStringLiteral(R"({"version":1,"revision":"%1","entries":[%2]})")
                                    .arg(kRevision, entryJson(QStringLiteral("Cached HD 600"), QStringLiteral("c/HD"),
                                                              QStringLiteral("cache"), true));
    struct Case {
        const char* what;
        bool asset;
        bool cache;
        bool allowed;
        QString policy;
        QString revision;
    };
    // The cache wins over a built-in index when both exist. While requests are allowed, the line
    // is the same for either source; only the blocked text names where the catalogue came from.
    // With no catalogue at all, the blocked text drops the sentence about searching.
    const Case cases[] = {
        {"built-in, allowed", true, false, true, offline, QStringLiteral("aaaaaaaaaaaa")},
        {"built-in, off", true, false, false, offBuiltIn, QStringLiteral("aaaaaaaaaaaa")},
        {"cached, allowed", true, true, true, offline, QStringLiteral("89abcdef0123")},
        {"cached over a built-in, off", true, true, false, offCached, QStringLiteral("89abcdef0123")},
        {"cached without a built-in, off", false, true, false, offCached, QStringLiteral("89abcdef0123")},
        {"none, allowed", false, false, true, noneYet, QString()},
        {"none, off", false, false, false, off, QString()},
    };
    // Read before the loop, whose first step deletes the file the constructor wrote.
    const QString assetText = [&] {
        QFile file(asset);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    }();
    const QString cacheFile = catalogue->cacheFile();
    // No refresh has run, so the cache's directory may not exist yet, and QFile would not create
    // it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cacheFile).path()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with neither file, so nothing carries over from the one before.
        QFile::remove(asset);
        QFile::remove(cacheFile);
        if (c.asset) {
            // The file object ends with this block, which closes the file and writes out its
            // buffer before the dialog loads it. The same goes for the cache below.
            QFile file(asset);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(assetText.toUtf8());
        }
        if (c.cache) {
            QFile file(cacheFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(cachedIndex.toUtf8());
        }
        harness.policy = c.allowed ? test::IntegrationHarness().policy : catalogueOff();
        auto dialog = open();
        EXPECT_EQ(dialog->policyText(), c.policy);
        EXPECT_EQ(dialog->revisionText(),
                  c.revision.isEmpty() ? QString() : QStringLiteral("Catalogue revision: ") + c.revision);
        // The cached entry is recommended, so it passes the filter a new dialog starts with, and
        // the count shows whenever there is a catalogue.
        EXPECT_EQ(dialog->countShown(), !c.revision.isEmpty());
        if (c.revision.isEmpty()) {
            EXPECT_TRUE(dialog->results().isEmpty());
        }
        // Left out when requests are blocked, because refresh() then does nothing and sets no
        // error.
        if (c.allowed) {
            // The stub knows no commit: the refresh fails.
            dialog->refresh();
            ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }));
            // The message may speak of an existing catalogue only if one was loaded.
            EXPECT_EQ(dialog->errorText(), c.revision.isEmpty()
                                               ? QStringLiteral("Could not refresh. Check your connection and try again.")
                                               : kRefreshFailed);
        }
    }
}

// A refresh replaces the built-in index by the cached copy: with the policy
// then switched off, the line no longer speaks of a built-in catalogue.
TEST_F(EqAutoEqDialogTest, AfterARefreshTheLineNamesTheRefreshedCatalogue)
{
    const QString results = QStringLiteral("/owner/AutoEq/") + kRevision + QStringLiteral("/results");
    bodies[QStringLiteral("/repos/owner/AutoEq/commits/master")] =
        Response::json(QStringLiteral(R"({"sha":"%1"})").arg(kRevision).toUtf8());
    bodies[results + QStringLiteral("/README.md")] = Response::json("- [Fresh HD 600](./n/Fresh)\n");
    bodies[results + QStringLiteral("/INDEX.md")] = Response::json("- [Fresh HD 600](./n/Fresh) by someone\n");
    auto dialog = open();
    dialog->refresh();
    ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }));
    ASSERT_EQ(dialog->errorText(), QString());
    // Must come after the refresh has landed, since a blocked one would not start. The built-in
    // file is still on disk, so the text has to follow the index in use and not the files present.
    harness.policy = catalogueOff();
    dialog->policyChanged();
    EXPECT_EQ(dialog->policyText(), QStringLiteral("Refreshing and downloading are turned off in Integrations settings. "
                                                   "Search still works from the last refreshed catalogue."));
}

TEST_F(EqAutoEqDialogTest, ChoosingDownloadsAndClosesWithThePresetAFailureKeepsItOpen)
{
    auto dialog = open();
    QSignalSpy finished(dialog.get(), &EqAutoEqDialogModel::finished);
    // Leaves a single row, Sennheiser HD 600. choose takes the position in the shown rows, not in
    // the catalogue.
    dialog->setQuery(QStringLiteral("sennheiser 600"));

    // The profile is not registered yet, so the download gets a 404. A failure must neither close
    // the dialog nor report an answer, so that the user can try again.
    dialog->choose(0);
    ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }));
    EXPECT_EQ(dialog->errorText(), kDownloadFailed);
    EXPECT_TRUE(dialog->open());
    EXPECT_TRUE(answers.isEmpty());

    bodies[kProfilePath] = Response::json("Preamp: -6.2 dB\nFilter 1: ON PK Fc 200 Hz Gain -2.5 dB Q 1.41\n");
    // The old error must already be gone when the call returns, before the new download has had an
    // answer.
    dialog->choose(0);
    EXPECT_EQ(dialog->errorText(), QString()) << "cleared as the download starts";
    // Runs the event loop until the model closes, and gives up after 10 s.
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_EQ(answers.size(), 1);
    // There must be a preset in the answer: an empty optional would mean the dialog was cancelled.
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0]->name, QStringLiteral("Sennheiser HD 600"));
    ASSERT_TRUE(answers[0]->source);
    EXPECT_EQ(answers[0]->source->revision, kAssetRevision);
    EXPECT_FALSE(dialog->open());
}

TEST_F(EqAutoEqDialogTest, ClosingMidDownloadCutsTheRequestAtTheServer)
{
    auto dialog = open();
    dialog->setQuery(QStringLiteral("sennheiser 600"));
    Response slow = Response::json("Preamp: -6.2 dB\n");
    // Only the 16 bytes of the first line are sent out of 4096 announced, and the connection stays
    // open, so the download cannot finish by itself.
    slow.announcedLength = 4096;
    slow.holdOpen = true;
    bodies[kProfilePath] = slow;
    // Set up before the download starts, so that an early close of the connection is not missed.
    QSignalSpy cut(&server, &LoopbackHttpServer::heldConnectionClosed);

    dialog->choose(0);
    // Cancel only once the request has reached the server. Earlier there might be no held
    // connection, and nothing to see being cut.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    dialog->cancel();
    // Checked without running the event loop: cancel() answers the caller at once and does not
    // wait for the aborted request.
    ASSERT_EQ(answers.size(), 1);
    EXPECT_FALSE(answers[0]) << "cancel closes with nothing";
    ASSERT_TRUE(waitUntil([&] { return cut.size() == 1; })) << "the download was aborted, not only ignored";
    // The held connection could still deliver: nothing more reaches the caller.
    server.sendOnHeldConnections(QByteArray(4096, ' '));
    // Still the one answer from cancel(): late data must not produce a second one.
    EXPECT_EQ(answers.size(), 1);
    EXPECT_FALSE(dialog->open());
}

// The page's requests: the dialog comes as a model; answering the open
// request with none (the page going) closes it.
TEST_F(EqAutoEqDialogTest, ThePagesRequestHandsOverTheDialogAndClosesItWithNone)
{
    EqDialogRequests requests;
    // Hands over the same catalogue and policy function that the fixture uses, so the dialog made
    // by the request works against the stub.
    requests.setHeadphoneCatalogue({catalogue.get(), [this] { return harness.policy; }, nullptr});
    QSignalSpy asked(&requests, &EqDialogRequests::headphonesRequested);
    // The outer optional tells whether the awaited call has returned, the inner one whether it
    // brought a preset. With a single optional, a request that never came back would look like one
    // answered with none.
    std::optional<std::optional<EqPreset>> result;
    // The targets are passed as parameters, which are copied into the coroutine's frame. Captures
    // would live in the lambda object instead and would have to outlast the task.
    auto run = [](EqDialogRequests* requests, std::optional<std::optional<EqPreset>>* out) -> QCoro::Task<void> {
        *out = co_await requests->findHeadphones();
    };
    QCoro::Task<void> task = run(&requests, &result);
    // The coroutine runs up to its first suspension as soon as it is called, so the signal has
    // been sent by now and carries the model.
    ASSERT_EQ(asked.size(), 1);
    // A plain pointer taken from the signal: the test does not own the model.
    auto* dialog = asked[0][0].value<EqAutoEqDialogModel*>();
    ASSERT_TRUE(dialog);
    QSignalSpy finished(dialog, &EqAutoEqDialogModel::finished);
    // The first load is not waited for here, so closing has to work whether or not it has landed.
    // The dialog must finish during the call, exactly once.
    requests.cancelled();
    EXPECT_EQ(finished.size(), 1);
    // Lets the coroutine resume and store its result before that is read.
    runTask(std::move(task));
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
}

} // namespace
} // namespace tarlo
