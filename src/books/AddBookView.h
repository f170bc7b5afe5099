#pragma once

#include "books/AddBookModel.h"

#include <QDialog>

#include <functional>
#include <memory>

class AppState;
class CoverPhotoFolder;
class ContinuityCameraPicker;
class PillTabBar;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class ManualBookForm;
class Spinner;

// The sheet in which the reader adds a book: an ISBN typed or read from a barcode
// photo is looked up on Douban and put on the shelf with one button, or a book is
// entered by hand. A window-modal dialog over AddBookModel, which holds the state and
// runs the operations (a save goes on after the sheet has closed).
class AddBookView : public QDialog {
    Q_OBJECT
public:
    explicit AddBookView(AppState *state, QWidget *parent = nullptr);
    AddBookView(AppState *state, CoverPhotoFolder *photos, QWidget *parent = nullptr);
    ~AddBookView() override;

    // Opens a new sheet over `parent`'s window; it deletes itself when closed.
    static AddBookView *present(AppState *state, QWidget *parent);

    AddBookModel *model() const { return m_model.get(); }

    // Parts the tests reach.
    PillTabBar *tabBar() const { return m_tabs; }
    QLineEdit *isbnField() const { return m_isbnField; }
    QPushButton *lookupButton() const { return m_lookupButton; }
    ContinuityCameraPicker *scanPicker() const { return m_scanPicker; }
    QPushButton *addButton() const { return m_addButton; }
    QLabel *errorLine() const { return m_errorLine; }
    ManualBookForm *manualForm() const { return m_manual; }
    // The ISBN pane's body: 0 busy, 1 empty, 2 result card.
    int isbnBodyIndex() const;
    QLabel *busyLabel() const { return m_busyLabel; }

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeISBNPane(CoverPhotoFolder *photos);
    void rebuildResultCard();
    void refresh();
    void startLookup();

    std::shared_ptr<AddBookModel> m_model;
    PillTabBar *m_tabs = nullptr;
    QStackedWidget *m_modes = nullptr;
    QLineEdit *m_isbnField = nullptr;
    QPushButton *m_lookupButton = nullptr;
    ContinuityCameraPicker *m_scanPicker = nullptr;
    QStackedWidget *m_isbnBody = nullptr;
    Spinner *m_spinner = nullptr;
    QLabel *m_busyLabel = nullptr;
    QScrollArea *m_resultScroll = nullptr;
    QPushButton *m_addButton = nullptr;
    std::optional<BookDetail> m_shownResult;
    QLabel *m_errorLine = nullptr;
    ManualBookForm *m_manual = nullptr;
    bool m_closeButtonPressed = false;
};
