// The artwork fetch against loopback stubs: hops, limits, stalls, statuses.

#include "common/app_logger.h"
#include "common/timeout_exception.h"
#include "features/cover_art/data/cover_art_http_file_service.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::runTask;
using test::waitUntil;
using Response = LoopbackHttpServer::Response;
using Headers = QList<QPair<QByteArray, QByteArray>>;

// 20 bytes of header and 200 of filler, 220 in all. Tests cut pieces from it, such as left(40), to
// send a beginning that is still recognised as a JPEG.
const QByteArray kJpeg = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000") + QByteArray(200, 'j');
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray(200, 'p');

// The content type is only what the answer claims: tests pass error documents with an image type
// to see that the bytes are looked at.
Response image(const QByteArray& bytes, const QByteArray& type = "image/jpeg")
{
    Response r;
    r.headers = {{"Content-Type", type}};
    r.body = bytes;
    return r;
}

// The location goes out as given, so it can be a path on the same server, a full address or
// another scheme.
Response redirect(const QByteArray& location)
{
    Response r;
    r.status = 302;
    r.reason = "Found";
    r.headers = {{"Location", location}};
    return r;
}

// Reads a body while the test goes on doing other things. The references point to the test's
// locals, which must live until the reading ends. If the read throws, done stays false.
QCoro::Task<void> readInto(CoverArtHttpFileServiceResponse& response, QByteArray& body, bool& done)
{
    body = co_await response.readImage();
    done = true;
}

// The server is the first stub; its covers get u/t/s added per attempt.
class CoverArtHttpFileServiceTest : public ::testing::Test {
protected:
    // Builds the rules the service asks about each address. Both stubs run on the loopback
    // address, so the port alone tells the user's server from an outside one. The callbacks write
    // into the fixture, which makes its members the record of what the service reported.
    CoverArtHttpPolicy policy()
    {
        CoverArtHttpPolicy p;
        // Lets every address through, so a refusal in these tests comes from the service's own
        // rules unless a test changes a callback.
        p.allowAddress = [](const QUrl&) { return true; };
        const quint16 port = server_.port();
        p.isServerAddress = [port](const QUrl& url) { return url.port() == port; };
        // Signs an address for the server and hands any other back untouched. What disappears from
        // an outside address was thus removed by the service, not here.
        p.rewriteRequest = [this, port](const QUrl& url) {
            if (url.port() != port) {
                return url;
            }
            QUrl signed_ = url;
            QUrlQuery query(url);
            for (const char* key : {"u", "t", "s"}) {
                // Old signing parameters go first; a second signing would otherwise leave two of
                // each in the query.
                query.removeAllQueryItems(QString::fromLatin1(key));
            }
            query.addQueryItem(QStringLiteral("u"), QStringLiteral("alice"));
            // The counter makes each signature different: token1, token2 and so on.
            query.addQueryItem(QStringLiteral("t"), QStringLiteral("token%1").arg(++signings_));
            query.addQueryItem(QStringLiteral("s"), QStringLiteral("salt"));
            signed_.setQuery(query);
            return signed_;
        };
        p.allowFeatureUri = [](const QUrl&, const QString& key) { return key == QLatin1String("artworkServerLinked"); };
        p.onMissingCover = [this](const QString& id) { missing_.append(id); };
        p.reportUsage = [this](qint64 bytes, NetworkUsageCategory, std::optional<QString>) { usage_ += bytes; };
        // Long enough for a slow machine. A test about a time-out shortens the one limit it is
        // about.
        p.connectionTimeout = 5s;
        p.responseTimeout = 5s;
        p.bodyReadTimeout = 5s;
        return p;
    }

    // The path has to start with a slash and bring no query, as the id and size are added here.
    QString cover(const QString& path, const QString& id = QStringLiteral("al-1")) const
    {
        return server_.baseUrl().toString() + path + QStringLiteral("?id=") + id + QStringLiteral("&size=300");
    }

    // Runs the fetch to its end, so a failure of the service comes out here as an exception. The
    // body may still be unread when this returns; the response holds it.
    std::unique_ptr<CoverArtHttpFileServiceResponse> fetch(CoverArtHttpFileService& service, const QString& url,
                                                           Headers headers = {})
    {
        return runTask(service.fetch(url, std::move(headers)));
    }

    LoopbackHttpServer server_{[](const LoopbackHttpServer::Request&) { return image(kJpeg); }};
    LoopbackHttpServer other_{[](const LoopbackHttpServer::Request&) { return image(kJpeg); }};
    int signings_ = 0;
    QStringList missing_;
    qint64 usage_ = 0;
};

TEST_F(CoverArtHttpFileServiceTest, FiveRedirectsAreFollowedAndTheSixthIsRefused)
{
    server_.setHandler([](const LoopbackHttpServer::Request& request) {
        // The number after "/r/" says how many redirects are left: "/r/5" leads through 4, 3, 2, 1
        // and 0, which makes five redirects and six requests.
        const int left = request.path.mid(3).toInt();
        if (left == 0) {
            return image(kJpeg);
        }
        // The new location has the id but no signature, so a token found on a later hop was added
        // for that hop.
        return redirect("/r/" + QByteArray::number(left - 1) + "?id=al-1");
    });
    CoverArtHttpFileService service(policy());
    auto response = fetch(service, cover(QStringLiteral("/r/5")));
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(runTask(response->readImage()), kJpeg);
    EXPECT_EQ(server_.requests().size(), 6);
    for (const auto& request : server_.requests()) {
        EXPECT_TRUE(request.hasQueryKey(QStringLiteral("t"))) << "each hop to the server is signed afresh";
    }
    try {
        fetch(service, cover(QStringLiteral("/r/6")));
        FAIL() << "a sixth redirect was followed";
    } catch (const CoverArtHttpException& error) {
        EXPECT_STREQ(error.what(), "Cover art redirect refused");
    }
    // A fetch that ends in an exception must give its slot back as well, or refused covers would
    // use up the places for later ones.
    EXPECT_EQ(service.loadCoordinator().activeCount(), 0);
}

