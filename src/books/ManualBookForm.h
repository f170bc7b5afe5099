#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class AddBookModel;
class ContinuityCameraPicker;
class CoverPhotoFolder;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class RemoteImage;

// The manual tab of the add-book sheet: the twelve fields of a book, the cover
// editor (a file, a photo or a link, with its preview and status), and the footer
// with the hint or error line, "取消" and "保存图书".
class ManualBookForm : public QWidget {
    Q_OBJECT
public:
    // The file chooser of "本地图片" (tests replace it): the chosen path, or empty.
    using FileChooser = std::function<QString(QWidget *parent)>;

    ManualBookForm(std::shared_ptr<AddBookModel> model, CoverPhotoFolder *photos, QWidget *parent = nullptr);

    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    // Parts the tests reach.
    QLineEdit *field(const QString &title) const;
    QPlainTextEdit *summaryEditor() const { return m_summary; }
    QToolButton *moreFieldsToggle() const { return m_moreToggle; }
    QWidget *moreFields() const { return m_more; }
    QLineEdit *coverLinkField() const { return m_link; }
    QPushButton *localCoverButton() const { return m_localButton; }
    ContinuityCameraPicker *cameraPicker() const { return m_camera; }
    QLabel *statusLabel() const { return m_statusText; }
    QPushButton *removeButton() const { return m_remove; }
    RemoteImage *preview() const { return m_preview; }
    // The placeholder's message while it shows, else empty.
    QString placeholderMessage() const;
    QLabel *footerMessage() const { return m_footerText; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *saveButton() const { return m_save; }
    // The small spinner in the save button, shown while a save runs.
    QWidget *saveSpinner() const { return m_saveSpinner; }

Q_SIGNALS:
    void cancelRequested();

private:
    QWidget *makeCoverEditor(CoverPhotoFolder *photos);
    QWidget *makeFooter();
    void chooseLocalCover();
    void pushDraft();
    void refresh();
    void refreshPreview();
    void placeSaveSpinner();
    bool eventFilter(QObject *watched, QEvent *event) override;

    std::shared_ptr<AddBookModel> m_model;
    FileChooser m_chooseFile;
    QList<QPair<QString, QLineEdit *>> m_fields;
    QPlainTextEdit *m_summary = nullptr;
    QToolButton *m_moreToggle = nullptr;
    QWidget *m_more = nullptr;
    QStackedWidget *m_previewStack = nullptr;
    RemoteImage *m_preview = nullptr;
    QWidget *m_placeholderHolder = nullptr;
    QString m_placeholderMessage;
    QString m_previewKey;
    QPushButton *m_localButton = nullptr;
    ContinuityCameraPicker *m_camera = nullptr;
    QLineEdit *m_link = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_statusText = nullptr;
    QPushButton *m_remove = nullptr;
    QLabel *m_footerIcon = nullptr;
    QLabel *m_footerText = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
    QWidget *m_saveSpinner = nullptr;
};
