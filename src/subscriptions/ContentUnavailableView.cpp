/*
 * Shows a centred placeholder: an icon, a title, a description and a button in one column. The
 * constructor builds the empty widgets and setContent fills them. Both end in applyColors, which
 * also runs on a palette change, because the icon's pixmap and the button's style sheet have their
 * colours drawn in.
 */
#include "subscriptions/ContentUnavailableView.h"

#include "ui/AppTheme.h"
#include "ui/Labels.h"
#include "ui/Symbols.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ContentUnavailableView::ContentUnavailableView(bool prominentButton, QWidget *parent)
    : QWidget(parent), m_prominent(prominentButton)
{
    auto *column = new QVBoxLayout(this);
    column->setSpacing(8);
    // This stretch and the equal one at the end share the spare height, which keeps the group in
    // the vertical middle.
    column->addStretch(1);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    m_title = makePlainLabel(QString(), this);
    m_title->setFont(AppTheme::font(font(), AppTheme::kTitle3, QFont::Bold));
    m_title->setAlignment(Qt::AlignCenter);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    m_description = makePlainLabel(QString(), this);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    column->addWidget(m_description, 0, Qt::AlignHCenter);
    m_button = new QPushButton(this);
    m_button->setDefault(prominentButton);
    m_button->setCursor(Qt::PointingHandCursor);
    column->addSpacing(6);
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    applyColors();
}

void ContentUnavailableView::setContent(const QString &symbol, const QString &title, const QString &description,
                                        const QString &buttonTitle)
{
    // Remembered because a pixmap cannot be recoloured: applyColors draws the icon again from its
    // name.
    m_symbol = symbol;
    m_title->setText(title);
    m_description->setText(description);
    m_button->setText(buttonTitle);
    // Needed after the symbol is set, since this call is what draws the new icon.
    applyColors();
}

QString ContentUnavailableView::title() const
{
    return m_title->text();
}

QString ContentUnavailableView::description() const
{
    return m_description->text();
}

void ContentUnavailableView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The base class has handled the event by now; other kinds of change need no redrawing here.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void ContentUnavailableView::applyColors()
{
    // Empty until the first setContent, so the constructor's call colours only the labels and the
    // button. The device pixel ratio keeps the icon sharp on a scaled screen.
    if (!m_symbol.isEmpty())
        m_icon->setPixmap(Symbols::pixmap(m_symbol, 40, AppTheme::secondaryText(), devicePixelRatioF()));
    setLabelColor(m_title, AppTheme::text());
    setLabelColor(m_description, AppTheme::secondaryText());
    if (m_prominent) {
        const QColor fill = AppTheme::button();
        const QColor text = AppTheme::background();
        // The disabled fill needs the HexArgb form to carry its 0.4 opacity; a plain name() drops
        // the alpha. A button that is not prominent keeps the platform's style.
        m_button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: "
                                               "6px; padding: 5px 14px; } QPushButton:disabled { background: %3; }")
                                    .arg(fill.name(), text.name(), AppTheme::withOpacity(fill, 0.4).name(QColor::HexArgb)));
    }
}
