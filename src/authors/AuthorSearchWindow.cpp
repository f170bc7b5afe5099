/*
 * Builds the author-search window and keeps it in step with its AuthorSearchView. The field and
 * the result rows only call into that state; its changed() signal leads to update(), which reads
 * the state afresh and picks one page of the stack. The works page survives an update while its
 * author stays the same, whereas the list of hits is built again each time it is shown. A
 * controller holds the window weakly and makes another once the last one has closed.
 */
#include "authors/AuthorSearchWindow.h"

#include "authors/AuthorSearchView.h"
#include "authors/AuthorSearchWidgets.h"
#include "authors/AuthorWorksScreen.h"
#include "authors/AuthorWorksView.h"
#include "core/Async.h"
#include "ui/AppTheme.h"
#include "ui/PageStates.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The add button's values for `author` as the search state holds them now; its action
// is an add that outlives the window.
AuthorWorksView::AddAuthor addButtonFor(AuthorSearchView *view, const AuthorReference &author)
{
    // The flags are a snapshot, so update() must hand over a new set after each change.
    AuthorWorksView::AddAuthor add;
    add.isAdding = view->isAddingAuthor(author);
    add.isAdded = view->isAuthorAdded(author);
    add.canAdd = author.personageID.has_value();
    // The action has its own copy of the author and a weak pointer to the state, so it does
    // nothing once the state is gone.
    add.action = [view = QPointer<AuthorSearchView>(view), author] {
        if (view)
            settle(view->addAuthor(author));
    };
    return add;
}

} // namespace

AuthorSearchWindow::AuthorSearchWindow(AppState *appState, const QString &initialQuery, QWidget *parent)
    : QMainWindow(parent), m_view(new AuthorSearchView(appState, initialQuery, this))
{
    setObjectName(u"authorSearchWindow"_s);
    // Closing deletes the window, so it must be created with new and held through a pointer that
    // notices its end.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());
    setAccessibleName(u"搜索作家"_s);
    resize(kSize);
    setMinimumSize(kMinimumSize);

    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(u"authorSearchToolbar"_s);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    // Takes up the free width and so pushes the field to the toolbar's far end.
    auto *spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    m_field = new AuthorSearchField(u"搜索作家"_s, toolbar);
    toolbar->addWidget(m_field);
    addToolBar(Qt::TopToolBarArea, toolbar);
    connect(m_field, &AuthorSearchField::textWritten, m_view, &AuthorSearchView::setQuery);
    // The search gets a default token, not the start-up one, so disappear() does not end it.
    connect(m_field, &AuthorSearchField::submitted, m_view, [view = m_view] { settle(view->search()); });

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The error panel stands above the main area rather than over it: over the top it
    // would hide the works page's header (the author's name) or the first hits.
    m_errorRow = new QWidget(central);
    m_errorRow->setObjectName(u"searchErrorRow"_s);
    auto *errorRow = new QHBoxLayout(m_errorRow);
    errorRow->setContentsMargins(24, 18, 24, 0);
    m_error = new SearchErrorPanel(m_errorRow);
    m_error->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Centred by stretches, not by alignment: an aligned item is asked for its height
    // at the row's width, not at its own narrower one, and would cut the text off.
    errorRow->addStretch(1);
    // The large factor gives the panel nearly all the width up to its maximum. In a row with 932
    // to share it stops at 760, and the stretches split the other 172 into 86 on each side.
    errorRow->addWidget(m_error, 1000);
    errorRow->addStretch(1);
    m_errorRow->hide();
    column->addWidget(m_errorRow);
    m_main = new QStackedWidget(central);
    column->addWidget(m_main, 1);
    m_searching = new LoadingPanel(u"正在搜索作家…"_s, m_main);
    m_empty = new ContentUnavailable(u"magnifyingglass"_s, u"输入作家姓名"_s, u"搜索作家并查看作品。"_s, m_main);
    m_results = new QScrollArea(m_main);
    m_results->setObjectName(u"authorSearchResults"_s);
    m_results->setWidgetResizable(true);
    m_results->setFrameShape(QFrame::NoFrame);
    m_main->addWidget(m_searching);
    m_main->addWidget(m_empty);
    m_main->addWidget(m_results);
    setCentralWidget(central);

    connect(m_view, &AuthorSearchView::changed, this, &AuthorSearchWindow::update);
    // Puts the initial query into the field and picks a page before the window is first shown.
    update();
}

AuthorSearchWindow::~AuthorSearchWindow()
{
    // m_view is a child and is deleted only later, by the base class, so it can still be used
    // here.
    m_view->disappear();
}

QWidget *AuthorSearchWindow::currentContent() const
{
    return m_main->currentWidget();
}

