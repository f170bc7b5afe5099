#include "app/ContentView.h"
#include "ui/Labels.h"

#include "app/MainWindow.h"
#include "app/NavigationStack.h"
#include "app/PlaceholderPage.h"
#include "app/SettingsView.h"
#include "app/ShellAlerts.h"
#include "app/ShellStyle.h"
#include "app/UserAvatar.h"
#include "ui/MacSplitView.h"
#include "ui/Symbols.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidgetAction>

using Destination = AppState::Destination;

namespace {

constexpr char kPrimaryActionItem[] = "primaryActionItem";

} // namespace

// ---- destinations ----------------------------------------------------------------------

QList<SidebarItem> allSidebarItems()
{
    return {
        {Destination::Recommendations, QStringLiteral("读书推荐"), QStringLiteral("sparkles")},
        {Destination::Shelf, QStringLiteral("我的藏书"), QStringLiteral("books.vertical.fill")},
        {Destination::Authors, QStringLiteral("作家收藏"), QStringLiteral("person.2.fill")},
        {Destination::Subscriptions, QStringLiteral("订阅动态"), QStringLiteral("bell.badge")},
        {Destination::Category, QStringLiteral("藏书分类"), QStringLiteral("square.grid.2x2.fill")},
        {Destination::Statistics, QStringLiteral("藏书统计"), QStringLiteral("chart.bar.fill")},
        {Destination::Settings, QStringLiteral("设置"), QStringLiteral("gearshape.fill")},
    };
}

QList<SidebarItem> sidebarItems()
{
    QList<SidebarItem> result;
    for (const SidebarItem &item : allSidebarItems()) {
        if (item.destination != Destination::Settings)
            result.append(item);
    }
    return result;
}

SidebarItem sidebarItem(Destination destination)
{
    for (const SidebarItem &item : allSidebarItems()) {
        if (item.destination == destination)
            return item;
    }
    return allSidebarItems().first();
}

// ---- badge -----------------------------------------------------------------------------

SidebarBadge::SidebarBadge(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("unreadBadge"));
    setFont(ShellStyle::font(font(), 10, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hide();
}

QString SidebarBadge::text(int count)
{
    if (count <= 0)
        return {};
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

void SidebarBadge::setCount(int count)
{
    m_count = count;
    setVisible(count > 0);
    updateGeometry();
    update();
}

QSize SidebarBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int height = metrics.height() + 4;
    return {std::max(height, metrics.horizontalAdvance(text(m_count)) + 12), height};
}

void SidebarBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::withOpacity(AppTheme::button(), 0.12));
    painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
    painter.setPen(AppTheme::button());
    painter.drawText(area, Qt::AlignCenter, text(m_count));
}

// ---- sidebar row -----------------------------------------------------------------------

