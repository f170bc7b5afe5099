/*
 * Builds the manual book form and keeps it in step with a shared AddBookModel. Edits travel one
 * way: the text fields go through pushDraft, the link field, the fold-out and the cover buttons
 * call the model directly, and none of them changes other widgets itself. The model's changed
 * signal then runs refresh, which compares each editor with the model and writes only what
 * differs, so the two directions don't chase each other. The line edits and the table of field
 * layouts are matched by index, so both must keep one order.
 */
#include "books/ManualBookForm.h"

#include "books/AddBookModel.h"
#include "books/ContinuityCameraPicker.h"
#include "books/CoverViews.h"
#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/ImageSkeleton.h"
#include "ui/Labels.h"
#include "ui/RemoteImage.h"
#include "ui/Symbols.h"

#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The fields of the form and the draft text each edits, in screen order.
struct FieldLayout {
    // Serves as the row's label, the editor's accessible name and the key that field() looks up,
    // so changing it changes all three.
    QString title;
    // A pointer to member lets pushDraft and refresh read and write the right text of any draft in
    // one loop, without a branch per field.
    QString BookDraft::*member;
    // True puts the row under the basic information, false in the fold-out part that
    // setShowsMoreFields opens.
    bool basic;
};

// Built on the first call and shared afterwards. Entry i here belongs to entry i of m_fields,
// because the constructor walks this list once and appends one editor for each entry. A new field
// needs only a new row here and its member in BookDraft.
const QList<FieldLayout> &fieldLayouts()
{
    static const QList<FieldLayout> layouts{
        {u"书名（必填）"_s, &BookDraft::title, true},
        {u"作者"_s, &BookDraft::author, true},
        {u"ISBN（必填）"_s, &BookDraft::isbn, true},
        {u"出版社"_s, &BookDraft::publisher, false},
        {u"出版日期，例如 2026-08-28"_s, &BookDraft::published, false},
        {u"页数"_s, &BookDraft::pages, false},
        {u"价格"_s, &BookDraft::price, false},
        {u"装帧"_s, &BookDraft::binding, false},
        {u"版次"_s, &BookDraft::edition, false},
        {u"开本"_s, &BookDraft::format, false},
    };
    return layouts;
}

QLabel *captionLabel(const QString &text, QWidget *parent)
{
    QLabel *label = makePlainLabel(text, parent);
    label->setFont(AppTheme::font(label->font(), AppTheme::kCaption));
    setLabelColor(label, AppTheme::secondaryText());
    return label;
}

// Wraps content in a framed card, with a heading above it unless title is empty. Adding content to
// the card's layout makes the card its parent, whatever parent it was created with.
QWidget *section(const QString &title, QWidget *content, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!title.isEmpty()) {
        QLabel *heading = makePlainLabel(title, box);
        heading->setFont(AppTheme::font(heading->font(), AppTheme::kHeadline, QFont::DemiBold));
        column->addWidget(heading);
    }
    auto *card = new QFrame(box);
    card->setObjectName(u"formSection"_s);
    card->setFrameShape(QFrame::StyledPanel);
    auto *inner = new QVBoxLayout(card);
    inner->setContentsMargins(14, 10, 14, 10);
    inner->addWidget(content);
    column->addWidget(card);
    return box;
}

QWidget *line(QWidget *parent)
{
    return new ThemedLine(parent);
}

} // namespace

