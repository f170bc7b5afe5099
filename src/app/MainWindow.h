#pragma once

#include <QMainWindow>
#include <QToolBar>

class AppState;
class MainWindowConfigurator;
class QSettings;
class RootView;

// The main window's toolbar: the band above the sidebar is drawn in the sidebar's
// colour, so the sidebar reads as running up to the window's top; no baseline.
class MainToolBar : public QToolBar {
    Q_OBJECT
public:
    static constexpr char kObjectName[] = "mainToolbar";
    // One band height on every page, whatever the page places in it.
    static constexpr int kHeight = 52;

    explicit MainToolBar(QWidget *parent = nullptr);

    int sidebarBand() const { return m_sidebarBand; }
    void setSidebarBand(int width);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_sidebarBand = 0;
};

// One main window: RootView over the whole content, the toolbar that the main
// window's split view fills, and the chrome that follows the signed-in state.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize kDefaultSize{1180, 760};
    static constexpr QSize kMinimumSize{920, 620};

    MainWindow(AppState *appState, QSettings *defaults, QWidget *parent = nullptr);

    RootView *rootView() const { return m_root; }
    MainToolBar *mainToolBar() const { return m_toolbar; }
    MainWindowConfigurator *configurator() const { return m_configurator; }
    // Toggles the sidebar of the signed-in content; off while signed out.
    QAction *toggleSidebarAction() const { return m_toggleSidebar; }

    // The toolbar of the main window `widget` is in, whether it stands on the window
    // or is held off it; null outside a main window.
    static MainToolBar *toolbarFor(QWidget *widget);

private:
    void updateForAccount();

    AppState *m_appState;
    RootView *m_root;
    MainToolBar *m_toolbar;
    MainWindowConfigurator *m_configurator;
    QAction *m_toggleSidebar;
};
