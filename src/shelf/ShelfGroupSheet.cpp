#include "shelf/ShelfGroupSheet.h"

#include "shelf/ShelfCards.h"
#include "shelf/ShelfNameDialog.h"
#include "shelf/ShelfOperationOverlay.h"
#include "shelf/ShelfStore.h"
#include "ui/AppTheme.h"
#include "ui/CardGridMotion.h"
#include "ui/Confirmation.h"
#include "ui/Labels.h"
#include "ui/LazyCardGrid.h"
#include "ui/SoftShadow.h"
#include "ui/StatusBanner.h"
#include "ui/Symbols.h"
#include "ui/SheetFrame.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

// The group's books for the sheet's grid.
class ShelfBookListModel : public QAbstractListModel {
public:
    static constexpr int IdRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    void setBooks(const QList<UserBook> &books)
    {
        beginResetModel();
        m_books = books;
        endResetModel();
    }
    const UserBook &bookAt(int row) const { return m_books.at(row); }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_books.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_books.size())
            return {};
        const UserBook &book = m_books.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return book.title;
        case Qt::AccessibleDescriptionRole:
            return ShelfCards::bookAccessibleHint(false, false);
        case IdRole:
            return book.id;
        default:
            return {};
        }
    }

private:
    QList<UserBook> m_books;
};

namespace {

class SheetBookDelegate : public CardGridDelegate {
public:
    SheetBookDelegate(LazyCardGrid *grid, const ShelfBookListModel *model) : CardGridDelegate(grid), m_model(model) {}

    // The eased hover (lift, border and shadow) and the loading sweep; without one,
    // both change at once.
    void setMotion(CardGridMotion *motion) { m_motion = motion; }

protected:
    // Columns widen to share the width; the card keeps its size in the middle of one.
    static QRectF frameIn(const QRect &cell)
    {
        QRectF frame(QPointF(0, 0), ShelfCards::kCardSize);
        frame.moveCenter(QRectF(cell).center());
        frame.moveTop(cell.top());
        return frame;
    }
    qreal hoverOf(const Card &card, const QModelIndex &index) const
    {
        return m_motion ? m_motion->hover(index) : (card.hovered ? 1.0 : 0.0);
    }
    void paintShadow(QPainter &painter, const Card &card, const QModelIndex &index) const override
    {
        ShelfCards::paintCardShadow(painter, frameIn(card.rect), hoverOf(card, index));
    }
    void paintCard(QPainter &painter, const Card &card, const QModelIndex &index) const override
    {
        const UserBook &book = m_model->bookAt(index.row());
        const QRectF frame = frameIn(card.rect);
        const ShelfCards::CoverLookup covers = [&](int slot, const QString &source, QSizeF size) {
            return cover(card, index, slot, source, size);
        };
        ShelfCards::BookCardState state{false, false, hoverOf(card, index)};
        // A loading cover sweeps: this card is drawn again on the next frame.
        if (m_motion && covers(0, book.cover.value_or(QString()), QSizeF(170, 220)).isEmpty()) {
            state.sweep = m_motion->sweepOffset();
            m_motion->wantsSweep(index);
        }
        ShelfCards::paintBookCard(painter, ShelfCards::CardTheme::current(), frame, book, state, covers);
    }

private:
    const ShelfBookListModel *m_model;
    CardGridMotion *m_motion = nullptr;
};

// The group's name on one line: a name wider than the room is cut with "…"; the
// whole name is spoken.
class SheetTitle : public QLabel {
public:
    explicit SheetTitle(QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        // The row gives the title what the buttons leave; a long name never widens it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(0);
    }
    void setName(const QString &name)
    {
        m_name = name;
        setAccessibleName(name);
        showElided();
    }
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        showElided();
    }
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            showElided();
    }

private:
    void showElided()
    {
        QString line = m_name;
        line.replace(u'\n', u' ');
        line.replace(QChar::LineSeparator, u' ');
        setText(fontMetrics().elidedText(line, Qt::ElideRight, std::max(0, contentsRect().width())));
    }

    QString m_name;
};

} // namespace

