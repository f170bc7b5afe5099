/*
 * Builds the add-book dialog and ties its widgets to a shared AddBookModel. Input goes one way:
 * widgets call the model's setters or hand an operation to AddBookModel::start(). State comes back
 * the other way: changed() runs refresh(), which copies the model into the widgets, so handlers do
 * not update widgets themselves. The sheet may close while an operation runs, since the operation
 * keeps the model alive. Closing has two routes: done() closes unconditionally, while reject()
 * holds back during work unless the close button was pressed.
 */
#include "books/AddBookView.h"

#include "books/ContinuityCameraPicker.h"
#include "books/CoverPhotoFolder.h"
#include "books/CoverViews.h"
#include "books/ManualBookForm.h"
#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/ImageSkeleton.h"
#include "ui/Labels.h"
#include "ui/PillTabBar.h"
#include "ui/RemoteImage.h"
#include "ui/SheetCloseButton.h"
#include "ui/Symbols.h"
#include "ui/SheetFrame.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The values are page indexes of m_isbnBody, so they must match the order in which makeISBNPane()
// adds the pages.
enum IsbnBody { Busy = 0, Empty = 1, Result = 2 };

QWidget *divider(QWidget *parent)
{
    return new ThemedLine(parent);
}

QLabel *styledLabel(const QString &text, int pixelSize, QFont::Weight weight, QWidget *parent)
{
    QLabel *label = makePlainLabel(text, parent);
    label->setFont(AppTheme::font(label->font(), pixelSize, weight));
    return label;
}

// The labelled rows of the card: the label, then its value.
void addDetailRow(QFormLayout *form, const QString &label, const QString &value, QWidget *parent)
{
    QLabel *name = makePlainLabel(label, parent);
    setLabelColor(name, AppTheme::secondaryText());
    QLabel *text = makePlainLabel(value, parent);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(name, text);
}

} // namespace

// Uses the shared photo folder; the other constructor takes the folder as an argument, and both
// the model and the pickers then work with that one.
AddBookView::AddBookView(AppState *state, QWidget *parent)
    : AddBookView(state, &CoverPhotoFolder::shared(), parent)
{
}

AddBookView::AddBookView(AppState *state, CoverPhotoFolder *photos, QWidget *parent)
    : QDialog(parent)
    , m_model(std::make_shared<AddBookModel>(state, photos))
{
    setWindowTitle(u"新增图书"_s);
    // Blocks input to the parent window only; other top-level windows of the application stay
    // usable.
    setWindowModality(Qt::WindowModal);
    SheetFrame::install(this);
    setMinimumSize(700, 620);
    resize(760, 680);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(divider(this));

    // Index 0 is the ISBN mode and 1 the manual mode. The same numbering is used by the handler
    // below, by the pages of m_modes and by refresh(), so a new or moved tab has to change in all
    // of them.
    m_tabs = new PillTabBar({AddBookModel::rawValue(AddBookModel::Mode::ISBN),
                             AddBookModel::rawValue(AddBookModel::Mode::Manual)},
                            u"录入方式"_s, false, this);
    auto *tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(0, 14, 0, 14);
    tabRow->addStretch();
    tabRow->addWidget(m_tabs);
    tabRow->addStretch();
    layout->addLayout(tabRow);
    connect(m_tabs, &PillTabBar::activated, this, [this](int index) {
        m_model->setMode(index == 0 ? AddBookModel::Mode::ISBN : AddBookModel::Mode::Manual);
    });

    m_modes = new QStackedWidget(this);
    m_modes->addWidget(makeISBNPane(photos));
    m_manual = new ManualBookForm(m_model, photos, this);
    m_modes->addWidget(m_manual);
    layout->addWidget(m_modes, 1);

    m_errorLine = makePlainLabel(QString(), this);
    m_errorLine->setWordWrap(true);
    m_errorLine->setContentsMargins(20, 0, 20, 10);
    setLabelColor(m_errorLine, AppTheme::systemRed());
    layout->addWidget(m_errorLine);

    connect(m_model.get(), &AddBookModel::changed, this, &AddBookView::refresh);
    // Calls done() and not reject(): the model emits this while isWorking() is still true, and
    // reject() would then refuse to close.
    connect(m_model.get(), &AddBookModel::dismissRequested, this, [this] { done(QDialog::Accepted); });
    // Goes past reject() as well, so cancelling in the form closes the sheet even during a save.
    connect(m_manual, &ManualBookForm::cancelRequested, this, [this] { done(QDialog::Rejected); });
    // Runs after all widgets exist, because refresh() writes to nearly all of them. It is called
    // by hand once, as the model has emitted nothing yet and the widgets would otherwise keep
    // their construction state.
    refresh();
    m_isbnField->setFocus();
}

