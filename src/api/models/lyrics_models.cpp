/*
 * Turns lyrics from server JSON, LRC text and cached rows into one shape, LyricsList: sets of
 * timed lines plus an optional plain text. parseLrcLyrics is the shared reader of LRC text:
 * lrcPlainAsSynced uses it to test and convert plain text, and LyricsResolution::fromCacheRow to
 * restore stored synced lyrics. formatLrc writes lines back to LRC. serverLyricsSource and
 * showsLrclibAttribution judge a list by its first set, so the order of the sets matters.
 */
#include "api/models/lyrics_models.h"

#include "api/models/model_support.h"
#include "database/rules/external_lyrics_cache_rules.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tarlo {

using namespace model;

// A member that is absent or null becomes an empty optional, while one of the wrong type throws.
// Nothing here catches that, so a single bad line stops the reading of the whole list.
LyricLine LyricLine::fromJson(const QJsonObject& json)
{
        // Kept as sent, negatives too: a line timed before the song's start is
    // still a line, and the LRC writer clamps it.
    return LyricLine{optionalInt(json, "start"), optionalInt(json, "duration"), optionalText(json, "value")};
}

// Absent members are written as null instead of being left out; fromJson reads null as absent, so
// the two agree.
OrderedJson LyricLine::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["start"] = jsonOf(start);
    json["duration"] = jsonOf(duration);
    json["value"] = jsonOf(value);
    return json;
}

QString LyricLine::toString() const
{
    return TextForm("LyricLine").field("start", start).field("duration", duration).field("value", value).text();
}

// Must draw on no field that the defaulted operator== ignores, or equal lines would hash apart.
// The type name seeds the hash.
std::size_t LyricLine::hash() const
{
    return fieldsHash("LyricLine", start, duration, value);
}

StructuredLyrics StructuredLyrics::fromJson(const QJsonObject& json)
{
    StructuredLyrics lyrics;
    lyrics.lang = optionalText(json, "lang");
    lyrics.synced = optionalBool(json, "synced");
    // A missing "line" list gives a set without lines, not an error, so code that takes the first
    // set must cope with an empty one.
    for (const QJsonObject& entry : objectListField(json, "line")) {
        lyrics.line.append(LyricLine::fromJson(entry));
    }
    return lyrics;
}

OrderedJson StructuredLyrics::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["lang"] = jsonOf(lang);
    json["synced"] = jsonOf(synced);
    json["line"] = jsonOf(line);
    return json;
}

QString StructuredLyrics::toString() const
{
    return TextForm("StructuredLyrics").field("lang", lang).field("synced", synced).field("line", line).text();
}

std::size_t StructuredLyrics::hash() const
{
    return fieldsHash("StructuredLyrics", lang, synced, line);
}

LyricsList LyricsList::fromJson(const QJsonObject& json)
{
    LyricsList lyrics;
    for (const QJsonObject& entry : objectListField(json, "structuredLyrics")) {
        lyrics.structuredLyrics.append(StructuredLyrics::fromJson(entry));
    }
    lyrics.value = optionalText(json, "value");
    return lyrics;
}

OrderedJson LyricsList::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["structuredLyrics"] = jsonOf(structuredLyrics);
    json["value"] = jsonOf(value);
    return json;
}

QString LyricsList::toString() const
{
    return TextForm("LyricsList").field("structuredLyrics", structuredLyrics).field("value", value).text();
}

std::size_t LyricsList::hash() const
{
    return fieldsHash("LyricsList", structuredLyrics, value);
}

// The conversion replaces the lyrics outright: the result holds one set without a language, and
// the plain value is gone. Hence the checks come first and hand the input back unchanged.
LyricsList lrcPlainAsSynced(const LyricsList& lyrics)
{
    for (const StructuredLyrics& set : lyrics.structuredLyrics) {
        if (set.synced.value_or(false)) {
            return lyrics;
        }
    }
    const QString text = lyrics.plainText();
    int lines = 0;
    // parseLrcLyrics skips lines without a time tag, so the text is tested line by line first.
    // "[00:05.00]One" followed by "Two" fails at "Two" and stays plain, with no words lost. A
    // header such as "[ar:Name]" has no time tag either and also stops the conversion.
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        ++lines;
        if (!parseLrcLyrics(line)) {
            return lyrics;
        }
    }
    if (lines == 0) {
        return lyrics;
    }
    // Parsed again as a whole, since sorting and durations need the neighbouring lines.
    std::optional<LyricsList> synced = parseLrcLyrics(text);
    return synced ? *synced : lyrics;
}

