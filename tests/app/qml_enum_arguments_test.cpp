// A fixed set of words QML hands to C++ is an enum, and QML passes the enum's
// member, never its text. The linter catches a text bound to an enum
// property and a misspelt member, but not a text passed to an enum
// parameter of an invokable: the engine turns any text there, right or
// wrong, into the enum's first member without a word. This check reads the
// module's type information (the file the linter reads) and fails on a text
// literal in such an argument, or assigned to an enum property.

#include "support/paths.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace tarlo {
namespace {

// One object of a .qmltypes file: `Name { key: value; Child { } }`.
struct TypeNode {
    QString kind;
    QHash<QString, QString> values; // lists are kept as their raw text
    std::vector<TypeNode> children;
};

class TypeInfoReader {
public:
    explicit TypeInfoReader(const QString& text) : text_(text) {}

    std::vector<TypeNode> readAll()
    {
        std::vector<TypeNode> nodes;
        while (skipBlanks()) {
            const QString word = identifier();
            if (word == QStringLiteral("import")) {
                skipLine();
                continue;
            }
            if (word.isEmpty() || !take(QLatin1Char('{'))) {
                return nodes; // not a file this reader knows: the test says so
            }
            nodes.push_back(object(word));
        }
        return nodes;
    }

private:
    bool skipBlanks()
    {
        while (at_ < text_.size()) {
            if (text_[at_].isSpace() || text_[at_] == QLatin1Char(';')) {
                ++at_;
            } else if (text_.mid(at_, 2) == QStringLiteral("//")) {
                skipLine();
            } else {
                return true;
            }
        }
        return false;
    }
    void skipLine()
    {
        while (at_ < text_.size() && text_[at_] != QLatin1Char('\n')) {
            ++at_;
        }
    }
    bool take(QChar c)
    {
        skipBlanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    QString identifier()
    {
        skipBlanks();
        const qsizetype start = at_;
        while (at_ < text_.size() && (text_[at_].isLetterOrNumber() || text_[at_] == QLatin1Char('_')
                                      || text_[at_] == QLatin1Char('.'))) {
            ++at_;
        }
        return text_.mid(start, at_ - start);
    }
    QString value()
    {
        skipBlanks();
        if (at_ < text_.size() && text_[at_] == QLatin1Char('"')) {
            const qsizetype start = ++at_;
            while (at_ < text_.size() && text_[at_] != QLatin1Char('"')) {
                at_ += text_[at_] == QLatin1Char('\\') ? 2 : 1;
            }
            return text_.mid(start, at_++ - start);
        }
        if (at_ < text_.size() && text_[at_] == QLatin1Char('[')) {
            const qsizetype start = at_;
            while (at_ < text_.size() && text_[at_] != QLatin1Char(']')) {
                ++at_;
            }
            return text_.mid(start, ++at_ - start);
        }
        return identifier();
    }
    TypeNode object(const QString& kind)
    {
        TypeNode node{kind, {}, {}};
        while (!take(QLatin1Char('}')) && at_ < text_.size()) {
            const QString key = identifier();
            if (key.isEmpty()) {
                ++at_;
                continue;
            }
            if (take(QLatin1Char('{'))) {
                node.children.push_back(object(key));
            } else if (take(QLatin1Char(':'))) {
                node.values.insert(key, value());
            }
        }
        return node;
    }

    QString text_;
    qsizetype at_ = 0;
};

// What the C++ side takes as an enum, by the name QML uses.
struct EnumContracts {
    // Per method name, each overload's parameters: true where an enum.
    QHash<QString, std::vector<std::vector<bool>>> methods;
    // Per writable property name: true where every such property is an enum.
    QHash<QString, bool> properties;
};

EnumContracts contractsOf(const std::vector<TypeNode>& file)
{
    static const std::vector<TypeNode> none;
    const std::vector<TypeNode>& components = file.empty() ? none : file.front().children;
    // Enum names by component, for the unqualified names moc writes for a
    // class's own enum (and its bases').
    QHash<QString, const TypeNode*> byName;
    QSet<QString> qualifiedEnums;
    for (const TypeNode& component : components) {
        byName.insert(component.values.value(QStringLiteral("name")), &component);
        for (const TypeNode& child : component.children) {
            if (child.kind == QStringLiteral("Enum")) {
                qualifiedEnums.insert(component.values.value(QStringLiteral("name")) + QStringLiteral("::")
                                      + child.values.value(QStringLiteral("name")));
            }
        }
    }
    const auto isEnum = [&](const TypeNode& component, const QString& type) {
        if (qualifiedEnums.contains(type)) {
            return true;
        }
        if (type.contains(QStringLiteral("::"))) {
            return false;
        }
        for (const TypeNode* at = &component; at;
             at = byName.value(at->values.value(QStringLiteral("prototype")), nullptr)) {
            for (const TypeNode& child : at->children) {
                if (child.kind == QStringLiteral("Enum") && child.values.value(QStringLiteral("name")) == type) {
                    return true;
                }
            }
        }
        return false;
    };

    EnumContracts contracts;
    for (const TypeNode& component : components) {
        // A view's value type is read by QML, never bound: its fields'
        // names say nothing of the objects' properties of the same name.
        const bool valueType = component.values.value(QStringLiteral("accessSemantics")) == QStringLiteral("value");
        for (const TypeNode& member : component.children) {
            const QString name = member.values.value(QStringLiteral("name"));
            if (member.kind == QStringLiteral("Method")) {
                std::vector<bool> parameters;
                for (const TypeNode& parameter : member.children) {
                    parameters.push_back(isEnum(component, parameter.values.value(QStringLiteral("type"))));
                }
                contracts.methods[name].push_back(parameters);
            } else if (member.kind == QStringLiteral("Property")
                       && member.values.value(QStringLiteral("isReadonly")) != QStringLiteral("true")
                       && !valueType) {
                const bool enumTyped = isEnum(component, member.values.value(QStringLiteral("type")));
                const auto known = contracts.properties.constFind(name);
                contracts.properties.insert(name, enumTyped && (known == contracts.properties.cend() || *known));
            }
        }
    }
    return contracts;
}

// The text with its comments blanked out (strings kept, lines kept).
QString withoutComments(const QString& text)
{
    QString out = text;
    QChar quote;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        if (!quote.isNull()) {
            if (c == QLatin1Char('\\')) {
                ++i;
            } else if (c == quote) {
                quote = QChar();
            }
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`')) {
            quote = c;
        } else if (out.mid(i, 2) == QStringLiteral("//")) {
            while (i < out.size() && out[i] != QLatin1Char('\n')) {
                out[i++] = QLatin1Char(' ');
            }
        } else if (out.mid(i, 2) == QStringLiteral("/*")) {
            const qsizetype end = out.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? out.size() : end + 2;
            for (; i < stop; ++i) {
                if (out[i] != QLatin1Char('\n')) {
                    out[i] = QLatin1Char(' ');
                }
            }
            --i;
        }
    }
    return out;
}

// Whether the literal between `open` and `end` is an operand of == or !=.
bool comparedWith(const QString& text, qsizetype open, qsizetype end)
{
    const QString before = text.left(open).trimmed();
    const QString after = text.mid(end).trimmed();
    return before.endsWith(QStringLiteral("==")) || before.endsWith(QStringLiteral("!="))
        || after.startsWith(QStringLiteral("==")) || after.startsWith(QStringLiteral("!="));
}

// The top-level pieces of an argument list starting after its "(", each
// with whether a text literal stands in it outside any nested bracket;
// empty when the list does not close.
std::optional<std::vector<bool>> argumentsHoldText(const QString& text, qsizetype at, QChar close)
{
    std::vector<bool> pieces{false};
    int depth = 0;
    for (; at < text.size(); ++at) {
        const QChar c = text[at];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`')) {
            const qsizetype open = at;
            for (++at; at < text.size() && text[at] != c; ++at) {
                if (text[at] == QLatin1Char('\\')) {
                    ++at;
                }
            }
            // A text compared with is not a text passed on.
            if (depth == 0 && !comparedWith(text, open, at + 1)) {
                pieces.back() = true;
            }
        } else if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{')) {
            ++depth;
        } else if (depth == 0 && (c == close || (close == QLatin1Char('\n') && c == QLatin1Char(';')))) {
            return pieces;
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) {
            if (--depth < 0) {
                return pieces; // an assignment's end
            }
        } else if (depth == 0 && c == QLatin1Char(',') && close == QLatin1Char(')')) {
            pieces.push_back(false);
        }
    }
    return close == QLatin1Char('\n') ? std::optional(pieces) : std::nullopt;
}

// Each text literal one QML file passes where the C++ side takes an enum,
// as "line: name".
QStringList textsForEnums(const QString& source, const EnumContracts& contracts)
{
    const QString text = withoutComments(source);
    const auto lineOf = [&](qsizetype at) { return text.left(at).count(QLatin1Char('\n')) + 1; };
    QStringList found;
    static const QRegularExpression call(QStringLiteral(R"((?<![\w$])(function\s+)?([A-Za-z_$][\w$]*)\s*\()"));
    for (auto it = call.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const auto overloads = contracts.methods.constFind(m.captured(2));
        if (!m.captured(1).isEmpty() || overloads == contracts.methods.cend()) {
            continue;
        }
        const std::optional<std::vector<bool>> args = argumentsHoldText(text, m.capturedEnd(), QLatin1Char(')'));
        if (!args) {
            continue;
        }
        for (size_t i = 0; i < args->size(); ++i) {
            // An enum in every overload of that arity; where a method of the
            // same name takes text there, the call is not this check's to judge.
            bool enumHere = false;
            bool textHere = false;
            for (const std::vector<bool>& parameters : *overloads) {
                if (parameters.size() == args->size()) {
                    (parameters[i] ? enumHere : textHere) = true;
                }
            }
            if ((*args)[i] && enumHere && !textHere) {
                found << QStringLiteral("%1: %2()").arg(lineOf(m.capturedStart(2))).arg(m.captured(2));
            }
        }
    }
    // `name: <text>` as a binding, `name = <text>` in script.
    static const QRegularExpression write(QStringLiteral(R"((?<![\w$])([A-Za-z_$][\w$]*)\s*(:|=(?!=))(?![:=]))"));
    for (auto it = write.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!contracts.properties.value(m.captured(1))) {
            continue;
        }
        const std::optional<std::vector<bool>> value = argumentsHoldText(text, m.capturedEnd(), QLatin1Char('\n'));
        if (value && value->front()) {
            found << QStringLiteral("%1: %2").arg(lineOf(m.capturedStart(1))).arg(m.captured(1));
        }
    }
    return found;
}

