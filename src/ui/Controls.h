#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QPainter;

// Small controls the screens share. Their colours come from AppTheme at paint time,
// so they follow a change of appearance; every button shows a focus ring in the
// accent colour while it has the keyboard focus, and takes Tab, Space and Enter.

namespace FocusRing {
// True while `widget` has the focus and it came by keyboard (Tab, a shortcut): a
// click or the window's activation shows no ring, as the platform styles do.
bool shows(const QWidget *widget);
// Strokes the ring around `shape` (a rounded rectangle of `radius`) inside `rect`.
void paint(QPainter &painter, const QRectF &rect, qreal radius);
} // namespace FocusRing

// A plain text button: its title in one colour, dimmed while disabled or pressed.
class TextButton : public QAbstractButton {
    Q_OBJECT
public:
    TextButton(const QString &title, const QFont &font, QMargins padding = {}, QWidget *parent = nullptr);

    // The title colour; a function so it follows the appearance.
    void setColor(std::function<QColor()> color);
    QColor color() const;
    void setText(const QString &title);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QMargins m_padding;
    std::function<QColor()> m_color;
};

// The filled primary button: the title in AppTheme.background on AppTheme.button,
// full width, 42 high, corner radius 12.
class PrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PrimaryButton(const QString &title = {}, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {200, 42}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// The button of a dialog's row of choices (a confirmation, a form's save): 32 high,
// corner radius 8. A QPushButton, so dialogs keep their default and Escape buttons.
// Plain: the text colour on a bordered surface; Accent: filled with AppTheme.button;
// Destructive: filled with AppTheme.destructive.
class DialogButton : public QPushButton {
    Q_OBJECT
public:
    enum class Role { Plain, Accent, Destructive };
    explicit DialogButton(const QString &title = {}, Role role = Role::Plain, QWidget *parent = nullptr);
    Role role() const { return m_role; }
    void setRole(Role role);
    // Colours of its own in place of the role's, read at every paint (a button on a
    // surface that keeps one appearance).
    void setColors(std::function<QColor()> fill, std::function<QColor()> title);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Role m_role;
    std::function<QColor()> m_fill;
    std::function<QColor()> m_title;
};

// A capsule-shaped button tinted with the accent colour (10 % fill, accent title).
class CapsuleButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CapsuleButton(const QString &title, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// The rounded box around one row of text fields: 44 high, the base colour inside a
// border of AppTheme.border, 14 of padding left and right. The focus ring shows while
// a field inside has the focus.
class FieldBox : public QWidget {
    Q_OBJECT
public:
    explicit FieldBox(QWidget *parent = nullptr);
    QHBoxLayout *row() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void childEvent(QChildEvent *event) override;
};

// A small spinning progress indicator of twelve spokes; it turns only while shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int side, QWidget *parent = nullptr);
    void setColor(std::function<QColor()> color);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer m_timer;
    std::function<QColor()> m_color;
    int m_step = 0;
};

// A plain surface in the window's background colour (a pane, a sheet's body).
class BackgroundSurface : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A rounded card: a fill, an optional border and an optional soft shadow around it
// (painted inside the widget's margins, see setShadow).
class RoundedCard : public QWidget {
    Q_OBJECT
public:
    explicit RoundedCard(qreal radius, QWidget *parent = nullptr);

    void setFill(std::function<QColor()> fill);
    void setBorder(std::function<QColor()> border);
    // A shadow of `color` blurred by `blur` and moved by `offset`; the card's shape is
    // the widget's rect less `margins`.
    void setShadow(qreal blur, QPointF offset, QColor color, QMargins margins);
    QRect cardRect() const { return rect().marginsRemoved(m_margins); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    std::function<QColor()> m_fill;
    std::function<QColor()> m_border;
    qreal m_blur = 0;
    QPointF m_offset;
    QColor m_shadow;
    QMargins m_margins;
};
