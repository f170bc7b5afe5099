/*
 * Turns image data from a clipboard or drag object into encoded bytes with a suffix, and keeps
 * such bytes as files in a folder only its owner can open. capturedImageData() picks and checks
 * the data; save() then prepares the folder and writes the file, reporting failure as text.
 * Cleaning up relies on the shared name prefix, so files with other names stay.
 */
#include "books/CoverPhotoFolder.h"

#include "core/CheckedFile.h"
#include "core/OutsidePicture.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

const QString kPrefix = u"book-cover-"_s;

// Bytes that can become a cover: no larger than the cover upload takes, and a raster
// picture that decodes within the bound of a photo. Only the headers are read.
bool withinPhotoBounds(const QByteArray &bytes)
{
    // Checked before any header is parsed; exactly 20 MiB (20,971,520 bytes) still passes.
    if (bytes.size() > kMaxPhotoBytes)
        return false;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    OutsidePicture::BoundedRead bounded(reader, OutsidePicture::kPhotoBound);
    const QSize size = bounded.size();
    // The product is taken in 64 bits: 50,000 x 50,000 is 2.5 billion, too much for an int. A
    // picture of 10,000 x 10,000 just passes.
    return bounded.readAt() && qint64(size.width()) * size.height() <= kMaxPhotoPixels;
}

} // namespace

std::optional<CapturedImage> capturedImageData(const QMimeData *mime)
{
    if (!mime)
        return std::nullopt;
    const QMimeDatabase types;
    // A refusal does not end the search: after an oversized PNG, a small JPEG offered later is
    // still returned. The flag counts only when the loop finds nothing.
    bool refused = false;
    for (const QString &format : mime->formats()) {
        const QMimeType type = types.mimeTypeForName(format);
        if (!type.isValid() || !type.name().startsWith(u"image/"_s))
            continue;
        const QByteArray bytes = mime->data(format);
        if (bytes.isEmpty())
            continue;
        if (!withinPhotoBounds(bytes)) {
            refused = true;
            continue;
        }
        // The suffix comes from the type database, never from the format's own text.
        const QString suffix = type.preferredSuffix();
        return CapturedImage{bytes, suffix.isEmpty() ? u"jpg"_s : suffix};
    }
    // Asking for the image would decode the refused data (the clipboard converts it).
    if (refused || !mime->hasImage())
        return std::nullopt;
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    // The picture is already decoded here, so this bound only spares the JPEG encoding.
    if (image.isNull() || qint64(image.width()) * image.height() > kMaxPhotoPixels)
        return std::nullopt;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPEG", 90) || jpeg.isEmpty())
        return std::nullopt;
    return CapturedImage{jpeg, u"jpg"_s};
}

// The cleaned path has no trailing slash or "..", which lets owns() compare folders as plain
// strings. It must be absolute, because owns() compares it with an absolute path.
CoverPhotoFolder::CoverPhotoFolder(QString path)
    : m_path(QDir::cleanPath(std::move(path)))
{
}

CoverPhotoFolder &CoverPhotoFolder::shared()
{
    // Built once, on the first call; the cleanup runs before any caller gets the folder, so it
    // cannot delete a photo saved through this instance.
    static CoverPhotoFolder *folder = [] {
        auto *made = new CoverPhotoFolder(
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u"/photos"_s);
        made->removeLeftovers();
        return made;
    }();
    return *folder;
}

// `error` must not be null; it is written only on failure.
bool CoverPhotoFolder::ensureFolder(QString *error) const
{
    if (!CheckedFile::makeFolder(m_path)) {
        *error = u"无法创建照片文件夹"_s;
        return false;
    }
    // Photos of the reader's books are nobody else's business, also in a folder an
    // earlier version made.
    if (!QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        *error = u"无法设置照片文件夹的权限"_s;
        return false;
    }
    return true;
}

CoverPhotoFolder::Saved CoverPhotoFolder::save(const CapturedImage &image) const
{
    const QString failed = u"保存手机照片失败："_s;
    QString error;
    if (!ensureFolder(&error))
        return {QString(), failed + error};
    const QString name = kPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'.' + image.suffix;
    const QString filePath = QDir(m_path).filePath(name);
    if (const CheckedFile::WriteResult written = CheckedFile::write(filePath, image.bytes); !written)
        return {QString(), failed + written.error};
    return {filePath, QString()};
}

bool CoverPhotoFolder::owns(const QString &filePath) const
{
    // Only the direct parent counts: a prefixed file in a subfolder is not owned. The file need
    // not exist.
    const QFileInfo info(filePath);
    return !filePath.isEmpty() && QDir::cleanPath(info.absolutePath()) == m_path
           && info.fileName().startsWith(kPrefix);
}

void CoverPhotoFolder::remove(const QString &filePath) const
{
    if (owns(filePath))
        QFile::remove(filePath);
}

void CoverPhotoFolder::removeLeftovers() const
{
    const QDir folder(m_path);
    for (const QString &name : folder.entryList({kPrefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(folder.filePath(name));
}
