#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The centred notice of a page with nothing to list: a large symbol, a title, a line
// of description and one button.
class ContentUnavailableView : public QWidget {
    Q_OBJECT
public:
    ContentUnavailableView(bool prominentButton, QWidget *parent = nullptr);

    void setContent(const QString &symbol, const QString &title, const QString &description,
                    const QString &buttonTitle);
    QString symbol() const { return m_symbol; }
    QString title() const;
    QString description() const;
    QPushButton *button() const { return m_button; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    QString m_symbol;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_description;
    QPushButton *m_button;
    bool m_prominent;
};
