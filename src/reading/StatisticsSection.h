#pragma once

#include "ui/HoverCard.h"

#include <QString>

class QLabel;

// A titled block of the statistics page: the symbol before the title, a divider,
// then the content the page gives.
class StatisticsSection : public HoverCard {
    Q_OBJECT
public:
    StatisticsSection(const QString &title, const QString &symbol, QWidget *content, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QWidget *content() const { return m_content; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyStyle();

    QString m_title;
    QString m_symbol;
    QLabel *m_icon;
    QLabel *m_heading;
    QWidget *m_divider;
    QWidget *m_content;
};
