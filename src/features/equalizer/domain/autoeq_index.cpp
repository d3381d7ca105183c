/*
 * Builds, stores and searches the catalogue of AutoEQ entries. It comes either from stored JSON or
 * from two Markdown lists, and the Markdown way writes JSON and reads it back, so fromJsonText()
 * is the one gate for both. One bad entry rejects the whole catalogue; there is no partial result.
 * Entries are shared and immutable, so search() hands out the same objects that the index holds.
 */
#include "features/equalizer/domain/autoeq_index.h"

#include "features/equalizer/domain/eq_configuration.h"
#include "utils/ecma_regex.h"

#include <QSet>

#include <cctype>
#include <QStringDecoder>

namespace tarlo {

namespace {

// Both limits count UTF-16 units, as QString::size() does, not bytes or visible characters.
constexpr qsizetype kNameLimit = 500;
constexpr qsizetype kPathLimit = 2000;

// Being [[noreturn]], it lets callers use an iterator or value right after the check that guards
// it.
[[noreturn]] void invalid(const char* message) { throw FormatException(QString::fromUtf8(message)); }

// The target stops at the ")" before " by ", or at the end of the line: a
// greedy target would swallow the source of "- [A](./x/y) by S (2)".
const QRegularExpression& linkPattern()
{
    // The groups are name, target without "./", and source. "- [A](./x/y) by S (2)" gives "A",
    // "x/y" and "S (2)". A ")" inside the target is still possible: in "- [A](./x (v2)/y) by S"
    // the first one is followed by neither " by " nor the end, so the target grows to "x (v2)/y".
    static const QRegularExpression re = ecmaRegex(QStringLiteral(R"(^- \[(.+)\]\(\./(.+?)\)(?: by (.*))?$)"));
    return re;
}

// The ECMAScript line terminators, so each line is matched as a multi-line
// pattern would see it.
QStringList markdownLines(const QString& text)
{
    // A "\r\n" pair splits twice and leaves an empty line between, which is harmless because the
    // link pattern cannot match it.
    static const QRegularExpression terminators(QStringLiteral("[\\n\\r\\x{2028}\\x{2029}]"));
    return text.split(terminators);
}

bool validPath(const QString& path)
{
    if (path.isEmpty() || path.size() > kPathLimit || path.startsWith(QLatin1Char('/'))
        || path.contains(QLatin1Char('\\')) || path.contains(QLatin1Char('?')) || path.contains(QLatin1Char('#'))) {
        return false;
    }
    // The ".." check runs on the decoded path and on whole segments: "a/%2e%2e/b" decodes to
    // "a/../b" and is refused, while "a..b/c" passes. A path that cannot be decoded is refused
    // too.
    const std::optional<QString> decoded = autoEqPercentDecoded(path);
    return decoded && !decoded->split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

QString text(const OrderedJson& json, const char* key, const char* message)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) {
        invalid(message);
    }
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

bool isAutoEqRevision(const QString& text)
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral("^[a-f0-9]{40}$"));
    return matchIn(re, text).hasMatch();
}

std::optional<QString> autoEqPercentDecoded(const QString& text)
{
    // Works on bytes, because one character may need several escapes: "%C3%A9" yields two bytes
    // that only together decode to one letter.
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes += utf8[i];
            continue;
        }
        // The length test comes first, so the two digits are read only if they exist; "100%" fails
        // here. The casts are needed because isxdigit() is undefined for negative char values.
        if (i + 2 >= utf8.size() || !std::isxdigit(static_cast<unsigned char>(utf8[i + 1]))
            || !std::isxdigit(static_cast<unsigned char>(utf8[i + 2]))) {
            return std::nullopt;
        }
        bytes += static_cast<char>(utf8.mid(i + 1, 2).toInt(nullptr, 16));
        // Skips the two digits, so decoding happens once: "%2541" becomes "%41", not "A".
        i += 2;
    }
    // Stateless makes a sequence cut off at the end an error, instead of holding it back for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return decoded;
}

OrderedJson AutoEqEntry::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o["name"] = name.toStdString();
    o["path"] = path.toStdString();
    o["source"] = source.toStdString();
    o["recommended"] = recommended;
    return o;
}

AutoEqEntry AutoEqEntry::fromJson(const OrderedJson& json)
{
    if (!json.is_object()) {
        invalid(kAutoEqEntryInvalid);
    }
    AutoEqEntry entry;
    entry.path = text(json, "path", kAutoEqEntryInvalid);
    entry.name = text(json, "name", kAutoEqEntryInvalid);
    entry.source = text(json, "source", kAutoEqEntryInvalid);
    const auto recommended = json.find("recommended");
    if (recommended == json.end() || !recommended->is_boolean()) {
        invalid(kAutoEqEntryInvalid);
    }
    entry.recommended = recommended->get<bool>();
    // The source must be present as a string but may be empty, as a list line without " by "
    // yields; name and path may not be empty.
    if (entry.name.isEmpty() || entry.name.size() > kNameLimit || !validPath(entry.path)) {
        invalid(kAutoEqEntryInvalid);
    }
    return entry;
}

