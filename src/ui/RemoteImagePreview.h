#pragma once

#include "ui/PreviewZoom.h"
#include "ui/RemoteImage.h"

#include <QDialog>
#include <QPointer>

class QToolButton;
class QVariantAnimation;
class SheetCloseButton;

// The picture of a zoomable preview: fits the picture in its area, scales it around
// the centre and moves it by the zoom state's offset. Ctrl + wheel and the touchpad's
// pinch zoom, a drag pans while zoomed, a double click resets.
class ZoomableImageView : public QWidget {
    Q_OBJECT
public:
    explicit ZoomableImageView(QImage image, PreviewZoom *zoom, QWidget *parent = nullptr);

    // Draws the zoom state's current values, easing from the drawn ones over `ms`.
    void animateTo(int ms);
    void syncNow();

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QImage m_image;
    PreviewZoom *m_zoom;
    double m_drawnScale = 1;
    QPointF m_drawnOffset;
    QVariantAnimation *m_animation;
    double m_pinch = 1;
    QPoint m_pressPos;
    bool m_pressed = false;
    bool m_dragging = false;
};

// The preview sheet: the picture on the window background with zoom buttons below
// and a close button in the top trailing corner (Escape closes too).
class RemoteImagePreview : public QDialog {
    Q_OBJECT
public:
    explicit RemoteImagePreview(const QString &source, QWidget *parent = nullptr);

    PreviewZoom &zoom() { return m_zoom; }
    RemoteImage *image() const { return m_image; }
    QToolButton *zoomOutButton() const { return m_zoomOut; }
    QToolButton *actualSizeButton() const { return m_actualSize; }
    QToolButton *zoomInButton() const { return m_zoomIn; }
    SheetCloseButton *closeButton() const { return m_close; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildContent(const ImagePhase &phase, QWidget *parent);
    void zoomChanged(int ms);

    PreviewZoom m_zoom;
    RemoteImage *m_image;
    QPointer<ZoomableImageView> m_view;
    QToolButton *m_zoomOut;
    QToolButton *m_actualSize;
    QToolButton *m_zoomIn;
    SheetCloseButton *m_close;
};

// A remote image that opens the preview sheet when clicked. Disabled (and opening
// nothing) when its source makes no request.
class PreviewableRemoteImage : public QWidget {
    Q_OBJECT
public:
    explicit PreviewableRemoteImage(const QString &source = QString(), QWidget *parent = nullptr);
    ~PreviewableRemoteImage() override;

    QString source() const;
    void setSource(const QString &source);
    RemoteImage *image() const { return m_image; }

    bool showsPreview() const { return m_preview != nullptr; }
    RemoteImagePreview *preview() const { return m_preview; }
    void openPreview();

Q_SIGNALS:
    void showsPreviewChanged(bool shows);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void updateEnabled();

    RemoteImage *m_image;
    QPointer<RemoteImagePreview> m_preview;
    bool m_pressed = false;
};
