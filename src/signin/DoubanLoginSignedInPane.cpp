// The sign-in dialog's signed-in pane: shown once Douban accepted the reader, while
// the hand-over to the backend runs and, when it failed, with "重试进入书屋".

#include "signin/DoubanLoginDialog.h"
#include "signin/DoubanLoginDialogParts.h"

#include "ui/Controls.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace DoubanLoginDialogParts;

// Lays out the pane and keeps the widgets that change in members; refreshSignedInPane() uses them
// unchecked to show the model's busy flag, so this must run first.
QWidget *DoubanLoginDialog::buildSignedInPane()
{
    const Pane made = makePane(u"signedInPane"_s, 20, true);
    QWidget *pane = made.widget;
    QVBoxLayout *column = made.column;
    const SymbolText lines = addSymbolText(column, pane, u"signedIn"_s, 15, QFont::Medium);
    m_signedInIcon = lines.symbol;
    m_signedInText = lines.text;
    auto *spinner = new Spinner(16, pane);
    spinner->setObjectName(u"signedInSpinner"_s);
    m_signedInSpinner = spinner;
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *retry = new PrimaryButton(u"重试进入书屋"_s, pane);
    retry->setObjectName(u"retry"_s);
    m_retry = retry;
    forwardToModel(m_retry, &QAbstractButton::clicked, this, m_model, &DoubanLoginModel::submit);
    column->addWidget(m_retry);
    column->addStretch();
    return pane;
}

void DoubanLoginDialog::refreshSignedInPane()
{
    // Read once, so that text, spinner and button all follow the same value.
    const bool busy = m_model->isBusy();
    m_signedInText->setText(busy ? u"正在进入书屋…"_s : u"豆瓣已登录"_s);
    m_signedInSpinner->setVisible(busy);
    // The opposite of the spinner: busy shows the spinner alone, idle the button alone, so no
    // second click can land during a run. The hidden one takes no room in the column.
    m_retry->setVisible(!busy);
}
