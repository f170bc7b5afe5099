#pragma once

#include <QPointF>

// Zoom and pan of the image preview: a pinch or Ctrl+wheel scales around the
// centre, a drag pans while zoomed in, buttons step by 0.5, a double click resets.
// Scales stay within 1..6; at scale 1 the picture is centred.
class PreviewZoom {
public:
    static constexpr double kMinScale = 1.0;
    static constexpr double kMaxScale = 6.0;
    static constexpr double kStep = 0.5;

    static double clamp(double scale);

    double scale() const { return m_scale; }
    double settledScale() const { return m_settledScale; }
    QPointF offset() const { return m_offset; }
    QPointF settledOffset() const { return m_settledOffset; }

    // A pinch in progress with total magnification `m` since it began.
    void pinchChanged(double magnification);
    void pinchEnded();
    // A drag in progress with total translation `t` since it began.
    void dragChanged(QPointF translation);
    void dragEnded();

    void zoomOut(); // "缩小"
    void zoomIn();  // "放大"
    void setScale(double scale);
    void resetTransform(); // "实际大小" and double click

private:
    double m_scale = 1.0;
    double m_settledScale = 1.0;
    QPointF m_offset;
    QPointF m_settledOffset;
};
