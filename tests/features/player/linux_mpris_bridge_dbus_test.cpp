// The MPRIS bridge on a private session bus, driven by the desktop's own
// clients (playerctl, gdbus, dbus-send, dbus-monitor), over the engine on
// fake decks.
#include "mpris_dbus_fixture.h"
#include "features/player/tarlo_audio_handler_test_access.h"

#include "common/app_logger.h"
#include "features/cover_art/data/cover_art_http_file_service.h"
#include "features/player/data/playback_art_cache.h"
#include "support/loopback_http_server.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// Each playerctl call is a client process of its own, and the bridge answers a call before the
// engine has run it. So settleEngine follows the commands before the result is read. Results are
// checked on two sides: what the client prints, and what the deck or the engine's snapshot holds.
TEST_F(LinuxMprisBridgeTest, PlayerctlControlsTheEngineAndReadsItsState)
{
    auto& handler = startWithBridge();
    EXPECT_EQ(bridge_->requestedName(), QString::fromLatin1(kMprisServiceName));
    // The first id is ab-12.x and the next one is s1; the track checks below depend on that order.
    const auto ids = addTaggedSongs();
    drive(handler.replaceQueue(ids, {}));
    settleEngine();

    EXPECT_EQ(playerctl({QStringLiteral("status")}).out, QStringLiteral("Playing"));
    // playerctl reads metadata only from a player that offers Play: a playing
    // one offers it too.
    const auto metadata = playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                                     QStringLiteral("{{mpris:trackid}}|{{xesam:title}}|{{xesam:artist}}|"
                                                    "{{xesam:album}}|{{mpris:length}}")});
    // A D-Bus object path element may hold only letters, digits and underscores, so the id ab-12.x
    // becomes ab_12_x while the title keeps its characters. The length is in microseconds: 180 s
    // gives 180000000.
    EXPECT_EQ(metadata.out,
              QStringLiteral("'/org/mpris/MediaPlayer2/Track/ab_12_x'|Song ab-12.x|The Artist|The Album|180000000"))
        << metadata.out.toStdString() << metadata.err.toStdString();
    playerctl({QStringLiteral("pause")});
    settleEngine();
    // Read from the deck, not from the bus: a bridge that changed its status without pausing the
    // sound would fail here.
    EXPECT_FALSE(engineDeck().playing());
    EXPECT_EQ(playerctl({QStringLiteral("status")}).out, QStringLiteral("Paused"));
    playerctl({QStringLiteral("play-pause")});
    settleEngine();
    EXPECT_TRUE(engineDeck().playing());

    playerctl({QStringLiteral("next")});
    settleEngine();
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, QStringLiteral("s1"));
    // gdbus prints the whole dictionary, and the quotes belong to the searched text, so one match
    // means that the new song's title stands there once as a complete value.
    EXPECT_EQ(gdbusCall(QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                        {QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Metadata")})
                  .out.count(QStringLiteral("'Song s1'")),
              1);

    // The position stream moves on while the snapshot keeps its older value:
    // Get Position and a relative seek both use the stream's value.
    engineDeck().reportPosition(42s);
    // The bus carries microseconds and playerctl prints seconds, so the check allows anything from
    // 41.5 to 42.5.
    EXPECT_NEAR(playerctl({QStringLiteral("position")}).out.toDouble(), 42.0, 0.5);
    playerctl({QStringLiteral("position"), QStringLiteral("10+")});
    settleEngine();
    // 42 s from the stream plus the offset of 10 s. A seek counted from the snapshot's older
    // position would land somewhere else.
    EXPECT_EQ(engineDeck().position(), Micros(52s));
    // An absolute position goes through SetPosition with the current track id.
    playerctl({QStringLiteral("position"), QStringLiteral("30")});
    settleEngine();
    EXPECT_EQ(engineDeck().position(), Micros(30s));
    playerctl({QStringLiteral("previous")});
    settleEngine();
    // 30 s in: previous restarts the song.
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, QStringLiteral("s1"));
    EXPECT_EQ(engineDeck().position(), Micros(0));

    playerctl({QStringLiteral("loop"), QStringLiteral("Playlist")});
    playerctl({QStringLiteral("shuffle"), QStringLiteral("On")});
    settleEngine();
    // Playlist is the MPRIS word for repeating the whole queue, and the boolean Shuffle stands for
    // the engine's mode all.
    EXPECT_EQ(handler.playbackSnapshot().repeatMode, RepeatModeValue::all);
    EXPECT_EQ(handler.playbackSnapshot().shuffleMode, ShuffleModeValue::all);
    // Reads the mode back through the bus, which checks the mapping from the engine's value to the
    // MPRIS word as well.
    EXPECT_EQ(playerctl({QStringLiteral("loop")}).out, QStringLiteral("Playlist"));

    // Stop while playing, as playerctl sends it.
    EXPECT_EQ(playerctl({QStringLiteral("stop")}).exitCode, 0);
    settleEngine();
    EXPECT_FALSE(engineDeck().playing());
}

