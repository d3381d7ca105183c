/*
 * Removes credentials, home user names and server addresses from text, JSON and QVariant trees,
 * and credentials from URLs and console output. Text runs through an ordered chain of regex
 * replacements, each pass working on the result of the one before. JSON and variants are walked
 * recursively and their strings handed to those text functions, while URLs are first handled as
 * parsed query items. The compiled patterns, the host cache and the console lock are
 * function-local statics shared by all callers.
 */
#include "common/credential_redaction.h"

#include "common/app_logger.h"
#include "common/ordered_json.h"
#include "utils/ecma_regex.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace tarlo {
namespace {

enum class Case { Sensitive, Insensitive };

// The patterns are ECMAScript; ecmaRegex carries the dialect differences
// (\s is the Unicode white space set; \w, \d and \b stay ASCII).
QRegularExpression compile(const QString& ecmaPattern, Case caseHandling)
{
    return ecmaRegex(ecmaPattern, caseHandling == Case::Insensitive ? EcmaFlag::IgnoreCase : EcmaFlag::None);
}

// Shows a builder the groups of one match as views into the original text, not into the subject
// that was searched. It holds references only, so it must not be kept beyond the build call.
class Match {
public:
    Match(const QRegularExpressionMatch& match, const QString& original) : match_(match), original_(original) {}

