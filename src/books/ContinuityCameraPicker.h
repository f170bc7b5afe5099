#pragma once

#include <QPushButton>

#include <functional>

class QMenu;
class QMimeData;
class CoverPhotoFolder;

// The photo source of the add-book sheet: a button whose menu ("手机相机") takes a
// photo with a camera (when Qt Multimedia lists one), imports a photo file, or pastes
// an image. It takes no drops. Every road ends in the same step: the image data is
// saved as a photo of the private folder and handed to onImage; a failure goes to
// onError.
class ContinuityCameraPicker : public QPushButton {
    Q_OBJECT
public:
    using ImageHandler = std::function<void(const QString &filePath)>;
    using ErrorHandler = std::function<void(const QString &text)>;
    // The file chooser (tests replace it): the chosen path, or empty.
    using FileChooser = std::function<QString(QWidget *parent)>;

    ContinuityCameraPicker(const QString &title, const QString &systemImage, CoverPhotoFolder *photos,
                           QWidget *parent = nullptr);

    // Title, symbol ("camera" when no symbol of that name exists) and enabled state.
    void configure(const QString &title, const QString &systemImage, bool enabled);
    QString systemImage() const { return m_symbol; }

    void setOnImage(ImageHandler handler) { m_onImage = std::move(handler); }
    void setOnError(ErrorHandler handler) { m_onError = std::move(handler); }
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    // The menu shown on a click, made afresh each time (the camera list may change).
    QMenu *makeMenu();
    // Saves image data handed over by any road; false when it held no image.
    bool takeImage(const QMimeData *mime);
    // Reads a photo file the reader chose (a copy goes to the folder).
    bool takeFile(const QString &filePath);

    static bool hasCamera();

private:
    void openMenu();
    void takePhoto();
    void importFile();
    void paste();
    void fail(const QString &text);
    static bool carriesImage(const QMimeData *mime);

    CoverPhotoFolder *m_photos;
    QString m_symbol;
    ImageHandler m_onImage;
    ErrorHandler m_onError;
    FileChooser m_chooseFile;
};