// Follows one cover from the song row to the desktop: the resolver turns the row's cover id into a
// signed URL, the cache fetches it from the loopback server, and the metadata then carries a file
// URL for the stored copy. The hooks and the row are set before startWithBridge, and the song is
// queued last.
TEST_F(LinuxMprisBridgeTest, TheArtUrlIsALocalCopyOfTheSignedCover)
{
    // 16 bytes from the hex text and 200 filler bytes, 216 in all. The whole body is compared at
    // the end, so a copy cut short would show.
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray(200, 'p');
    LoopbackHttpServer server([png](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{.headers = {{"Content-Type", "image/png"}}, .body = png};
    });
    CoverArtHttpPolicy policy;
    // The server listens on this machine's loopback address; accepting each address keeps the
    // policy's address check from stopping the download.
    policy.allowAddress = [](const QUrl&) { return true; };
    QTemporaryDir root;
    // The directory is declared before the cache, so it is destroyed after it and the cache's
    // files have a home for as long as the cache lives. Images and key share that one directory.
    PlaybackArtCache cache({.fileService = std::make_shared<CoverArtHttpFileService>(policy),
                            .cacheDirectory = [dir = root.path()] { return dir; },
                            .keyDirectory = [dir = root.path()] { return dir; }});
    // The u, t and s values play the part of a login. They must reach the server but not the
    // published address, and both are checked below. The function holds a reference to the local
    // server, so it must not be called after this test's body.
    resolver_.artFor = [&server](const SongsTableData& row) -> std::optional<QUrl> {
        QUrl url = server.baseUrl();
        url.setPath(QStringLiteral("/rest/getCoverArt.view"));
        url.setQuery(QStringLiteral("id=") + row.coverArt.value_or(QString()) + QStringLiteral("&u=me&t=tok&s=salt"));
        return url;
    };
    // The engine gets a plain pointer to a local object. That is why the test disposes the engine
    // itself at its end instead of leaving it to the fixture, which runs after the locals are
    // gone.
    adjustInputs_ = [&cache](TarloAudioHandlerInputs& in) { in.artCache = &cache; };
    // The cover_art value is what the resolver above puts into the id part of the URL.
    runTask(db_->write([](Connection& c) {
        executeStatement(c, QStringLiteral("INSERT INTO songs (id, title, duration, cover_art) VALUES (?, ?, 180, ?)"),
                         {QStringLiteral("art-1"), QStringLiteral("Art"), QStringLiteral("cover-art-1")});
        return 0;
    }));
    auto& handler = startWithBridge();
    drive(handler.replaceQueue({QStringLiteral("art-1")}, {}));

    ToolResult art;
    // The cover arrives some time after the song starts, so early reads may find no art address.
    // Each round starts a new playerctl, and the last answer stays in art for the checks and for
    // the failure text.
    ASSERT_TRUE(waitUntil(
        [&] {
            art = playerctl({QStringLiteral("metadata"), QStringLiteral("mpris:artUrl")});
            return art.out.startsWith(QStringLiteral("file://"));
        },
        30s))
        << art.out.toStdString() << art.err.toStdString();
    // Taken through QUrl and toLocalFile, the way a desktop client would open the address, so
    // wrong escaping of the path would make the open fail.
    const QUrl published(art.out);
    QFile file(published.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << art.out.toStdString();
    EXPECT_EQ(file.readAll(), png);
    EXPECT_TRUE(published.query().isEmpty()) << "no login in what the desktop sees";
    // The repeated metadata reads above must not cause further downloads: one cover, one request.
    ASSERT_EQ(server.requests().size(), 1);
    // Shows that the fetch did use the signed address. Without this, the empty query above could
    // also come from a URL that never had a login.
    EXPECT_EQ(server.requests()[0].queryValue(QStringLiteral("t")), QStringLiteral("tok"));
    // The cache goes before the fixture's tear-down.
    runTask(linux_->dispose(), 10s);
    linux_.reset();
}

// Sends malformed or unsupported calls one by one and expects a precise D-Bus error name for each,
// then checks the calls that must succeed although they change nothing. The last part fixes the
// order and the types in which properties and introspection data come out.
TEST_F(LinuxMprisBridgeTest, PropertiesAndArgumentsGetTheExactErrors)
{
    auto& handler = startWithBridge();
    drive(handler.replaceQueue(addTaggedSongs(), {}));
    settleEngine();
    // Used both as the interface name in property calls and as the prefix of method names, as in
    // player + ".Seek".
    const QString player = QStringLiteral("org.mpris.MediaPlayer2.Player");

    // One refused call: method is the interface and member joined by a dot, args are in
    // dbus-send's type:value notation, and error is the D-Bus error name looked for in the tool's
    // error output.
    struct ErrorCase {
        const char* name;
        QString method;
        QStringList args;
        const char* error;
    };
    // The error depends on what is wrong. A property that cannot be read or set under that name
    // gives UnknownProperty, also when it exists but is read-only. A wrong number or type of
    // arguments gives InvalidArgs. An unknown member of a known interface gives UnknownMethod, and
    // an interface the object does not have gives UnknownInterface.
    const ErrorCase cases[] = {
        {"Set of a read-only property", QStringLiteral("org.freedesktop.DBus.Properties.Set"),
         {QStringLiteral("string:") + player, QStringLiteral("string:PlaybackStatus"), QStringLiteral("variant:string:Playing")},
         "org.freedesktop.DBus.Error.UnknownProperty"},
        {"Set on the root interface", QStringLiteral("org.freedesktop.DBus.Properties.Set"),
         {QStringLiteral("string:org.mpris.MediaPlayer2"), QStringLiteral("string:Identity"), QStringLiteral("variant:string:x")},
         "org.freedesktop.DBus.Error.UnknownProperty"},
        {"Set with a variant of the wrong type", QStringLiteral("org.freedesktop.DBus.Properties.Set"),
         {QStringLiteral("string:") + player, QStringLiteral("string:LoopStatus"), QStringLiteral("variant:int32:3")},
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {"Seek with a string", player + QStringLiteral(".Seek"), {QStringLiteral("string:abc")},
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {"SetPosition without a track id", player + QStringLiteral(".SetPosition"), {QStringLiteral("int64:5")},
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {"Get of an unknown property", QStringLiteral("org.freedesktop.DBus.Properties.Get"),
         {QStringLiteral("string:") + player, QStringLiteral("string:Nope")}, "org.freedesktop.DBus.Error.UnknownProperty"},
        {"Get with one argument", QStringLiteral("org.freedesktop.DBus.Properties.Get"), {QStringLiteral("string:") + player},
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {"an unknown Player method", player + QStringLiteral(".Shout"), {}, "org.freedesktop.DBus.Error.UnknownMethod"},
        {"an unknown interface", QStringLiteral("com.example.Other.Play"), {}, "org.freedesktop.DBus.Error.UnknownInterface"},
        {"Introspect with an argument", QStringLiteral("org.freedesktop.DBus.Introspectable.Introspect"),
         {QStringLiteral("string:x")}, "org.freedesktop.DBus.Error.InvalidArgs"},
    };
    for (const auto& c : cases) {
        const auto r = dbusSend(c.method, c.args);
        // EXPECT rather than ASSERT, so one wrong answer does not hide the cases after it; the
        // case's name is in the message.
        EXPECT_NE(r.exitCode, 0) << c.name;
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.error))) << c.name << ": " << r.err.toStdString();
    }
    EXPECT_EQ(engineDeck().position(), Micros(0)) << "a refused Seek must not move the deck";

    // GetAll on an unknown interface is no error, unlike Get on an unknown property: the answer is
    // an empty dictionary. gdbus writes its type in front because an empty one has no entries to
    // show it.
    EXPECT_EQ(gdbusCall(QStringLiteral("org.freedesktop.DBus.Properties.GetAll"), {QStringLiteral("com.example.Nope")}).out,
              QStringLiteral("(@a{sv} {},)"));
    EXPECT_EQ(gdbusCall(QStringLiteral("org.freedesktop.DBus.Peer.Ping")).out, QStringLiteral("()"));
    // Raise and OpenUri must be answered with success, since clients may call them on a player;
    // the check looks at the exit code alone.
    EXPECT_EQ(gdbusCall(QStringLiteral("org.mpris.MediaPlayer2.Raise")).exitCode, 0);
    EXPECT_EQ(gdbusCall(QStringLiteral("org.mpris.MediaPlayer2.Player.OpenUri"), {QStringLiteral("file:///x.flac")}).exitCode, 0);

    // Volume is accepted and stays 1.0.
    EXPECT_EQ(dbusSend(QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                       {QStringLiteral("string:") + player, QStringLiteral("string:Volume"), QStringLiteral("variant:double:0.2")})
                  .exitCode,
              0);
    // The 0.2 set above left no trace. In gdbus's text the outer brackets are the reply tuple, its
    // comma marks a single element, and the angle brackets mark a variant.
    EXPECT_EQ(gdbusCall(QStringLiteral("org.freedesktop.DBus.Properties.Get"), {player, QStringLiteral("Volume")}).out,
              QStringLiteral("(<1.0>,)"));

    // GetAll lists the table in order; the metadata keeps its order and types.
    const QString all = gdbusCall(QStringLiteral("org.freedesktop.DBus.Properties.GetAll"), {player}).out;
    // The quotes are part of each name: without the opening one, Rate would also be found inside
    // MinimumRate and MaximumRate.
    const QStringList order{QStringLiteral("'PlaybackStatus'"), QStringLiteral("'LoopStatus'"), QStringLiteral("'Rate'"),
                            QStringLiteral("'Shuffle'"),        QStringLiteral("'Metadata'"),   QStringLiteral("'Volume'"),
                            QStringLiteral("'Position'"),       QStringLiteral("'MinimumRate'"), QStringLiteral("'MaximumRate'"),
                            QStringLiteral("'CanGoNext'"),      QStringLiteral("'CanGoPrevious'"), QStringLiteral("'CanPlay'"),
                            QStringLiteral("'CanPause'"),       QStringLiteral("'CanSeek'"),    QStringLiteral("'CanControl'")};
    // Position of the last name found. indexOf gives -1 for a missing name, which is never greater
    // than this, so a missing property fails the same check as one out of order, the first
    // included.
    qsizetype at = -1;
    for (const auto& name : order) {
        const qsizetype next = all.indexOf(name);
        EXPECT_GT(next, at) << name.toStdString() << " in " << all.toStdString();
        at = next;
    }
    const QString metadata =
        gdbusCall(QStringLiteral("org.freedesktop.DBus.Properties.Get"), {player, QStringLiteral("Metadata")}).out;
    // Compares the full text, so the value types count too: the track id is an object path, the
    // artist is a list even with one name, and the length is a signed 64-bit number.
    EXPECT_EQ(metadata, QStringLiteral("(<{'mpris:trackid': <objectpath '/org/mpris/MediaPlayer2/Track/ab_12_x'>, "
                                       "'xesam:title': <'Song ab-12.x'>, 'xesam:artist': <['The Artist']>, "
                                       "'xesam:album': <'The Album'>, 'mpris:length': <int64 180000000>}>,)"));

    // Introspection: the standard interfaces first, then ours, methods in order.
    const QString xml = gdbusCall(QStringLiteral("org.freedesktop.DBus.Introspectable.Introspect")).out;
    // The closing quotes tell "Play" from "PlayPause" and the root interface from the Player one,
    // whose name begins the same way. Offset right after Seek, and TrackId after SetPosition, also
    // fix the argument names.
    const QStringList sequence{
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("org.freedesktop.DBus.Peer"),
        QStringLiteral("org.freedesktop.DBus.Properties"),     QStringLiteral("PropertiesChanged"),
        QStringLiteral("\"org.mpris.MediaPlayer2\""),      QStringLiteral("\"Raise\""),
        QStringLiteral("\"Quit\""),                        QStringLiteral("\"CanQuit\""),
        QStringLiteral("\"org.mpris.MediaPlayer2.Player\""), QStringLiteral("\"Next\""),
        QStringLiteral("\"Previous\""),                    QStringLiteral("\"Pause\""),
        QStringLiteral("\"PlayPause\""),                   QStringLiteral("\"Stop\""),
        QStringLiteral("\"Play\""),                        QStringLiteral("\"Seek\""),
        QStringLiteral("\"Offset\""),                      QStringLiteral("\"SetPosition\""),
        QStringLiteral("\"TrackId\""),                     QStringLiteral("\"OpenUri\""),
        QStringLiteral("\"Seeked\""),                      QStringLiteral("\"PlaybackStatus\""),
        QStringLiteral("\"CanControl\""),
    };
    at = -1;
    for (const auto& piece : sequence) {
        // The search starts just behind the previous hit, so a piece that also occurs earlier in
        // the text cannot pass for one in the right place.
        const qsizetype next = xml.indexOf(piece, at + 1);
        EXPECT_GT(next, at) << piece.toStdString();
        // For a missing piece next is -1; keeping the larger value means the search for the
        // following pieces goes on from the last hit instead of from the top.
        at = std::max(at, next);
    }
    EXPECT_FALSE(xml.contains(QStringLiteral("ObjectManager")));
}

// Position samples and the test clock are moved together, so the test decides how far the position
// should have come between two samples. The counts are kept relative to a baseline and read after
// a flush, so that a signal still on its way is not taken for one never sent.
TEST_F(LinuxMprisBridgeTest, OnlyRealJumpsAndFinishedMprisSeeksSendSeeked)
{
    auto& handler = startWithBridge();
    drive(handler.replaceQueue(addTaggedSongs(), {}));
    settleEngine();
    ASSERT_EQ(playerctl({QStringLiteral("status")}).out, QStringLiteral("Playing"));
    // Started after playback is running, and limited to signals from the player's object path.
    SignalMonitor monitor(QStringLiteral("type='signal',path='/org/mpris/MediaPlayer2'"));

    // Samples one second apart that move on by about a second: nothing.
    const Micros start = 10s;
    engineDeck().reportPosition(start);
    flushSignals(monitor);
    // The step to 10 s may itself count as a jump, so later counts are compared with this number
    // and not with zero.
    const int seeked = monitor.count(QStringLiteral("Seeked"));
    // The clock moves before the next sample, so that one second has passed when it arrives. The
    // samples then read 10, 11, 13.5, 12.5, 43.5 and 44.5 s, one second apart; only the step from
    // 12.5 to 43.5 s is far from the expected one second.
    clock_->advance(1s);
    engineDeck().reportPosition(start + 1s);
    clock_->advance(1s);
    engineDeck().reportPosition(start + 3500ms); // 1.5 s ahead
    clock_->advance(1s);
    engineDeck().reportPosition(start + 2500ms); // 2 s behind
    clock_->advance(1s);
    // A jump of 30 s: one Seeked.
    engineDeck().reportPosition(start + 33500ms);
    clock_->advance(1s);
    // An ordinary step from the new place: the jump must not be signalled a second time.
    engineDeck().reportPosition(start + 34500ms);
    flushSignals(monitor);
    EXPECT_EQ(monitor.count(QStringLiteral("Seeked")), seeked + 1) << monitor.take().toStdString();
    // Seeked carries the new position in microseconds: 10 s plus 33.5 s gives 43500000.
    EXPECT_TRUE(monitor.take().contains(QStringLiteral("int64 %1").arg((start + 33500ms).count())));

    // A seek asked through MPRIS: Seeked with the asked position once done.
    playerctl({QStringLiteral("position"), QStringLiteral("100")});
    settleEngine();
    // The call is answered before it runs: wait for the deck to get it.
    ASSERT_TRUE(waitUntil([&] { return engineDeck().position() == Micros(100s); }, 30s));
    // The engine waits until the deck plays on from the target before the
    // seek counts as done. It looks for that once it confirms the landing,
    // which a busy machine may reach after positions reported earlier.
    TarloAudioHandler& engine = linux_->engine();
    // The engine's waits run on the test clock, so each round pushes it 25 ms on until the seek
    // reaches its confirming phase. On success the lambda returns before it advances, so that the
    // samples below arrive while that phase is current.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The phase is internal to the engine and is read through the test access class. It is
            // empty when no seek is pending, hence the check before the arrow.
            const auto& pending = TarloAudioHandlerTestAccess::seek(engine).pendingSeek();
            if (pending && pending->phase == SeekPhase::confirming) {
                return true;
            }
            clock_->advance(25ms);
            return false;
        },
        60s))
        << "the seek never came to confirm its landing";
    // Five samples from 100 s to 101 s, each 250 ms further with the clock moved by the same
    // amount: this is what a deck playing on from the target looks like.
    for (Micros at = 100s; at <= 101s; at += 250ms) {
        engineDeck().reportPosition(at);
        clock_->advance(250ms);
    }
    // First waits for the signal to arrive, then flushes and counts exactly. Two in total: the 30
    // s jump and this seek. The step from 44.5 s to 100 s in the samples must not add a third.
    EXPECT_TRUE(waitUntil([&] { return monitor.count(QStringLiteral("Seeked")) >= seeked + 2; }, 30s));
    flushSignals(monitor);
    EXPECT_EQ(monitor.count(QStringLiteral("Seeked")), seeked + 2);
    EXPECT_TRUE(monitor.take().contains(QStringLiteral("int64 100000000")));

    // Rate 1.5 reaches the engine; PropertiesChanged with Rate once. Rate 0 changes nothing.
    const QString player = QStringLiteral("org.mpris.MediaPlayer2.Player");
    // Rate 0 goes first, so if it were taken as a change it would add a signal of its own to the
    // count below.
    dbusSend(QStringLiteral("org.freedesktop.DBus.Properties.Set"),
             {QStringLiteral("string:") + player, QStringLiteral("string:Rate"), QStringLiteral("variant:double:0")});
    dbusSend(QStringLiteral("org.freedesktop.DBus.Properties.Set"),
             {QStringLiteral("string:") + player, QStringLiteral("string:Rate"), QStringLiteral("variant:double:1.5")});
    settleEngine();
    EXPECT_TRUE(waitUntil([&] { return engineDeck().speed_ == 1.5; }, 30s));
    EXPECT_EQ(handler.playbackAdjustments().speed, 1.5);
    flushSignals(monitor);
    // The monitor's text runs from its start, so this covers both Set calls. The opening quote
    // keeps MinimumRate and MaximumRate from matching.
    EXPECT_EQ(monitor.take().count(QStringLiteral("string \"Rate\"")), 1);

    // SetPosition with another track, negative or past the end: nothing, and a success reply.
    const Micros before = engineDeck().position();
    // Each call breaks one condition and keeps the others: a track that is not the current one, a
    // position below zero, and a position one microsecond past the song's 180 s. The track id is
    // there so that a late request cannot move a song that has started since.
    for (const QStringList& args :
         {QStringList{QStringLiteral("objpath:/org/mpris/MediaPlayer2/Track/other"), QStringLiteral("int64:1000000")},
          QStringList{QStringLiteral("objpath:/org/mpris/MediaPlayer2/Track/ab_12_x"), QStringLiteral("int64:-5")},
          QStringList{QStringLiteral("objpath:/org/mpris/MediaPlayer2/Track/ab_12_x"),
                      QStringLiteral("int64:180000001")}}) {
        // Well-formed calls are ignored without an error, unlike those with wrong argument types,
        // which get InvalidArgs.
        EXPECT_EQ(dbusSend(player + QStringLiteral(".SetPosition"), args).exitCode, 0);
    }
    settleEngine();
    EXPECT_EQ(engineDeck().position(), before);
    // Exactly the duration is accepted; a seek below 0 goes to 0.
    dbusSend(player + QStringLiteral(".SetPosition"),
             {QStringLiteral("objpath:/org/mpris/MediaPlayer2/Track/ab_12_x"), QStringLiteral("int64:180000000")});
    settleEngine();
    // Polled because the reply to the call says nothing about whether the deck has moved yet.
    EXPECT_TRUE(waitUntil([&] { return engineDeck().position() == Micros(180s); }, 30s)) << engineDeck().position().count();
    // 180 s minus 900 s would be -720 s; the target is held at the start of the song.
    dbusSend(player + QStringLiteral(".Seek"), {QStringLiteral("int64:-900000000")});
    settleEngine();
    EXPECT_TRUE(waitUntil([&] { return engineDeck().position() == Micros(0); }, 30s)) << engineDeck().position().count();
}

