#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

class PreviewableRemoteImage;
class QPainter;

// A book's cover at an exact size: the picture fitted, the closed-book placeholder
// when it fails (or there is none), a shimmer while it loads; clipped to a radius of
// 16. A click opens the zoomable preview. Its shadow reaches beyond the block, so the
// widget that holds it paints it (paintShadows).
class CoverBlock : public QWidget {
    Q_OBJECT
public:
    CoverBlock(const std::optional<QString> &source, QSize size, QWidget *parent = nullptr);

    PreviewableRemoteImage *image() const { return m_image; }

    // Paints the shadows of the visible cover blocks inside `host`, in its coordinates.
    static void paintShadows(QPainter &painter, QWidget *host);

private:
    PreviewableRemoteImage *m_image;
};

// The closed-book placeholder of a cover.
class CoverFailure : public QWidget {
    Q_OBJECT
public:
    explicit CoverFailure(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
