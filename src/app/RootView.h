#pragma once

#include <functional>

#include <QPointer>
#include <QPixmap>
#include <QWidget>

class AppState;
class ContentView;
class DoubanLoginPort;
class ErrorBanner;
class QPropertyAnimation;
class QScrollArea;
class QSettings;

// The veil under the sign-in dialog: black at 24 % over everything, taking every
// click and wheel turn so nothing reaches the content below. Centres the dialog, and
// lets it scroll when the window is lower than it. It covers its parent whole and
// follows its size. Without a dialog it is only the shade (over a toolbar).
class SignInVeil : public QWidget {
    Q_OBJECT
public:
    SignInVeil(QWidget *dialog, QWidget *parent);
    QWidget *dialog() const { return m_dialog; }
    // Holds the dialog; it scrolls when the veil is lower than the dialog.
    QScrollArea *scroller() const { return m_scroller; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void placeDialog();
    QPointer<QWidget> m_dialog;
    QScrollArea *m_scroller;
};

// The error banner at the top centre: at most 440 wide, with 24 of padding left and
// right and 18 above; the whole padded area is the click target that dismisses it.
class BannerArea : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxBannerWidth = 440;
    static constexpr int kSidePadding = 24;
    static constexpr int kTopPadding = 18;

    explicit BannerArea(QWidget *parent);
    ErrorBanner *banner() const { return m_banner; }
    void setMessage(const QString &text);
    // The area's size for a parent `available` wide.
    QSize sizeFor(int available) const;
    // Draws the banner at `opacity` (1: the banner itself, at rest). Below 1 the area
    // paints a picture of the banner: a graphics effect would leave it undrawn in a
    // window with an OpenGL surface.
    void setFade(qreal opacity);
    qreal fade() const { return m_fade; }

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    ErrorBanner *m_banner;
    bool m_pressed = false;
    qreal m_fade = 1;
    QPixmap m_picture; // the banner while it fades

};

// The content of every main window: the signed-out screen or the signed-in content
// (remade on every change of the signed-in user), the sign-in veil and dialog while a
// Douban sign-in runs, and the error banner above everything.
class RootView : public QWidget {
    Q_OBJECT
public:
    RootView(AppState *appState, QSettings *defaults, QWidget *parent = nullptr);

    AppState *appState() const { return m_appState; }
    // The signed-out screen or the ContentView.
    QWidget *base() const { return m_base; }
    ContentView *contentView() const;
    SignInVeil *signInVeil() const { return m_veil; }
    // The shade over the main window's toolbar while a sign-in runs; null otherwise.
    SignInVeil *toolbarShade() const { return m_toolbarShade; }
    BannerArea *bannerArea() const { return m_bannerArea; }
    // True while a banner is shown or entering (false once it starts leaving).
    bool showsBanner() const { return m_bannerShown; }

    // The sign-in overlay: `dialog` over a veil in the window the reader works in (the
    // last one shown or activated, or the modal one above it), which takes the
    // keyboard; the base and the main window's toolbar are disabled meanwhile.
    void presentSignIn(QWidget *dialog);
    // The window a sign-in shows in now.
    QWidget *signInHost() const;

    // The signed-out screen is a web page; tests that run without a web engine put a
    // plain widget in its place. An empty factory restores the page.
    using ScreenFactory = std::function<QWidget *(RootView *)>;
    static void setSignedOutScreenFactory(ScreenFactory factory);
    void dismissSignIn();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The signed-out screen; the sign-in screens replace this one line.
    QWidget *makeSignedOutScreen();
    // The card for an open sign-in attempt.
    QWidget *makeSignInDialog(DoubanLoginPort *login);

    void rebuildBase();
    void blockMainWindow(bool blocked);
    void updateSignIn();
    void updateBanner();
    void layoutLayers();
    QRect bannerRect(bool shown) const;

    AppState *m_appState;
    QSettings *m_defaults;
    QPointer<QWidget> m_base;
    QPointer<SignInVeil> m_veil;
    QPointer<SignInVeil> m_toolbarShade;
    bool m_signInShown = false;
    BannerArea *m_bannerArea;
    QPropertyAnimation *m_bannerAnimation;
    bool m_bannerShown = false;
    bool m_signedIn = false;
};