// Done by hand because Qt itself would cut the connections only in ~QObject, after this class's
// members and the child widgets are gone; a changed() arriving in between would run refresh() on
// them.
AddBookView::~AddBookView()
{
    // The model may live on in a running save; this sheet no longer listens.
    m_model->disconnect(this);
}

// Returns at once, as open() does not wait for the dialog. The sheet deletes itself on closing, so
// the caller must not delete it and may use the pointer only until then. The parent's top-level
// window is taken so that modality covers the whole window.
AddBookView *AddBookView::present(AppState *state, QWidget *parent)
{
    auto *sheet = new AddBookView(state, parent ? parent->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

QWidget *AddBookView::makeHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(22, 22, 22, 22);
    row->addWidget(styledLabel(u"新增图书"_s, AppTheme::kTitle2, QFont::Bold, header));
    row->addStretch();
    auto *close = new SheetCloseButton(header);
    // The close button closes the sheet even while a save runs (the save goes on);
    // it is pressed before it asks the dialog to close.
    connect(close, &QAbstractButton::pressed, this, [this] { m_closeButtonPressed = true; });
    // A button emits released() before clicked(). Clearing the flag directly would lose it before
    // the click is handled; the zero timer waits for the event loop, so a reject() caused by this
    // click still sees it set.
    connect(close, &QAbstractButton::released, this, [this] { QTimer::singleShot(0, this, [this] { m_closeButtonPressed = false; }); });
    row->addWidget(close);
    return header;
}

QWidget *AddBookView::makeISBNPane(CoverPhotoFolder *photos)
{
    auto *pane = new QWidget(this);
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto *input = new QHBoxLayout;
    input->setContentsMargins(20, 0, 20, 0);
    m_isbnField = new QLineEdit(pane);
    m_isbnField->setPlaceholderText(u"输入 10 位或 13 位 ISBN"_s);
    m_isbnField->setClearButtonEnabled(true);
    m_isbnField->setMinimumHeight(32);
    // textEdited is emitted for the reader's edits but not for setText(), so refresh() can write
    // the field without calling back into the model.
    connect(m_isbnField, &QLineEdit::textEdited, m_model.get(), &AddBookModel::setISBN);
    connect(m_isbnField, &QLineEdit::returnPressed, this, &AddBookView::startLookup);
    m_lookupButton = new ProminentButton(Symbols::icon(u"magnifyingglass"_s, [] { return AppTheme::background(); }), u"查询"_s, pane);
    connect(m_lookupButton, &QPushButton::clicked, this, &AddBookView::startLookup);
    m_scanPicker = new ContinuityCameraPicker(u"手机扫描 ISBN"_s, u"barcode.viewfinder"_s, photos, pane);
    m_scanPicker->setFixedSize(166, 32);
    {
        // The callbacks are stored in the picker, so they hold the model weakly: a strong pointer
        // there would tie the model's life to a widget. Once the model is gone, a late photo or
        // error starts nothing.
        const std::weak_ptr<AddBookModel> model = m_model;
        m_scanPicker->setOnImage([model](const QString &path) {
            if (const auto shared = model.lock())
                AddBookModel::start(shared, [path](AddBookModel &m) { return m.scanISBN(path); });
        });
        m_scanPicker->setOnError([model](const QString &text) {
            if (const auto shared = model.lock())
                shared->setErrorMessage(text);
        });
    }
    input->addWidget(m_isbnField, 1);
    input->addWidget(m_lookupButton);
    input->addWidget(m_scanPicker);
    column->addLayout(input);

    // The pages are added in the order of IsbnBody: busy, empty, result.
    m_isbnBody = new QStackedWidget(pane);
    // Busy.
    auto *busy = new QWidget(m_isbnBody);
    auto *busyRow = new QHBoxLayout(busy);
    busyRow->addStretch();
    m_spinner = new Spinner(16, busy);
    busyRow->addWidget(m_spinner);
    m_busyLabel = makePlainLabel(QString(), busy);
    setLabelColor(m_busyLabel, AppTheme::secondaryText());
    busyRow->addWidget(m_busyLabel);
    busyRow->addStretch();
    m_isbnBody->addWidget(busy);
    // Empty.
    auto *empty = new QWidget(m_isbnBody);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    auto *symbol = new QLabel(empty);
    symbol->setPixmap(Symbols::pixmap(u"barcode.viewfinder"_s, 40, AppTheme::secondaryText(), devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(symbol);
    QLabel *emptyTitle = styledLabel(u"用 ISBN 找书"_s, AppTheme::kTitle3, QFont::Bold, empty);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyTitle);
    QLabel *emptyText =
        makePlainLabel(u"输入 ISBN 或使用手机扫描书背条码，自动获取封面、作者、目录和丛书信息。"_s, empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    setLabelColor(emptyText, AppTheme::secondaryText());
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch();
    m_isbnBody->addWidget(empty);
    // Result.
    m_resultScroll = new QScrollArea(m_isbnBody);
    // Lets the card follow the width of the pane, which the wrapping labels need to break their
    // lines.
    m_resultScroll->setWidgetResizable(true);
    m_resultScroll->setFrameShape(QFrame::NoFrame);
    m_resultScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_isbnBody->addWidget(m_resultScroll);
    column->addWidget(m_isbnBody, 1);
    return pane;
}

// Replaces the whole card from m_shownResult, which refresh() must have set before. With no result
// the scroll area is just emptied.
void AddBookView::rebuildResultCard()
{
    // The old button goes with the old card. Cleared first, the pointer is null whenever there is
    // no card, and refresh() tests it for that.
    m_addButton = nullptr;
    if (!m_shownResult) {
        // takeWidget() gives the card back to the caller, which then has to delete it. Before the
        // first result it returns null, and deleting null does nothing.
        delete m_resultScroll->takeWidget();
        return;
    }
    const BookDetail &book = *m_shownResult;
    // Has no parent while it is being built; setWidget() at the end hands it to the scroll area.
    auto *card = new QWidget;
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(24);
    row->setAlignment(Qt::AlignTop);

    auto *cover = new RemoteImage(QString(), card);
    cover->setFixedSize(190, 280);
    // Picks the widget for each load phase: the picture on success, a placeholder on failure, and
    // the skeleton for whatever else, such as a load still running.
    cover->setContentBuilder([](const ImagePhase &phase, QWidget *parent) -> QWidget * {
        if (phase.isSuccess())
            return new CoverPicture(phase.image, false, 14, parent);
        if (phase.isFailure())
            return new CoverPlaceholder(QString(), 14, 0.18, parent);
        return new ImageSkeleton(14, parent);
    });
    cover->setSource(book.cover.value_or(QString()));
    row->addWidget(cover, 0, Qt::AlignTop);

    auto *details = new QVBoxLayout;
    details->setSpacing(12);
    QLabel *title = styledLabel(book.title, AppTheme::kTitle3, QFont::Bold, card);
    title->setWordWrap(true);
    details->addWidget(title);
    if (book.subtitle) {
        QLabel *subtitle = makePlainLabel(*book.subtitle, card);
        subtitle->setWordWrap(true);
        setLabelColor(subtitle, AppTheme::secondaryText());
        details->addWidget(subtitle);
    }
    auto *form = new QFormLayout;
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(6);
    const QString unknown = u"未知"_s;
    addDetailRow(form, u"作者"_s, book.author.value_or(unknown), card);
    addDetailRow(form, u"出版社"_s, book.publisher.value_or(unknown), card);
    addDetailRow(form, u"出版日期"_s, book.published.value_or(unknown), card);
    addDetailRow(form, u"ISBN"_s, book.isbn, card);
    details->addLayout(form);
    if (book.summary) {
        QLabel *summary = makePlainLabel(*book.summary, card);
        summary->setWordWrap(true);
        setLabelColor(summary, AppTheme::secondaryText());
        // Six lines at most.
        summary->setMaximumHeight(summary->fontMetrics().lineSpacing() * 6);
        // With the text at the top, the height limit cuts off its end. At a line spacing of 18
        // pixels the limit is 108, and the seventh line is the first one hidden.
        summary->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        details->addWidget(summary);
    }
    // Only the caption is chosen here; whether the button can be clicked is set by refresh(),
    // which runs on after the rebuild and repeats it on later changes.
    m_addButton = new ProminentButton(Symbols::icon(u"books.vertical.fill"_s, [] { return AppTheme::background(); }), book.owned ? u"已收藏"_s : u"加入藏书"_s, card);
    connect(m_addButton, &QPushButton::clicked, this,
            [this] { AddBookModel::start(m_model, &AddBookModel::addShownResult); });
    details->addWidget(m_addButton, 0, Qt::AlignLeft);
    details->addStretch();
    row->addLayout(details, 1);
    delete m_resultScroll->takeWidget();
    m_resultScroll->setWidget(card);
}

// Gives one of the IsbnBody values.
int AddBookView::isbnBodyIndex() const
{
    return m_isbnBody->currentIndex();
}

// Writes the model's full state to the widgets on each changed(), whichever value changed, so it
// has to stay cheap and harmless to repeat. The two steps that would disturb the reader, setting
// the text and rebuilding the card, run only on a difference.
void AddBookView::refresh()
{
    const AddBookModel &m = *m_model;
    const bool isbnMode = m.mode() == AddBookModel::Mode::ISBN;
    m_tabs->setSelectedIndex(isbnMode ? 0 : 1);
    m_modes->setCurrentIndex(isbnMode ? 0 : 1);

    // While the reader types, both texts are already equal. Setting the text anyway would move the
    // cursor to the end; it is needed after a scan, which changes the ISBN in the model.
    if (m_isbnField->text() != m.isbn())
        m_isbnField->setText(m.isbn());
    m_lookupButton->setEnabled(m.canLookup());
    m_scanPicker->setEnabled(!m.isBusy());

    // The card is rebuilt only for a different result. Otherwise a keystroke or a flag change
    // would load the cover again and lose the scroll position.
    if (m.lookupResult() != m_shownResult) {
        m_shownResult = m.lookupResult();
        rebuildResultCard();
    }
    if (m_addButton)
        m_addButton->setEnabled(m.canAddLookupResult());
    // Busy covers adding to the shelf as well as lookup and scan, so the card gives way to the
    // spinner during an add and returns if that fails.
    if (m.isBusy()) {
        m_busyLabel->setText(m.isScanningISBN() ? u"正在识别 ISBN 条码…"_s : u"正在查询图书信息…"_s);
        m_isbnBody->setCurrentIndex(Busy);
    } else {
        m_isbnBody->setCurrentIndex(m.lookupResult() ? Result : Empty);
    }

    // The manual form shows the message in its own footer.
    m_errorLine->setText(m.errorMessage().value_or(QString()));
    m_errorLine->setVisible(isbnMode && m.errorMessage().has_value());
}

// Shared by the button and by Return in the field. The button is disabled when a lookup is not
// possible, but Return is not, so an empty field gets as far as lookup() and its message about the
// length.
void AddBookView::startLookup()
{
    // The busy guard: Return in the field starts nothing while the sheet works.
    if (m_model->isBusy())
        return;
    AddBookModel::start(m_model, &AddBookModel::lookup);
}

// QDialog also sends the window's own close request through here, so that is held back during a
// save just like Escape. Code that has to close regardless calls done().
void AddBookView::reject()
{
    // Escape does nothing while a save runs; the close button still closes the sheet
    // and the save goes on.
    if (m_model->isWorking() && !m_closeButtonPressed)
        return;
    QDialog::reject();
}

void AddBookView::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Accepted even when nothing is started. Passed on, the key would reach QDialog, which clicks
    // the default button on Return.
    if (enter && event->modifiers() == Qt::NoModifier) {
        // Return saves in the manual form (when it may); it never clicks a button.
        if (m_model->mode() == AddBookModel::Mode::Manual && m_model->canSaveManualBook())
            AddBookModel::start(m_model, &AddBookModel::create);
        event->accept();
        return;
    }
    // isWorking() is also true during a lookup or an add, so Escape is swallowed then too. A
    // running barcode scan sets another flag and does not hold it back.
    if (event->key() == Qt::Key_Escape && m_model->isWorking()) {
        event->accept();
        return;
    }
    // An Escape that gets this far makes QDialog call reject().
    QDialog::keyPressEvent(event);
}
