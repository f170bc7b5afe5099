#pragma once

#include "books/BookDetailBlocks.h"
#include "books/BookDetailLoad.h"
#include "books/CatalogueView.h"
#include "ui/PageStates.h"

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class AppState;
class QScrollArea;
class SheetCloseButton;

// The state of one Douban book window: loads the book through AppState (which also
// stores it on the backend, off the shelf) and adds it to the shelf on request.
// Going away aborts a load; an add already sent runs on in AppState and still reaches
// the shelf, but nothing lands here any more.
class DoubanBookDetailModel : public BookDetailLoad {
    Q_OBJECT
public:
    DoubanBookDetailModel(AppState *appState, QString subjectID, std::optional<QString> isbnHint,
                          QObject *parent = nullptr);

    const QString &subjectID() const { return m_subjectID; }
    bool isAdding() const { return m_isAdding; }

    // Adds the shown book (by its ISBN) to the shelf; ignored while one runs.
    QCoro::Task<> addToShelf(BookDetail shown);
    void startAdd();

protected:
    QCoro::Task<BookDetail> fetch(CancellationToken lifetime) override;

private:
    QPointer<AppState> m_appState;
    QString m_subjectID;
    std::optional<QString> m_isbnHint;
    bool m_isAdding = false;
};

// The content of a Douban book window: the loading line, the failure panel, or the
// book (cover, title, metadata, add button, text cards and "目录（N）").
class DoubanBookDetailView : public QWidget {
    Q_OBJECT
public:
    DoubanBookDetailView(AppState *appState, const QString &subjectID, const std::optional<QString> &isbnHint,
                         bool showsCloseButton, QWidget *parent = nullptr);
    ~DoubanBookDetailView() override;

    DoubanBookDetailModel *model() const { return m_model; }
    BookDetailStates *stack() const { return m_states; }
    LoadingPanel *loadingPanel() const { return m_states->loadingPanel(); }
    FailurePanel *failurePanel() const { return m_states->failurePanel(); }
    QScrollArea *scrollArea() const { return m_states->scrollArea(); }
    SheetCloseButton *closeButton() const { return m_states->closeButton(); }
    QPushButton *addButton() const { return m_add; }
    MetadataRow *metadataRow() const { return m_metadata; }
    CoverBlock *coverBlock() const { return m_cover; }
    CatalogueView *catalogueView() const { return m_catalogue; }

    // The add button's title and symbol for an owned flag.
    static QString addTitle(bool owned);
    static QString addSymbol(bool owned);

    // The layout pieces; each builds its widgets anew.
    QWidget *cover(const std::optional<QString> &source);
    QWidget *metadata(const BookDetail &detail);
    QWidget *textSection(const QString &title, const QString &symbol, const QString &text);
    QWidget *catalogSection(const QList<CatalogItem> &catalog);

    QSize minimumSizeHint() const override { return {780, 560}; }

private:
    void updateAddButton();
    void buildContent(const BookDetail &detail);

    DoubanBookDetailModel *m_model;
    BookDetailStates *m_states;
    QPointer<QWidget> m_column;
    QPointer<QPushButton> m_add;
    QPointer<MetadataRow> m_metadata;
    QPointer<CoverBlock> m_cover;
    QPointer<CatalogueView> m_catalogue;
};
