#include "api/search_matching.h"

#include "utils/search_text.h"

#include <QRegularExpression>
#include <QStringList>

namespace tarlo {

namespace {

QString foldForMatching(const QString& text)
{
    // NFKC maps full-width forms and the ideographic space to plain ones.
    return foldSearchText(text.normalized(QString::NormalizationForm_KC).toLower());
}

QString collapseWords(QString text)
{
    static const QRegularExpression nonWord(QStringLiteral(R"([^\p{L}\p{N}]+)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    text.replace(nonWord, QStringLiteral(" "));
    return text.trimmed();
}

QString stripFeaturing(QString text)
{
    static const QRegularExpression featuring(QStringLiteral(R"(\s+(feat\.?|ft\.?|featuring)\s+.*$)"),
                                              QRegularExpression::CaseInsensitiveOption);
    text.remove(featuring);
    return text;
}

const QStringList& articles()
{
    static const QStringList list{QStringLiteral("the"), QStringLiteral("a"),   QStringLiteral("an"),
                                  QStringLiteral("los"), QStringLiteral("las"), QStringLiteral("le"),
                                  QStringLiteral("la"),  QStringLiteral("les"), QStringLiteral("die"),
                                  QStringLiteral("der")};
    return list;
}

struct NameKey {
    QString article;
    QString key;
};

NameKey nameKeyOf(const QString& name, bool allowSpacingAndPunctuation)
{
    QString text = name;
    text.replace(QLatin1Char('&'), QStringLiteral(" and "));
    QStringList words = collapseWords(foldForMatching(text)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    NameKey out;
    if (words.size() > 1 && articles().contains(words.first())) {
        out.article = words.takeFirst();
    }
    if (allowSpacingAndPunctuation) {
        out.key = titleMatchKey(words.join(QLatin1Char(' '))).remove(QLatin1Char(' '));
    } else {
        out.key = words.join(QLatin1Char(' '));
    }
    return out;
}

} // namespace

SearchRelevanceTier relevanceTierOf(const QString& label, const QString& query)
{
    const QString l = foldSearchText(label.toLower());
    const QString q = foldSearchText(query.trimmed().toLower());
    if (q.isEmpty()) {
        return SearchRelevanceTier::other;
    }
    if (l == q) {
        return SearchRelevanceTier::exact;
    }
    if (l.startsWith(q)) {
        return SearchRelevanceTier::prefix;
    }
    if (l.contains(q)) {
        return SearchRelevanceTier::substring;
    }
    const QStringList tokens = q.split(QRegularExpression(QStringLiteral(R"(\s+)")), Qt::SkipEmptyParts);
    if (tokens.size() > 1 &&
        std::all_of(tokens.begin(), tokens.end(), [&l](const QString& token) { return l.contains(token); })) {
        return SearchRelevanceTier::tokens;
    }
    return SearchRelevanceTier::other;
}

QString titleMatchKey(const QString& text)
{
    QString folded = foldForMatching(text);
    static const QRegularExpression parenthesised(QStringLiteral(R"(\([^)]*\))"));
    static const QRegularExpression bracketFeaturing(QStringLiteral(R"(\[\s*(feat\.?|ft\.?|featuring)[^\]]*\])"),
                                                     QRegularExpression::CaseInsensitiveOption);
    folded.replace(parenthesised, QStringLiteral(" "));
    folded.replace(bracketFeaturing, QStringLiteral(" "));
    return collapseWords(stripFeaturing(folded));
}

bool namesMatch(const QString& a, const QString& b, bool allowSpacingAndPunctuation)
{
    const NameKey first = nameKeyOf(a, allowSpacingAndPunctuation);
    const NameKey second = nameKeyOf(b, allowSpacingAndPunctuation);
    if (first.key.isEmpty() || first.key != second.key) {
        return false;
    }
    return first.article.isEmpty() || second.article.isEmpty() || first.article == second.article;
}

} // namespace tarlo
