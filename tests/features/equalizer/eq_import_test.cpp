/*
 * Feeds equalizer files and texts to EqImportParser and its helpers and checks the resulting
 * preset, its warnings or the error. Bytes are first decoded to text, then a leading brace picks
 * the JSON reader and anything else goes to the line reader. GraphicEQ curves are turned into
 * peaking bands by fitGraphicEq. Errors that belong to one line carry its number, and errors about
 * the whole text carry none. The helpers failureOf, imported and codesOf keep the tables short,
 * and the last tests run whole files through parseBytes.
 */
#include <gtest/gtest.h>

#include "features/equalizer/data/eq_import/eq_import_decoding.h"
#include "features/equalizer/data/eq_import/graphic_eq_fitter.h"
#include "features/equalizer/data/eq_import_parser.h"

#include <cmath>
#include <optional>

namespace tarlo {
namespace {

using Code = EqImportErrorCode;
using Warn = EqImportWarningCode;

// The error of an import, or nothing when it succeeded.
struct Failure {
    Code code;
    // Counted from 1, with blank and comment lines included. Empty when the error concerns the
    // whole text, such as its size or its missing filters.
    std::optional<int> line;
};

// Runs an import for its error alone and throws the result away. Just EqImportException is caught,
// so any other exception escapes and fails the calling test.
std::optional<Failure> failureOf(const QString& text, std::optional<bool> fixedBand = std::nullopt,
                                 const QString& name = QStringLiteral("Imported profile"))
{
    try {
        EqImportParser{}.parse(text, fixedBand, name);
    } catch (const EqImportException& error) {
        return Failure{error.code(), error.line()};
    }
    return std::nullopt;
}

// For texts that must import. An exception is not caught here, so GoogleTest reports it as a
// failure of the calling test.
EqImportResult imported(const QString& text, std::optional<bool> fixedBand = std::nullopt)
{
    return EqImportParser{}.parse(text, fixedBand, QStringLiteral("Imported profile"));
}

// Keeps the order of the warnings, so comparisons against it check the order as well as the codes.
QList<Warn> codesOf(const QList<EqImportWarning>& warnings)
{
    QList<Warn> codes;
    for (const auto& w : warnings) {
        codes << w.code;
    }
    return codes;
}

TEST(EqImportMessages, TheBaseTextWithTheLineAndOnePeriod)
{
    EXPECT_EQ(eqImportExceptionMessage(Code::tooLarge), QStringLiteral("EQ imports must be smaller than 1 MB."));
    EXPECT_EQ(eqImportExceptionMessage(Code::empty), QStringLiteral("The EQ file is empty."));
    // The line number goes in front of the final period, so the base text's own period has to move
    // behind the bracket.
    EXPECT_EQ(eqImportExceptionMessage(Code::unsupportedLine, 7), QStringLiteral("Unsupported EQ instruction (line 7)."));
    EXPECT_EQ(eqImportExceptionMessage(Code::graphicTooFewPoints, 3),
              QStringLiteral("A GraphicEQ curve needs at least two points (line 3)."));
    const EqImportException error(Code::invalidValue, 2);
    // what() returns a character pointer, so EXPECT_STREQ is needed to compare the text and not
    // the address. The exception carries the same composed message as the function above.
    EXPECT_STREQ(error.what(), "Value outside the supported limits (line 2).");
    // Format-error handlers catch it too.
    EXPECT_THROW(throw EqImportException(Code::empty), FormatException);
}

TEST(EqImportDecoding, ByteOrderMarksGuessesAndFallbacks)
{
    struct Case {
        const char* name;
        // Built with explicit lengths, because the UTF-16 samples hold zero bytes and a plain C
        // string would end at the first one.
        QByteArray bytes;
        QString text;
    };
    // Without a mark, the position of the zero bytes tells the byte order, but two bytes are too
    // few to judge and stay as they are. Bytes that are not valid UTF-8 are read as Windows-1252,
    // where 0x80 is the euro sign, and 0x81, which has no character there, keeps its value. UTF-8
    // is tried first, so C3 A9 gives one character and not two.
    const Case cases[] = {
        {"UTF-16 low byte first, no mark", QByteArray("\x41\x00\x42\x00", 4), QStringLiteral("AB")},
        {"UTF-16 high byte first, no mark", QByteArray("\x00\x41\x00\x42", 4), QStringLiteral("AB")},
        {"too short to guess", QByteArray("\x41\x00", 2), QString(QChar(u'A')) + QChar(u'\0')},
        {"UTF-16 LE mark", QByteArray("\xFF\xFE\x41\x00", 4), QStringLiteral("A")},
        {"UTF-16 BE mark", QByteArray("\xFE\xFF\x00\x41", 4), QStringLiteral("A")},
        {"UTF-8 mark", QByteArray("\xEF\xBB\xBFPreamp", 9), QStringLiteral("Preamp")},
        {"0x80 alone", QByteArray("\x80", 1), QString(QChar(0x20AC))},
        {"0xE9 alone", QByteArray("\xE9", 1), QString(QChar(0xE9))},
        {"an open table slot", QByteArray("\x81", 1), QString(QChar(0x81))},
        {"0x9F", QByteArray("\x9F", 1), QString(QChar(0x178))},
        {"valid UTF-8 stays UTF-8", QByteArray("\xC3\xA9", 2), QString(QChar(0xE9))},
        {"an unpaired surrogate is kept", QByteArray("\xFF\xFE\x00\xD8", 4), QString(QChar(0xD800))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeEqImportBytes(c.bytes), c.text) << c.name;
    }
    try {
        // After the two-byte mark a single byte remains, half of a UTF-16 unit, so the text cannot
        // be read.
        decodeEqImportBytes(QByteArray("\xFF\xFE\x41", 3));
        // Reached when nothing was thrown. Without this line the test would pass silently in that
        // case.
        ADD_FAILURE() << "odd UTF-16";
    } catch (const EqImportException& error) {
        EXPECT_EQ(error.code(), Code::unreadableText);
    }
    // The limit itself is still allowed, and the first size to be refused is one byte more.
    QByteArray big(kEqImportByteLimit, 'a');
    EXPECT_NO_THROW(decodeEqImportBytes(big));
    big.append('a');
    try {
        decodeEqImportBytes(big);
        ADD_FAILURE() << "one byte over";
    } catch (const EqImportException& error) {
        EXPECT_EQ(error.code(), Code::tooLarge);
        EXPECT_FALSE(error.line());
    }
}

TEST(EqImportFront, SizeEmptinessNamesAndTheChoiceOfReader)
{
    const QString filter = QStringLiteral("Filter 1: ON PK Fc 1000 Hz Gain 3 dB Q 1\n");
    // The padding is counted in UTF-8 bytes. The text is plain ASCII, so each added space is one
    // byte and the total meets the limit exactly. The filter ends with a newline, which leaves the
    // spaces on a blank line of their own.
    QString exact = filter + QString(kEqImportByteLimit - filter.toUtf8().size(), QLatin1Char(' '));
    EXPECT_FALSE(failureOf(exact));
    exact.append(QLatin1Char(' '));
    // An ASSERT, because the next line reads through the optional and needs it to hold a failure.
    ASSERT_TRUE(failureOf(exact));
    EXPECT_EQ(failureOf(exact)->code, Code::tooLarge);

    struct Case {
        const char* name;
        QString text;
        QString importName;
        Code code;
        std::optional<int> line;
    };
    const QString bom(QChar(0xFEFF));
    const Case cases[] = {
        {"only blanks and marks", QStringLiteral(" \n\t") + bom + bom, QStringLiteral("x"), Code::empty, std::nullopt},
        {"a brace that is no JSON", QStringLiteral("{Preamp: -3 dB"), QStringLiteral("x"), Code::unsupportedJson,
         std::nullopt},
        {"a JSON array goes to the text reader", QStringLiteral("[1, 2]"), QStringLiteral("x"), Code::unsupportedLine, 1},
        {"a name of 121 characters", filter, QString(121, QLatin1Char('n')), Code::invalidName, std::nullopt},
        {"a blank name", filter, QStringLiteral("   "), Code::invalidName, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto failure = failureOf(c.text, std::nullopt, c.importName);
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->code, c.code) << c.name;
        EXPECT_EQ(failure->line, c.line) << c.name;
    }

    const QString original = QStringLiteral("  ") + bom + QStringLiteral("Preamp: -3 dB\nFil") + bom + QStringLiteral("ter 1: ON PK Fc 100 Hz Gain 2 dB Q 1\n");
    // The marks in front of the text and inside the word "Filter" must be removed before parsing,
    // or the second line would not be recognised.
    const EqImportResult result = EqImportParser{}.parse(original, std::nullopt, QStringLiteral("  Mine  "),
                                                         {QStringLiteral("crinacle"), QStringLiteral("abc123"),
                                                          QStringLiteral("https://example.org/p.txt")});
    // Imports get the id "preview" and start switched off, and the name is trimmed.
    EXPECT_EQ(result.preset.id, QStringLiteral("preview"));
    EXPECT_EQ(result.preset.name, QStringLiteral("Mine"));
    ASSERT_TRUE(result.preset.source);
    // The source keeps the text as it came in, with blanks and marks, and not the cleaned form
    // that was parsed.
    EXPECT_EQ(result.preset.source->originalText, original);
    EXPECT_EQ(result.preset.source->measurementSource, QStringLiteral("crinacle"));
    EXPECT_EQ(result.preset.source->revision, QStringLiteral("abc123"));
    EXPECT_EQ(result.preset.source->url, QStringLiteral("https://example.org/p.txt"));
    // Three of the source values were passed in, and the target was not, so it must stay empty.
    EXPECT_FALSE(result.preset.source->target);
    EXPECT_FALSE(result.preset.configuration.enabled);
    EXPECT_EQ(result.preset.configuration.filters.size(), 1);
}

TEST(EqImportText, OneFilterLine)
{
    struct Case {
        const char* name;
        QString line;
        std::optional<EqFilter> filter; // empty: no filter from this line
        std::optional<Code> error;
        QList<Warn> warnings;
    };
    using T = EqFilterType;
    // A bandwidth of N octaves becomes Q = sqrt(2^N) / (2^N - 1): one octave gives 1.4142 and two
    // give 2 / 3. An explicit Q wins, but a bandwidth of zero is refused even beside one. Filters
    // are compared exactly, so the last digit matters: 0.7071067811865476 is the low pass default,
    // and the shelf slope of 12 dB is computed and ends in 5.
    const Case cases[] = {
        {"peaking without Q", QStringLiteral("Filter 1: ON PK Fc 1000 Hz Gain 3 dB"), {}, Code::unsupportedLine, {}},
        {"peaking with Q", QStringLiteral("Filter 1: ON PK Fc 1000 Hz Gain 3 dB Q 1.41"), EqFilter{T::peaking, 1000, 3, 1.41, true},
         {}, {}},
        {"bandwidth in octaves", QStringLiteral("Filter: ON PK Fc 1000 Hz Gain 3 dB BW Oct 1"),
         EqFilter{T::peaking, 1000, 3, 1.4142135623730951, true}, {}, {}},
        {"two octaves", QStringLiteral("Filter: ON PK Fc 1000 Hz Gain 3 dB BW Oct 2"),
         EqFilter{T::peaking, 1000, 3, 0.6666666666666666, true}, {}, {}},
        {"a Q wins over the bandwidth", QStringLiteral("Filter: ON PK Fc 1000 Hz Gain 3 dB BW Oct 1 Q 2"),
         EqFilter{T::peaking, 1000, 3, 2, true}, {}, {}},
        {"zero bandwidth", QStringLiteral("Filter: ON PK Fc 1000 Hz Gain 3 dB BW Oct 0 Q 2"), {}, Code::invalidValue, {}},
        {"low pass off", QStringLiteral("Filter 2: OFF LP Fc 80 Hz Gain 4 dB"), EqFilter{T::lowPass, 80, 0, 0.7071067811865476, false},
         {}, {}},
        {"notch", QStringLiteral("Filter 2: ON NO Fc 50 Hz"), EqFilter{T::notch, 50, 0, 10, true}, {}, {}},
        {"attached shelf slope", QStringLiteral("Filter 3: ON LSC 12dB Fc 105 Hz Gain 6 dB"),
         EqFilter{T::lowShelf, 105, 6, 0.7071067811865475, true}, {}, {}},
        {"separate shelf slope", QStringLiteral("Filter 3: ON LSC 12 dB Fc 105 Hz Gain 6 dB"),
         EqFilter{T::lowShelf, 105, 6, 0.7071067811865475, true}, {}, {}},
        {"zero slope", QStringLiteral("Filter 3: ON LSC 0dB Fc 105 Hz Gain 6 dB"), {}, Code::invalidValue, {}},
        {"band pass dropped", QStringLiteral("Filter 4: ON BP Fc 500 Hz Q 2"), {}, {}, {Warn::filterDropped}},
        {"none", QStringLiteral("Filter 5: ON None"), {}, {}, {}},
        {"unknown type", QStringLiteral("Filter 6: ON XYZ Fc 500 Hz"), {}, Code::unsupportedLine, {}},
        {"unit glued to the number", QStringLiteral("Filter 7: ON PK Fc 1000Hz Gain 3 dB Q 1"), {}, Code::unsupportedLine, {}},
        {"gain beyond the limits", QStringLiteral("Filter 8: ON PK Fc 1000 Hz Gain 30 dB Q 1"), {}, Code::invalidValue, {}},
        {"an infinite number", QStringLiteral("Filter 8: ON PK Fc 1e999 Hz Gain 3 dB Q 1"), {}, Code::invalidValue, {}},
        {"no ON or OFF", QStringLiteral("Filter 8: PK Fc 1000 Hz Gain 3 dB Q 1"), {}, Code::unsupportedLine, {}},
        {"bw without oct", QStringLiteral("Filter 8: ON PK Fc 1000 Hz Gain 3 dB BW 1"), {}, Code::unsupportedLine, {}},
        {"a key without its value", QStringLiteral("Filter 8: ON PK Fc 1000 Hz Gain"), {}, Code::unsupportedLine, {}},
        {"no frequency", QStringLiteral("Filter 8: ON HP Q 0.7"), {}, Code::unsupportedLine, {}},
        {"decimal commas", QStringLiteral("Filter 9: ON PK Fc 1000 Hz Gain -1,5 dB Q 0,7"),
         EqFilter{T::peaking, 1000, -1.5, 0.7, true}, {}, {}},
        {"case of keys and codes", QStringLiteral("FILTER 12 : on pk fc 1000 HZ gain 3 DB q 1"),
         EqFilter{T::peaking, 1000, 3, 1, true}, {}, {}},
    };
    for (const Case& c : cases) {
        const QString text = QStringLiteral("Preamp: -3 dB\n") + c.line + QStringLiteral("\nFilter: ON PK Fc 30 Hz Gain 1 dB Q 1");
        if (c.error) {
            const auto failure = failureOf(text);
            ASSERT_TRUE(failure) << c.name;
            EXPECT_EQ(failure->code, *c.error) << c.name;
            EXPECT_EQ(failure->line, 2) << c.name;
            continue;
        }
        const EqImportResult result = imported(text);
        const auto& filters = result.preset.configuration.filters;
        // The closing filter is one of these, so a row that yields a band gives two and a dropped
        // one leaves one.
        ASSERT_EQ(filters.size(), c.filter ? 2 : 1) << c.name;
        if (c.filter) {
            EXPECT_EQ(filters.front(), *c.filter) << c.name;
        }
        EXPECT_EQ(codesOf(result.warnings), c.warnings) << c.name;
    }
    // A dropped filter is reported with its line and its type as detail, so a user can find it in
    // the file.
    const auto dropped = imported(QStringLiteral("Preamp: -3 dB\nFilter 4: ON BP Fc 500 Hz Q 2\nFilter: ON PK Fc 30 Hz Gain 1 dB Q 1"));
    ASSERT_EQ(dropped.warnings.size(), 1);
    EXPECT_EQ(dropped.warnings[0].line, 2);
    EXPECT_EQ(dropped.warnings[0].detail, QStringLiteral("BP"));
}

TEST(EqImportText, WholeTexts)
{
    const QString pk = QStringLiteral("Filter: ON PK Fc 1000 Hz Gain 3 dB Q 1\n");
    // 33 bands are one more than an import may hold. Each has a different frequency, from 100 to
    // 132 Hz.
    QString thirtyThree;
    for (int i = 0; i < 33; ++i) {
        thirtyThree += QStringLiteral("Filter: ON PK Fc %1 Hz Gain 1 dB Q 1\n").arg(100 + i);
    }
    struct Case {
        const char* name;
        QString text;
        std::optional<Code> error;
        // Stays empty for errors of the whole text. The preamp range, for example, is checked on
        // the sum: -40 and -30 would each pass, but -70 would not, and no single line is to blame.
        std::optional<int> errorLine;
        QList<Warn> warnings;
        int filters;
        double preamp;
    };
    // The REW row starts with a settings header, so lines up to the first filter are skipped, its
    // -9 dB preamp among them, and only the later -2 counts. Without that header the same program
    // line is an error. With several channel selections only the first one's filters are kept, and
    // each further selection gives a warning. The one-frequency curve fails because its two points
    // merge into one.
    const Case cases[] = {
        {"decimal comma preamp", QStringLiteral("Preamp: -6,5 dB\n") + pk, {}, {}, {}, 1, -6.5},
        {"two preamps add up", QStringLiteral("Preamp: -3\nPreamp: -2\n") + pk, {}, {}, {Warn::preampSummed}, 1, -5},
        {"no preamp", pk, {}, {}, {Warn::preampMissing}, 1, 0},
        {"preamp out of range", QStringLiteral("Preamp: -40 dB\nPreamp: -30 dB\n") + pk, Code::invalidPreamp, {}, {}, 0, 0},
        {"only a preamp", QStringLiteral("Preamp: -3 dB"), Code::noFilters, {}, {}, 0, 0},
        {"33 filters", QStringLiteral("Preamp: -3 dB\n") + thirtyThree, Code::tooManyFilters, {}, {}, 0, 0},
        {"a program line", QStringLiteral("Preamp: -3 dB\n\nRoom EQ V5.20\n") + pk, Code::unsupportedLine, 3, {}, 0, 0},
        {"a REW export skips its header",
         QStringLiteral("Filter Settings file\n\nRoom EQ V5.20\nDated: Mar 3, 2024\nPreamp: -9 dB\n") + pk
             + QStringLiteral("Preamp: -2 dB\n"),
         {}, {}, {}, 1, -2},
        {"an ignored instruction", QStringLiteral("Preamp: -3 dB\nInclude: other.txt\n") + pk, {}, {},
         {Warn::instructionIgnored}, 1, -3},
        {"an unknown instruction", QStringLiteral("Preamp: -3 dB\nFoo: bar\n") + pk, Code::unsupportedLine, 2, {}, 0, 0},
        {"comments and blank lines count", QStringLiteral("# a profile\n\nPreamp: -3 dB # the preamp\nBad line\n"),
         Code::unsupportedLine, 4, {}, 0, 0},
        {"channels: the first selection only",
         QStringLiteral("Preamp: -3 dB\nChannel: L\n") + pk + pk + QStringLiteral("Channel: R\n") + pk + pk
             + QStringLiteral("Channel: all\n") + pk,
         {}, {}, {Warn::channelsLimited, Warn::channelsLimited}, 2, -3},
        {"channels: L R selects all", QStringLiteral("Preamp: -3 dB\nChannel: L R\n") + pk + QStringLiteral("Channel: all\n") + pk,
         {}, {}, {}, 2, -3},
        {"filters beside a curve", QStringLiteral("Preamp: -3 dB\n") + pk + QStringLiteral("GraphicEQ: 20 -1; 1000 2\n"), {}, {},
         {Warn::instructionIgnored}, 1, -3},
        {"a curve of one frequency", QStringLiteral("GraphicEQ: 20 -1; 20 -2"), Code::graphicTooFewPoints, 1, {}, 0, 0},
        {"a curve point not a pair", QStringLiteral("GraphicEQ: 20 -1 3; 30 -2"), Code::unsupportedLine, 1, {}, 0, 0},
        {"a fixed-band text with a shelf",
         QStringLiteral("Filter: ON LS Fc 100 Hz Gain 3 dB Q 0.7\n") + pk, Code::fixedBandNeedsPeaking, {}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        // The table has no column for this option. It is switched on by the words "fixed-band" in
        // the row's name, so renaming that row would change what it tests.
        const std::optional<bool> fixedBand = QByteArray(c.name).contains("fixed-band") ? std::optional<bool>(true) : std::nullopt;
        if (c.error) {
            const auto failure = failureOf(c.text, fixedBand);
            ASSERT_TRUE(failure) << c.name;
            EXPECT_EQ(failure->code, *c.error) << c.name;
            // Compares two optionals, so a row without a line also checks that no line is
            // reported.
            EXPECT_EQ(failure->line, c.errorLine) << c.name;
            continue;
        }
        const EqImportResult result = imported(c.text, fixedBand);
        EXPECT_EQ(codesOf(result.warnings), c.warnings) << c.name;
        EXPECT_EQ(result.preset.configuration.filters.size(), c.filters) << c.name;
        EXPECT_EQ(result.preset.configuration.preampDb, c.preamp) << c.name;
        EXPECT_TRUE(result.preset.configuration.autoHeadroom) << c.name;
    }
    // This text has no preamp either, so a second warning follows. Index 0 works because warnings
    // about lines come before those about the whole text.
    const auto ignored = imported(QStringLiteral("Include: other.txt\n") + pk);
    EXPECT_EQ(ignored.warnings[0].detail, QStringLiteral("Include"));
    EXPECT_EQ(ignored.warnings[0].line, 1);
    const auto limited = imported(QStringLiteral("Channel: L\n") + pk + QStringLiteral("Channel: R\n") + pk);
    // The warning points at the second Channel line, where reading stops being complete, and not
    // at the first.
    EXPECT_EQ(limited.warnings[0].line, 3);
    // When filters and a curve stand together the filters win, and the curve's line is reported as
    // ignored.
    const auto beside = imported(pk + QStringLiteral("GraphicEQ: 20 -1; 1000 2\n"));
    EXPECT_EQ(beside.warnings[0].detail, QStringLiteral("GraphicEQ"));
    EXPECT_EQ(beside.warnings[0].line, 2);
}

TEST(EqImportText, TheFixedBandDecision)
{
    // Builds the ten-band layout with two things left open: the first frequency, and the Q of the
    // tenth band alone. One small deviation at a time can then be tried.
    auto tenBands = [](double first, double otherQ) {
        QString text = QStringLiteral("Preamp: -3 dB\n");
        const double frequencies[] = {first, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
        for (int i = 0; i < 10; ++i) {
            text += QStringLiteral("Filter %1: ON PK Fc %2 Hz Gain 1 dB Q %3\n").arg(i + 1).arg(frequencies[i]).arg(i == 9 ? otherQ : 1.41);
        }
        return text;
    };
    // Five bands that do not match the layout. They can become a fixed-band import only when the
    // caller says so.
    QString five = QStringLiteral("Preamp: -3 dB\n");
    for (int f : {60, 230, 910, 3600, 14000}) {
        five += QStringLiteral("Filter: ON PK Fc %1 Hz Gain 1 dB Q 1\n").arg(f);
    }
    struct Case {
        const char* name;
        QString text;
        std::optional<bool> fixedBand;
        EqMode mode;
    };
    // An empty option lets the parser decide from the layout, which has to match exactly: 32 Hz in
    // place of 31, or a single different Q, makes it advanced. True or false overrides that
    // decision.
    const Case cases[] = {
        {"the AutoEQ layout", tenBands(31, 1.41), std::nullopt, EqMode::importedFixed},
        {"32 Hz instead of 31", tenBands(32, 1.41), std::nullopt, EqMode::advanced},
        {"one Q differs", tenBands(31, 2), std::nullopt, EqMode::advanced},
        {"told it never is", tenBands(31, 1.41), false, EqMode::advanced},
        {"told it is", five, true, EqMode::importedFixed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(imported(c.text, c.fixedBand).preset.configuration.mode, c.mode) << c.name;
    }
}

TEST(EqImportText, GraphicEqCurvesAreFitted)
{
    // A flat curve needs no bands, so an empty filter list is a valid result here and not the
    // noFilters error.
    const auto flat = imported(QStringLiteral("GraphicEQ: 20 0; 1000 0; 20000 0"));
    EXPECT_TRUE(flat.preset.configuration.filters.isEmpty());
    ASSERT_EQ(flat.warnings.size(), 1);
    EXPECT_EQ(flat.warnings[0].code, Warn::graphicFitted);
    // The detail packs three values for display: the number of bands, the RMS error and the
    // largest error, the last two with one decimal.
    EXPECT_EQ(flat.warnings[0].detail, QStringLiteral("0|0.0|0.0"));

    // The point at 0 Hz has no place on a logarithmic axis and is dropped without a warning. The
    // two that remain are enough for a curve, and the preamp from the text is kept.
    const auto zeroDropped = imported(QStringLiteral("Preamp: -4 dB\nGraphicEQ: 20 -1; 0 3; 30 -2"));
    EXPECT_EQ(zeroDropped.preset.configuration.mode, EqMode::advanced);
    EXPECT_EQ(zeroDropped.preset.configuration.preampDb, -4);
    EXPECT_EQ(codesOf(zeroDropped.warnings), QList<Warn>{Warn::graphicFitted});
}

// A curve drawn by peaking filters on the band centres comes back.
TEST(GraphicEqFitter, RecoversACurveOfBandCentrePeaksInAnyOrder)
{
    // The first number is a step on the grid 20 × 1000^(step / 30), which runs from 20 Hz at 0 to
    // 20 kHz at 30. Step 20 gives 20 × 100 = 2000 Hz.
    const QList<std::pair<int, double>> peaks = {{5, 4.0}, {12, -3.0}, {20, 2.5}, {27, -5.0}};
    QList<EqFilter> bands;
    for (const auto& [band, gain] : peaks) {
        // This Q is one third of an octave in the bandwidth formula: sqrt(2^(1/3)) / (2^(1/3) - 1)
        // = 4.3185.
        bands << EqFilter{EqFilterType::peaking, 20 * std::pow(1000.0, band / 30.0), gain, 4.318473046963146, true};
    }
    QList<CurvePoint> points;
    // 256 points, evenly spaced on the logarithmic axis and including both ends, so they are much
    // denser than the bands.
    for (int k = 0; k < 256; ++k) {
        const double f = 20 * std::pow(1000.0, k / 255.0);
        double gain = 0;
        for (const EqFilter& b : bands) {
            // The bands act one after another, so their decibels are added to get the drawn curve.
            gain += b.biquadAt(48000).magnitudeDb(f, 48000);
        }
        points << CurvePoint{f, gain};
    }
    const GraphicEqFit fit = fitGraphicEq(points);
    EXPECT_LT(fit.rmsErrorDb, 0.1);
    EXPECT_LT(fit.maxErrorDb, 0.1);
    for (const EqFilter& f : fit.filters) {
        // Fitted bands carry the Q rounded to three decimals, so it differs slightly from the one
        // that made the curve.
        EXPECT_EQ(f.q, 4.318);
        EXPECT_TRUE(f.isValid());
    }

    QList<CurvePoint> shuffled = points;
    // Reversing and then swapping two points breaks the order in two ways, so the fitter has to
    // sort its input itself.
    std::reverse(shuffled.begin(), shuffled.end());
    std::swap(shuffled[3], shuffled[100]);
    const GraphicEqFit again = fitGraphicEq(shuffled);
    // Exact equality is fair here: once sorted, both inputs are the same numbers and go through
    // the same arithmetic.
    EXPECT_EQ(again.filters, fit.filters);
    EXPECT_EQ(again.rmsErrorDb, fit.rmsErrorDb);
}

TEST(GraphicEqFitter, LimitsEndsAndCleaning)
{
    // A constant 40 dB is far above the 24 dB a band may have. The fit must keep the limit and
    // show the gap in its errors instead of failing.
    const GraphicEqFit loud = fitGraphicEq({{20, 40}, {20000, 40}});
    ASSERT_FALSE(loud.filters.isEmpty());
    // The first and last centres must be exactly 20 and 20000, since a value even slightly outside
    // would break the supported range.
    EXPECT_EQ(loud.filters.front().frequencyHz, 20.0);
    EXPECT_EQ(loud.filters.back().frequencyHz, 20000.0);
    for (const EqFilter& f : loud.filters) {
        EXPECT_LE(f.gainDb, 24);
    }
    EXPECT_GT(loud.rmsErrorDb, 1);
    EXPECT_GT(loud.maxErrorDb, 1);

    // Cleaning sorts by frequency, drops points at or below 0 Hz and those without a real gain,
    // and lets the last of two equal frequencies win. What remains is 50 Hz at 2 dB and 100 Hz at
    // 3 dB.
    const QList<CurvePoint> cleaned = cleanCurvePoints({{100, 1}, {0, 5}, {50, 2}, {100, 3}, {-5, 1}, {200, NAN}});
    ASSERT_EQ(cleaned.size(), 2);
    EXPECT_EQ(cleaned[0].frequencyHz, 50);
    EXPECT_EQ(cleaned[1].gainDb, 3);
    const EqCurve curve(cleaned);
    // Outside its points the curve holds the nearest end value and does not continue the slope.
    EXPECT_EQ(curve.at(10), 2);
    EXPECT_EQ(curve.at(1e6), 3);
    // Between points it is linear over the logarithm of frequency. The geometric mean of 50 and
    // 100, about 70.7 Hz, is the halfway point and gives 2.5 dB.
    EXPECT_NEAR(curve.at(std::sqrt(50.0 * 100.0)), 2.5, 1e-12);
    // The number of decimals comes first. 0.25 is stored exactly, so this is a true half, and it
    // goes away from zero.
    EXPECT_EQ(roundToDecimals(1, 0.25), 0.3);
    EXPECT_EQ(roundToDecimals(1, -0.25), -0.3);
}

TEST(EqImportJson, AppPresets)
{
    // Stored as enabled on purpose: otherwise the later check that an import starts switched off
    // would prove nothing.
    EqPreset stored{QStringLiteral("abc"), QStringLiteral("Mine"), EqConfiguration::forMode().withEnabled(true),
                    std::nullopt, false};
    const EqImportResult own = EqImportParser{}.parse(dumpOrderedJson(stored.toJson()), std::nullopt, QStringLiteral("File"));
    EXPECT_EQ(own.preset.id, QStringLiteral("preview"));
    // The name inside the preset wins over the one passed in, while the stored id is replaced.
    EXPECT_EQ(own.preset.name, QStringLiteral("Mine"));
    EXPECT_FALSE(own.preset.configuration.enabled);
    EXPECT_TRUE(own.warnings.isEmpty());

    OrderedJson blank = stored.toJson();
    // A name of blanks counts as missing, so the name passed by the caller is used instead.
    blank["name"] = "  ";
    EXPECT_EQ(EqImportParser{}.parse(dumpOrderedJson(blank), std::nullopt, QStringLiteral("File")).preset.name,
              QStringLiteral("File"));
    OrderedJson damaged = stored.toJson();
    // The configuration becomes invalid without its bands. This is reported as a damaged preset
    // and not as noFilters, because the text was already recognised as the app's own format.
    damaged["configuration"]["filters"] = OrderedJson::array();
    // The lambda runs at once, so the result can be const. Its return type is deduced, which is
    // why both returns spell out the same optional.
    const auto failure = [&] {
        try {
            EqImportParser{}.parse(dumpOrderedJson(damaged), std::nullopt, QStringLiteral("File"));
        } catch (const EqImportException& error) {
            return std::optional<Code>(error.code());
        }
        return std::optional<Code>();
    }();
    EXPECT_EQ(failure, Code::invalidTarloPreset);
}

TEST(EqImportJson, EasyEffectsPresets)
{
    // The count of 6 decides which bands are read: band9 lies beyond it and is left out, and the
    // missing band5 is skipped. The channels are split, so the left side is used and a warning is
    // given. The invalid frequency on the right does no harm because that side is not read.
    const QString nested = QStringLiteral(R"({"output": {"blocklist": [], "equalizer#0": {
        "input-gain": -3, "output-gain": -4, "split-channels": true, "num-bands": 6,
        "left": {
          "band0": {"type": "Bell", "frequency": 100, "gain": 3, "q": 1.2},
          "band1": {"type": "Resonance", "frequency": 200, "gain": 1},
          "band2": {"type": "Off", "frequency": 300},
          "band3": {"frequency": 400, "gain": -2, "mute": true},
          "band4": {"type": "Lo-pass", "frequency": 8000, "gain": 5},
          "band9": {"type": "Bell", "frequency": 900, "gain": 1}
        }, "right": {"band0": {"frequency": 1}}}}})");
    const EqImportResult result = EqImportParser{}.parse(nested, std::nullopt, QStringLiteral(" Easy "));
    const auto& c = result.preset.configuration;
    EXPECT_EQ(result.preset.name, QStringLiteral("Easy"));
    EXPECT_EQ(c.mode, EqMode::advanced);
    // Input and output gain are added to form the preamp: -3 + -4 = -7.
    EXPECT_EQ(c.preampDb, -7);
    // Band 0, 3 and 4 remain. "Resonance" is dropped with a warning, while "Off" disappears
    // without one.
    ASSERT_EQ(c.filters.size(), 3);
    EXPECT_EQ(c.filters[0], (EqFilter{EqFilterType::peaking, 100, 3, 1.2, true}));
    // This band shows the defaults: no type means peaking, no q means 0.7071, and a muted band is
    // kept but disabled.
    EXPECT_EQ(c.filters[1], (EqFilter{EqFilterType::peaking, 400, -2, 0.7071067811865476, false}));
    EXPECT_EQ(c.filters[2], (EqFilter{EqFilterType::lowPass, 8000, 5, 0.7071067811865476, true}));
    ASSERT_EQ(codesOf(result.warnings), (QList<Warn>{Warn::splitChannels, Warn::filterDropped}));
    // The detail is the type in lower case, although the file writes it with a capital. JSON has
    // no line to report, so the warning's line stays empty.
    EXPECT_EQ(result.warnings[1].detail, QStringLiteral("resonance"));
    EXPECT_FALSE(result.warnings[1].line);

    struct Case {
        const char* name;
        QString text;
        int filters; // -1: the code below
        std::optional<Code> code;
    };
    // Gaps in the numbering are allowed. The count of 1e18 must not drive a loop, so the work has
    // to follow the keys that are present. The "Off" band has a frequency out of range but is
    // skipped before that check, which gives noFilters and not invalidValue. The gains of -50 and
    // -20 add up to -70, below the preamp limit.
    const Case cases[] = {
        {"a bare equalizer with gaps", QStringLiteral(R"({"num-bands": 3, "left": {"band0": {"frequency": 100}, "band2": {"frequency": 300}}})"), 2, {}},
        {"no count: keys of left", QStringLiteral(R"({"equalizer": {"left": {"band0": {"frequency": 100}, "band1": {"frequency": 300}}}})"), 2, {}},
        {"a huge count costs nothing", QStringLiteral(R"({"num-bands": 1e18, "left": {"band0": {"frequency": 100}}})"), 1, {}},
        {"no frequency", QStringLiteral(R"({"num-bands": 1, "left": {"band0": {"gain": 1}}})"), -1, Code::invalidValue},
        {"a frequency out of range", QStringLiteral(R"({"num-bands": 1, "left": {"band0": {"frequency": 5}}})"), -1, Code::invalidValue},
        {"only muted-off bands", QStringLiteral(R"({"num-bands": 1, "left": {"band0": {"type": "Off", "frequency": 5}}})"), -1, Code::noFilters},
        {"preamp too low", QStringLiteral(R"({"num-bands": 1, "input-gain": -50, "output-gain": -20, "left": {"band0": {"frequency": 100}}})"), -1, Code::invalidPreamp},
        {"neither format", QStringLiteral(R"({"something": 1})"), -1, Code::unsupportedJson},
    };
    for (const Case& c : cases) {
        try {
            const EqImportResult r = EqImportParser{}.parse(c.text, std::nullopt, QStringLiteral("Easy"));
            EXPECT_EQ(r.preset.configuration.filters.size(), c.filters) << c.name;
            // Fails when a row expected an error and none came. The filter count of such rows is
            // -1, which no list size can equal.
            EXPECT_FALSE(c.code) << c.name;
        } catch (const EqImportException& error) {
            EXPECT_EQ(std::optional<Code>(error.code()), c.code) << c.name;
        }
    }
    try {
        // This format holds no name of its own here, so a blank name from the caller has nothing
        // to fall back on and is refused.
        EqImportParser{}.parse(QStringLiteral(R"({"num-bands": 1, "left": {"band0": {"frequency": 100}}})"), std::nullopt,
                               QStringLiteral(" "));
        ADD_FAILURE() << "a blank name";
    } catch (const EqImportException& error) {
        EXPECT_EQ(error.code(), Code::invalidName);
    }
}

TEST(EqImportBytes, AFileDecodesThenImports)
{
    // The mark FF FE announces the low byte first, and the loop below writes each character in
    // that order.
    QByteArray utf16("\xFF\xFE", 2);
    for (QChar ch : QStringLiteral("Filter: ON PK Fc 1000 Hz Gain 3 dB Q 1")) {
        utf16.append(char(ch.unicode() & 0xFF));
        utf16.append(char(ch.unicode() >> 8));
    }
    const EqImportResult result = EqImportParser{}.parseBytes(utf16, QStringLiteral("file"));
    EXPECT_EQ(result.preset.configuration.filters.size(), 1);
    EXPECT_EQ(result.preset.name, QStringLiteral("file"));
    // A file has no address, but the source itself is present and keeps the text.
    EXPECT_FALSE(result.preset.source->url);
}


// Whole files as the programs that make them write them, read through the
// file path (bytes, then text).
QByteArray utf16Bytes(const QString& text, bool lowByteFirst)
{
    // No mark is written. A caller that wants one puts it in front, so the same helper serves the
    // cases with and without it.
    QByteArray bytes;
    for (QChar ch : text) {
        const char low = char(ch.unicode() & 0xFF);
        const char high = char(ch.unicode() >> 8);
        bytes.append(lowByteFirst ? low : high);
        bytes.append(lowByteFirst ? high : low);
    }
    return bytes;
}

// Lines end with CR LF, so the reader must not leave the CR on the last value. The text holds five
// filters, a number that later tests rely on.
const char kParametricEq[] = "Preamp: -6.2 dB\r\n"
                             "Filter 1: ON LSC Fc 105 Hz Gain 5.5 dB Q 0.70\r\n"
                             "Filter 2: ON PK Fc 190 Hz Gain -2.4 dB Q 0.82\r\n"
                             "Filter 3: ON PK Fc 1320 Hz Gain 2.1 dB Q 1.87\r\n"
                             "Filter 4: ON PK Fc 3470 Hz Gain -4.3 dB Q 3.05\r\n"
                             "Filter 5: ON HSC Fc 10000 Hz Gain -3.1 dB Q 0.70\r\n";

TEST(EqImportFiles, EachProgramsFileReadsWhole)
{
    using T = EqFilterType;
    const double fixedCentres[] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    QByteArray fixedBand = "Preamp: -5.1 dB\n";
    QList<EqFilter> fixedFilters;
    for (int i = 0; i < 10; ++i) {
        // The gains repeat as -1.5, -0.5 and 0.5. All three are exact in binary and in short
        // decimal text, so they come back from the file unchanged.
        const double gain = (i % 3) - 1.5;
        fixedBand += QStringLiteral("Filter %1: ON PK Fc %2 Hz Gain %3 dB Q 1.41\n")
                         .arg(i + 1)
                         .arg(fixedCentres[i])
                         .arg(gain)
                         .toUtf8();
        fixedFilters << EqFilter{T::peaking, fixedCentres[i], gain, 1.41, true};
    }
    const QByteArray rew = "Filter Settings file\n"
                           "\n"
                           "Room EQ V5.20.13\n"
                           "Dated: 3 Mar 2024 10:11:12\n"
                           "\n"
                           "Notes:measured at the desk\n"
                           "\n"
                           "Equaliser: Generic\n"
                           "Averages 1\n"
                           "Filter  1: ON  PK       Fc   63,0 Hz  Gain  -5,0 dB  Q  4,00\n"
                           "Filter  2: ON  LS 6dB   Fc   100 Hz   Gain   3.0 dB\n"
                           "Filter  3: ON  None\n"
                           "Filter  4: OFF PK       Fc   1000 Hz  Gain   2.0 dB  Q  1.00\n"
                           "Filter  5: ON  Modal    Fc   45.0 Hz  Gain  -4.0 dB  Q  8.00\n"
                           "Filter  6: ON  HS 12 dB Fc   8000 Hz  Gain  -2.0 dB\n";
    const QByteArray apo = "# Equalizer APO, both ears\n"
                           "Device: Speakers; all\n"
                           "Preamp: -4 dB\n"
                           "Preamp: -1,5 dB\n"
                           "Include: loudness.txt\n"
                           "Channel: L\n"
                           "Filter 1: ON PK Fc 200 Hz Gain 2 dB Q 1\n"
                           "Channel: R\n"
                           "Filter 2: ON PK Fc 300 Hz Gain 3 dB Q 1\n";

    struct Case {
        const char* name;
        QByteArray bytes;
        EqMode mode;
        double preamp;
        // An empty list here does not mean that no filters are expected: the loop then checks just
        // for the five of the shared text.
        QList<EqFilter> filters;
        QList<EqImportWarning> warnings;
    };
    // The "LS 6dB" slope becomes a Q that depends on the gain. With S = 6 / 12 = 0.5 and A = 10^(3
    // / 40) = 1.1885, 1 / Q = sqrt((A + 1 / A) × (1 / S - 1) + 2) = 2.0075, so Q is 0.4981. At 12
    // dB S is 1, the first term vanishes and Q is 0.7071 for any gain. Warnings about lines come
    // first in file order, followed by those about the whole text.
    const Case cases[] = {
        {"AutoEQ ParametricEQ with CR LF",
         kParametricEq,
         EqMode::advanced,
         -6.2,
         {{T::lowShelf, 105, 5.5, 0.7, true},
          {T::peaking, 190, -2.4, 0.82, true},
          {T::peaking, 1320, 2.1, 1.87, true},
          {T::peaking, 3470, -4.3, 3.05, true},
          {T::highShelf, 10000, -3.1, 0.7, true}},
         {}},
        {"AutoEQ FixedBandEQ", fixedBand, EqMode::importedFixed, -5.1, fixedFilters, {}},
        {"a REW export with its header, slopes, None and a Modal filter",
         rew,
         EqMode::advanced,
         0,
         {{T::peaking, 63, -5, 4, true},
          {T::lowShelf, 100, 3, 0.4981418244485207, true},
          {T::peaking, 1000, 2, 1, false},
          {T::highShelf, 8000, -2, 0.7071067811865475, true}},
         {{EqImportWarningCode::filterDropped, 14, QStringLiteral("MODAL")},
          {EqImportWarningCode::preampMissing, std::nullopt, std::nullopt}}},
        {"Equalizer APO with two preamps, a device, an include and channels",
         apo,
         EqMode::advanced,
         -5.5,
         {{T::peaking, 200, 2, 1, true}},
         {{EqImportWarningCode::instructionIgnored, 2, QStringLiteral("Device")},
          {EqImportWarningCode::instructionIgnored, 5, QStringLiteral("Include")},
          {EqImportWarningCode::channelsLimited, 8, std::nullopt},
          {EqImportWarningCode::preampSummed, std::nullopt, std::nullopt}}},
        {"ParametricEQ in UTF-16, high byte first, no mark", utf16Bytes(QString::fromLatin1(kParametricEq), false),
         EqMode::advanced, -6.2, {}, {}},
        {"ParametricEQ in UTF-16 with its mark", QByteArray("\xFF\xFE", 2) + utf16Bytes(QString::fromLatin1(kParametricEq), true),
         EqMode::advanced, -6.2, {}, {}},
        {"a Windows-1252 comment", QByteArray("# Sennheiser HD 600 \xB7 r\xE9glage\n") + kParametricEq, EqMode::advanced,
         -6.2, {}, {}},
    };
    for (const Case& c : cases) {
        // Adds the row's name to each failure message in this pass, so the checks below need no
        // text of their own.
        SCOPED_TRACE(c.name);
        const EqImportResult result = EqImportParser{}.parseBytes(c.bytes, QStringLiteral("HD 600"));
        const EqConfiguration& configuration = result.preset.configuration;
        EXPECT_EQ(configuration.mode, c.mode);
        EXPECT_EQ(configuration.preampDb, c.preamp);
        EXPECT_FALSE(configuration.enabled);
        EXPECT_TRUE(configuration.autoHeadroom);
        if (!c.filters.isEmpty()) {
            EXPECT_EQ(configuration.filters, c.filters);
        } else {
            EXPECT_EQ(configuration.filters.size(), 5);
        }
        EXPECT_EQ(result.warnings, c.warnings);
        EXPECT_EQ(result.preset.name, QStringLiteral("HD 600"));
    }
    // Picks the Windows-1252 row by its position, so inserting or moving rows above it means
    // changing this index.
    const EqImportResult windows = EqImportParser{}.parseBytes(cases[6].bytes, QStringLiteral("x"));
    // The bytes B7 and E9 are not valid UTF-8 here, so the file is read as Windows-1252, where
    // they stand for these two characters.
    EXPECT_TRUE(windows.preset.source->originalText.startsWith(QStringLiteral("# Sennheiser HD 600 \u00B7 r\u00E9glage")));
}

// AutoEQ's GraphicEQ file: one line of 127 points from 20 Hz to 19871 Hz.
TEST(EqImportFiles, A127PointGraphicEqFileIsFittedToItsCurve)
{
    const QList<std::pair<double, double>> peaks = {{60, 5.0}, {900, -3.0}, {3500, 4.0}, {9000, -6.0}};
    QList<CurvePoint> points;
    QStringList parts;
    for (int k = 0; k < 127; ++k) {
        // Rounded to whole hertz like the file's numbers. Even the smallest step, from 20 to about
        // 21.1 Hz, is more than 1 Hz, so no two points fall on the same frequency and cleaning
        // removes none.
        const double f = std::round(20 * std::pow(19871.0 / 20.0, k / 126.0));
        double gain = 0;
        for (const auto& [centre, peak] : peaks) {
            const double octaves = std::log2(f / centre);
            // Each peak is a bell over octaves. One octave from its centre exp(-2) = 0.135 of it
            // is left, so the 5 dB peak adds about 0.7 dB there.
            gain += peak * std::exp(-octaves * octaves * 2);
        }
        // Rounding to tenths happens before the value is used twice, so the point list and the
        // written text hold the same gain.
        gain = std::round(gain * 10) / 10;
        points << CurvePoint{f, gain};
        parts << QStringLiteral("%1 %2").arg(f).arg(gain);
    }
    const QByteArray file = (QStringLiteral("GraphicEQ: ") + parts.join(QStringLiteral("; ")) + QLatin1Char('\n')).toUtf8();
    const EqImportResult result = EqImportParser{}.parseBytes(file, QStringLiteral("HD 600 GraphicEQ"));
    const EqConfiguration& configuration = result.preset.configuration;
    EXPECT_EQ(configuration.mode, EqMode::advanced);
    EXPECT_EQ(configuration.preampDb, 0);
    ASSERT_EQ(result.warnings.size(), 1) << "no missing-preamp warning for a curve";
    EXPECT_EQ(result.warnings[0].code, EqImportWarningCode::graphicFitted);
    EXPECT_FALSE(result.warnings[0].line);

    // Fitting the same points directly gives the expected result. The import must match it
    // exactly, which shows that the reader lost nothing on the way.
    const GraphicEqFit fit = fitGraphicEq(cleanCurvePoints(points));
    EXPECT_EQ(configuration.filters, fit.filters);
    EXPECT_LE(fit.filters.size(), 32);
    // An absent detail becomes an empty string, which splits into one part. The size check then
    // fails cleanly, and no empty optional is read.
    const QStringList detail = result.warnings[0].detail.value_or(QString()).split(QLatin1Char('|'));
    ASSERT_EQ(detail.size(), 3);
    EXPECT_EQ(detail[0].toInt(), fit.filters.size());
    // Rounded first so that halves go away from zero, then printed with one fixed decimal, so a
    // zero error reads "0.0".
    EXPECT_EQ(detail[1], QString::number(roundToDecimals(1, fit.rmsErrorDb), 'f', 1));
    EXPECT_EQ(detail[2], QString::number(roundToDecimals(1, fit.maxErrorDb), 'f', 1));
    // The fitted filters draw the file's curve.
    for (const CurvePoint& p : points) {
        double drawn = 0;
        for (const EqFilter& filter : configuration.filters) {
            drawn += filter.biquadAt(48000).magnitudeDb(p.frequencyHz, 48000);
        }
        // The tolerance is the error the fit itself reports plus 0.25 dB of slack, so the reported
        // maximum has to be honest about the bands that were stored.
        EXPECT_NEAR(drawn, p.gainDb, fit.maxErrorDb + 0.25) << p.frequencyHz << " Hz";
    }
    // Keeps the check above meaningful, since a poor fit with a large reported error would pass
    // it.
    EXPECT_LT(fit.rmsErrorDb, 0.5) << fit.rmsErrorDb;
}

// The limit is on the file's bytes, whatever they hold.
TEST(EqImportFiles, AFileOfTheLimitReadsAndOneByteMoreDoesNot)
{
    struct Case {
        const char* name;
        QByteArray head;
        // A zero byte marks the UTF-16 row, whose padding needs the extra loop below. The other
        // rows use the character as it is.
        char padding;
    };
    const Case cases[] = {
        {"UTF-8", kParametricEq, '\n'},
        {"UTF-8 with its mark", QByteArray("\xEF\xBB\xBF", 3) + kParametricEq, ' '},
        {"UTF-16 with its mark", QByteArray("\xFF\xFE", 2) + utf16Bytes(QString::fromLatin1(kParametricEq), true), '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = c.head;
        // Fills the file up to exactly the limit, whatever the length of its head.
        bytes.append(QByteArray(kEqImportByteLimit - bytes.size(), c.padding));
        if (c.padding == '\0') {
            // Spaces in UTF-16: "\x20\x00".
            for (qsizetype i = c.head.size(); i < bytes.size(); i += 2) {
                // The padding starts as zeros and every second byte becomes a space. The head has
                // an even length, so i stays on the low byte of each unit and the zeros remain as
                // the high bytes.
                bytes[i] = ' ';
            }
        }
        // Written as a number and not as the constant, so a changed limit is noticed here. It is
        // 1024 × 1024.
        ASSERT_EQ(bytes.size(), 1'048'576);
        EXPECT_EQ(EqImportParser{}.parseBytes(bytes, QStringLiteral("big")).preset.configuration.filters.size(), 5);
        // In UTF-16 this byte also makes the length odd. The expected error is still tooLarge, so
        // the size has to be checked before the text is decoded.
        bytes.append(' ');
        try {
            EqImportParser{}.parseBytes(bytes, QStringLiteral("big"));
            ADD_FAILURE() << "one byte over the limit";
        } catch (const EqImportException& error) {
            EXPECT_EQ(error.code(), Code::tooLarge);
            EXPECT_FALSE(error.line());
        }
    }
}

} // namespace
} // namespace tarlo
