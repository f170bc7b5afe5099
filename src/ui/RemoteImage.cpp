/*
 * Puts the phases of a RemoteImageModel on screen. Show, hide and resize events give the model its
 * active flag and target size; its phaseChanged comes back to refresh(), which swaps the builder's
 * widget or toggles the skeleton when the visible phase differs from the last one shown. Without a
 * builder, paintEvent() draws the picture or the failure symbol.
 */
#include "ui/RemoteImage.h"

#include "ui/ImageSkeleton.h"
#include "ui/RemoteImageModel.h"
#include "ui/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

RemoteImage::RemoteImage(const QString &source, QWidget *parent)
    : QWidget(parent), m_model(new RemoteImageModel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_skeleton = new ImageSkeleton(0, this);
    layout->addWidget(m_skeleton);
    m_model->setSource(source);
    connect(m_model, &RemoteImageModel::phaseChanged, this, &RemoteImage::refresh);
    refresh();
}

RemoteImage::~RemoteImage() = default;

QString RemoteImage::source() const
{
    return m_model->source();
}

void RemoteImage::setSource(const QString &source)
{
    m_model->setSource(source);
    refresh(); // a cached picture of the new source shows at once
}

void RemoteImage::setContentBuilder(ContentBuilder builder)
{
    m_builder = std::move(builder);
    // Forces refresh() to run the new builder even when the phase is unchanged.
    m_builtOnce = false;
    refresh();
}

void RemoteImage::setScaling(Scaling scaling)
{
    m_scaling = scaling;
    update();
}

void RemoteImage::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    m_skeleton->setCornerRadius(radius);
    update();
}

void RemoteImage::setDecodesOriginal(bool original)
{
    m_original = original;
    updateTarget();
}

ImagePhase RemoteImage::visiblePhase() const
{
    return m_model->visiblePhase();
}

void RemoteImage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The target goes in first, because activation starts the load with the target the model has
    // then.
    updateTarget();
    m_model->setActive(true);
}

void RemoteImage::hideEvent(QHideEvent *event)
{
    m_model->setActive(false);
    QWidget::hideEvent(event);
}

void RemoteImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateTarget();
}

void RemoteImage::updateTarget()
{
    if (m_original) {
        m_model->setTargetSize({});
        return;
    }
    // Before layout the size can be empty, which would read as a request for the original; the
    // earlier target stays.
    if (size().isEmpty())
        return;
    // A 120 by 160 widget at a pixel ratio of 1.5 asks for 180 by 240.
    m_model->setTargetSize((QSizeF(size()) * devicePixelRatioF()).toSize());
}

void RemoteImage::refresh()
{
    const ImagePhase phase = visiblePhase();
    const qint64 imageKey = phase.isSuccess() ? phase.image.cacheKey() : 0;
    const bool changed = !m_builtOnce || phase.state != m_shownState || imageKey != m_shownImage;
    m_shownState = phase.state;
    m_shownImage = imageKey;
    if (!changed)
        return;
    m_builtOnce = true;

    if (m_builder) {
        m_skeleton->hide();
        if (m_content) {
            // Out of sight at once: the content may be what is calling us, so it is
            // deleted later, and a deferred delete can wait for the next event loop.
            m_content->hide();
            layout()->removeWidget(m_content);
            m_content->deleteLater();
        }
        m_content = m_builder(phase, this);
        if (m_content) {
            layout()->addWidget(m_content);
            m_content->show();
        }
    } else {
        m_skeleton->setVisible(phase.isEmpty());
    }
    update();
    Q_EMIT visiblePhaseChanged();
}

void RemoteImage::paintEvent(QPaintEvent *)
{
    if (m_builder)
        return;
    const ImagePhase phase = visiblePhase();
    if (phase.isEmpty())
        return; // the skeleton child draws

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.setClipPath(clip);

    if (phase.isFailure()) {
        QColor fill = palette().color(QPalette::PlaceholderText);
        fill.setAlphaF(0.12f);
        painter.fillPath(clip, fill);
        // Half the shorter side, at most 24: a 40 by 30 widget gets a 15 pixel symbol.
        const int side = std::min(24, std::min(width(), height()) / 2);
        const QPixmap symbol = Symbols::pixmap(QStringLiteral("photo"), side, palette().color(QPalette::PlaceholderText),
                                               devicePixelRatioF());
        painter.drawPixmap(QRect(QPoint(0, 0), QSize(side, side)).translated((width() - side) / 2, (height() - side) / 2),
                           symbol);
        return;
    }

    const QSizeF imageSize = phase.image.size();
    // For a 400 by 300 picture in 120 by 160, Fill gives about 213 by 160 and the clip cuts some
    // 47 pixels off each side; Fit gives 120 by 90 with 35 free above and below.
    QSizeF drawn = imageSize.scaled(size(), m_scaling == Scaling::Fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
    painter.drawImage(target, phase.image);
}
