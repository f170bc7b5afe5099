#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QMimeData;

// Image data handed over by the photo source (a camera shot, a chosen or dropped
// file, the clipboard) and the file suffix it is saved under.
struct CapturedImage {
    QByteArray bytes;
    QString suffix; // without the dot
};

// The largest photo, encoded (the cover upload's limit) and in pixels.
inline constexpr qsizetype kMaxPhotoBytes = 20LL * 1024 * 1024;
inline constexpr qint64 kMaxPhotoPixels = 100'000'000;

// The data of the first "image/*" format of `mime` that holds data within the photo
// limits (the size read from the header, nothing decoded), unchanged, with the
// preferred suffix of that type ("jpg" when it has none); else, when no format was
// refused for its size, an image the data carries, re-encoded as JPEG at quality 90;
// else none.
std::optional<CapturedImage> capturedImageData(const QMimeData *mime);

// The private folder of the photos the photo source saves. The folder is readable by
// the reader alone (0700) and so is every photo (0600); photos are copies, removed as
// soon as they have served, and leftovers of an earlier run are removed on first use.
class CoverPhotoFolder {
public:
    explicit CoverPhotoFolder(QString path);

    // The application's folder (a "photos" folder in the cache location); its
    // leftovers are removed when it is first asked for.
    static CoverPhotoFolder &shared();

    const QString &path() const { return m_path; }

    // The outcome of save(): the photo's path, or the reader's message.
    struct Saved {
        QString path;
        QString error;
        bool succeeded() const { return !path.isEmpty(); }
    };

    // Writes the photo atomically as "book-cover-<UPPER-UUID>.<suffix>".
    Saved save(const CapturedImage &image) const;

    // True for a photo of this folder (a file the reader picked elsewhere is never one).
    bool owns(const QString &filePath) const;
    // Removes `filePath` when it is a photo of this folder; anything else stays.
    void remove(const QString &filePath) const;
    // Removes every photo of the folder.
    void removeLeftovers() const;

private:
    bool ensureFolder(QString *error) const;

    QString m_path;
};
