#pragma once

#include "backend/ShelfRecords.h"
#include "ui/NativeContextMenu.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class CardGridMotion;
class ErrorBanner;
class LazyCardGrid;
class QLabel;
class QMessageBox;
class QMimeData;
class ShelfBookListModel;
class ShelfNameDialog;
class ShelfOperationOverlay;
class ShelfStore;

// A round button of the group sheet's header: the symbol only, its title spoken.
class ShelfGroupHeaderButton : public QAbstractButton {
    Q_OBJECT
public:
    ShelfGroupHeaderButton(const QString &title, const QString &systemImage, bool isDestructive,
                           std::function<void()> action, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString systemImage() const { return m_systemImage; }
    bool isDestructive() const { return m_destructive; }
    QSize sizeHint() const override { return {40, 30}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QString m_systemImage;
    bool m_destructive;
};

// The sheet of one book group: its name with rename, dissolve and close, and its books
// as cards. It changes nothing itself: every change goes through the callbacks to the
// shelf, which runs it as its one pending change and hands the sheet fresh values
// after its reload. It follows the shelf's pending change (content disabled, the
// progress veil) and its error text (shown with "关闭" once no change runs).
class ShelfGroupSheet : public QDialog {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const UserBook &)> onUngroup;
        std::function<void(const UserBook &)> onDeleteBook;
        std::function<void(const UserBook &)> onToggleRead;
        std::function<void(const UserBook &)> onStartReading;
        std::function<void(const QString &)> onRename;
        std::function<void()> onDelete;
        // Opens the detail sheet of a book over this one.
        std::function<void(const UserBook &)> onOpenBook;
    };

    ShelfGroupSheet(ShelfStore *store, ShelfGroup group, QList<UserBook> books, Callbacks callbacks,
                    QWidget *parent = nullptr);
    ~ShelfGroupSheet() override;

    void setGroup(const ShelfGroup &group);
    void setBooks(const QList<UserBook> &books);
    const ShelfGroup &group() const { return m_group; }
    const QList<UserBook> &books() const { return m_books; }

    QList<NativeMenuEntry> bookMenuEntries(const UserBook &book);
    // The drag item of a book card: the text "book:" and the id.
    static QMimeData *bookMimeData(const UserBook &book);

    LazyCardGrid *grid() const { return m_grid; }
    // The cards' eased hover and loading sweeps.
    CardGridMotion *motion() const { return m_motion; }
    QWidget *content() const { return m_content; }
    QLabel *titleLabel() const { return m_title; }
    QList<ShelfGroupHeaderButton *> headerButtons() const { return m_headerButtons; }
    ErrorBanner *errorLine() const { return m_errorLine; }
    ShelfOperationOverlay *operationOverlay() const { return m_overlay; }
    ShelfNameDialog *renameDialog() const { return m_rename; }
    QMessageBox *confirmation() const { return m_confirmation; }

    QSize minimumSizeHint() const override { return {670, 490}; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void followMutation();
    void followError();
    void openRename();
    void confirmDissolve();
    void confirmDeleteBook(const UserBook &book);
    void startDragOut(const UserBook &book);

    ShelfStore *m_store;
    ShelfGroup m_group;
    QList<UserBook> m_books;
    Callbacks m_callbacks;
    ShelfBookListModel *m_model;
    QWidget *m_content;
    QLabel *m_title;
    QList<ShelfGroupHeaderButton *> m_headerButtons;
    LazyCardGrid *m_grid;
    CardGridMotion *m_motion;
    ErrorBanner *m_errorLine;
    ShelfOperationOverlay *m_overlay;
    QPointer<ShelfNameDialog> m_rename;
    QPointer<QMessageBox> m_confirmation;
    std::optional<QPoint> m_pressAt;
};
