/*
 * Publishes the player on the D-Bus session bus as an MPRIS service and turns calls from desktop
 * clients into playback commands. Data flows out through handler signals, which the bridge feeds
 * to the bus object; the object keeps the last published values and signals the differences.
 * Control flows in the other way: the object decodes a call, replies, and hands a command to the
 * bridge, which runs it as a detached coroutine against the handler. The two share the count of
 * the bridge's own seeks, so that a seek asked for over MPRIS is announced once. The object is
 * registered before the bus name is requested, and handler signals are connected after the name
 * request is settled.
 */
#include "features/player/data/linux_mpris_bridge.h"

#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/uncaught_error_report.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QRegularExpression>
#include <QUrlQuery>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

namespace tarlo {

namespace {

// MPRIS clients read CanPlay as "there is something to play": a playing
// player must offer it too, or playerctl skips it for metadata and stop.
bool mprisCanPlay(const TarloOsControlCapabilities& caps)
{
    return caps.canPlay || caps.canPause;
}

// handleMessage compares these as whole strings to pick a branch, and the XML builders print them.
// An interface added here needs both a branch there and an entry in the XML.
constexpr char kRootInterface[] = "org.mpris.MediaPlayer2";
constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";
constexpr char kIntrospectableInterface[] = "org.freedesktop.DBus.Introspectable";
constexpr char kPeerInterface[] = "org.freedesktop.DBus.Peer";

constexpr char kUnknownMethod[] = "org.freedesktop.DBus.Error.UnknownMethod";
constexpr char kUnknownInterface[] = "org.freedesktop.DBus.Error.UnknownInterface";
constexpr char kUnknownProperty[] = "org.freedesktop.DBus.Error.UnknownProperty";
constexpr char kInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";

// Two seconds in microseconds, used in two opposite ways. updatePosition announces a jump when a
// sample lies farther than this from the expected place; runPendingSeekRule announces a finished
// seek when it landed no farther than this from its target.
constexpr Micros kSeekTolerance{2'000'000};

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

// The fallback when the object is built without a clock. Its zero point is arbitrary, so only
// differences between two readings mean anything.
qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The constructor calls this for each object, but the static initialiser registers the type once
// per process. It has to happen before a dictionary travels inside a QVariant, because Qt finds
// the marshalling operators through this registration.
void registerDbusTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<MprisDictionary>();
        return true;
    }();
    (void)registered;
}

// The methods of each interface, in introspection order, with their
// in-arguments; out-arguments follow a "|".
struct MethodSpec {
    const char* name;
    // Pairs of argument name and D-Bus type code, such as Offset with "x" for a 64-bit integer.
    QList<QPair<const char*, const char*>> in;
    // Out-arguments have this list to themselves, in the same form; Introspect, for example, has
    // one pair, xml_data with "s".
    QList<QPair<const char*, const char*>> out;
};

// Names and types go into the XML unescaped, so they must not hold characters such as "<" or "&".
QString xmlArgs(const QList<QPair<const char*, const char*>>& args, const char* direction)
{
    QString xml;
    for (const auto& [name, type] : args) {
        xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"%3\"/>\n")
                   .arg(text(name), text(type), text(direction));
    }
    return xml;
}

QString xmlMethods(const QList<MethodSpec>& methods)
{
    QString xml;
    for (const auto& m : methods) {
        // A method without arguments becomes one self-closing element; otherwise the in-arguments
        // are written before the out-arguments.
        if (m.in.isEmpty() && m.out.isEmpty()) {
            xml += QStringLiteral("    <method name=\"%1\"/>\n").arg(text(m.name));
            continue;
        }
        xml += QStringLiteral("    <method name=\"%1\">\n").arg(text(m.name));
        xml += xmlArgs(m.in, "in") + xmlArgs(m.out, "out");
        xml += QStringLiteral("    </method>\n");
    }
    return xml;
}

// This list only feeds the introspection XML. The calls themselves are matched by name in
// handlePlayerCall, so a method added or renamed here must change there too, along with its
// signature check.
const QList<MethodSpec>& playerMethods()
{
    static const QList<MethodSpec> methods{
        {"Next", {}, {}},
        {"Previous", {}, {}},
        {"Pause", {}, {}},
        {"PlayPause", {}, {}},
        {"Stop", {}, {}},
        {"Play", {}, {}},
        {"Seek", {{"Offset", "x"}}, {}},
        {"SetPosition", {{"TrackId", "o"}, {"Position", "x"}}, {}},
        {"OpenUri", {{"Uri", "s"}}, {}},
    };
    return methods;
}

// The inverse lives in runCommand, where "Track" and "Playlist" are turned back into modes. The
// two mappings must stay in step, or a client that writes back the value it read would change the
// mode.
QString loopStatusFor(RepeatModeValue mode)
{
    switch (mode) {
    case RepeatModeValue::one: return QStringLiteral("Track");
    case RepeatModeValue::all: return QStringLiteral("Playlist");
    case RepeatModeValue::none: break;
    }
    return QStringLiteral("None");
}

// An exact comparison with no tolerance. NaN equals nothing, not even itself, so a NaN rate counts
// as a change on each update.
bool sameRate(double a, double b) { return !std::isnan(a) && !std::isnan(b) && a == b; }

// The warning lines carry the error and the stack where it is logged.
void warnWithError(const QString& prefix, const std::exception_ptr& error)
{
    AppLogger::warning(prefix + errorTextWithStackTrace(error));
}

} // namespace

// ---------------------------------------------------------------- values

QVariant MprisDictionary::value(const QString& key) const
{
    for (const auto& [k, v] : entries) {
        if (k == key) {
            return v;
        }
    }
    return {};
}

QStringList MprisDictionary::keys() const
{
    QStringList out;
    for (const auto& entry : entries) {
        out << entry.first;
    }
    return out;
}

