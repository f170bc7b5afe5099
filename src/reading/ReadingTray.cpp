/*
 * Implements the tray item over QSystemTrayIcon and chooses, when an item is made, between it and
 * the headless one.
 */
#include "reading/ReadingTray.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace {

class SystemReadingTray final : public ReadingTray {
public:
    void setIcon(const QIcon &icon) override { m_icon.setIcon(icon); }
    void setToolTip(const QString &text) override { m_icon.setToolTip(text); }
    QString toolTip() const override { return m_icon.toolTip(); }
    void setMenu(QMenu *menu) override
    {
        // QSystemTrayIcon does not take ownership of the menu, so the caller must keep it alive
        // while it is set here.
        m_menu = menu;
        m_icon.setContextMenu(menu);
    }
    QMenu *menu() const override { return m_menu; }
    void setOnActivated(std::function<void()> activated) override
    {
        m_activated = std::move(activated);
        // Meant to be called once per tray: each call adds a connection.
        QObject::connect(&m_icon, &QSystemTrayIcon::activated, &m_icon,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             // Other reasons, such as the context menu request or a middle click,
                             // are ignored.
                             if (reason == QSystemTrayIcon::Trigger && m_activated)
                                 m_activated();
                         });
    }
    void show() override { m_icon.show(); }
    bool isVisible() const override { return m_icon.isVisible(); }
    bool isHeadless() const override { return false; }

private:
    QSystemTrayIcon m_icon;
    QMenu *m_menu = nullptr;
    std::function<void()> m_activated;
};

} // namespace

std::unique_ptr<ReadingTray> ReadingTray::make()
{
    // Asked on each call, so an existing item stays as it was made.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        return std::make_unique<SystemReadingTray>();
    return std::make_unique<HeadlessReadingTray>();
}