std::optional<LyricsList> parseLrcLyrics(const std::optional<QString>& text)
{
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    // One time tag at the start; ECMAScript \d is ASCII only, as here.
    static const QRegularExpression tag(QStringLiteral(R"(^\[([0-9]{1,2}):([0-9]{2})(?:[.:]([0-9]{1,3}))?\](.*)$)"),
                                        QRegularExpression::DotMatchesEverythingOption);
    QList<LyricLine> lines;
    for (const QString& raw : text->split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return of CRLF text and an indent before the bracket.
        const QString line = raw.trimmed();
        const auto match = tag.match(line);
        if (!match.hasMatch()) {
            continue;
        }
        const qint64 minutes = match.captured(1).toLongLong();
        const qint64 seconds = match.captured(2).toLongLong();
        const QString fractionText = match.captured(3);
        qint64 fraction = 0;
        if (!fractionText.isEmpty()) {
            fraction = fractionText.toLongLong();
            // Two digits are hundredths and three are milliseconds: "[01:02.34]" gives 60000 +
            // 2000 + 340 = 62340, and "[01:02.345]" gives 62345.
            if (fractionText.size() != 3) {
                fraction *= 10;
            }
        }
        lines.append(LyricLine{minutes * 60000 + seconds * 1000 + fraction, std::nullopt,
                               match.captured(4).trimmed()});
    }
    if (lines.isEmpty()) {
        return std::nullopt;
    }
    // The text may list lines out of time order. The stable sort keeps lines with equal starts as
    // written, and the durations below rely on ascending starts.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LyricLine& a, const LyricLine& b) { return a.start.value_or(0) < b.start.value_or(0); });
    // The tags carry no durations, so a line lasts until the next begins, at most one minute:
    // starts of 5000 and 8000 give 3000, a gap of 90000 gives 60000. The last line has no
    // successor and stays without a duration.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const qint64 gap = lines[i + 1].start.value_or(0) - lines[i].start.value_or(0);
        lines[i].duration = std::clamp<qint64>(gap, 0, 60000);
    }
    LyricsList list;
    list.structuredLyrics.append(StructuredLyrics{std::nullopt, true, lines});
    return list;
}

QString formatLrc(const QList<LyricLine>& lines)
{
    QString out;
    for (const LyricLine& line : lines) {
        const qint64 ms = std::max<qint64>(0, line.start.value_or(0));
        // 62345 ms becomes "[01:02.34]": the last digit is cut, not rounded. The text is put in by
        // the last arg call, so a "%1" in a lyric is not taken for a place marker.
        out += QStringLiteral("[%1:%2.%3]%4\n")
                   .arg(ms / 60000, 2, 10, QLatin1Char('0'))
                   .arg((ms % 60000) / 1000, 2, 10, QLatin1Char('0'))
                   .arg((ms % 1000) / 10, 2, 10, QLatin1Char('0'))
                   .arg(line.value.value_or(QString()));
    }
    qsizetype end = out.size();
    // Drops the final line feed and the spaces after the last text; earlier lines keep theirs.
    while (end > 0 && out.at(end - 1).isSpace()) {
        --end;
    }
    out.truncate(end);
    return out;
}

