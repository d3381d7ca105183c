#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

namespace tarlo {

class SearchPipeline;
class SearchScreenModel;
class TarloDatabase;

// What the search page's QML reads: the recent searches, the chips and the
// result sections with their rows already cut to the collapsed or expanded
// length. Kinds travel as the SearchResultType value, -1 for All.
class SearchScreenViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString query READ query NOTIFY changed)
    Q_PROPERTY(bool hasQuery READ hasQuery NOTIFY changed)
    Q_PROPERTY(bool recentLoaded READ recentLoaded NOTIFY changed)
    Q_PROPERTY(QStringList recentSearches READ recentSearches NOTIFY changed)
    Q_PROPERTY(bool resultsLoading READ resultsLoading NOTIFY changed)
    Q_PROPERTY(bool remoteLoading READ remoteLoading NOTIFY changed)
    Q_PROPERTY(bool showsError READ showsError NOTIFY changed)
    Q_PROPERTY(bool showsNoResults READ showsNoResults NOTIFY changed)
    Q_PROPERTY(QString noResultsTitle READ noResultsTitle NOTIFY changed)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
public:
    SearchScreenViewModel(TarloDatabase& database, std::unique_ptr<SearchPipeline> pipeline,
                          QObject* parent = nullptr);
    ~SearchScreenViewModel() override;

    QString query() const;
    bool hasQuery() const;
    bool recentLoaded() const;
    QStringList recentSearches() const;
    bool resultsLoading() const;
    bool remoteLoading() const;
    bool showsError() const;
    bool showsNoResults() const;
    QString noResultsTitle() const;
    QVariantList chips() const;
    QVariantList sections() const { return sections_; }

    // The field's raw text.
    Q_INVOKABLE void setQuery(const QString& raw);
    Q_INVOKABLE void submit(const QString& raw);
    Q_INVOKABLE void clearRecentSearches();
    // A chip, or a section's Show All / Show Less: the same kind again is All.
    Q_INVOKABLE void chooseFilter(int kind);
    Q_INVOKABLE void retry();

signals:
    void changed();

private:
    void rebuildSections();

    std::unique_ptr<SearchScreenModel> screen_;
    std::unique_ptr<SearchPipeline> pipeline_;
    QVariantList sections_;
};

} // namespace tarlo