ShelfGroupHeaderButton::ShelfGroupHeaderButton(const QString &title, const QString &systemImage, bool isDestructive,
                                               std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_title(title), m_systemImage(systemImage), m_destructive(isDestructive)
{
    // Spoken, not shown: the button shows its symbol only.
    setAccessibleName(title);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void ShelfGroupHeaderButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = capsule.height() / 2;
    SoftShadow::paint(painter, capsule, radius, 10, QPointF(0, 3), QColor::fromRgbF(0, 0, 0, 0.07f));
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    painter.fillPath(path, palette().color(QPalette::Button));
    painter.setPen(QPen(AppTheme::withOpacity(AppTheme::border(), 0.72), 1));
    painter.drawPath(path);
    QColor color = m_destructive ? AppTheme::destructive() : AppTheme::text();
    if (!isEnabled())
        color = AppTheme::withOpacity(color, 0.4);
    const QPixmap symbol = Symbols::pixmap(m_systemImage, 16, color, devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - 16) / 2.0, (height() - 16) / 2.0), symbol);
}

ShelfGroupSheet::ShelfGroupSheet(ShelfStore *store, ShelfGroup group, QList<UserBook> books, Callbacks callbacks,
                                 QWidget *parent)
    : QDialog(parent), m_store(store), m_group(std::move(group)), m_callbacks(std::move(callbacks))
{
    setObjectName(u"shelfGroupSheet"_s);
    setWindowModality(Qt::WindowModal);
    SheetFrame::install(this);
    setMinimumSize(670, 490);
    resize(760, 560);

    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto *header = new QHBoxLayout;
    m_title = new SheetTitle(m_content);
    m_title->setFont(AppTheme::font(font(), AppTheme::kTitle2, QFont::Bold));
    setLabelColor(m_title, AppTheme::text());
    header->addWidget(m_title, 1);
    m_headerButtons = {
        new ShelfGroupHeaderButton(u"重命名书组"_s, u"pencil"_s, false, [this] { openRename(); }, m_content),
        new ShelfGroupHeaderButton(u"解散书组"_s, u"folder.badge.minus"_s, true, [this] { confirmDissolve(); },
                                   m_content),
        new ShelfGroupHeaderButton(u"关闭"_s, u"xmark"_s, false, [this] { reject(); }, m_content),
    };
    for (ShelfGroupHeaderButton *button : m_headerButtons)
        header->addWidget(button);
    column->addLayout(header);

    m_model = new ShelfBookListModel(this);
    CardGridMetrics metrics;
    metrics.columns = CardGridColumns::adaptive(190);
    metrics.margin = 8;
    m_grid = new LazyCardGrid(metrics, m_content);
    m_grid->setObjectName(u"groupSheetBooks"_s);
    m_grid->setKeyRole(ShelfBookListModel::IdRole);
    auto *delegate = new SheetBookDelegate(m_grid, m_model);
    m_grid->setItemDelegate(delegate);
    m_grid->setModel(m_model);
    // Only the looks ease here: after a change the sheet shows its new books at once.
    m_motion = new CardGridMotion(m_grid, ShelfBookListModel::IdRole, CardGridMotion::Resets::Jump);
    delegate->setMotion(m_motion);
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    m_grid->viewport()->installEventFilter(this);
    // The grid's Return is a click for pages that open on clicked(); here a click opens
    // from the release below, so Return opens the current book itself.
    m_grid->installEventFilter(this);
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        const QModelIndex index = m_grid->indexAt(point);
        if (!index.isValid())
            return;
        QMenu *menu = NativeContextMenu::buildMenu(bookMenuEntries(m_model->bookAt(index.row())), this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_grid->viewport()->mapToGlobal(point));
    });
    column->addWidget(m_grid, 1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addWidget(m_content);

    m_errorLine = new ErrorBanner(QString(), u"关闭"_s, [this] { m_store->dismissError(); }, this);
    m_errorLine->setObjectName(u"groupSheetErrorLine"_s);
    m_errorLine->hide();
    m_overlay = new ShelfOperationOverlay(this);
    m_overlay->hide();

    setGroup(m_group);
    setBooks(books);
    connect(m_store, &ShelfStore::pendingMutationChanged, this, &ShelfGroupSheet::followMutation);
    connect(m_store, &ShelfStore::pendingMutationChanged, this, &ShelfGroupSheet::followError);
    connect(m_store, &ShelfStore::errorMessageChanged, this, &ShelfGroupSheet::followError);
    followMutation();
    followError();
}