TEST_F(CoverArtHttpFileServiceTest, RedirectsToOtherSchemesAreRefused)
{
    for (const QByteArray& target : {QByteArray("file:///etc/passwd"), QByteArray("data:image/png;base64,AAAA"),
                                     QByteArray("ftp://127.0.0.1/x")}) {
        server_.setHandler([target](const LoopbackHttpServer::Request&) { return redirect(target); });
        CoverArtHttpFileService service(policy());
        EXPECT_THROW(fetch(service, cover(QStringLiteral("/x"))), CoverArtBlockedException) << target.constData();
    }
    CoverArtHttpFileService service(policy());
    EXPECT_THROW(fetch(service, QStringLiteral("file:///etc/passwd")), CoverArtBlockedException);
    // One request for each of the three redirects; the file address asked for directly added none.
    // The stub keeps its list of requests when the handler is replaced.
    EXPECT_EQ(server_.requests().size(), 3);
}

TEST_F(CoverArtHttpFileServiceTest, AHopToAnotherPortCarriesNoHeadersAndNoCredentials)
{
    // The redirect itself brings a login in its query. The hop must drop it and still keep the
    // parameters that are not part of one.
    const QByteArray elsewhere =
        other_.baseUrl().toEncoded() + "/img?id=al-1&u=alice&p=secret&t=tok&s=salt&keep=1";
    server_.setHandler([elsewhere](const LoopbackHttpServer::Request&) { return redirect(elsewhere); });
    CoverArtHttpFileService service(policy());
    auto response = fetch(service, cover(QStringLiteral("/hop")), {{"If-None-Match", "\"v1\""}});
    EXPECT_EQ(runTask(response->readImage()), kJpeg);
    ASSERT_EQ(server_.requests().size(), 1);
    // Shows that the header did go to the first server, so its absence on the hop is a decision
    // and not a header lost earlier. The stub lists header names in lower case.
    EXPECT_EQ(server_.requests()[0].headers.value("if-none-match"), "\"v1\"");
    ASSERT_EQ(other_.requests().size(), 1);
    const auto& hop = other_.requests()[0];
    EXPECT_FALSE(hop.headers.contains("if-none-match"));
    for (const char* key : {"u", "p", "t", "s"}) {
        EXPECT_FALSE(hop.hasQueryKey(QString::fromLatin1(key))) << key;
    }
    EXPECT_EQ(hop.queryValue(QStringLiteral("keep")), QStringLiteral("1"));
}

TEST_F(CoverArtHttpFileServiceTest, TheFeatureHeaderIsNeverSentAndAnUnknownFeatureIsRefusedUnconnected)
{
    CoverArtHttpFileService service(policy());
    // The header is meant for the service, which takes it out before the request is sent. Here the
    // feature is one the policy knows.
    auto response = fetch(service, cover(QStringLiteral("/a")), {{"X-Tarlo-Artwork-Feature", "artworkServerLinked"}});
    EXPECT_EQ(runTask(response->readImage()), kJpeg);
    ASSERT_EQ(server_.requests().size(), 1);
    EXPECT_FALSE(server_.requests()[0].headers.contains("x-tarlo-artwork-feature"));

    IntegrationCallRecorder recorder;
    CoverArtHttpPolicy withRecorder = policy();
    // The recorder is declared before the service that uses it, so it outlives it.
    withRecorder.callRecorder = [&recorder] { return &recorder; };
    CoverArtHttpFileService recorded(withRecorder);
    const QString outside = other_.baseUrl().toString() + QStringLiteral("/art.jpg");
    // The header name counts in any case: here it is in lower case. The refusal comes before a
    // connection is made, but it is still recorded, as blocked.
    EXPECT_THROW(fetch(recorded, outside, {{"x-tarlo-artwork-feature", "noSuchFeature"}}), CoverArtBlockedException);
    EXPECT_EQ(other_.requests().size(), 0);
    ASSERT_EQ(recorder.recentCalls().size(), 1);
    EXPECT_EQ(recorder.recentCalls()[0].outcome, IntegrationCallOutcome::blocked);
}

TEST_F(CoverArtHttpFileServiceTest, BodiesAboveTwentyMebibytesAreRefusedDeclaredOrStreamed)
{
    server_.setHandler([](const LoopbackHttpServer::Request&) {
        Response r = image(kJpeg.left(20));
        // One byte above the limit is announced, while only 20 bytes are sent and the connection
        // stays open. The refusal therefore has to come from the announced length, before any
        // reading.
        r.announcedLength = kArtworkByteLimit + 1;
        r.holdOpen = true;
        return r;
    });
    CoverArtHttpFileService service(policy());
    try {
        fetch(service, cover(QStringLiteral("/declared")));
        FAIL();
    } catch (const CoverArtInvalidResponseException& error) {
        EXPECT_EQ(error.reason(), QStringLiteral("declared body exceeds artwork byte limit"));
    }
    // The rest of the refused body is not waited for; the client is replaced once instead.
    EXPECT_EQ(service.clientResets(), 1);

    server_.setHandler([](const LoopbackHttpServer::Request&) {
        // Fills the body up to exactly one byte over the limit. Without a length there is nothing
        // to refuse at the start, so the fetch succeeds and the read has to count for itself. The
        // JPEG beginning keeps the signature check from failing first.
        Response r = image(kJpeg + QByteArray(kArtworkByteLimit + 1 - kJpeg.size(), 'x'));
        r.omitLength = true;
        return r;
    });
    auto response = fetch(service, cover(QStringLiteral("/streamed")));
    try {
        runTask(response->readImage());
        FAIL();
    } catch (const CoverArtInvalidResponseException& error) {
        EXPECT_EQ(error.reason(), QStringLiteral("streamed body exceeds artwork byte limit"));
    }
    // The slot is free although the response object still exists: the failed read released it, not
    // the destructor.
    EXPECT_TRUE(response->isLeaseReleased());
    EXPECT_EQ(service.loadCoordinator().activeCount(), 0);
}

