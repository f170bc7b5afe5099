#pragma once

#include <QWidget>

class QLabel;

// The veil over the shelf while a change runs: it takes every click and drag meant
// for the page beneath and shows a progress card with the change's text.
class ShelfOperationOverlay : public QWidget {
    Q_OBJECT
public:
    explicit ShelfOperationOverlay(QWidget *parent = nullptr);

    void setMessage(const QString &message);
    QString message() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QLabel *m_label;
};
