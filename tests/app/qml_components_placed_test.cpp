// Every QML component under src/ is placed by the program: another QML file
// instantiates it (as a type, or by its file name for a loader), or C++
// loads it by its file name. Tests do not count. A component kept for a
// form the desktop does not lay out is named below with its reason.

#include "support/paths.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// Kept on purpose, though the desktop places them nowhere.
const QHash<QString, QString> kKeptForAnotherForm = {
    {QStringLiteral("SongDownloadStatusGlyph"),
     QStringLiteral("the download mark of song rows on phone and tablet forms; desktop rows show the actions")},
    {QStringLiteral("DesktopPanel"),
     QStringLiteral("the panel around the search field of the tablet search page; the desktop page has a header bar")},
};

// Built, and still waiting for the screen that places them: each entry is
// open work, to be placed or removed; none may be added.
const QHash<QString, QString> kAwaitingPlacement = {};

QString contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

struct Source {
    QString name; // the component (file base name), empty for C++
    QString text;
    bool qml = false;
    // A control of the app's Qt Quick Controls style: the controls module
    // makes it wherever its type is used, attached uses included.
    bool styleControl = false;
};

// Comments out: a component named only in a comment is not placed.
QString withoutComments(QString text)
{
    static const QRegularExpression block(QStringLiteral(R"(/\*.*?\*/)"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression line(QStringLiteral(R"(//[^\n]*)"));
    text.remove(block);
    text.remove(line);
    return text;
}

TEST(QmlComponentsPlaced, EveryComponentUnderSrcIsInstantiatedByTheProgram)
{
    std::vector<Source> sources;
    QDirIterator it(test::sourceDir() + QStringLiteral("/src"), {QStringLiteral("*.qml"), QStringLiteral("*.cpp"),
                                                                 QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        const bool qml = file.suffix() == QStringLiteral("qml");
        const bool styleControl = qml && file.path().endsWith(QStringLiteral("/qml/style"));
        sources.push_back({qml ? file.completeBaseName() : QString(), withoutComments(contentsOf(file.filePath())), qml,
                           styleControl});
    }
    ASSERT_GT(sources.size(), 100u);

    QStringList unplaced;
    for (const Source& component : sources) {
        if (!component.qml || kKeptForAnotherForm.contains(component.name)
            || kAwaitingPlacement.contains(component.name)) {
            continue;
        }
        const QRegularExpression asType(QStringLiteral(R"((^|[^\w.])%1\s*\{)").arg(component.name));
        const QRegularExpression attached(QStringLiteral(R"((^|[^\w.])%1\.[a-z])").arg(component.name));
        const QString fileName = component.name + QStringLiteral(".qml");
        const bool placed = std::any_of(sources.begin(), sources.end(), [&](const Source& other) {
            if (other.qml && other.name == component.name) {
                return false;
            }
            return other.text.contains(fileName) || (other.qml && other.text.contains(asType))
                || (component.styleControl && other.qml && other.text.contains(attached));
        });
        if (!placed) {
            unplaced << component.name;
        }
    }
    unplaced.sort();
    EXPECT_TRUE(unplaced.isEmpty()) << "components nothing places: " << unplaced.join(QStringLiteral(", ")).toStdString();

    // Every entry names a component that exists.
    for (const auto* list : {&kKeptForAnotherForm, &kAwaitingPlacement}) {
        for (auto kept = list->cbegin(); kept != list->cend(); ++kept) {
            EXPECT_TRUE(std::any_of(sources.begin(), sources.end(),
                                    [&](const Source& s) { return s.qml && s.name == kept.key(); }))
                << "no such component: " << kept.key().toStdString();
        }
    }
}

} // namespace
} // namespace tarlo