TEST_F(CoverArtHttpFileServiceTest, StalledHeadsBodiesAndDrainsTimeOut)
{
    // Each case stops at a different stage: before the head, within an image, within the body of a
    // redirect and within that of an error. Apart from the first, an answer sends a few bytes,
    // announces more and keeps the connection open. Each response is built by a lambda called on
    // the spot, as it needs several statements.
    const struct {
        const char* name;
        Response response;
        bool inBody;
    } cases[] = {
        {"head", [] {
             Response r = image(kJpeg);
             r.delayMs = 3600000; // never, as far as the test goes
             return r;
         }(), false},
        {"body", [] {
             Response r = image(kJpeg.left(40));
             r.announcedLength = kJpeg.size();
             r.holdOpen = true;
             return r;
         }(), true},
        {"redirect drain", [] {
             Response r = redirect("/elsewhere");
             r.body = "moved";
             r.announcedLength = 4096;
             r.holdOpen = true;
             return r;
         }(), false},
        {"error drain", [] {
             Response r;
             r.status = 404;
             r.reason = "Not Found";
             r.body = "gone";
             r.announcedLength = 4096;
             r.holdOpen = true;
             return r;
         }(), false},
    };
    for (const auto& c : cases) {
        server_.setHandler([&c](const LoopbackHttpServer::Request&) { return c.response; });
        // Only the stalled stage has a short limit, so a busy machine
        // cannot make an earlier stage miss its own.
        CoverArtHttpPolicy p = policy();
        if (QByteArray(c.name) == "head") {
            p.responseTimeout = 150ms;
        } else {
            p.bodyReadTimeout = 150ms;
        }
        CoverArtHttpFileService service(p);
        // Here the head arrives in time, so the fetch succeeds and only reading the body runs out
        // of time.
        if (c.inBody) {
            auto response = fetch(service, cover(QStringLiteral("/s")));
            EXPECT_THROW(runTask(response->readImage()), TimeoutException) << c.name;
        } else if (QByteArray(c.name) == "error drain") {
            // The drain of an error body ends quietly; the status is the answer.
            EXPECT_THROW(fetch(service, cover(QStringLiteral("/s"))), CoverArtFetchException) << c.name;
        } else {
            try {
                fetch(service, cover(QStringLiteral("/s")));
                ADD_FAILURE() << c.name << ": no time-out";
            } catch (const TimeoutException& timeout) {
                if (QByteArray(c.name) == "head") {
                    // The request went out at once: the answer head has the
                    // response's own limit, not the two limits added up.
                    EXPECT_EQ(timeout.limit(), p.responseTimeout) << c.name;
                }
            }
        }
        EXPECT_EQ(service.loadCoordinator().activeCount(), 0) << c.name;
    }
}

TEST_F(CoverArtHttpFileServiceTest, StatusesAndErrorDocumentsAreClassified)
{
    const QByteArray failedDoc =
        R"({"subsonic-response":{"status":"failed","version":"1.16.1","error":{"code":70,"message":"not found"}}})";
    const QByteArray wrongPassword =
        R"({"subsonic-response":{"status":"failed","version":"1.16.1","error":{"code":40,"message":"Wrong username or password"}}})";
    const QByteArray notAuthorised =
        R"(<?xml version="1.0"?><subsonic-response status="failed" version="1.16.1"><error code="50" message="no"/></subsonic-response>)";
    // The status given is the HTTP one, so error documents stand at 200 although they report a
    // failure. Refused credentials must not report the cover as missing, or one bad login would
    // mark covers that exist.
    const struct {
        const char* name;
        Response response;
        CoverArtFailureCategory category;
        int status;
        bool reportsMissing;
    } cases[] = {
        {"404", [] { Response r; r.status = 404; r.reason = "Not Found"; return r; }(),
         CoverArtFailureCategory::missingCoverReference, 404, true},
        {"410", [] { Response r; r.status = 410; r.reason = "Gone"; return r; }(),
         CoverArtFailureCategory::missingCoverReference, 410, true},
        {"401", [] { Response r; r.status = 401; r.reason = "Unauthorized"; return r; }(),
         CoverArtFailureCategory::authRejection, 401, false},
        {"403", [] { Response r; r.status = 403; r.reason = "Forbidden"; return r; }(),
         CoverArtFailureCategory::authRejection, 403, false},
        {"error document", Response::json(failedDoc), CoverArtFailureCategory::missingCoverReference, 200, true},
        {"error document as text/html", [&] { Response r = image(failedDoc, "text/html"); return r; }(),
         CoverArtFailureCategory::missingCoverReference, 200, true},
        {"error document as image/jpeg", image(failedDoc, "image/jpeg"),
         CoverArtFailureCategory::missingCoverReference, 200, true},
        // A document in place of a cover means the cover, whatever code it
        // carries: only the status says the credentials were refused.
        {"wrong password document", Response::json(wrongPassword),
         CoverArtFailureCategory::missingCoverReference, 200, true},
        {"not authorised, XML as image/png", image(notAuthorised, "image/png"),
         CoverArtFailureCategory::missingCoverReference, 200, true},
    };
    for (const auto& c : cases) {
        missing_.clear();
        server_.setHandler([&c](const LoopbackHttpServer::Request&) { return c.response; });
        CoverArtHttpFileService service(policy());
        try {
            // Fetch and read stand in one block, since the case only asks for the failure, not at
            // which of the two it appears.
            auto response = fetch(service, cover(QStringLiteral("/c"), QStringLiteral("al-9")));
            runTask(response->readImage());
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const CoverArtFetchException& error) {
            EXPECT_EQ(error.category(), c.category) << c.name;
            EXPECT_EQ(error.statusCode(), c.status) << c.name;
        }
        EXPECT_EQ(missing_, c.reportsMissing ? QStringList{QStringLiteral("al-9")} : QStringList()) << c.name;
        // A document that arrives with status 200 would look like a success from outside, so the
        // service notes it in the log. The line is compared up to the path.
        if (c.reportsMissing && c.status == 200) {
            const QString line = QStringLiteral("Cover art missingCoverReference reported through an error document for ")
                                 + server_.baseUrl().toString() + QStringLiteral("/c");
            const auto infos = AppLogger::infoEntries();
            EXPECT_TRUE(!infos.isEmpty() && infos.back().text.contains(line)) << c.name;
        }
        EXPECT_EQ(service.loadCoordinator().activeCount(), 0) << c.name;
    }

    // A non-image type that is no error document names its type.
    missing_.clear();
    // An ordinary web page in place of a picture says nothing about the cover itself, so it is an
    // invalid answer and the listener is not called.
    server_.setHandler([](const LoopbackHttpServer::Request&) { return image("<html>hi</html>", "text/html"); });
    CoverArtHttpFileService service(policy());
    try {
        fetch(service, cover(QStringLiteral("/h")));
        FAIL();
    } catch (const CoverArtInvalidResponseException& error) {
        EXPECT_EQ(error.reason(), QStringLiteral("text/html"));
    }
    EXPECT_TRUE(missing_.isEmpty());
}

