// One pass over a search3 answer's bytes: the songs go straight into
// records, the rest of the answer into Qt's JSON. What this pass reads must
// be what QJsonDocument would have given the song reader, so anything Qt's
// reader may take otherwise is handed to it whole (see readSearch3Answer).

#include "api/json_event_reader.h"
#include "api/response_readers.h"
#include "api/search_result3.h"

#include <QJsonArray>
#include <QJsonObject>


#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <string_view>

namespace tarlo {

namespace {

using model::FieldValue;
using Kind = FieldValue::Kind;

// Deeper answers go to Qt's reader, whose own nesting limit then decides.
constexpr int kMaxDepth = 512;

// Qt keeps a whole number that fits 64 bits as an integer, -0.0 as 0.
std::optional<qint64> qtIntegerOf(double value)
{
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (value >= -limit && value < limit && std::trunc(value) == value) {
        return static_cast<qint64>(value);
    }
    return std::nullopt;
}

// A number read as a double: nonzero digits before the exponent.
bool hasNonzeroDigits(const std::string& literal)
{
    for (const char c : literal) {
        if (c == 'e' || c == 'E') {
            return false;
        }
        if (c >= '1' && c <= '9') {
            return true;
        }
    }
    return false;
}

class Search3AnswerHandler {
public:
    // A false return stops the pass; the caller then uses Qt's reader.
    bool null() { return scalar(FieldValue{.kind = Kind::null}); }
    bool boolean(bool value) { return scalar(FieldValue{.kind = Kind::truth, .truth = value}); }
    bool number_integer(std::int64_t value) { return number(static_cast<double>(value), value); }
    bool number_unsigned(std::uint64_t value)
    {
        if (value > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return number(static_cast<double>(value), std::nullopt);
        }
        return number(static_cast<double>(value), static_cast<qint64>(value));
    }
    bool number_float(double value, const std::string& literal)
    {
        // Qt refuses a number that underflows to zero; subnormals are rare
        // enough to leave to it as well.
        if (value == 0 ? hasNonzeroDigits(literal) : !std::isnormal(value)) {
            return false;
        }
        const std::optional<qint64> integer = qtIntegerOf(value);
        return number(integer ? static_cast<double>(*integer) : value, integer);
    }
    bool string(std::string& value)
    {
        if (unread()) {
            return true; // no text made for a member nobody reads
        }
        return scalar(FieldValue{.kind = Kind::text,
                                 .text = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()))});
    }

    bool start_object(std::size_t)
    {
        if (!enter()) {
            return false;
        }
        if (skipDepth_ > 0) {
            ++skipDepth_;
            return true;
        }
        if (frames_.empty()) {
            frames_.push_back(Frame{.role = Role::object, .pathStep = 1});
            return true;
        }
        Frame& top = frames_.back();
        switch (top.role) {
        case Role::object:
            if (top.pathStep == 3 && top.key == u"song") {
                top.object.remove(top.key);
                startSong();
            } else {
                const bool onPath = (top.pathStep == 1 && top.key == u"subsonic-response") ||
                                    (top.pathStep == 2 && top.key == u"searchResult3");
                frames_.push_back(Frame{.role = Role::object, .pathStep = quint8(onPath ? top.pathStep + 1 : 0)});
            }
            return true;
        case Role::array:
            frames_.push_back(Frame{.role = Role::object});
            return true;
        case Role::songList:
            startSong();
            return true;
        case Role::song:
            if (top.member == SongFields::replayGain) {
                song_.members[SongFields::replayGain] = FieldValue{.kind = Kind::object};
                frames_.push_back(Frame{.role = Role::gain});
                return true;
            }
            return skipMember(song_.members, top.member, Kind::object);
        case Role::gain:
            return skipMember(song_.gain, top.member, Kind::object);
        case Role::genreList:
            song_.genreEntries.append(FieldValue{});
            frames_.push_back(Frame{.role = Role::genreEntry});
            return true;
        case Role::genreEntry:
            return skipEntryName(top.member, Kind::object);
        }
        return false;
    }

