// The line-oriented profiles: Equalizer APO, REW exports, AutoEQ's
// ParametricEQ, FixedBandEQ and GraphicEQ texts.
#include "features/equalizer/data/eq_import_parser.h"

#include "features/equalizer/data/eq_import/graphic_eq_fitter.h"
#include "utils/ecma_regex.h"

#include <QSet>

#include <charconv>
#include <cmath>

namespace tarlo {

namespace {

// Matches a whole token: "5.", ".5" and "-1e3" pass, while "inf", "nan" and "0x10" do not.
// parseDecimal depends on this filter, since std::from_chars alone would accept "inf" and "nan".
const QRegularExpression& numberPattern()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral(R"(^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?$)"));
    return re;
}

// The keyword is letters only, so "Filter 1: ..." does not match here; readText tries the filter
// pattern first.
const QRegularExpression& directivePattern()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral(R"(^([A-Za-z]+)\s*:\s*(.*)$)"));
    return re;
}

// The filter number is optional and not captured. Filters keep the order of their lines, whatever
// numbers they carry.
const QRegularExpression& filterLinePattern()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral(R"(^Filter(?:\s*\d+)?\s*:\s*(.*)$)"), EcmaFlag::IgnoreCase);
    return re;
}

const QRegularExpression& decimalCommaPattern()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral(R"((\d),(\d))"));
    return re;
}

const QRegularExpression& whiteSpaceRuns()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral(R"(\s+)"));
    return re;
}

// The two-character break must come first in the alternation. Otherwise a CRLF would count as two
// breaks and the line numbers in errors and warnings would run ahead of the text.
const QRegularExpression& lineBreaks()
{
    static const QRegularExpression re(QStringLiteral("\r\n|\n|\r"));
    return re;
}

const QRegularExpression& trailingDb()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral(R"(\s*dB$)"), EcmaFlag::IgnoreCase);
    return re;
}

// Recognises a slope written as one token, such as "6dB". The captured part may still be
// malformed, like "1.2.3", so readFilterLine passes it through readNumber.
const QRegularExpression& attachedSlope()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral(R"(^([0-9.]+)dB$)"), EcmaFlag::IgnoreCase);
    return re;
}

bool isNumberToken(const QString& token) { return matchIn(numberPattern(), token).hasMatch(); }

QStringList tokensOf(const QString& text) { return text.split(whiteSpaceRuns(), Qt::SkipEmptyParts); }

// Directives that are skipped with a warning instead of failing the import. Entries must be lower
// case, because readText lowers the keyword before looking it up.
const QSet<QString>& ignoredKeywords()
{
    static const QSet<QString> keywords = {
        QStringLiteral("device"), QStringLiteral("include"), QStringLiteral("copy"), QStringLiteral("stage"),
        QStringLiteral("delay"), QStringLiteral("convolution"), QStringLiteral("eval"), QStringLiteral("if"),
        QStringLiteral("elseif"), QStringLiteral("else"), QStringLiteral("endif"),
        QStringLiteral("loudnesscorrection"), QStringLiteral("comment"), QStringLiteral("equaliser"),
        QStringLiteral("equalizer"), QStringLiteral("notes"), QStringLiteral("dated"), QStringLiteral("average"),
    };
    return keywords;
}

// Four outcomes for a type code: a filter to build, an empty slot to skip silently, a known kind
// that is skipped with a warning, and a code that fails the import.
enum class TypeCode { filter, none, dropped, unknown };

