// The verified download against a loopback HTTPS stub: a private work
// directory, the size cap that ends the transfer, the digest, reuse within
// the run and cancellation.

#include "common/cancellation_token.h"
#include "common/sha256.h"
#include "features/integrations/data/external_http_client_factory.h"
#include "features/settings/data/update_service.h"
#include "features/settings/domain/update_exceptions.h"
#include "support/loopback_https_server.h"
#include "support/task_runner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tarlo {
namespace {

using test::LoopbackHttpsServer;
using test::runTask;
using Response = LoopbackHttpsServer::Response;

// Drives UpdateService over real HTTPS, so a test can check the file on disk, the requests the
// stub received and the exception thrown. SetUp builds outwards from the stub's origin: endpoints,
// client factory, client, then the service, whose work directories land in a temporary directory.
// The stub looks up `handler` on each request, so a test changes the answer by assigning a new
// handler, or by changing `content`, which the default handler reads when asked. updateFor
// describes an artifact by the digest and size of given bytes, and download runs the task to its
// end.
class UpdateServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<LoopbackHttpsServer>([this](const LoopbackHttpsServer::Request& request) {
            return handler ? handler(request) : Response{};
        });
        // The origin is known only once the server exists, so the server comes first. Factory and
        // service get the same endpoints; an update address has to start with these prefixes.
        endpoints.updateHostPrefix = server->origin() + QStringLiteral("/tarlo/");
        endpoints.releaseDownloadPrefix = server->origin() + QStringLiteral("/Quillmarsh/Tarlo/releases/download/");
        factory = std::make_unique<ExternalHttpClientFactory>(
            &network, [] { return IntegrationPolicy{true, {}, false, false}; }, recorder);
        factory->setUpdateEndpoints(endpoints);
        client = factory->createExternalHttpClient(IntegrationService::updates);
        UpdateService::Options options;
        // The service gets a plain pointer, while the fixture keeps ownership in `client`, which
        // must outlive the service.
        options.client = client.get();
        options.endpoints = endpoints;
        options.temporaryDirectory = temp.path();
        options.recordUsage = [this](qint64 bytes) { usage.append(bytes); };
        service = std::make_unique<UpdateService>(options);
        content = QByteArray("portable build ") + QByteArray(20000, 'z');
        handler = [this](const LoopbackHttpsServer::Request&) {
            Response response;
            response.body = content;
            return response;
        };
    }

    UpdateInfo updateFor(const QByteArray& bytes, const QString& file = QStringLiteral("tarlo-linux.tar.gz"))
    {
        UpdateInfo info;
        info.tag = QStringLiteral("v2.0.0");
        info.version = QStringLiteral("2.0.0");
        // An empty file name still needs a last path segment, so the URL ends in "artifact" while
        // assetFileName stays empty and the service has to choose the name itself.
        info.assetUrl = endpoints.updateHostPrefix + QStringLiteral("files/") +
                        (file.isEmpty() ? QStringLiteral("artifact") : file);
        info.assetFileName = file;
        info.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        info.size = bytes.size();
        return info;
    }

    QString download(const UpdateInfo& info, QList<double>* progress = nullptr)
    {
        // The callback is passed even when the test wants no progress; the null check inside makes
        // it do nothing then.
        std::function<void(double)> report = [progress](double value) {
            if (progress) {
                progress->append(value);
            }
        };
        return runTask(service->downloadUpdate(info, CancellationToken(), report));
    }

    QStringList workDirectories() const
    {
        return QDir(temp.path()).entryList({QStringLiteral("tarlo_update_*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Members are destroyed in reverse order: the service goes before the client, factory and
    // network manager beneath it, and the temporary directory goes last.
    QTemporaryDir temp;
    std::unique_ptr<LoopbackHttpsServer> server;
    std::function<Response(const LoopbackHttpsServer::Request&)> handler;
    UpdateEndpoints endpoints;
    QNetworkAccessManager network;
    IntegrationCallRecorder recorder;
    std::unique_ptr<ExternalHttpClientFactory> factory;
    std::unique_ptr<ExternalHttpClient> client;
    std::unique_ptr<UpdateService> service;
    QByteArray content;
    QList<qint64> usage;
};

TEST_F(UpdateServiceTest, DownloadsIntoAPrivateDirectoryAndReusesTheVerifiedFile)
{
    UpdateInfo info = updateFor(content);
    // The digest is made in lower case, so this shows that the comparison ignores the case of the
    // hex digits.
    info.sha256 = info.sha256.toUpper();
    QList<double> progress;
    const QString path = download(info, &progress);
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("tarlo-linux.tar.gz"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
    struct stat dirInfo {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &dirInfo), 0);
    // The mask drops the file type bits and leaves the permissions: 0700 gives the owner full
    // access and everyone else none.
    EXPECT_EQ(dirInfo.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFileInfo(path).absolutePath().section(QLatin1Char('/'), -1).startsWith(QStringLiteral("tarlo_update_")));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    // One entry equal to the body size (15 + 20000 = 20015 bytes) means usage was recorded once
    // for the whole transfer.
    EXPECT_EQ(usage, QList<qint64>{content.size()});
    ASSERT_EQ(server->requests().size(), 1);
    EXPECT_EQ(server->requests().at(0).path, QStringLiteral("/tarlo/files/tarlo-linux.tar.gz"));

    // The same update again: no request, 1.0 at once.
    progress.clear();
    EXPECT_EQ(download(info, &progress), path);
    EXPECT_EQ(progress, QList<double>{1.0});
    EXPECT_EQ(server->requests().size(), 1);

    // Deleted behind the service's back: fetched again.
    QFile::remove(path);
    const QString again = download(info);
    EXPECT_EQ(QFileInfo(again).fileName(), QStringLiteral("tarlo-linux.tar.gz"));
    EXPECT_EQ(server->requests().size(), 2);

    // Another update: the last one's directory goes.
    const QByteArray other = "another build";
    // The default handler sends `content`, so it must change together with the digest, or the new
    // update would fail its check.
    content = other;
    const QString second = download(updateFor(other, QString()));
    // Without an asset name, the file is named after the tag: "v2.0.0" gives "tarlo-v2.0.0".
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("tarlo-v2.0.0"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(again).absolutePath()));
    EXPECT_TRUE(QFileInfo::exists(second));
}

TEST_F(UpdateServiceTest, WithoutALengthNoShareOfTheTransferIsReported)
{
    // Large enough to arrive in many reads.
    content = QByteArray(4 * 1024 * 1024, 'q');
    const UpdateInfo info = updateFor(content);
    handler = [this](const LoopbackHttpsServer::Request&) {
        Response response;
        response.body = content;
        response.omitLength = true;
        return response;
    };
    QList<double> progress;
    const QString path = download(info, &progress);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), content.size());
    // An empty list passes too, as does a closing 1.0. A fraction could only come from a total
    // that the server never gave.
    for (const double share : progress) {
        EXPECT_EQ(share, 1.0) << "a share of an unknown total";
    }
}

