#pragma once

#include "backend/BookDetail.h"
#include "books/BookDetailLabels.h"

#include <QStackedWidget>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class BookDetailLoad;
class LoadingPanel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SheetCloseButton;

// "详情加载失败" with the failure's text and "重新加载".
class FailurePanel : public QWidget {
    Q_OBJECT
public:
    explicit FailurePanel(QWidget *parent = nullptr);

    // The failure's text; none reads "未知错误".
    void setDescription(const std::optional<QString> &text);
    QString description() const;
    QPushButton *retryButton() const { return m_retry; }

Q_SIGNALS:
    void retryRequested();

private:
    ThemedLabel *m_description;
    QPushButton *m_retry;
};

// The states of a book detail screen, one over the other in a stack that fills
// `host`: the loading line while the load runs, the failure panel with its text when
// the load left no detail ("重新加载" loads again), else the content in a scroll area,
// made anew by `build` only when the detail differs from the one it was made from.
// The host's first showing starts the load; the close button, when asked for, keeps
// to the host's top-trailing corner.
class BookDetailStates : public QStackedWidget {
    Q_OBJECT
public:
    BookDetailStates(BookDetailLoad *load, const QString &loadingText, bool closeButton,
                     std::function<void(const BookDetail &)> build, QWidget *host);

    LoadingPanel *loadingPanel() const { return m_loading; }
    FailurePanel *failurePanel() const { return m_failure; }
    QScrollArea *scrollArea() const { return m_scroll; }
    SheetCloseButton *closeButton() const { return m_close; }
    // The detail the content was made from; none before the first.
    const std::optional<BookDetail> &shownDetail() const { return m_shown; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();
    void placeCloseButton();

    BookDetailLoad *m_load;
    std::function<void(const BookDetail &)> m_build;
    LoadingPanel *m_loading;
    FailurePanel *m_failure;
    QScrollArea *m_scroll;
    SheetCloseButton *m_close = nullptr;
    bool m_loadStarted = false;
    std::optional<BookDetail> m_shown;
};

// The scrolled page of a detail screen: a column of blocks `spacing` apart, at most
// 1080 wide with 30 of margin, centred; paints the shadows of the cover blocks on it.
class DetailPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 1080;
    static constexpr int kMargin = 30;

    explicit DetailPage(int spacing);

    QWidget *column() const { return m_column; }
    QVBoxLayout *blocks() const { return m_blocks; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_column;
    QVBoxLayout *m_blocks;
};
