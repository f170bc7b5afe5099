#pragma once

#include <QPointer>
#include <QWidget>

class AppNotificationHost;
class AuthorSubscribeButton;
class AuthorWorksView;
class ClampedLabel;
class ContentUnavailable;
class ErrorBanner;
class LazyCardGrid;
class LoadingPanel;
class PagePresence;
class PreviewableRemoteImage;
class QAbstractButton;
class QLabel;
class QMenu;
class QStackedWidget;
class WorksGridModel;
struct AuthorWork;

// The header of an author's works page: picture, name, number of works,
// introduction, home-page link, the subscribe button and, on the search window's
// page, the add button.
class AuthorWorksHeader : public QWidget {
    Q_OBJECT
public:
    explicit AuthorWorksHeader(AuthorWorksView *view, QWidget *parent = nullptr);

    void refresh();

    PreviewableRemoteImage *picture() const { return m_picture; }
    QString nameText() const;
    QString countText() const;
    // Empty while no introduction line shows.
    QString introText() const;
    // Null while no link shows.
    QAbstractButton *homePageButton() const;
    QAbstractButton *addButton() const { return m_add; }
    AuthorSubscribeButton *subscribeButton() const { return m_subscribe; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    AuthorWorksView *m_view;
    PreviewableRemoteImage *m_picture;
    QLabel *m_name;
    QLabel *m_count;
    ClampedLabel *m_intro;
    QAbstractButton *m_homePage;
    AuthorSubscribeButton *m_subscribe;
    QAbstractButton *m_add = nullptr;
    QString m_pictureSource;
};

// An author's works page: the states of its model (progress, failure panel, empty
// state, content), the header, the works grid with each card's menu entry, the
// footer that loads a further page each time it comes into view or asks for a
// Douban sign-in, the inline error line and the toasts of additions. It owns its
// model; on screen means the current page of its stack.
class AuthorWorksScreen : public QWidget {
    Q_OBJECT
public:
    enum class Footer { None, LoadMore, SignIn };

    explicit AuthorWorksScreen(AuthorWorksView *view, QWidget *parent = nullptr);
    ~AuthorWorksScreen() override;

    AuthorWorksView *view() const { return m_view; }

    // What the page shows, for tests and the accessibility tree.
    QWidget *currentContent() const;
    LoadingPanel *loadingPanel() const { return m_loading; }
    ContentUnavailable *failurePanel() const { return m_failure; }
    QAbstractButton *reloadButton() const { return m_reload; }
    ContentUnavailable *emptyPanel() const { return m_empty; }
    QWidget *contentView() const { return m_content; }
    AuthorWorksHeader *header() const { return m_header; }
    LazyCardGrid *grid() const { return m_grid; }
    Footer footer() const { return m_footerKind; }
    QAbstractButton *signInButton() const { return m_signIn; }
    QString signInText() const;
    // Null while no error line shows.
    ErrorBanner *errorLine() const;
    AppNotificationHost *toasts() const { return m_toasts; }

    // The menu of the work's card as it would open now (the caller owns it).
    QMenu *menuFor(const AuthorWork &work);

private:
    void update();
    void updateFooter();
    // A further page when the load-more row has come into view (anew).
    void checkFooterInView();
    void showContextMenu(const QPoint &pos);

    AuthorWorksView *m_view;
    PagePresence *m_presence;
    QStackedWidget *m_main;
    LoadingPanel *m_loading;
    ContentUnavailable *m_failure;
    QAbstractButton *m_reload;
    ContentUnavailable *m_empty;
    QWidget *m_content;
    AuthorWorksHeader *m_header;
    LazyCardGrid *m_grid;
    WorksGridModel *m_model;
    QWidget *m_footer;
    QWidget *m_loadMoreRow;
    QWidget *m_signInRow;
    QAbstractButton *m_signIn;
    ErrorBanner *m_error;
    AppNotificationHost *m_toasts;
    Footer m_footerKind = Footer::None;
    // The identity of the load-more row last seen in view; none while out of view.
    std::optional<qint64> m_footerSeen;
};