TEST_F(UpdateServiceTest, OneByteOverTheSizeEndsTheTransferAndDeletesTheFile)
{
    const UpdateInfo info = updateFor(content);
    handler = [this](const LoopbackHttpsServer::Request&) {
        Response response;
        // The update allows 20015 bytes and the body alone has 20016. With no length announced,
        // the excess can be noticed only by counting what arrives.
        response.body = content + 'x';
        response.omitLength = true;
        // A server that keeps sending: the cut shows on its side.
        response.trailingBytes = 64 * 1024 * 1024;
        return response;
    };
    EXPECT_THROW(download(info), UpdateIntegrityException);
    // The work directory itself may stay after a failure, but the partial file in it must not.
    ASSERT_EQ(workDirectories().size(), 1);
    EXPECT_TRUE(QDir(temp.filePath(workDirectories().at(0))).isEmpty());
    // The server notices the closed connection later than the client throws, so the test waits;
    // value(0) reads as false until an entry exists.
    ASSERT_TRUE(QTest::qWaitFor([this] { return server->cutShort().value(0); }, 30000));
    EXPECT_LT(server->bytesSent().at(0), 64 * 1024 * 1024);
    EXPECT_FALSE(service->lastDownload());
}

TEST_F(UpdateServiceTest, IntegrityAndStateFailures)
{
    // A larger announced length is refused before the body.
    UpdateInfo info = updateFor(content);
    handler = [this](const LoopbackHttpsServer::Request&) {
        Response response;
        response.body = content;
        // Announces 20016 bytes for an update of 20015, while the body sent is the right one, so
        // the header alone must cause the refusal.
        response.announcedLength = content.size() + 1;
        return response;
    };
    EXPECT_THROW(download(info), UpdateIntegrityException);
    handler = [this](const LoopbackHttpsServer::Request&) {
        Response response;
        response.body = content;
        return response;
    };
    // Right length, wrong bytes; and one byte short.
    UpdateInfo wrongDigest = info;
    // Well formed as 64 hex digits, so the failure comes from comparing digests and not from their
    // format.
    wrongDigest.sha256 = QString(64, QLatin1Char('0'));
    EXPECT_THROW(download(wrongDigest), UpdateIntegrityException);
    UpdateInfo longer = info;
    // The digest still matches the 20015 bytes sent, so only the expected size of 20016 can refuse
    // this one.
    longer.size += 1;
    EXPECT_THROW(download(longer), UpdateIntegrityException);
    for (const QString& dir : workDirectories()) {
        EXPECT_TRUE(QDir(temp.filePath(dir)).isEmpty()) << dir.toStdString();
    }

    // Each case spoils one field of an otherwise valid update and compares the exact message.
    // These are UpdateStateError, not UpdateIntegrityException: the update description is at
    // fault, not the bytes received. The "outside" case keeps the /tarlo/ path but changes the
    // port, which is enough to miss the prefix.
    struct StateCase {
        const char* name;
        std::function<void(UpdateInfo&)> edit;
        const char* message;
    };
    const std::vector<StateCase> cases = {
        {"no url", [](UpdateInfo& u) { u.assetUrl.clear(); }, "No download URL available for v2.0.0"},
        {"outside", [](UpdateInfo& u) { u.assetUrl = QStringLiteral("https://127.0.0.1:1/tarlo/x"); },
         "Update download URL is outside the update host"},
        {"no digest", [](UpdateInfo& u) { u.sha256.clear(); }, "Update download has no manifest integrity metadata"},
        {"dot dot", [](UpdateInfo& u) { u.assetFileName = QStringLiteral(".."); }, "Invalid update artifact filename"},
    };
    for (const StateCase& c : cases) {
        UpdateInfo edited = info;
        c.edit(edited);
        try {
            download(edited);
            // Reached only when the download returns normally; an exception of another type leaves
            // the loop and fails the test.
            ADD_FAILURE() << c.name;
        } catch (const UpdateStateError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.name;
        }
    }
}

TEST_F(UpdateServiceTest, CancellingEndsTheTransferWithACancellation)
{
    const UpdateInfo info = updateFor(content);
    std::function<void()> release;
    handler = [&](const LoopbackHttpsServer::Request&) {
        Response response;
        response.body = content;
        // Keeps the send callback instead of calling it. The answer never goes out, so the task
        // can end early only through the token.
        response.defer = [&release](std::function<void()> send) { release = std::move(send); };
        return response;
    };
    CancellationToken token;
    QCoro::Task<QString> pending = service->downloadUpdate(info, token, {});
    // `release` is filled once the request has reached the server, so the cancellation hits a
    // transfer under way and not one yet to start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(release); }, 30000));
    token.cancel(QStringLiteral("User cancelled"));
    try {
        runTask(std::move(pending));
        ADD_FAILURE() << "not cancelled";
    } catch (const ExternalHttpException& error) {
        // Cancellation arrives as an ExternalHttpException told apart by its kind, so callers must
        // check the kind before treating it as a network failure.
        EXPECT_EQ(error.kind(), ExternalHttpException::Kind::cancel);
    }
    EXPECT_EQ(workDirectories().size(), 1);
}

} // namespace
} // namespace tarlo
