#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppState;
class ErrorBanner;
class QLabel;
class QShortcut;
class QStackedWidget;
class QTimer;
class RemoteImage;
struct ReadingStatusRows;

// The clock's text with every digit in a cell of the widest digit's width, so the
// text keeps one width while it counts.
class ReadingClock : public QWidget {
    Q_OBJECT
public:
    explicit ReadingClock(QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The width `text` takes.
    int widthOf(const QString &text) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int digitCell() const;
    QString m_text;
};

// A rounded button of the reading window with a symbol and a title: plain, or
// filled with the accent colour. It never takes the keyboard focus, so the space bar
// stays with the window's pause shortcut.
class ReadingButton : public QAbstractButton {
    Q_OBJECT
public:
    ReadingButton(const QString &title, const QString &symbol, bool prominent, QWidget *parent = nullptr);
    void setContent(const QString &title, const QString &symbol);
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    bool m_prominent;
};

// The whole content of the reading window: the book of AppState's reading session
// (cover, title, author), a running clock, the controls, after a failed save the
// error line with "重试保存", and a status line. Without a session only the background
// shows. It keeps no state: everything comes from the session, every action is an
// AppState reading operation. One 1-second timer, running only while a session
// exists, refreshes the clock and the controls.
class ReadingModeView : public QWidget {
    Q_OBJECT
public:
    explicit ReadingModeView(AppState *appState, QWidget *parent = nullptr);
    ~ReadingModeView() override;

    // What the reader sees, for tests.
    QWidget *content() const;
    RemoteImage *cover() const { return m_cover; }
    QString titleText() const;
    // The title's lines as drawn at the current width (at most two).
    QStringList titleLines() const;
    QString authorText() const;
    ReadingClock *clock() const { return m_clock; }
    ReadingButton *pauseButton() const { return m_pause; }
    ReadingButton *finishButton() const { return m_finish; }
    QWidget *savingRow() const { return m_savingRow; }
    ErrorBanner *errorBanner() const { return m_error; }
    QLabel *statusLine() const { return m_status; }
    QTimer *timer() const { return m_timer; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void sessionChanged();
    void tick();
    void showElapsed(const ReadingStatusRows &rows);
    void togglePause();
    void finish();
    void applyColors();

    QPointer<AppState> m_appState;
    QWidget *m_content;
    RemoteImage *m_cover;
    std::optional<QString> m_coverSource;
    QWidget *m_title;
    QLabel *m_author;
    ReadingClock *m_clock;
    QStackedWidget *m_controls;
    QWidget *m_buttonRow;
    QWidget *m_savingRow;
    ReadingButton *m_pause;
    ReadingButton *m_finish;
    ErrorBanner *m_error;
    QLabel *m_status;
    QTimer *m_timer;
    QShortcut *m_space;
};
