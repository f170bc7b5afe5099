/*
 * A thumbnail opens a modal preview on a left click; the preview loads the original through a
 * RemoteImage, whose content builder makes a zoomable view once there is a picture. The zoom state
 * belongs to the dialog, while the view keeps a pointer to it and the scale and offset it last
 * drew. Buttons and gestures therefore change the state first, then call syncNow() or animateTo()
 * to make the drawing follow.
 */
#include "ui/RemoteImagePreview.h"

#include "ui/ImageRequestResolver.h"
#include "ui/SheetCloseButton.h"
#include "ui/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

// ---- ZoomableImageView ----

ZoomableImageView::ZoomableImageView(QImage image, PreviewZoom *zoom, QWidget *parent)
    : QWidget(parent), m_image(std::move(image)), m_zoom(zoom), m_animation(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Starting from the current zoom lets a view built later open at a scale already chosen, for
    // instance with the buttons during loading.
    m_drawnScale = zoom->scale();
    m_drawnOffset = zoom->offset();
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // The animation only runs progress from 0 to 1; animateTo() maps it onto scale and offset.
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
}

void ZoomableImageView::syncNow()
{
    // A running animation would overwrite the values set here at its next tick.
    m_animation->stop();
    m_drawnScale = m_zoom->scale();
    m_drawnOffset = m_zoom->offset();
    update();
}

void ZoomableImageView::animateTo(int ms)
{
    m_animation->stop();
    // Drops the handler of the previous run, which captured other end points and would otherwise
    // keep writing the same two fields.
    m_animation->disconnect(this);
    // Starts from what is drawn, so a click during a run continues smoothly. If a move from 1 to
    // 1.5 has reached 1.25, the next step runs from 1.25 to 2.
    const double fromScale = m_drawnScale;
    const QPointF fromOffset = m_drawnOffset;
    const double toScale = m_zoom->scale();
    const QPointF toOffset = m_zoom->offset();
    m_animation->setDuration(ms);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [=, this](const QVariant &value) {
        const double t = value.toDouble();
        m_drawnScale = fromScale + (toScale - fromScale) * t;
        m_drawnOffset = fromOffset + (toOffset - fromOffset) * t;
        update();
    });
    m_animation->start();
}

void ZoomableImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scale 1 means fitted to the widget: a 1600 by 800 picture in 800 by 800 fits at 800 by 400,
    // and scale 1.5 draws it at 1200 by 600.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatio) * m_drawnScale;
    // The offset is in widget pixels and is not multiplied by the scale, so the picture follows
    // the pointer one to one.
    const QPointF centre = QRectF(rect()).center() + m_drawnOffset;
    painter.drawImage(QRectF(centre - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), m_image);
}

void ZoomableImageView::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        // An ignored event goes on to the parent widget, so plain scrolling is left to it.
        event->ignore();
        return;
    }
    // One notch is a small pinch that ends at once.
    const double magnification = std::pow(1.1, event->angleDelta().y() / 120.0);
    // A delta of 120 gives 1.1 and -120 about 0.91. Settling right after makes the next notch
    // build on this one: from scale 2, two notches lead to 2.2 and then 2.42.
    m_zoom->pinchChanged(magnification);
    m_zoom->pinchEnded();
    syncNow();
    event->accept();
}

bool ZoomableImageView::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            // Each zoom event carries an increment, but pinchChanged() wants the total since the
            // start, so the product begins at 1 here. Two increments of 0.1 give 1.1, then 1.21.
            m_pinch = 1;
            return true;
        case Qt::ZoomNativeGesture:
            m_pinch *= 1 + gesture->value();
            // A total within one percent of the start is not passed on, but it still accumulates,
            // so a slow pinch takes effect once it gets past that.
            if (std::abs(m_pinch - 1) >= 0.01) {
                m_zoom->pinchChanged(m_pinch);
                syncNow();
            }
            return true;
        case Qt::EndNativeGesture:
            m_zoom->pinchEnded();
            syncNow();
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

void ZoomableImageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_dragging = false;
        // Stays fixed for the whole drag, since dragChanged() expects the total translation and
        // not the step since the last move.
        m_pressPos = event->position().toPoint();
    }
}

void ZoomableImageView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QPointF translation = event->position() - QPointF(m_pressPos);
    // A move of 6 by 7 pixels is about 9.2 long and still counts as a click; 6 by 8 is exactly 10
    // and starts the drag. Once started, the distance no longer matters, so dragging back to the
    // start works.
    if (!m_dragging && std::hypot(translation.x(), translation.y()) < 10)
        return;
    m_dragging = true;
    m_zoom->dragChanged(translation);
    syncNow();
}

void ZoomableImageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    if (m_dragging)
        m_zoom->dragEnded();
    m_dragging = false;
}

// Qt sends this in place of the second press, so m_pressed stays false and the release that
// follows is ignored.
void ZoomableImageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_zoom->resetTransform();
    animateTo(180);
}

// ---- RemoteImagePreview ----

namespace {
QToolButton *zoomButton(const QString &title, const QString &symbol, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(Symbols::icon(symbol));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(title);
    button->setAccessibleName(title);
    // The icon-only style does not show this text; the tooltip and the accessible name carry the
    // title.
    button->setText(title);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(false);
    return button;
}
} // namespace

RemoteImagePreview::RemoteImagePreview(const QString &source, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("图片预览"));
    setMinimumSize(720, 560);
    setAutoFillBackground(true);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *area = new QWidget(this);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(54, 54, 54, 54);
    m_image = new RemoteImage(source, area);
    // Zooming in to 6 needs the original's pixels, not a picture decoded for the fitted size.
    m_image->setDecodesOriginal(true);
    // This calls buildContent() at once, while the constructor is still running, so buildContent()
    // must not use the bar's buttons or m_close, which are created further down.
    m_image->setContentBuilder([this](const ImagePhase &phase, QWidget *parent) { return buildContent(phase, parent); });
    areaLayout->addWidget(m_image);
    stack->addWidget(area, 1);

    auto *bar = new QWidget(this);
    bar->setFixedHeight(52);
    auto *row = new QHBoxLayout(bar);
    row->setSpacing(10);
    row->addStretch();
    m_zoomOut = zoomButton(QStringLiteral("缩小"), QStringLiteral("minus.magnifyingglass"), bar);
    m_actualSize = zoomButton(QStringLiteral("实际大小"), QStringLiteral("1.magnifyingglass"), bar);
    m_zoomIn = zoomButton(QStringLiteral("放大"), QStringLiteral("plus.magnifyingglass"), bar);
    row->addWidget(m_zoomOut);
    row->addWidget(m_actualSize);
    row->addWidget(m_zoomIn);
    row->addStretch();
    stack->addWidget(bar);

    connect(m_zoomOut, &QToolButton::clicked, this, [this] {
        // The state must change before zoomChanged(), because animateTo() reads its end point from
        // it.
        m_zoom.zoomOut();
        zoomChanged(160);
    });
    connect(m_zoomIn, &QToolButton::clicked, this, [this] {
        m_zoom.zoomIn();
        zoomChanged(160);
    });
    connect(m_actualSize, &QToolButton::clicked, this, [this] {
        m_zoom.resetTransform();
        zoomChanged(180);
    });

    // Over everything, in the top trailing corner; QDialog closes on Escape itself.
    m_close = new SheetCloseButton(this);
    m_close->raise();
}

void RemoteImagePreview::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The button is in no layout, so every resize has to place it again, 16 pixels from the top
    // and right edges.
    m_close->move(width() - 16 - m_close->width(), 16);
    m_close->raise();
}

void RemoteImagePreview::zoomChanged(int ms)
{
    // Without a view only the zoom state changes, and the next view picks it up when it is built.
    if (m_view)
        m_view->animateTo(ms);
}

