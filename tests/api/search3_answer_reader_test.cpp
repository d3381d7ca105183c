// The one-pass search3 reader against the general one (Qt's JSON, then the
// record readers): the same records, the same left-out entries and the same
// errors for every answer, whichever of its paths an answer takes.

#include "api/response_readers.h"
#include "api/search_result3.h"
#include "api/subsonic_api_client.h"
#include "api/subsonic_exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace tarlo;

namespace {

// What a reader made of an answer, lenient (as the client reads search3)
// and strict.
struct Reading {
    // The lenient read also carries the count and summary of left-out entries, so the two readers
    // must agree on what they drop as well as on what they keep.
    std::string lenient;
    std::string strict;
    // EXPECT_EQ compares whole readings with this, so a difference in either mode fails the row.
    bool operator==(const Reading&) const = default;
};

// GoogleTest finds this operator through the argument's namespace and prints both texts when a
// comparison fails; without it a failure would show only the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Reading& reading)
{
    return out << "\n  lenient: " << reading.lenient << "\n  strict: " << reading.strict;
}

// Turns a read into one comparable text, whether it returned or threw. Two readers that both fail
// are equal only if the exception type and the message agree too.
std::string outcomeOf(const std::function<std::string()>& read)
{
    // Handlers are tried in order. With the std::exception one first, a SubsonicException deriving
    // from it would lose its type name in the text.
    try {
        return read();
    } catch (const SubsonicException& error) {
        return std::string(error.typeName()) + ": " + error.message().toStdString();
    } catch (const std::exception& error) {
        // The prefix keeps an unexpected exception, such as a bad optional access, from looking
        // like one of the client's own errors.
        return std::string("other: ") + error.what();
    }
}

// Flattens a result into text. A null `skipped` marks the strict read, which has no collector to
// report on.
std::string describe(const SearchResult3& result, const SkippedEntries* skipped)
{
    std::string text = dumpOrderedJsonUtf8(result.toJson());
    // The hash is part of the text so that two results which print the same but hash differently
    // still count as different.
    text += " hash " + std::to_string(result.hash());
    if (skipped) {
        // The summary is optional and "-" stands for its absence, so a count without a summary
        // differs from a count with one.
        text += " skipped " + std::to_string(skipped->count()) + " " +
                skipped->summary().value_or(QStringLiteral("-")).toStdString();
    }
    return text;
}

// The general reader: the body through Qt's JSON.
Reading generalReading(const QByteArray& body)
{
    // Each call parses the body afresh, so the lenient and the strict read share nothing but the
    // bytes.
    const auto read = [&body](bool lenient) {
        return outcomeOf([&] {
            const std::optional<QJsonValue> parsed = parseResponseBody(body);
            if (!parsed) {
                // The one-pass side returns the same words for a body it cannot read. The two
                // texts have to stay equal, or each unreadable row fails.
                return std::string("no JSON");
            }
            // Throws for answers such as a failed status. The call stands inside outcomeOf, so the
            // error becomes part of the reading instead of ending the test.
            const QJsonObject envelope = SubsonicApiClient::unwrapEnvelope(*parsed);
            // A new collector for each read; a shared one would add the entries of one read to the
            // count of the next.
            SkippedEntries skipped(QStringLiteral("search3"));
            // The null pointer is what makes the read strict: with no collector for bad entries,
            // the first one is expected to surface as an error.
            const SearchResult3 result = SearchResult3::fromSearchResult(
                asMap(envelope.value(QLatin1String("searchResult3"))), lenient ? &skipped : nullptr);
            return describe(result, lenient ? &skipped : nullptr);
        });
    };
    return Reading{read(true), read(false)};
}

// The one-pass reader, as the client uses it; `onePass` tells whether the
// songs were read from the bytes.
Reading onePassReading(const QByteArray& body, bool* onePass)
{
    *onePass = false;
    // The flag is cleared before this lambda first runs, so it stays false when a read ends
    // without an answer.
    const auto read = [&body, onePass](bool lenient) {
        return outcomeOf([&] {
            const std::optional<Search3Answer> answer = readSearch3Answer(body);
            // Returns before the flag is touched, which is why rows like the empty body and the
            // HTML page expect `onePass` to be false.
            if (!answer) {
                return std::string("no JSON");
            }
            *onePass = answer->songs.has_value();
            // The flag is already set when this throws. A failed answer therefore still expects
            // true in the table: its songs were read from the bytes before the status was judged.
            const QJsonObject envelope = SubsonicApiClient::unwrapEnvelope(answer->body);
            SkippedEntries skipped(QStringLiteral("search3"));
            // On the one-pass path the songs travel beside the body, which no longer holds the
            // "song" member, so they must be handed over here. A null third argument leaves the
            // song list to be read from the JSON, as in the general reader.
            const SearchResult3 result =
                SearchResult3::fromSearchResult(asMap(envelope.value(QLatin1String("searchResult3"))),
                                                lenient ? &skipped : nullptr, answer->songs ? &*answer->songs : nullptr);
            return describe(result, lenient ? &skipped : nullptr);
        });
    };
    // Braced initialisers run left to right, so the flag ends with the value written by the strict
    // read.
    return Reading{read(true), read(false)};
}

// Puts the text between the list brackets without looking at it, so a row can pass several
// entries, a trailing comma or broken bytes. The tail "]}}}" is four characters: chopping five
// from the typical answer also removes the song's own closing brace and leaves the object open.
QByteArray answerWithSongs(const QByteArray& songs)
{
    return R"({"subsonic-response":{"status":"ok","version":"1.16.1","searchResult3":{"song":[)" + songs + "]}}}";
}

// Opens and closes `depth` lists: nested(3) gives [[[]]]. The depth must be at least 1, since 0
// gives an empty text, which is no JSON value for a member.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

// No row states the records it expects: the general reader supplies them for the same bytes, and
// the table only adds which path the answer should take. A new row therefore needs a name, a body
// and that path.
TEST(Search3AnswerReader, ReadsEveryAnswerAsTheGeneralReader)
{
    // One song with the common members: an entity in the title, a nested gain object and genres as
    // objects. The first row sends it twice, so both readers also meet a repeated id.
    const QByteArray typical =
        R"({"id":"so-1","parent":"al-1","title":"Song 1 &amp; Friends","album":"Album 1","artist":"Artist 1",)"
        R"("albumId":"al-1","artistId":"ar-1","track":1,"discNumber":1,"year":2001,"duration":215,"bitRate":320,)"
        R"("samplingRate":44100,"contentType":"audio/flac","suffix":"flac","size":31234567,"coverArt":"al-1",)"
        R"("created":"2024-03-01T10:20:30.000Z","playCount":3,"genres":[{"name":"Rock"},{"name":"Indie"}],)"
        R"("replayGain":{"trackGain":-6.5,"albumGain":-7.1,"trackPeak":0.98,"albumPeak":0.99}})";
    // Rows come in three groups: song contents, the shape around the list, and bodies that are
    // broken or deeply nested. Literals such as "a\xFF" "b" are split on purpose: a hex escape
    // takes every hex digit that follows, so "\x01b" would be the single character 0x1B instead of
    // 0x01 and a b.
    const struct {
        // Printed with both checks of a row, as the body alone would be hard to find in the table.
        const char* name;
        QByteArray body;
        // True does not mean that songs were found: an answer without searchResult3 also counts.
        // Numbers show the line between the paths: 0e-400 is zero and stays on the bytes, while
        // 1e-400, 5e-324 and 1e400 go to the general reader. For nesting, 200 extra levels stay
        // and 600 do not, although Qt, whose limit is 1024 levels, still reads those.
        bool onePass; // the songs are read from the bytes, not through Qt's JSON
    } cases[] = {
        {"typical songs", answerWithSongs(typical + "," + typical), true},
        {"only the required fields", answerWithSongs(R"({"id":"s","title":"T"})"), true},
        {"required fields missing", answerWithSongs(R"({"title":"T"},{"id":"s"},{"id":"s2","title":"T2"})"), true},
        {"numbers as text", answerWithSongs(R"({"id":"s","title":"T","track":"3"},{"id":"s2","title":"T",
            "duration":"215"},{"id":"s3","title":"T","replayGain":{"trackGain":"-6.5"}},{"id":"s4","title":"T",
            "year":" 2001 "})"), true},
        {"text as numbers", answerWithSongs(R"({"id":5,"title":"T"},{"id":"s","title":7},{"id":"s2","title":"T",
            "album":1.5})"), true},
        {"other wrong kinds", answerWithSongs(R"({"id":"s","title":"T","isExternal":"true"},{"id":"s2","title":"T",
            "replayGain":1},{"id":"s3","title":"T","replayGain":[1]},{"id":"s4","title":["T"]},{"id":"s5","title":"T",
            "album":{"name":"A"}},{"id":"s6","title":"T","isExternal":true,"track":true})"), true},
        {"unicode escapes", answerWithSongs(R"({"id":"s\u0031","title":"Caf\u00e9 \ud83c\udfb5 \"q\" \\ \/ \t",
            "artist":"\u00c5ngstr\u00f6m","album":"nul\u0000byte","genres":["\u00c9lectro","\u00e9lectro"],
            "suffix":"\uffff"})"), true},
        {"raw UTF-8", answerWithSongs("{\"id\":\"s\",\"title\":\"Caf\xC3\xA9 \xF0\x9F\x8E\xB5\","
                                      "\"genres\":[\"Hip\xE2\x80\x90Hop\",\"hip hop\"]}"), true},
        {"lone surrogate escape", answerWithSongs(R"({"id":"s","title":"a\ud800b"})"), false},
        {"bytes that are not UTF-8", answerWithSongs("{\"id\":\"s\",\"title\":\"a\xFF" "b\"}"), false},
        {"control character in text", answerWithSongs("{\"id\":\"s\",\"title\":\"a\x01" "b\"}"), false},
        {"OpenSubsonic extensions", answerWithSongs(R"({"id":"s","title":"T","displayArtist":"A & B",
            "artists":[{"id":"a1","name":"A"},{"id":"a2","name":"B"}],"albumArtists":[{"id":"a1","name":"A"}],
            "contributors":[{"role":"composer","artist":{"id":"c","name":"C"}}],"bpm":120,"comment":"",
            "sortName":"t","mediaType":"song","musicBrainzId":"f0e1","isrc":["US1"],"moods":[],"bitDepth":16,
            "channelCount":2,"samplingRate":48000,"played":"2024-03-01T10:20:30Z","explicitStatus":"clean",
            "replayGain":{"trackGain":-6.5,"baseGain":0,"fallbackGain":1.5,"albumPeak":1},
            "genres":[{"name":"Rock","extra":[{"deep":{"er":[1]}}]}],"userRating":4,
            "starred":"2026-01-02T03:04:05.123456Z","isExternal":false})"), true},
        {"nulls", answerWithSongs(R"({"id":"s","title":"T","album":null,"albumId":null,"artist":null,
            "track":null,"year":null,"duration":null,"samplingRate":null,"sampleRate":48000,"size":null,
            "starred":null,"created":null,"isExternal":null,"replayGain":null,"genres":null,"genre":"Jazz",
            "musicBrainzId":null,"userRating":null})"), true},
        {"null gain members and genres", answerWithSongs(R"({"id":"s","title":"T","replayGain":{"trackGain":null,
            "albumGain":-1},"genres":[null,{"name":null},{"other":"x"}],"genre":"Blues"})"), true},
        {"genre shapes", answerWithSongs(R"({"id":"s","title":"T","genres":[5,1.5,true,false,1e15,
            {"name":2},{"name":{"x":1}},{"name":["a"]},["x"],"Hip-Hop","hip hop"," Rock ","rock","&amp;",".."]},
            {"id":"s2","title":"T","genres":[],"genre":"Jazz &amp; Blues"},{"id":"s3","title":"T","genres":{},
            "genre":5},{"id":"s4","title":"T","genres":"Pop","genre":"Soul"})"), true},
        {"numbers at their edges", answerWithSongs(R"({"id":"s","title":"T","track":3.0,"discNumber":-0.0,
            "year":1e3,"bitRate":9223372036854775807,"size":-1,"playCount":-0,"userRating":2.9,
            "replayGain":{"trackGain":-0.0,"albumGain":0.0,"trackPeak":1e-5,"albumPeak":0.1}},
            {"id":"s2","title":"T","duration":9223372036854775808},{"id":"s3","title":"T",
            "size":18446744073709551615},{"id":"s4","title":"T","track":123456789012345678901234567890},
            {"id":"s5","title":"T","track":-9223372036854775809,"replayGain":{"trackGain":1.7976931348623157e308,
            "albumGain":-2.2250738585072014e-308,"trackPeak":0e-400,"albumPeak":0.000}})"), true},
        {"a number that underflows", answerWithSongs(R"({"id":"s","title":"T","replayGain":{"trackGain":1e-400}})"),
         false},
        {"a subnormal number", answerWithSongs(R"({"id":"s","title":"T","replayGain":{"trackGain":5e-324}})"), false},
        {"a number that overflows", answerWithSongs(R"({"id":"s","title":"T","track":1e400})"), false},
        {"dates", answerWithSongs(R"({"id":"s","title":"T","created":"2024-03-01T10:20:30.123456Z",
            "starred":"2024-03-01 10:20:30"},{"id":"s2","title":"T","created":"2024-03-01T10:20:30+02:00",
            "starred":"2024-03-01"},{"id":"s3","title":"T","starred":"yesterday"},{"id":"s4","title":"T",
            "created":"2024-02-30T10:20:30Z"})"), true},
        {"entities", answerWithSongs(R"({"id":"s&amp;","title":"Rock &amp; Roll &#38; &#x26; &bogus; &#1;",
            "album":"&lt;A&gt;","artist":"&quot;R&apos;"})"), true},
        {"duplicate members", answerWithSongs(R"({"id":"a","id":"b","title":"T","genres":["x"],"genres":"y",
            "genre":"G","replayGain":{"trackGain":1},"replayGain":{"albumGain":2,"albumGain":3},
            "album":{"x":1},"album":"A"},{"id":"c","title":"T","replayGain":{"trackGain":1},"replayGain":5})"), true},
        {"entries that are no songs",
         answerWithSongs(R"({},1,"x",null,true,[{"id":"nested","title":"T"}],{"id":"s","title":"T"},{"z":1})"), true},
        {"a single song object",
         R"({"subsonic-response":{"status":"ok","searchResult3":{"song":{"id":"s","title":"T"}}}})", true},
        {"a single empty object", R"({"subsonic-response":{"status":"ok","searchResult3":{"song":{}}}})", true},
        {"song is null", R"({"subsonic-response":{"status":"ok","searchResult3":{"song":null}}})", true},
        {"song is text", R"({"subsonic-response":{"status":"ok","searchResult3":{"song":"s"}}})", true},
        {"no searchResult3", R"({"subsonic-response":{"status":"ok"}})", true},
        {"searchResult3 not an object", R"({"subsonic-response":{"status":"ok","searchResult3":[{"song":[]}]}})",
         true},
        {"artists and albums before the songs",
         R"({"subsonic-response":{"status":"ok","searchResult3":{"song":[{"id":"s"},{"id":"s2","title":"T"}],
            "artist":[{"id":"ar","name":"R","albumCount":"x"},{"id":"ar2","name":"R2"}],
            "album":{"id":"al","name":"A","year":2000}}}})", true},
        {"a later song list replaces the earlier",
         R"({"subsonic-response":{"status":"ok","searchResult3":{"song":[{"id":"s1","title":"T"}],
            "song":[{"id":"s2","title":"T"}]}}})", true},
        {"a later song member that is no list",
         R"({"subsonic-response":{"status":"ok","searchResult3":{"song":[{"id":"s1","title":"T"}],"song":7}}})", true},
        {"a later searchResult3 replaces the earlier",
         R"({"subsonic-response":{"status":"ok","searchResult3":{"song":[{"id":"s1","title":"T"}]},
            "searchResult3":{"artist":[]}}})", true},
        {"a later answer replaces the earlier",
         R"({"subsonic-response":{"status":"ok","searchResult3":{"song":[{"id":"s1","title":"T"}]}},
            "subsonic-response":{"status":"ok","searchResult3":{"song":[{"id":"s2","title":"T"}]}}})", true},
        {"songs elsewhere are not search results",
         R"({"subsonic-response":{"status":"ok","other":{"searchResult3":{"song":[{"id":"x","title":"T"}]}},
            "searchResult3":{"x":{"song":[{"id":"y","title":"T"}]}}},"searchResult3":{"song":[1]}})", true},
        {"a failed answer", R"({"subsonic-response":{"status":"failed","error":{"code":40,"message":"Wrong"},
            "searchResult3":{"song":[{"id":"s","title":"T"}]}}})", true},
        {"a failed answer with an odd code",
         R"({"subsonic-response":{"status":"failed","error":{"code":40.7,"message":"Wrong"}}})", true},
        {"an answer without a status", R"({"subsonic-response":{"searchResult3":{"song":[]}}})", true},
        {"an answer that is no envelope", R"({"song":[{"id":"s","title":"T"}]})", true},
        {"pretty printed with a byte order mark",
         "\xEF\xBB\xBF {\n\t\"subsonic-response\" : {\r\n \"status\" : \"ok\" , \"searchResult3\" : { \"song\" : "
         "[ { \"id\" : \"s\" , \"title\" : \"T\" , \"genres\" : [ \"Rock\" ] } ] } } }\n",
         true},
        {"a list at the top", R"([{"subsonic-response":{"status":"ok"}}])", false},
        {"text at the top", R"("ok")", false},
        {"empty body", "", false},
        {"an HTML page", "<html><body>502</body></html>", false},
        {"a truncated answer", answerWithSongs(typical).chopped(5), false},
        {"text after the answer", answerWithSongs(typical) + " x", false},
        {"a trailing comma", answerWithSongs(R"({"id":"s","title":"T"},)"), false},
        {"deep nesting in a member nobody reads",
         answerWithSongs(R"({"id":"s","title":"T","x":)" + nested(600) + "}"), false},
        {"nesting Qt refuses", answerWithSongs(R"({"id":"s","title":"T","x":)" + nested(1100) + "}"), false},
        {"nesting both read", answerWithSongs(R"({"id":"s","title":"T","x":)" + nested(200) + "}"), true},
    };
    // The checks inside are EXPECT, not ASSERT, so one failing row does not hide the rows after
    // it.
    for (const auto& c : cases) {
        bool onePass = false;
        // Has to run before the flag is compared below, since this call is what fills it in.
        const Reading fresh = onePassReading(c.body, &onePass);
        EXPECT_EQ(fresh, generalReading(c.body)) << c.name;
        // Without this check a one-pass reader that gave up on every answer would still pass,
        // because the general path would then be compared with itself.
        EXPECT_EQ(onePass, c.onePass) << c.name;
    }
}

