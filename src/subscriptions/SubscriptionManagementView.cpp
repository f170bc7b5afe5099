/*
 * A modal sheet that lists subscribed authors missing from the fetched author groups, each with a
 * cancel button, followed by the fetched groups, each with a subscribe button. Opening it starts a
 * coroutine that refreshes the store's subscriptions, fetches the groups, stores either an error
 * or the new list in the sheet, and then ends the loading state, which rebuilds the rows. Store
 * signals feed the same rows: a changed author list rebuilds them, while sync progress only
 * updates the cancel buttons. The sheet and the store are held through guarded pointers, since
 * either may disappear while a request is pending.
 */
#include "subscriptions/SubscriptionManagementView.h"

#include "core/AppError.h"
#include "core/Async.h"
#include "state/AppState.h"
#include "subscriptions/AuthorSubscribeButton.h"
#include "subscriptions/SubscriptionFeedStore.h"
#include "ui/AppTheme.h"
#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/SheetFrame.h"

#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// One row: outlined, rounded, padded.
class SheetRow : public QWidget {
public:
    // The layout is set here and must stay a QHBoxLayout, because row() casts to that type without
    // checking.
    explicit SheetRow(QWidget *parent) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
    }
    QHBoxLayout *row() const { return static_cast<QHBoxLayout *>(layout()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(AppTheme::border(), 1));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset centres the 1-wide pen on pixel middles: in a row 100 wide the
        // outline runs from x = 0.5 to 99.5, so the stroke fills the outer pixels exactly and is
        // not cut off at the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

// Both parameters are taken by value so they live in the coroutine frame. The click handler's
// captured id dies with its button, which a rebuild may delete while this is still waiting.
QCoro::Task<> removeSubscription(QPointer<SubscriptionFeedStore> store, QString id)
{
    if (!store)
        co_return;
    // Named first: GCC 12 destroys a braced temporary inside co_await twice.
    auto removing = store->synchronizeSubscriptions(SubscriptionFeedStore::Remove{id});
    co_await std::move(removing);
}

} // namespace

// The steps of one load; the sheet may be gone after any wait.
struct ManagementLoad {
    static QCoro::Task<> run(QPointer<SubscriptionManagementView> sheet, QPointer<SubscriptionFeedStore> store,
                             QPointer<AppState> appState, CancellationToken token)
    {
        // The subscriptions are refreshed before the groups are fetched, so the rows built at the
        // end compare the groups with the snapshot that refresh left behind.
        if (store) {
            auto refreshing = store->synchronizeSubscriptions(SubscriptionFeedStore::Refresh{});
            co_await std::move(refreshing);
        }
        if (!sheet)
            co_return;
        // Every early exit with a living sheet ends the loading state; otherwise the spinner would
        // stay up with no way to reach the list or the reload button.
        if (token.isCancelled() || !store || !appState) {
            sheet->setLoading(false);
            co_return;
        }
        // The failure is kept rather than handled in the catch block, so that a vanished sheet and
        // a cancellation are ruled out first. A cancelled request therefore shows no error.
        std::exception_ptr failure;
        QList<CategoryGroup> groups;
        try {
            APIClient client = appState->makeClient(false);
            client.setCancellation(token);
            groups = co_await client.fetchShelfAuthors();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!sheet)
            co_return;
        if (token.isCancelled() || (failure && isRequestCancellation(failure))) {
            sheet->setLoading(false);
            co_return;
        }
        if (failure) {
            const QString text = errorMessage(failure);
            // The error must be stored before setLoading(false), whose rebuild reads it to decide
            // on the reload row. Groups from an earlier successful load are left in place.
            sheet->m_error = text;
            if (sheet->m_appState)
                sheet->m_appState->showAPIError(text);
            sheet->setLoading(false);
            co_return;
        }
        // Groups with a missing or empty author id are dropped, as the rows are keyed and matched
        // against subscriptions by that id.
        groups.removeIf([](const CategoryGroup &group) { return !group.authorId || group.authorId->isEmpty(); });
        sheet->m_authors = groups;
        sheet->setLoading(false);
    }
};