// Expects an upper-case code and writes the type only when it returns filter. Several codes share
// one type: LS, LSC and LSQ all become a low shelf, and what sets their Q is decided later from
// the fields on the line.
TypeCode lookUpType(const QString& code, EqFilterType& type)
{
    static const QHash<QString, EqFilterType> kTypes = {
        {QStringLiteral("PK"), EqFilterType::peaking},    {QStringLiteral("PEQ"), EqFilterType::peaking},
        {QStringLiteral("LS"), EqFilterType::lowShelf},   {QStringLiteral("LSC"), EqFilterType::lowShelf},
        {QStringLiteral("LSQ"), EqFilterType::lowShelf},  {QStringLiteral("HS"), EqFilterType::highShelf},
        {QStringLiteral("HSC"), EqFilterType::highShelf}, {QStringLiteral("HSQ"), EqFilterType::highShelf},
        {QStringLiteral("LP"), EqFilterType::lowPass},    {QStringLiteral("LPQ"), EqFilterType::lowPass},
        {QStringLiteral("HP"), EqFilterType::highPass},   {QStringLiteral("HPQ"), EqFilterType::highPass},
        {QStringLiteral("NO"), EqFilterType::notch},
    };
    if (const auto it = kTypes.constFind(code); it != kTypes.constEnd()) {
        type = *it;
        return TypeCode::filter;
    }
    if (code == QLatin1String("NONE")) {
        return TypeCode::none;
    }
    if (code == QLatin1String("BP") || code == QLatin1String("AP") || code == QLatin1String("MODAL")
        || code == QLatin1String("IIR")) {
        return TypeCode::dropped;
    }
    return TypeCode::unknown;
}

// Pass and notch filters need no gain on their line, and one that is given is replaced by 0.
bool usesGain(EqFilterType type)
{
    return type == EqFilterType::peaking || type == EqFilterType::lowShelf || type == EqFilterType::highShelf;
}

bool isShelf(EqFilterType type) { return type == EqFilterType::lowShelf || type == EqFilterType::highShelf; }

// A token the number pattern accepted, as a double; a magnitude beyond the
// double range reads as infinity, one below it as zero.
double parseDecimal(const QString& token)
{
    QByteArray text = token.toLatin1();
    // The sign is taken off by hand because std::from_chars does not accept a leading plus. It is
    // put back on the way out, also for zero and infinity.
    const bool negative = text.startsWith('-');
    if (text.startsWith('+') || negative) {
        text.remove(0, 1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.constData(), text.constData() + text.size(), value);
    Q_UNUSED(end);
    // On a range error from_chars leaves the value untouched, so the code works out whether the
    // number was too large or too small. For "1e400" the sum is 400 + (1 - 0) = 401, which gives
    // infinity. For "0.001e-400" the first significant digit is at index 3, so -400 + (1 - 3) =
    // -402 gives zero.
    if (error == std::errc::result_out_of_range) {
        // Decimal exponent of the first significant digit decides which end.
        const qsizetype e = text.indexOf('e') >= 0 ? text.indexOf('e') : text.indexOf('E');
        const QByteArray mantissa = e >= 0 ? text.left(e) : text;
        const long long exponent = e >= 0 ? std::strtoll(text.constData() + e + 1, nullptr, 10) : 0;
        const qsizetype point = mantissa.indexOf('.');
        const QByteArray digits = QByteArray(mantissa).replace(".", "");
        const qsizetype firstSignificant = [&] {
            for (qsizetype i = 0; i < digits.size(); ++i) {
                if (digits[i] != '0') {
                    return i;
                }
            }
            return digits.size();
        }();
        const qsizetype integerDigits = point >= 0 ? point : mantissa.size();
        value = exponent + (integerDigits - firstSignificant) > 0 ? HUGE_VAL : 0.0;
    }
    return negative ? -value : value;
}

enum class ChannelState { none, subsetSelected, subsetFilled, closed };

} // namespace

// Splits failures in two: a token that is not a number makes the line unsupported, while a
// well-formed number too large for a double is an invalid value. One too small is accepted as
// zero.
double EqImportParser::readNumber(const QString& token, int line) const
{
    if (!isNumberToken(token)) {
        throw EqImportException(EqImportErrorCode::unsupportedLine, line);
    }
    const double value = parseDecimal(token);
    if (!std::isfinite(value)) {
        throw EqImportException(EqImportErrorCode::invalidValue, line);
    }
    return value;
}