// Each value is wrapped in a QDBusVariant, so the wire type is a{sv} whatever the values hold. The
// types named in beginMap must match what is written per entry; they also give an empty dictionary
// its signature.
QDBusArgument& operator<<(QDBusArgument& argument, const MprisDictionary& dictionary)
{
    argument.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
    for (const auto& [key, value] : dictionary.entries) {
        argument.beginMapEntry();
        argument << key << QDBusVariant(value);
        argument.endMapEntry();
    }
    argument.endMap();
    return argument;
}

// Replaces what the dictionary held, and takes the variant wrapper off each value, so that a value
// read from the bus looks like one inserted locally.
const QDBusArgument& operator>>(const QDBusArgument& argument, MprisDictionary& dictionary)
{
    dictionary.entries.clear();
    argument.beginMap();
    while (!argument.atEnd()) {
        QString key;
        QDBusVariant value;
        argument.beginMapEntry();
        argument >> key >> value;
        argument.endMapEntry();
        dictionary.insert(key, value.variant());
    }
    argument.endMap();
    return argument;
}

// A D-Bus object path element may hold only ASCII letters, digits and underscores, so each other
// character becomes an underscore: "song-42.a" ends as ".../Track/song_42_a". An empty id becomes
// "unknown", since a path may not end in a slash. The mapping cannot be undone, so a track id from
// a client has to be compared with another mapped id, not with an item id.
QString mprisTrackIdFor(const QString& itemId)
{
    static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9_]"));
    QString id = itemId;
    id.replace(outside, QStringLiteral("_"));
    return QStringLiteral("/org/mpris/MediaPlayer2/Track/") + (id.isEmpty() ? QStringLiteral("unknown") : id);
}

// The processing state can overrule the playing flag. Playing while buffering is "Playing", but
// playing while completed is "Stopped", because the queue has run out. Not playing is "Paused" in
// the ready state and "Stopped" in the idle state.
QString mprisPlaybackStatusFor(const PlaybackSnapshot& s)
{
    const auto state = s.processingState;
    if (s.playing
        && (state == ProcessingState::loading || state == ProcessingState::buffering
            || state == ProcessingState::ready)) {
        return QStringLiteral("Playing");
    }
    if (state == ProcessingState::completed || state == ProcessingState::idle) {
        return QStringLiteral("Stopped");
    }
    return QStringLiteral("Paused");
}

// Looks at the user info and at the names of the query items, not at their values, so a matching
// name with an empty value counts too. Names are compared fully decoded, so a percent-encoded
// spelling matches as well.
bool uriCarriesCredentials(const QUrl& uri)
{
    if (!uri.userInfo().isEmpty()) {
        return true;
    }
    const QUrlQuery query(uri);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (isCredentialQueryKey(name)) {
            return true;
        }
    }
    return false;
}

std::optional<QString> mprisArtUrlFor(const PlaybackQueueItem& item)
{
    const QVariant cached = item.extras.value(QStringLiteral("artCacheFile"));
    // The type is checked first because toString would also convert other types, such as a number,
    // into something that looks like a path.
    if (cached.typeId() == QMetaType::QString && !cached.toString().isEmpty()) {
        return QUrl::fromLocalFile(cached.toString()).toString(QUrl::FullyEncoded);
    }
    if (item.artUri && !uriCarriesCredentials(*item.artUri)) {
        return item.artUri->toString(QUrl::FullyEncoded);
    }
    return std::nullopt;
}

// A missing field is left out instead of being sent empty, so clients can tell that it is not
// known.
MprisDictionary mprisMetadataFor(const PlaybackQueueItem& item)
{
    MprisDictionary m;
    m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(mprisTrackIdFor(item.id))));
    m.insert(QStringLiteral("xesam:title"), item.title);
    if (item.artist) {
        // MPRIS defines the artist as a list of strings, so even a single name is sent as a list
        // of one.
        m.insert(QStringLiteral("xesam:artist"), QStringList{*item.artist});
    }
    if (item.album) {
        m.insert(QStringLiteral("xesam:album"), *item.album);
    }
    if (const auto art = mprisArtUrlFor(item)) {
        m.insert(QStringLiteral("mpris:artUrl"), *art);
    }
    // The length is in microseconds as a signed 64-bit integer: a track of 180 seconds is sent as
    // 180000000. A zero or negative duration is left out, so clients do not draw a track of no
    // length.
    if (item.duration && *item.duration > Micros(0)) {
        m.insert(QStringLiteral("mpris:length"), qint64(item.duration->count()));
    }
    return m;
}

// ---------------------------------------------------------------- the object

TarloMprisObject::TarloMprisObject(QDBusConnection connection, CommandSink sink, MonotonicClock clock,
                                   QObject* parent)
    : QDBusVirtualObject(parent)
    , connection_(std::move(connection))
    , sink_(std::move(sink))
    , clock_(clock ? std::move(clock) : MonotonicClock(steadyMs))
{
    registerDbusTypes();
}

TarloMprisObject::~TarloMprisObject() = default;