ShelfGroupSheet::~ShelfGroupSheet()
{
    if (m_rename)
        delete m_rename;
}

void ShelfGroupSheet::setGroup(const ShelfGroup &group)
{
    m_group = group;
    static_cast<SheetTitle *>(m_title)->setName(group.name);
    setWindowTitle(group.name);
}

void ShelfGroupSheet::setBooks(const QList<UserBook> &books)
{
    m_books = books;
    m_model->setBooks(books);
}

QList<NativeMenuEntry> ShelfGroupSheet::bookMenuEntries(const UserBook &book)
{
    QPointer<ShelfGroupSheet> self(this);
    const auto call = [self](auto member, const UserBook &target) {
        return [self, member, target] {
            if (self && (self->m_callbacks.*member))
                (self->m_callbacks.*member)(target);
        };
    };
    return {
        {book.isRead ? u"标记为未读"_s : u"标记为已读"_s, book.isRead ? u"circle.dashed"_s : u"checkmark.circle"_s,
         false, call(&Callbacks::onToggleRead, book)},
        {u"开始阅读"_s, u"timer"_s, false, call(&Callbacks::onStartReading, book)},
        NativeMenuEntry::separator(),
        {u"移出书组"_s, u"folder.badge.minus"_s, true, call(&Callbacks::onUngroup, book)},
        {u"移出藏书"_s, u"trash"_s, true,
         [self, book] {
             if (self)
                 self->confirmDeleteBook(book);
         }},
    };
}

QMimeData *ShelfGroupSheet::bookMimeData(const UserBook &book)
{
    auto *data = new QMimeData;
    data->setText(u"book:"_s + book.id);
    return data;
}

void ShelfGroupSheet::followMutation()
{
    const std::optional<ShelfMutation> mutation = m_store->pendingMutation();
    m_content->setEnabled(!mutation);
    if (mutation) {
        m_overlay->setMessage(progressText(*mutation));
        m_overlay->setGeometry(rect());
        m_overlay->show();
        m_overlay->raise();
    } else {
        m_overlay->hide();
    }
}

void ShelfGroupSheet::followError()
{
    // A failure set while the change still runs shows once it has ended.
    const bool shows = m_store->errorMessage() && !m_store->pendingMutation();
    if (shows)
        m_errorLine->setMessage(*m_store->errorMessage());
    m_errorLine->setVisible(shows);
    if (shows) {
        const int width = std::min(520, this->width() - 32);
        const int height = m_errorLine->sizeHint().height();
        m_errorLine->setGeometry((this->width() - width) / 2, this->height() - height - 16, width, height);
        m_errorLine->raise();
        m_overlay->raise();
    }
}

void ShelfGroupSheet::openRename()
{
    if (m_rename)
        return;
    m_rename = new ShelfNameDialog(u"重命名书组"_s, std::nullopt, m_group.name, this);
    QPointer<ShelfGroupSheet> self(this);
    m_rename->onCancel = [self] {
        if (self && self->m_rename) {
            self->m_rename->dismiss();
            self->m_rename->deleteLater();
        }
    };
    m_rename->onSave = [self](const QString &name) {
        if (!self || !self->m_rename)
            return;
        self->m_rename->dismiss();
        self->m_rename->deleteLater();
        // The unchanged name is sent too: saving always renames.
        if (self->m_callbacks.onRename)
            self->m_callbacks.onRename(name);
    };
    m_rename->open();
}

