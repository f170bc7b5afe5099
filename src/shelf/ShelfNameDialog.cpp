/*
 * Asks for a group's name and reports to its caller through three optional callbacks. Return, the
 * save button and accept() all lead to save(), which trims the text and refuses a blank one; the
 * cancel button and reject() lead to onCancel. Neither path closes the dialog: that takes
 * dismiss(). Each edit refreshes the save button first and then passes the text on.
 */
#include "shelf/ShelfNameDialog.h"

#include "ui/AppTheme.h"
#include "ui/Labels.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ShelfNameDialog::ShelfNameDialog(const QString &title, const std::optional<QString> &message, const QString &name,
                                 QWidget *parent)
    : QDialog(parent), m_field(new QLineEdit(name, this)), m_save(new QPushButton(QStringLiteral("保存"), this)),
      m_cancel(new QPushButton(QStringLiteral("取消"), this))
{
    // The application takes no drops (a card dragged out of a group sheet is text).
    m_field->setAcceptDrops(false);
    setObjectName(QStringLiteral("shelfNameDialog"));
    setWindowTitle(title);
    // Blocks the parent window only, not the whole application.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(380);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    QLabel *heading = makePlainLabel(title, this);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setFont(AppTheme::font(font(), AppTheme::kTitle3, QFont::Bold));
    setLabelColor(heading, AppTheme::text());
    column->addWidget(heading);
    // Without a message no label is made, so the column leaves no gap for one.
    if (message) {
        QLabel *line = makePlainLabel(*message, this);
        line->setObjectName(QStringLiteral("message"));
        line->setWordWrap(true);
        line->setFont(AppTheme::font(font(), AppTheme::kBody));
        setLabelColor(line, AppTheme::secondaryText());
        column->addWidget(line);
    }

    m_field->setObjectName(QStringLiteral("nameField"));
    m_field->setPlaceholderText(QStringLiteral("书组名称"));
    m_field->setFixedHeight(44);
    m_field->setFont(AppTheme::font(font(), 14));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { padding: 0 14px; border-radius: 12px; border: 1px solid %1; }"
                                          "QLineEdit:focus { border-color: %2; }")
                               .arg(AppTheme::border().name(), AppTheme::button().name()));
    column->addWidget(m_field);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch();
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_save->setObjectName(QStringLiteral("saveButton"));
    // Return goes through the field's own submit, which refuses a blank name.
    m_cancel->setAutoDefault(false);
    m_save->setAutoDefault(false);
    m_save->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 15px;"
                                         " padding: 8px 18px; }")
                              .arg(AppTheme::background().name(), AppTheme::button().name()));
    // Must be set before the first updateSaveButton(), which casts the button's effect to this
    // type.
    m_save->setGraphicsEffect(new QGraphicsOpacityEffect(m_save));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &ShelfNameDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &ShelfNameDialog::save);
    connect(m_field, &QLineEdit::returnPressed, this, &ShelfNameDialog::save);
    // Connected after the field got its starting name, so that name is not reported as a change.
    // The text passed on is untrimmed, unlike the one save() hands over.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        updateSaveButton();
        if (onNameChanged)
            onNameChanged(text);
    });
    // The starting name sent no signal to this dialog, so the button's first state is set by hand.
    updateSaveButton();
    m_field->setFocus(Qt::OtherFocusReason);
}

void ShelfNameDialog::updateSaveButton()
{
    // Spaces alone count as blank: "  " disables the button, " a " enables it.
    const bool enabled = !m_field->text().trimmed().isEmpty();
    m_save->setEnabled(enabled);
    static_cast<QGraphicsOpacityEffect *>(m_save->graphicsEffect())->setOpacity(enabled ? 1.0 : 0.5);
}

void ShelfNameDialog::save()
{
    const QString name = m_field->text().trimmed();
    // Checked again here because Return in the field arrives even while the button is disabled.
    if (name.isEmpty())
        return;
    if (onSave)
        onSave(name);
}

void ShelfNameDialog::dismiss()
{
    // Goes straight to QDialog::done(), since reject() is overridden to run onCancel and would
    // leave the dialog open.
    QDialog::done(QDialog::Rejected);
}

// QDialog::reject() is deliberately not called: it would hide the dialog before the caller has
// decided.
void ShelfNameDialog::reject()
{
    // Escape, "取消" and the close button: the caller decides whether it closes.
    if (onCancel)
        onCancel();
}

// Replaces QDialog's closing with an accepted result: the name is submitted and the dialog stays
// open.
void ShelfNameDialog::accept()
{
    save();
}