QString contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString moduleTypeInfo()
{
    return contentsOf(test::binaryDir() + QStringLiteral("/src/app/qml/Tarlo/tarlo_ui.qmltypes"));
}

TEST(QmlEnumArguments, TheScanFindsTextWhereAnEnumIsTaken)
{
    // A small module: `take` takes a kind first, `take` of another type takes
    // text, `pick` takes a class's own enum through its base, `kind` is an
    // enum property, `label` a text one; a view's value type has an enum
    // field `style` that no object property shares.
    const QString types = QStringLiteral(R"(import QtQuick.tooling 1.2
Module {
    Component {
        name: "ns"
        Enum { name: "Kind"; values: ["alpha", "beta"] }
    }
    Component {
        name: "Base"
        Enum { name: "Row"; values: ["one"] }
    }
    Component {
        name: "Obj"
        prototype: "Base"
        Property { name: "kind"; type: "ns::Kind"; read: "kind" }
        Property { name: "fixedKind"; type: "ns::Kind"; isReadonly: true }
        Property { name: "label"; type: "QString" }
        Method {
            name: "take"
            Parameter { name: "kind"; type: "ns::Kind" }
            Parameter { name: "note"; type: "QString" }
        }
        Method { name: "pick"; Parameter { name: "row"; type: "Row" } }
        Method { name: "choose"; Parameter { name: "kind"; type: "ns::Kind" } }
    }
    Component {
        name: "Other"
        Method { name: "choose"; Parameter { name: "text"; type: "QString" } }
    }
    Component {
        name: "View"
        accessSemantics: "value"
        Property { name: "style"; type: "ns::Kind"; index: 0 }
    }
})");
    const EnumContracts contracts = contractsOf(TypeInfoReader(types).readAll());
    struct Case {
        const char* qml;
        QStringList expected;
    };
    const Case cases[] = {
        {"o.take(\"beta\", \"x\")", {QStringLiteral("1: take()")}},
        {"take('betta', note)", {QStringLiteral("1: take()")}},
        {"o.take(flag ? \"alpha\" : \"beta\", \"\")", {QStringLiteral("1: take()")}},
        {"\n\no.pick(\"one\")", {QStringLiteral("3: pick()")}},
        {"kind: \"beta\"", {QStringLiteral("1: kind")}},
        {"onClicked: o.kind = on ? \"alpha\" : \"beta\"", {QStringLiteral("1: kind")}},
        // The enum's member, text where text is taken, a text inside a
        // nested call, a name two methods share, a declaration and comments.
        {"o.take(Kinds.Kind.beta, \"x\")\nlabel: \"beta\"\nfixedKind: \"beta\"", {}},
        {"o.take(kindOf(\"beta\"), \"x\")\nkind: kindOf(\"beta\")", {}},
        {"o.choose(\"beta\")", {}},
        {"style: \"outlined\"", {}},
        {"function take(a, b) { }\n// o.take(\"beta\", \"x\")\n/* kind: \"beta\" */", {}},
        {"kind === \"beta\"\nif (kind == \"beta\") { }", {}},
        {"kind: label === \"\" ? Kinds.Kind.alpha : Kinds.Kind.beta\no.take(\"a\" !== label ? x : y, \"\")", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textsForEnums(QString::fromUtf8(c.qml), contracts), c.expected) << c.qml;
    }
}