    bool start_array(std::size_t)
    {
        if (!enter()) {
            return false;
        }
        if (skipDepth_ > 0) {
            ++skipDepth_;
            return true;
        }
        if (frames_.empty()) {
            return false; // not an envelope: Qt's reader decides
        }
        Frame& top = frames_.back();
        switch (top.role) {
        case Role::object:
            if (top.pathStep == 3 && top.key == u"song") {
                top.object.remove(top.key);
                frames_.push_back(Frame{.role = Role::songList});
            } else {
                frames_.push_back(Frame{.role = Role::array});
            }
            return true;
        case Role::array:
            frames_.push_back(Frame{.role = Role::array});
            return true;
        case Role::songList:
            // Only objects are songs.
            skipDepth_ = 1;
            return true;
        case Role::song:
            if (top.member == SongFields::genres) {
                song_.members[SongFields::genres] = FieldValue{.kind = Kind::list};
                frames_.push_back(Frame{.role = Role::genreList});
                return true;
            }
            return skipMember(song_.members, top.member, Kind::list);
        case Role::gain:
            return skipMember(song_.gain, top.member, Kind::list);
        case Role::genreList:
            song_.genreEntries.append(FieldValue{.kind = Kind::list});
            skipDepth_ = 1;
            return true;
        case Role::genreEntry:
            return skipEntryName(top.member, Kind::list);
        }
        return false;
    }

    bool key(std::string& name)
    {
        if (skipDepth_ > 0) {
            return true;
        }
        Frame& top = frames_.back();
        const std::string_view key(name);
        switch (top.role) {
        case Role::object:
            top.key = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
            // A later member of the same name replaces the earlier, as in
            // Qt's reader, songs and all.
            if ((top.pathStep == 1 && key == "subsonic-response") || (top.pathStep == 2 && key == "searchResult3") ||
                (top.pathStep == 3 && key == "song")) {
                songs_ = Search3Songs{};
            }
            return true;
        case Role::song: {
            songHasMembers_ = true;
            top.member = songMemberOf(key);
            if (top.member == SongFields::genres) {
                song_.genreEntries.clear();
            } else if (top.member == SongFields::replayGain) {
                song_.gain = {};
            }
            return true;
        }
        case Role::gain: {
            const std::optional<ReplayGain::Member> member = ReplayGain::memberOf(key);
            top.member = member ? int(*member) : -1;
            return true;
        }
        case Role::genreEntry:
            top.member = key == "name" ? 0 : -1;
            return true;
        case Role::array:
        case Role::songList:
        case Role::genreList:
            break;
        }
        return false;
    }

    bool end_object() { return leave(); }
    bool end_array() { return leave(); }


    std::optional<Search3Answer> answer()
    {
        if (!root_) {
            return std::nullopt;
        }
        return Search3Answer{.body = QJsonValue(*root_), .songs = std::move(songs_)};
    }

private:
    enum class Role : quint8 {
        object,     // Qt JSON being built
        array,      // Qt JSON being built
        songList,   // searchResult3's "song" list
        song,       // one song of it
        gain,       // that song's "replayGain"
        genreList,  // that song's "genres"
        genreEntry, // an object entry of it
    };
    struct Frame {
        Role role;
        // Objects on the way to the songs: 1 the answer, 2 its
        // "subsonic-response", 3 that one's "searchResult3"; else 0.
        quint8 pathStep = 0;
        // Song-side frames: the member whose value comes next (-1 unknown).
        int member = -1;
        QString key;
        QJsonObject object;
        QJsonArray array;
    };

    bool enter() { return ++depth_ <= kMaxDepth; }

    // The next scalar is thrown away (see scalar()).
    bool unread() const
    {
        if (skipDepth_ > 0) {
            return true;
        }
        if (frames_.empty()) {
            return false;
        }
        const Frame& top = frames_.back();
        switch (top.role) {
        case Role::songList:
            return true;
        case Role::song:
        case Role::gain:
            return top.member < 0;
        case Role::genreEntry:
            return top.member != 0;
        case Role::object:
        case Role::array:
        case Role::genreList:
            break;
        }
        return false;
    }

    bool leave()
    {
        --depth_;
        if (skipDepth_ > 0) {
            --skipDepth_;
            return true;
        }
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        switch (frame.role) {
        case Role::object:
            return deliver(QJsonValue(std::move(frame.object)));
        case Role::array:
            return deliver(QJsonValue(std::move(frame.array)));
        case Role::song:
            finishSong();
            return true;
        case Role::songList:
        case Role::gain:
        case Role::genreList:
        case Role::genreEntry:
            return true;
        }
        return false;
    }

