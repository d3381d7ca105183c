#pragma once

#include "common/required_hook.h"
#include "features/player/domain/search_result_type.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace tarlo {

class TarloDatabase;

// What the search screen is asked to show (searchQueryProvider and
// searchFilterProvider); it outlives the shell.
class SearchRequest : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell")
    Q_PROPERTY(QString query READ query NOTIFY changed)
    Q_PROPERTY(QString filter READ filterName NOTIFY changed)
public:
    using QObject::QObject;
    QString query() const { return query_; }
    std::optional<SearchResultType> filter() const { return filter_; }
    // The value name, empty for all types.
    QString filterName() const;
    void setQuery(const QString& query);
    void setFilter(std::optional<SearchResultType> filter);

signals:
    void changed();

private:
    QString query_;
    std::optional<SearchResultType> filter_;
};

// The filter chips of the quick search, in order.
const QStringList& quickSearchFilterLabels();
// None for index 0 (all types).
std::optional<SearchResultType> quickSearchFilterAt(int index);

// The desktop quick search: the shell's open flag and query text (both
// outlive the card) and the card's own filter choice (fresh at each
// opening).
class QuickSearchController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell")
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString queryText READ queryText WRITE setQueryText NOTIFY queryTextChanged)
    Q_PROPERTY(int selectedFilter READ selectedFilter NOTIFY filterChanged)
    Q_PROPERTY(bool explicitChoice READ explicitChoice NOTIFY filterChanged)
    Q_PROPERTY(QStringList filterLabels READ filterLabels CONSTANT)
    // Each increment asks the card to focus its field and select its text.
    Q_PROPERTY(int focusRequest READ focusRequest NOTIFY focusRequested)

public:
    struct Inputs {
        TarloDatabase* database = nullptr;
        SearchRequest* search = nullptr;
        // onDestinationSelected of the shell.
        RequiredHook<void(int branch)> selectDestination;
    };

    explicit QuickSearchController(Inputs inputs, QObject* parent = nullptr);

    bool isOpen() const { return open_; }
    QString queryText() const { return queryText_; }
    void setQueryText(const QString& text);
    int selectedFilter() const { return selectedFilter_; }
    bool explicitChoice() const { return explicitChoice_; }
    QStringList filterLabels() const { return quickSearchFilterLabels(); }
    int focusRequest() const { return focusRequest_; }

    // Opening starts the card afresh; an open card is only focused again.
    void show();
    Q_INVOKABLE void close();
    Q_INVOKABLE void selectFilter(int index);
    Q_INVOKABLE void selectNextFilter();
    Q_INVOKABLE void selectPreviousFilter();
    // A key press in the query field (a Qt key): true when the card takes
    // it. Shift is read from the keys held down, not from the event, which
    // may have been sent on with other modifiers. Repeats of a held key are
    // the field's.
    Q_INVOKABLE bool handleFieldKey(int key, bool autoRepeat);
    // The card's submit: the query as typed, the chosen filter.
    Q_INVOKABLE void submit();
    void submitQuickSearch(const QString& query, bool explicitFilter, std::optional<SearchResultType> filter);

signals:
    void openChanged();
    void queryTextChanged();
    void filterChanged();
    void focusRequested();

private:
    Inputs inputs_;
    bool open_ = false;
    QString queryText_;
    int selectedFilter_ = 0;
    bool explicitChoice_ = false;
    int focusRequest_ = 0;
};

} // namespace tarlo
