#pragma once

#include "common/error_description.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

namespace tarlo {

// A malformed message file or a message used with the wrong arguments.
class MessageCatalogException : public std::runtime_error, public NamedError {
public:
    using std::runtime_error::runtime_error;
    const char* typeName() const override { return "MessageCatalogException"; }
};

using MessageArg = std::variant<qint64, QString>;
using MessageArgs = std::initializer_list<std::pair<QStringView, MessageArg>>;

// The messages of one language, read from an ARB file: plain texts,
// `{name}` placeholders and `{name, plural, =0{..} =1{..} other{..}}`
// choices. Integer placeholders are written in their declared format:
// none (plain digits), "decimalPattern" (grouped) or "compact".
class MessageCatalog {
public:
    // Parses and checks every message; throws MessageCatalogException.
    static MessageCatalog fromArb(const QByteArray& json);

    MessageCatalog();
    ~MessageCatalog();
    MessageCatalog(MessageCatalog&&) noexcept;
    MessageCatalog& operator=(MessageCatalog&&) noexcept;

    QString localeName() const;
    bool contains(const QString& key) const;
    QStringList keys() const;
    // Throws MessageCatalogException for an unknown key or a missing or
    // mistyped argument.
    QString format(const QString& key, MessageArgs args = {}) const;

    struct Message;

private:
    QString locale_;
    QHash<QString, std::shared_ptr<const Message>> messages_;
};

} // namespace tarlo
