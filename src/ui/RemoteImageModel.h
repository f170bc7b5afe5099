#pragma once

#include "ui/ImageLoader.h"
#include "ui/ImagePhase.h"

#include <QObject>
#include <QSize>
#include <QString>

// The state of one remote image view, reachable without a window: its source, the
// pixel size it shows, and the phase. While active (on screen) it loads its source;
// a changed source supersedes the running load, whose late answer is dropped.
class RemoteImageModel : public QObject {
    Q_OBJECT
public:
    explicit RemoteImageModel(QObject *parent = nullptr);
    ~RemoteImageModel() override;

    // A null QString is a missing source. Changing it while active restarts the load;
    // setting the same source again starts nothing.
    QString source() const { return m_source; }
    void setSource(const QString &source);

    // Device pixels the picture is drawn in; an invalid size decodes the original.
    QSize targetSize() const { return m_target; }
    void setTargetSize(const QSize &devicePixels);

    // On screen: loading runs; off screen: the running load is dropped.
    bool isActive() const { return m_active; }
    void setActive(bool active);

    const ImagePhase &phase() const { return m_phase; }

    // What to draw: while the phase is empty, a picture of the source already in the
    // memory cache (so a cell scrolled back shows it in its first frame).
    ImagePhase visiblePhase() const;

    // Starts loading the current source (cache, local file or network).
    void load();

Q_SIGNALS:
    // The visible phase may have changed.
    void phaseChanged();

private:
    void setPhase(ImagePhase phase);
    bool currentPictureCovers(const QSize &target) const;

    QString m_source;
    QSize m_target;
    bool m_active = false;
    ImagePhase m_phase;
    ImageTicket m_ticket;
    QSize m_loadingTarget;
    quint64 m_generation = 0;
};
