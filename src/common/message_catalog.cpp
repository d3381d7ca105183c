/*
 * Loads an ARB message file into parsed node trees and formats messages from them. fromArb parses
 * each text with Parser, reads the declared placeholders and checks that every name used is
 * declared, so these mistakes surface at load time. format then looks up the tree and render walks
 * it with the caller's arguments, choosing plural branches and number forms. Failures in either
 * phase are thrown as MessageCatalogException with the message key where one is known.
 */
#include "common/message_catalog.h"

#include "utils/number_format.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace tarlo {

namespace {

enum class NumberForm { Plain, Grouped, Compact };

struct Placeholder {
    bool isInteger = false;
    NumberForm form = NumberForm::Plain;
};

// One piece of a message. Text and Arg use only the text field; Plural keeps the name of its count
// there and its cases in the three lists.
struct Node {
    enum class Kind { Text, Arg, Plural } kind = Kind::Text;
    QString text; // the literal text, or the placeholder name
    std::vector<Node> zero;
    std::vector<Node> one;
    std::vector<Node> other;
    // Tells a case that is absent from one that is empty: "=0{}" prints nothing for 0, while
    // without "=0" the "other" text is used.
    bool hasZero = false;
    bool hasOne = false;

    static Node literal(QString text)
    {
        Node node;
        node.text = std::move(text);
        return node;
    }
};

// Recursive-descent parser in which all methods advance the shared pos_. It keeps references to
// the key and source, so both must outlive it.
class Parser {
public:
    Parser(const QString& key, const QString& source) : key_(key), s_(source) {}

    std::vector<Node> parseAll()
    {
        std::vector<Node> nodes = parseSequence();
        // parseSequence stops at the end or at a '}' it did not open, so anything left over here
        // is a stray brace: "a}b" fails at 1.
        if (pos_ != s_.size()) {
            fail(QStringLiteral("unexpected '}'"));
        }
        return nodes;
    }

private:
    [[noreturn]] void fail(const QString& why) const
    {
        // The position is a zero-based index into the source, at the point where parsing stopped.
        throw MessageCatalogException(
            QStringLiteral("message %1: %2 at %3").arg(key_, why).arg(pos_).toStdString());
    }

    void skipBlanks()
    {
        while (pos_ < s_.size() && s_.at(pos_).isSpace()) {
            ++pos_;
        }
    }

    QString word()
    {
        skipBlanks();
        const qsizetype start = pos_;
        // '=' counts as a name character so that the selectors "=0" and "=1" are read as one word.
        while (pos_ < s_.size() && (s_.at(pos_).isLetterOrNumber() || s_.at(pos_) == u'_' || s_.at(pos_) == u'=')) {
            ++pos_;
        }
        if (pos_ == start) {
            fail(QStringLiteral("name expected"));
        }
        return s_.mid(start, pos_ - start);
    }

    // Skips blanks before the character but none after it, so a branch's text keeps the spaces
    // that follow its '{'.
    void expect(QChar c)
    {
        skipBlanks();
        if (pos_ >= s_.size() || s_.at(pos_) != c) {
            fail(QStringLiteral("'%1' expected").arg(c));
        }
        ++pos_;
    }

    // Text and placeholders up to an unmatched '}' or the end.
    std::vector<Node> parseSequence()
    {
        std::vector<Node> nodes;
        QString text;
        // There is no escape for braces: each '{' opens a placeholder and each '}' ends the
        // sequence. Quotes and '#' are ordinary text.
        while (pos_ < s_.size() && s_.at(pos_) != u'}') {
            if (s_.at(pos_) != u'{') {
                text += s_.at(pos_++);
                continue;
            }
            if (!text.isEmpty()) {
                // Pending text is stored before the placeholder is parsed, which keeps the nodes
                // in source order and leaves the buffer empty for what follows.
                nodes.push_back(Node::literal(std::exchange(text, {})));
            }
            ++pos_;
            nodes.push_back(parsePlaceholder());
        }
        if (!text.isEmpty()) {
            nodes.push_back(Node::literal(text));
        }
        return nodes;
    }