// Turns a shelf slope in dB per octave into Q, with 12 dB per octave as slope 1. At that slope the
// first term vanishes, r is 2 and Q is 0.7071 for any gain. At 6 dB and zero gain, a is 1, r is 2
// · (2 - 1) + 2 = 4 and Q is 0.5.
double EqImportParser::shelfSlopeToQ(int line, double slope, double gain) const
{
    const double a = std::pow(10.0, gain / 40);
    const double s = slope / 12;
    if (!(s > 0)) {
        throw EqImportException(EqImportErrorCode::invalidValue, line);
    }
    // For slopes above 12 the first term is negative and grows with the gain in either direction,
    // so r can reach zero or less. No real Q exists then, and the line is rejected before the
    // square root.
    const double r = (a + 1 / a) * (1 / s - 1) + 2;
    if (!(r > 0)) {
        throw EqImportException(EqImportErrorCode::invalidValue, line);
    }
    return 1 / std::sqrt(r);
}

// True only for these ten frequencies in this order with one shared Q. The comparison is exact, so
// 31.5 in place of 31 fails. The size test comes first and makes the indexing and front() valid.
bool EqImportParser::isTenBandLayout(const QList<EqFilter>& filters) const
{
    static const QList<double> kFrequencies = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    if (filters.size() != kFrequencies.size()) {
        return false;
    }
    for (qsizetype i = 0; i < filters.size(); ++i) {
        if (filters[i].frequencyHz != kFrequencies[i] || filters[i].q != filters.front().q) {
            return false;
        }
    }
    return true;
}