// Every widget has to exist before the connection and the first refresh at the end, since refresh
// uses the editors, the cover controls and the footer without null checks.
ManualBookForm::ManualBookForm(std::shared_ptr<AddBookModel> model, CoverPhotoFolder *photos, QWidget *parent)
    : QWidget(parent)
    , m_model(std::move(model))
{
    // The default chooser. A cancelled dialog gives an empty string, which chooseLocalCover takes
    // as no choice.
    m_chooseFile = [](QWidget *parent) {
        return QFileDialog::getOpenFileName(parent, u"选择封面图片"_s, QString(),
                                            u"图片 (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.tif *.tiff *.heic)"_s);
    };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(22, 4, 22, 16);
    column->setSpacing(16);

    auto *basic = new QWidget(content);
    auto *basicForm = new QFormLayout(basic);
    basicForm->setContentsMargins(0, 0, 0, 0);
    m_more = new QWidget(content);
    auto *moreColumn = new QVBoxLayout(m_more);
    moreColumn->setContentsMargins(0, 10, 0, 0);
    moreColumn->setSpacing(12);
    auto *moreForm = new QFormLayout;
    moreForm->setVerticalSpacing(12);
    moreColumn->addLayout(moreForm);
    for (const FieldLayout &field : fieldLayouts()) {
        auto *edit = new QLineEdit(content);
        edit->setAccessibleName(field.title);
        // textEdited fires for the user's typing but not for setText, so the writes that refresh
        // makes don't come back here as edits.
        connect(edit, &QLineEdit::textEdited, this, &ManualBookForm::pushDraft);
        // Appended in the order of fieldLayouts(), whichever of the two forms the row lands in;
        // the shared index depends on it.
        m_fields.append({field.title, edit});
        (field.basic ? basicForm : moreForm)->addRow(makePlainLabel(field.title, content), edit);
    }
    auto *summaryBlock = new QVBoxLayout;
    summaryBlock->setSpacing(6);
    summaryBlock->addWidget(captionLabel(u"内容简介"_s, m_more));
    m_summary = new QPlainTextEdit(m_more);
    m_summary->setMinimumHeight(90);
    m_summary->setAccessibleName(u"内容简介"_s);
    // QPlainTextEdit has no signal for user edits alone: textChanged also fires for setPlainText.
    // That is why refresh blocks the signals around its own write.
    connect(m_summary, &QPlainTextEdit::textChanged, this, &ManualBookForm::pushDraft);
    summaryBlock->addWidget(m_summary);
    moreColumn->addLayout(summaryBlock);

    column->addWidget(section(u"基本信息"_s, basic, content));
    auto *coverBox = new QWidget(content);
    auto *coverColumn = new QVBoxLayout(coverBox);
    coverColumn->setContentsMargins(0, 6, 0, 6);
    coverColumn->addWidget(makeCoverEditor(photos));
    column->addWidget(section(u"图书封面"_s, coverBox, content));

    auto *disclosure = new QWidget(content);
    auto *disclosureColumn = new QVBoxLayout(disclosure);
    disclosureColumn->setContentsMargins(0, 0, 0, 0);
    m_moreToggle = new QToolButton(disclosure);
    m_moreToggle->setText(u"更多出版与补充信息"_s);
    m_moreToggle->setCheckable(true);
    m_moreToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_moreToggle->setArrowType(Qt::RightArrow);
    m_moreToggle->setAutoRaise(true);
    // This also fires when refresh checks the button to follow the model. It then only hands the
    // model the value it already has, and a nested refresh would find the button matching and not
    // toggle it again.
    connect(m_moreToggle, &QToolButton::toggled, this, [this](bool open) { m_model->setShowsMoreFields(open); });
    disclosureColumn->addWidget(m_moreToggle);
    disclosureColumn->addWidget(m_more);
    column->addWidget(section(QString(), disclosure, content));
    column->addStretch();
    scroll->setWidget(content);
    // Only the form scrolls and takes spare height; the line and the footer below stay in view.
    layout->addWidget(scroll, 1);
    layout->addWidget(line(this));
    layout->addWidget(makeFooter());

    // With this object as the receiver, Qt drops the connection when the form is destroyed, even
    // if the model lives on.
    connect(m_model.get(), &AddBookModel::changed, this, &ManualBookForm::refresh);
    // The model may already hold a draft or a cover, so the widgets are filled at once instead of
    // waiting for its first change.
    refresh();
}

