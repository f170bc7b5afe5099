/*
 * Shows the camera's live picture and closes after one photo. A capture session joins camera,
 * still capture and preview; a click only requests a shot, and the picture arrives later through
 * imageCaptured, which emits captured and accepts. A failed shot emits failed and leaves the
 * window open for another try, while a camera error also rejects it.
 */
#include "books/CameraCaptureDialog.h"
#include "ui/SheetFrame.h"

#include <QCamera>
#include <QHBoxLayout>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVideoWidget>

using namespace Qt::StringLiterals;

CameraCaptureDialog::CameraCaptureDialog(QWidget *parent)
    : QDialog(parent)
    , m_session(new QMediaCaptureSession(this))
    , m_camera(new QCamera(this))
    , m_capture(new QImageCapture(this))
{
    setWindowTitle(u"拍照"_s);
    setWindowModality(Qt::WindowModal);
    SheetFrame::install(this);
    resize(640, 520);
    auto *video = new QVideoWidget(this);
    auto *shoot = new QPushButton(u"拍照"_s, this);
    auto *cancel = new QPushButton(u"取消"_s, this);
    shoot->setAutoDefault(false);
    cancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(shoot);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(video, 1);
    layout->addLayout(buttons);

    m_session->setCamera(m_camera);
    m_session->setImageCapture(m_capture);
    m_session->setVideoOutput(video);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(shoot, &QPushButton::clicked, m_capture, [this] { m_capture->capture(); });
    connect(m_capture, &QImageCapture::readyForCaptureChanged, shoot, &QPushButton::setEnabled);
    // The signal above reports changes only, so the starting state is read by hand.
    shoot->setEnabled(m_capture->isReadyForCapture());
    connect(m_capture, &QImageCapture::imageCaptured, this, [this](int, const QImage &image) {
        Q_EMIT captured(image);
        accept();
    });
    connect(m_capture, &QImageCapture::errorOccurred, this, [this](int, QImageCapture::Error, const QString &text) {
        Q_EMIT failed(u"拍照失败："_s + text);
    });
    connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString &text) {
        Q_EMIT failed(u"无法打开相机："_s + text);
        reject();
    });
    // Started last, so that an error during the start finds its handler connected.
    m_camera->start();
}

CameraCaptureDialog::~CameraCaptureDialog()
{
    // The camera runs for as long as the dialog exists, not merely while it is visible.
    m_camera->stop();
}
