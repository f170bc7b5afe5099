/*
 * Fills and shows the About window, a column of centred labels. The constructor builds the layout
 * once and marks the quieter labels with a dynamic property; refresh() then loads the icon, writes
 * the version line and colours the labels. It runs again whenever the view is shown or its palette
 * changes, so icon sharpness and colours follow the current screen and theme.
 * BundleVersion::current() supplies the version, and AboutPanel creates the window on the first
 * request and reuses it after that.
 */
#include "app/AboutPanel.h"
#include "app/ShellAlerts.h"
#include "ui/Labels.h"

#include "app/AppResources.h"
#include "ui/AppTheme.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

BundleVersion BundleVersion::current()
{
    BundleVersion version;
    // An empty application version leaves the field unset, and versionText() then returns no text
    // at all.
    const QString shortVersion = QCoreApplication::applicationVersion();
    if (!shortVersion.isEmpty())
        version.shortVersion = shortVersion;
#ifdef CORVANTA_BUILD_NUMBER
    // Read only when the build defines the macro; an empty string counts as no build number, so
    // versionText() leaves out the brackets.
    const QString build = QStringLiteral(CORVANTA_BUILD_NUMBER);
    if (!build.isEmpty())
        version.buildNumber = build;
#endif
    return version;
}

namespace {

QLabel *centred(const QString &text, QWidget *parent)
{
    QLabel *label = makePlainLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

constexpr char kSecondary[] = "aboutSecondary";

} // namespace

AboutView::AboutView(QWidget *parent) : QWidget(parent), m_icon(new QLabel(this)), m_version(centred({}, this))
{
    setObjectName(QStringLiteral("aboutView"));
    const QFont body = AppTheme::font(font(), AppTheme::kBody);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 28);
    column->setSpacing(22);
    column->addStretch();

    auto *head = new QVBoxLayout;
    head->setSpacing(10);
    m_icon->setAlignment(Qt::AlignHCenter);
    m_icon->setFixedHeight(80);
    head->addWidget(m_icon);
    auto *name = centred(QStringLiteral("青岚阁"), this);
    name->setFont(AppTheme::font(font(), AppTheme::kTitle2));
    head->addWidget(name);
    m_version->setObjectName(QStringLiteral("versionLine"));
    m_version->setFont(AppTheme::font(font(), AppTheme::kCaption));
    // The mark has to be set before the refresh() at the end of the constructor, which picks each
    // label's colour by it.
    m_version->setProperty(kSecondary, true);
    head->addWidget(m_version);
    column->addLayout(head);

    auto *description = centred(QStringLiteral("你的私人书架，记录喜欢的书，珍藏阅读的点滴。"), this);
    description->setFont(body);
    description->setProperty(kSecondary, true);
    column->addWidget(description);

    auto *letter = new QVBoxLayout;
    letter->setSpacing(10);
    auto *greeting = centred(QStringLiteral("写给亲爱的你"), this);
    greeting->setFont(body);
    letter->addWidget(greeting);
    auto *dedication = centred(
        QStringLiteral("这是送给你的一份小礼物。愿我们一起把书柜慢慢填满，把日子过成温柔的注脚。"), this);
    dedication->setFont(body);
    letter->addWidget(dedication);
    column->addLayout(letter);

    auto *footer = centred(QStringLiteral("持续完善中，给我一点点时间。"), this);
    footer->setFont(AppTheme::font(font(), AppTheme::kCaption));
    footer->setProperty(kSecondary, true);
    column->addWidget(footer);
    column->addStretch();

    refresh();
}

QString AboutView::versionText(const BundleVersion &version)
{
    if (!version.shortVersion)
        return {};
    if (!version.buildNumber)
        return QStringLiteral("版本 ") + *version.shortVersion;
    // Both values go in through one arg() call, so a "%2" inside the short version would not be
    // replaced in turn.
    return QStringLiteral("版本 %1 (%2)").arg(*version.shortVersion, *version.buildNumber);
}

void AboutView::refresh()
{
    const QImage icon = AppResources::appIcon();
    if (!icon.isNull()) {
        const qreal dpr = devicePixelRatioF();
        // At a pixel ratio of 2 the icon is scaled to fit 160 by 160 device pixels and then tagged
        // with that ratio, so it still takes up 80 logical pixels but stays sharp.
        QPixmap pixmap = QPixmap::fromImage(icon.scaled(QSize(80, 80) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(dpr);
        m_icon->setPixmap(pixmap);
    }
    const QString version = versionText(BundleVersion::current());
    m_version->setText(version);
    m_version->setVisible(!version.isEmpty());
    // The search includes nested children. A label without the property yields an invalid variant,
    // which reads as false and gets the main text colour.
    for (QLabel *label : findChildren<QLabel *>()) {
        setLabelColor(label, label->property(kSecondary).toBool() ? AppTheme::secondaryText() : AppTheme::text());
    }
}

void AboutView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

void AboutView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void AboutView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::background());
}

AboutPanel::~AboutPanel()
{
    // The window has no parent, so it is deleted here; the pointer is null if no window was made,
    // and deleting null does nothing.
    delete m_window;
}

void AboutPanel::showWindow()
{
    if (!m_window) {
        auto *window = new AboutView;
        window->setObjectName(QStringLiteral("aboutWindow"));
        // Closable, not resizable, no minimise or zoom.
        window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        window->setWindowTitle(QStringLiteral("关于青岚阁"));
        window->setFixedSize(AboutView::kWidth, AboutView::kHeight);
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            // With an available area of 1920 by 1040 at the origin, the centre is (959, 519) and
            // the window moves to (749, 259).
            const QRect available = screen->availableGeometry();
            window->move(available.center() - QPoint(AboutView::kWidth / 2, AboutView::kHeight / 2));
        }
        closesOnEscape(window);
        m_window = window;
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
