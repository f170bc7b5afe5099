#pragma once

#include "ui/TextPopover.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

// A page that puts items of its own into the window's toolbar while it is shown. The
// shell places them after the split view's items and takes them away with the page;
// the toolbar owns them while they are placed.
class PageToolbar {
public:
    virtual ~PageToolbar() = default;
    virtual QList<QWidget *> toolbarWidgets() = 0;
};

// The one row a page gives the toolbar. The toolbar may delete it first; a row never
// placed goes with its page. What the row calls back on must check the page is there.
class PageToolbarRow {
public:
    explicit PageToolbarRow(QWidget *row = nullptr) : m_row(row) {}
    ~PageToolbarRow() { reset(); }
    PageToolbarRow(const PageToolbarRow &) = delete;
    PageToolbarRow &operator=(const PageToolbarRow &) = delete;

    // Holds `row` in place of the current one, which goes unless a toolbar has it.
    void reset(QWidget *row = nullptr)
    {
        if (m_row && m_row != row && !m_row->parent())
            delete m_row;
        m_row = row;
    }
    QWidget *get() const { return m_row; }
    explicit operator bool() const { return !m_row.isNull(); }
    QList<QWidget *> widgets() const { return m_row ? QList<QWidget *>{m_row.data()} : QList<QWidget *>{}; }

private:
    QPointer<QWidget> m_row;
};

// The one layout of a page's row in the window toolbar, the same on every page: the
// page's title at the leading edge, what belongs to the title (the update-time symbol)
// right after it, then a stretch, the page's controls and, last, its search field.
class PageToolbarLayout {
public:
    static constexpr int kSpacing = 8;
    static constexpr int kSearchWidth = 220;

    PageToolbarLayout(const QString &objectName, const QString &title);

    QWidget *row() const { return m_row; }
    QLabel *title() const { return m_title; }
    // The title with what was placed after it.
    QWidget *titleBlock() const { return m_titleBlock; }
    // Placed right after the title (and what was placed there before).
    void addToTitle(QWidget *widget);
    // Placed at the trailing side, after the controls added before.
    void addControl(QWidget *widget);
    // The page's search field, last and as wide on every page.
    void addSearchField(QWidget *field);
    // Controls centred between the title and the trailing controls; added before those.
    void addCentred(QWidget *widget);

private:
    QWidget *m_row;
    QHBoxLayout *m_layout;
    QWidget *m_titleBlock;
    QLabel *m_title;
    bool m_centred = false;
};

// The small symbol after a page title that tells when its content was updated:
// hovering shows the time in a popover, a click toggles it. `timeText` gives the text,
// or nothing while there is no time to tell or the page is not on screen.
class UpdateTimeButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit UpdateTimeButton(QWidget *parent = nullptr);
    std::function<std::optional<QString>()> timeText;

    bool showsTime() const { return m_shows; }
    TextPopover *popover() const { return m_popover; }
    // Opens the popover (when there is a time to tell) or closes it.
    void setShowsTime(bool shows);
    // An open popover takes the current text, or closes when there is none.
    void followTime();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_shows = false;
    QPointer<TextPopover> m_popover;
};
