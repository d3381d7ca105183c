// A view QML reads as a map is one the linter cannot check: a misspelt key
// reads as undefined and the view quietly shows nothing. So a QVariantMap
// property stays a map only where its keys are open, and the comment right
// above it says so ("// open keys: ..."); a view of a fixed shape is typed.

#include "support/paths.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace tarlo {
namespace {

struct MapProperty {
    QString name; // "Class::property"
    bool saysOpenKeys = false;
    bool operator==(const MapProperty&) const = default;
};

// Each QVariantMap Q_PROPERTY of one header, with its class and whether the
// comment block right above it names its open keys.
QList<MapProperty> mapPropertiesIn(const QString& text)
{
    static const QRegularExpression property(QStringLiteral("^\\s*Q_PROPERTY\\(\\s*QVariantMap\\s+(\\w+)\\b"));
    static const QRegularExpression classHead(QStringLiteral("^\\s*(?:class|struct)\\s+(\\w+)\\b[^;]*$"));
    static const QRegularExpression comment(QStringLiteral("^\\s*//"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QList<MapProperty> found;
    QString owner;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto head = classHead.match(lines[i]); head.hasMatch()) {
            owner = head.captured(1);
        }
        const auto match = property.match(lines[i]);
        if (!match.hasMatch()) {
            continue;
        }
        bool open = false;
        for (qsizetype above = i - 1; above >= 0 && comment.match(lines[above]).hasMatch(); --above) {
            open = open || lines[above].contains(QLatin1String("open keys:"));
        }
        found.append({owner + QStringLiteral("::") + match.captured(1), open});
    }
    return found;
}

TEST(OpenKeyMaps, TheScanFindsMapPropertiesAndTheCommentAboveEach)
{
    struct Case {
        const char* what;
        const char* text;
        QList<MapProperty> expected;
    };
    const Case cases[] = {
        {"a bare map", "class A : public QObject {\n    Q_PROPERTY(QVariantMap view READ view NOTIFY changed)\n};",
         {{QStringLiteral("A::view"), false}}},
        {"its open keys named", "class A {\n    // open keys: the preset ids\n    Q_PROPERTY(QVariantMap labels READ labels)\n};",
         {{QStringLiteral("A::labels"), true}}},
        {"on the first line of a longer comment",
         "class A {\n    // open keys: one per band,\n    // in the order shown.\n    Q_PROPERTY(QVariantMap bands READ bands)\n};",
         {{QStringLiteral("A::bands"), true}}},
        {"a comment that names fixed keys", "class A {\n    // {title, artist}\n    Q_PROPERTY(QVariantMap facts READ facts)\n};",
         {{QStringLiteral("A::facts"), false}}},
        {"the comment of the property above",
         "class A {\n    // open keys: the preset ids\n    Q_PROPERTY(QVariantMap labels READ labels)\n"
         "    Q_PROPERTY(QVariantMap view READ view)\n};",
         {{QStringLiteral("A::labels"), true}, {QStringLiteral("A::view"), false}}},
        {"each in its own class",
         "class A {\n    Q_PROPERTY(QVariantMap a READ a)\n};\nclass B : public A {\n    Q_PROPERTY(QVariantMap b READ b)\n};",
         {{QStringLiteral("A::a"), false}, {QStringLiteral("B::b"), false}}},
        {"other types and a property commented out",
         "class A {\n    Q_PROPERTY(QVariantList rows READ rows)\n    // Q_PROPERTY(QVariantMap old READ old)\n"
         "    Q_PROPERTY(QString title READ title)\n};",
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mapPropertiesIn(QString::fromUtf8(c.text)), c.expected) << c.what;
    }
}

TEST(OpenKeyMaps, AMapPropertyNamesItsOpenKeys)
{
    const QString source = test::sourceDir() + QStringLiteral("/src");
    QStringList unnamed;
    // The scan found the headers (a wrong source path would pass).
    bool read = false;
    QDirIterator it(source, {QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        read = true;
        for (const MapProperty& map : mapPropertiesIn(QString::fromUtf8(file.readAll()))) {
            if (!map.saysOpenKeys) {
                unnamed << path.mid(source.size() + 1) + QStringLiteral(": ") + map.name;
            }
        }
    }
    EXPECT_TRUE(read);
    EXPECT_TRUE(unnamed.isEmpty()) << "give these a typed view, or name their open keys in a comment above "
                                      "(\"// open keys: ...\"):\n"
                                   << unnamed.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace tarlo
