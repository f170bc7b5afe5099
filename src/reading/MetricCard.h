#pragma once

#include "ui/HoverCard.h"

#include <QString>

class QLabel;

// One figure of the statistics page: a symbol on a tinted tile, the figure's title
// and its value. An emphasised card shows its symbol in the accent colour and its
// value larger.
class MetricCard : public HoverCard {
    Q_OBJECT
public:
    MetricCard(const QString &title, const QString &symbol, bool emphasis, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString value() const;
    void setValue(const QString &value);
    bool emphasis() const { return m_emphasis; }
    QLabel *valueLabel() const { return m_value; }

protected:
    void changeEvent(QEvent *event) override;

private:
    class IconTile;
    void applyStyle();

    QString m_title;
    bool m_emphasis;
    IconTile *m_tile;
    QLabel *m_titleLabel;
    QLabel *m_value;
};
