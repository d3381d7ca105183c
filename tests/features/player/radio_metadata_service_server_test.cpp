/*
 * Runs the radio metadata service against a loopback HTTP server and a fake deck, and checks where
 * the shown title comes from. The service polls the station's now-playing address, and what it
 * reports lands in the fixture's list of updates; polled answers arrive there without the replace
 * flag, stream titles with it. Polling slows when the title stays the same and gives way to the
 * deck's ICY title when the station never answers usefully. Each test sets the server's handler
 * first, then builds the service and starts it, since the first request follows the start.
 */
#include "features/integrations/integration_test_support.h"
#include "features/player/data/playback_deck.h"
#include "features/player/data/radio_metadata_service.h"
#include "features/player/playback_engine_fixture.h"

#include <QElapsedTimer>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// A deck whose stream carries an ICY title.
class IcyDeck : public FakeDeck {
public:
    // The deck gets a plan of its own, so no planned failure or recorded call is shared with
    // another deck.
    IcyDeck()
        : FakeDeck(std::make_shared<DeckPlan>())
    {
    }
    const PlaybackEvent& playbackEvent() const override { return icyEvent_; }
    void setStreamTitle(const std::optional<QString>& title)
    {
        // The event is stored before the signal goes out, so a listener that reads playbackEvent()
        // during the signal sees the same title as the one it was handed.
        IcyMetadata icy;
        icy.info = IcyInfoMessage{title, std::nullopt};
        icyEvent_.icyMetadata = icy;
        emit playbackEventChanged(icyEvent_);
    }

private:
    PlaybackEvent icyEvent_;
};

// One call of the service's update callback, kept as given: an empty optional means the service
// passed no value, which differs from an empty string.
struct NowPlaying {
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> art;
    bool replace = false;
};