// Lays out the preview on the left and the three cover sources with their status on the right. The
// controls only report to the model; what the preview and the status show is decided in refresh
// and refreshPreview.
QWidget *ManualBookForm::makeCoverEditor(CoverPhotoFolder *photos)
{
    auto *editor = new QWidget(this);
    auto *row = new QHBoxLayout(editor);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(22);
    row->setAlignment(Qt::AlignTop);

    m_previewStack = new QStackedWidget(editor);
    m_previewStack->setFixedSize(132, 188);
    m_preview = new RemoteImage(QString(), m_previewStack);
    // Chooses the widget for the state of the load: the picture on success, a placeholder with a
    // message on failure, a skeleton otherwise. It asks the model at the time of the call, so the
    // message fits the source selected then.
    m_preview->setContentBuilder([this](const ImagePhase &phase, QWidget *parent) -> QWidget * {
        if (phase.isSuccess())
            return new CoverPicture(phase.image, true, 14, parent);
        if (phase.isFailure()) {
            // A chosen file that is no picture shows the empty cover; a link says so.
            const bool isFile = m_model->selectedCoverPath().has_value();
            return new CoverPlaceholder(isFile ? u"封面预览"_s : u"链接图片无法预览"_s, 14, 0.08, parent);
        }
        return new ImageSkeleton(14, parent);
    });
    m_placeholderHolder = new CoverPlaceholder(u"封面预览"_s, 14, 0.08, m_previewStack);
    // Added first, so the stack starts on the empty cover until refreshPreview picks a page.
    m_previewStack->addWidget(m_placeholderHolder);
    m_previewStack->addWidget(m_preview);
    row->addWidget(m_previewStack, 0, Qt::AlignTop);

    auto *controls = new QVBoxLayout;
    controls->setSpacing(14);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(4);
    QLabel *title = makePlainLabel(u"选择封面来源"_s, editor);
    title->setFont(AppTheme::font(title->font(), AppTheme::kHeadline, QFont::DemiBold));
    heading->addWidget(title);
    QLabel *hint = captionLabel(u"可选择本机图片、用摄像头拍照或粘贴图片，也可直接填写图片链接。"_s, editor);
    hint->setWordWrap(true);
    heading->addWidget(hint);
    controls->addLayout(heading);

    auto *sources = new QHBoxLayout;
    sources->setSpacing(10);
    m_localButton = new QPushButton(Symbols::icon(u"photo.on.rectangle"_s), u"本地图片"_s, editor);
    m_localButton->setAutoDefault(false);
    m_localButton->setMinimumHeight(32);
    connect(m_localButton, &QPushButton::clicked, this, &ManualBookForm::chooseLocalCover);
    sources->addWidget(m_localButton);
    m_camera = new ContinuityCameraPicker(u"手机相机拍照"_s, u"camera"_s, photos, editor);
    m_camera->setFixedSize(176, 32);
    {
        // The picker's callbacks hold the model weakly: they don't prolong its life, and a photo
        // or an error that arrives after it is gone is dropped.
        const std::weak_ptr<AddBookModel> model = m_model;
        m_camera->setOnImage([model](const QString &path) {
            if (const auto shared = model.lock())
                shared->selectUploadedCover(path, AddBookModel::CoverOrigin::Camera);
        });
        m_camera->setOnError([model](const QString &text) {
            if (const auto shared = model.lock())
                shared->setErrorMessage(text);
        });
    }
    sources->addWidget(m_camera);
    sources->addStretch();
    controls->addLayout(sources);

    auto *separator = new QHBoxLayout;
    separator->setSpacing(10);
    separator->addWidget(line(editor), 1);
    separator->addWidget(captionLabel(u"或使用 URL"_s, editor));
    separator->addWidget(line(editor), 1);
    controls->addLayout(separator);

    auto *linkRow = new QHBoxLayout;
    linkRow->setSpacing(12);
    linkRow->addWidget(captionLabel(u"封面图片链接"_s, editor));
    m_link = new QLineEdit(editor);
    m_link->setPlaceholderText(u"https://example.com/cover.jpg"_s);
    m_link->setAccessibleName(u"封面图片链接"_s);
    // Goes straight to the model because the link is not part of BookDraft. As with the other line
    // edits, a setText from refresh doesn't trigger it.
    connect(m_link, &QLineEdit::textEdited, m_model.get(), &AddBookModel::setCoverURL);
    linkRow->addWidget(m_link, 1);
    controls->addLayout(linkRow);

    auto *status = new QHBoxLayout;
    status->setSpacing(8);
    m_statusIcon = new QLabel(editor);
    m_statusText = makePlainLabel(QString(), editor);
    m_statusText->setFont(AppTheme::font(m_statusText->font(), AppTheme::kCaption));
    status->addWidget(m_statusIcon);
    status->addWidget(m_statusText);
    status->addStretch();
    m_remove = new QPushButton(Symbols::icon(u"xmark"_s), u"移除"_s, editor);
    m_remove->setFlat(true);
    m_remove->setAutoDefault(false);
    connect(m_remove, &QPushButton::clicked, m_model.get(), &AddBookModel::removeCover);
    status->addWidget(m_remove);
    controls->addLayout(status);
    controls->addStretch();
    row->addLayout(controls, 1);
    return editor;
}