// Feeds the D-Bus object by hand, with no queue in the engine, so that the test knows which values
// differ between two updates and can count the signals exactly.
TEST_F(LinuxMprisBridgeTest, OnlyChangedPlayerPropertiesAreSignalled)
{
    startWithBridge();
    // There is no object when the bridge found no bus, and the rest of the test would then use a
    // null pointer.
    TarloMprisObject* object = bridge_->object();
    ASSERT_NE(object, nullptr);
    SignalMonitor monitor(QStringLiteral("type='signal',path='/org/mpris/MediaPlayer2'"));
    PlaybackSnapshot s;
    s.queueSongIds = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // The middle of three songs, so there is a song on both sides.
    s.currentIndex = 1;
    s.currentSongId = QStringLiteral("b");
    s.processingState = ProcessingState::ready;
    object->updatePlaybackState(s);
    waitUntil([&] { return monitor.count(QStringLiteral("PropertiesChanged")) >= 1; }, 3s);
    const int first = monitor.count(QStringLiteral("PropertiesChanged"));
    // Whatever this first state changes must travel together in one signal, not in one for each
    // property.
    EXPECT_EQ(first, 1);
    // The same state again: nothing.
    object->updatePlaybackState(s);
    // Only the duration: only CanSeek.
    s.duration = Micros(200s);
    object->updatePlaybackState(s);
    waitUntil([&] { return monitor.count(QStringLiteral("PropertiesChanged")) >= first + 1; }, 3s);
    flushSignals(monitor);
    // This covers the repeated state too: had it sent a signal, the count would be first + 2.
    EXPECT_EQ(monitor.count(QStringLiteral("PropertiesChanged")), first + 1);
    // Takes the text behind the last header, which is the body of the newest signal; the earlier
    // ones would otherwise mix in.
    const QString last = monitor.take().section(QStringLiteral("member=PropertiesChanged"), -1);
    EXPECT_TRUE(last.contains(QStringLiteral("\"CanSeek\"")));
    // dbus-monitor prints one such entry for each changed property, so a single one means that
    // nothing but CanSeek was sent.
    EXPECT_EQ(last.count(QStringLiteral("dict entry(")), 1) << last.toStdString();
    // Position never goes out as a property change.
    object->updatePosition(Micros(5s));
    flushSignals(monitor);
    // In MPRIS, clients read Position when they need it and learn of jumps from Seeked, so the
    // position update must leave the count alone.
    EXPECT_EQ(monitor.count(QStringLiteral("PropertiesChanged")), first + 1);
    // Metadata goes out for every item event, also an equal one; no item: empty.
    object->updateMetadata(std::nullopt);
    object->updateMetadata(std::nullopt);
    waitUntil([&] { return monitor.count(QStringLiteral("PropertiesChanged")) >= first + 3; }, 3s);
    // One signal for the duration and one for each of the two equal metadata updates make first +
    // 3.
    EXPECT_EQ(monitor.count(QStringLiteral("PropertiesChanged")), first + 3);
    EXPECT_EQ(object->currentTrackId(), std::nullopt);
}

