#pragma once

#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QHBoxLayout;
class QPropertyAnimation;
class Spinner;

// The states a page that loads its content shows around that content: the first
// load's progress, the panel in place of unavailable content, the refresh button and
// the veil over content that reloads. Colours are read at paint time.

// A spinner over a line of text, centred in the page: the first load.
class LoadingPanel : public QWidget {
    Q_OBJECT
public:
    explicit LoadingPanel(const QString &text, QWidget *parent = nullptr);
    QString text() const;
    void setText(const QString &text);

private:
    QLabel *m_text;
};

// In place of content that is not there: a large symbol over a title, a description
// (plain text, wrapped) and the action buttons, centred.
class ContentUnavailable : public QWidget {
    Q_OBJECT
public:
    ContentUnavailable(const QString &symbol, const QString &title, const QString &description = {},
                       QWidget *parent = nullptr);

    QString title() const;
    QString description() const;
    void setDescription(const QString &description);
    // A prominent button under the description, in the order added.
    QAbstractButton *addAction(const QString &title, const QString &symbol = {});

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    QString m_symbolName;
    QLabel *m_symbol;
    QLabel *m_title;
    QLabel *m_description;
    QHBoxLayout *m_actions;
};

// The refresh button of a page: the "arrow.clockwise" symbol, or a small spinner
// while a load runs (then disabled, with its busy tooltip).
class RefreshButton : public QAbstractButton {
    Q_OBJECT
public:
    RefreshButton(const QString &idleTip, const QString &busyTip = {}, QWidget *parent = nullptr);
    void setLoading(bool loading);
    bool showsSpinner() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_idleTip;
    QString m_busyTip;
    Spinner *m_spinner;
};

// Content that reloads while it stays on screen: drawn at 55 % opacity under a
// centred progress card ("正在刷新…" in the caller's words) on `host`; the content
// dims and the card fades in with a 0.15-second ease-out. The content stays usable.
class RefreshVeil : public QObject {
    Q_OBJECT
public:
    static constexpr qreal kOpacity = 0.55;

    RefreshVeil(QWidget *content, QWidget *host, const QString &text);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    // Where the content's opacity is going (or is).
    qreal opacityTarget() const;
    QWidget *card() const { return m_card; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QPointer<QWidget> m_content;
    QWidget *m_host;
    QGraphicsOpacityEffect *m_opacity;
    QPropertyAnimation *m_animation;
    QWidget *m_card;
    QGraphicsOpacityEffect *m_cardOpacity;
    QPropertyAnimation *m_cardFade;
    bool m_active = false;
};