QWidget *ManualBookForm::makeFooter()
{
    auto *footer = new QWidget(this);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(22, 14, 22, 14);
    row->setSpacing(12);
    m_footerIcon = new QLabel(footer);
    m_footerIcon->setPixmap(Symbols::pixmap(u"exclamationmark.circle"_s, 14, AppTheme::systemRed(), devicePixelRatioF()));
    row->addWidget(m_footerIcon, 0, Qt::AlignTop);
    m_footerText = makePlainLabel(QString(), footer);
    m_footerText->setWordWrap(true);
    row->addWidget(m_footerText, 1);
    m_cancel = new QPushButton(u"取消"_s, footer);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &ManualBookForm::cancelRequested);
    row->addWidget(m_cancel);
    m_save = new ProminentButton(QIcon(), QString(), footer);
    m_save->setMinimumWidth(92);
    // While saving, a small spinner stands where the symbol was, in the title's colour.
    auto *spinner = new Spinner(14, m_save);
    spinner->setColor([] { return AppTheme::background(); });
    m_saveSpinner = spinner;
    m_saveSpinner->setObjectName(u"saveSpinner"_s);
    // Lets a click on the spinner fall through to the button beneath it.
    m_saveSpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_saveSpinner->hide();
    // The spinner is a plain child outside any layout, so the filter has to move it when the
    // button's size changes.
    m_save->installEventFilter(this);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // The enabled state dates from the last refresh, so the model is asked again at the moment
        // of the click.
        if (m_model->canSaveManualBook())
            AddBookModel::start(m_model, &AddBookModel::create);
    });
    row->addWidget(m_save);
    return footer;
}

// Matches the whole label text, so "作者" finds its editor while "书名" gives nullptr, the label being
// "书名（必填）". The summary is not in this list.
QLineEdit *ManualBookForm::field(const QString &title) const
{
    for (const auto &[name, edit] : m_fields) {
        if (name == title)
            return edit;
    }
    return nullptr;
}

// A placeholder can stand in two places: as the stack's own page when there is no source, or
// inside the image widget after a failed load. A picture or a skeleton gives an empty string.
QString ManualBookForm::placeholderMessage() const
{
    if (m_previewStack->currentWidget() == m_placeholderHolder)
        return u"封面预览"_s;
    if (auto *placeholder = qobject_cast<CoverPlaceholder *>(m_preview->content()))
        return placeholder->message();
    return QString();
}

// An empty path, or no chooser at all, leaves the current cover as it is.
void ManualBookForm::chooseLocalCover()
{
    const QString path = m_chooseFile ? m_chooseFile(window()) : QString();
    if (!path.isEmpty())
        m_model->selectUploadedCover(path, AddBookModel::CoverOrigin::Local);
}

// Starts from a copy of the model's draft, so anything in it that has no editor here survives. It
// then takes the text of every editor, not just the edited one, which is right only while the
// others already show the model's values; refresh keeps that true.
void ManualBookForm::pushDraft()
{
    BookDraft draft = m_model->draft();
    for (qsizetype i = 0; i < m_fields.size(); ++i)
        draft.*(fieldLayouts().at(i).member) = m_fields.at(i).second->text();
    draft.summary = m_summary->toPlainText();
    m_model->setDraft(draft);
}