// Takes the plain name from a second connection first, then starts the bridge and checks which
// name it falls back to.
TEST_F(LinuxMprisBridgeTest, ASecondInstanceOwnsTheInstanceNameWithItsProcessId)
{
    // Another connection (another process, as the bus sees it) holds the name.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other-player"));
    // A connection opened under a Qt name of its own is a separate client to the bus, even inside
    // the same process.
    ASSERT_TRUE(other.isConnected());
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    request << QString::fromLatin1(kMprisServiceName) << quint32(4);
    // The name must be taken before the bridge starts; otherwise the bridge would get the plain
    // name and the fallback would not run.
    ASSERT_EQ(other.call(request).arguments().value(0).toUInt(), 1u);

    startWithBridge();
    // With process id 4242 the name ends in tarlo.instance4242, so two running players do not ask
    // for the same one.
    const QString instance = QStringLiteral("org.mpris.MediaPlayer2.tarlo.instance%1").arg(QCoreApplication::applicationPid());
    EXPECT_EQ(bridge_->requestedName(), instance);
    // requestedName tells what the bridge asked for; asking the bus itself shows that the name was
    // really granted.
    const auto owner = runTool(QStringLiteral("gdbus"),
                               {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("--object-path"),
                                QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("--method"),
                                QStringLiteral("org.freedesktop.DBus.NameHasOwner"), instance});
    EXPECT_EQ(owner.out, QStringLiteral("(true,)"));
    // Qt keeps a named connection open after the local QDBusConnection object is gone. Closing it
    // gives the plain name back to the bus for later tests.
    QDBusConnection::disconnectFromBus(QStringLiteral("other-player"));
}