// Builds the widgets and leaves the loading panel showing, but requests nothing: load() has to be
// called separately, as present() does.
SubscriptionManagementView::SubscriptionManagementView(AppState *appState, SubscriptionFeedStore *store,
                                                       QWidget *parent)
    : QDialog(parent), m_appState(appState), m_store(store)
{
    setObjectName(u"subscriptionManagement"_s);
    setWindowTitle(u"管理订阅"_s);
    setFixedSize(kSize);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *surface = new BackgroundSurface(this);
    outer->addWidget(surface);
    auto *column = new QVBoxLayout(surface);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto *header = new QHBoxLayout;
    auto *title = makePlainLabel(u"管理订阅"_s, surface);
    title->setFont(AppTheme::font(font(), AppTheme::kTitle2, QFont::Bold));
    setLabelColor(title, AppTheme::text());
    header->addWidget(title);
    header->addStretch(1);
    auto *done = new PrimaryButton(u"完成"_s, surface);
    done->setFixedSize(76, 32); // a sheet's closing button, not a form's
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    m_done = done;
    header->addWidget(done);
    column->addLayout(header);

    m_body = new QStackedWidget(surface);
    m_loadingPanel = new QWidget(m_body);
    auto *loading = new QVBoxLayout(m_loadingPanel);
    loading->addStretch(1);
    loading->addWidget(new Spinner(20, m_loadingPanel), 0, Qt::AlignHCenter);
    m_loadingLabel = makePlainLabel(u"正在加载作家…"_s, m_loadingPanel);
    setLabelColor(m_loadingLabel, AppTheme::secondaryText());
    loading->addWidget(m_loadingLabel, 0, Qt::AlignHCenter);
    loading->addStretch(1);
    m_body->addWidget(m_loadingPanel);

    m_scroll = new QScrollArea(m_body);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it together with the rows.
    m_rowsHost = new QWidget;
    m_rowsHost->setAutoFillBackground(false);
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(12);
    m_empty = makePlainLabel(u"还没有收藏作家"_s, m_rowsHost);
    m_empty->setContentsMargins(20, 20, 20, 20);
    m_empty->setAlignment(Qt::AlignCenter);
    setLabelColor(m_empty, AppTheme::secondaryText());
    m_scroll->setWidget(m_rowsHost);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_body->addWidget(m_scroll);
    column->addWidget(m_body, 1);

    m_retryRow = new QWidget(surface);
    auto *retry = new QHBoxLayout(m_retryRow);
    retry->setContentsMargins(0, 0, 0, 0);
    retry->addStretch(1);
    auto *reload = new TextButton(u"重新加载"_s, font(), QMargins(6, 4, 6, 4), m_retryRow);
    connect(reload, &QAbstractButton::clicked, this, &SubscriptionManagementView::load);
    m_reload = reload;
    retry->addWidget(reload);
    column->addWidget(m_retryRow);

    if (m_store) {
        connect(m_store, &SubscriptionFeedStore::snapshotChanged, this,
                &SubscriptionManagementView::authorsMayHaveChanged);
        connect(m_store, &SubscriptionFeedStore::updatingAuthorIDChanged, this,
                &SubscriptionManagementView::updateRows);
        connect(m_store, &SubscriptionFeedStore::isSyncingSubscriptionsChanged, this,
                &SubscriptionManagementView::updateRows);
    }
    // Comes after all the widgets are built, since rebuilding touches the rows layout, the empty
    // label and the reload row.
    rebuildRows();
    setLoading(true);
}

SubscriptionManagementView::~SubscriptionManagementView()
{
    // Closing with the done button goes through accept(), which does not cancel, so the opening
    // load is cancelled here once the sheet is deleted.
    m_firstLoad.cancel();
}