// The one table behind Get, GetAll, Set, the introspection XML and PropertiesChanged. It is built
// on first use and then kept, so pointers from findProperty stay valid as long as the object does.
// The getters capture this and read the members when called, so the table never needs rebuilding
// when the state changes.
const QList<TarloMprisObject::Interface>& TarloMprisObject::properties() const
{
    if (properties_) {
        return *properties_;
    }
    auto constant = [](QVariant v) { return [v] { return v; }; };
    Interface root{text(kRootInterface),
                   {
                       {QStringLiteral("CanQuit"), QStringLiteral("b"), false, constant(false)},
                       {QStringLiteral("CanRaise"), QStringLiteral("b"), false, constant(false)},
                       {QStringLiteral("HasTrackList"), QStringLiteral("b"), false, constant(false)},
                       {QStringLiteral("Identity"), QStringLiteral("s"), false, constant(QStringLiteral("Tarlo"))},
                       {QStringLiteral("SupportedUriSchemes"), QStringLiteral("as"), false, constant(QStringList{})},
                       {QStringLiteral("SupportedMimeTypes"), QStringLiteral("as"), false, constant(QStringList{})},
                   }};
    // The third field marks a property as writable through Set. Volume is writable yet has a
    // constant getter, so it reads 1.0 whatever a client wrote. Position returns the last sample
    // as it stands and does not add the time passed since.
    Interface player{
        text(kPlayerInterface),
        {
            {QStringLiteral("PlaybackStatus"), QStringLiteral("s"), false, [this] { return QVariant(playbackStatus_); }},
            {QStringLiteral("LoopStatus"), QStringLiteral("s"), true, [this] { return QVariant(loopStatus_); }},
            {QStringLiteral("Rate"), QStringLiteral("d"), true, [this] { return QVariant(rate_); }},
            {QStringLiteral("Shuffle"), QStringLiteral("b"), true, [this] { return QVariant(shuffle_); }},
            {QStringLiteral("Metadata"), QStringLiteral("a{sv}"), false,
             [this] { return QVariant::fromValue(metadata_); }},
            {QStringLiteral("Volume"), QStringLiteral("d"), true, constant(1.0)},
            {QStringLiteral("Position"), QStringLiteral("x"), false,
             [this] { return QVariant(qint64(position_.count())); }},
            {QStringLiteral("MinimumRate"), QStringLiteral("d"), false, constant(0.5)},
            {QStringLiteral("MaximumRate"), QStringLiteral("d"), false, constant(2.0)},
            {QStringLiteral("CanGoNext"), QStringLiteral("b"), false,
             [this] { return QVariant(capabilities_.canSkipToNext); }},
            {QStringLiteral("CanGoPrevious"), QStringLiteral("b"), false,
             [this] { return QVariant(capabilities_.canSkipToPrevious); }},
            {QStringLiteral("CanPlay"), QStringLiteral("b"), false, [this] { return QVariant(mprisCanPlay(capabilities_)); }},
            {QStringLiteral("CanPause"), QStringLiteral("b"), false,
             [this] { return QVariant(capabilities_.canPause); }},
            {QStringLiteral("CanSeek"), QStringLiteral("b"), false, [this] { return QVariant(capabilities_.canSeek); }},
            {QStringLiteral("CanControl"), QStringLiteral("b"), false, constant(true)},
        }};
    properties_ = QList<Interface>{root, player};
    return *properties_;
}

// Returns a pointer into the cached table, or null when either the interface or the name is
// unknown; callers turn null into a bus error or an invalid value.
const TarloMprisObject::Property* TarloMprisObject::findProperty(const QString& interface, const QString& name) const
{
    for (const auto& i : properties()) {
        if (i.name != interface) {
            continue;
        }
        for (const auto& p : i.properties) {
            if (p.name == name) {
                return &p;
            }
        }
    }
    return nullptr;
}

QVariant TarloMprisObject::propertyValue(const QString& interface, const QString& name) const
{
    const Property* p = findProperty(interface, name);
    return p ? p->get() : QVariant();
}

// Gives only the interface elements, without the surrounding node; introspectionXml embeds the
// same text in the full document. The path argument plays no part, as the object is registered for
// a single node.
QString TarloMprisObject::introspect(const QString&) const
{
    // What Qt would add inside <node> if it introspected the object itself.
    QString xml;
    for (const auto& i : properties()) {
        xml += QStringLiteral("  <interface name=\"%1\">\n").arg(i.name);
        // Whatever is not the root interface gets the player methods and the Seeked signal, so a
        // third interface in the table would need a branch of its own.
        if (i.name == text(kRootInterface)) {
            xml += xmlMethods({{"Raise", {}, {}}, {"Quit", {}, {}}});
        } else {
            xml += xmlMethods(playerMethods());
            xml += QStringLiteral("    <signal name=\"Seeked\">\n      <arg name=\"Position\" type=\"x\"/>\n"
                                  "    </signal>\n");
        }
        for (const auto& p : i.properties) {
            xml += QStringLiteral("    <property name=\"%1\" type=\"%2\" access=\"%3\"/>\n")
                       .arg(p.name, p.signature, p.writable ? QStringLiteral("readwrite") : QStringLiteral("read"));
        }
        xml += QStringLiteral("  </interface>\n");
    }
    return xml;
}

// The complete document for an Introspect call, which handleMessage answers itself. The standard
// interfaces are therefore written out by hand, before the two that come from the property table.
QString TarloMprisObject::introspectionXml() const
{
    QString xml = QStringLiteral(
        "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n");
    xml += QStringLiteral("  <interface name=\"%1\">\n").arg(text(kIntrospectableInterface));
    xml += xmlMethods({{"Introspect", {}, {{"xml_data", "s"}}}});
    xml += QStringLiteral("  </interface>\n");
    xml += QStringLiteral("  <interface name=\"%1\">\n").arg(text(kPeerInterface));
    xml += xmlMethods({{"Ping", {}, {}}, {"GetMachineId", {}, {{"machine_uuid", "s"}}}});
    xml += QStringLiteral("  </interface>\n");
    xml += QStringLiteral("  <interface name=\"%1\">\n").arg(text(kPropertiesInterface));
    xml += xmlMethods({
        {"Get", {{"interface_name", "s"}, {"property_name", "s"}}, {{"value", "v"}}},
        {"GetAll", {{"interface_name", "s"}}, {{"properties", "a{sv}"}}},
        {"Set", {{"interface_name", "s"}, {"property_name", "s"}, {"value", "v"}}, {}},
    });
    xml += QStringLiteral("    <signal name=\"PropertiesChanged\">\n"
                          "      <arg name=\"interface_name\" type=\"s\"/>\n"
                          "      <arg name=\"changed_properties\" type=\"a{sv}\"/>\n"
                          "      <arg name=\"invalidated_properties\" type=\"as\"/>\n"
                          "    </signal>\n");
    xml += QStringLiteral("  </interface>\n");
    xml += introspect(text(kMprisObjectPath));
    xml += QStringLiteral("</node>\n");
    return xml;
}

