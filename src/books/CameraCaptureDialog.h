#pragma once

#include <QDialog>
#include <QImage>

class QCamera;
class QImageCapture;
class QMediaCaptureSession;

// A small window that shows the first camera's picture and takes one photo.
class CameraCaptureDialog : public QDialog {
    Q_OBJECT
public:
    explicit CameraCaptureDialog(QWidget *parent = nullptr);
    ~CameraCaptureDialog() override;

Q_SIGNALS:
    void captured(const QImage &image);
    void failed(const QString &text);

private:
    QMediaCaptureSession *m_session;
    QCamera *m_camera;
    QImageCapture *m_capture;
};