QList<AutoEqEntryRef> AutoEqIndex::search(const QString& query, bool recommendedOnly) const
{
    static const QRegularExpression spaces = ecmaRegex(QStringLiteral("\\s+"));
    // Trimming first keeps blanks at the ends from making empty terms. An empty query ends up as
    // one empty term, which any text contains, so the search returns the first entries.
    QStringList terms = query.toLower().trimmed().split(spaces);
    if (terms.isEmpty()) {
        terms = {QString()};
    }
    QList<AutoEqEntryRef> found;
    for (const AutoEqEntryRef& entry : entries) {
        if (found.size() >= kAutoEqSearchLimit) {
            break;
        }
        if (recommendedOnly && !entry->recommended) {
            continue;
        }
        // The blank keeps a term from matching across the seam: name "HD 6" with source "Lab" is
        // not found by "6lab".
        const QString haystack = (entry->name + QLatin1Char(' ') + entry->source).toLower();
        if (std::all_of(terms.cbegin(), terms.cend(), [&](const QString& term) { return haystack.contains(term); })) {
            found.append(entry);
        }
    }
    return found;
}

QString AutoEqIndex::toJsonText() const
{
    OrderedJson o = OrderedJson::object();
    o["version"] = 1;
    o["revision"] = revision.toStdString();
    OrderedJson list = OrderedJson::array();
    for (const AutoEqEntryRef& entry : entries) {
        list.push_back(entry->toJson());
    }
    o["entries"] = std::move(list);
    return dumpOrderedJson(o);
}

AutoEqIndex AutoEqIndex::fromJsonText(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // The limit counts UTF-8 bytes, so a character of three bytes counts three times. It is tested
    // before parsing, to spare the work on an oversized text.
    if (utf8.size() > kAutoEqIndexByteLimit) {
        invalid(kAutoEqIndexTooLarge);
    }
    OrderedJson json;
    try {
        json = parseOrderedJsonUtf8(utf8.toStdString());
    } catch (const JsonFormatException&) {
        invalid(kAutoEqIndexInvalid);
    }
    if (!json.is_object()) {
        invalid(kAutoEqIndexInvalid);
    }
    const auto version = json.find("version");
    const auto revision = json.find("revision");
    const auto entries = json.find("entries");
    // Each iterator is compared with end() before it is used, so the order of these tests matters.
    // A version written as 1.0 passes like 1, and an empty entry list is invalid.
    if (version == json.end() || !version->is_number() || version->get<double>() != 1 || revision == json.end()
        || !revision->is_string() || entries == json.end() || !entries->is_array() || entries->empty()
        || static_cast<qsizetype>(entries->size()) > kAutoEqIndexEntryLimit) {
        invalid(kAutoEqIndexInvalid);
    }
    AutoEqIndex index;
    index.revision = QString::fromStdString(revision->get<std::string>());
    if (!isAutoEqRevision(index.revision)) {
        invalid(kAutoEqIndexInvalid);
    }
    index.entries.reserve(static_cast<qsizetype>(entries->size()));
    for (const OrderedJson& element : *entries) {
        // Every reading makes new objects, so entries from two readings of the same text are equal
        // in content but not in identity. A result of search() stays alive after its index is
        // gone.
        index.entries.append(std::make_shared<const AutoEqEntry>(AutoEqEntry::fromJson(element)));
    }
    return index;
}

AutoEqIndex AutoEqIndex::fromMarkdown(const QString& indexMarkdown, const QString& readmeMarkdown,
                                      const QString& revision)
{
    QSet<QString> recommended;
    for (const QString& line : markdownLines(readmeMarkdown)) {
        const QRegularExpressionMatch match = matchIn(linkPattern(), line);
        if (match.hasMatch()) {
            // The target is kept exactly as written, percent escapes included. An entry counts as
            // recommended only if both lists spell its path the same way.
            recommended.insert(capturedIn(line, match, 2));
        }
    }
    AutoEqIndex built;
    // Not checked here: the reader at the end refuses a malformed revision, and also a list in
    // which no line matched.
    built.revision = revision;
    for (const QString& line : markdownLines(indexMarkdown)) {
        const QRegularExpressionMatch match = matchIn(linkPattern(), line);
        if (!match.hasMatch()) {
            continue;
        }
        AutoEqEntry entry;
        entry.name = capturedIn(line, match, 1);
        entry.path = capturedIn(line, match, 2);
        const QString source = capturedIn(line, match, 3);
        entry.source = source.isNull() ? QString() : source;
        entry.recommended = recommended.contains(entry.path);
        built.entries.append(std::make_shared<const AutoEqEntry>(std::move(entry)));
    }
    // Through the reader, so a refreshed index keeps every rule of a stored one.
    return fromJsonText(built.toJsonText());
}

} // namespace tarlo