TEST(QmlEnumArguments, NoViewPassesTextWhereTheCxxSideTakesAnEnum)
{
    const QString types = moduleTypeInfo();
    ASSERT_FALSE(types.isEmpty()) << "the build writes the module's type information";
    const EnumContracts contracts = contractsOf(TypeInfoReader(types).readAll());
    // The walk read the module at all (a changed format must not pass empty).
    ASSERT_TRUE(contracts.methods.contains(QStringLiteral("setFieldText")));

    const QString source = test::sourceDir() + QStringLiteral("/src");
    QStringList offenders;
    QDirIterator it(source, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        for (const QString& hit : textsForEnums(contentsOf(path), contracts)) {
            offenders << path.mid(source.size() + 1) + QLatin1Char(':') + hit;
        }
    }
    EXPECT_TRUE(offenders.isEmpty()) << "pass the enum's member, not its text:\n"
                                     << offenders.join(QLatin1Char('\n')).toStdString();
}

// A misspelt member fails one way or the other: the linter rejects the
// member and a text bound to an enum property, the scan a text argument.
TEST(QmlEnumArguments, AMisspeltFeatureNameFails)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString header = QStringLiteral("import QtQuick\nimport Tarlo\nItem {\n");
    struct Case {
        const char* body;
        const char* lintSays; // empty where the linter lets it pass
        bool scanFinds;
    };
    const Case cases[] = {
        {"ExternalArtworkImageController { feature: Integrations.IntegrationFeature.radioNowPlayng }",
         "You cannot access \"radioNowPlayng\"", false},
        {"ExternalArtworkImageController { feature: \"radioNowPlayng\" }", "Cannot assign literal of type string",
         true},
        {"Component.onCompleted: Haptics.play(SettingsEnums.HapticCategory.listsAndMenus,"
         " HapticKinds.Haptic.longPres)",
         "You cannot access \"longPres\"", false},
        {"Component.onCompleted: Haptics.play(\"listsAndMenus\", \"longPres\")", "", true},
        // Spelt right, it passes both.
        {"ExternalArtworkImageController { feature: Integrations.IntegrationFeature.radioNowPlaying }", "", false},
    };
    const EnumContracts contracts = contractsOf(TypeInfoReader(moduleTypeInfo()).readAll());
    const QString linter = QLibraryInfo::path(QLibraryInfo::BinariesPath) + QStringLiteral("/qmllint");
    for (const Case& c : cases) {
        const QString qml = header + QString::fromUtf8(c.body) + QStringLiteral("\n}\n");
        EXPECT_EQ(!textsForEnums(qml, contracts).isEmpty(), c.scanFinds) << c.body;

        const QString path = dir.filePath(QStringLiteral("Probe.qml"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(qml.toUtf8());
        file.close();
        QProcess lint;
        lint.setProcessChannelMode(QProcess::MergedChannels);
        lint.start(linter, {QStringLiteral("--bare"), QStringLiteral("-I"),
                            test::binaryDir() + QStringLiteral("/src/app/qml"), QStringLiteral("-I"),
                            QLibraryInfo::path(QLibraryInfo::QmlImportsPath), path});
        ASSERT_TRUE(lint.waitForFinished(120000)) << c.body;
        const QString said = QString::fromUtf8(lint.readAll());
        if (*c.lintSays) {
            EXPECT_NE(lint.exitCode(), 0) << c.body;
            EXPECT_TRUE(said.contains(QString::fromUtf8(c.lintSays))) << c.body << "\n" << said.toStdString();
        } else {
            EXPECT_EQ(lint.exitCode(), 0) << c.body << "\n" << said.toStdString();
        }
    }
}

} // namespace
} // namespace tarlo