// A caller may set the no-reply flag on its message; nothing is sent then, although the call still
// takes effect.
void TarloMprisObject::reply(const QDBusMessage& message, const QList<QVariant>& arguments) const
{
    if (message.isReplyRequired()) {
        connection_.send(message.createReply(arguments));
    }
}

void TarloMprisObject::replyError(const QDBusMessage& message, const char* errorName) const
{
    // The error name alone; the message text stays empty.
    connection_.send(message.createErrorReply(text(errorName), QString()));
}

// Returning true tells Qt that the message was dealt with, and that includes calls answered with
// an error. Only messages that are not method calls are passed back with false.
bool TarloMprisObject::handleMessage(const QDBusMessage& message, const QDBusConnection&)
{
    if (message.type() != QDBusMessage::MethodCallMessage) {
        return false;
    }
    QString interface = message.interface();
    const QString member = message.member();
    if (interface.isEmpty()) {
        // A call without an interface goes to the first one that has the method.
        static const QStringList standard{QStringLiteral("Introspect")};
        static const QStringList props{QStringLiteral("Get"), QStringLiteral("GetAll"), QStringLiteral("Set")};
        static const QStringList root{QStringLiteral("Raise"), QStringLiteral("Quit")};
        if (standard.contains(member)) {
            interface = text(kIntrospectableInterface);
        } else if (props.contains(member)) {
            interface = text(kPropertiesInterface);
        } else if (root.contains(member)) {
            interface = text(kRootInterface);
        } else {
            // Each name not listed above lands here. "Play" without an interface reaches the
            // player this way, and so does an unknown name, which handlePlayerCall then answers
            // with UnknownMethod.
            interface = text(kPlayerInterface);
        }
    }
    if (interface == text(kIntrospectableInterface)) {
        if (member != QStringLiteral("Introspect")) {
            replyError(message, kUnknownMethod);
        } else if (!message.signature().isEmpty()) {
            replyError(message, kInvalidArgs);
        } else {
            reply(message, {introspectionXml()});
        }
    } else if (interface == text(kPropertiesInterface)) {
        handleProperties(message);
    } else if (interface == text(kRootInterface)) {
        handleRootCall(message);
    } else if (interface == text(kPlayerInterface)) {
        handlePlayerCall(message);
    } else if (interface == text(kPeerInterface)) {
        // The bus library answers Peer itself; this is only reached if it did not.
        if (member == QStringLiteral("Ping")) {
            reply(message);
        } else {
            replyError(message, kUnknownMethod);
        }
    } else {
        replyError(message, kUnknownInterface);
    }
    return true;
}

// The signature is compared before an argument is indexed. That check is what guarantees that
// args[0], args[1] and args[2] exist and have the expected type, so it has to stay first in each
// branch.
void TarloMprisObject::handleProperties(const QDBusMessage& message)
{
    const QString member = message.member();
    const QString signature = message.signature();
    const QList<QVariant> args = message.arguments();
    if (member == QStringLiteral("Get")) {
        if (signature != QStringLiteral("ss")) {
            replyError(message, kInvalidArgs);
            return;
        }
        const Property* p = findProperty(args[0].toString(), args[1].toString());
        if (!p) {
            replyError(message, kUnknownProperty);
            return;
        }
        // Get returns the type "v", so the value is wrapped in a QDBusVariant; without it the
        // reply would carry the bare type, such as "s".
        reply(message, {QVariant::fromValue(QDBusVariant(p->get()))});
    } else if (member == QStringLiteral("GetAll")) {
        if (signature != QStringLiteral("s")) {
            replyError(message, kInvalidArgs);
            return;
        }
        MprisDictionary all;
        for (const auto& i : properties()) {
            if (i.name == args[0].toString()) {
                for (const auto& p : i.properties) {
                    all.insert(p.name, p.get());
                }
            }
        }
        // An unknown interface has no properties: an empty dictionary.
        reply(message, {QVariant::fromValue(all)});
    } else if (member == QStringLiteral("Set")) {
        if (signature != QStringLiteral("ssv")) {
            replyError(message, kInvalidArgs);
            return;
        }
        const QString interface = args[0].toString();
        const QString name = args[1].toString();
        // Only the player interface has writable properties. A read-only property gets the same
        // error as one that does not exist.
        const Property* p = interface == text(kPlayerInterface) ? findProperty(interface, name) : nullptr;
        if (!p || !p->writable) {
            replyError(message, kUnknownProperty);
            return;
        }
        const QVariant value = qvariant_cast<QDBusVariant>(args[2]).variant();
        // The accepted type follows from the signature in the table, and whatever is neither "s"
        // nor "b" is taken as a double. A writable property of another type needs its own case
        // here. The match is strict: a Rate sent as the integer 1 is refused, while 1.0 is
        // accepted.
        const int expected = p->signature == QStringLiteral("s")   ? QMetaType::QString
                           : p->signature == QStringLiteral("b") ? QMetaType::Bool
                                                                   : QMetaType::Double;
        if (value.typeId() != expected) {
            replyError(message, kInvalidArgs);
            return;
        }
        // The reply goes out before the command runs, so it says that the value was accepted, not
        // that it took effect. The stored property is not touched here; it changes when the new
        // state comes back through updatePlaybackState or updateRate.
        reply(message);
        if (name == QStringLiteral("LoopStatus")) {
            sink_(MprisSetLoopStatusCommand{value.toString()});
        } else if (name == QStringLiteral("Shuffle")) {
            sink_(MprisSetShuffleCommand{value.toBool()});
        } else if (name == QStringLiteral("Rate")) {
            sink_(MprisSetRateCommand{value.toDouble()});
        }
        // Volume: accepted and ignored.
    } else {
        replyError(message, kUnknownMethod);
    }
}

