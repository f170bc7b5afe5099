#pragma once

#include <QAbstractButton>

// The small round close button in a corner of sheets and windows; it closes the
// window (or dialog) it sits in, and nothing beneath it.
class SheetCloseButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SheetCloseButton(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {26, 26}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void dismiss();
};