TEST_F(CoverArtHttpFileServiceTest, ANotModifiedAnswerFreesItsSlotBeforeItsBodyIsRead)
{
    server_.setHandler([](const LoopbackHttpServer::Request&) {
        Response r;
        r.status = 304;
        r.reason = "Not Modified";
        r.headers = {{"ETag", "\"v1\""}};
        return r;
    });
    CoverArtHttpFileService service(policy());
    auto response = fetch(service, cover(QStringLiteral("/n")), {{"If-None-Match", "\"v1\""}});
    EXPECT_EQ(response->status(), 304);
    // There is no picture to read after a 304, so the caller need not call readImage() to free the
    // slot.
    EXPECT_TRUE(response->isLeaseReleased());
    EXPECT_EQ(service.loadCoordinator().activeCount(), 0);
    // The tag keeps its quotes, so it can go back unchanged in If-None-Match.
    EXPECT_EQ(response->entityTag(), QStringLiteral("\"v1\""));
}

// An answer that is not stored (a server error here) gives its slot back
// and drains in the background: the fetch ends, and the response may go,
// while its body is still coming. The call is recorded once the body has
// ended; a body that stalls resets the client.
TEST_F(CoverArtHttpFileServiceTest, AnAnswerThatIsNotStoredDrainsInTheBackgroundWhileItsFetchHasEnded)
{
    const auto serverError = [](const LoopbackHttpServer::Request&) {
        Response r;
        r.status = 503;
        r.reason = "Service Unavailable";
        // 10 of 100 announced bytes; the other 90 are sent by hand below, which puts the end of
        // the body in the test's control.
        r.body = QByteArray(10, 'e');
        r.announcedLength = 100;
        r.holdOpen = true;
        return r;
    };
    other_.setHandler(serverError);
    IntegrationCallRecorder recorder;
    CoverArtHttpPolicy p = policy();
    p.callRecorder = [&recorder] { return &recorder; };
    // Beyond any wait of the test: only the body's end finishes this drain.
    p.bodyReadTimeout = 10min;
    CoverArtHttpFileService service(p);
    const QString outside = other_.baseUrl().toString() + QStringLiteral("/art.jpg");
    auto response = fetch(service, outside);
    EXPECT_EQ(response->status(), 503);
    EXPECT_TRUE(response->isLeaseReleased());
    EXPECT_EQ(service.loadCoordinator().activeCount(), 0);
    // Dropping the response now shows that the drain does not depend on it.
    response.reset();
    EXPECT_TRUE(recorder.recentCalls().isEmpty()) << "recorded when the body has ended";
    other_.sendOnHeldConnections(QByteArray(90, 'e'));
    ASSERT_TRUE(waitUntil([&] { return recorder.recentCalls().size() == 1; }));
    EXPECT_EQ(recorder.recentCalls()[0].outcome, IntegrationCallOutcome::error);
    EXPECT_EQ(recorder.recentCalls()[0].statusCode, 503);
    EXPECT_EQ(service.clientResets(), 0) << "a body read to its end leaves the client as it is";

    // A body that stops coming: the drain gives up after its wait and the
    // half-read connection goes with the client.
    CoverArtHttpPolicy stalling = p;
    // A copy with a short limit. It shares the recorder, so this call becomes the second in the
    // list.
    stalling.bodyReadTimeout = 100ms;
    CoverArtHttpFileService stalled(stalling);
    EXPECT_EQ(fetch(stalled, outside)->status(), 503);
    ASSERT_TRUE(waitUntil([&] { return stalled.clientResets() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return recorder.recentCalls().size() == 2; }));
    EXPECT_EQ(recorder.recentCalls()[1].outcome, IntegrationCallOutcome::error);
    // The log writes hosts of the session as a placeholder.
    const auto warnings = AppLogger::warningEntries();
    // Looks for the warning among all entries, since others may have been logged. The host is not
    // spelled out in the log, so the text before it and the path after it are compared separately.
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const LogEntry& entry) {
        return entry.text.contains(QStringLiteral("Timed out discarding cover art response body from "))
               && entry.text.endsWith(QStringLiteral("/art.jpg"));
    }));
}

TEST_F(CoverArtHttpFileServiceTest, TheSignatureIsTestedOnTheFirstBytesHoweverTheyArrive)
{
    server_.setHandler([](const LoopbackHttpServer::Request&) {
        // A single byte cannot settle the format yet. A check made on the first piece alone would
        // refuse a good picture.
        Response r = image(kJpeg.left(1));
        r.announcedLength = kJpeg.size();
        r.holdOpen = true;
        return r;
    });
    CoverArtHttpFileService service(policy());
    auto response = fetch(service, cover(QStringLiteral("/slow")));
    bool done = false;
    QByteArray body;
    // The task is kept in a variable because the reading goes on while the test sends the rest.
    auto reading = readInto(*response, body, done);
    // A few turns of the event loop give the service the chance to see the first byte alone before
    // the other 219 follow.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    server_.sendOnHeldConnections(kJpeg.mid(1));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(body, kJpeg);
    // Each byte is counted once, the one that arrived early included.
    EXPECT_EQ(usage_, kJpeg.size());
}