// Reads what follows the colon, such as "ON PK Fc 1000 Hz Gain -3 dB Q 1.4": state, type code, an
// optional slope, then key and value pairs in any order. An empty result means the line is
// skipped; malformed lines throw. A filter marked OFF is still returned, only disabled.
std::optional<EqFilter> EqImportParser::readFilterLine(const QString& filterText, int line,
                                                       QList<EqImportWarning>& warnings) const
{
    const QStringList tokens = tokensOf(filterText);
    if (tokens.size() < 2) {
        throw EqImportException(EqImportErrorCode::unsupportedLine, line);
    }
    const QString state = tokens[0].toUpper();
    if (state != QLatin1String("ON") && state != QLatin1String("OFF")) {
        throw EqImportException(EqImportErrorCode::unsupportedLine, line);
    }
    const bool enabled = state == QLatin1String("ON");
    const QString code = tokens[1].toUpper();

    // The slope stands right after the type code, as "6dB" or as "6 dB", and takes up one or two
    // tokens. next then points at the first key, so the loop below does not meet the slope as an
    // unknown key.
    std::optional<double> slope;
    qsizetype next = 2;
    if (tokens.size() >= 3) {
        if (const auto m = matchIn(attachedSlope(), tokens[2]); m.hasMatch()) {
            slope = readNumber(capturedIn(tokens[2], m, 1), line);
            next = 3;
        } else if (tokens.size() >= 4 && isNumberToken(tokens[2]) && tokens[3].toLower() == QLatin1String("db")) {
            slope = readNumber(tokens[2], line);
            next = 4;
        }
    }

    std::optional<double> frequency;
    std::optional<double> gain;
    std::optional<double> q;
    std::optional<double> bandwidth;
    // Reports a key at the end of the line without its value as unsupported, instead of indexing
    // past the token list.
    auto valueAt = [&](qsizetype index) {
        if (index >= tokens.size()) {
            throw EqImportException(EqImportErrorCode::unsupportedLine, line);
        }
        return readNumber(tokens[index], line);
    };
    // Steps over a unit if it is there, so "Fc 100 Hz" and "Fc 100" read alike.
    auto optionalUnit = [&](qsizetype& index, const char* unit) {
        if (index < tokens.size() && tokens[index].toLower() == QLatin1String(unit)) {
            ++index;
        }
    };
    // Has no step of its own: each branch moves the index past what it used. A repeated key
    // overwrites the earlier value.
    for (qsizetype i = next; i < tokens.size();) {
        const QString key = tokens[i].toLower();
        if (key == QLatin1String("fc")) {
            frequency = valueAt(i + 1);
            i += 2;
            optionalUnit(i, "hz");
        } else if (key == QLatin1String("gain")) {
            gain = valueAt(i + 1);
            i += 2;
            optionalUnit(i, "db");
        } else if (key == QLatin1String("q")) {
            q = valueAt(i + 1);
            i += 2;
        } else if (key == QLatin1String("bw")) {
            // The bandwidth is written "BW Oct 1", so its value is two tokens after the key.
            // Without "Oct" the line is rejected.
            if (i + 1 >= tokens.size() || tokens[i + 1].toLower() != QLatin1String("oct")) {
                throw EqImportException(EqImportErrorCode::unsupportedLine, line);
            }
            bandwidth = valueAt(i + 2);
            i += 3;
        } else {
            throw EqImportException(EqImportErrorCode::unsupportedLine, line);
        }
    }

    EqFilterType type = EqFilterType::peaking;
    switch (lookUpType(code, type)) {
    case TypeCode::none:
        return std::nullopt;
    case TypeCode::dropped:
        warnings.append(EqImportWarning{EqImportWarningCode::filterDropped, line, code});
        return std::nullopt;
    case TypeCode::unknown:
        throw EqImportException(EqImportErrorCode::unsupportedLine, line);
    case TypeCode::filter:
        break;
    }
    // Gain is required for peaking and shelf filters. This check is what allows *gain to be read
    // without a test further down, both for the slope and for the filter itself.
    if (!frequency || (usesGain(type) && !gain)) {
        throw EqImportException(EqImportErrorCode::unsupportedLine, line);
    }
    // An explicit Q wins over the bandwidth, but a bandwidth that is not positive is an error even
    // then. One octave gives a ratio of 2 and a Q of √2 / 1 = 1.414; two octaves give 2 / 3 =
    // 0.667.
    if (bandwidth) {
        if (!(*bandwidth > 0)) {
            throw EqImportException(EqImportErrorCode::invalidValue, line);
        }
        if (!q) {
            const double ratio = std::pow(2.0, *bandwidth);
            q = std::sqrt(ratio) / (ratio - 1);
        }
    }
    // The slope comes after Q and bandwidth in rank and applies to shelves alone; on other types
    // it is read but has no effect.
    if (!q && isShelf(type) && slope) {
        q = shelfSlopeToQ(line, *slope, *gain);
    }
    // Last resort for Q. A peaking filter has no default and is rejected, a notch gets 10, and
    // shelves and passes get 1/√2.
    if (!q) {
        if (type == EqFilterType::peaking) {
            throw EqImportException(EqImportErrorCode::unsupportedLine, line);
        }
        q = type == EqFilterType::notch ? 10.0 : 0.7071067811865476;
    }
    const EqFilter filter{type, *frequency, usesGain(type) ? *gain : 0.0, *q, enabled};
    if (!filter.isValid()) {
        throw EqImportException(EqImportErrorCode::invalidValue, line);
    }
    return filter;
}