// Both methods succeed without doing anything, in line with CanRaise and CanQuit, which are
// published as false.
void TarloMprisObject::handleRootCall(const QDBusMessage& message)
{
    const QString member = message.member();
    if (member == QStringLiteral("Raise") || member == QStringLiteral("Quit")) {
        reply(message);
    } else {
        replyError(message, kUnknownMethod);
    }
}

// First decodes the call into a command, then replies, then passes the command on. Bad arguments
// and unknown names return before the reply, so a call gets either an error or a reply, not both.
// Only Seek and SetPosition check the signature, since only they read arguments.
void TarloMprisObject::handlePlayerCall(const QDBusMessage& message)
{
    const QString member = message.member();
    const QString signature = message.signature();
    const QList<QVariant> args = message.arguments();
    std::optional<MprisCommand> command;
    if (member == QStringLiteral("Play")) {
        command = MprisPlayCommand{};
    } else if (member == QStringLiteral("Pause")) {
        command = MprisPauseCommand{};
    } else if (member == QStringLiteral("PlayPause")) {
        command = MprisPlayPauseCommand{};
    } else if (member == QStringLiteral("Stop")) {
        command = MprisStopCommand{};
    } else if (member == QStringLiteral("Next")) {
        command = MprisNextCommand{};
    } else if (member == QStringLiteral("Previous")) {
        command = MprisPreviousCommand{};
    } else if (member == QStringLiteral("Seek")) {
        if (signature != QStringLiteral("x")) {
            replyError(message, kInvalidArgs);
            return;
        }
        // Seek carries an offset relative to the current position, in microseconds, and may be
        // negative. SetPosition below carries an absolute position together with the track it is
        // meant for.
        command = MprisSeekCommand{args[0].toLongLong()};
    } else if (member == QStringLiteral("SetPosition")) {
        if (signature != QStringLiteral("ox")) {
            replyError(message, kInvalidArgs);
            return;
        }
        command = MprisSetPositionCommand{qvariant_cast<QDBusObjectPath>(args[0]).path(), args[1].toLongLong()};
    } else if (member == QStringLiteral("OpenUri")) {
        // Accepted and ignored.
    } else {
        replyError(message, kUnknownMethod);
        return;
    }
    // Answered at once; the command's outcome is never reported back.
    reply(message);
    if (command) {
        sink_(*command);
    }
}

// Values are read through the property table at the moment of sending, so callers must store the
// new state first. The names must be player properties from that table. The last list, for
// properties announced without a value, stays empty because the values are sent along.
void TarloMprisObject::sendPropertiesChanged(const QStringList& names)
{
    MprisDictionary changed;
    for (const auto& name : names) {
        changed.insert(name, propertyValue(text(kPlayerInterface), name));
    }
    QDBusMessage signal =
        QDBusMessage::createSignal(text(kMprisObjectPath), text(kPropertiesInterface), QStringLiteral("PropertiesChanged"));
    signal << text(kPlayerInterface) << QVariant::fromValue(changed) << QStringList{};
    connection_.send(signal);
}

void TarloMprisObject::sendSeeked(Micros position)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(text(kMprisObjectPath), text(kPlayerInterface), QStringLiteral("Seeked"));
    signal << qint64(position.count());
    connection_.send(signal);
    // The announced position becomes the new baseline for updatePosition. Without this, the next
    // ordinary sample would be measured against the place before the seek and be announced as a
    // second jump.
    lastPosition_ = position;
    lastPositionAtMs_ = clock_();
    lastPositionTrackId_ = currentTrackId_;
    position_ = position;
}

// Compares the snapshot with what was last published and sends the differences in one signal; an
// unchanged snapshot sends no PropertiesChanged. The position goes its own way through the seek
// rules, because MPRIS clients follow it by Seeked and by asking, not by PropertiesChanged.
void TarloMprisObject::updatePlaybackState(const PlaybackSnapshot& snapshot)
{
    const QString status = mprisPlaybackStatusFor(snapshot);
    const QString loop = loopStatusFor(snapshot.repeatMode);
    const bool shuffle = snapshot.shuffleMode == ShuffleModeValue::all;
    const TarloOsControlCapabilities caps = snapshot.osControlCapabilities();
    // Must run before isPlaying_ is updated: the time since the last sample passed under the old
    // state. On a pause, for instance, the position is still expected to have moved on up to this
    // snapshot.
    runPendingSeekRule(snapshot.position, snapshot.pendingSeekTarget);
    isPlaying_ = status == QStringLiteral("Playing");

    QStringList changed;
    auto collect = [&changed](auto& stored, const auto& value, const char* name) {
        if (!(stored == value)) {
            stored = value;
            changed << QString::fromLatin1(name);
        }
    };
    collect(playbackStatus_, status, "PlaybackStatus");
    collect(loopStatus_, loop, "LoopStatus");
    collect(shuffle_, shuffle, "Shuffle");
    collect(capabilities_.canSkipToNext, caps.canSkipToNext, "CanGoNext");
    collect(capabilities_.canSkipToPrevious, caps.canSkipToPrevious, "CanGoPrevious");
    // CanPlay is derived from two flags, so the published value is worked out from the old ones.
    // This has to come before the CanPause line, which overwrites one of them. The collect call
    // stores into a local here and serves only to note the name.
    bool publishedCanPlay = mprisCanPlay(capabilities_);
    collect(publishedCanPlay, mprisCanPlay(caps), "CanPlay");
    collect(capabilities_.canPause, caps.canPause, "CanPause");
    collect(capabilities_.canSeek, caps.canSeek, "CanSeek");
    // The flags MPRIS does not show are kept too.
    capabilities_ = caps;
    if (!changed.isEmpty()) {
        sendPropertiesChanged(changed);
    }
}

