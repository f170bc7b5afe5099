#pragma once

#include <QString>
#include <functional>
#include <QWidget>

class QLabel;

// The signed-out screen until its own screen is built: the application's icon, name
// and tagline over a quiet green wash, and a line that says sign-in is not there yet.
class SignedOutPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit SignedOutPlaceholder(QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColors();

    QLabel *m_icon;
    QLabel *m_name;
    QLabel *m_tagline;
    QLabel *m_note;
};

// The sign-in card until the Douban sign-in dialog is built: says so and offers
// "取消", which ends the attempt.
class SignInPlaceholderDialog : public QWidget {
    Q_OBJECT
public:
    explicit SignInPlaceholderDialog(std::function<void()> cancel, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<void()> m_cancel;
};