// Walks the lines once, collecting filters, curve points and the preamp sum, and decides only
// afterwards what kind of profile it was. Filters take precedence over a curve. Errors in a line
// stop the import at once, so the warnings gathered until then are lost with it.
EqImportResult EqImportParser::readText(const QString& text, std::optional<bool> fixedBand, const QString& name,
                                        const EqSource& source) const
{
    QList<EqImportWarning> warnings;
    QList<EqFilter> filters;
    QList<CurvePoint> curvePoints;
    double preampSum = 0;
    int preampCount = 0;
    std::optional<int> curveLine;
    bool skippingHeader = false;
    ChannelState channels = ChannelState::none;

    // Empty lines are kept by the split, so index + 1 is the line's number in this text.
    const QStringList lines = text.split(lineBreaks());
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const int lineNumber = int(index) + 1;
        QString content = lines[index];
        // Everything after the first # is a comment, also behind an instruction on the same line.
        if (const qsizetype hash = content.indexOf(QLatin1Char('#')); hash >= 0) {
            content.truncate(hash);
        }
        content = content.trimmed();
        if (content.isEmpty()) {
            continue;
        }
        // Must run before any number is read, because the number pattern knows only the point:
        // "Gain -3,5 dB" becomes "Gain -3.5 dB". A comma followed by a space is left as it is.
        content = replaceEach(content, decimalCommaPattern(), [](const QRegularExpressionMatch& m) {
            return m.captured(1) + QLatin1Char('.') + m.captured(2);
        });
        // This title on the first line starts a free-form header. Lines are then skipped unread
        // until the first filter line, since they would otherwise fail as unknown directives.
        if (lineNumber == 1 && content.toLower().startsWith(QLatin1String("filter settings file"))) {
            skippingHeader = true;
            continue;
        }
        if (const auto m = matchIn(filterLinePattern(), content); m.hasMatch()) {
            skippingHeader = false;
            // Once a second channel selection has closed the list, filter lines are passed over
            // without being parsed, so an error in them goes unnoticed.
            if (channels == ChannelState::closed) {
                continue;
            }
            if (auto filter = readFilterLine(capturedIn(content, m, 1), lineNumber, warnings)) {
                filters.append(*filter);
                // Only a filter that was really added marks the channel subset as filled. After a
                // NONE or dropped line, a further Channel line still does not close the list.
                if (channels == ChannelState::subsetSelected) {
                    channels = ChannelState::subsetFilled;
                }
            }
            continue;
        }
        if (skippingHeader) {
            continue;
        }
        const auto directive = matchIn(directivePattern(), content);
        if (!directive.hasMatch()) {
            throw EqImportException(EqImportErrorCode::unsupportedLine, lineNumber);
        }
        const QString keywordAsWritten = capturedIn(content, directive, 1);
        const QString keyword = keywordAsWritten.toLower();
        const QString value = capturedIn(content, directive, 2).trimmed();
        if (keyword == QLatin1String("preamp")) {
            QString number = value;
            if (const auto unit = matchIn(trailingDb(), number); unit.hasMatch()) {
                number.truncate(unit.capturedStart());
            }
            // Several preamps add up in decibels: -3 and -2 give -5. The count is kept apart from
            // the sum so that a missing preamp can be told from one of 0.
            preampSum += readNumber(number, lineNumber);
            ++preampCount;
        } else if (keyword == QLatin1String("graphiceq")) {
            // Points come as pairs separated by semicolons, as in "20 -1.5; 25 -1.2", and a
            // trailing semicolon does no harm. Several such lines add to the same list, and
            // curveLine keeps the last one.
            for (const QString& rawPart : value.split(QLatin1Char(';'))) {
                const QString part = rawPart.trimmed();
                if (part.isEmpty()) {
                    continue;
                }
                const QStringList pair = tokensOf(part);
                if (pair.size() != 2) {
                    throw EqImportException(EqImportErrorCode::unsupportedLine, lineNumber);
                }
                const double frequency = readNumber(pair[0], lineNumber);
                const double gain = readNumber(pair[1], lineNumber);
                curvePoints.append(CurvePoint{frequency, gain});
            }
            curveLine = lineNumber;
        } else if (keyword == QLatin1String("channel")) {
            const QStringList names = tokensOf(value.toLower());
            // Naming both l and r counts as all channels, so such a line leaves the state at none.
            const bool all = names.contains(QLatin1String("all"))
                || (names.contains(QLatin1String("l")) && names.contains(QLatin1String("r")));
            // The result has one filter list for all channels, so only the first subset that gets
            // filters is kept. With "Channel: L", a filter, "Channel: R" and another filter, the
            // first filter is imported, the second Channel line adds a warning, and the last
            // filter is skipped.
            switch (channels) {
            case ChannelState::none:
                channels = all ? ChannelState::none : ChannelState::subsetSelected;
                break;
            case ChannelState::subsetSelected:
                break;
            case ChannelState::subsetFilled:
            case ChannelState::closed:
                warnings.append(EqImportWarning{EqImportWarningCode::channelsLimited, lineNumber, std::nullopt});
                channels = ChannelState::closed;
                break;
            }
        } else if (ignoredKeywords().contains(keyword)) {
            warnings.append(EqImportWarning{EqImportWarningCode::instructionIgnored, lineNumber, keywordAsWritten});
        } else {
            throw EqImportException(EqImportErrorCode::unsupportedLine, lineNumber);
        }
    }

    if (preampCount > 1) {
        warnings.append(EqImportWarning{EqImportWarningCode::preampSummed, std::nullopt, std::nullopt});
    }
    // Applies to the total, so preamps that are out of range singly may still pass together. The
    // finite test also catches a sum that overflowed.
    if (!std::isfinite(preampSum) || preampSum < -60 || preampSum > 24) {
        throw EqImportException(EqImportErrorCode::invalidPreamp);
    }
    EqConfiguration configuration;
    configuration.enabled = false;
    configuration.autoHeadroom = true;
    configuration.preampDb = preampSum;
    // Also taken when neither filters nor points were found, which then ends in noFilters.
    if (!filters.isEmpty() || curvePoints.isEmpty()) {
        if (!curvePoints.isEmpty()) {
            warnings.append(EqImportWarning{EqImportWarningCode::instructionIgnored, curveLine, QStringLiteral("GraphicEQ")});
        }
        if (filters.isEmpty()) {
            throw EqImportException(EqImportErrorCode::noFilters);
        }
        if (filters.size() > kEqMaxFilters) {
            throw EqImportException(EqImportErrorCode::tooManyFilters);
        }
        if (preampCount == 0) {
            warnings.append(EqImportWarning{EqImportWarningCode::preampMissing, std::nullopt, std::nullopt});
        }
        const bool allPeaking = std::all_of(filters.cbegin(), filters.cend(),
                                            [](const EqFilter& f) { return f.type == EqFilterType::peaking; });
        // Comparing the optional with true is false when it is absent, so this demand holds only
        // for a text declared as fixed band.
        if (fixedBand == true && !allPeaking) {
            throw EqImportException(EqImportErrorCode::fixedBandNeedsPeaking);
        }
        // Tests whether the caller decided at all, not which way. A declared fixed band is not
        // held to the ten standard frequencies; without a declaration, the layout must match
        // exactly to count as one.
        if (fixedBand) {
            configuration.mode = *fixedBand ? EqMode::importedFixed : EqMode::advanced;
        } else {
            configuration.mode = allPeaking && isTenBandLayout(filters) ? EqMode::importedFixed : EqMode::advanced;
        }
        configuration.filters = filters;
    } else {
        // fitGraphicEq needs two usable points, so the count is taken after cleaning: two points
        // at the same frequency are only one.
        if (usableCurvePointCount(curvePoints) < 2) {
            throw EqImportException(EqImportErrorCode::graphicTooFewPoints, curveLine);
        }
        const GraphicEqFit fit = fitGraphicEq(curvePoints);
        // Packs filter count, RMS error and largest error into one string separated by bars, with
        // one decimal for the errors, for example "31|0.4|1.2". Whoever shows the warning depends
        // on this order.
        warnings.append(EqImportWarning{EqImportWarningCode::graphicFitted, std::nullopt,
                                        QStringLiteral("%1|%2|%3")
                                            .arg(fit.filters.size())
                                            .arg(QString::number(fit.rmsErrorDb, 'f', 1))
                                            .arg(QString::number(fit.maxErrorDb, 'f', 1))});
        // A fitted curve is an ordinary list of editable-mode filters, so the fixedBand argument
        // plays no part on this path.
        configuration.mode = EqMode::advanced;
        configuration.filters = fit.filters;
    }
    return buildResult(configuration, name, source, warnings);
}

} // namespace tarlo
