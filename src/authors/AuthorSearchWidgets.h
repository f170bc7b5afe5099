#pragma once

#include "backend/AuthorRecords.h"

#include <QColor>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

class QLabel;
class RemoteImage;

// The search window's toolbar field, 380 wide with a clear button. Each edit writes
// the query (textWritten); Return, the clear button and a pause in typing write the
// text and then submit. The pause costs a Douban search, so it is about half a second.
class AuthorSearchField : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kWidth = 380;
    static constexpr int kDefaultPause = 500;

    explicit AuthorSearchField(const QString &prompt, QWidget *parent = nullptr);

    // The window's query; set only when it differs, so the cursor stays put.
    void setBoundText(const QString &text);
    void setPause(int milliseconds) { m_pause.setInterval(milliseconds); }
    int pause() const { return m_pause.interval(); }

Q_SIGNALS:
    void textWritten(const QString &text);
    void submitted();

private:
    void submitNow();

    QTimer m_pause;
};

// One Douban author hit: avatar (or the name's first character), name, description
// line and kind, in a rounded frame whose edge shows the selection.
class AuthorSearchResultRow : public QWidget {
    Q_OBJECT
public:
    AuthorSearchResultRow(const DoubanAuthorSearchResult &result, bool isSelected, QWidget *parent = nullptr);

    // The first user-perceived character of `name` (empty for an empty name).
    static QString monogram(const QString &name);
    // The edge: the accent at 65 % when selected, else the border colour.
    static QColor edgeColor(bool isSelected);

    const DoubanAuthorSearchResult &result() const { return m_result; }
    bool isSelected() const { return m_isSelected; }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    DoubanAuthorSearchResult m_result;
    bool m_isSelected;
    RemoteImage *m_avatar;
    QLabel *m_name;
    QLabel *m_subtitle = nullptr;
    QLabel *m_type = nullptr;
};

// The text of a failed search or add, whole, monospaced and selectable.
class SearchErrorPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaximumWidth = 760;

    explicit SearchErrorPanel(QWidget *parent = nullptr);

    void setMessage(const QString &message);
    QString message() const;
    QLabel *label() const { return m_message; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    QLabel *m_icon;
    QLabel *m_message;
};
