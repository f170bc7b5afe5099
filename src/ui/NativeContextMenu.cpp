#include "ui/NativeContextMenu.h"

#include "ui/AppTheme.h"
#include "ui/OutsideText.h"
#include "ui/Symbols.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidgetAction>

namespace {

const QColor kSystemRed(0xFF, 0x3B, 0x30);

// Owned by the menu: the entries as they were when it opened.
class MenuActionTarget : public QObject {
public:
    MenuActionTarget(QList<NativeMenuEntry> entries, QWidget *content, QObject *parent)
        : QObject(parent), m_entries(std::move(entries)), m_content(content), m_guarded(content != nullptr) {}

    // The action may delete the content, and with it this menu and its entries: it
    // runs as a copy, from the event loop, once the menu's own work is done.
    void invoke(int index) const
    {
        if (index < 0 || index >= m_entries.size())
            return;
        const std::function<void()> action = m_entries.at(index).action;
        if (!action)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [action, content = m_content, guarded = m_guarded] {
                // Content gone meanwhile: its action has nothing left to act on.
                if (!guarded || content)
                    action();
            },
            Qt::QueuedConnection);
    }

private:
    QList<NativeMenuEntry> m_entries;
    QPointer<QWidget> m_content;
    bool m_guarded;
};

} // namespace

// Tells the release that chooses a row from the release of the click that opened the
// menu: a menu opens under the pointer on the press, so that release lands on a row
// too. A release chooses when its press was on the same row, or when the pointer has
// travelled through the open menu and the first moment after opening has passed.
class MenuGesture : public QObject {
public:
    static constexpr qint64 kFirstMomentMs = 250;

    explicit MenuGesture(QMenu *menu) : QObject(menu) { menu->installEventFilter(this); }
    void watch(QWidget *row) { row->installEventFilter(this); }

    static const MenuGesture *of(const QMenu *menu)
    {
        if (!menu)
            return nullptr;
        // No meta-object of its own: found by its C++ type.
        for (const QObject *child : menu->children()) {
            if (const auto *gesture = dynamic_cast<const MenuGesture *>(child))
                return gesture;
        }
        return nullptr;
    }

    bool choosesOnRelease(const QObject *row) const
    {
        if (m_pressed == row)
            return true;
        return m_travelled && m_shown.isValid() && m_shown.elapsed() >= kFirstMomentMs;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            if (watched == parent()) {
                m_shown.start();
                m_origin.reset();
                m_travelled = false;
                m_pressed = nullptr;
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            m_pressed = watched;
            note(static_cast<QMouseEvent *>(event)->globalPosition());
            break;
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            note(static_cast<QMouseEvent *>(event)->globalPosition());
            break;
        default:
            break;
        }
        return false;
    }

private:
    // The first pointer position the open menu sees is where it opened.
    void note(QPointF global)
    {
        if (!m_origin) {
            m_origin = global;
            return;
        }
        if ((global - *m_origin).manhattanLength() >= QApplication::startDragDistance())
            m_travelled = true;
    }

    QElapsedTimer m_shown;
    std::optional<QPointF> m_origin;
    bool m_travelled = false;
    const QObject *m_pressed = nullptr;
};

// ---- ThemedMenuItemView ----

ThemedMenuItemView::ThemedMenuItemView(const QString &title, const QString &systemImage, bool isDestructive,
                                       QWidget *parent)
    : QWidget(parent), m_title(title), m_systemImage(systemImage), m_destructive(isDestructive)
{
    setMinimumSize(210, 30);
    setMaximumWidth(210);
    setMouseTracking(true);
    setAccessibleName(title);
    QFont menuFont = font();
    menuFont.setPixelSize(14);
    setFont(menuFont);
}

void ThemedMenuItemView::setMenuAction(QAction *action, QMenu *menu)
{
    m_action = action;
    m_menu = menu;
    if (menu)
        connect(menu, &QMenu::hovered, this, [this] { update(); });
}

bool ThemedMenuItemView::isHighlighted() const
{
    return m_hovered || (m_menu && m_action && m_menu->activeAction() == m_action);
}

