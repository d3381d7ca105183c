/*
 * Pins down how server JSON is turned into model values, where odd input is tolerated and where it
 * raises an error, and how the values compare, hash and print. The tests feed literal JSON through
 * object or value into a reader, then check the fields or pass the call to outcome, which flattens
 * any exception to one comparable string. Exact messages are compared, so rewording an error in
 * the readers breaks these tables. Tests share no state and can run in any order.
 */
#include "api/models/browse_models.h"
#include "api/models/model_support.h"
#include "api/response_readers.h"
#include "api/subsonic_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

using namespace tarlo;

namespace {

// Text that isn't a JSON object marks the test as failed but doesn't stop it; the caller then
// carries on with an empty object.
QJsonObject object(const char* text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_TRUE(document.isObject()) << text;
    return document.object();
}

QJsonObject object(const QString& text) { return object(text.toUtf8().constData()); }

// QJsonDocument takes an object or array at the top level, so a bare value is wrapped first: "7"
// is parsed as {"v":7} and read back from "v".
QJsonValue value(const char* text)
{
    return object((QByteArray(R"({"v":)") + text + "}").constData()).value("v");
}

// The outcome of a read: the error's type and message, or "ok".
std::string outcome(const std::function<void()>& read)
{
    // Handlers are tried in order, so the Subsonic one stands first to keep the type name in the
    // result; other standard exceptions get the "other: " prefix.
    try {
        read();
    } catch (const SubsonicException& error) {
        return std::string(error.typeName()) + ": " + error.message().toStdString();
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
    return "ok";
}

} // namespace

TEST(ResponseReaders, LenientAndStrictListShapes)
{
    struct Case {
        const char* input;
        qsizetype lenient;     // mapList size
        std::string strict;    // strictMapList outcome
        qsizetype strictCount; // when ok
    };
    // The lenient reader drops entries it can't use, while the strict one rejects the whole list.
    // With [{}, {"id":"1"}] the first gives 1 entry and the second throws. A lone object counts as
    // a list of one for both, and null as an empty list.
    const Case cases[] = {
        {R"({"id":"1"})", 1, "ok", 1}, // a single object where a list is expected
        {"null", 0, "ok", 0},
        {R"([{}, {"id":"1"}])", 1, "SubsonicIncompleteResponseException: Snapshot contains invalid entries.", 0},
        {R"([{"id":"1"}, "x"])", 1, "SubsonicIncompleteResponseException: Snapshot contains invalid entries.", 0},
        {R"([{"id":"1"},{"id":"2"}])", 2, "ok", 2},
        {R"("text")", 0, "SubsonicIncompleteResponseException: Snapshot contains invalid entries.", 0},
        {"[]", 0, "ok", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mapList(value(c.input)).size(), c.lenient) << c.input;
        // Stays at -1 if strictMapList throws, and is compared only for cases that expect "ok".
        qsizetype count = -1;
        EXPECT_EQ(outcome([&] { count = strictMapList(value(c.input)).size(); }), c.strict) << c.input;
        if (c.strict == "ok") {
            EXPECT_EQ(count, c.strictCount) << c.input;
        }
    }
    // Undefined is what QJsonObject::value gives for a missing key, so an absent list reads as
    // empty even in the strict reader.
    EXPECT_EQ(mapList(QJsonValue(QJsonValue::Undefined)).size(), 0);
    EXPECT_EQ(strictMapList(QJsonValue(QJsonValue::Undefined)).size(), 0);
}

TEST(ResponseReaders, SnapshotsAndExplicitDetailCounts)
{
    struct Case {
        const char* detail;
        std::string expected;
    };
    // A detail without "song" passes only if its count clearly says zero, as a number or as
    // numeric text. A count of 12, no count, or "zero" means that entries may have been lost. An
    // empty "song" list is explicit enough without any count.
    const Case cases[] = {
        {R"({"id":"a","songCount":0})", "ok"},
        {R"({"id":"a","songCount":"0"})", "ok"}, // number as text
        {R"({"id":"a","songCount":0.0})", "ok"},
        {R"({"id":"a","songCount":12})",
         "SubsonicIncompleteResponseException: Detail omitted song entries without an explicit zero count."},
        {R"({"id":"a"})",
         "SubsonicIncompleteResponseException: Detail omitted song entries without an explicit zero count."},
        {R"({"id":"a","songCount":"zero"})",
         "SubsonicIncompleteResponseException: Detail omitted song entries without an explicit zero count."},
        {R"({"id":"a","song":[]})", "ok"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome([&] { requireExplicitDetail(object(c.detail), "song"); }), c.expected) << c.detail;
    }
    // The key is present here, but its list holds a number, and that gives the same error as a
    // missing key.
    EXPECT_EQ(outcome([] { requireSnapshot(object(R"({"album":[1]})"), "album"); }),
              "SubsonicIncompleteResponseException: Missing or invalid album snapshot.");
    EXPECT_EQ(outcome([] { requireSnapshot(object(R"({})"), "artists"); }),
              "SubsonicIncompleteResponseException: Missing or invalid artists snapshot.");
    // The result is the object under the key, not the outer one, so "id" can be read from it
    // directly.
    EXPECT_EQ(requireSnapshot(object(R"({"album":{"id":"1"}})"), "album").value("id").toString(), "1");
}

TEST(ResponseReaders, IntValueOfReadsNumbersAndNumericText)
{
    // Fractions are cut, not rounded: 7.9 gives 7 and "12.5" gives 12. A truth value is not taken
    // as 1.
    EXPECT_EQ(intValueOf(value("7")), 7);
    EXPECT_EQ(intValueOf(value("7.9")), 7);
    EXPECT_EQ(intValueOf(value(R"("12")")), 12);
    EXPECT_EQ(intValueOf(value(R"("12.5")")), 12);
    EXPECT_EQ(intValueOf(value(R"("x")")), std::nullopt);
    EXPECT_EQ(intValueOf(value("true")), std::nullopt);
}

TEST(ResponseReaders, SimilarArtistsAreDeduplicatedById)
{
    // Ids are matched without regard to case or outer spaces, so " ar-1 " repeats "Ar-1" and the
    // first entry, "A", wins. The blank id and the bare 7 are dropped, which leaves one of four.
    const QList<Artist> list =
        similarArtistsOf(value(R"([{"id":"Ar-1","name":"A"},{"id":" ar-1 ","name":"B"},{"id":" ","name":"C"},7])"));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].name, "A");
    // Besides a plain list, the reader takes a list wrapped under "artist", and an object that is
    // itself the one artist.
    EXPECT_EQ(similarArtistsOf(value(R"({"artist":[{"id":"1","name":"X"}]})")).size(), 1);
    EXPECT_EQ(similarArtistsOf(value(R"({"id":"2","name":"Single"})"))[0].name, "Single");
    EXPECT_TRUE(similarArtistsOf(value("null")).isEmpty());
}