// Redraws the whole form from the model and may run at any time, also in the middle of typing,
// since each pushed edit can lead back here.
void ManualBookForm::refresh()
{
    const AddBookModel &m = *m_model;
    const BookDraft &draft = m.draft();
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        const QString &text = draft.*(fieldLayouts().at(i).member);
        // setText moves the cursor to the end, so rewriting an equal text would throw the user out
        // of the middle of a word.
        if (m_fields.at(i).second->text() != text)
            m_fields.at(i).second->setText(text);
    }
    if (m_summary->toPlainText() != draft.summary) {
        // Without the blocker, setPlainText would call pushDraft from inside this refresh and send
        // the draft back to the model.
        const QSignalBlocker quiet(m_summary);
        m_summary->setPlainText(draft.summary);
    }
    if (m_moreToggle->isChecked() != m.showsMoreFields())
        m_moreToggle->setChecked(m.showsMoreFields());
    m_moreToggle->setArrowType(m.showsMoreFields() ? Qt::DownArrow : Qt::RightArrow);
    m_more->setVisible(m.showsMoreFields());

    if (m_link->text() != m.coverURL())
        m_link->setText(m.coverURL());
    m_link->setEnabled(!m.isWorking());

    QString symbol;
    QString status;
    // A photo or a file takes precedence over a link, as it does in refreshPreview. With a file
    // chosen and a link still filled in, the status speaks of the file.
    if (m.selectedCoverOrigin() == AddBookModel::CoverOrigin::Camera) {
        symbol = u"checkmark.circle.fill"_s;
        status = u"已通过手机拍照"_s;
    } else if (m.selectedCoverOrigin() == AddBookModel::CoverOrigin::Local) {
        symbol = u"checkmark.circle.fill"_s;
        status = u"已选择本地图片"_s;
    } else if (!m.coverURL().trimmed().isEmpty()) {
        symbol = u"link.circle.fill"_s;
        status = u"正在使用图片 URL"_s;
    } else {
        status = u"建议使用竖版图片，展示效果更好"_s;
    }
    // An empty symbol stands for no cover source: it hides the icon here and picks the grey text
    // colour below.
    m_statusIcon->setVisible(!symbol.isEmpty());
    if (!symbol.isEmpty())
        m_statusIcon->setPixmap(Symbols::pixmap(symbol, 14, AppTheme::button(), devicePixelRatioF()));
    m_statusText->setText(status);
    setLabelColor(m_statusText, symbol.isEmpty() ? AppTheme::secondaryText() : AppTheme::button());
    // The link is not trimmed here, unlike in the status above: a link of spaces alone counts as
    // no source there, but can still be removed.
    m_remove->setVisible(m.selectedCoverPath().has_value() || !m.coverURL().isEmpty());
    refreshPreview();

    const bool hasError = m.errorMessage().has_value();
    m_footerIcon->setVisible(hasError);
    const QString message = hasError ? *m.errorMessage() : u"书名和 ISBN 为必填项"_s;
    m_footerText->setText(message);
    setLabelColor(m_footerText, hasError ? AppTheme::systemRed() : AppTheme::secondaryText());
    // Two lines at most.
    m_footerText->setMaximumHeight(m_footerText->fontMetrics().lineSpacing() * 2);

    m_cancel->setEnabled(!m.isWorking());
    m_save->setEnabled(m.canSaveManualBook());
    m_save->setText(m.isWorking() ? u"正在保存…"_s : u"保存图书"_s);
    if (m.isWorking()) {
        // An empty picture of the spinner's size keeps its room beside the title.
        QPixmap room(m_save->iconSize());
        room.fill(Qt::transparent);
        m_save->setIcon(QIcon(room));
    } else {
        m_save->setIcon(Symbols::icon(u"square.and.arrow.down"_s, [] { return AppTheme::background(); }));
    }
    m_saveSpinner->setVisible(m.isWorking());
    // Comes last because it measures the title set above; a new title moves the icon's place even
    // when the button keeps its size.
    placeSaveSpinner();
}

// With a button 120 wide and 32 high, an icon 16 wide and a title of 60, the content is 16 + 4 +
// 60 = 80 and starts at (120 - 80) / 2 = 20. A spinner of 14 is centred on the icon at x = 20 + 1
// = 21 and y = 9.
void ManualBookForm::placeSaveSpinner()
{
    // Where the button draws its icon: the icon, a small gap and the title, centred.
    const int gap = 4;
    const QSize icon = m_save->iconSize();
    const int content = icon.width() + gap + m_save->fontMetrics().horizontalAdvance(m_save->text());
    // A title wider than the button would give a negative start; the spinner then stays at the
    // left edge.
    const int left = std::max(0, (m_save->width() - content) / 2);
    m_saveSpinner->move(left + (icon.width() - m_saveSpinner->width()) / 2,
                        (m_save->height() - m_saveSpinner->height()) / 2);
}

bool ManualBookForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_save && event->type() == QEvent::Resize)
        placeSaveSpinner();
    // The resize is only observed, and the button still handles it itself.
    return QWidget::eventFilter(watched, event);
}

// Shows the chosen file or link, and does nothing when the source is the one already shown.
void ManualBookForm::refreshPreview()
{
    const AddBookModel &m = *m_model;
    // A chosen file is shown from its path (read once, off the GUI thread, by the
    // image loader); else the link as it stood after the pause.
    const QString source = m.selectedCoverPath().value_or(m.previewCoverURL());
    // The prefix keeps a file and a link with the same text apart, because a failure message
    // depends on which it is. With no cover the key is "link:", which differs from the initial
    // empty key, so the first call always sets up the stack.
    const QString key = (m.selectedCoverPath() ? u"file:"_s : u"link:"_s) + source;
    // refresh runs for changes that have nothing to do with the cover, such as typing a title;
    // returning here keeps those from setting the image source again.
    if (key == m_previewKey)
        return;
    m_previewKey = key;
    if (source.isEmpty()) {
        m_previewStack->setCurrentWidget(m_placeholderHolder);
        // Drops the earlier source too, so the hidden image widget doesn't keep the removed cover.
        m_preview->setSource(QString());
        return;
    }
    m_previewStack->setCurrentWidget(m_preview);
    m_preview->setSource(source);
}