    // An unset group starts at -1. One that matched nothing, like the optional quote in token=abc,
    // has a start and counts as present.
    bool has(int group) const { return match_.capturedStart(group) >= 0; }
    QStringView cap(int group) const
    {
        return has(group) ? QStringView(original_).mid(match_.capturedStart(group), match_.capturedLength(group))
                          : QStringView();
    }

private:
    const QRegularExpressionMatch& match_;
    const QString& original_;
};

// Replaces every non-overlapping match, left to right; the builder appends the
// replacement of one match.
template <typename Build>
QString replaceAll(const QRegularExpression& re, const QString& text, Build&& build)
{
    // Matching runs on subject but the offsets are applied to text, so both must have the same
    // length, unit for unit.
    const QString subject = matchableText(text);
    QRegularExpressionMatchIterator it = re.globalMatch(subject);
    if (!it.hasNext()) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        build(out, Match(m, text));
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString replaceAllWith(const QRegularExpression& re, const QString& text, QStringView replacement)
{
    return replaceAll(re, text, [replacement](QString& out, const Match&) { out += replacement; });
}

constexpr QStringView kRedacted = u"REDACTED";
constexpr QStringView kServer = u"<server>";

// Source extensions whose "name.ext:line" positions must not read as host:port.
// "h" comes first: our own headers show up in stack traces next to .cpp files.
constexpr char kSourceExtensions[] = "h|kt|java|swift|cc|cpp|js|ts|mp3|flac|m4a|ogg|opus|wav|aac";

// One-letter names count only after a separator (?, & or an encoded form of them); longer names
// also match at a word boundary. So "?u=bob" becomes "?u=REDACTED", a plain "u=bob" stays, and
// "token=abc" needs no separator.
QString credentialQueryParameterPattern()
{
    // Free text also shows the names of other services' secrets.
    const QStringList names = credentialQueryKeys()
                              + QStringList{QStringLiteral("password"), QStringLiteral("token"),
                                            QStringLiteral("access_token"), QStringLiteral("refresh_token")};
    QStringList all;
    QStringList longer;
    for (const QString& name : names) {
        const QString escaped = QRegularExpression::escape(name);
        all << escaped;
        if (name.size() > 1) {
            longer << escaped;
        }
    }
    // The value also ends at %26 or %2526, so the next parameter of an encoded URL survives:
    // "%3Fu%3Dbob%26id%3D7" becomes "%3Fu%3DREDACTED%26id%3D7".
    return QStringLiteral("((?:(?:[?&]|&amp;|%3F|%26|%253F|%2526)(?:") + all.join(u'|') + QStringLiteral(")|\\b(?:")
           + longer.join(u'|') + QStringLiteral(R"re())(?:=|%3D|%253D))(?:(?!%26|%2526)[^&#\s"'<>])+)re");
}

// patterns() fills this aggregate by position. As the fields share one type, the compiler cannot
// notice two swapped expressions.
struct Patterns {
    QRegularExpression credentialUserInfo;
    QRegularExpression credentialQueryParameter;
    QRegularExpression credentialKeyValue;
    QRegularExpression authorizationCredential;
    QRegularExpression uriAuthority;
    QRegularExpression socketAddressAndPort;
    QRegularExpression failedHostLookup;
    QRegularExpression schemeRelativeAuthority;
    QRegularExpression ipAddress;
    QRegularExpression homeUser;
    QRegularExpression percentRun;
};

const Patterns& patterns()
{
    // Compiled on the first call, which is thread-safe for a local static, and constant
    // afterwards. The builders in redactCredentials and redactForExport rely on the group numbers,
    // so a new capturing parenthesis here means a change there.
    static const Patterns p{
        compile(QStringLiteral(R"re(((?:(?<![a-z0-9+.-])[a-z][a-z0-9+.-]*:)?//)[^/\s?#"'<>]*@)re"), Case::Insensitive),
        compile(credentialQueryParameterPattern(), Case::Insensitive),
        compile(QStringLiteral(
                    R"re((\b(?:password|passwd|pass|token|api[_-]?key|secret|salt)\\?["']?\s*[:=]\s*)(?:(\\?"|')(?:(?!\2)[^\r\n])*?\2|(\\?["']?)[^\s"',;&}<>\\]+)|(\b(?:set-)?cookie["']?\s*[:=]\s*)[^\r\n]+|\beyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)re"),
                Case::Insensitive),
        compile(QStringLiteral(
                    R"re((\bBearer\s+)[A-Za-z0-9._~+/=-]+|(\bAuthorization["']?\s*[:=]\s*["']?(?:[a-z]+\s+)?)[^\s"',;&]+)re"),
                Case::Insensitive),
        compile(QStringLiteral(R"re((?<![a-z0-9+.-])[a-z][a-z0-9+.-]*://[^/\s?#"'<>]+)re"), Case::Insensitive),
        compile(QStringLiteral(R"re(,?\s*(?:address|port) = [^\s,]+)re"), Case::Sensitive),
        compile(QStringLiteral(R"re(Failed host lookup: ['"][^'"]*['"])re"), Case::Sensitive),
        compile(QStringLiteral(R"re((?<![\w:/.])//[^/\s?#"'<>@]*\.[^/\s?#"'<>]*)re"), Case::Sensitive),
        // The bracketed form reads "[0-9a-f:.]*:[0-9a-f:.]*" in ECMAScript; as written
        // there it backtracks quadratically over a long run of colons. The run can
        // only end at "%" or "]", so a look-ahead for the colon plus one possessive
        // run matches exactly the same texts in linear time.
        compile(QStringLiteral(
                    R"re(\[(?=[0-9a-f.]*:)[0-9a-f:.]*+(?:%[\w.-]+)?\](?::\d+)?|(?<![\w:])(?:[0-9a-f]{1,4}(?::[0-9a-f]{1,4}){7}|(?:[0-9a-f]{1,4}(?::[0-9a-f]{1,4}){0,5})?::(?:[0-9a-f]{1,4}(?::[0-9a-f]{1,4}){0,5})?)(?![\w:])|(?<![\d.])\d{1,3}(?:\.\d{1,3}){3}(?::\d+)?(?!\d)|(?<![a-z0-9.-])(?:[a-z0-9-]+\.)+(?!(?:)re")
                    + QLatin1String(kSourceExtensions) + QStringLiteral(R"re():)[a-z][a-z0-9-]*:\d{2,5}(?!\d))re"),
                Case::Insensitive),
        compile(QStringLiteral(
                    R"re((?<![\w.>~-])/(?:home|Users)/[^/\s"'<>:]+|(\b[a-z]:(?:\\{1,2}|/)Users(?:\\{1,2}|/))[^\\/\s"'<>:]+)re"),
                Case::Insensitive),
        compile(QStringLiteral(R"re((?:%[0-9a-fA-F]{2})+)re"), Case::Sensitive),
    };
    return p;
}

// The host as a whole word, optionally bracketed and with a port. Built per
// host and kept, since reports run it over every line.
QRegularExpression hostPattern(const QString& host)
{
    static QMutex mutex;
    static QHash<QString, QRegularExpression> cache;
    // Covers look-up and insertion. The pattern is returned by value, so a caller's copy outlives
    // a clearing of the cache by another thread.
    QMutexLocker lock(&mutex);
    const auto found = cache.constFind(host);
    if (found != cache.constEnd()) {
        return *found;
    }
    // Bounds the memory: a 65th distinct host empties the cache and becomes its only entry.
    if (cache.size() >= 64) {
        cache.clear();
    }
    // A lone surrogate would make the pattern itself invalid; the subject gets
    // the same stand-in, so the host still matches itself.
    QRegularExpression re = compile(QStringLiteral(R"re((?<![a-z0-9.-])\[?)re") + QRegularExpression::escape(matchableText(host))
                                        + QStringLiteral(R"re(\]?(?::\d+)?(?![a-z0-9-]))re"),
                                    Case::Insensitive);
    cache.insert(host, re);
    return re;
}

// Takes a whole run of escapes at once because one character may span several: "%C3%A9" gives "é"
// only when both bytes are decoded together.
QString decodePercentRuns(const QString& text)
{
    return replaceAll(patterns().percentRun, text, [](QString& out, const Match& m) {
        // Malformed UTF-8 turns into replacement characters.
        out += QString::fromUtf8(QByteArray::fromPercentEncoding(m.cap(0).toLatin1()));
    });
}

// Lines split at "\n", "\r\n" or "\r"; a final line ending adds no empty line.
QStringList splitLines(const QString& text)
{
    // "a\r\n\nb" gives "a", "" and "b": the pair is one break and the blank line is kept. An empty
    // text gives an empty list.
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c == u'\n' || c == u'\r') {
            lines << text.mid(start, i - start);
            if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < size) {
        lines << text.mid(start);
    }
    return lines;
}

std::string toStd(const QString& text)
{
    return text.toStdString();
}

QString fromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Every text of the value, member names included, passed through redact.
nlohmann::ordered_json mapJsonTexts(const nlohmann::ordered_json& value, const std::function<QString(const QString&)>& redact)
{
    if (value.is_string()) {
        return toStd(redact(fromStd(value.get_ref<const std::string&>())));
    }
    if (value.is_object()) {
        nlohmann::ordered_json result = nlohmann::ordered_json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Names that become equal after redaction share one member, and the later value
            // replaces the earlier.
            result[toStd(redact(fromStd(it.key())))] = mapJsonTexts(it.value(), redact);
        }
        return result;
    }
    if (value.is_array()) {
        nlohmann::ordered_json result = nlohmann::ordered_json::array();
        for (const auto& element : value) {
            result.push_back(mapJsonTexts(element, redact));
        }
        return result;
    }
    return value;
}

nlohmann::ordered_json redactJsonValue(const nlohmann::ordered_json& value, const QString& host)
{
    return mapJsonTexts(value, [&host](const QString& text) { return redactForExport(text, host); });
}

// Redacts during the walk, so the result can go straight to dumpIndented. Types without a case of
// their own become an array if they convert to a list, otherwise redacted text.
nlohmann::ordered_json variantToJson(const QVariant& value, const QString& host)
{
    const int type = value.metaType().id();
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return nullptr;
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        // JSON has no notation for NaN or the infinities, so they are written as texts.
        if (!std::isfinite(number)) {
            return toStd(std::isnan(number) ? QStringLiteral("NaN")
                                            : (number > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity")));
        }
        return number;
    }
    case QMetaType::QString:
        return toStd(redactForExport(value.toString(), host));
    case QMetaType::QDateTime:
        return toStd(value.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QVariantMap: {
        nlohmann::ordered_json result = nlohmann::ordered_json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            result[toStd(redactForExport(it.key(), host))] = variantToJson(it.value(), host);
        }
        return result;
    }
    case QMetaType::QVariantHash: {
        // Hash order is arbitrary; sort the keys so the text is stable.
        const QVariantHash hash = value.toHash();
        QStringList keys = hash.keys();
        keys.sort();
        nlohmann::ordered_json result = nlohmann::ordered_json::object();
        for (const QString& key : keys) {
            result[toStd(redactForExport(key, host))] = variantToJson(hash.value(key), host);
        }
        return result;
    }
    default:
        break;
    }
    // Covers list-like types such as QStringList. A byte array is kept out and written as text
    // below.
    if (value.canConvert<QVariantList>() && type != QMetaType::QByteArray) {
        nlohmann::ordered_json result = nlohmann::ordered_json::array();
        const QVariantList list = value.toList();
        for (const QVariant& element : list) {
            result.push_back(variantToJson(element, host));
        }
        return result;
    }
    return toStd(redactForExport(value.toString(), host));
}

QString dumpIndented(const nlohmann::ordered_json& value)
{
    return dumpOrderedJson(value, 2);
}

// One lock for both streams, so lines of standard output and standard error do not mix on a shared
// terminal.
QMutex& consoleMutex()
{
    static QMutex mutex;
    return mutex;
}

void writeConsoleLine(FILE* stream, const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes += '\n';
    QMutexLocker lock(&consoleMutex());
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// Redacts after formatting, so whatever the message pattern adds from the context is covered too.
// It writes to the stream directly, since Qt logging would lead back here.
void redactingMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    writeConsoleLine(stderr, redactCredentials(qFormatLogMessage(type, context, message)));
}

} // namespace

// Some texts pass through here twice, as in reportUncaughtErrorRedacted. "token=REDACTED" matches
// again and is replaced by itself, so the second run leaves it as it is.
QString redactCredentials(const QString& text)
{
    const Patterns& p = patterns();
    QString result = replaceAll(p.credentialUserInfo, text, [](QString& out, const Match& m) { out += m.cap(1); });
    result = replaceAll(p.credentialQueryParameter, result, [](QString& out, const Match& m) {
        out += m.cap(1);
        out += kRedacted;
    });
    result = replaceAll(p.credentialKeyValue, result, [](QString& out, const Match& m) {
        // Group 1 is the key with its separator. A quoted value sets group 2 and gets its closing
        // quote back: password="a b" becomes password="REDACTED". Otherwise group 3 holds an
        // opening quote without a partner, or nothing.
        if (m.has(1)) {
            out += m.cap(1);
            if (m.has(2)) {
                out += m.cap(2);
            } else if (m.has(3)) {
                out += m.cap(3);
            }
            out += kRedacted;
            if (m.has(2)) {
                out += m.cap(2);
            }
            return;
        }
        // Group 4 is a cookie key, whose value runs to the end of the line. With neither group
        // set, the match is a bare token and is replaced whole.
        if (m.has(4)) {
            out += m.cap(4);
        }
        out += kRedacted;
    });
    result = replaceAll(p.authorizationCredential, result, [](QString& out, const Match& m) {
        // Group 2 includes the scheme word, so "Authorization: Basic abc" becomes "Authorization:
        // Basic REDACTED". Group 1 is a Bearer prefix outside such a header.
        out += m.has(1) ? m.cap(1) : m.cap(2);
        out += kRedacted;
    });
    return result;
}

QString redactServerAddresses(const QString& text, const QString& host)
{
    const Patterns& p = patterns();
    QString result = replaceAllWith(p.uriAuthority, text, kServer);
    result = replaceAllWith(p.socketAddressAndPort, result, {});
    result = replaceAllWith(p.failedHostLookup, result, u"Failed host lookup: '<server>'");
    result = replaceAllWith(p.schemeRelativeAuthority, result, kServer);
    result = replaceAllWith(p.ipAddress, result, kServer);
    // An empty host would let hostPattern match the empty string and scatter the placeholder
    // through the text.
    if (!host.isEmpty()) {
        result = replaceAllWith(hostPattern(host), result, kServer);
    }
    return result;
}

QString redactForExport(const QString& text, const QString& host)
{
    QString result = text;
    // Two rounds undo double encoding: "%253D" becomes "%3D", then "=". This comes first because
    // the path and address patterns look for plain characters.
    for (int round = 0; round < 2 && result.contains(u'%'); ++round) {
        result = decodePercentRuns(result);
    }
    // "/home/bob/x" becomes "~/x". A Windows path keeps its prefix through group 1: "C:\Users\bob"
    // becomes "C:\Users\~".
    result = replaceAll(patterns().homeUser, result, [](QString& out, const Match& m) {
        if (m.has(1)) {
            out += m.cap(1);
        }
        out += u'~';
    });
    result = redactCredentials(result);
    return redactServerAddresses(result, host);
}

nlohmann::ordered_json redactJsonCredentials(const nlohmann::ordered_json& value)
{
    return mapJsonTexts(value, [](const QString& text) { return redactCredentials(text); });
}

QString redactJsonForExport(const nlohmann::ordered_json& value, const QString& host)
{
    return dumpIndented(redactJsonValue(value, host));
}

QString redactJsonForExport(const QVariant& value, const QString& host)
{
    return dumpIndented(variantToJson(value, host));
}

const QStringList& credentialQueryKeys()
{
    // Feeds both the text pattern and the URL checks, so a name added here takes effect in both.
    static const QStringList names{QStringLiteral("u"), QStringLiteral("t"),      QStringLiteral("s"),
                                   QStringLiteral("p"), QStringLiteral("apiKey"), QStringLiteral("api_key")};
    return names;
}

// Expects the complete, decoded name: "U" matches, "user" does not.
bool isCredentialQueryKey(QStringView name)
{
    for (const QString& key : credentialQueryKeys()) {
        if (name.compare(key, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// Drops credential parameters altogether, where redactCredentialQuery keeps their names:
// "?u=bob&id=7" becomes "?id=7".
QUrl redactCredentialParameters(const QUrl& uri)
{
    QUrl result = uri;
    result.setUserInfo(QString());
    if (!uri.hasQuery()) {
        return result;
    }
    const QUrlQuery query(uri);
    // The two lists run in parallel by index. The decoded name decides, so "%75" is recognised as
    // "u"; the encoded pair is copied, so its escapes keep their meaning.
    const auto decoded = query.queryItems(QUrl::FullyDecoded);
    const auto encoded = query.queryItems(QUrl::FullyEncoded);
    QUrlQuery kept;
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        if (!isCredentialQueryKey(decoded[i].first)) {
            kept.addQueryItem(encoded[i].first, encoded[i].second);
        }
    }
    if (kept.isEmpty()) {
        // A null string removes the query with its question mark; an empty one would leave a lone
        // "?".
        result.setQuery(QString());
    } else {
        result.setQuery(kept);
    }
    return result;
}

// Masks values but keeps names: "?id=1&u=bob&id=2" becomes "?id=2&u=REDACTED".
QUrl redactCredentialQuery(const QUrl& uri)
{
    QUrl result = uri;
    result.setUserInfo(QString());
    if (!uri.hasQuery()) {
        return result;
    }
    const QUrlQuery query(uri);
    const auto decoded = query.queryItems(QUrl::FullyDecoded);
    const auto encoded = query.queryItems(QUrl::FullyEncoded);
    // One value per name, the last one, at the place of the name's first use.
    QList<QPair<QString, QString>> items;
    // Keyed by the exact decoded name, so "u" and "U" stay separate entries, both masked.
    QHash<QString, qsizetype> position;
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const QString& name = decoded[i].first;
        const QString value = isCredentialQueryKey(name) ? kRedacted.toString() : encoded[i].second;
        const auto found = position.constFind(name);
        if (found == position.constEnd()) {
            position.insert(name, items.size());
            items.append({encoded[i].first, value});
        } else {
            items[*found].second = value;
        }
    }
    QUrlQuery rebuilt;
    for (const auto& [name, value] : items) {
        rebuilt.addQueryItem(name, value);
    }
    result.setQuery(rebuilt);
    return result;
}

// Goes by names alone, so a credential parameter with an empty value counts too.
bool uriHasCredentials(const QUrl& uri)
{
    if (!uri.userInfo().isEmpty()) {
        return true;
    }
    const auto items = QUrlQuery(uri).queryItems(QUrl::FullyDecoded);
    for (const auto& item : items) {
        if (isCredentialQueryKey(item.first)) {
            return true;
        }
    }
    return false;
}

// The text pass adds names the URL check does not know: "?token=abc" leaves redactCredentialQuery
// unchanged and then becomes "?token=REDACTED".
QString loggableUrl(const QUrl& url)
{
    return redactCredentials(redactCredentialQuery(url).toString(QUrl::FullyEncoded));
}

void consolePrint(const QString& text)
{
    writeConsoleLine(stdout, redactCredentials(text));
}

// The handler is process-wide and the previous one is not kept, so it also stays after
// runWithRedactedPrint returns.
void installRedactedConsole()
{
    qInstallMessageHandler(redactingMessageHandler);
}

int runWithRedactedPrint(const std::function<int()>& operation)
{
    installRedactedConsole();
    return operation();
}

bool reportUncaughtErrorRedacted(const QString& error, const QString& stackTrace)
{
    const QString heading = QStringLiteral("Unhandled Exception: ") + error;
    // Redacted as one text before splitting, so a value on the line below its key is still found;
    // line by line, "token:" and "abc" would not be seen together.
    const QString redacted = redactCredentials(heading + u'\n' + stackTrace);
    AppLogger::recordError(heading, stackTrace);
    for (const QString& line : splitLines(redacted)) {
        consolePrint(line);
    }
    return true;
}

} // namespace tarlo
