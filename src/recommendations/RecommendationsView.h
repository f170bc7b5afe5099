#pragma once

#include "core/Cancellation.h"
#include "recommendations/DoubanHomeSnapshot.h"
#include "ui/PageStates.h"
#include "ui/PageToolbar.h"
#include "ui/RemoteImage.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class AppState;
class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class RecommendationCard;
class RecommendationsStore;
#include "ui/TextPopover.h"

// The picture of an entry as the page draws it: the window background, with the
// picture fitted (or filling, cut by the frame) once loaded, the "photo" symbol when
// it failed and the shimmer placeholder while it loads.
namespace RecommendationImage {
RemoteImage *make(const std::optional<QString> &source, bool fit, qreal cornerRadius, QWidget *parent = nullptr);
RemoteImage::ContentBuilder builder(bool fit, qreal cornerRadius);
} // namespace RecommendationImage

// The page "读书推荐": the three sections of the Douban book home page that the
// recommendations store holds, as cards that open a Douban book window or the in-app
// browser. It asks the store to load each time it is shown and cancels that (and its
// refresh) when it is hidden or destroyed; the store runs the work. Its title block
// and refresh button go into the window's toolbar.
class RecommendationsView : public QWidget, public PageToolbar {
    Q_OBJECT
public:
    static constexpr int kShortBookCount = 10;
    static constexpr qreal kRefreshingOpacity = RefreshVeil::kOpacity;

    enum class MainContent { Loading, Failure, Sections };

    RecommendationsView(AppState *appState, RecommendationsStore *store, QWidget *parent = nullptr);
    ~RecommendationsView() override;

    // The title block at the leading end and the refresh button at the trailing end of
    // one toolbar row; the toolbar owns the row while it is placed and deletes it with
    // its item, so these are null once it is gone.
    QList<QWidget *> toolbarWidgets() override;
    QWidget *titleBlock() const { return m_titleBlock; }
    QAbstractButton *refreshButton() const { return m_refreshButton; }

    void refresh();

    // What the page shows, for tests and the accessibility tree.
    MainContent mainContent() const;
    QList<RecommendationCard *> bookCards() const { return m_bookCards; }
    QList<RecommendationCard *> activityCards() const { return m_activityCards; }
    QList<RecommendationCard *> articleCards() const { return m_articleCards; }
    QAbstractButton *showMoreButton() const { return m_showMore; }
    QStringList noticeTexts() const;
    // The line shown in place of an empty section ("暂无内容", ...), by section title.
    QString emptySectionText(const QString &sectionTitle) const;
    QString failureDescription() const;
    QAbstractButton *reloadButton() const { return m_reloadButton; }
    QAbstractButton *openDoubanButton() const { return m_openDoubanButton; }
    QWidget *refreshingPanel() const { return m_veil->card(); }
    qreal contentOpacityTarget() const;
    QAbstractButton *updateTimeButton() const { return m_updateTimeButton; }
    bool showsUpdateTime() const { return m_updateTimeButton && m_updateTimeButton->showsTime(); }
    TextPopover *updateTimePopover() const { return m_updateTimeButton ? m_updateTimeButton->popover() : nullptr; }
    static QString updateTimeText(const QDateTime &fetchedAt);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *makeToolbarItems();
    QWidget *makeLoadingPanel();
    ContentUnavailable *makeFailurePanel();
    void updateState();
    void rebuildSections();
    // `cards`: the body is a grid or column of cards (their outlines line up with the
    // header), else a line of text.
    QWidget *makeSection(const QString &title, const QString &symbol, QWidget *body, bool cards);
    QWidget *makeBookGrid(const QList<DoubanHomeItem> &items);
    QWidget *makeActivityGrid(const QList<DoubanHomeItem> &items);
    QWidget *makeArticleColumn(const QList<DoubanHomeItem> &items);
    QWidget *makeNotice(const QString &text);
    void applyColors();

    QPointer<AppState> m_appState;
    QPointer<RecommendationsStore> m_store;
    CancellationToken m_appearance;
    CancellationToken m_refresh;
    bool m_showsAllBooks = false;

    PageToolbarRow m_toolbarItems;
    QPointer<QWidget> m_titleBlock;
    QPointer<QLabel> m_title;
    QPointer<UpdateTimeButton> m_updateTimeButton;
    QPointer<QAbstractButton> m_refreshButton;
    QStackedWidget *m_main = nullptr;
    QWidget *m_loadingPanel = nullptr;
    ContentUnavailable *m_failurePanel = nullptr;
    QAbstractButton *m_reloadButton = nullptr;
    QAbstractButton *m_openDoubanButton = nullptr;
    QScrollArea *m_scroll = nullptr;
    RefreshVeil *m_veil = nullptr;

    QList<RecommendationCard *> m_bookCards;
    QList<RecommendationCard *> m_activityCards;
    QList<RecommendationCard *> m_articleCards;
    QAbstractButton *m_showMore = nullptr;
    QList<QLabel *> m_notices;
    QHash<QString, QLabel *> m_emptyLines;
};
