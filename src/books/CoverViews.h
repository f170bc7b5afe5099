#pragma once

#include <QImage>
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