// A reset closes the old client at once: what was still being read on it
// ends, and the next cover goes over a fresh connection.
TEST_F(CoverArtHttpFileServiceTest, AClientResetEndsTheAnswersStillOpenOnTheOldClient)
{
    // Two ways to make the service replace its client: a body refused for its announced length,
    // and a response dropped with only 40 of 220 bytes sent.
    const struct {
        const char* name;
        std::function<void(CoverArtHttpFileService&)> reset;
    } cases[] = {
        {"an oversized declared body",
         [this](CoverArtHttpFileService& service) {
             EXPECT_THROW(fetch(service, cover(QStringLiteral("/big"), QStringLiteral("al-big"))),
                          CoverArtInvalidResponseException);
         }},
        {"an answer dropped half-read",
         [this](CoverArtHttpFileService& service) {
             fetch(service, cover(QStringLiteral("/half"), QStringLiteral("al-half"))).reset();
         }},
    };
    server_.setHandler([](const LoopbackHttpServer::Request& request) {
        // Only this path gets a complete answer; the others send 40 bytes and hold the connection
        // open, so nothing but the reset can end them.
        if (request.path == QStringLiteral("/next")) {
            return image(kJpeg);
        }
        Response r = image(kJpeg.left(40));
        r.announcedLength = request.path == QStringLiteral("/big") ? kArtworkByteLimit + 1 : kJpeg.size();
        r.holdOpen = true;
        return r;
    });
    CoverArtHttpPolicy p = policy();
    // No stall may end the open answer before the reset does.
    p.bodyReadTimeout = 60s;
    for (const auto& c : cases) {
        CoverArtHttpFileService service(p);
        auto slow = fetch(service, cover(QStringLiteral("/slow"), QStringLiteral("al-slow")));
        bool done = false;
        bool failed = false;
        // Everything the coroutine needs is passed as a parameter. The lambda object is gone at
        // the end of this statement while the coroutine runs on, so a capture would no longer be
        // there to read.
        auto reading = [](CoverArtHttpFileServiceResponse& response, bool& done, bool& failed) -> QCoro::Task<void> {
            try {
                co_await response.readImage();
            } catch (...) {
                failed = true;
            }
            done = true;
        }(*slow, done, failed);
        int closed = 0;
        // Counting starts once the slow answer is open and before the reset, so both connections
        // that have to close are included: the slow one and the one the case opens.
        const auto link = QObject::connect(&server_, &LoopbackHttpServer::heldConnectionClosed, [&] { ++closed; });
        c.reset(service);
        EXPECT_EQ(service.clientResets(), 1) << c.name;
        ASSERT_TRUE(waitUntil([&] { return done; })) << c.name;
        EXPECT_TRUE(failed) << c.name << ": the answer on the old client was read on";
        EXPECT_TRUE(waitUntil([&] { return closed >= 2; })) << c.name << ": the old connections stay open";
        // The handler refers to a counter of this round, while the server lives on into the next
        // one.
        QObject::disconnect(link);
        // The same service must still be usable: the next cover is fetched in full with the new
        // client.
        EXPECT_EQ(runTask(fetch(service, cover(QStringLiteral("/next")))->readImage()), kJpeg) << c.name;
        EXPECT_EQ(service.loadCoordinator().activeCount(), 0) << c.name;
    }
}

// However many covers of one host are admitted, at most four of its
// connections are open at once; the others wait for one to end.
TEST_F(CoverArtHttpFileServiceTest, AHostGetsAtMostFourConnectionsAtOnce)
{
    // The answers being held back, each as the function that sends it. As long as none is called,
    // the connections stay busy and the limit can be seen.
    std::vector<std::function<void()>> held;
    int open = 0;
    int mostOpen = 0;
    server_.setHandler([&](const LoopbackHttpServer::Request&) {
        // Counts requests that have arrived and are not yet answered, and keeps the highest number
        // seen.
        mostOpen = std::max(mostOpen, ++open);
        Response r = image(kJpeg);
        r.defer = [&](std::function<void()> send) { held.push_back(std::move(send)); };
        return r;
    });
    // With 10 places for loads all six covers are admitted, so what holds two of them back is the
    // limit on connections.
    CoverArtHttpFileService service(policy(), std::make_shared<CoverArtLoadCoordinator>(10, 1));
    int finished = 0;
    std::vector<QCoro::Task<void>> loads;
    for (int i = 0; i < 6; ++i) {
        // The address is taken by value: the caller's string is a temporary that ends before the
        // coroutine does. The service and the counter outlive it and come as references.
        loads.push_back([](CoverArtHttpFileService& service, QString url, int& finished) -> QCoro::Task<void> {
            auto response = co_await service.fetch(url, {});
            co_await response->readImage();
            finished += 1;
        }(service, cover(QStringLiteral("/c"), QStringLiteral("al-%1").arg(i)), finished));
    }
    // Six loads split into four whose requests have arrived and two that wait for a connection.
    ASSERT_TRUE(waitUntil([&] { return held.size() == 4 && service.requestsWaitingForAConnection() == 2; }))
        << "requests sent: " << server_.requests().size();
    // The answer leaves the list and the count before it is sent, because sending frees a
    // connection and the next request may come in and change both.
    const auto answerOne = [&] {
        auto send = std::move(held.front());
        held.erase(held.begin());
        open -= 1;
        send();
    };
    answerOne();
    // One load has ended and one of the waiting two has moved up: four are held again and one
    // still waits.
    ASSERT_TRUE(waitUntil([&] { return finished == 1 && held.size() == 4; }));
    EXPECT_EQ(service.requestsWaitingForAConnection(), 1);
    while (finished < 6) {
        ASSERT_TRUE(waitUntil([&] { return !held.empty(); }));
        answerOne();
        ASSERT_TRUE(waitUntil([&, before = finished] { return finished > before; }));
    }
    // Equality checks both sides: four were really open together, and at no time were there more.
    EXPECT_EQ(mostOpen, 4);
    EXPECT_EQ(server_.requests().size(), 6);
    EXPECT_EQ(service.requestsWaitingForAConnection(), 0);
}