QString LyricsList::plainText() const
{
    // Trimming serves the test alone; the value is returned with its own spacing.
    if (value && !value->trimmed().isEmpty()) {
        return *value;
    }
    QStringList lines;
    for (const auto& set : structuredLyrics) {
        for (const auto& line : set.line) {
            const QString text = line.value.value_or(QString());
            if (!text.trimmed().isEmpty()) {
                lines << text;
            }
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// fromCacheRow compares stored names with these spellings, so the two must change together. The
// return after the switch covers a value outside the enumerators.
QString lyricsSourceName(LyricsSource source)
{
    switch (source) {
    case LyricsSource::serverSynced: return QStringLiteral("serverSynced");
    case LyricsSource::serverPlain: return QStringLiteral("serverPlain");
    case LyricsSource::lrclibSynced: return QStringLiteral("lrclibSynced");
    case LyricsSource::lrclibPlain: return QStringLiteral("lrclibPlain");
    }
    return QStringLiteral("serverPlain");
}

QString lyricsSourceText(LyricsSource source) { return QStringLiteral("LyricsSource.") + lyricsSourceName(source); }

// A start on one line is enough for synced; the set's own synced flag is not read. A first set
// with neither starts nor text leaves the decision to the plain value, and later sets are not
// looked at.
std::optional<LyricsSource> serverLyricsSource(const LyricsList& lyrics)
{
    if (!lyrics.structuredLyrics.isEmpty()) {
        const auto& first = lyrics.structuredLyrics.first().line;
        if (std::any_of(first.begin(), first.end(), [](const LyricLine& l) { return l.start.has_value(); })) {
            return LyricsSource::serverSynced;
        }
        if (std::any_of(first.begin(), first.end(),
                        [](const LyricLine& l) { return l.value && !l.value->trimmed().isEmpty(); })) {
            return LyricsSource::serverPlain;
        }
    }
    if (lyrics.value && !lyrics.value->trimmed().isEmpty()) {
        return LyricsSource::serverPlain;
    }
    return std::nullopt;
}

// When a set exists, the plain value is not consulted, even if the first set has no text. An
// instrumental result from fromCacheRow has neither, so it shows no credit.
bool LyricsResolution::showsLrclibAttribution() const
{
    if (source != LyricsSource::lrclibSynced && source != LyricsSource::lrclibPlain) {
        return false;
    }
    if (!lyrics.structuredLyrics.isEmpty()) {
        const auto& first = lyrics.structuredLyrics.first().line;
        return std::any_of(first.begin(), first.end(),
                           [](const LyricLine& l) { return l.value && !l.value->trimmed().isEmpty(); });
    }
    return lyrics.value && !lyrics.value->trimmed().isEmpty();
}

// Tries synced text, then plain text, then the instrumental mark, and reports the source of what
// it found. An lrclibSynced row whose synced text has no time tag but whose plain text has words
// comes back as lrclibPlain.
std::optional<LyricsResolution> LyricsResolution::fromCacheRow(const ExternalLyricsCacheTableData& row)
{
    std::optional<LyricsSource> source;
    const std::optional<QString> name = canonicalLyricsSource(row.source);
    if (name == QLatin1String("lrclibSynced")) {
        source = LyricsSource::lrclibSynced;
    } else if (name == QLatin1String("lrclibPlain")) {
        source = LyricsSource::lrclibPlain;
    } else if (name == QLatin1String("serverSynced")) {
        source = LyricsSource::serverSynced;
    } else if (name == QLatin1String("serverPlain")) {
        source = LyricsSource::serverPlain;
    }
    // An unknown source name makes the row unusable, even if it holds text.
    if (!source) {
        return std::nullopt;
    }
    const bool fromServer = *source == LyricsSource::serverPlain || *source == LyricsSource::serverSynced;
    // Synced text in a row stored as plain is not looked at.
    if (*source == LyricsSource::serverSynced || *source == LyricsSource::lrclibSynced) {
        if (auto lyrics = parseLrcLyrics(row.syncedLyrics)) {
            return LyricsResolution{.lyrics = *lyrics, .source = *source};
        }
    }
    // Blank text counts as none, so stored whitespace cannot hide the
    // instrumental mark behind an empty page.
    if (row.plainLyrics && !row.plainLyrics->trimmed().isEmpty()) {
        LyricsList plain;
        plain.value = row.plainLyrics;
        return LyricsResolution{.lyrics = plain,
                                .source = fromServer ? LyricsSource::serverPlain : LyricsSource::lrclibPlain};
    }
    if (row.instrumental) {
        return LyricsResolution{.lyrics = LyricsList{}, .source = *source, .instrumental = true};
    }
    return std::nullopt;
}

} // namespace tarlo