// RemoteImage calls this when the visible phase changes. It takes the returned widget into its
// layout and deletes it when the next one replaces it, so nothing here may delete it.
QWidget *RemoteImagePreview::buildContent(const ImagePhase &phase, QWidget *parent)
{
    if (phase.isSuccess()) {
        m_view = new ZoomableImageView(phase.image, &m_zoom, parent);
        return m_view;
    }
    auto *panel = new QWidget(parent);
    auto *column = new QVBoxLayout(panel);
    // This stretch and the one at the end centre the column vertically.
    column->addStretch();
    if (phase.isFailure()) {
        auto *symbol = new QLabel(panel);
        symbol->setPixmap(Symbols::pixmap(QStringLiteral("photo.badge.exclamationmark"), 40,
                                          palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
        symbol->setAlignment(Qt::AlignCenter);
        auto *title = new QLabel(QStringLiteral("图片加载失败"), panel);
        title->setObjectName(QStringLiteral("failureTitle"));
        QFont bold = title->font();
        bold.setBold(true);
        bold.setPixelSize(17);
        title->setFont(bold);
        title->setAlignment(Qt::AlignCenter);
        auto *description = new QLabel(QStringLiteral("请稍后重试"), panel);
        description->setObjectName(QStringLiteral("failureDescription"));
        description->setAlignment(Qt::AlignCenter);
        column->addWidget(symbol);
        column->addWidget(title);
        column->addWidget(description);
    } else {
        auto *progress = new QProgressBar(panel);
        // An empty range makes the bar a busy indicator, as no progress figure reaches this
        // method.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumWidth(160);
        auto *label = new QLabel(QStringLiteral("正在加载图片…"), panel);
        label->setObjectName(QStringLiteral("loadingLabel"));
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(progress, 0, Qt::AlignHCenter);
        column->addWidget(label);
    }
    column->addStretch();
    return panel;
}

// ---- PreviewableRemoteImage ----

PreviewableRemoteImage::PreviewableRemoteImage(const QString &source, QWidget *parent)
    : QWidget(parent), m_image(new RemoteImage(source, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_image);
    setToolTip(QStringLiteral("点击预览图片"));
    setCursor(Qt::PointingHandCursor);
    updateEnabled();
}

PreviewableRemoteImage::~PreviewableRemoteImage()
{
    // An open preview is a child: left to QWidget's teardown it would report its end
    // to this object when only its QWidget part is left.
    if (m_preview) {
        // Must come before the delete, or the destroyed handler would emit showsPreviewChanged
        // from an object already being torn down.
        disconnect(m_preview, nullptr, this, nullptr);
        delete m_preview.data();
    }
}

QString PreviewableRemoteImage::source() const
{
    return m_image->source();
}

void PreviewableRemoteImage::setSource(const QString &source)
{
    m_image->setSource(source);
    updateEnabled();
}

void PreviewableRemoteImage::updateEnabled()
{
    // A source that resolves to no request disables the widget, and Qt then delivers no mouse
    // clicks to it.
    setEnabled(ImageRequestResolver::request(m_image->source()).has_value());
}

void PreviewableRemoteImage::openPreview()
{
    // One preview at a time: a second click while one is open does nothing.
    if (!isEnabled() || m_preview)
        return;
    m_preview = new RemoteImagePreview(m_image->source(), this);
    // Closing deletes the dialog, which empties m_preview so that a later click can open a new
    // one, and its destroyed signal reports the end of the preview.
    m_preview->setAttribute(Qt::WA_DeleteOnClose);
    m_preview->setWindowModality(Qt::WindowModal);
    connect(m_preview, &QObject::destroyed, this, [this] { Q_EMIT showsPreviewChanged(false); });
    m_preview->resize(900, 700);
    // open() returns at once instead of waiting for the dialog to close, so the signal below goes
    // out as the preview appears.
    m_preview->open();
    Q_EMIT showsPreviewChanged(true);
}

void PreviewableRemoteImage::mousePressEvent(QMouseEvent *event)
{
    // Assigned on every press, so pressing another button meanwhile cancels the pending click.
    m_pressed = event->button() == Qt::LeftButton;
}

void PreviewableRemoteImage::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the widget cancels the click, as with a push button.
    if (m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        openPreview();
    m_pressed = false;
}
