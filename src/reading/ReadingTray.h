#pragma once

#include <QIcon>
#include <QString>

#include <functional>
#include <memory>

class QMenu;

// Where the reading item sits: the desktop's tray when it has one, else nowhere on
// screen. Both keep the same menu and tooltip, so the item's rules hold either way
// and can be read back.
class ReadingTray {
public:
    virtual ~ReadingTray() = default;
    virtual void setIcon(const QIcon &icon) = 0;
    virtual void setToolTip(const QString &text) = 0;
    virtual QString toolTip() const = 0;
    // Not owned.
    virtual void setMenu(QMenu *menu) = 0;
    virtual QMenu *menu() const = 0;
    // Called on a primary click on the item (not on its menu).
    virtual void setOnActivated(std::function<void()> activated) = 0;
    virtual void show() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isHeadless() const = 0;

    // The system tray (a StatusNotifierItem over D-Bus) where the desktop has one;
    // offscreen, under bare Xvfb or on a desktop without a tray, the headless one.
    static std::unique_ptr<ReadingTray> make();
};

// The item without a tray: the same menu and tooltip, shown to nobody.
class HeadlessReadingTray final : public ReadingTray {
public:
    void setIcon(const QIcon &icon) override { m_icon = icon; }
    QIcon icon() const { return m_icon; }
    void setToolTip(const QString &text) override { m_toolTip = text; }
    QString toolTip() const override { return m_toolTip; }
    void setMenu(QMenu *menu) override { m_menu = menu; }
    QMenu *menu() const override { return m_menu; }
    void setOnActivated(std::function<void()> activated) override { m_activated = std::move(activated); }
    void show() override { m_visible = true; }
    bool isVisible() const override { return m_visible; }
    bool isHeadless() const override { return true; }

    // What a primary click on a real tray does.
    void activate() const
    {
        if (m_activated)
            m_activated();
    }

private:
    QIcon m_icon;
    QString m_toolTip;
    QMenu *m_menu = nullptr;
    std::function<void()> m_activated;
    bool m_visible = false;
};