// Two engines one after the other: the first starts with a bus that cannot be reached, the second
// loses its bus in the middle of playback. In both, queue and transport must work as they do with
// a desktop.
TEST_F(LinuxMprisBridgeTest, WithoutABusOrWhenItDiesPlaybackGoesOn)
{
    // No bus at all: one warning, no MPRIS, the engine plays.
    {
        // Connecting to a socket that does not exist yields a connection that is not connected
        // rather than an exception, and the bridge has to notice that itself.
        auto& handler = startWithBridge({.busFactory = [] {
            return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tarlo-bus"),
                                                 QStringLiteral("dead-bus"));
        }});
        EXPECT_EQ(bridge_->object(), nullptr);
        drive(handler.replaceQueue(addSongs(2), {}));
        settleEngine();
        EXPECT_TRUE(engineDeck().playing());
        drive(handler.skipToNext());
        EXPECT_EQ(handler.playbackSnapshot().currentSongId, QStringLiteral("s1"));
        // The first engine must be fully gone before startWithBridge sets up the second one on the
        // same fixture.
        runTask(linux_->dispose());
        linux_.reset();
    }
    // A bus of our own that goes away while playing.
    QProcess daemon;
    // With nofork the daemon stays our direct child, so killing the process ends the bus itself.
    // It prints its address as a line on its output, which is read below.
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                 QStringLiteral("--print-address")});
    ASSERT_TRUE(daemon.waitForStarted(5000));
    waitUntil([&] { return daemon.canReadLine(); }, 5s);
    // The line ends in a newline, which would spoil the address; an empty result means that the
    // daemon printed nothing in time.
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    auto& handler = startWithBridge({.busFactory = [address] {
        return QDBusConnection::connectToBus(address, QStringLiteral("doomed-bus"));
    }});
    // Proves that the bridge was up on this bus, so what follows tests the loss of a bus and not
    // its absence.
    ASSERT_NE(bridge_->object(), nullptr);
    drive(handler.replaceQueue(addSongs(3, QStringLiteral("d")), {}));
    settleEngine();
    daemon.kill();
    daemon.waitForFinished(5000);
    // The bridge's connection has seen its bus go.
    ASSERT_TRUE(waitUntil([] { return !QDBusConnection(QStringLiteral("doomed-bus")).isConnected(); }, 30s));
    // Position, song, pause and play each change state that the bridge would normally pass on, now
    // with a dead connection under it.
    engineDeck().reportPosition(90s);
    drive(handler.skipToNext());
    drive(handler.pause());
    drive(handler.play());
    settleEngine();
    EXPECT_TRUE(engineDeck().playing());
    // One step from d0 to d1: the skip was carried out after the bus had gone.
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, QStringLiteral("d1"));
}

