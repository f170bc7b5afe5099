/*
 * A button whose menu gets a cover picture from the camera, a file or the clipboard. All three
 * ways wrap the picture as QMimeData and meet in takeImage, which saves a copy through the photo
 * folder and passes its path to m_onImage. Failures go through fail to m_onError, and without a
 * handler they stay silent. The photo folder must stay alive while the button is in use.
 */
#include "books/ContinuityCameraPicker.h"

#include "books/CameraCaptureDialog.h"
#include "books/CoverPhotoFolder.h"
#include "core/OutsidePicture.h"
#include "ui/ImageLoader.h"
#include "ui/Symbols.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

const QString kUnreadable = u"未能读取手机拍摄的照片，请重试"_s;

} // namespace

ContinuityCameraPicker::ContinuityCameraPicker(const QString &title, const QString &systemImage,
                                               CoverPhotoFolder *photos, QWidget *parent)
    : QPushButton(parent)
    , m_photos(photos)
{
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::TabFocus);
    setIconSize({16, 16});
    configure(title, systemImage, true);
    // importFile calls the chooser through this member and takes an empty path as a cancelled
    // dialog.
    m_chooseFile = [](QWidget *parent) {
        return QFileDialog::getOpenFileName(parent, u"选择照片"_s, QString(),
                                            u"图片 (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.tif *.tiff *.heic)"_s);
    };
    connect(this, &QPushButton::clicked, this, &ContinuityCameraPicker::openMenu);
}

void ContinuityCameraPicker::configure(const QString &title, const QString &systemImage, bool enabled)
{
    setText(title);
    // A name Symbols does not know falls back to the camera symbol, so the button is not left
    // without an icon.
    m_symbol = Symbols::has(systemImage) ? systemImage : u"camera"_s;
    setIcon(Symbols::icon(m_symbol));
    setEnabled(enabled);
}

bool ContinuityCameraPicker::hasCamera()
{
    return !QMediaDevices::videoInputs().isEmpty();
}

// Made anew for each opening, so the camera entry and the paste entry's enabled state reflect that
// moment; it deletes itself on closing.
QMenu *ContinuityCameraPicker::makeMenu()
{
    auto *menu = new QMenu(u"手机相机"_s, this);
    menu->setTitle(u"手机相机"_s);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (hasCamera())
        connect(menu->addAction(u"拍照…"_s), &QAction::triggered, this, &ContinuityCameraPicker::takePhoto);
    connect(menu->addAction(u"从文件导入照片…"_s), &QAction::triggered, this, &ContinuityCameraPicker::importFile);
    QAction *pasteAction = menu->addAction(u"粘贴图片"_s);
    pasteAction->setEnabled(carriesImage(QGuiApplication::clipboard()->mimeData()));
    connect(pasteAction, &QAction::triggered, this, &ContinuityCameraPicker::paste);
    return menu;
}

void ContinuityCameraPicker::openMenu()
{
    // The focus policy is Tab only, so a click alone would not give the button the focus.
    setFocus(Qt::PopupFocusReason);
    QMenu *menu = makeMenu();
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void ContinuityCameraPicker::takePhoto()
{
    // The camera is opened only when the reader asks for it.
    auto *dialog = new CameraCaptureDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog belongs to the window, not to this button, and so may outlive it.
    const QPointer<ContinuityCameraPicker> self(this);
    connect(dialog, &CameraCaptureDialog::captured, this, [self](const QImage &image) {
        if (!self)
            return;
        QMimeData mime;
        // Wrapped as clipboard data so that a shot takes the same path as a pasted picture.
        mime.setImageData(image);
        self->takeImage(&mime);
    });
    connect(dialog, &CameraCaptureDialog::failed, this, &ContinuityCameraPicker::fail);
    dialog->open();
}

void ContinuityCameraPicker::importFile()
{
    const QString path = m_chooseFile ? m_chooseFile(window()) : QString();
    // A cancelled choice is no failure and reports nothing.
    if (!path.isEmpty())
        takeFile(path);
}

void ContinuityCameraPicker::paste()
{
    takeImage(QGuiApplication::clipboard()->mimeData());
}

bool ContinuityCameraPicker::takeFile(const QString &filePath)
{
    // The reader's file stays where it is; its bytes go through the same step as a
    // camera shot, so the sheet only ever handles (and removes) copies.
    // A file Qt cannot decode (HEIC, a mislabelled file, a drawing rather than a photo)
    // is told by its own name here, not later under the copy's.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(filePath);
    const auto bytes = ImageLoader::readLocalFile(filePath, kMaxPhotoBytes);
    // The order matters: std::get throws unless the read gave bytes, so that is tested first.
    const bool readable = std::holds_alternative<QByteArray>(bytes)
                          && OutsidePicture::isRaster(std::get<QByteArray>(bytes));
    // Both the detected type and the content must be an image. Beyond this point the result surely
    // holds bytes, which the std::get below needs.
    if (!type.name().startsWith(u"image/"_s) || !readable) {
        fail(u"无法读取照片“%1”"_s.arg(QFileInfo(filePath).fileName()));
        return false;
    }
    QMimeData mime;
    mime.setData(type.name(), std::get<QByteArray>(bytes));
    return takeImage(&mime);
}

bool ContinuityCameraPicker::takeImage(const QMimeData *mime)
{
    const std::optional<CapturedImage> image = capturedImageData(mime);
    if (!image) {
        fail(kUnreadable);
        return false;
    }
    const CoverPhotoFolder::Saved saved = m_photos->save(*image);
    if (!saved.succeeded()) {
        fail(saved.error);
        return false;
    }
    // From here the receiver of the path answers for the saved copy. With no receiver it is
    // removed again, so no stray file stays behind, and the call still counts as a success.
    if (m_onImage)
        m_onImage(saved.path);
    else
        m_photos->remove(saved.path);
    return true;
}

void ContinuityCameraPicker::fail(const QString &text)
{
    if (m_onError)
        m_onError(text);
}

bool ContinuityCameraPicker::carriesImage(const QMimeData *mime)
{
    if (!mime)
        return false;
    // hasImage covers Qt's own picture format only. Encoded bytes stored under a type such as
    // image/png, as takeFile does, are found by the loop below.
    if (mime->hasImage())
        return true;
    for (const QString &format : mime->formats()) {
        if (format.startsWith(u"image/"_s))
            return true;
    }
    return false;
}