    // Starts just after the '{' and consumes the matching '}'. For "{n, plural, =1{one}
    // other{{n}}}" it reads n, the word plural and two cases; the second case holds a nested Arg
    // node for n, parsed by the same method through parseSequence.
    Node parsePlaceholder()
    {
        Node node;
        node.text = word();
        skipBlanks();
        if (pos_ < s_.size() && s_.at(pos_) == u'}') {
            ++pos_;
            node.kind = Node::Kind::Arg;
            return node;
        }
        expect(u',');
        if (word() != u"plural") {
            fail(QStringLiteral("only plural choices are known"));
        }
        expect(u',');
        node.kind = Node::Kind::Plural;
        bool hasOther = false;
        // Cases may come in any order, and a repeated selector replaces the earlier branch. The
        // loop ends at the '}' that closes the whole choice.
        for (;;) {
            skipBlanks();
            if (pos_ < s_.size() && s_.at(pos_) == u'}') {
                ++pos_;
                break;
            }
            const QString selector = word();
            expect(u'{');
            std::vector<Node> branch = parseSequence();
            expect(u'}');
            if (selector == u"=0") {
                node.zero = std::move(branch);
                node.hasZero = true;
            } else if (selector == u"=1") {
                node.one = std::move(branch);
                node.hasOne = true;
            } else if (selector == u"other") {
                node.other = std::move(branch);
                hasOther = true;
            } else {
                fail(QStringLiteral("unknown plural case ") + selector);
            }
        }
        // render falls back on "other" for every count without its own case, so a choice lacking
        // it is refused.
        if (!hasOther) {
            fail(QStringLiteral("plural without 'other'"));
        }
        return node;
    }

    const QString& key_;
    const QString& s_;
    qsizetype pos_ = 0;
};

// Descends into all plural branches, so a name used only in a rare case is still checked at load
// time. Names may repeat in the list.
void collectNames(const std::vector<Node>& nodes, QStringList& names)
{
    for (const Node& node : nodes) {
        if (node.kind == Node::Kind::Text) {
            continue;
        }
        names.append(node.text);
        collectNames(node.zero, names);
        collectNames(node.one, names);
        collectNames(node.other, names);
    }
}

} // namespace

struct MessageCatalog::Message {
    std::vector<Node> nodes;
    QHash<QString, Placeholder> placeholders;
};

namespace {

// The first argument of that name wins. The pointer leads into args and is valid only as long as
// args is.
const MessageArg* argOf(const MessageArgs& args, const QString& name)
{
    for (const auto& [argName, value] : args) {
        if (argName == name) {
            return &value;
        }
    }
    return nullptr;
}

[[noreturn]] void argumentFailure(const QString& key, const QString& name, const char* why)
{
    throw MessageCatalogException(QStringLiteral("message %1: argument %2 %3").arg(key, name, QString::fromLatin1(why)).toStdString());
}

// Appends to out and calls itself for the chosen plural branch only, so an argument needed solely
// by another branch may be absent unnoticed. Arguments the message does not use are ignored.
void render(const QString& key, const MessageCatalog::Message& message, const std::vector<Node>& nodes,
            const MessageArgs& args, QString& out)
{
    for (const Node& node : nodes) {
        if (node.kind == Node::Kind::Text) {
            out += node.text;
            continue;
        }
        const MessageArg* arg = argOf(args, node.text);
        if (!arg) {
            argumentFailure(key, node.text, "missing");
        }
        // value() would give a default Placeholder for an unknown name; fromArb has already
        // refused such messages.
        const Placeholder placeholder = message.placeholders.value(node.text);
        if (placeholder.isInteger != std::holds_alternative<qint64>(*arg)) {
            argumentFailure(key, node.text, "has the wrong type");
        }
        if (node.kind == Node::Kind::Plural) {
            const qint64 count = std::get<qint64>(*arg);
            // English: 0 takes its own text where there is one, 1 the "one"
            // text, everything else (negative counts too) the "other" text.
            if (count == 0 && node.hasZero) {
                render(key, message, node.zero, args, out);
            } else if (count == 1 && node.hasOne) {
                render(key, message, node.one, args, out);
            } else {
                render(key, message, node.other, args, out);
            }
            continue;
        }
        // A text argument is inserted as it is; a number form declared for it has no effect.
        if (!placeholder.isInteger) {
            out += std::get<QString>(*arg);
            continue;
        }
        // The type check above leaves only a qint64 here.
        const qint64 value = std::get<qint64>(*arg);
        switch (placeholder.form) {
        case NumberForm::Plain:
            out += QString::number(value);
            break;
        case NumberForm::Grouped:
            out += formatGroupedInteger(value);
            break;
        case NumberForm::Compact:
            out += formatCompactInteger(value);
            break;
        }
    }
}

} // namespace

