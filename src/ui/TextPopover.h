#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

// A small popover of one line of plain text over an anchor, its arrow on its bottom
// edge pointing at the anchor's centre. It lives as a child of the anchor's window,
// so it moves and hides with it; a press elsewhere in that window or Escape asks for
// it to close (dismissed), the owner decides.
class TextPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int kArrowHeight = 7;
    static constexpr int kArrowHalfWidth = 8;

    TextPopover(const QString &text, QWidget *anchor);
    ~TextPopover() override;

    QString text() const;
    // Above the anchor, kept inside the window.
    void reposition();

Q_SIGNALS:
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QPointer<QWidget> m_anchor;
    QLabel *m_label;
    int m_arrowX = 0;
};