TEST_F(CoverArtHttpFileServiceTest, ValidityFollowsCacheHeadersOnAnInjectedClock)
{
    const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    // The seconds are counted from the fixed clock at 12:00, so an Expires of 13:00 gives 3600 and
    // one of 11:00 gives -3600. Without a usable header the id decides: 120 for "pl-7" and
    // 2592000, which is 30 days, for "al-1". The case with max-age=0 uses "pl-7" to show that 0 is
    // taken as a value and does not fall back to 120. The upper bound is 100 * 365 days, or
    // 3153600000 seconds, too much for 32 bits and therefore written with LL.
    const struct {
        const char* name;
        QList<QPair<QByteArray, QByteArray>> headers;
        QString id;
        qint64 seconds;
    } cases[] = {
        {"max-age", {{"Cache-Control", "public, max-age=60"}}, QStringLiteral("al-1"), 60},
        {"max-age of an hour", {{"Cache-Control", "max-age=3600"}}, QStringLiteral("al-1"), 3600},
        {"max-age of 0 is stale at once", {{"Cache-Control", "no-cache, max-age=0"}}, QStringLiteral("pl-7"), 0},
        {"max-age of two years", {{"Cache-Control", "max-age=63072000"}}, QStringLiteral("al-1"), 63072000},
        {"huge max-age stops at a century", {{"Cache-Control", "max-age=99999999999999999999999"}},
         QStringLiteral("al-1"), 100LL * 365 * 24 * 3600},
        {"expires", {{"Expires", "Sun, 01 Mar 2026 13:00:00 GMT"}}, QStringLiteral("al-1"), 3600},
        {"expires in the past", {{"Expires", "Sun, 01 Mar 2026 11:00:00 GMT"}}, QStringLiteral("al-1"), -3600},
        {"expires in the old form", {{"Expires", "Sunday, 01-Mar-26 13:00:00 GMT"}}, QStringLiteral("al-1"), 3600},
        {"expires in the asctime form", {{"Expires", "Sun Mar  1 13:00:00 2026"}}, QStringLiteral("al-1"), 3600},
        {"expires far ahead stops at a century", {{"Expires", "Fri, 31 Dec 9999 23:59:59 GMT"}},
         QStringLiteral("al-1"), 100LL * 365 * 24 * 3600},
        {"unreadable expires is skipped", {{"Expires", "0"}}, QStringLiteral("pl-7"), 120},
        {"max-age wins over expires",
         {{"Cache-Control", "max-age=60"}, {"Expires", "Sun, 01 Mar 2026 13:00:00 GMT"}}, QStringLiteral("al-1"), 60},
        {"playlist", {}, QStringLiteral("pl-7"), 120},
        {"plain", {}, QStringLiteral("al-1"), 2592000},
    };
    // HTTP dates are English whatever the user's language is.
    const QLocale before;
    // With German as the default, a date parsed by the default locale would fail on its English
    // day and month names. The default is shared by the whole process, so it is put back after the
    // loop.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const auto& c : cases) {
        server_.setHandler([&c](const LoopbackHttpServer::Request&) {
            Response r = image(kJpeg);
            // Added to the content type that image() has set, which the answer still needs to pass
            // as a picture.
            r.headers.append(c.headers);
            return r;
        });
        CoverArtHttpPolicy p = policy();
        p.now = [now] { return now; };
        CoverArtHttpFileService service(p);
        auto response = fetch(service, cover(QStringLiteral("/v"), c.id));
        EXPECT_EQ(now.secsTo(response->validUntil()), c.seconds) << c.name;
        // Reads the picture to its end, so that no case leaves an open answer behind for the next.
        runTask(response->readImage());
    }
    QLocale::setDefault(before);
}

