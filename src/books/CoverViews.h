#pragma once

#include "ui/Controls.h"

#include <QImage>
#include <QPushButton>
#include <QWidget>

class QLabel;

// A picture in a rounded frame, fitted or filled.
class CoverPicture : public QWidget {
    Q_OBJECT
public:
    CoverPicture(QImage image, bool fill, qreal radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    bool m_fill;
    qreal m_radius;
};

// The empty cover: a faint fill with the closed-book symbol and an optional message.
class CoverPlaceholder : public QWidget {
    Q_OBJECT
public:
    CoverPlaceholder(const QString &message, qreal radius, qreal opacity, QWidget *parent = nullptr);
    QString message() const { return m_message; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_message;
    qreal m_radius;
    qreal m_opacity;
};

// The sheet's prominent button: the accent colour as its fill, read from AppTheme
// whenever the palette changes.
class ProminentButton : public DialogButton {
    Q_OBJECT
public:
    ProminentButton(const QIcon &icon, const QString &text, QWidget *parent = nullptr);
};

// A one-pixel line in AppTheme.border.
class ThemedLine : public QWidget {
    Q_OBJECT
public:
    explicit ThemedLine(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
