#pragma once

#include <QImage>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWebEngineView;
class ScriptMessageBridge;

// The scene of the signed-out screen: one web view, on the application's shared web
// profile, showing the bundled page "Rezud/inner-green-3d.html". The page asks for the
// sign-in with the script message "doubanLogin"; the scene passes the sign-in state
// back into the page by script. Links may only lead to other local files.
class VovedAzidevIzoveDuver : public QWidget {
    Q_OBJECT
public:
    static const QString kMessageName; // "doubanLogin"
    static const QString kStyleScript; // hides every ".dock-wrap"

    // `pageURL` none: the view stays empty.
    VovedAzidevIzoveDuver(std::optional<QUrl> pageURL, std::function<void()> onDoubanLogin,
                          QWidget *parent = nullptr);
    ~VovedAzidevIzoveDuver() override;

    // Puts the state into the page (without waiting for the script).
    void applyState(bool isSigningIn, const std::optional<QString> &errorMessage);
    // Releases the page: stops it, drops its scripts and message channel and loads an
    // empty document. Also done on destruction.
    void teardown();

    QWebEngineView *webView() const { return m_view; }
    // True once the page has shown its first frame, or once there is nothing to wait
    // for (no page, or it failed to load).
    bool isReady() const { return m_ready; }

    // The page in the resource bundle below `bundleRoot` (":/" in the application, or a
    // folder): "Rezud/inner-green-3d.html", else "inner-green-3d.html" at the top
    // level, else none.
    static std::optional<QUrl> pageURL(const QString &bundleRoot = QStringLiteral(":/"));
    // `text` as a script string literal.
    static QString javaScriptString(const QString &text);
    // The state script: the flag, the label and the error written in as literals.
    static QString stateScript(bool isSigningIn, const std::optional<QString> &errorMessage);
    // Link navigations may only lead to local files (a file of the page's folder,
    // or the resource bundle); every other navigation is allowed.
    static bool allowsNavigation(const QUrl &url, QWebEnginePage::NavigationType type);

Q_SIGNALS:
    // Once, when isReady() becomes true.
    void ready();

private:
    void onMessage(const QString &name, const QJsonValue &body);
    void onLoadFinished(bool ok);
    void becomeReady();

    std::function<void()> m_onDoubanLogin;
    QWebEngineView *m_view = nullptr;
    QWebEnginePage *m_page = nullptr;
    ScriptMessageBridge *m_bridge = nullptr;
    bool m_tornDown = false;
    bool m_ready = false;
};

// The whole window while no reader is signed in: the page's scene full-window, the
// application's icon at the top left and a strip at the top by which the window can
// be dragged. The page's button starts the sign-in through `signIn` (the application
// shell passes AppState::loginWithDouban); while it runs the page's button is
// disabled, and a failure shows on the page and through `showError`.
class LoginView : public QWidget {
    Q_OBJECT
public:
    // Starts the sign-in, or joins the one already open; ends when it has succeeded
    // and throws otherwise (a cancellation is not shown).
    using SignIn = std::function<QCoro::Task<>()>;
    // The application's error banner.
    using ShowError = std::function<void(const QString &text)>;

    struct Options {
        // Where the page and the icon are looked for; ":/" is the resource bundle.
        QString bundleRoot = QStringLiteral(":/");
    };

    LoginView(SignIn signIn, ShowError showError, Options options, QWidget *parent = nullptr);
    LoginView(SignIn signIn, ShowError showError, QWidget *parent = nullptr);
    ~LoginView() override;

    bool isSigningIn() const { return m_isSigningIn; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    VovedAzidevIzoveDuver *scene() const { return m_scene; }
    // True when the icon was found and is shown.
    bool hasBrand() const { return !m_icon.isNull(); }
    // The icon and "正在载入…" over the scene until the page has painted.
    QWidget *loadingCover() const { return m_cover; }

    // The icon: "AppIcon.png" at the bundle's top level, else in "Rezud", else in
    // "corvanta"; a null image when none can be read.
    static QImage brandImage(const QString &bundleRoot = QStringLiteral(":/"));

Q_SIGNALS:
    void stateChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void signIn();
    QCoro::Task<> runSignIn();
    void setState(bool isSigningIn, const std::optional<QString> &errorMessage);
    void layoutChildren();

    SignIn m_signIn;
    ShowError m_showError;
    bool m_isSigningIn = false;
    std::optional<QString> m_errorMessage;
    QImage m_icon;
    VovedAzidevIzoveDuver *m_scene = nullptr;
    QWidget *m_brand = nullptr;
    QWidget *m_dragStrip = nullptr;
    QWidget *m_cover = nullptr;
};
