// Each part of the tree builds on the ones below it only: code that
// reaches up a layer, or a view-model that reads the whole application
// graph, ties together what the build keeps apart.

#include "support/paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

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

// Features share a layer, so the layers alone let two of them include each
// other. tests/common/feature_includes.txt lists, per feature, the features
// it may include; no two features may list each other.
struct FeatureTable {
    QHash<QString, QSet<QString>> mayInclude;
    QStringList errors;
};

FeatureTable readFeatureTable(const QString& text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    FeatureTable table;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].section(QLatin1Char('#'), 0, 0).trimmed();
        if (line.isEmpty()) {
            continue;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        const QString head = line.left(colon).trimmed();
        const QStringList names = line.mid(colon + 1).split(space, Qt::SkipEmptyParts);
        if (colon <= 0) {
            table.errors << QStringLiteral("line %1: no \"feature:\"").arg(i + 1);
        } else if (head.contains(QLatin1Char(' '))) {
            table.errors << QStringLiteral("line %1: \"%2\" is no feature").arg(i + 1).arg(head);
        } else if (table.mayInclude.contains(head)) {
            table.errors << QStringLiteral("line %1: %2 is listed twice").arg(i + 1).arg(head);
        } else {
            table.mayInclude.insert(head, QSet<QString>(names.begin(), names.end()));
        }
    }
    return table;
}

// One include of a feature's file by another feature's file.
struct FeatureInclude {
    QString path;     // the including file, from root
    QString included; // as written, from src/
    QString feature;
    QString other;
};

// The includes under root/src/features of another feature's file (only
// includes of files that exist count); unreadable files are named in errors.
QList<FeatureInclude> featureIncludesUnder(const QString& root, QStringList& errors)
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"(features/([^/\"]+)/[^\"]+)\""),
                                            QRegularExpression::MultilineOption);
    const QString features = root + QStringLiteral("/src/features");
    QList<FeatureInclude> found;
    QDirIterator it(features, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next().mid(root.size() + 1);
        const QString feature = path.section(QLatin1Char('/'), 2, 2);
        if (path.count(QLatin1Char('/')) < 3) {
            continue;
        }
        QFile file(root + QLatin1Char('/') + path);
        if (!file.open(QIODevice::ReadOnly)) {
            errors << path + QStringLiteral(" cannot be read");
            continue;
        }
        auto matches = include.globalMatch(QString::fromUtf8(file.readAll()));
        while (matches.hasNext()) {
            const auto match = matches.next();
            const QString other = match.captured(2);
            if (other != feature && QFileInfo::exists(root + QStringLiteral("/src/") + match.captured(1))) {
                found << FeatureInclude{path, match.captured(1), feature, other};
            }
        }
    }
    return found;
}

// The includes under root/src/features that reach a feature the including
// feature's line does not list.
QStringList unlistedFeatureIncludes(const QString& root, const FeatureTable& table)
{
    QStringList offenders;
    for (const FeatureInclude& include : featureIncludesUnder(root, offenders)) {
        if (!table.mayInclude.value(include.feature).contains(include.other)) {
            offenders << QStringLiteral("%1 includes %2: %3 is not on %4's line")
                             .arg(include.path, include.included, include.other, include.feature);
        }
    }
    offenders.sort();
    return offenders;
}

// What the table lists that the tree under root does not do: a feature on a
// line whose files include none of it. A stale entry would let an include
// come back unseen.
QStringList staleFeatureEntries(const QString& root, const FeatureTable& table)
{
    QStringList stale;
    QSet<QString> included; // "feature other"
    for (const FeatureInclude& include : featureIncludesUnder(root, stale)) {
        included.insert(include.feature + QLatin1Char(' ') + include.other);
    }
    for (auto it = table.mayInclude.cbegin(); it != table.mayInclude.cend(); ++it) {
        for (const QString& other : it.value()) {
            if (!included.contains(it.key() + QLatin1Char(' ') + other)) {
                stale << QStringLiteral("%1 lists %2 but includes none of its files").arg(it.key(), other);
            }
        }
    }
    stale.sort();
    return stale;
}

// The pairs the table lets include each other.
QStringList tiedFeatures(const FeatureTable& table)
{
    QStringList tied;
    for (auto it = table.mayInclude.cbegin(); it != table.mayInclude.cend(); ++it) {
        for (const QString& other : it.value()) {
            if (it.key() < other && table.mayInclude.value(other).contains(it.key())) {
                tied << it.key() + QStringLiteral(" and ") + other + QStringLiteral(" include each other");
            }
        }
    }
    tied.sort();
    return tied;
}

FeatureTable projectFeatureTable()
{
    QFile file(test::sourceDir() + QStringLiteral("/tests/common/feature_includes.txt"));
    if (!file.open(QIODevice::ReadOnly)) {
        return FeatureTable{.errors = {file.fileName() + QStringLiteral(" cannot be read")}};
    }
    return readFeatureTable(QString::fromUtf8(file.readAll()));
}