    // A finished Qt JSON value into the frame that holds it.
    bool deliver(QJsonValue value)
    {
        if (frames_.empty()) {
            root_ = value.toObject();
            return true;
        }
        Frame& top = frames_.back();
        if (top.role == Role::object) {
            top.object.insert(top.key, value);
        } else {
            top.array.append(value);
        }
        return true;
    }

    bool number(double value, std::optional<qint64> integer)
    {
        integer_ = integer;
        return scalar(FieldValue{.kind = Kind::number, .number = value});
    }

    bool scalar(FieldValue value)
    {
        if (skipDepth_ > 0) {
            return true;
        }
        if (frames_.empty()) {
            return false; // not an envelope: Qt's reader decides
        }
        Frame& top = frames_.back();
        switch (top.role) {
        case Role::object:
            top.object.insert(top.key, qtJsonOf(value));
            return true;
        case Role::array:
            top.array.append(qtJsonOf(value));
            return true;
        case Role::songList:
            return true; // only objects are songs
        case Role::song:
            if (top.member >= 0) {
                song_.members[top.member] = std::move(value);
            }
            return true;
        case Role::gain:
            if (top.member >= 0) {
                song_.gain[top.member] = std::move(value);
            }
            return true;
        case Role::genreList:
            song_.genreEntries.append(std::move(value));
            return true;
        case Role::genreEntry:
            if (top.member == 0) {
                song_.genreEntries.back() = std::move(value);
            }
            return true;
        }
        return false;
    }

    QJsonValue qtJsonOf(const FieldValue& value) const
    {
        switch (value.kind) {
        case Kind::null:
            return QJsonValue(QJsonValue::Null);
        case Kind::truth:
            return QJsonValue(value.truth);
        case Kind::number:
            return integer_ ? QJsonValue(*integer_) : QJsonValue(value.number);
        case Kind::text:
            return QJsonValue(value.text);
        case Kind::undefined:
        case Kind::object:
        case Kind::list:
            break;
        }
        return QJsonValue(QJsonValue::Undefined);
    }

    // A container that is a known member is kept by its kind only.
    template <typename Members>
    bool skipMember(Members& members, int member, Kind kind)
    {
        if (member >= 0) {
            members[member] = FieldValue{.kind = kind};
        }
        skipDepth_ = 1;
        return true;
    }

    bool skipEntryName(int member, Kind kind)
    {
        if (member == 0) {
            song_.genreEntries.back() = FieldValue{.kind = kind};
        }
        skipDepth_ = 1;
        return true;
    }

    // Songs of one answer list their members in one order: the member at
    // the same place in the song before is tried first.
    int songMemberOf(std::string_view key)
    {
        const std::size_t place = songKeyCount_++;
        if (place < seenKeys_.size() && seenKeys_[place].has_value() && seenKeys_[place]->first == key) {
            return seenKeys_[place]->second;
        }
        const std::optional<SongFields::Member> member = SongFields::memberOf(key);
        const int found = member ? int(*member) : -1;
        if (place < seenKeys_.size()) {
            seenKeys_[place].emplace(std::string(key), found);
        }
        return found;
    }

    void startSong()
    {
        song_ = SongFields{};
        songHasMembers_ = false;
        songKeyCount_ = 0;
        frames_.push_back(Frame{.role = Role::song});
    }

    void finishSong()
    {
        if (!songHasMembers_) {
            return; // an empty object is no song
        }
        try {
            songs_.songs.append(Song::fromFields(song_));
        } catch (const std::exception&) {
            songs_.failures.push_back(std::current_exception());
        }
    }

    std::vector<Frame> frames_;
    int depth_ = 0;
    int skipDepth_ = 0;
    std::optional<qint64> integer_;
    SongFields song_;
    bool songHasMembers_ = false;
    std::size_t songKeyCount_ = 0;
    std::array<std::optional<std::pair<std::string, int>>, 64> seenKeys_;
    Search3Songs songs_;
    std::optional<QJsonObject> root_;
};

} // namespace

std::optional<Search3Answer> readSearch3Answer(const QByteArray& body)
{
    {
        Search3AnswerHandler handler;
        const char* begin = body.constData();
        if (readJsonEvents(begin, begin + body.size(), handler)) {
            if (auto answer = handler.answer()) {
                return answer;
            }
        }
    }
    std::optional<QJsonValue> parsed = parseResponseBody(body);
    if (!parsed) {
        return std::nullopt;
    }
    return Search3Answer{.body = std::move(*parsed), .songs = std::nullopt};
}

} // namespace tarlo
