// Each part of the tree builds on the ones below it only: code that
// reaches up a layer, or a view-model that reads the whole application
// graph, ties together what the build keeps apart.

#include "support/paths.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace tarlo {
namespace {

// A file's place, from its path under the source tree: the library it is
// built into. Layers of one rank (audio and database) do not include each
// other.
struct Layer {
    QString name;
    int rank = 0;
    bool operator==(const Layer&) const = default;
};

std::optional<Layer> layerOf(const QString& path)
{
    if (path.startsWith(QLatin1String("src/utils/")) || path.startsWith(QLatin1String("src/common/"))) {
        return Layer{QStringLiteral("foundation"), 0};
    }
    if (path.startsWith(QLatin1String("audio/"))) {
        return Layer{QStringLiteral("audio"), 1};
    }
    if (path.startsWith(QLatin1String("src/database/"))) {
        return Layer{QStringLiteral("database"), 1};
    }
    if (path.startsWith(QLatin1String("src/api/"))) {
        return Layer{QStringLiteral("api"), 2};
    }
    // Within a feature, its folder gives the library: the view-models sit
    // above the graph, which composes the services of data/ and domain/ (and
    // of files at the feature's top).
    if (path.startsWith(QLatin1String("src/features/"))) {
        return path.section(QLatin1Char('/'), 3, 3) == QLatin1String("presentation")
                   ? Layer{QStringLiteral("view-models"), 5}
                   : Layer{QStringLiteral("services"), 3};
    }
    if (path.startsWith(QLatin1String("src/providers/"))) {
        return Layer{QStringLiteral("providers"), 4};
    }
    if (path.startsWith(QLatin1String("src/routing/")) || path.startsWith(QLatin1String("src/theme/"))
        || path.startsWith(QLatin1String("src/common_widgets/"))) {
        return Layer{QStringLiteral("ui"), 6};
    }
    // The composition: the screens' wiring with the root state that holds it
    // (and the controllers it hands them). The shell is given what it makes
    // its parts from and never reaches back into it.
    if (path.startsWith(QLatin1String("src/app/"))) {
        return Layer{QStringLiteral("wiring"), 7};
    }
    return std::nullopt;
}

// Whether a file of layer `from` may include one of layer `to`.
bool mayInclude(const Layer& from, const Layer& to)
{
    if (to.rank != from.rank) {
        return to.rank < from.rank;
    }
    return to.name == from.name;
}

// The tree's path of an include written as the sources write them (from
// src/, or audio/ from the top).
QString treePathOf(const QString& include)
{
    return include.startsWith(QLatin1String("audio/")) ? include : QStringLiteral("src/") + include;
}

TEST(LayerIncludes, EachPathHasTheLayerItsFolderGives)
{
    struct Case {
        const char* path;
        std::optional<Layer> layer;
    };
    const Case cases[] = {
        {"src/common/required_hook.h", Layer{QStringLiteral("foundation"), 0}},
        {"src/utils/sha256.cpp", Layer{QStringLiteral("foundation"), 0}},
        {"audio/player/audio_player.h", Layer{QStringLiteral("audio"), 1}},
        {"src/database/daos/library_dao.h", Layer{QStringLiteral("database"), 1}},
        {"src/api/models/song.h", Layer{QStringLiteral("api"), 2}},
        {"src/features/player/data/tarlo_audio_handler.h", Layer{QStringLiteral("services"), 3}},
        {"src/features/home/domain/cover_colour_field.h", Layer{QStringLiteral("services"), 3}},
        {"src/features/changelog/changelog_release.h", Layer{QStringLiteral("services"), 3}},
        {"src/providers/app_graph.h", Layer{QStringLiteral("providers"), 4}},
        {"src/features/library/presentation/genre_detail_view_model.h", Layer{QStringLiteral("view-models"), 5}},
        {"src/routing/app_shell_state.h", Layer{QStringLiteral("ui"), 6}},
        {"src/common_widgets/track_row_layout.h", Layer{QStringLiteral("ui"), 6}},
        {"src/app/wiring/shell_wiring.h", Layer{QStringLiteral("wiring"), 7}},
        {"src/app/root/tarlo_app_state.cpp", Layer{QStringLiteral("wiring"), 7}},
        {"src/app/main.cpp", Layer{QStringLiteral("wiring"), 7}},
        {"src/main.cpp", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layerOf(QString::fromUtf8(c.path)), c.layer) << c.path;
    }
    const Layer audio{QStringLiteral("audio"), 1};
    const Layer database{QStringLiteral("database"), 1};
    const Layer services{QStringLiteral("services"), 3};
    const Layer providers{QStringLiteral("providers"), 4};
    const Layer viewModels{QStringLiteral("view-models"), 5};
    const Layer ui{QStringLiteral("ui"), 6};
    const Layer wiring{QStringLiteral("wiring"), 7};
    EXPECT_FALSE(mayInclude(audio, database));
    EXPECT_FALSE(mayInclude(database, audio));
    EXPECT_FALSE(mayInclude(services, providers));
    EXPECT_FALSE(mayInclude(services, viewModels));
    EXPECT_FALSE(mayInclude(providers, viewModels));
    EXPECT_FALSE(mayInclude(viewModels, ui));
    EXPECT_FALSE(mayInclude(ui, wiring));
    EXPECT_FALSE(mayInclude(viewModels, wiring));
    EXPECT_TRUE(mayInclude(viewModels, providers));
    EXPECT_TRUE(mayInclude(providers, services));
    EXPECT_TRUE(mayInclude(ui, viewModels));
    EXPECT_TRUE(mayInclude(wiring, ui));
    EXPECT_TRUE(mayInclude(wiring, providers));
    EXPECT_TRUE(mayInclude(services, services));
}

TEST(LayerIncludes, NoIncludeRunsUpALayer)
{
    const QString root = test::sourceDir();
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""),
                                            QRegularExpression::MultilineOption);
    QStringList offenders;
    int scanned = 0;
    for (const QString& top : {QStringLiteral("src"), QStringLiteral("audio")}) {
        QDirIterator it(root + QLatin1Char('/') + top, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next().mid(root.size() + 1);
            const auto from = layerOf(path);
            if (!from) {
                continue;
            }
            QFile file(root + QLatin1Char('/') + path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            ++scanned;
            auto matches = include.globalMatch(QString::fromUtf8(file.readAll()));
            while (matches.hasNext()) {
                const QString target = treePathOf(matches.next().captured(1));
                const auto to = layerOf(target);
                if (to && QFileInfo::exists(root + QLatin1Char('/') + target) && !mayInclude(*from, *to)) {
                    offenders << QStringLiteral("%1 (%2) includes %3 (%4)").arg(path, from->name, target, to->name);
                }
            }
        }
    }
    EXPECT_GT(scanned, 0);
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QLatin1Char('\n')).toStdString();
}

// A screen's view-model says what it uses: the graph is read only where the
// screens are composed. The shell, the theme and the shared widgets are
// presentation code throughout; a feature's is under its presentation/.
TEST(LayerIncludes, NoPresentationCodeReadsTheApplicationGraph)
{
    struct Folder {
        const char* path;
        bool presentationOnly;
    };
    static const Folder folders[] = {
        {"src/features", true},
        {"src/routing", false},
        {"src/theme", false},
        {"src/common_widgets", false},
    };
    static const QRegularExpression graph(QStringLiteral("\\bAppGraph\\b|providers/app_graph\\.h"));
    const QString source = test::sourceDir() + QLatin1Char('/');
    QStringList offenders;
    for (const Folder& folder : folders) {
        const QString root = source + QLatin1String(folder.path);
        ASSERT_TRUE(QFileInfo(root).isDir()) << root.toStdString();
        QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (folder.presentationOnly && !path.contains(QLatin1String("/presentation/"))) {
                continue;
            }
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            if (graph.match(QString::fromUtf8(file.readAll())).hasMatch()) {
                offenders << path.mid(source.size());
            }
        }
    }
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace tarlo