QColor ThemedMenuItemView::foreground() const
{
    if (!isEnabled())
        return palette().color(QPalette::Disabled, QPalette::WindowText);
    return m_destructive ? kSystemRed : palette().color(QPalette::WindowText);
}

QString ThemedMenuItemView::visibleTitle() const
{
    return QFontMetrics(font()).elidedText(m_title, Qt::ElideRight, std::max(0, width() - 42 - 8));
}

void ThemedMenuItemView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isHighlighted()) {
        QColor highlight = palette().color(QPalette::WindowText);
        highlight.setAlphaF(AppTheme::isDark() ? 0.13f : 0.08f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 7, 7);
        painter.fillPath(shape, highlight);
    }
    const QColor color = foreground();
    // A missing symbol leaves its space empty; the label keeps its place.
    const QPixmap icon = Symbols::pixmap(m_systemImage, 18, color, devicePixelRatioF());
    if (!icon.isNull())
        painter.drawPixmap(14, (height() - 18) / 2, icon);
    painter.setPen(color);
    painter.drawText(QRect(42, 0, std::max(0, width() - 42 - 8), height()), Qt::AlignLeft | Qt::AlignVCenter,
                     visibleTitle());
}

void ThemedMenuItemView::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    if (m_menu && m_action)
        m_menu->setActiveAction(m_action);
    update();
    QWidget::enterEvent(event);
}

void ThemedMenuItemView::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void ThemedMenuItemView::mousePressEvent(QMouseEvent *event)
{
    // The row takes its own press: the menu then never acts on its release itself.
    event->accept();
}

void ThemedMenuItemView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    const MenuGesture *gesture = MenuGesture::of(m_menu);
    if (gesture && !gesture->choosesOnRelease(this))
        return;
    const QPointer<QAction> action = m_action;
    if (!action || !action->isEnabled())
        return;
    if (m_menu)
        m_menu->close();
    action->trigger();
}

// ---- NativeContextMenu ----

NativeContextMenu::NativeContextMenu(QWidget *content, QList<NativeMenuEntry> entries)
    : QObject(content), m_content(content), m_entries(std::move(entries))
{
    // The content's own context-menu request, wherever inside it the press lands;
    // an open menu is a window of its own and asks nothing of the content.
    content->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(content, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (m_content)
            popup(m_content->mapToGlobal(pos));
    });
}

NativeContextMenu::~NativeContextMenu()
{
    // The menu is no child of the content: it goes with it.
    if (m_menu) {
        m_menu->close();
        m_menu->deleteLater();
    }
}

void NativeContextMenu::setEntries(QList<NativeMenuEntry> entries)
{
    m_entries = std::move(entries);
}

void NativeContextMenu::popup(const QPoint &globalPos)
{
    if (m_menu)
        m_menu->close();
    m_menu = buildMenu(m_entries, m_content);
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    Q_EMIT menuOpened(m_menu);
    m_menu->popup(globalPos);
}

QMenu *NativeContextMenu::buildMenu(const QList<NativeMenuEntry> &entries, QWidget *content)
{
    auto *menu = new QMenu;
    auto *target = new MenuActionTarget(entries, content, menu);
    auto *gesture = new MenuGesture(menu);
    for (int i = 0; i < entries.size(); ++i) {
        const auto &entry = entries.at(i);
        if (!entry.isRow()) {
            menu->addSeparator();
            continue;
        }
        auto *action = new QWidgetAction(menu);
        action->setText(OutsideText::actionText(*entry.title));
        action->setData(i);
        action->setIcon(Symbols::icon(*entry.systemImage, entry.isDestructive ? kSystemRed : QColor()));
        auto *row = new ThemedMenuItemView(*entry.title, *entry.systemImage, entry.isDestructive, menu);
        row->setMenuAction(action, menu);
        gesture->watch(row);
        action->setEnabled(entry.isEnabled);
        row->setEnabled(entry.isEnabled);
        action->setDefaultWidget(row);
        QObject::connect(action, &QAction::triggered, target, [target, i] { target->invoke(i); });
        menu->addAction(action);
    }
    return menu;
}