SidebarRow::SidebarRow(const SidebarItem &item, QWidget *trailing, QWidget *parent)
    : QWidget(parent), m_item(item), m_icon(new QLabel(this)), m_label(makePlainLabel(item.title, this)),
      m_trailing(trailing)
{
    setObjectName(QStringLiteral("sidebarRow_") + AppState::rawValue(item.destination));
    setAccessibleName(item.title);
    setCursor(Qt::ArrowCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(8);
    m_icon->setFixedSize(18, 18);
    m_icon->setAlignment(Qt::AlignCenter);
    row->addWidget(m_icon);
    m_label->setFont(ShellStyle::font(font(), ShellStyle::kBody + 1));
    row->addWidget(m_label, 1);
    if (trailing) {
        row->addSpacing(4);
        trailing->setParent(this);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    applyColors();
}

void SidebarRow::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    setAccessibleDescription(selected ? QStringLiteral("已选中") : QString());
    applyColors();
}

void SidebarRow::applyColors()
{
    m_icon->setPixmap(Symbols::pixmap(m_item.symbol, 16, m_selected ? AppTheme::button() : AppTheme::secondaryText(),
                                      devicePixelRatioF()));
    setLabelColor(m_label, AppTheme::text());
    update();
}

void SidebarRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void SidebarRow::paintEvent(QPaintEvent *)
{
    if (!m_selected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::withOpacity(AppTheme::secondaryText(), 0.22));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

void SidebarRow::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void SidebarRow::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        Q_EMIT clicked();
}

// ---- account button --------------------------------------------------------------------

AccountButton::AccountButton(const AuthUser &user, QWidget *parent)
    : QWidget(parent), m_name(makePlainLabel(nameText(user), this))
{
    setObjectName(QStringLiteral("accountButton"));
    setAccessibleName(nameText(user));
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(8);
    row->addWidget(makeUserAvatar(user.avatar, 28, 0.08, this));
    m_name->setFont(ShellStyle::font(font(), 13, QFont::Medium));
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    setLabelColor(m_name, AppTheme::text());
    row->addWidget(m_name, 1);
}

QString AccountButton::nameText(const AuthUser &user)
{
    return user.name.isEmpty() ? QStringLiteral("用户") : user.name;
}

QString AccountButton::shownName() const
{
    return m_name->text();
}

void AccountButton::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        setLabelColor(m_name, AppTheme::text());
}

void AccountButton::paintEvent(QPaintEvent *)
{
    if (!m_hovering)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::withOpacity(AppTheme::text(), 0.06));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

void AccountButton::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovering = true;
    update();
}

void AccountButton::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    update();
}

void AccountButton::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void AccountButton::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        Q_EMIT clicked();
}

// ---- account popover -------------------------------------------------------------------

namespace {

constexpr int kArrowHeight = 9;
constexpr int kArrowHalfWidth = 11;

// The capsule button of the popover.
class CapsuleButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::withOpacity(AppTheme::button(), isDown() ? 0.18 : 0.10));
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.setPen(AppTheme::button());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

AccountPopover::AccountPopover(const AuthUser &user, QWidget *anchor, QWidget *parent)
    : QWidget(parent), m_anchor(anchor), m_name(makePlainLabel(nameText(user), this)),
      m_id(makePlainLabel(user.providerUserId, this))
{
    setObjectName(QStringLiteral("accountPopover"));
    setFocusPolicy(Qt::StrongFocus);
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18 + kArrowHeight);
    column->setSpacing(16);
    column->addWidget(makeUserAvatar(user.avatar, 76, 0.08, this), 0, Qt::AlignHCenter);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    m_name->setFont(ShellStyle::font(font(), ShellStyle::kTitle3, QFont::Bold));
    m_name->setAlignment(Qt::AlignHCenter);
    setLabelColor(m_name, AppTheme::text());
    lines->addWidget(m_name);
    m_id->setFont(ShellStyle::font(font(), ShellStyle::kCaption + 1));
    m_id->setAlignment(Qt::AlignHCenter);
    setLabelColor(m_id, AppTheme::secondaryText());
    lines->addWidget(m_id);
    column->addLayout(lines);

    auto *logout = new CapsuleButton(QStringLiteral("退出登录"), this);
    logout->setObjectName(QStringLiteral("popoverLogout"));
    logout->setFont(ShellStyle::font(font(), 13, QFont::Medium));
    logout->setFocusPolicy(Qt::NoFocus);
    logout->setFixedHeight(QFontMetrics(logout->font()).height() + 14);
    logout->setCursor(Qt::PointingHandCursor);
    connect(logout, &QPushButton::clicked, this, &AccountPopover::logoutRequested);
    m_logout = logout;
    column->addWidget(logout);

    qApp->installEventFilter(this);
    adjustSize();
    reposition();
}

AccountPopover::~AccountPopover()
{
    qApp->removeEventFilter(this);
}

QString AccountPopover::nameText(const AuthUser &user)
{
    return user.name.isEmpty() ? QStringLiteral("豆瓣用户") : user.name;
}