QByteArray answer(const QString& title)
{
    // The title goes into the JSON text as it is, so a test title must hold no quote or backslash,
    // or the body stops being valid JSON.
    return QStringLiteral(R"({"now_playing":{"song":{"title":"%1","artist":"A","art":"http://127.0.0.1/a.jpg"}}})")
        .arg(title)
        .toUtf8();
}

// Runs the event loop for the whole span with no condition to end it early. It serves checks that
// something does not happen, and lets leftover events of a disposed service run out before the
// next case counts requests.
void pump(std::chrono::milliseconds span)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < span.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

class RadioMetadataServiceTest : public ::testing::Test {
protected:
    // Builds the service but does not start it. Tests hold it as a local, so it is destroyed
    // before the fixture's deck, server and update list, which it reaches through a plain pointer
    // and captured this.
    std::unique_ptr<RadioMetadataService> make(std::chrono::milliseconds receiveTimeout = 10s,
                                               std::chrono::milliseconds deadInterval = 1000ms)
    {
        RadioMetadataServiceInputs in{
            .updateNowPlaying = [this](auto title, auto artist, auto art, bool replace) {
                updates_ << NowPlaying{title, artist, art, replace};
            },
            .allowed = [this] { return allowed_; },
        };
        in.player = &deck_;
        auto options = RadioMetadataService::httpOptions();
        options.receiveTimeout = receiveTimeout;
        in.http = harness_.client(IntegrationService::radioMetadata, server_.baseUrl(), options);
        // A tenth of a second keeps the tests short; the dead-stream period defaults to ten times
        // as long, so the two can be told apart in pollPeriod().
        in.pollInterval = 100ms;
        in.deadStreamInterval = deadInterval;
        return std::make_unique<RadioMetadataService>(std::move(in));
    }

    IntegrationHarness harness_;
    // The server's callback looks handler_ up at each request rather than copying it, so a test
    // can swap the answer at any time, even between polls.
    LoopbackHttpServer server_{[this](const LoopbackHttpServer::Request& r) { return handler_(r); }};
    std::function<LoopbackHttpServer::Response(const LoopbackHttpServer::Request&)> handler_ =
        [](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response::json(answer("Song")); };
    IcyDeck deck_;
    bool allowed_ = true;
    QList<NowPlaying> updates_;
};

TEST_F(RadioMetadataServiceTest, A500ThenATimeOutSwitchesToTheStreamTitleForGood)
{
    int calls = 0;
    handler_ = [&](const LoopbackHttpServer::Request&) {
        // The count goes up while the status is chosen, so the first request gets 500 at once, and
        // later ones get 200 but 1500 ms late, well past the 300 ms receive time-out.
        LoopbackHttpServer::Response r = LoopbackHttpServer::Response::json("{}", ++calls == 1 ? 500 : 200);
        if (calls >= 2) {
            r.delayMs = 1500;
        }
        return r;
    };
    // The title is announced before the service exists, so the signal is missed and the service
    // has to read it from the deck's current event when it switches over.
    deck_.setStreamTitle(QStringLiteral("Artist X - Title Y"));
    auto service = make(300ms);
    service->start(server_.baseUrl().toString(), QStringLiteral("st"), QStringLiteral("radio"));
    ASSERT_TRUE(waitUntil([&] { return service->gaveUp(); }, 5s));
    EXPECT_EQ(service->source(), RadioMetadataSource::icy);
    ASSERT_FALSE(updates_.isEmpty());
    EXPECT_EQ(updates_.last().title, QStringLiteral("Title Y"));
    EXPECT_EQ(updates_.last().artist, QStringLiteral("Artist X"));
    EXPECT_TRUE(updates_.last().replace);
    const int sent = int(server_.requests().size());
    // Forbidding and allowing again is the policy change that might start polling anew. The 500 ms
    // that follow would fit five polls of 100 ms, so an unchanged request count shows that giving
    // up is final.
    allowed_ = false;
    service->reevaluate();
    allowed_ = true;
    service->reevaluate();
    pump(500ms);
    EXPECT_EQ(int(server_.requests().size()), sent) << "a policy change does not restart polling";
    EXPECT_FALSE(service->pollPeriod());
}

TEST_F(RadioMetadataServiceTest, SixEqualTitlesSlowPollingAndAChangedTitleRestoresIt)
{
    QString title = QStringLiteral("Same");
    // The title is captured by reference, so the assignment further down changes the very next
    // answer without a new handler.
    handler_ = [&](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response::json(answer(title)); };
    auto service = make();
    service->start(server_.baseUrl().toString(), QStringLiteral("st"), QStringLiteral("radio"));
    ASSERT_TRUE(waitUntil([&] { return server_.requests().size() >= 6; }, 5s));
    // The server has seen the sixth request before the service has handled its answer, so the dead
    // state needs a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return service->deadStream(); }, 2s));
    EXPECT_EQ(service->pollPeriod(), 1000ms);
    EXPECT_EQ(service->source(), RadioMetadataSource::azuracast);
    EXPECT_EQ(updates_.last().title, QStringLiteral("Same"));
    EXPECT_EQ(updates_.last().art, QStringLiteral("http://127.0.0.1/a.jpg"));
    EXPECT_FALSE(updates_.last().replace);
    title = QStringLiteral("Other");
    // Polling runs at 1000 ms by now, so the new title may take a full second to be fetched; 3 s
    // leaves room for that.
    ASSERT_TRUE(waitUntil([&] { return !service->deadStream(); }, 3s));
    EXPECT_EQ(service->pollPeriod(), 100ms);
}

// A station that sends no title at all repeats its (missing) title like any
// other: the first answer is its first sighting, and the sixth is dead.
TEST_F(RadioMetadataServiceTest, AStationWithoutTitlesIsDeadAfterSixPollsLikeAnyOther)
{
    for (const QByteArray& body : {QByteArray(R"({"now_playing":{"song":{"artist":"A"}}})"),
                                   QByteArray(R"({"now_playing":{"song":{"title":"Same","artist":"A"}}})")}) {
        SCOPED_TRACE(body.toStdString());
        handler_ = [body](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response::json(body); };
        // The server's request list grows over both cases, so each case counts from where the last
        // one ended.
        const int before = int(server_.requests().size());
        // Slowed polling waits long: no poll follows the one that found it dead.
        auto service = make(10s, 600s);
        service->start(server_.baseUrl().toString(), QStringLiteral("st"), QStringLiteral("radio"));
        int polls = 0;
        ASSERT_TRUE(waitUntil([&] {
            polls = int(server_.requests().size()) - before;
            // Going past eight polls ends the wait early, so a service that never finds the
            // station dead fails on the checks below.
            return service->deadStream() || polls > 8;
        }, 5s));
        EXPECT_TRUE(service->deadStream());
        EXPECT_EQ(polls, 6);
        service->dispose();
        pump(50ms);
    }
}

TEST_F(RadioMetadataServiceTest, AfterOneSuccessFailuresKeepPolling)
{
    int calls = 0;
    handler_ = [&](const LoopbackHttpServer::Request&) {
        return ++calls == 1 ? LoopbackHttpServer::Response::json(answer("Song"))
                            : LoopbackHttpServer::Response::json("{}", 500);
    };
    auto service = make();
    service->start(server_.baseUrl().toString(), QStringLiteral("st"), QStringLiteral("radio"));
    // Six calls are one success and five 500 answers. Without the success the service would give
    // up, as the test with a 500 and a time-out shows.
    ASSERT_TRUE(waitUntil([&] { return calls >= 6; }, 5s));
    EXPECT_FALSE(service->gaveUp());
    EXPECT_EQ(service->pollPeriod(), 100ms);
}

TEST_F(RadioMetadataServiceTest, AnAnswerWithoutNowPlayingOfAnotherShapeOrAboveOneMebibyteIsAFailure)
{
    // The padded body is 1100 * 1024 = 1,126,400 bytes, above the 1,048,576 of one mebibyte. It is
    // valid JSON too, but lacks now_playing, like the first body.
    for (const QByteArray& body : {QByteArray(R"({"station":{}})"), QByteArray(R"({"now_playing":{}})"),
                                   QByteArray("{\"pad\":\"") + QByteArray(1100 * 1024, 'x') + "\"}",
                                   // Another shape than the one read.
                                   QByteArray("not json"), QByteArray("[1]"), QByteArray(R"({"now_playing":"x"})"),
                                   QByteArray(R"({"now_playing":{"song":[]}})"),
                                   QByteArray(R"({"now_playing":{"song":{"title":5,"artist":"A"}}})"),
                                   QByteArray(R"({"now_playing":{"song":{"title":"T","art":{}}}})")}) {
        handler_ = [body](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response::json(body); };
        updates_.clear();
        auto service = make();
        service->start(server_.baseUrl().toString(), QStringLiteral("st"), QStringLiteral("radio"));
        ASSERT_TRUE(waitUntil([&] { return service->gaveUp(); }, 5s)) << body.left(40).toStdString();
        // Polled answers are reported with replace false, so an update without the flag would mean
        // that part of a malformed body had been shown.
        for (const auto& u : updates_) {
            EXPECT_TRUE(u.replace) << "only stream titles were shown";
        }
        service->dispose();
    }
}

TEST_F(RadioMetadataServiceTest, TheShortNameIsOneEncodedPathSegment)
{
    // The first base ends in a slash, yet the target has a single one before "api". In the second,
    // "/", "?", "=" and "#" are escaped while the dots stay, so the name can neither leave its
    // segment nor begin a query or fragment.
    const struct {
        QString base;
        QString shortName;
        QByteArray target;
    } cases[] = {
        {server_.baseUrl().toString() + QStringLiteral("/"), QStringLiteral("radio"), "/api/nowplaying/radio"},
        {server_.baseUrl().toString(), QStringLiteral("../admin?x=1#y"), "/api/nowplaying/..%2Fadmin%3Fx%3D1%23y"},
        {server_.baseUrl().toString(), QStringLiteral("a b/c"), "/api/nowplaying/a%20b%2Fc"},
    };
    for (const auto& c : cases) {
        const int before = int(server_.requests().size());
        auto service = make();
        service->start(c.base, QStringLiteral("st"), c.shortName);
        ASSERT_TRUE(waitUntil([&] { return server_.requests().size() > before; }, 3s));
        // Indexes count from 0, so the entry at the old size is the first request of this case.
        EXPECT_EQ(server_.requests()[before].target, c.target) << c.shortName.toStdString();
        service->dispose();
        pump(50ms);
    }
    // "." and ".." are no segment of their own: no request at all.
    const int before = int(server_.requests().size());
    auto service = make();
    service->start(server_.baseUrl().toString(), QStringLiteral("st"), QStringLiteral(".."));
    // 300 ms covers three poll intervals, so a request that merely came late would be seen as
    // well.
    pump(300ms);
    EXPECT_EQ(int(server_.requests().size()), before);
}

TEST_F(RadioMetadataServiceTest, StreamTitlesAreSplitAtTheFirstSpacedHyphen)
{
    // Spaces at the ends go before the split: " - Song" becomes "- Song", which has no hyphen with
    // a space on both sides, so all of it is the title. A blank title leaves no source, but still
    // sends an update that clears what was shown.
    const struct {
        std::optional<QString> icy;
        std::optional<QString> title;
        std::optional<QString> artist;
        RadioMetadataSource source;
    } cases[] = {
        {QStringLiteral("  Band - Song - Live "), QStringLiteral("Song - Live"), QStringLiteral("Band"),
         RadioMetadataSource::icy},
        {QStringLiteral(" - Song"), QStringLiteral("- Song"), std::nullopt, RadioMetadataSource::icy},
        {QStringLiteral("Just a title"), QStringLiteral("Just a title"), std::nullopt, RadioMetadataSource::icy},
        {QStringLiteral("   "), std::nullopt, std::nullopt, RadioMetadataSource::none},
    };
    // No AzuraCast address: the stream title is used at once.
    auto service = make();
    service->start(std::nullopt, QStringLiteral("st"), std::nullopt);
    for (const auto& c : cases) {
        deck_.setStreamTitle(c.icy);
        ASSERT_FALSE(updates_.isEmpty());
        EXPECT_EQ(updates_.last().title, c.title) << c.icy.value_or(QString()).toStdString();
        EXPECT_EQ(updates_.last().artist, c.artist);
        EXPECT_TRUE(updates_.last().replace);
        EXPECT_EQ(service->source(), c.source);
    }
    EXPECT_TRUE(server_.requests().isEmpty());
}

TEST(AzuraCastStationTest, TheStreamAddressNamesServerAndShortName)
{
    // The name is the segment after "listen" or "hls", and "listen" wins when both occur, so the
    // third address gives "y" and not "x". A port stays part of the server; a missing name or a
    // scheme other than HTTP(S) gives no station.
    const struct {
        const char* url;
        std::optional<AzuraCastStation> station;
    } cases[] = {
        {"https://radio.example/listen/jazz/radio.mp3", AzuraCastStation{"https://radio.example", "jazz"}},
        {"http://radio.example:8000/hls/rock/live.m3u8", AzuraCastStation{"http://radio.example:8000", "rock"}},
        {"https://radio.example/hls/x/listen/y", AzuraCastStation{"https://radio.example", "y"}},
        {"https://radio.example/stream/jazz", std::nullopt},
        {"https://radio.example/listen", std::nullopt},
        {"ftp://radio.example/listen/jazz", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(azuraCastStationOf(QString::fromLatin1(c.url)), c.station) << c.url;
    }
}

} // namespace
} // namespace tarlo