// Announces a seek that was started elsewhere in the app once its pending target disappears. With
// a target of 60 s and a snapshot at 60.5 s without a target, the distance is 0.5 s and Seeked
// goes out; at 65 s it does not, since the seek did not land there. It also stays silent when the
// track has changed since the seek began, or while one of the bridge's own seeks is running.
void TarloMprisObject::runPendingSeekRule(Micros position, OptMicros target)
{
    // Jump detection is on only when no seek was pending before and none is now. In the snapshot
    // that ends a seek the position is merely recorded, so the check below is the only one that
    // can announce it.
    updatePosition(position, !pendingSeekTarget_ && !target);
    if (pendingSeekTarget_ && !target) {
        const Micros distance = position > *pendingSeekTarget_ ? position - *pendingSeekTarget_
                                                               : *pendingSeekTarget_ - position;
        if (currentTrackId_ && pendingSeekTrackId_ == currentTrackId_ && ownSeeksInFlight_ == 0
            && distance <= kSeekTolerance) {
            sendSeeked(position);
        }
    }
    // The track is noted only when the target changes. If the track changes while the same target
    // is pending, the old track id stays and the comparison above fails, as it should.
    if (target != pendingSeekTarget_) {
        pendingSeekTrackId_ = target ? currentTrackId_ : std::nullopt;
    }
    pendingSeekTarget_ = target;
}

// Compares a new sample with where playback should be by now, and announces a larger difference as
// a seek. The track must be the one of the previous sample: going from 180 s in one track to 0 s
// in the next is no seek. The sample is recorded in any case, so the next one is measured from
// here.
void TarloMprisObject::updatePosition(Micros position, bool detectSeek)
{
    const qint64 now = clock_();
    if (detectSeek && !pendingSeekTarget_ && ownSeeksInFlight_ == 0 && currentTrackId_
        && currentTrackId_ == lastPositionTrackId_) {
        // While paused, the expected place is simply the last one. While playing, take a last
        // position of 10000000, 500 ms elapsed and a rate of 1.5: 500 * 1000 * 1.5 adds 750000, so
        // 10750000 is expected. A sample of 13000000 deviates by 2250000 and is announced; one of
        // 12750000 deviates by exactly the tolerance and is not.
        qint64 expected = lastPosition_.count();
        if (isPlaying_) {
            // Elapsed on the monotonic clock: a wall-clock step is no seek.
            const double advanced = double(now - lastPositionAtMs_) * 1000.0 * rate_;
            // llround has no defined result for infinity or NaN, so with such a rate the elapsed
            // time is left out.
            if (std::isfinite(advanced)) {
                expected += qint64(std::llround(advanced));
            }
        }
        expected = std::max<qint64>(expected, 0);
        const qint64 deviation = position.count() - expected;
        if (deviation > kSeekTolerance.count() || deviation < -kSeekTolerance.count()) {
            sendSeeked(position);
        }
    }
    lastPosition_ = position;
    lastPositionAtMs_ = now;
    lastPositionTrackId_ = currentTrackId_;
    position_ = position;
}

// Sends the signal on each call, even if the item is the same. Without an item the metadata
// becomes an empty dictionary and the track id is cleared, which also switches off seek detection
// and makes SetPosition calls miss.
void TarloMprisObject::updateMetadata(const std::optional<PlaybackQueueItem>& item)
{
    if (!item) {
        currentTrackId_.reset();
        metadata_ = {};
    } else {
        metadata_ = mprisMetadataFor(*item);
        currentTrackId_ = mprisTrackIdFor(item->id);
    }
    sendPropertiesChanged({QStringLiteral("Metadata")});
}

// A repeated value is dropped here, which matters because a rate set over MPRIS can arrive twice:
// from runCommand and from the handler's signal.
void TarloMprisObject::updateRate(double rate)
{
    if (sameRate(rate, rate_)) {
        return;
    }
    rate_ = rate;
    sendPropertiesChanged({QStringLiteral("Rate")});
}

// ---------------------------------------------------------------- the bridge

LinuxMprisBridge::LinuxMprisBridge(TarloPlaybackHandler& handler, Options options)
    : handler_(handler)
    , options_(std::move(options))
{
    // Each bridge gets a connection with a name of its own, "tarlo-mpris-1" and so on. Qt hands
    // out an existing connection when a name is reused, and closeConnection, which closes by name,
    // would then cut off another user of it.
    if (!options_.busFactory) {
        options_.busFactory = [] {
            static std::atomic<int> counter{0};
            const QString name = QStringLiteral("tarlo-mpris-%1").arg(++counter);
            return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        };
    }
    // The process id only serves as the suffix of the fallback bus name.
    if (!options_.processId) {
        options_.processId = QCoreApplication::applicationPid();
    }
}

LinuxMprisBridge::~LinuxMprisBridge()
{
    disposed_ = true;
    for (const auto& c : subscriptions_) {
        QObject::disconnect(c);
    }
    // The object's sink holds a plain pointer to this bridge, so the object must not outlive it.
    // It also has its own handle on the connection, so it goes before the connection is closed.
    delete object_.data();
    closeConnection();
}

// Only the first call has an effect; a failed start is not repeated by calling again. It returns
// without waiting for the bus, and started() is there for those who need to wait.
void LinuxMprisBridge::start()
{
    if (startCalled_) {
        return;
    }
    startCalled_ = true;
    launchDetached(run(), QStringLiteral("Linux MPRIS bridge start"));
}

QCoro::Task<void> LinuxMprisBridge::started()
{
    // Waits on a copy, so the wait does not depend on the bridge member. A start that failed
    // completes it too, so completion does not mean that MPRIS is available.
    auto done = started_;
    co_await done.wait();
}

