#pragma once

#include "backend/AuthorRecords.h"
#include "backend/ShelfRecords.h"
#include "core/Cancellation.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class ContentUnavailable;
class LoadingPanel;
class QAbstractButton;
class QLabel;
class QListView;
class QStackedWidget;
class RemoteImageModel;

// The books of one category group as the backend lists them. Widget-free; it starts
// loading (so the sheet's first frame shows progress). Every load that completes
// lands, in the order they complete; a sheet that closed takes nothing, and its loads
// end without a word (no banner).
class CategoryBooks : public QObject {
    Q_OBJECT
public:
    CategoryBooks(AppState *appState, CategoryGroup group, QString type, QObject *parent = nullptr);
    ~CategoryBooks() override;

    const CategoryGroup &group() const { return m_group; }
    const QString &type() const { return m_type; }
    const QList<UserBook> &books() const { return m_books; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    // "name · N 本", N being the group's count, not the rows'.
    QString title() const;

    // Never throws.
    QCoro::Task<> load();
    // Ends the loads in flight silently.
    void cancel();

    // The author line of a row: the author unchanged, or "未知作者" when blank.
    static QString authorLine(const UserBook &book);

Q_SIGNALS:
    void changed();

private:
    QPointer<AppState> m_appState;
    CategoryGroup m_group;
    QString m_type;
    QList<UserBook> m_books;
    bool m_isLoading = true;
    std::optional<QString> m_errorMessage;
    CancellationToken m_loads; // the loads in flight
};

class CategoryBooksModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setBooks(QList<UserBook> books);
    const QList<UserBook> &books() const { return m_books; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<UserBook> m_books;
};

// Draws a row: the 46 × 64 cover, title, author line and the green check of a read
// book. A cover is asked for only when its row is painted, that is, when it is visible.
class CategoryBookDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr QSize kCoverSize{46, 64};

    CategoryBookDelegate(QListView *view, const CategoryBooksModel *model);
    ~CategoryBookDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Covers asked for so far.
    int coverRequests() const { return int(m_covers.size()); }

private:
    RemoteImageModel *coverFor(const UserBook &book) const;

    QListView *m_view;
    const CategoryBooksModel *m_model;
    mutable QHash<QString, RemoteImageModel *> m_covers;
};

// The sheet of one group's books: window-modal, at least 620 × 560, its close button
// at the top right; progress, the failure panel with "重新加载", or the list. A row
// opens the book's inspector with the sheet's copy of the book.
class CategoryBooksView : public QDialog {
    Q_OBJECT
public:
    using OpenBook = std::function<void(AppState *appState, const UserBook &book, QWidget *parent)>;

    CategoryBooksView(AppState *appState, const CategoryGroup &group, const QString &type, OpenBook openBook,
                      QWidget *parent = nullptr);

    CategoryBooks *books() const { return m_books; }
    QWidget *currentContent() const;
    LoadingPanel *loadingPanel() const { return m_loading; }
    ContentUnavailable *failurePanel() const { return m_failure; }
    QAbstractButton *reloadButton() const { return m_reload; }
    QListView *list() const { return m_list; }
    CategoryBookDelegate *delegate() const { return m_delegate; }
    QLabel *heading() const { return m_heading; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void update();

    QPointer<AppState> m_appState;
    OpenBook m_openBook;
    CategoryBooks *m_books;
    QLabel *m_heading;
    QStackedWidget *m_main;
    LoadingPanel *m_loading;
    ContentUnavailable *m_failure;
    QAbstractButton *m_reload;
    QListView *m_list;
    CategoryBooksModel *m_model;
    CategoryBookDelegate *m_delegate;
    bool m_loadedOnce = false;
};
