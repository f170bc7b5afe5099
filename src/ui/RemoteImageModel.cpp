#include "ui/RemoteImageModel.h"

#include "ui/ImageRequestResolver.h"
#include "ui/RemoteImageCache.h"

RemoteImageModel::RemoteImageModel(QObject *parent) : QObject(parent) {}

RemoteImageModel::~RemoteImageModel()
{
    m_ticket.release();
}

void RemoteImageModel::setSource(const QString &source)
{
    // Compared as optional texts: a missing source differs from an empty one.
    if (source.isNull() == m_source.isNull() && source == m_source)
        return;
    m_source = source;
    if (m_active)
        load();
}

void RemoteImageModel::setTargetSize(const QSize &devicePixels)
{
    const QSize target = ImageLoader::normalizedTarget(devicePixels);
    if (target == m_target)
        return;
    m_target = target;
    if (!m_active)
        return;
    // Grown beyond what is shown or being loaded: load the larger picture.
    bool grown = false;
    if (m_ticket.isActive()) {
        grown = m_loadingTarget.isValid()
                && (!target.isValid() || target.width() > m_loadingTarget.width()
                    || target.height() > m_loadingTarget.height());
    } else {
        grown = m_phase.isSuccess() && !currentPictureCovers(target);
    }
    if (grown)
        load();
}

void RemoteImageModel::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active) {
        load();
    } else {
        // Like a task cancelled with its view: the phase stays as it was.
        ++m_generation;
        m_ticket.release();
    }
}

bool RemoteImageModel::currentPictureCovers(const QSize &target) const
{
    return RemoteImageCache::covers(m_phase.image, m_phase.fullSize, target);
}

ImagePhase RemoteImageModel::visiblePhase() const
{
    if (m_phase.isEmpty()) {
        if (const auto request = ImageRequestResolver::request(m_source)) {
            const auto hit = RemoteImageCache::find(request->url(), m_target);
            if (!hit.image.isNull())
                return ImagePhase::success(hit.image, hit.fullSize);
        }
    }
    return m_phase;
}

void RemoteImageModel::load()
{
    // Everything from an earlier load is stale from here on.
    const quint64 generation = ++m_generation;
    m_ticket.release();
    setPhase(ImagePhase::empty());

    const auto request = ImageRequestResolver::request(m_source);
    if (!request) {
        setPhase(ImagePhase::failure({ImageError::Kind::InvalidSource, {}}));
        return;
    }
    const auto hit = RemoteImageCache::find(request->url(), m_target);
    if (hit.adequate) {
        setPhase(ImagePhase::success(hit.image, hit.fullSize));
        return;
    }
    m_loadingTarget = m_target;
    m_ticket = ImageLoader::shared()->load(*request, m_target, [this, generation](const ImagePhase &result) {
        // A late answer for a source (or size) that has since changed is dropped.
        if (generation != m_generation)
            return;
        setPhase(result);
    });
}

void RemoteImageModel::setPhase(ImagePhase phase)
{
    const bool same = phase.state == m_phase.state && phase.image.cacheKey() == m_phase.image.cacheKey()
                      && phase.error == m_phase.error;
    m_phase = std::move(phase);
    if (!same)
        Q_EMIT phaseChanged();
}