TEST(ResponseReaders, ExtensionsAndRadioStations)
{
    // Versions are kept as text even when sent as numbers, and a value that isn't a list gives no
    // versions instead of an error.
    EXPECT_EQ(extensionFromJson(object(R"({"name":"x","versions":[1,2]})")).versions, (QStringList{"1", "2"}));
    EXPECT_TRUE(extensionFromJson(object(R"({"name":"x","versions":3})")).versions.isEmpty());

    // With no "streamUrl" the reader falls back to "url" and trims the spaces around it.
    const auto viaUrl = radioStationFromJson(object(R"({"id":"r","name":"R","url":" http://s "})"));
    ASSERT_TRUE(viaUrl);
    EXPECT_EQ(viaUrl->streamUrl, "http://s");
    // A name of just spaces counts as missing. A station without a usable name or id comes back
    // empty, and nothing is thrown.
    EXPECT_FALSE(radioStationFromJson(object(R"({"id":"r","name":"  ","streamUrl":"http://s"})")));
    EXPECT_FALSE(radioStationFromJson(object(R"({"id":"","name":"R","streamUrl":"http://s"})")));
}

TEST(ModelReaders, StrictRecordRulesGiveExactErrorsNeverCrashes)
{
    struct Case {
        const char* name;
        const char* json;
        std::string expected;
    };
    // Types are strict here, unlike in intValueOf: track 3.0 is accepted but "3" is an error. Each
    // message names the offending key.
    const Case cases[] = {
        {"song ok", R"({"id":"s","title":"T","track":3.0})", "ok"},
        {"song without id", R"({"title":"T"})", R"(SubsonicResponseFormatException: Expected text for "id".)"},
        {"numeric id", R"({"id":5,"title":"T"})", R"(SubsonicResponseFormatException: Expected text for "id".)"},
        {"track as text", R"({"id":"s","title":"T","track":"3"})",
         R"(SubsonicResponseFormatException: Expected a number for "track".)"},
        {"malformed starred", R"({"id":"s","title":"T","starred":"yesterday"})",
         R"(SubsonicResponseFormatException: Invalid date format for "starred".)"},
        {"bool as text", R"({"id":"s","title":"T","isExternal":"true"})",
         R"(SubsonicResponseFormatException: Expected a truth value for "isExternal".)"},
        {"replayGain not object", R"({"id":"s","title":"T","replayGain":1})",
         R"(SubsonicResponseFormatException: Expected an object for "replayGain".)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome([&] { Song::fromJson(object(c.json)); }), c.expected) << c.name;
    }
    // One bad nested artist fails the whole album, and the message names the nested key "id"
    // without its path.
    EXPECT_EQ(outcome([] { Album::fromJson(object(R"({"id":"a","name":"N","artists":[{"name":"x"}]})")); }),
              R"(SubsonicResponseFormatException: Expected text for "id".)");
    // A lone object is not taken as a list of one here, in contrast to mapList.
    EXPECT_EQ(outcome([] { Album::fromJson(object(R"({"id":"a","name":"N","songs":{"id":"s"}})")); }),
              R"(SubsonicResponseFormatException: Expected a list of objects for "songs".)");
}

TEST(ModelReaders, SongFieldsFollowTheServersVariants)
{
    // Both rate keys are sent with different values to show that "samplingRate" wins. The genres
    // mix objects, plain text and null; "rock " repeats "Rock" once trimmed and compared without
    // case, so two names remain.
    const Song song = Song::fromJson(object(R"({"id":"s","title":"Rock &amp; Roll","album":"A &#38; B",
        "samplingRate":44100,"sampleRate":48000,"track":3.0,"created":"2026-12-27T12:54:29",
        "starred":"2026-01-02T03:04:05.123456Z",
        "genres":[{"name":"Rock"},{"name":"rock "},"Synth-Pop",null]})"));
    EXPECT_EQ(song.title, "Rock & Roll");
    EXPECT_EQ(song.album, "A & B");
    EXPECT_EQ(song.sampleRate, 44100);
    EXPECT_EQ(song.track, 3);
    EXPECT_EQ(song.genres, (QStringList{"Rock", "Synth-Pop"}));
    ASSERT_TRUE(song.starred);
    // The six fraction digits .123456 are cut to 123 ms.
    EXPECT_EQ(song.starred->toUTC(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 123), QTimeZone::utc()));
    EXPECT_TRUE(song.created);

    // The epoch is some servers' "never starred", on every record kind.
    for (const char* time : {"1970-01-01T00:00:00Z", "1970-01-01T00:00:00", "1969-12-31T23:59:59Z"}) {
        // The second form names no zone, so the instant it stands for can depend on the machine's
        // own zone, yet it must still read as absent. The third lies one second before the epoch.
        const QString starred = QStringLiteral(R"("starred":"%1")").arg(QLatin1String(time));
        EXPECT_FALSE(Song::fromJson(object(QStringLiteral(R"({"id":"s","title":"T",%1})").arg(starred))).starred)
            << time;
        EXPECT_FALSE(Album::fromJson(object(QStringLiteral(R"({"id":"a","name":"N",%1})").arg(starred))).starred)
            << time;
        EXPECT_FALSE(Artist::fromJson(object(QStringLiteral(R"({"id":"r","name":"N",%1})").arg(starred))).starred)
            << time;
    }
    // One day after the epoch is already a real date, so the cut-off must not reach that far.
    EXPECT_TRUE(Album::fromJson(object(R"({"id":"a","name":"N","starred":"1970-01-02T00:00:00Z"})")).starred);

    // An empty "genres" list doesn't count as an answer: the single "genre" is used instead. The
    // next check does the same for "sampleRate" when "samplingRate" is missing.
    EXPECT_EQ(Song::fromJson(object(R"({"id":"s","title":"T","genres":[],"genre":"Jazz"})")).genres,
              QStringList{"Jazz"});
    EXPECT_EQ(Song::fromJson(object(R"({"id":"s","title":"T","sampleRate":48000})")).sampleRate, 48000);
    // Playlist names are not decoded.
    EXPECT_EQ(Playlist::fromJson(object(R"({"id":"p","name":"A &amp; B"})")).name, "A &amp; B");
}

// Servers' dates read as Qt's ISO reader reads them (micro- and nanoseconds
// cut to milliseconds), whichever path the text takes.
TEST(ModelReaders, DatesReadAsQtsIsoReaderReadsThem)
{
    // The second column is the first after trimming, with "T" for the space and the fraction cut
    // to three digits. A null there means that the reader must reject the text, as for 29 February
    // in 2023, which was not a leap year.
    const struct {
        const char* text;
        const char* qtReads; // what QDateTime::fromString(ISODateWithMs) is given; null: invalid
    } cases[] = {
        {"2024-03-01T10:20:30Z", "2024-03-01T10:20:30Z"},
        {"2024-03-01T10:20:30.000Z", "2024-03-01T10:20:30.000Z"},
        {"2024-03-01T10:20:30.987Z", "2024-03-01T10:20:30.987Z"},
        {"2025-01-01T00:00:00.123456Z", "2025-01-01T00:00:00.123Z"},
        {"2025-01-01T00:00:00.123456789Z", "2025-01-01T00:00:00.123Z"},
        {"2024-02-29 23:59:59Z", "2024-02-29T23:59:59Z"},
        {" 2024-03-01T10:20:30Z ", "2024-03-01T10:20:30Z"},
        {"2024-03-01T10:20:30.5Z", "2024-03-01T10:20:30.5Z"},
        {"2024-03-01T10:20:30+02:00", "2024-03-01T10:20:30+02:00"},
        {"2024-03-01T24:00:00Z", "2024-03-01T24:00:00Z"},
        {"2023-02-29T10:20:30Z", nullptr},
        {"2024-13-01T10:20:30Z", nullptr},
        {"2024-03-01T10:61:30Z", nullptr},
        {"2024-03-01T10:20:3xZ", nullptr},
        {"2024-03-01T10:20:30.12xZ", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QDateTime> read = model::parseIsoDate(QString::fromLatin1(c.text));
        const QDateTime qt = c.qtReads ? QDateTime::fromString(QString::fromLatin1(c.qtReads), Qt::ISODateWithMs)
                                       : QDateTime();
        if (!qt.isValid()) {
            EXPECT_FALSE(read.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(read.has_value()) << c.text;
        EXPECT_EQ(*read, qt) << c.text;
        // QDateTime equality compares instants, so 10:20:30+02:00 would equal 08:20:30Z. The spec
        // and offset are checked separately to catch a reader that loses the zone.
        EXPECT_EQ(read->timeSpec(), qt.timeSpec()) << c.text;
        EXPECT_EQ(read->offsetFromUtc(), qt.offsetFromUtc()) << c.text;
    }
    // A date without a time is read as the start of that day in local time, not in UTC.
    EXPECT_EQ(model::parseIsoDate(QStringLiteral("2024-03-01")), QDate(2024, 3, 1).startOfDay());
}

TEST(ModelReaders, NegativeAmountsReadAsAbsent)
{
    const Song song = Song::fromJson(object(R"({"id":"s","title":"T","duration":-5,"size":-1,"playCount":-2,
        "track":-1})"));
    EXPECT_EQ(song.duration, std::nullopt);
    EXPECT_EQ(song.size, std::nullopt);
    EXPECT_EQ(song.playCount, std::nullopt);
    EXPECT_EQ(song.track, -1); // not an amount: kept as sent
    // Zero is a real amount and is kept; the cut lies below it.
    EXPECT_EQ(Song::fromJson(object(R"({"id":"s","title":"T","duration":0})")).duration, 0);
    const Album album = Album::fromJson(object(R"({"id":"a","name":"N","songCount":-3,"duration":-9})"));
    EXPECT_EQ(album.songCount, std::nullopt);
    EXPECT_EQ(album.duration, std::nullopt);
    EXPECT_EQ(Artist::fromJson(object(R"({"id":"a","name":"N","albumCount":-1})")).albumCount, std::nullopt);
    const Playlist playlist = Playlist::fromJson(object(R"({"id":"p","name":"N","songCount":-1,"duration":-1})"));
    EXPECT_EQ(playlist.songCount, std::nullopt);
    EXPECT_EQ(playlist.duration, std::nullopt);
    // Lyric times are not amounts: a line before the song's start is kept as sent.
    const LyricLine line = LyricLine::fromJson(object(R"({"start":-100,"duration":-1,"value":"x"})"));
    EXPECT_EQ(line.start, -100);
    EXPECT_EQ(line.duration, -1);
}

TEST(ModelValues, EqualityHashAndJsonForm)
{
    const QJsonObject json = object(R"({"id":"s","title":"T","genres":["Rock","Pop"],"replayGain":{"trackGain":-6.5}})");
    const Song a = Song::fromJson(json);
    const Song b = Song::fromJson(json);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    // Genre order is part of a song's value, so swapping two entries must change both equality and
    // hash.
    Song reordered = a;
    reordered.genres = {"Pop", "Rock"};
    EXPECT_NE(a, reordered);
    EXPECT_NE(a.hash(), reordered.hash());

    Album album;
    album.id = "al";
    album.name = "N";
    album.songs = {a};
    // The copy shares its song list until the write below detaches it, so album keeps its unrated
    // song. The comparison must then look inside the nested songs to see a difference.
    Album rated = album;
    rated.songs[0].userRating = 5;
    EXPECT_NE(album, rated);

    // Absent fields are written as null and not left out, keys keep a fixed order, and 1.0 keeps
    // its decimal part.
    EXPECT_EQ(dumpOrderedJson(ReplayGain{1.0, std::nullopt, 0.5, std::nullopt}.toJson()),
              R"({"trackGain":1.0,"albumGain":null,"trackPeak":0.5,"albumPeak":null})");
    const OrderedJson songJson = a.toJson();
    // Since unset fields are written too, this counts all keys of the form, not just those set
    // here. Adding a field to the song's JSON means changing this number.
    EXPECT_EQ(songJson.size(), 24u);
    EXPECT_EQ(songJson.begin().key(), "id");
    EXPECT_TRUE(a.toString().startsWith("Song(id: s, title: T, album: null"));

    Playlist playlist;
    playlist.id = "p";
    playlist.name = "P";
    // The member is isPublic but its JSON key is "public", and the member's name must not leak
    // into the output.
    playlist.isPublic = true;
    const QString text = dumpOrderedJson(playlist.toJson());
    EXPECT_TRUE(text.contains(R"("public":true)"));
    EXPECT_FALSE(text.contains("isPublic"));
}

TEST(ModelValues, RecordsHoldingUrlsNeverPrintCredentials)
{
    // Credentials sit both before the host and in the query, so removing one of the two is not
    // enough. The harmless x=1 must survive, which rules out simply blanking the address.
    InternetRadioStation station{"r", "R", "http://bob:pw@radio.invalid/live?u=bob&t=tok123&s=salt99&x=1",
                                 QString("http://radio.invalid/?p=enc:41")};
    // The JSON form and the text form are both checked, since either could end up in printed
    // output.
    for (const QString& text : {dumpOrderedJson(station.toJson()), station.toString()}) {
        for (const char* secret : {"bob", "pw@", "tok123", "salt99", "enc:41"}) {
            EXPECT_FALSE(text.contains(QLatin1String(secret))) << text.toStdString();
        }
        EXPECT_TRUE(text.contains("radio.invalid/live?x=1")) << text.toStdString();
    }
    AlbumInfo info;
    info.largeImageUrl = QString("https://img.invalid/a.jpg?apiKey=K3Y&size=2");
    EXPECT_FALSE(dumpOrderedJson(info.toJson()).contains("K3Y"));
}

TEST(BrowseModels, IndexesScanStatusAndCapabilities)
{
    struct Case {
        const char* lastModified;
        std::optional<qint64> ms;
    };
    // Numbers and numeric text are read as milliseconds since the epoch, so "1000" is one second.
    // Date text works too: two seconds past the epoch gives 2000. Other values leave the field
    // empty without an error.
    const Case cases[] = {
        {"1000", 1000}, {R"("1000")", 1000}, {R"("1970-01-01T00:00:02Z")", 2000}, {R"("soon")", std::nullopt},
        {"true", std::nullopt},
    };
    for (const Case& c : cases) {
        const Indexes indexes =
            Indexes::fromJson(object((QByteArray(R"({"lastModified":)") + c.lastModified + "}").constData()));
        EXPECT_EQ(indexes.lastModified ? std::optional<qint64>(indexes.lastModified->toMSecsSinceEpoch())
                                       : std::nullopt,
                  c.ms)
            << c.lastModified;
        EXPECT_TRUE(indexes.indexes.isEmpty());
    }
    // The number fits in a qint64, but as a time it must raise an error and not quietly read as
    // absent.
    EXPECT_THROW(Indexes::fromJson(object(R"({"lastModified":9000000000000000000})")), SubsonicException);

    const Indexes indexes = Indexes::fromJson(object(R"({"index":[
        {"name":"A","artist":[{"id":"1","name":"a1"},{"id":"2","name":"a2"},{"id":"3","name":"a3"}]},
        {"name":"B","artist":[{"id":"4","name":"b1"},{"id":"5","name":"b2"}]}],
        "shortcut":[{"id":"6","name":"s"}]})"));
    // The flat list joins the artists of each index and then the shortcuts: 3 + 2 + 1 = 6, with
    // the shortcut "s" at the end.
    const QList<Artist> all = indexes.artists();
    ASSERT_EQ(all.size(), 6);
    EXPECT_EQ(all.last().name, "s");
    Indexes one;
    one.lastModified = QDateTime::fromMSecsSinceEpoch(1000, QTimeZone::utc());
    // The time goes out as a number of milliseconds, a form the reader above accepts, and empty
    // lists are written as [].
    EXPECT_EQ(dumpOrderedJson(one.toJson()), R"({"lastModified":1000,"index":[],"shortcut":[],"child":[]})");

    // The two fields differ in strictness: text for "scanning" just reads as false, while text for
    // "count" throws.
    EXPECT_FALSE(ScanStatus::fromJson(object(R"({"scanning":"true"})")).scanning);
    EXPECT_TRUE(ScanStatus::fromJson(object(R"({"scanning":true,"count":3})")).scanning);
    EXPECT_THROW(ScanStatus::fromJson(object(R"({"count":"3"})")), SubsonicException);

    // Extension names are matched with exact case. The first entry is what gives support here, as
    // the check with the capitalised name alone shows.
    const ServerCapabilities caps =
        ServerCapabilities::fromJson(object(R"({"extensions":[{"name":"sonicSimilarity"},{"name":"SonicSimilarity"}]})"));
    EXPECT_TRUE(caps.supportsSonicSimilarity());
    EXPECT_FALSE(caps.supportsTranscodeOffset());
    EXPECT_FALSE(ServerCapabilities::fromJson(object(R"({"extensions":[{"name":"SonicSimilarity"}]})"))
                     .supportsSonicSimilarity());

    // Values: ordered, deep equality with a hash to match, and a text form.
    const ServerCapabilities ab = ServerCapabilities::fromJson(
        object(R"({"extensions":[{"name":"a","versions":["1","2"]},{"name":"b"}]})"));
    const ServerCapabilities ba = ServerCapabilities::fromJson(
        object(R"({"extensions":[{"name":"b"},{"name":"a","versions":["1","2"]}]})"));
    EXPECT_EQ(ab.toString(), QStringLiteral("ServerCapabilities(extensions: [OpenSubsonicExtension(name: a, versions: "
                                            "[1, 2]), OpenSubsonicExtension(name: b, versions: [])])"));
    EXPECT_NE(ab, ba);
    EXPECT_NE(ab.hash(), ba.hash());
    // A null "versions" must equal a missing one, in the hash as well, because both read as an
    // empty list.
    const ServerCapabilities again = ServerCapabilities::fromJson(
        object(R"({"extensions":[{"name":"a","versions":["1","2"]},{"name":"b","versions":null}]})"));
    EXPECT_EQ(again, ab);
    EXPECT_EQ(again.hash(), ab.hash());
    EXPECT_EQ(ServerCapabilities{}.toString(), QStringLiteral("ServerCapabilities(extensions: [])"));
}

TEST(ModelValues, SongTopResults)
{
    Song song;
    song.id = "s";
    song.title = "T";
    // An album id of just spaces counts as missing, so there is no album result even though the
    // album has a name. The artist result doesn't depend on it.
    song.albumId = QString("  ");
    song.album = QString("A");
    song.artistId = QString("ar");
    song.artist = QString("Artist");
    EXPECT_FALSE(song.topAlbumResult());
    ASSERT_TRUE(song.topArtistResult());
    EXPECT_EQ(song.topArtistResult()->artist.name, "Artist");
    song.albumId = QString("al");
    ASSERT_TRUE(song.topAlbumResult());
    // The album result carries the song's artist id along with the album.
    EXPECT_EQ(song.topAlbumResult()->album.artistId, "ar");
}