TEST(FeatureIncludes, EachFeatureIncludesOnlyTheFeaturesItsLineLists)
{
    const FeatureTable table = projectFeatureTable();
    ASSERT_TRUE(table.errors.isEmpty()) << table.errors.join(QLatin1Char('\n')).toStdString();
    const QStringList features = QDir(test::sourceDir() + QStringLiteral("/src/features"))
                                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_FALSE(features.isEmpty());
    for (const QString& feature : features) {
        EXPECT_TRUE(table.mayInclude.contains(feature)) << feature.toStdString() << " has no line";
    }
    const QStringList offenders = unlistedFeatureIncludes(test::sourceDir(), table);
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QLatin1Char('\n')).toStdString();
}

TEST(FeatureIncludes, TheTableListsOnlyWhatTheFeaturesInclude)
{
    const FeatureTable table = projectFeatureTable();
    ASSERT_TRUE(table.errors.isEmpty()) << table.errors.join(QLatin1Char('\n')).toStdString();
    const QStringList stale = staleFeatureEntries(test::sourceDir(), table);
    EXPECT_TRUE(stale.isEmpty()) << stale.join(QLatin1Char('\n')).toStdString();
}

TEST(FeatureIncludes, NoTwoFeaturesIncludeEachOther)
{
    const FeatureTable table = projectFeatureTable();
    ASSERT_TRUE(table.errors.isEmpty()) << table.errors.join(QLatin1Char('\n')).toStdString();
    const QStringList tied = tiedFeatures(table);
    EXPECT_TRUE(tied.isEmpty()) << tied.join(QLatin1Char('\n')).toStdString();
}

// A small tree: feature a includes b's header and c's; the table decides
// which of those fail.
TEST(FeatureIncludes, AFeatureIncludingOneItsLineDoesNotListFails)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const auto write = [&](const QString& path, const QByteArray& text) {
        ASSERT_TRUE(QDir(root.path()).mkpath(QFileInfo(path).path()));
        QFile file(root.path() + QLatin1Char('/') + path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(QStringLiteral("src/features/a/data/a_service.cpp"),
          "#include \"features/a/data/a_service.h\"\n"
          "#include \"features/b/domain/b_type.h\"\n"
          "  #  include \"features/c/c_rules.h\"\n"
          "#include \"features/d/gone.h\"\n"
          "#include <features/b/domain/b_type.h>\n");
    write(QStringLiteral("src/features/a/data/a_service.h"), "#pragma once\n");
    write(QStringLiteral("src/features/b/domain/b_type.h"), "#include \"features/a/data/a_service.h\"\n");
    write(QStringLiteral("src/features/c/c_rules.h"), "#pragma once\n");

    struct Case {
        const char* table;
        QStringList unlisted;
        QStringList tied;
    };
    const QString aIncludesB = QStringLiteral(
        "src/features/a/data/a_service.cpp includes features/b/domain/b_type.h: b is not on a's line");
    const QString aIncludesC =
        QStringLiteral("src/features/a/data/a_service.cpp includes features/c/c_rules.h: c is not on a's line");
    const QString bIncludesA =
        QStringLiteral("src/features/b/domain/b_type.h includes features/a/data/a_service.h: a is not on b's line");
    const Case cases[] = {
        {"a: c\nb: a\n", {aIncludesB}, {}},
        {"a: b\nb: a\n", {aIncludesC}, {QStringLiteral("a and b include each other")}},
        {"a: b c  # comment\nb: a\n", {}, {QStringLiteral("a and b include each other")}},
        {"a:\nb:\n", {aIncludesB, aIncludesC, bIncludesA}, {}},
        {"b: a\n", {aIncludesB, aIncludesC}, {}},
    };
    for (const Case& c : cases) {
        const FeatureTable table = readFeatureTable(QString::fromUtf8(c.table));
        EXPECT_TRUE(table.errors.isEmpty()) << c.table;
        EXPECT_EQ(unlistedFeatureIncludes(root.path(), table), c.unlisted) << c.table;
        EXPECT_EQ(tiedFeatures(table), c.tied) << c.table;
    }

    // Entries the tree does not bear out.
    struct StaleCase {
        const char* table;
        QStringList stale;
    };
    const StaleCase staleCases[] = {
        {"a: b c\nb: a\n", {}},
        {"a: b c d\nb: a c\n",
         {QStringLiteral("a lists d but includes none of its files"),
          QStringLiteral("b lists c but includes none of its files")}},
        {"a: b c\nb: a\nc: a\n", {QStringLiteral("c lists a but includes none of its files")}},
    };
    for (const StaleCase& c : staleCases) {
        const FeatureTable table = readFeatureTable(QString::fromUtf8(c.table));
        EXPECT_TRUE(table.errors.isEmpty()) << c.table;
        EXPECT_EQ(staleFeatureEntries(root.path(), table), c.stale) << c.table;
    }
    // A tie cannot be written down as an exception either.
    for (const char* broken : {"a b\n", "a: b\na: c\n", "both ways: a b\n"}) {
        EXPECT_FALSE(readFeatureTable(QString::fromUtf8(broken)).errors.isEmpty()) << broken;
    }
}

} // namespace
} // namespace tarlo
