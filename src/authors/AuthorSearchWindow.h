#pragma once

#include "authors/AuthorWorksScreen.h"
#include "state/AppNeighbours.h"

#include <QMainWindow>
#include <QPointer>
#include <QScrollArea>

class AppState;
class AuthorSearchField;
class AuthorSearchView;
class ContentUnavailable;
class LoadingPanel;
class QStackedWidget;
class SearchErrorPanel;

// The author-search window "搜索作家": the field in its toolbar, and in its main area
// the search's progress, the first hit's works page (made anew after every search,
// with the add button), the hits, or the prompt; the error panel stands above them.
// It owns its state; closing it deletes both.
class AuthorSearchWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize kSize{980, 720};
    static constexpr QSize kMinimumSize{820, 560};

    AuthorSearchWindow(AppState *appState, const QString &initialQuery, QWidget *parent = nullptr);
    ~AuthorSearchWindow() override;

    AuthorSearchView *view() const { return m_view; }
    AuthorSearchField *field() const { return m_field; }
    QWidget *currentContent() const;
    LoadingPanel *searchingPanel() const { return m_searching; }
    ContentUnavailable *emptyPanel() const { return m_empty; }
    // Null unless the works page shows.
    AuthorWorksScreen *worksScreen() const { return m_works; }
    QWidget *resultsList() const { return m_results; }
    // Null while no error shows.
    SearchErrorPanel *errorPanel() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void update();
    void rebuildResults();

    AuthorSearchView *m_view;
    AuthorSearchField *m_field;
    QStackedWidget *m_main;
    LoadingPanel *m_searching;
    ContentUnavailable *m_empty;
    QScrollArea *m_results;
    QPointer<AuthorWorksScreen> m_works;
    QString m_worksAuthorID;
    QWidget *m_errorRow;
    SearchErrorPanel *m_error;
    bool m_appeared = false;
    bool m_emptyAfterSearch = false;
};

// The one author-search window of the application: opens it, or raises the open one
// (keeping its query and state); a closed window is gone.
class AuthorSearchWindowController final : public AuthorSearchWindowPort {
public:
    AuthorSearchWindowController() = default;
    ~AuthorSearchWindowController() override;

    void show(const QString &initialQuery, AppState *appState) override;
    AuthorSearchWindow *window() const { return m_window; }

private:
    QPointer<AuthorSearchWindow> m_window;
};