// Connects, registers the object, takes a bus name, then subscribes and publishes the first state.
// A failure along the way throws and ends in the one warning below, leaving playback untouched.
// The bridge can be destroyed or disposed while a name request is awaited, so self is checked
// after each wait before a member is used, and done is a local copy that can be completed without
// the bridge.
QCoro::Task<void> LinuxMprisBridge::run()
{
    const QPointer<LinuxMprisBridge> self(this);
    auto done = started_;
    if (disposed_) {
        done.complete();
        co_return;
    }
    try {
        connection_ = options_.busFactory();
        // connectToBus returns a connection object even if it could not connect, so failure shows
        // only here.
        if (!connection_->isConnected()) {
            const QString reason = connection_->lastError().name();
            throw std::runtime_error(("no session bus" + (reason.isEmpty() ? QString() : ": " + reason)).toStdString());
        }
        auto* object = new TarloMprisObject(
            *connection_, [this](const MprisCommand& c) { handleCommand(c); }, options_.monotonicClock);
        // Stored before the registration, so that dispose or the destructor still deletes the
        // object if registering throws.
        object_ = object;
        // Registered before the name is requested: a client may call as soon as the name appears,
        // and must then find the object.
        if (!connection_->registerVirtualObject(text(kMprisObjectPath), object, QDBusConnection::SingleNode)) {
            throw std::runtime_error("the MPRIS object could not be registered");
        }
        QString name = text(kMprisServiceName);
        requestedName_ = name;
        const QDBusMessage reply = co_await requestName(name);
        if (!self) {
            done.complete();
            co_return;
        }
        // A refused request (a bus policy, say) ends the start here; the
        // instance name would not be ours either.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            throw std::runtime_error(("the bus name request failed: " + reply.errorName()).toStdString());
        }
        // 1: primary owner, 4: already the owner.
        const quint32 answer = reply.arguments().first().toUInt();
        // Another holder of the name, typically a second running instance, leads to the fallback:
        // with process id 4242 the suffix is ".instance4242". After dispose the connection is
        // gone, so no second request may be made.
        if (answer != 1 && answer != 4 && !disposed_) {
            name = text(kMprisServiceName) + QStringLiteral(".instance") + QString::number(*options_.processId);
            requestedName_ = name;
            // Whatever the answer, the object stays reachable by the
            // connection's unique name.
            co_await requestName(name);
            if (!self) {
                done.complete();
                co_return;
            }
        }
        // dispose clears object_ while the request is out, so this check is what keeps the lines
        // below from using a null pointer.
        if (disposed_) {
            closeConnection();
            done.complete();
            co_return;
        }
        // Nothing suspends between subscribing and the three updates below, so no change can slip
        // in between. The state goes before the metadata: with no track set yet, the first
        // position cannot be mistaken for a seek.
        subscribe();
        object_->updateRate(handler_.playbackAdjustments().speed);
        object_->updatePlaybackState(handler_.playbackSnapshot());
        object_->updateMetadata(handler_.currentQueueItem());
        AppLogger::info(QStringLiteral("Linux MPRIS bridge initialized."));
    } catch (...) {
        warnWithError(QStringLiteral("Linux MPRIS bridge failed to initialize. Playback continues without MPRIS "
                                     "desktop integration. "),
                      std::current_exception());
    }
    done.complete();
}

// Does not throw when the bus refuses: the error comes back as a message of error type, and the
// caller has to check it.
QCoro::Task<QDBusMessage> LinuxMprisBridge::requestName(QString name)
{
    // Raw RequestName, so the flags are exactly do-not-queue (4) and the
    // bus's answer is ours to read.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("RequestName"));
    call << name << quint32(4);
    Completer<QDBusMessage> answered;
    auto* watcher = new QDBusPendingCallWatcher(connection_->asyncCall(call), this);
    // The lambda holds a copy of the completer that shares its state with the one awaited below.
    // The watcher deletes itself once it has delivered the reply, through deleteLater because it
    // is still emitting the signal.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [answered](QDBusPendingCallWatcher* w) {
        answered.complete(w->reply());
        w->deleteLater();
    });
    co_return co_await answered.wait();
}

// Each slot checks object_, which is null once the object has been disposed of. The connections
// are kept in a list so that dispose can cut them while the handler lives on.
void LinuxMprisBridge::subscribe()
{
    TarloPlaybackHandler* h = &handler_;
    subscriptions_ << connect(h, &TarloPlaybackHandler::snapshotChanged, this, [this](const PlaybackSnapshot& s) {
        if (object_) {
            object_->updatePlaybackState(s);
        }
    });
    subscriptions_ << connect(h, &TarloPlaybackHandler::currentQueueItemChanged, this,
                              [this](const std::optional<PlaybackQueueItem>& item) {
                                  if (object_) {
                                      object_->updateMetadata(item);
                                  }
                              });
    subscriptions_ << connect(h, &TarloPlaybackHandler::positionChanged, this, [this](Micros position) {
        if (object_) {
            object_->updatePosition(position);
        }
    });
    subscriptions_ << connect(h, &TarloPlaybackHandler::playbackAdjustmentsChanged, this,
                              [this](const PlaybackAdjustments& a) {
                                  if (object_) {
                                      object_->updateRate(a.speed);
                                  }
                              });
}

// The entry point for commands from the bus object. After dispose they are dropped, as the object
// can still exist for a short while. Commands are not queued: one that suspends does not hold back
// the next.
void LinuxMprisBridge::handleCommand(const MprisCommand& command)
{
    if (disposed_) {
        return;
    }
    launchDetached(runCommand(command), QStringLiteral("Linux MPRIS command"));
}

