// The home section list applies a new order as a keyed diff: sections that
// stay keep their rows (no reset), moved ones move, changed ones are told.

#include "features/home/presentation/home_section_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// Title and body follow from the arguments alone, so two rows built from the same id are equal and
// a row that stays is not mistaken for a changed one.
HomeSectionRow section(const QString& id, HomeSectionBody body = HomeSectionBody::content)
{
    HomeSectionRow row;
    row.id = id;
    row.title = id.toUpper();
    row.body = body;
    return row;
}

QList<HomeSectionRow> sections(const QStringList& ids)
{
    QList<HomeSectionRow> rows;
    for (const QString& id : ids) {
        rows.append(section(id));
    }
    return rows;
}

// The tester and the spies are attached before the first setRows, so they see the first fill too.
// In Fatal mode the tester aborts the run as soon as the model's signals and its contents
// disagree.
TEST(HomeSectionListModel, NewOrdersArriveAsADiffNeverAReset)
{
    HomeSectionListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    struct Case {
        const char* what;
        QStringList ids;
    };
    // Each list is applied on top of the one before, so the order of the cases matters. Going from
    // d, a, b, c to d, b, e, c takes out "a" and puts in "e", while the rows that stay keep their
    // relative order.
    const Case cases[] = {
        {"first list", {"a", "b", "c", "d"}},
        {"one moved to the front", {"d", "a", "b", "c"}},
        {"one gone, one new", {"d", "b", "e", "c"}},
        {"reversed", {"c", "e", "b", "d"}},
        {"empty", {}},
        {"again", {"x", "a"}},
    };
    for (const Case& c : cases) {
        model.setRows(sections(c.ids));
        EXPECT_EQ(model.ids(), c.ids) << c.what;
        EXPECT_EQ(model.count(), c.ids.size()) << c.what;
    }
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GT(moves.count(), 0);
    // Rows that merely move or arrive must not be reported as changed; their content is the same
    // for the same id.
    EXPECT_EQ(changes.count(), 0);

    // The same list tells nothing; a changed body tells that row only.
    EXPECT_EQ(model.setRows(sections({"x", "a"})), 0);
    QList<HomeSectionRow> loading = sections({"x", "a"});
    loading[1].body = HomeSectionBody::loading;
    EXPECT_EQ(model.setRows(loading), 1);
    // Asserted because the next line reads the first recorded signal, which has to exist.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.front().at(0).toModelIndex().row(), 1);
    EXPECT_EQ(model.data(model.index(1), HomeSectionListModel::BodyRole).toInt(), int(HomeSectionBody::loading));
    // Delegates in QML reach a role by this name, so renaming it would break them without a
    // compile error.
    EXPECT_EQ(model.roleNames().value(HomeSectionListModel::SectionIdRole), QByteArray("sectionId"));
}

} // namespace
} // namespace tarlo
