#include "utils/html_entities.h"

#include "utils/ecma_regex.h"

namespace tarlo {

namespace {

std::optional<QString> characterOf(const QString& reference)
{
    if (reference == u"amp") {
        return QStringLiteral("&");
    }
    if (reference == u"lt") {
        return QStringLiteral("<");
    }
    if (reference == u"gt") {
        return QStringLiteral(">");
    }
    if (reference == u"quot") {
        return QStringLiteral("\"");
    }
    if (reference == u"apos") {
        return QStringLiteral("'");
    }
    bool ok = false;
    const qint64 value = reference.startsWith(u"#x") ? reference.mid(2).toLongLong(&ok, 16)
                                                     : reference.mid(1).toLongLong(&ok, 10);
    if (!ok || value < 32 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    const char32_t cp = static_cast<char32_t>(value);
    return QString::fromUcs4(&cp, 1);
}

} // namespace

QString decodeHtmlEntities(const QString& text)
{
    if (!text.contains(u'&')) {
        return text;
    }
    static const QRegularExpression kEntity =
        ecmaRegex(QStringLiteral(R"(&(amp|lt|gt|quot|apos|#\d+|#x[0-9a-fA-F]+);)"));
    return replaceEach(text, kEntity, [](const QRegularExpressionMatch& m) {
        return characterOf(m.captured(1)).value_or(m.captured(0));
    });
}

} // namespace tarlo