TEST_F(CoverArtHttpFileServiceTest, EdgeCasesOfTheFetchAndOfTheAnswerItGives)
{
    // Says how far the attempt gets and so which checks apply. The first two are bodies read in
    // full, a PNG and a JPEG; the third stops at the response without reading; the rest are kinds
    // of failure.
    enum class Outcome { image, jpeg, response, blocked, fetchFailed, invalid, http };
    const QByteArray xmlFailed =
        R"(<?xml version="1.0"?><subsonic-response status="failed" version="1.16.1"><error code="70" message="gone"/></subsonic-response>)";
    // Fields left empty have a meaning: no server function answers with the JPEG, no address means
    // the server's cover, and no adjustment leaves the policy as it is.
    struct Case {
        const char* name;
        std::function<Response(const LoopbackHttpServer::Request&)> server;
        // The address asked for; the server's cover by default.
        std::function<QString()> url;
        Headers headers;
        std::function<void(CoverArtHttpPolicy&)> adjust;
        Outcome outcome;
        // The reason of an invalid answer, the category of a failed fetch.
        QString reason;
        std::optional<CoverArtFailureCategory> category;
        // -1: Qt may send a request again on a connection closed unanswered.
        int serverRequests;
        QStringList missing;
    };
    // For addresses that must be turned down without a request. Several carry an id, yet no cover
    // may be reported missing for them.
    const auto refusedBeforeAnyRequest = [](const char* name, QString url) {
        return Case{name, {}, [url] { return url; }, {}, {}, Outcome::blocked, {}, {}, 0, {}};
    };
    const QString outside404 = other_.baseUrl().toString() + QStringLiteral("/missing?id=al-5");
    const Case cases[] = {
        {"a declared length of exactly 20 MiB is accepted",
         [](const LoopbackHttpServer::Request&) {
             Response r = image(kJpeg.left(40));
             // The longest length allowed, one byte less than the one refused in the test of the
             // limit. The body never comes in full, so the case ends at the response.
             r.announcedLength = kArtworkByteLimit;
             r.holdOpen = true;
             return r;
         },
         {}, {}, {}, Outcome::response, {}, {}, 1, {}},
        refusedBeforeAnyRequest("qrc:", QStringLiteral("qrc:/art/cover.png?id=al-1")),
        refusedBeforeAnyRequest("data:", QStringLiteral("data:image/png;base64,") + QString::fromLatin1(kPng.toBase64())),
        refusedBeforeAnyRequest("file:", QStringLiteral("file:///etc/hostname?id=al-1")),
        refusedBeforeAnyRequest("no host", QStringLiteral("http:///rest/getCoverArt.view?id=al-1")),
        {"a redirect to qrc: is refused after one request",
         [](const LoopbackHttpServer::Request&) { return redirect("qrc:/x.png"); }, {}, {}, {}, Outcome::blocked, {},
         {}, 1, {}},
        {"a feature the callback gives no verdict on is allowed",
         {}, {}, {{"x-tarlo-artwork-feature", "artworkServerLinked"}},
         [](CoverArtHttpPolicy& p) { p.allowFeatureUri = [](const QUrl&, const QString&) { return std::nullopt; }; },
         Outcome::jpeg, {}, {}, 1, {}},
        {"a feature on a service that judges none is allowed",
         {}, {}, {{"x-tarlo-artwork-feature", "artworkServerLinked"}},
         [](CoverArtHttpPolicy& p) { p.allowFeatureUri = nullptr; }, Outcome::jpeg, {}, {}, 1, {}},
        {"a feature the callback refuses is blocked before any request",
         {}, {}, {{"x-tarlo-artwork-feature", "artworkServerLinked"}},
         [](CoverArtHttpPolicy& p) { p.allowFeatureUri = [](const QUrl&, const QString&) { return false; }; },
         Outcome::blocked, {}, {}, 0, {}},
        {"a 404 of an outside address reports no missing cover",
         {}, [outside404] { return outside404; }, {}, {},
         Outcome::fetchFailed, {}, CoverArtFailureCategory::missingCoverReference, 0, {}},
        {"an XML error document reports the cover missing",
         [xmlFailed](const LoopbackHttpServer::Request&) { return image(xmlFailed, "application/xml"); }, {}, {}, {},
         Outcome::fetchFailed, {}, CoverArtFailureCategory::missingCoverReference, 1, {QStringLiteral("al-1")}},
        {"other XML names its content type",
         [](const LoopbackHttpServer::Request&) { return image("<note>hello</note>", "application/xml"); }, {}, {},
         {}, Outcome::invalid, QStringLiteral("application/xml"), {}, 1, {}},
        {"no content type and no image bytes: nothing reaches the listener",
         [](const LoopbackHttpServer::Request&) { return Response{.body = "plain words, no picture"}; }, {}, {}, {},
         Outcome::invalid, QStringLiteral("non-image payload bytes"), {}, 1, {}},
        {"an empty image answer",
         [](const LoopbackHttpServer::Request&) { return image(QByteArray()); }, {}, {}, {}, Outcome::invalid,
         QStringLiteral("empty body"), {}, 1, {}},
        {"an answer cut off before its head",
         [](const LoopbackHttpServer::Request&) { return Response{.dropConnection = true}; }, {}, {}, {},
         Outcome::http, {}, {}, -1, {}},
        {"a content type that reads like a path",
         [](const LoopbackHttpServer::Request&) { return image(kPng, "image/../../x"); }, {}, {}, {}, Outcome::image,
         {}, {}, 1, {}},
    };
    for (const auto& c : cases) {
        other_.setHandler([](const LoopbackHttpServer::Request&) {
            return Response{.status = 404, .reason = "Not Found"};
        });
        // Set anew for each case, so a case without its own function does not inherit the answer
        // of the one before.
        server_.setHandler(c.server ? c.server : [](const LoopbackHttpServer::Request&) { return image(kJpeg); });
        missing_.clear();
        // The stub's list grows over all cases, so a case is judged by the difference.
        const int before = server_.requests().size();
        CoverArtHttpPolicy p = policy();
        if (c.adjust) {
            c.adjust(p);
        }
        CoverArtHttpFileService service(p);
        const QString url = c.url ? c.url() : cover(QStringLiteral("/edge"));
        std::unique_ptr<CoverArtHttpFileServiceResponse> response;
        std::optional<QByteArray> body;
        std::exception_ptr failure;
        try {
            response = fetch(service, url, c.headers);
            if (c.outcome != Outcome::response) {
                body = runTask(response->readImage());
            }
        } catch (...) {
            // The exception is kept so that it can be looked at twice: for its text, whatever its
            // type is, and then for its type.
            failure = std::current_exception();
        }
        // Gives the failure as the wanted type, or null if there was none or it is of another
        // type. The null pointer passed in only names the type. The result points into the
        // exception that failure keeps alive and must not be used beyond it.
        const auto failedWith = [&]<typename E>(E*) -> const E* {
            try {
                if (failure) {
                    std::rethrow_exception(failure);
                }
            } catch (const E& error) {
                return &error;
            } catch (...) {
            }
            return nullptr;
        };
        // Whatever went wrong, no credential of the signed address is told.
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                for (const char* secret : {"alice", "token", "salt"}) {
                    EXPECT_FALSE(QString::fromUtf8(error.what()).contains(QLatin1String(secret)))
                        << c.name << ": " << error.what();
                }
            }
        }
        switch (c.outcome) {
        case Outcome::image:
            ASSERT_TRUE(body.has_value()) << c.name;
            EXPECT_EQ(*body, kPng) << c.name;
            // The picture is accepted because its bytes are a PNG, but a content type with path
            // parts must not supply the file extension, so that stays empty.
            EXPECT_EQ(response->fileExtension(), QString()) << c.name;
            break;
        case Outcome::jpeg:
            ASSERT_TRUE(body.has_value()) << c.name;
            EXPECT_EQ(*body, kJpeg) << c.name;
            break;
        case Outcome::response:
            ASSERT_TRUE(response != nullptr) << c.name;
            EXPECT_EQ(response->status(), 200) << c.name;
            EXPECT_EQ(response->declaredLength(), kArtworkByteLimit) << c.name;
            break;
        case Outcome::blocked:
            EXPECT_TRUE(failedWith((CoverArtBlockedException*)nullptr)) << c.name;
            break;
        case Outcome::fetchFailed: {
            const auto* error = failedWith((CoverArtFetchException*)nullptr);
            ASSERT_TRUE(error) << c.name;
            EXPECT_EQ(error->category(), *c.category) << c.name;
            break;
        }
        case Outcome::invalid: {
            const auto* error = failedWith((CoverArtInvalidResponseException*)nullptr);
            ASSERT_TRUE(error) << c.name;
            EXPECT_EQ(error->reason(), c.reason) << c.name;
            EXPECT_FALSE(body.has_value()) << c.name;
            break;
        }
        case Outcome::http:
            EXPECT_TRUE(failedWith((CoverArtHttpException*)nullptr)) << c.name;
            break;
        }
        if (c.serverRequests >= 0) {
            EXPECT_EQ(server_.requests().size() - before, c.serverRequests) << c.name;
        }
        EXPECT_EQ(missing_, c.missing) << c.name;
        // The response has to go before the slots are counted: in the case that does not read the
        // body, it still holds one.
        response.reset();
        EXPECT_EQ(service.loadCoordinator().activeCount(), 0) << c.name;
    }
}

TEST_F(CoverArtHttpFileServiceTest, AfterARedirectToAnotherHostOnlyTheSigningTravelsOn)
{
    // The other stub is a second address of the user's server: the hop is
    // signed again, but the caller's validators stay behind.
    const quint16 otherPort = other_.port();
    CoverArtHttpPolicy p = policy();
    // Keeps the original signing for the first stub; the new function adds only the second
    // address.
    const auto signServer = p.rewriteRequest;
    p.rewriteRequest = [signServer, otherPort, this](const QUrl& url) {
        if (url.port() != otherPort) {
            return signServer(url);
        }
        QUrl signed_ = url;
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("u"), QStringLiteral("alice"));
        query.addQueryItem(QStringLiteral("t"), QStringLiteral("token%1").arg(++signings_));
        signed_.setQuery(query);
        return signed_;
    };
    // Carries no login, so the user and token found on the hop can come only from the signing
    // there.
    const QByteArray elsewhere = other_.baseUrl().toEncoded() + "/rest/getCoverArt.view?id=al-1";
    server_.setHandler([elsewhere](const LoopbackHttpServer::Request&) { return redirect(elsewhere); });
    CoverArtHttpFileService service(p);
    auto response = fetch(service, cover(QStringLiteral("/hop")), {{"If-None-Match", "\"v1\""}, {"X-Extra", "1"}});
    EXPECT_EQ(runTask(response->readImage()), kJpeg);
    ASSERT_EQ(other_.requests().size(), 1);
    const auto& hop = other_.requests()[0];
    EXPECT_FALSE(hop.headers.contains("if-none-match"));
    EXPECT_FALSE(hop.headers.contains("x-extra"));
    EXPECT_EQ(hop.queryValue(QStringLiteral("u")), QStringLiteral("alice"));
    EXPECT_TRUE(hop.hasQueryKey(QStringLiteral("t")));
    // The extra header did reach the first server, which shows that it was left out at the hop.
    EXPECT_EQ(server_.requests()[0].headers.value("x-extra"), "1");
}