MessageCatalog::MessageCatalog() = default;
MessageCatalog::~MessageCatalog() = default;
MessageCatalog::MessageCatalog(MessageCatalog&&) noexcept = default;
MessageCatalog& MessageCatalog::operator=(MessageCatalog&&) noexcept = default;

// Any bad entry throws, so the caller gets either a complete catalog or none.
MessageCatalog MessageCatalog::fromArb(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A parse error yields a null document, which this test also refuses.
    if (!document.isObject()) {
        throw MessageCatalogException("message file is not a JSON object: " + error.errorString().toStdString());
    }
    const QJsonObject root = document.object();
    MessageCatalog catalog;
    catalog.locale_ = root.value(QStringLiteral("@@locale")).toString();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QString key = it.key();
        // Keys with '@' hold metadata: "@@locale" was read above, and "@key" is looked up beside
        // its message below.
        if (key.startsWith(u'@')) {
            continue;
        }
        if (!it.value().isString()) {
            throw MessageCatalogException(QStringLiteral("message %1 is not a text").arg(key).toStdString());
        }
        auto message = std::make_shared<Message>();
        const QString source = it.value().toString();
        // The parser refers to the source text, hence the named local instead of a temporary.
        message->nodes = Parser(key, source).parseAll();
        // Absent metadata becomes an empty object at each step, so a message without placeholders
        // needs no "@" entry.
        const QJsonObject placeholders =
            root.value(u'@' + key).toObject().value(QStringLiteral("placeholders")).toObject();
        for (auto p = placeholders.begin(); p != placeholders.end(); ++p) {
            const QJsonObject spec = p.value().toObject();
            Placeholder placeholder;
            const QString type = spec.value(QStringLiteral("type")).toString();
            // The type is required: a missing one reads as an empty text and is refused as
            // unknown.
            if (type == u"int") {
                placeholder.isInteger = true;
            } else if (type != u"String") {
                throw MessageCatalogException(
                    QStringLiteral("message %1: placeholder %2 has unknown type %3").arg(key, p.key(), type).toStdString());
            }
            const QString form = spec.value(QStringLiteral("format")).toString();
            if (form == u"decimalPattern") {
                placeholder.form = NumberForm::Grouped;
            } else if (form == u"compact") {
                placeholder.form = NumberForm::Compact;
            } else if (!form.isEmpty()) {
                throw MessageCatalogException(
                    QStringLiteral("message %1: placeholder %2 has unknown format %3").arg(key, p.key(), form).toStdString());
            }
            message->placeholders.insert(p.key(), placeholder);
        }
        QStringList used;
        collectNames(message->nodes, used);
        // Checked in one direction only: a placeholder may be declared and never used.
        for (const QString& name : std::as_const(used)) {
            if (!message->placeholders.contains(name)) {
                throw MessageCatalogException(
                    QStringLiteral("message %1 uses undeclared placeholder %2").arg(key, name).toStdString());
            }
        }
        catalog.messages_.insert(key, std::move(message));
    }
    return catalog;
}

QString MessageCatalog::localeName() const
{
    return locale_;
}

bool MessageCatalog::contains(const QString& key) const
{
    return messages_.contains(key);
}

QStringList MessageCatalog::keys() const
{
    QStringList keys = messages_.keys();
    // Sorted so that the result does not depend on the container's order.
    keys.sort();
    return keys;
}

// An unknown key throws instead of giving a fallback text; contains() tells beforehand whether a
// key exists.
QString MessageCatalog::format(const QString& key, MessageArgs args) const
{
    const auto it = messages_.constFind(key);
    if (it == messages_.cend()) {
        throw MessageCatalogException(QStringLiteral("unknown message %1").arg(key).toStdString());
    }
    QString out;
    render(key, **it, (*it)->nodes, args, out);
    return out;
}

} // namespace tarlo
