#include "ui/SheetFrame.h"

#include "ui/AppTheme.h"
#include "ui/SoftShadow.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qreal kShadowBlur = 22;
constexpr QPointF kShadowOffset{0, 6};

QColor shadowColor()
{
    return QColor(0, 0, 0, AppTheme::isDark() ? 150 : 70);
}

// Covers the window beneath a sheet and paints the sheet's shadow on it; the sheet
// itself hides the part under it. Takes no input.
class SheetShadow final : public QWidget {
public:
    SheetShadow(QWidget *sheet, QWidget *beneath) : QWidget(beneath), m_sheet(sheet)
    {
        setObjectName(u"sheetShadow"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        follow();
    }

    void follow()
    {
        QWidget *beneath = parentWidget();
        setGeometry(beneath->rect());
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_sheet || !m_sheet->isVisible())
            return;
        const QRect sheet(mapFromGlobal(m_sheet->geometry().topLeft()), m_sheet->size());
        QPainter painter(this);
        SoftShadow::paint(painter, QRectF(sheet), 0, kShadowBlur, kShadowOffset, shadowColor());
    }

private:
    QPointer<QWidget> m_sheet;
};

// Follows the sheet: its edge, and the shadow's life and place.
class SheetWatcher final : public QObject {
public:
    explicit SheetWatcher(QWidget *sheet) : QObject(sheet), m_sheet(sheet) { sheet->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_sheet) {
            switch (event->type()) {
            case QEvent::Paint:
                paintEdge();
                break;
            case QEvent::Show:
                centre();
                showShadow();
                break;
            case QEvent::Hide:
                delete m_shadow;
                break;
            case QEvent::Move:
            case QEvent::Resize:
                if (m_shadow)
                    m_shadow->update();
                break;
            default:
                break;
            }
        } else if (m_shadow && watched == m_shadow->parentWidget()) {
            if (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)
                m_shadow->follow();
            else if (event->type() == QEvent::Move)
                m_shadow->update();
        }
        return false;
    }

private:
    // Painted before the sheet's children, which keep clear of its edge.
    void paintEdge()
    {
        QPainter painter(m_sheet);
        painter.setPen(AppTheme::border());
        painter.drawRect(m_sheet->rect().adjusted(0, 0, -1, -1));
    }

    // Over the middle of the window beneath, kept on its screen. (A dialog places
    // itself by guessing the frame a window manager would add, which a sheet has not.)
    void centre()
    {
        QWidget *beneath = m_sheet->parentWidget() ? m_sheet->parentWidget()->window() : nullptr;
        if (!beneath)
            return;
        QRect place(QPoint(), m_sheet->size());
        place.moveCenter(beneath->geometry().center());
        if (const QScreen *screen = beneath->screen()) {
            const QRect room = screen->availableGeometry();
            place.moveLeft(std::clamp(place.left(), room.left(), std::max(room.left(), room.right() - place.width())));
            place.moveTop(std::clamp(place.top(), room.top(), std::max(room.top(), room.bottom() - place.height())));
        }
        m_sheet->move(place.topLeft());
    }

    void showShadow()
    {
        QWidget *beneath = m_sheet->parentWidget() ? m_sheet->parentWidget()->window() : nullptr;
        if (!beneath || m_shadow)
            return;
        m_shadow = new SheetShadow(m_sheet, beneath);
        beneath->installEventFilter(this);
        m_shadow->show();
    }

    QWidget *m_sheet;
    QPointer<SheetShadow> m_shadow;
};

} // namespace

namespace SheetFrame {

void install(QWidget *sheet)
{
    sheet->setWindowFlags(sheet->windowFlags() | Qt::Dialog | Qt::FramelessWindowHint);
    new SheetWatcher(sheet);
}

} // namespace SheetFrame