// An https stub on 127.0.0.1 with a certificate of a test CA made for the
// test; the CA is trusted for the test's duration only.
class TlsStub {
public:
    // Makes a CA and a server certificate with the openssl tool, sets up the server and then adds
    // the CA to the trusted ones. Returns false when a step fails, with what openssl wrote to its
    // error output, and the caller skips its test.
    bool start(QString* error)
    {
        const auto openssl = [&](const QStringList& arguments) {
            QProcess process;
            process.setWorkingDirectory(dir_.path());
            process.start(QStringLiteral("openssl"), arguments);
            // waitForFinished() is also false when the program could not be started, so a machine
            // without openssl ends up here too.
            if (!process.waitForFinished(60000) || process.exitCode() != 0) {
                *error = QString::fromLocal8Bit(process.readAllStandardError());
                return false;
            }
            return true;
        };
        const QString ext = dir_.filePath(QStringLiteral("ext.cnf"));
        {
            // The block closes the file, so its content is on disk when openssl reads it.
            QFile file(ext);
            file.open(QIODevice::WriteOnly);
            file.write("subjectAltName=IP:127.0.0.1\n");
        }
        // The order matters: signing the server's certificate needs the CA's key and the request
        // made by the two commands before. A failed one stops the chain. The keys have no
        // passphrase, so they can be loaded without asking.
        if (!openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                      "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Tarlo Test CA"})
            || !openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                         "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"})
            || !openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                         "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", ext})) {
            return false;
        }
        const auto read = [&](const char* name) {
            QFile file(dir_.filePath(QString::fromLatin1(name)));
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        };
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(read("server.pem")));
        tls.setPrivateKey(QSslKey(read("server.key"), QSsl::Ec));
        server_.setSslConfiguration(tls);
        // QSslServer queues a socket once its handshake is done and then sends this signal, so the
        // sockets taken here are ready for plain reads and writes.
        QObject::connect(&server_, &QSslServer::pendingConnectionAvailable, &server_, [this] {
            while (auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection())) {
                QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
                    buffer_ += socket->readAll();
                    // A request head may come in several pieces; the answer waits for the blank
                    // line that ends it. The buffer is one for all connections, so requests must
                    // come one after another.
                    if (!buffer_.contains("\r\n\r\n")) {
                        return;
                    }
                    buffer_.clear();
                    ++requests_;
                    socket->write(answer_);
                    // Closes only after the written answer has gone out.
                    socket->disconnectFromHost();
                });
            }
        });
        // The default configuration belongs to the whole process. It is saved before the CA is
        // added, so the destructor can put back the one without it.
        before_ = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = before_;
        trusting.addCaCertificates(QSslCertificate::fromData(read("ca.pem")));
        QSslConfiguration::setDefaultConfiguration(trusting);
        // Set only once before_ holds a real configuration. If start() fails earlier, the
        // destructor must leave the default alone, as before_ is still empty.
        restore_ = true;
        return server_.listen(QHostAddress::LocalHost);
    }
    ~TlsStub()
    {
        if (restore_) {
            QSslConfiguration::setDefaultConfiguration(before_);
        }
    }
    // Has a usable port only after start() has succeeded, since the system picks the port when the
    // server begins to listen.
    QString url(const QString& path) const
    {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    void setAnswer(QByteArray answer) { answer_ = std::move(answer); }
    int requests() const { return requests_; }

private:
    QTemporaryDir dir_;
    QSslServer server_;
    QByteArray buffer_;
    QByteArray answer_;
    int requests_ = 0;
    QSslConfiguration before_;
    bool restore_ = false;
};

TEST_F(CoverArtHttpFileServiceTest, AnHttpsCoverIsNeverRedirectedDownToHttp)
{
    // Declared before the service, so the added trust and the server are still there when the
    // service is destroyed.
    TlsStub tls;
    QString error;
    // Without TLS support start() is not called at all, and the reason printed stays empty.
    if (!QSslSocket::supportsSsl() || !tls.start(&error)) {
        GTEST_SKIP() << "no TLS test server: " << error.toStdString();
    }
    IntegrationCallRecorder recorder;
    CoverArtHttpPolicy p = policy();
    p.callRecorder = [&recorder] { return &recorder; };
    CoverArtHttpFileService service(p);
    // A plain success first: it shows that the certificate is accepted, so the refusal further
    // down cannot be a failed handshake. The length is taken from the body, as the answer is
    // written by hand.
    tls.setAnswer("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: "
                  + QByteArray::number(kJpeg.size()) + "\r\nConnection: close\r\n\r\n" + kJpeg);
    auto response = fetch(service, tls.url(QStringLiteral("/cover?id=al-1")));
    EXPECT_EQ(runTask(response->readImage()), kJpeg) << "the test CA is trusted";

    const QByteArray down = server_.baseUrl().toEncoded() + "/cover?id=al-1";
    tls.setAnswer("HTTP/1.1 302 Found\r\nLocation: " + down + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    const int before = server_.requests().size();
    try {
        fetch(service, tls.url(QStringLiteral("/cover?id=al-1")));
        FAIL() << "followed down to http";
    } catch (const CoverArtHttpException& refused) {
        EXPECT_STREQ(refused.what(), "Cover art HTTPS downgrade refused");
    }
    // No request reached the http stub, so the hop was refused before anything was sent in the
    // clear.
    EXPECT_EQ(server_.requests().size(), before);
    // One for the picture and one for the redirect; the refusal did not lead to another attempt.
    EXPECT_EQ(tls.requests(), 2);
    // The refused hop was a redirect already accepted: one record, ok.
    const auto calls = recorder.recentCalls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].outcome, IntegrationCallOutcome::ok);
    EXPECT_EQ(calls[1].outcome, IntegrationCallOutcome::ok);
}

} // namespace
} // namespace tarlo
