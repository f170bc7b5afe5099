#pragma once

#include "books/BookDetailBlocks.h"
#include "books/CatalogueView.h"
#include "books/SeriesView.h"
#include "ui/PageStates.h"
#include "books/BookInspectorModel.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>

class QScrollArea;
class SheetCloseButton;

// The detail sheet of a book on the shelf: loads the backend's description of the
// book and shows its cover, title, metadata, texts and table of contents, with the
// actions "开始阅读", the read toggle and the book's series. A window-modal dialog of
// at least 780 x 560, made anew for each opening.
class BookInspectorView : public QDialog {
    Q_OBJECT
public:
    // The text column beside the large cover needs this much room, else the cover
    // shrinks and the texts go below it.
    static constexpr int kWideTextColumn = 520;

    BookInspectorView(AppState *appState, const UserBook &book, QWidget *parent = nullptr);
    ~BookInspectorView() override;

    // Opens a sheet over `parent`'s window, deleted when it closes.
    static BookInspectorView *present(AppState *appState, const UserBook &book, QWidget *parent);

    BookInspectorModel *model() const { return m_model; }

    // What the sheet shows; for the tests and the shell.
    BookDetailStates *stack() const { return m_states; }
    LoadingPanel *loadingPanel() const { return m_states->loadingPanel(); }
    FailurePanel *failurePanel() const { return m_states->failurePanel(); }
    QScrollArea *scrollArea() const { return m_states->scrollArea(); }
    SheetCloseButton *closeButton() const { return m_states->closeButton(); }
    bool isWide() const { return m_wide; }
    CoverBlock *coverBlock() const { return m_cover; }
    MetadataRow *metadataRow() const { return m_metadata; }
    CatalogueView *catalogueView() const { return m_catalogue; }
    QPushButton *startReadingButton() const { return m_startReading; }
    QPushButton *readToggleButton() const { return m_readToggle; }
    QPushButton *seriesButton() const { return m_seriesButton; }
    SeriesView *seriesSheet() const { return m_series; }

    // The read toggle's title and symbol for a read flag.
    static QString readToggleTitle(bool isRead);
    static QString readToggleSymbol(bool isRead);

    // The named blocks of the sheet; each builds its widgets anew.
    QWidget *cover(const BookDetail &detail, int width, int height);
    QWidget *titleAndMetadata(const BookDetail &detail);
    QWidget *metadata(const BookDetail &detail);
    QWidget *detailContent(const BookDetail &detail);
    QWidget *descriptionSections(const BookDetail &detail);
    QWidget *infoSection(const QString &title, const QString &symbol, const QString &text);
    QWidget *catalogSection(const QList<CatalogItem> &catalog);

    void showSeries();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateReadToggle();
    void buildContent(const BookDetail &detail);
    void buildTopBlock();
    void chooseArrangement();

    BookInspectorModel *m_model;
    BookDetailStates *m_states;
    bool m_wide = true;

    QPointer<QWidget> m_page;
    QPointer<QWidget> m_column;
    QPointer<QWidget> m_topBlock;
    QPointer<CoverBlock> m_cover;
    QPointer<MetadataRow> m_metadata;
    QPointer<CatalogueView> m_catalogue;
    QPointer<QPushButton> m_startReading;
    QPointer<QPushButton> m_readToggle;
    QPointer<QPushButton> m_seriesButton;
    QPointer<SeriesView> m_series;
};