// The returned sheet deletes itself when closed, so a caller that keeps the pointer needs a
// guarded one.
SubscriptionManagementView *SubscriptionManagementView::present(AppState *appState, SubscriptionFeedStore *store,
                                                                QWidget *parent)
{
    auto *sheet = new SubscriptionManagementView(appState, store, parent ? parent->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    SheetFrame::install(sheet);
    sheet->show();
    sheet->load();
    return sheet;
}

// Serves both the opening and the reload button. A reload gets a fresh token that nothing here
// cancels, and relies on the coroutine's checks that the sheet still exists.
void SubscriptionManagementView::load()
{
    m_error.reset();
    setLoading(true);
    // Only the load started on opening ends with the sheet.
    CancellationToken token;
    if (!m_started) {
        m_started = true;
        token = m_firstLoad;
    }
    settle(ManagementLoad::run(this, m_store, m_appState, token));
}

void SubscriptionManagementView::reject()
{
    // Escape closes as "完成" does.
    m_firstLoad.cancel();
    QDialog::reject();
}

// With subscriptions A and B and fetched groups B and C, only A is returned; B and C get their
// rows from the groups. Until a fetch has succeeded there are no groups, so all subscriptions
// count as uncollected and can still be cancelled after a failed load.
QList<SubscribedAuthor> SubscriptionManagementView::uncollectedSubscriptions() const
{
    QList<SubscribedAuthor> result;
    if (!m_store)
        return result;
    for (const SubscribedAuthor &author : m_store->snapshot().authors) {
        const bool collected = std::any_of(m_authors.cbegin(), m_authors.cend(), [&author](const CategoryGroup &group) {
            return group.authorId && *group.authorId == author.id;
        });
        if (!collected)
            result.append(author);
    }
    return result;
}

QString SubscriptionManagementView::loadingText() const
{
    return m_loadingLabel->text();
}

bool SubscriptionManagementView::showsList() const
{
    return m_body->currentWidget() == m_scroll;
}

// In display order, uncollected subscriptions first. The button pointers hold only until the next
// rebuild, which may discard their rows.
QList<std::pair<QString, QAbstractButton *>> SubscriptionManagementView::rows() const
{
    return m_rows;
}

// Always rebuilds the rows, so callers set the error or the groups beforehand.
void SubscriptionManagementView::setLoading(bool loading)
{
    m_loading = loading;
    m_body->setCurrentWidget(loading ? m_loadingPanel : static_cast<QWidget *>(m_scroll));
    rebuildRows();
}

void SubscriptionManagementView::authorsMayHaveChanged()
{
    // Answers and read marks change the snapshot too; only the author list is shown.
    if (m_store && m_store->snapshot().authors != m_shownSubscriptions)
        rebuildRows();
}

void SubscriptionManagementView::rebuildRows()
{
    // Remembered so that authorsMayHaveChanged() can skip snapshot changes that leave the author
    // list equal.
    m_shownSubscriptions = m_store ? m_store->snapshot().authors : QList<SubscribedAuthor>();
    QHash<QString, Row> previous;
    for (const Row &row : std::as_const(m_rowWidgets))
        previous.insert(row.key, row);
    m_rowWidgets.clear();
    m_rows.clear();
    m_cancelButtons.clear();
    while (QLayoutItem *item = m_rowsLayout->takeAt(0))
        delete item; // the widgets stay; those still listed are laid out again below

    // The row under `key`, kept from before or made by `make`.
    const auto place = [&](const QString &key, const QString &name, const std::function<Row()> &make) {
        // Taking the row out of the old set marks it as still in use; what remains there
        // afterwards is discarded. Reusing widgets keeps a button alive across rebuilds.
        Row row = previous.take(key);
        if (!row.widget)
            row = make();
        row.key = key;
        row.name->setText(name);
        m_rowsLayout->addWidget(row.widget);
        row.widget->show();
        m_rowWidgets.append(row);
        m_rows.append({name, row.button});
        return row;
    };
    for (const SubscribedAuthor &author : uncollectedSubscriptions()) {
        // The prefix keeps the two kinds of row apart: an author who becomes collected moves from
        // "s:7" to a "g:7" key and gets a new row with the other button. The name is not part of
        // this key, so a rename only changes the label.
        const Row row = place(u"s:"_s + author.id, author.name, [&] {
            auto *widget = new SheetRow(m_rowsHost);
            auto *name = makePlainLabel(author.name, widget);
            widget->row()->addWidget(name);
            widget->row()->addStretch(1);
            auto *cancel = new QPushButton(u"取消订阅"_s, widget);
            cancel->setObjectName(u"cancelSubscription"_s);
            connect(cancel, &QPushButton::clicked, this,
                    [this, id = author.id] { settle(removeSubscription(m_store, id)); });
            widget->row()->addWidget(cancel);
            return Row{{}, widget, name, cancel};
        });
        m_cancelButtons.append({author.id, row.button});
    }
    for (const CategoryGroup &group : std::as_const(m_authors)) {
        // The name belongs to this key because the button is given its author reference once, at
        // creation; a renamed group thus gets a new row and button.
        place(u"g:"_s + group.authorId.value_or(QString()) + u'\n' + group.name, group.name, [&] {
            auto *widget = new SheetRow(m_rowsHost);
            auto *name = makePlainLabel(group.name, widget);
            setLabelColor(name, AppTheme::text());
            widget->row()->addWidget(name);
            widget->row()->addStretch(1);
            auto *button = new AuthorSubscribeButton(m_store, AuthorReference::fromGroup(group), widget);
            widget->row()->addWidget(button);
            return Row{{}, widget, name, button};
        });
    }
    for (const Row &gone : std::as_const(previous)) {
        // Deletion is deferred because a rebuild may be running inside the click of a button in
        // this very row. Hiding it first keeps it from showing outside the layout until then.
        gone.widget->hide();
        gone.widget->deleteLater();
    }
    // The empty text needs a store without subscriptions as well as no groups, and gives way to
    // the reload row after an error.
    const bool empty = !m_error && m_authors.isEmpty() && m_store && m_store->snapshot().authors.isEmpty();
    m_rowsLayout->addWidget(m_empty);
    m_empty->setVisible(empty);
    m_rowsLayout->addStretch(1);
    m_retryRow->setVisible(m_error.has_value());
    updateRows();
}

void SubscriptionManagementView::updateRows()
{
    if (!m_store)
        return;
    // Only cancel buttons are handled here. A running sync disables all of them, but just the one
    // whose author is being updated changes its text.
    for (const auto &[id, button] : m_cancelButtons) {
        button->setText(m_store->updatingAuthorID() == id ? u"正在取消…"_s : u"取消订阅"_s);
        button->setEnabled(!m_store->isSyncingSubscriptions());
    }
}