// The command is taken by value because it must live in the coroutine frame: the pointers from
// get_if are still used after a suspension. Errors from the handler end here in a warning, since
// the client has already had its reply.
QCoro::Task<void> LinuxMprisBridge::runCommand(MprisCommand command)
{
    const QPointer<LinuxMprisBridge> self(this);
    try {
        if (std::holds_alternative<MprisPlayCommand>(command)) {
            co_await handler_.play();
        } else if (std::holds_alternative<MprisPauseCommand>(command)) {
            co_await handler_.pause();
        } else if (std::holds_alternative<MprisPlayPauseCommand>(command)) {
            if (handler_.playbackSnapshot().playing) {
                co_await handler_.pause();
            } else {
                co_await handler_.play();
            }
        } else if (std::holds_alternative<MprisStopCommand>(command)) {
            co_await handler_.stop();
        } else if (std::holds_alternative<MprisNextCommand>(command)) {
            co_await handler_.skipToNext();
        } else if (std::holds_alternative<MprisPreviousCommand>(command)) {
            co_await handler_.skipToPrevious();
        } else if (const auto* seek = std::get_if<MprisSeekCommand>(&command)) {
            // From the latest position sample, not the snapshot's, which is
            // only as new as the last state change.
            const qint64 base = object_ ? object_->position().count() : handler_.playbackSnapshot().position.count();
            const qint64 offset = seek->offset;
            qint64 target = 0;
            // A client may send an offset of any size. Near the upper limit the sum would
            // overflow, and it is set to the largest value instead. A step back past the start
            // ends at zero: 3000000 with an offset of -10000000 gives -7000000, which the max
            // below turns into 0.
            if (__builtin_add_overflow(base, offset, &target)) {
                target = offset > 0 ? std::numeric_limits<qint64>::max() : 0;
            }
            co_await seekFromMpris(Micros(std::max<qint64>(target, 0)));
        } else if (const auto* set = std::get_if<MprisSetPositionCommand>(&command)) {
            // The id names the track the client was looking at. If the player has moved on
            // meanwhile, the request is dropped instead of seeking in the wrong track.
            if (object_ && object_->currentTrackId() == set->trackId) {
                const Micros duration = handler_.playbackSnapshot().duration;
                // The end itself is allowed: with a duration of 180000000, that same position is
                // sought and 180000001 is ignored. A duration of zero sets no upper limit.
                if (set->position >= 0 && !(duration > Micros(0) && duration.count() < set->position)) {
                    co_await seekFromMpris(Micros(set->position));
                }
            }
        } else if (const auto* rate = std::get_if<MprisSetRateCommand>(&command)) {
            // Zero, negative, infinite and NaN rates are dropped before they reach the handler.
            if (std::isfinite(rate->rate) && rate->rate > 0.0) {
                const double value = rate->rate;
                co_await handler_.setSpeed(value);
                // The bridge may have been destroyed or disposed of during the wait, so both are
                // checked before the new rate is published.
                if (self && object_) {
                    object_->updateRate(value);
                }
            }
        } else if (const auto* shuffle = std::get_if<MprisSetShuffleCommand>(&command)) {
            co_await handler_.setShuffleMode(shuffle->shuffle ? ShuffleModeValue::all : ShuffleModeValue::none);
        } else if (const auto* loop = std::get_if<MprisSetLoopStatusCommand>(&command)) {
            // A string that is neither "Track" nor "Playlist" turns repeat off; the match is
            // case-sensitive, so "track" does too.
            RepeatModeValue mode = RepeatModeValue::none;
            if (loop->loopStatus == QStringLiteral("Track")) {
                mode = RepeatModeValue::one;
            } else if (loop->loopStatus == QStringLiteral("Playlist")) {
                mode = RepeatModeValue::all;
            }
            co_await handler_.setRepeatMode(mode);
        }
    } catch (...) {
        warnWithError(QStringLiteral("Linux MPRIS command handling failed: "), std::current_exception());
    }
}

// Brackets the handler's seek with the object's count of own seeks, so that samples arriving
// meanwhile are not announced as jumps. Once the handler is done, Seeked is sent here exactly
// once, with the requested position. The local QPointer turns null if the object is deleted during
// the wait.
QCoro::Task<void> LinuxMprisBridge::seekFromMpris(Micros position)
{
    const QPointer<TarloMprisObject> object = object_;
    if (!object) {
        co_return;
    }
    object->beginOwnSeek();
    std::exception_ptr failure;
    try {
        co_await handler_.seek(position);
        if (object) {
            object->sendSeeked(position);
        }
    } catch (...) {
        // Kept instead of thrown on, so that the count goes down after a failure as well. A count
        // left above zero would silence seek detection for good. The error is rethrown below for
        // runCommand to log.
        failure = std::current_exception();
    }
    if (object) {
        object->endOwnSeek();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Can be called again without harm, since the handle is gone after the first time. The name is
// copied first because it is needed after the handle has been dropped, and Qt keeps a connection
// open while handles to it remain.
void LinuxMprisBridge::closeConnection()
{
    if (!connection_) {
        return;
    }
    const QString name = connection_->name();
    connection_.reset();
    QDBusConnection::disconnectFromBus(name);
}

// Stops the bridge without destroying it. disposed_ is set first, so that commands still arriving
// are dropped and a start waiting on the bus gives up when it resumes.
QCoro::Task<void> LinuxMprisBridge::dispose()
{
    disposed_ = true;
    for (const auto& c : subscriptions_) {
        QObject::disconnect(c);
    }
    subscriptions_.clear();
    // Closing the connection removes the object and releases the name.
    TarloMprisObject* object = object_.data();
    // Cleared ahead of the deletion, so that handler slots and running commands already see no
    // object. The local pointer keeps it reachable for the deferred delete.
    object_.clear();
    try {
        closeConnection();
    } catch (...) {
        warnWithError(QStringLiteral("Linux MPRIS bridge dispose failed: "), std::current_exception());
    }
    if (object) {
        // Deleted from the event loop instead of at once, so a call that is still running on the
        // object can return first.
        object->deleteLater();
    }
    co_return;
}

// The options are copied into the returned function, so it can be called more than once and
// outlive the caller's copy. It does not start the bridge. The bridge keeps a reference to the
// handler, which must therefore outlive it.
TarloMprisBridgeFactory linuxMprisBridgeFactory(LinuxMprisBridge::Options options)
{
    return [options](TarloPlaybackHandler& handler) -> std::unique_ptr<TarloMprisBridge> {
        return std::make_unique<LinuxMprisBridge>(handler, options);
    };
}

} // namespace tarlo
