#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

// The small sheet that asks for a group's name. It edits a text its caller keeps,
// hands back the trimmed, non-blank name through onSave or nothing through onCancel,
// and never closes itself: the caller closes it by ending its own presentation.
// Escape and the window's close button run onCancel only.
class ShelfNameDialog : public QDialog {
    Q_OBJECT
public:
    ShelfNameDialog(const QString &title, const std::optional<QString> &message, const QString &name,
                    QWidget *parent = nullptr);

    std::function<void()> onCancel;
    std::function<void(const QString &)> onSave;
    std::function<void(const QString &)> onNameChanged;

    QLineEdit *nameField() const { return m_field; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Hands the trimmed name to onSave; a blank name does nothing.
    void save();
    // Closes the dialog for its caller, without running either action.
    void dismiss();

    void reject() override;
    void accept() override;

private:
    void updateSaveButton();

    QLineEdit *m_field;
    QPushButton *m_save;
    QPushButton *m_cancel;
};