QString AccountPopover::shownName() const
{
    return m_name->text();
}

QString AccountPopover::shownUserID() const
{
    return m_id->text();
}

void AccountPopover::reposition()
{
    QWidget *host = parentWidget();
    if (!m_anchor || !host)
        return;
    const QRect anchor(m_anchor->mapTo(host, QPoint(0, 0)), m_anchor->size());
    const int x = std::clamp(anchor.center().x() - kWidth / 2, 8, std::max(8, host->width() - kWidth - 8));
    const int y = std::max(0, anchor.top() - height() - 2);
    move(x, y);
    m_arrowX = std::clamp(anchor.center().x() - x, 18 + kArrowHalfWidth, kWidth - 18 - kArrowHalfWidth);
    update();
}

void AccountPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -1 - kArrowHeight);
    QPainterPath shape;
    shape.addRoundedRect(card, 12, 12);
    QPainterPath arrow;
    arrow.moveTo(m_arrowX - kArrowHalfWidth, card.bottom() - 1);
    arrow.lineTo(m_arrowX, card.bottom() + kArrowHeight);
    arrow.lineTo(m_arrowX + kArrowHalfWidth, card.bottom() - 1);
    arrow.closeSubpath();
    shape = shape.united(arrow);
    // A soft shadow, then the card.
    for (int i = 1; i <= 3; ++i) {
        painter.fillPath(shape.translated(0, i), QColor(0, 0, 0, 10));
    }
    painter.fillPath(shape, ShellStyle::cardBackground());
    painter.setPen(QPen(AppTheme::border(), 1));
    painter.drawPath(shape);
}

void AccountPopover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT dismissed();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool AccountPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
        return false;
    auto *target = static_cast<QWidget *>(watched);
    // Only presses in this window count: an alert or another window leaves it open.
    if (target->window() != window() || QApplication::activeModalWidget())
        return false;
    const QPointF global = static_cast<QMouseEvent *>(event)->globalPosition();
    const auto inside = [&](QWidget *widget) {
        return widget && QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()).contains(global.toPoint());
    };
    if (!inside(this) && !inside(m_anchor))
        Q_EMIT dismissed();
    return false;
}

// ---- content view ----------------------------------------------------------------------

namespace {

// The sidebar's surface.
class SidebarPane : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ShellStyle::sidebarBackground());
    }
};

// The account area's surface: a thin veil of the window colour and a divider on top.
class AccountArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::withOpacity(AppTheme::background(), 0.35));
        painter.fillRect(QRect(0, 0, width(), 1), AppTheme::withOpacity(AppTheme::secondaryText(), 0.35 * 0.5));
    }
};

// The detail pane's surface.
class DetailPane : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::background());
    }
};

} // namespace

