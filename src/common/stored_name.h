#pragma once

// Enumerations kept as text by their value names: the name of a value, the
// value of a name, and a stored name read from a file that a later or an
// earlier build may have written.

#include <QByteArrayView>
#include <QLatin1String>
#include <QMetaEnum>
#include <QString>

#include <optional>

namespace tarlo {

// The stored word of a Q_ENUM_NS enumeration value: its value name
// ("queued"); a name that is a C++ keyword carries a trailing underscore,
// which the word drops ("auto" for auto_).
template <typename E>
QLatin1String storedWordOf(E value)
{
    QLatin1String word(QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value)));
    if (word.endsWith(QLatin1Char('_'))) {
        word.chop(1);
    }
    return word;
}

// The value of exactly that word (words are case-sensitive), or none.
template <typename E>
std::optional<E> valueOfStoredWord(QStringView name)
{
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    const QByteArray utf8 = name.toUtf8();
    for (int i = 0; i < meta.keyCount(); ++i) {
        // Whole bytes: a stored NUL cannot cut the name short.
        const auto value = static_cast<E>(meta.value(i));
        const QLatin1String word = storedWordOf(value);
        if (QByteArrayView(word.data(), word.size()) == utf8) {
            return value;
        }
    }
    return std::nullopt;
}

// A value name as it was stored. A name this build does not know still
// reads: it equals no value and is written back as it was found, so a row
// that another build wrote survives being read here.
template <typename E>
class StoredName {
public:
    StoredName() = default;
    StoredName(E value)
        : value_(value)
    {
    }

    static StoredName fromText(const QString& text)
    {
        StoredName name;
        name.value_ = valueOfStoredWord<E>(text);
        if (!name.value_) {
            name.unknownText_ = text;
        }
        return name;
    }

    // None for a name this build does not know.
    const std::optional<E>& value() const { return value_; }
    // The stored text: the value's name, or the unknown name as read.
    QString text() const { return value_ ? QString(storedWordOf(*value_)) : unknownText_; }

    friend bool operator==(const StoredName& stored, E value) { return stored.value_ == value; }
    bool operator==(const StoredName&) const = default;

private:
    std::optional<E> value_ = E{};
    QString unknownText_;
};

// The stored text of a nullable column's name, or none for NULL.
template <typename E>
std::optional<QString> storedTextOf(const std::optional<StoredName<E>>& name)
{
    return name ? std::optional<QString>(name->text()) : std::nullopt;
}

} // namespace tarlo
