// A wire that a screen or service needs is a RequiredHook (or a reference),
// so a composer that forgets it does not build. A plain std::function in a
// wiring struct may stay empty and the control behind it then does nothing;
// a wire that may really be absent sits in an Options struct with its
// default written out.

#include "support/paths.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace tarlo {
namespace {

bool wiringStruct(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("(Inputs|Ports|Hooks|Services)$"));
    return re.match(name).hasMatch();
}

// Blanks comments, string and character literals, keeping line breaks, so
// the scan below sees only code.
QString codeOnly(const QString& text)
{
    QString out = text;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        const QChar next = i + 1 < n ? text[i + 1] : QChar();
        if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
            while (i < n && text[i] != QLatin1Char('\n')) {
                out[i++] = QLatin1Char(' ');
            }
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            while (i < n && !(text[i] == QLatin1Char('*') && i + 1 < n && text[i + 1] == QLatin1Char('/'))) {
                if (text[i] != QLatin1Char('\n')) {
                    out[i] = QLatin1Char(' ');
                }
                ++i;
            }
            if (i + 1 < n) {
                out[i] = out[i + 1] = QLatin1Char(' ');
                ++i;
            }
        } else if (c == QLatin1Char('\'') && i > 0 && text[i - 1].isDigit()) {
            continue; // a digit separator, 12'000
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            ++i;
            while (i < n && text[i] != c) {
                if (text[i] == QLatin1Char('\\')) {
                    out[i++] = QLatin1Char(' ');
                }
                if (i < n && text[i] != QLatin1Char('\n')) {
                    out[i] = QLatin1Char(' ');
                }
                ++i;
            }
        }
    }
    return out;
}

// Each std::function member of a wiring struct in one header, as
// "line: Struct::member". Options structs are the place for wires that may
// be absent: their readers fall back to a default.
QStringList optionalWiresIn(const QString& text)
{
    // Everything up to the last access label (macros such as Q_OBJECT end
    // no statement).
    static const QRegularExpression label(QStringLiteral("^[\\s\\S]*\\b(public|private|protected)\\s*:(?!:)"));
    static const QRegularExpression opener(QStringLiteral("\\b(struct|class)\\s+(\\w+)(?:\\s+final)?\\s*(?::[^(){};=]*)?$"));
    static const QRegularExpression member(
        QStringLiteral("^\\s*(?:mutable\\s+|const\\s+)*std::function\\s*<.*>\\s*(\\w+)\\s*(?:=|\\{|$)"),
        QRegularExpression::DotMatchesEverythingOption);
    const QString code = codeOnly(text);
    struct Scope {
        QString name; // a struct's or class's name; empty for any other brace
        qsizetype statementStart = 0;
    };
    QList<Scope> scopes{{QString(), 0}};
    QStringList found;
    auto lineAt = [&code](qsizetype at) { return code.left(at).count(QLatin1Char('\n')) + 1; };
    auto statement = [&code](qsizetype from, qsizetype to) {
        QString s = code.mid(from, to - from);
        s.remove(label);
        return s;
    };
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == QLatin1Char('{')) {
            const QString head = statement(scopes.last().statementStart, i);
            const auto opened = opener.match(head);
            // A struct's body is a scope of its own; an initializer or a
            // lambda stays part of the statement around it.
            const bool isType = opened.hasMatch() && !head.contains(QLatin1Char('='));
            scopes.append({isType ? opened.captured(2) : QString(), i + 1});
            if (!isType) {
                scopes.last().name = QStringLiteral("{");
            }
        } else if (c == QLatin1Char('}')) {
            if (scopes.size() > 1) {
                scopes.removeLast();
            }
            qsizetype after = i + 1;
            while (after < code.size() && code[after].isSpace()) {
                ++after;
            }
            // A function body ends its statement; an initializer does not.
            const bool continues = after < code.size()
                && (code[after] == QLatin1Char(';') || code[after] == QLatin1Char(',')
                    || code[after] == QLatin1Char(')') || code[after] == QLatin1Char('}'));
            if (!continues) {
                scopes.last().statementStart = i + 1;
            }
        } else if (c == QLatin1Char(';')) {
            const Scope& scope = scopes.last();
            const QString s = statement(scope.statementStart, i);
            const auto m = member.match(s);
            if (m.hasMatch() && !scope.name.isEmpty() && scope.name != QStringLiteral("{")) {
                if (wiringStruct(scope.name)) {
                    const qsizetype at = scope.statementStart + s.indexOf(QStringLiteral("std::function"));
                    found << QStringLiteral("%1: %2::%3").arg(lineAt(at)).arg(scope.name, m.captured(1));
                }
            }
            scopes.last().statementStart = i + 1;
        }
    }
    return found;
}

TEST(RequiredHooksOnly, TheScanFindsOptionalWiresAndNothingElse)
{
    struct Case {
        const char* text;
        QStringList expected;
    };
    const Case cases[] = {
        {"struct Inputs {\n    std::function<void()> play;\n};", {QStringLiteral("2: Inputs::play")}},
        {"class X {\npublic:\n    struct PlayerPorts {\n        int a;\n        std::function<void(const QString&)> open;\n    };\n};",
         {QStringLiteral("5: PlayerPorts::open")}},
        {"struct Hooks { const std::function<QCoro::Task<void>(int)> go{}; };", {QStringLiteral("1: Hooks::go")}},
        {"struct BarServices {\n    void f() { call(); }\n    std::function<void()> b;\n};",
         {QStringLiteral("3: BarServices::b")}},
        // Required hooks, other structs, locals, comments and strings are not wires.
        {"struct Inputs { RequiredHook<void()> play; int n = 0; };", {}},
        {"struct Shown { std::function<void()> f; };", {}},
        {"class M : public QObject {\n    Q_OBJECT\n    Q_PROPERTY(int a READ a)\npublic:\n    struct Hooks {\n        std::function<void()> go;\n    };\n};",
         {QStringLiteral("6: Hooks::go")}},
        {"struct T { int ms{12'000}; };\nstruct Inputs { std::function<void()> late; };", {QStringLiteral("2: Inputs::late")}},
        {"struct DeckOptions { std::function<void()> clock; };", {}},
        {"void run() { std::function<void()> local; }", {}},
        {"struct Inputs {\n  // std::function<void()> old;\n  const char* s = \"std::function<void()> x;\";\n};", {}},
        {"struct Inputs { RequiredHook<void()> a = [] { std::function<void()> inner; }; };", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(optionalWiresIn(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
}

TEST(RequiredHooksOnly, WiringStructsHoldNoFunctionThatMayStayEmpty)
{
    const QString source = test::sourceDir() + QStringLiteral("/src");
    QStringList offenders;
    int scanned = 0;
    QDirIterator it(source, {QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        ++scanned;
        for (const QString& wire : optionalWiresIn(QString::fromUtf8(file.readAll()))) {
            offenders << path.mid(source.size() + 1) + QLatin1Char(':') + wire;
        }
    }
    EXPECT_GT(scanned, 0);
    EXPECT_TRUE(offenders.isEmpty()) << "make these RequiredHook, or an Options member with a default:\n"
                                     << offenders.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace tarlo