// The records themselves, beyond their printed form: the date's time spec
// and the song order.
TEST(Search3AnswerReader, RecordsEqualTheGeneralReadersOnes)
{
    // The ids run b, a, so a reader that sorted its songs would be noticed. The first song's two
    // dates are the same moment, 10:20:30 UTC, written once with Z and once with +02:00; the
    // second has a bare date and no "starred".
    const QByteArray body = answerWithSongs(R"({"id":"b","title":"T","created":"2024-03-01T10:20:30Z",
        "starred":"2024-03-01T12:20:30+02:00"},{"id":"a","title":"U","created":"2024-03-01"})");
    const std::optional<Search3Answer> answer = readSearch3Answer(body);
    // Both levels must be present: everything below dereferences the answer and its song list.
    ASSERT_TRUE(answer && answer->songs);
    const QJsonObject envelope = SubsonicApiClient::unwrapEnvelope(*parseResponseBody(body));
    const SearchResult3 general = SearchResult3::fromSearchResult(asMap(envelope.value("searchResult3")));
    // Fixes the length first, as two empty lists would also be equal and the loop would then check
    // nothing.
    ASSERT_EQ(answer->songs->songs.size(), 2);
    EXPECT_EQ(answer->songs->songs, general.songs);
    for (qsizetype i = 0; i < general.songs.size(); ++i) {
        const Song& mine = answer->songs->songs[i];
        const Song& theirs = general.songs[i];
        // Both songs carry "created", so an absent one is an error here and not a case to skip.
        ASSERT_TRUE(mine.created && theirs.created);
        // QDateTime's == compares the moment alone, so equal records can still differ in how the
        // time is expressed; spec and offset are compared separately for that reason.
        EXPECT_EQ(mine.created->timeSpec(), theirs.created->timeSpec()) << i;
        // Compared with the other reader rather than with a fixed number, because the offset of a
        // bare date may depend on the time zone of the machine.
        EXPECT_EQ(mine.created->offsetFromUtc(), theirs.created->offsetFromUtc()) << i;
        // Presence is compared on its own, since the block below is skipped when either side lacks
        // the date, as happens for the second song.
        EXPECT_EQ(mine.starred.has_value(), theirs.starred.has_value()) << i;
        if (mine.starred && theirs.starred) {
            EXPECT_EQ(mine.starred->timeSpec(), theirs.starred->timeSpec()) << i;
            EXPECT_EQ(mine.starred->offsetFromUtc(), theirs.starred->offsetFromUtc()) << i;
        }
    }
    // The rest of the answer keeps everything but the song list.
    const QJsonObject rest = asMap(asMap(answer->body).value("subsonic-response"));
    // The version comes from the envelope that answerWithSongs writes, and shows that members
    // outside the search result survive.
    EXPECT_EQ(rest.value("version").toString(), "1.16.1");
    // The song list is taken out because the songs are delivered as records; the searchResult3
    // object around it is still there to be read for artists and albums.
    EXPECT_FALSE(asMap(rest.value("searchResult3")).contains("song"));
}
