/*
 * Checks that icon names resolve to glyphs of the bundled font, and that the names written in the
 * QML and C++ sources do so too. The sources are scanned as text: regular expressions collect the
 * string literals given to icon fields into a map from name to place, which is then held against
 * the font. Only literals are seen, so a name put together at run time is not checked as a whole.
 * A last test renders ShellIcon and counts bright pixels.
 */
#include "theme/icon_set.h"

#include "routing/app_shell_state.h"

#include "tests/common_widgets/shared_components_fixture.h"
#include "tests/support/paths.h"

#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QTextStream>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace tarlo {
namespace {

// Where a name was written, for the failure message.
using NameUses = std::map<QString, QString>;

// The string literals of an expression that can be its value: the
// operands of comparisons and arguments of calls such as endsWith("plus")
// are not names.
QStringList valueLiterals(QString expression)
{
    // Matches the literal on either side of the operator. From `kind === "a" ? "b" : "c"` the part
    // `=== "a"` is removed, which leaves b and c.
    static const QRegularExpression compared(
        QStringLiteral(R"((===|!==|==|!=)\s*"[^"]*"|"[^"]*"\s*(===|!==|==|!=))"));
    static const QRegularExpression callArgument(QStringLiteral(R"(\.\w+\(\s*"[^"]*"\s*\))"));
    static const QRegularExpression literal(QStringLiteral(R"re("([^"]*)")re"));
    // Both removals have to come before the literals are read, since a bare literal no longer
    // shows whether it was compared or passed.
    expression.remove(compared);
    expression.remove(callArgument);
    QStringList names;
    for (const QRegularExpressionMatch& m : literal.globalMatch(expression)) {
        // An empty literal names no icon, so it is left out.
        if (!m.captured(1).isEmpty()) {
            names.append(m.captured(1));
        }
    }
    return names;
}

// The text from `from` to the first of the stop characters (or the end).
QString valueFrom(const QString& line, qsizetype from, QStringView stops)
{
    qsizetype end = line.size();
    // A stop character inside a string does not end the value, so `"a;b"; c` gives `"a;b"` when
    // the stop is a semicolon.
    bool quoted = false;
    for (qsizetype i = from; i < line.size(); ++i) {
        if (line[i] == u'"') {
            quoted = !quoted;
        } else if (!quoted && stops.contains(line[i])) {
            end = i;
            break;
        }
    }
    return line.mid(from, end - from);
}

// Returns what stands between the parenthesis at `open` and its partner, counting nested pairs:
// `(a(b), c) + d` gives `a(b), c`. A call that goes on in the next line gives the rest of this
// one.
QString balancedCall(const QString& line, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < line.size(); ++i) {
        if (line[i] == u'(') {
            ++depth;
        } else if (line[i] == u')' && --depth == 0) {
            return line.mid(open + 1, i - open - 1);
        }
    }
    return line.mid(open + 1);
}

QStringList sourceFiles(const QString& pattern)
{
    QStringList files;
    QDirIterator it(test::sourceDir() + QStringLiteral("/src"), {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(it.next());
    }
    // The iterator promises no order. Sorting keeps the place reported for a name the same from
    // run to run, as the scans keep the first one they meet.
    files.sort();
    return files;
}

// Every icon name the QML writes: the name of a ShellIcon (or of the
// components that are one), the icon properties of the components that
// draw one, the names handed to IconSet.glyph and the values of the
// screens' name tables (property var ...Icons).
NameUses qmlIconNames()
{
    // One pass finds braces and properties in the order they stand on the line, which the element
    // stack below depends on. The typed brace comes before the bare one in the pattern, so the
    // type is captured where there is one. The lookbehind keeps grouped properties such as
    // `icon.name:` from counting as `name:`.
    static const QRegularExpression token(QStringLiteral(R"((\w+)\s*\{|\{|\}|(?<![\w.])name\s*:|)"
                                                         R"((?<![\w.])(icon|iconName|badge|selectedIcon|placeholderIcon|fallbackIcon|secondaryIcon)\s*:|)"
                                                         R"(IconSet\.glyph\()"));
    static const QRegularExpression iconTable(QStringLiteral(R"(property\s+var\s+\w*Icons\s*:)"));
    static const QRegularExpression stringLiteral(QStringLiteral(R"re("[^"]*")re"));
    // `name` is a common property, so it counts as an icon only directly inside one of these
    // types.
    static const QStringList iconTypes{QStringLiteral("ShellIcon"), QStringLiteral("NowPlayingInfoIcon")};
    NameUses uses;
    for (const QString& path : sourceFiles(QStringLiteral("*.qml"))) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        // The types of the open braces, innermost last. A brace without a type pushes an empty
        // string, so that each closing brace removes its own entry.
        QStringList elements;
        bool inTable = false;
        for (int n = 0; n < lines.size(); ++n) {
            const QString& line = lines[n];
            const QString where = path.mid(test::sourceDir().size() + 1) + u':' + QString::number(n + 1);
            const auto add = [&](const QStringList& names) {
                for (const QString& name : names) {
                    // emplace does nothing for a known name, so the first place stays.
                    uses.emplace(name, where);
                }
            };
            if (line.trimmed().startsWith(QStringLiteral("//"))) {
                continue;
            }
            // A table runs until a line with `})`. Its lines skip the brace tracking; this keeps
            // the stack right because the opening and the closing brace are both skipped.
            if (inTable || iconTable.match(line).hasMatch()) {
                const qsizetype start = inTable ? 0 : line.indexOf(u':');
                QString table = line.mid(start);
                // Removes the unquoted keys, so `a: "x"` leaves just the value.
                static const QRegularExpression key(QStringLiteral(R"(\w+\s*:\s*)"));
                add(valueLiterals(table.remove(key)));
                inTable = !line.contains(QStringLiteral("})"));
                continue;
            }
            // Braces inside strings do not open elements; the blanked copy
            // keeps the line's offsets.
            QString bare = line;
            for (const QRegularExpressionMatch& s : stringLiteral.globalMatch(line)) {
                // Only the inside of the quotes is replaced, by as many underscores: `"a{b"`
                // becomes `"___"`. Matches are found in the blanked copy, and values are cut from
                // the real line at the same offsets.
                bare.replace(s.capturedStart() + 1, s.capturedLength() - 2, QString(s.capturedLength() - 2, u'_'));
            }
            for (const QRegularExpressionMatch& m : token.globalMatch(bare)) {
                const QString text = m.captured(0);
                if (text == u'}') {
                    if (!elements.isEmpty()) {
                        elements.removeLast();
                    }
                } else if (text.endsWith(u'{')) {
                    elements.append(m.captured(1));
                } else if (text.startsWith(QStringLiteral("IconSet"))) {
                    // The match ends with the opening parenthesis, so one before its end is where
                    // balancedCall has to start.
                    add(valueLiterals(balancedCall(line, m.capturedEnd() - 1)));
                } else if (text.startsWith(QStringLiteral("name"))) {
                    if (!elements.isEmpty() && iconTypes.contains(elements.last())) {
                        add(valueLiterals(valueFrom(line, m.capturedEnd(), u";}")));
                    }
                } else {
                    // These fields also occur as keys of object literals, hence the extra comma.
                    // In `{ icon: "play", text: "Go" }` the value ends after "play", and "Go" is
                    // not taken for an icon.
                    add(valueLiterals(valueFrom(line, m.capturedEnd(), u";},")));
                }
            }
        }
    }
    return uses;
}

// The icon names the view-models hand to QML: literals assigned to an
// icon field (view.icon = ..., .icon = ..., defaultIcon = ...).
NameUses cppIconNames()
{
    // The lookahead rejects `icon == x`, which compares and assigns nothing. The leading \w* lets
    // longer names such as defaultIcon match as well.
    static const QRegularExpression assignment(QStringLiteral(R"(\b\w*[iI]con\s*=(?!=))"));
    static const QRegularExpression literal(QStringLiteral(R"re(QStringLiteral\("([^"]*)"\))re"));
    static const QRegularExpression compared(QStringLiteral(R"re((==|!=)\s*QStringLiteral\("[^"]*"\))re"));
    NameUses uses;
    for (const QString& path : sourceFiles(QStringLiteral("*.cpp"))) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (int n = 0; n < lines.size(); ++n) {
            const QRegularExpressionMatch m = assignment.match(lines[n]);
            if (!m.hasMatch()) {
                continue;
            }
            QString statement = lines[n].mid(m.capturedEnd());
            // A conditional may be spread over several lines, so lines are joined until one has a
            // semicolon or, for a field in an initializer, a comma. The end of the file stops it
            // too.
            for (int next = n + 1; !statement.contains(u';') && !statement.contains(u',') && next < lines.size(); ++next) {
                statement += lines[next];
            }
            // As in the QML scan, compared literals go first, or a state name in a condition would
            // be taken for an icon.
            statement.remove(compared);
            for (const QRegularExpressionMatch& l : literal.globalMatch(statement)) {
                if (!l.captured(1).isEmpty()) {
                    // The place is the line of the assignment, even if the literal stands on a
                    // later line.
                    uses.emplace(l.captured(1), path.mid(test::sourceDir().size() + 1) + u':' + QString::number(n + 1));
                }
            }
        }
    }
    return uses;
}

// Values of icon fields that are states the screens draw otherwise (a
// spinner), not icons.
const std::set<QString> kNotIcons{QStringLiteral("busy")};

TEST(IconSetTest, NamesResolveToTheFormsTheFontHas)
{
    // A name the font has is kept even if it ends in a style suffix: home_filled stays, while
    // delete_filled falls back to delete. An empty expected glyph means that the name must not
    // resolve.
    const struct {
        const char* name;
        const char* glyph;
    } cases[] = {
        {"play_arrow", "play_arrow"},
        {"favorite_border", "favorite_border"},
        // An outlined form: the font's _outline glyph, else its _border one, else the filled one.
        {"delete_outlined", "delete_outline"},
        {"person_outlined", "person_outline"},
        {"bookmark_outlined", "bookmark_outline"},
        {"home_outlined", "home"},
        {"download_outlined", "download"},
        // Rounded, sharp and filled forms: the one filled style.
        {"home_rounded", "home"},
        {"settings_rounded", "settings"},
        {"delete_filled", "delete"},
        {"home_filled", "home_filled"},
        // Nothing stands in for a name the font does not have.
        {"", ""},
        {"not_an_icon", ""},
        {"not_an_icon_outlined", ""},
        {"_rounded", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IconSet::fontGlyphName(QString::fromLatin1(c.name)), QString::fromLatin1(c.glyph));
        // Holds both ways: the code point is 0 exactly where no glyph name is expected.
        EXPECT_EQ(IconSet::codePoint(QString::fromLatin1(c.name)) == 0, *c.glyph == '\0');
    }
    // Fixed values tie a few names to their real glyphs. The table above would not notice names
    // mapped to the wrong code points.
    EXPECT_EQ(IconSet::codePoint(u"play_arrow"), 0xe037U);
    EXPECT_EQ(IconSet::codePoint(u"lyrics"), 0xec0bU);
    EXPECT_EQ(IconSet::codePoint(u"favorite_border"), 0xe87eU);
    EXPECT_EQ(IconSet::glyph(QStringLiteral("pause")), QString(QChar(0xe034)));
    EXPECT_TRUE(IconSet::glyph(QStringLiteral("not_an_icon")).isEmpty());
}

TEST(IconSetTest, EveryIconNameTheSourcesUseHasAGlyphInTheBundledFont)
{
    ASSERT_TRUE(QFile::exists(QStringLiteral(":/tarlo/fonts/MaterialIcons-Regular.ttf")));
    // The font has to be loaded before the metrics are made. Qt replaces a family it does not
    // know, and the glyph checks would then measure another font.
    ASSERT_TRUE(IconSet::loadFont());
    const QFontMetrics metrics{QFont(IconSet::family())};

    NameUses uses = qmlIconNames();
    // The scan still sees the names the player and the rail write.
    for (const char* expected : {"play_arrow", "pause", "skip_next", "skip_previous", "repeat", "lyrics",
                                 "favorite_border", "queue_music", "arrow_back", "chevron_right", "volume_off"}) {
        // Without these known names, a pattern that no longer matches would give an empty map, and
        // the loop at the end would pass with nothing checked.
        EXPECT_TRUE(uses.count(QString::fromLatin1(expected))) << "the QML scan lost " << expected;
    }
    const NameUses fromCpp = cppIconNames();
    for (const char* expected : {"check_circle", "info_outline", "schedule"}) {
        EXPECT_TRUE(fromCpp.count(QString::fromLatin1(expected))) << "the C++ scan lost " << expected;
    }
    // insert keeps the entries already there, so a name used on both sides is reported at its QML
    // place.
    uses.insert(fromCpp.begin(), fromCpp.end());
    // The shell's destinations, outlined and selected.
    for (const ShellDestination& entry : shellDestinations()) {
        uses.emplace(entry.icon, QStringLiteral("shellDestinations()"));
        uses.emplace(entry.selectedIcon, QStringLiteral("shellDestinations()"));
    }

    for (const auto& [name, where] : uses) {
        if (kNotIcons.count(name)) {
            continue;
        }
        const char32_t codePoint = IconSet::codePoint(name);
        EXPECT_NE(codePoint, 0U) << where.toStdString() << ": no icon is named \"" << name.toStdString() << '"';
        // Having a code point does not prove that the font file has the glyph, so that is checked
        // separately. A code point of 0 passes here, as it has already failed above.
        EXPECT_TRUE(codePoint == 0 || metrics.inFontUcs4(codePoint))
            << where.toStdString() << ": \"" << name.toStdString() << "\" has no glyph in the font";
    }
}

class ShellIconTest : public test::SharedComponentsTest {};

TEST_F(ShellIconTest, DrawsTheNamedGlyphFromTheIconFontAndNothingForAnUnknownName)
{
    LOAD(QStringLiteral(R"(
        Row {
            ShellIcon { objectName: "known"; name: "play_arrow"; size: 48; color: "white" }
            ShellIcon { objectName: "unknown"; name: "no_such_icon"; size: 48; color: "white" }
        })"));
    QQuickItem* known = item("known");
    ASSERT_NE(known, nullptr);
    // The item's text is the glyph character itself, so the right text with the wrong font would
    // still draw something else. That is why the family is checked too.
    EXPECT_EQ(known->property("text").toString(), IconSet::glyph(QStringLiteral("play_arrow")));
    EXPECT_EQ(known->property("font").value<QFont>().family(), IconSet::family());
    EXPECT_TRUE(item("unknown")->property("text").toString().isEmpty());

    const QImage frame = window_->grabWindow();
    const auto inkIn = [&](QQuickItem* box) {
        // The box is mapped to window coordinates and used directly as pixel positions in the
        // frame, which holds at a device pixel ratio of 1.
        const QRect area = box->mapRectToScene(QRectF(0, 0, box->width(), box->height())).toRect();
        int ink = 0;
        // QRect::bottom() and right() are the last row and column inside the rectangle, hence
        // `<=`.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                // Counts pixels that are nearly white; softened edge pixels may fall below the
                // limit.
                ink += frame.pixelColor(x, y).lightness() > 200 ? 1 : 0;
            }
        }
        return ink;
    };
    // The play triangle covers a good part of its box; the unknown name draws nothing.
    EXPECT_GT(inkIn(known), 48 * 48 / 8);
    EXPECT_EQ(inkIn(item("unknown")), 0);
}

} // namespace
} // namespace tarlo