SearchErrorPanel *AuthorSearchWindow::errorPanel() const
{
    // Asks whether the row would show if the window did, so the answer also holds before the
    // window is on screen.
    return m_errorRow->isVisibleTo(this) ? m_error : nullptr;
}

void AuthorSearchWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A window can be shown more than once, for instance after being hidden; the start-up loads
    // must run only the first time.
    if (!m_appeared) {
        m_appeared = true;
        m_view->appear();
    }
}

// Hides QWidget::update(): within this class a plain update() call syncs the pages and does not
// ask for a repaint.
void AuthorSearchWindow::update()
{
    m_field->setBoundText(m_view->query());
    const AuthorSearchView::Content content = m_view->content();

    // The works page is not kept while a search runs: every search that ends with an
    // author selected shows a page built anew, which loads again.
    const bool showsWorks = content == AuthorSearchView::Content::Works;
    const QString authorID = showsWorks ? m_view->selectedAuthor()->id : QString();
    // Going from author A to author B gives differing ids, so A's page is dropped and B's is built
    // below.
    if (m_works && (!showsWorks || authorID != m_worksAuthorID)) {
        m_main->removeWidget(m_works);
        // Deleted later, from the event loop, so a page whose own signal led here is not destroyed
        // in the middle of its call.
        m_works->deleteLater();
        m_works = nullptr;
    }
    if (showsWorks) {
        const AuthorReference author = *m_view->selectedAuthor();
        if (!m_works) {
            auto *works = new AuthorWorksView(m_view->appState(), author, addButtonFor(m_view, author));
            m_works = new AuthorWorksScreen(works, m_main);
            m_worksAuthorID = author.id;
            m_main->addWidget(m_works);
        } else {
            // Same author: only the button's values change, so an add does not make the works load
            // again.
            m_works->view()->setAddAuthor(addButtonFor(m_view, author));
        }
        m_main->setCurrentWidget(m_works);
    } else if (content == AuthorSearchView::Content::Searching) {
        m_main->setCurrentWidget(m_searching);
    } else if (content == AuthorSearchView::Content::Results) {
        rebuildResults();
        m_main->setCurrentWidget(m_results);
    } else {
        const bool searched = content == AuthorSearchView::Content::NoHits;
        // Rebuilt only when the kind of empty page changes. The flag starts as false, which
        // matches the prompt made in the constructor.
        if (searched != m_emptyAfterSearch) {
            m_emptyAfterSearch = searched;
            // Deleting the page also takes it out of the stack; pointers got earlier from
            // emptyPanel() end here.
            delete m_empty;
            m_empty = searched ? new ContentUnavailable(u"person.crop.circle.badge.questionmark"_s, u"没有找到作家"_s,
                                                        u"换一个关键词再试试。"_s, m_main)
                               : new ContentUnavailable(u"magnifyingglass"_s, u"输入作家姓名"_s,
                                                        u"搜索作家并查看作品。"_s, m_main);
            m_main->addWidget(m_empty);
        }
        m_main->setCurrentWidget(m_empty);
    }

    // The text is set before the row is made visible; without an error the old text stays in the
    // hidden panel.
    if (const std::optional<QString> &message = m_view->errorMessage())
        m_error->setMessage(*message);
    m_errorRow->setVisible(m_view->errorMessage().has_value());
}

void AuthorSearchWindow::rebuildResults()
{
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(22, 0, 22, 24);
    column->setSpacing(10);
    for (const DoubanAuthorSearchResult &hit : m_view->results()) {
        // Never marked as selected: the list shows only while no author is selected.
        auto *row = new AuthorSearchResultRow(hit, false, list);
        // Copies the author, because the reference to the hit ends with this pass of the loop.
        connect(row, &AuthorSearchResultRow::clicked, m_view,
                [view = m_view, author = hit.author] { view->selectAuthor(author); });
        column->addWidget(row);
    }
    // Keeps a short list at the top instead of spreading its rows over the height.
    column->addStretch(1);
    // The scroll area takes ownership of the new list and deletes the one before it, with its
    // rows.
    m_results->setWidget(list);
}

// ---- AuthorSearchWindowController -------------------------------------------------------

AuthorSearchWindowController::~AuthorSearchWindowController()
{
    // The pointer is null if the window has already closed, and deleting null does nothing.
    delete m_window;
}

void AuthorSearchWindowController::show(const QString &initialQuery, AppState *appState)
{
    // The query and the state are used only for a new window; an open one ignores both and just
    // comes to the front.
    if (!m_window) {
        m_window = new AuthorSearchWindow(appState, initialQuery);
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = m_window->frameGeometry();
            // Centres within the area free of task bars and docks: a 980x720 frame in 1920x1040
            // from the origin lands at (470, 160).
            frame.moveCenter(screen->availableGeometry().center());
            m_window->move(frame.topLeft());
        }
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