void ShelfGroupSheet::confirmDissolve()
{
    if (m_confirmation)
        return;
    QPointer<ShelfGroupSheet> self(this);
    m_confirmation = presentConfirmation(this, u"解散书组？"_s, u"书组中的书会恢复为单本藏书。"_s, u"解散书组"_s, [self] {
        if (self && self->m_callbacks.onDelete)
            self->m_callbacks.onDelete();
    });
}

void ShelfGroupSheet::confirmDeleteBook(const UserBook &book)
{
    if (m_confirmation)
        return;
    QPointer<ShelfGroupSheet> self(this);
    m_confirmation = presentConfirmation(this, u"移出藏书？"_s, u"“"_s + book.title + u"”会从藏书中删除。"_s,
                                         u"移出"_s, [self, book] {
                                             if (self && self->m_callbacks.onDeleteBook)
                                                 self->m_callbacks.onDeleteBook(book);
                                         });
}

bool ShelfGroupSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QModelIndex current = m_grid->currentIndex();
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier
            && current.isValid() && m_callbacks.onOpenBook) {
            m_callbacks.onOpenBook(m_model->bookAt(current.row()));
            return true;
        }
        return false;
    }
    if (watched != m_grid->viewport())
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            m_pressAt = mouse->position().toPoint();
        return false;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_pressAt || !(mouse->buttons() & Qt::LeftButton))
            return false;
        if ((mouse->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return false;
        const QModelIndex index = m_grid->indexAt(*m_pressAt);
        m_pressAt.reset();
        if (index.isValid())
            startDragOut(m_model->bookAt(index.row()));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !m_pressAt)
            return false;
        const QModelIndex index = m_grid->indexAt(*m_pressAt);
        m_pressAt.reset();
        if (index.isValid() && m_grid->indexAt(mouse->position().toPoint()) == index && m_callbacks.onOpenBook)
            m_callbacks.onOpenBook(m_model->bookAt(index.row()));
        return false;
    }
    default:
        return false;
    }
}

void ShelfGroupSheet::startDragOut(const UserBook &book)
{
    // The card's picture, 1.06 times its size, over a deep shadow.
    constexpr qreal kScale = 1.06;
    constexpr int kRoom = 40;
    const qreal dpr = devicePixelRatioF();
    const QSize size = (ShelfCards::kCardSize * kScale).toSize() + QSize(2 * kRoom, 2 * kRoom);
    QPixmap picture(size * dpr);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.translate(kRoom, kRoom);
        painter.scale(kScale, kScale);
        const QRectF frame(QPointF(0, 0), ShelfCards::kCardSize);
        SoftShadow::paint(painter, frame, ShelfCards::kCardRadius, 22, QPointF(0, 12), QColor::fromRgbF(0, 0, 0, 0.24f));
        QPainterPath shape;
        shape.addRoundedRect(frame, ShelfCards::kCardRadius, ShelfCards::kCardRadius);
        painter.fillPath(shape, AppTheme::background());
        ShelfCards::paintBookCard(painter, ShelfCards::CardTheme::current(), frame, book, {},
                                  [dpr](int, const QString &source, QSizeF coverSize) {
            return ShelfCards::cachedCover(source, coverSize, dpr);
        });
    }
    auto *drag = new QDrag(this);
    drag->setMimeData(bookMimeData(book));
    drag->setPixmap(picture);
    drag->setHotSpot(QPoint(kRoom, kRoom) + (QPointF(ShelfCards::kCardSize.width(), ShelfCards::kCardSize.height()) * kScale / 2).toPoint());
    drag->exec(Qt::CopyAction);
}

void ShelfGroupSheet::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    m_overlay->setGeometry(rect());
    followError();
}