// A bus whose policy refuses the player's name: the start ends with its one
// warning, asks for no other name and follows nothing; the engine plays on.
TEST_F(LinuxMprisBridgeTest, ARefusedBusNameEndsTheStartWithOneWarning)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("bus.conf"));
    {
        // The inner block closes the file, which writes its content out before the daemon reads
        // it.
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // In a bus policy the last matching rule decides, so the deny for the player's name has to
        // stand behind the rule that allows all names. The socket is created in the temporary
        // directory.
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                       "<deny own=\"org.mpris.MediaPlayer2.tarlo\"/></policy></busconfig>\n")
                       .arg(dir.path())
                       .toUtf8());
    }
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    ASSERT_TRUE(daemon.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return daemon.canReadLine(); }, 10s));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());

    const auto startText = QStringLiteral(
        "Linux MPRIS bridge failed to initialize. Playback continues without MPRIS desktop integration. ");
    // Matches the beginning only, because the error text and the stack follow the fixed sentence.
    const auto countWarnings = [&](const QString& start) {
        int n = 0;
        for (const auto& entry : AppLogger::warningEntries()) {
            n += entry.text.startsWith(start) ? 1 : 0;
        }
        return n;
    };
    const auto countInitialized = [] {
        int n = 0;
        for (const auto& entry : AppLogger::infoEntries()) {
            n += entry.text == QStringLiteral("Linux MPRIS bridge initialized.") ? 1 : 0;
        }
        return n;
    };
    // The log is shared by the whole process and may hold entries from earlier tests, so the
    // checks compare counts from before and after the start.
    const int warningsBefore = countWarnings(startText);
    const int nameWarningsBefore = countWarnings(QStringLiteral("Linux MPRIS bus name request failed"));
    const int initializedBefore = countInitialized();

    auto& handler = startWithBridge({.busFactory = [address] {
        return QDBusConnection::connectToBus(address, QStringLiteral("refusing-bus"));
    }});
    EXPECT_EQ(countWarnings(startText), warningsBefore + 1);
    QString warning;
    // Keeps the last match in the list, as earlier entries may begin with the same sentence.
    for (const auto& entry : AppLogger::warningEntries()) {
        if (entry.text.startsWith(startText)) {
            warning = entry.text;
        }
    }
    EXPECT_TRUE(warning.contains(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"))) << warning.toStdString();
    EXPECT_TRUE(warning.contains(QStringLiteral("\n#0 "))) << "the stack follows the error";
    // The refusal is reported through the start's warning alone; a second one about the name
    // request would tell the user the same thing twice.
    EXPECT_EQ(countWarnings(QStringLiteral("Linux MPRIS bus name request failed")), nameWarningsBefore);
    EXPECT_EQ(countInitialized(), initializedBefore);
    EXPECT_EQ(bridge_->requestedName(), QString::fromLatin1(kMprisServiceName)) << "no instance name was asked for";

    // Nothing follows the engine: its state never reaches the object.
    ASSERT_NE(bridge_->object(), nullptr);
    drive(handler.replaceQueue(addSongs(2, QStringLiteral("r")), {}));
    settleEngine();
    EXPECT_TRUE(engineDeck().playing());
    // The connection itself worked, so the object exists, unlike in the case without a bus. It
    // still shows its initial state while the deck is playing.
    EXPECT_EQ(bridge_->object()->playbackStatus(), QStringLiteral("Stopped"));
    EXPECT_EQ(bridge_->object()->currentTrackId(), std::nullopt);

    // Disposed while the bus is still running, so the shutdown does not also have to cope with a
    // killed daemon.
    runTask(linux_->dispose(), 10s);
    linux_.reset();
    daemon.kill();
    daemon.waitForFinished(5000);
}

} // namespace
} // namespace tarlo
