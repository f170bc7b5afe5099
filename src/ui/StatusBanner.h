#pragma once

#include <QWidget>

#include <functional>

class ClampedLabel;
class QLabel;
class QPushButton;

// The one look of an error line: a red warning symbol, the message (at most two
// lines) and, only when the caller gives both a title and an action, a button. It
// keeps no timer: the caller decides when it shows and for how long.
class ErrorBanner : public QWidget {
    Q_OBJECT
public:
    explicit ErrorBanner(const QString &message, const QString &actionTitle = QString(),
                         std::function<void()> action = {}, QWidget *parent = nullptr);

    QString message() const;
    void setMessage(const QString &message);
    // The button, or null when the banner has none.
    QPushButton *actionButton() const { return m_button; }
    ClampedLabel *messageLabel() const { return m_message; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    QLabel *m_symbol;
    ClampedLabel *m_message;
    QPushButton *m_button = nullptr;
    std::function<void()> m_action;
};
