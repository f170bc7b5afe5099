/*
 * Keeps a live and a settled copy of scale and offset. Gesture updates carry totals since the
 * gesture began, so they are applied to the settled copy, which moves only when the gesture ends.
 */
#include "ui/PreviewZoom.h"

#include <algorithm>

double PreviewZoom::clamp(double scale)
{
    return std::min(kMaxScale, std::max(kMinScale, scale));
}

void PreviewZoom::pinchChanged(double magnification)
{
    m_scale = clamp(magnification * m_settledScale);
    // The exact comparison holds because clamp() returns kMinScale itself at the lower end.
    if (m_scale == 1.0)
        m_offset = {};
}

void PreviewZoom::pinchEnded()
{
    m_settledScale = m_scale;
    if (m_scale == 1.0)
        m_settledOffset = {};
}

void PreviewZoom::dragChanged(QPointF translation)
{
    if (m_scale > 1.0)
        m_offset = m_settledOffset + translation;
}

void PreviewZoom::dragEnded()
{
    m_settledOffset = m_offset;
}

void PreviewZoom::zoomOut()
{
    setScale(clamp(m_scale - kStep));
}

void PreviewZoom::zoomIn()
{
    setScale(clamp(m_scale + kStep));
}

void PreviewZoom::setScale(double scale)
{
    m_scale = scale;
    m_settledScale = scale;
    if (scale == 1.0) {
        m_offset = {};
        m_settledOffset = {};
    }
}

void PreviewZoom::resetTransform()
{
    m_scale = 1.0;
    m_settledScale = 1.0;
    m_offset = {};
    m_settledOffset = {};
}