ContentView::ContentView(AppState *appState, QSettings *defaults, QWidget *parent)
    : QWidget(parent), m_appState(appState), m_defaults(defaults)
{
    setObjectName(QStringLiteral("contentView"));
    auto *detail = new DetailPane;
    m_detailLayout = new QVBoxLayout(detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detail = detail;
    m_split = new MacSplitView(makeSidebar(), detail, kSidebarWidth, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_split);

    connect(m_split, &MacSplitView::sidebarCollapsedChanged, this, [this](bool collapsed) {
        m_isSidebarCollapsed = collapsed;
        updateToolbarBand();
    });
    connect(appState, &AppState::selectionChanged, this, &ContentView::updateSelection);
    connect(appState, &AppState::authUserChanged, this, [this] {
        rebuildAccountArea();
        updateSubscriptionScope();
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refreshSubscriptions();
    });

    resetDetail();
    updateSelection();
}

ContentView::~ContentView()
{
    closeAccountPopover();
    detachToolbar();
}

QWidget *ContentView::makeSidebar()
{
    auto *sidebar = new SidebarPane;
    sidebar->setObjectName(QStringLiteral("sidebar"));
    m_sidebarLayout = new QVBoxLayout(sidebar);
    m_sidebarLayout->setContentsMargins(0, 0, 0, 0);
    m_sidebarLayout->setSpacing(0);

    auto *list = new QWidget(sidebar);
    list->setObjectName(QStringLiteral("sidebarList"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(10, 12, 10, 10);
    rows->setSpacing(2);
    for (const SidebarItem &item : sidebarItems()) {
        QWidget *trailing = item.destination == Destination::Subscriptions ? makeSubscriptionBadge() : nullptr;
        auto *row = new SidebarRow(item, trailing, list);
        connect(row, &SidebarRow::clicked, this, [this, destination = item.destination] { chooseRow(destination); });
        rows->addWidget(row);
        m_rows.append(row);
    }
    rows->addStretch();
    m_sidebarLayout->addWidget(list, 1);
    rebuildAccountArea();
    return sidebar;
}

QWidget *ContentView::makeSubscriptionBadge()
{
    // The feed store's unread count drives it once the subscriptions page is built.
    return new SidebarBadge;
}

void ContentView::rebuildAccountArea()
{
    closeAccountPopover();
    if (m_accountArea) {
        m_accountArea->hide();
        m_accountArea->deleteLater();
        m_accountArea = nullptr;
        m_accountButton = nullptr;
    }
    const std::optional<AuthUser> &user = m_appState->authUser();
    if (!user)
        return;
    m_accountArea = new AccountArea;
    m_accountArea->setObjectName(QStringLiteral("accountArea"));
    auto *area = new QVBoxLayout(m_accountArea);
    area->setContentsMargins(10, 5, 10, 4);
    area->setSpacing(0);
    m_accountButton = new AccountButton(*user, m_accountArea);
    connect(m_accountButton, &AccountButton::clicked, this, &ContentView::openAccountPopover);
    area->addWidget(m_accountButton);
    m_sidebarLayout->addWidget(m_accountArea);
}

QWidget *ContentView::makePage(std::optional<Destination> destination)
{
    const Destination shown = destination.value_or(Destination::Recommendations);
    switch (shown) {
    case Destination::Settings:
        return new SettingsView(m_appState, m_defaults);
    case Destination::Recommendations:
    case Destination::Shelf:
    case Destination::Authors:
    case Destination::Subscriptions:
    case Destination::Category:
    case Destination::Statistics:
        break;
    }
    const SidebarItem item = sidebarItem(shown);
    return new PlaceholderPage(item.title, item.symbol);
}

QWidget *ContentView::currentPage() const
{
    return m_stack ? m_stack->rootPage() : nullptr;
}

SidebarRow *ContentView::row(Destination destination) const
{
    for (SidebarRow *row : m_rows) {
        if (row->destination() == destination)
            return row;
    }
    return nullptr;
}

void ContentView::chooseRow(Destination destination)
{
    m_appState->setSelection(destination);
    m_navigationResetID = QUuid::createUuid();
    resetDetail();
}

void ContentView::resetDetail()
{
    if (m_stack) {
        m_detailLayout->removeWidget(m_stack);
        m_stack->hide();
        m_stack->deleteLater();
    }
    m_stack = new NavigationStack(makePage(m_appState->selection()), m_detail);
    m_detailLayout->addWidget(m_stack);
    m_stack->show();
}

void ContentView::updateSelection()
{
    const std::optional<Destination> selection = m_appState->selection();
    for (SidebarRow *row : m_rows)
        row->setSelected(selection && *selection == row->destination());
}

// ---- account ---------------------------------------------------------------------------

void ContentView::openAccountPopover()
{
    const std::optional<AuthUser> &user = m_appState->authUser();
    if (m_popover || !user || !m_accountButton)
        return;
    m_popover = new AccountPopover(*user, m_accountButton, this);
    connect(m_popover, &AccountPopover::dismissed, this, &ContentView::closeAccountPopover);
    connect(m_popover, &AccountPopover::logoutRequested, this, &ContentView::confirmLogout);
    m_popover->show();
    m_popover->raise();
    m_popover->reposition();
    m_popover->setFocus();
}

void ContentView::closeAccountPopover()
{
    if (!m_popover)
        return;
    AccountPopover *popover = m_popover;
    m_popover = nullptr;
    popover->hide();
    popover->deleteLater();
}

void ContentView::confirmLogout()
{
    if (m_logoutConfirmation)
        return;
    QPointer<ContentView> self(this);
    QPointer<AppState> state(m_appState);
    m_logoutConfirmation = presentConfirmation(
        this, QStringLiteral("退出登录？"), QStringLiteral("退出后可以重新登录。"), QStringLiteral("退出"),
        [self, state] {
            if (self)
                self->closeAccountPopover();
            if (state)
                state->logout();
        },
        [self] {
            if (self)
                self->m_logoutConfirmation = nullptr;
        });
}

// ---- subscriptions ---------------------------------------------------------------------

QString ContentView::subscriptionScopeKey() const
{
    return m_appState->apiBaseURL() + QLatin1Char('\n') + m_appState->userID();
}

void ContentView::updateSubscriptionScope()
{
    const QString key = subscriptionScopeKey();
    if (m_scopeKey == key)
        return;
    m_scopeKey = key;
    // Read again rather than taken from the key.
    m_appState->subscriptionStore()->configure(m_appState->apiBaseURL(), m_appState->userID());
    refreshSubscriptions();
}

void ContentView::refreshSubscriptions()
{
    Q_EMIT subscriptionsRefreshRequested();
    m_appState->subscriptionStore()->synchronizeSubscriptions();
}

// ---- toolbar ---------------------------------------------------------------------------

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    attachToolbar();
    updateSubscriptionScope();
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_popover)
        m_popover->reposition();
}

void ContentView::attachToolbar()
{
    QToolBar *toolbar = MainWindow::toolbarFor(this);
    if (!toolbar || toolbar == m_toolbar)
        return;
    detachToolbar();
    m_toolbar = toolbar;
    // The window's one toolbar item of its own: nothing to see, it only keeps the
    // toolbar in place for the sidebar toggle.
    bool hasPrimary = false;
    for (QAction *action : toolbar->actions())
        hasPrimary = hasPrimary || action->objectName() == QLatin1String(kPrimaryActionItem);
    if (!hasPrimary) {
        auto *item = new QWidgetAction(toolbar);
        item->setObjectName(QString::fromLatin1(kPrimaryActionItem));
        auto *empty = new QWidget(toolbar);
        empty->setFixedSize(0, 0);
        item->setDefaultWidget(empty);
        toolbar->addAction(item);
    }
    m_split->installToolbarItems(toolbar);
    updateToolbarBand();
}

void ContentView::detachToolbar()
{
    if (!m_toolbar)
        return;
    QToolBar *toolbar = m_toolbar;
    m_toolbar = nullptr;
    toolbar->removeEventFilter(m_split);
    // The items the split view and this view placed go with the content.
    for (QAction *action : toolbar->actions()) {
        const QString name = action->objectName();
        if (action->parent() == toolbar
            && (name == SidebarToolbar::kFlexibleSpace || name == SidebarToolbar::kTrackingSeparator
                || name == QLatin1String(kPrimaryActionItem))) {
            toolbar->removeAction(action);
            action->deleteLater();
        }
    }
    toolbar->removeAction(m_split->toggleSidebarAction());
    if (auto *main = qobject_cast<MainToolBar *>(toolbar))
        main->setSidebarBand(0);
}

void ContentView::updateToolbarBand()
{
    if (auto *main = qobject_cast<MainToolBar *>(m_toolbar.data()))
        main->setSidebarBand(m_isSidebarCollapsed ? 0 : kSidebarWidth);
}
