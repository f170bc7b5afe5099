/*
 * Shows a book's cover in a fixed rectangle and, separately, the shadow around it. CoverBlock
 * gives the source to a previewable remote image along with a builder that makes the widget for a
 * load phase: the picture, the placeholder or a skeleton. The host paints the shadows in its own
 * paint event, since a child widget cannot draw outside its rectangle.
 */
#include "books/BookDetailCover.h"

#include "books/CoverViews.h"
#include "ui/AppTheme.h"
#include "ui/ImageSkeleton.h"
#include "ui/RemoteImage.h"
#include "ui/RemoteImagePreview.h"
#include "ui/SoftShadow.h"
#include "ui/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// ---- cover ----------------------------------------------------------------------------

CoverFailure::CoverFailure(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(u"book.closed"_s);
}

void CoverFailure::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 16, 16);
    painter.fillPath(shape, AppTheme::withOpacity(AppTheme::text(), 0.08));
    // The symbol keeps this size whatever the cover's: in a width of 200 it starts at x = 77.
    const int side = 46;
    painter.drawPixmap(QRect((width() - side) / 2, (height() - side) / 2, side, side),
                       Symbols::pixmap(u"book.closed"_s, side, AppTheme::secondaryText(), devicePixelRatioF()));
}

CoverBlock::CoverBlock(const std::optional<QString> &source, QSize size, QWidget *parent) : QWidget(parent)
{
    setFixedSize(size);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_image = new PreviewableRemoteImage(source.value_or(QString()), this);
    m_image->setToolTip(u"点击预览图片"_s);
    m_image->image()->setCornerRadius(16);
    m_image->image()->setScaling(RemoteImage::Scaling::Fit);
    m_image->image()->setContentBuilder([](const ImagePhase &phase, QWidget *parent) -> QWidget * {
        switch (phase.state) {
        case ImagePhase::State::Success:
            return new CoverPicture(phase.image, false, 16, parent);
        case ImagePhase::State::Failure:
            return new CoverFailure(parent);
        case ImagePhase::State::Empty:
            // Leaves the switch, so the skeleton is also the fallback for a value none of the
            // cases names.
            break;
        }
        return new ImageSkeleton(16, parent);
    });
    layout->addWidget(m_image);
}

void CoverBlock::paintShadows(QPainter &painter, QWidget *host)
{
    const QColor shadow(0, 0, 0, qRound(0.14 * 255));
    // The search goes through nested children too, so a cover deep inside a page's blocks is
    // found.
    for (CoverBlock *block : host->findChildren<CoverBlock *>()) {
        // Asks about visibility relative to the host, so a block hidden by itself or by a parent
        // in between casts no shadow.
        if (!block->isVisibleTo(host))
            continue;
        const QRect shape(block->mapTo(host, QPoint(0, 0)), block->size());
        SoftShadow::paint(painter, shape, 16, 18, QPointF(0, 8), shadow);
    }
}
