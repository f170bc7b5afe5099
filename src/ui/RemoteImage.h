#pragma once

#include "ui/ImagePhase.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class ImageSkeleton;
class RemoteImageModel;

// Shows the picture an image source names (a web address, a file path or a path in
// the object storage's public bucket). Loads while visible, through the shared
// memory cache, decoded at the size it is drawn. By default it draws the picture
// (filling or fitting its rectangle), a shimmer placeholder while loading, and a
// quiet failure symbol; a content builder replaces that look per phase.
class RemoteImage : public QWidget {
    Q_OBJECT
public:
    // Makes the child widget that shows a phase; called again whenever the visible
    // phase changes.
    using ContentBuilder = std::function<QWidget *(const ImagePhase &phase, QWidget *parent)>;
    enum class Scaling { Fill, Fit };

    explicit RemoteImage(const QString &source = QString(), QWidget *parent = nullptr);
    ~RemoteImage() override;

    QString source() const;
    void setSource(const QString &source);

    void setContentBuilder(ContentBuilder builder);
    void setScaling(Scaling scaling);
    void setCornerRadius(qreal radius);
    // Decode the original size instead of the drawn size (for zooming).
    void setDecodesOriginal(bool original);

    RemoteImageModel *model() const { return m_model; }
    ImagePhase visiblePhase() const;
    QWidget *content() const { return m_content; }

    QSize sizeHint() const override { return {120, 160}; }

Q_SIGNALS:
    void visiblePhaseChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateTarget();
    void refresh();

    RemoteImageModel *m_model;
    ContentBuilder m_builder;
    Scaling m_scaling = Scaling::Fill;
    qreal m_cornerRadius = 0;
    bool m_original = false;
    QPointer<QWidget> m_content;
    ImageSkeleton *m_skeleton = nullptr;
    ImagePhase::State m_shownState = ImagePhase::State::Empty;
    qint64 m_shownImage = 0;
    bool m_builtOnce = false;
};
