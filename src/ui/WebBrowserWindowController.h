#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QWebEngineView;

// The address the browser window should show and the view that shows it. Whichever
// comes first, open or attach, the address is loaded exactly once.
class WebBrowserModel : public QObject {
    Q_OBJECT
public:
    using Loader = std::function<void(const QUrl &url)>;

    explicit WebBrowserModel(QObject *parent = nullptr);

    QUrl requestedUrl() const { return m_requestedUrl; }
    bool hasView() const { return !m_view.isNull(); }

    void open(const QUrl &url);
    // `view` is held weakly; `load` shows an address in it.
    void attach(QObject *view, Loader load);

private:
    QUrl m_requestedUrl;
    QPointer<QObject> m_view;
    Loader m_load;
};

// The window of the in-app browser: a web view alone, on the application's shared
// web profile. The view is made when the window is first shown.
class WebBrowserWindow : public QWidget {
    Q_OBJECT
public:
    explicit WebBrowserWindow(WebBrowserModel *model, QWidget *parent = nullptr);
    ~WebBrowserWindow() override;

    QWebEngineView *webView() const { return m_view; }
    void saveFrame() const;
    bool restoreFrame();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void makeView();

    WebBrowserModel *m_model;
    QWebEngineView *m_view = nullptr;
};

// Owns the one in-app browser window: made by the first show, then reused for the
// rest of the process (closing only hides it). Douban pages open signed in, since
// the view shares the application's web profile.
class WebBrowserWindowController : public QObject {
    Q_OBJECT
public:
    // The key under which the window frame is saved and restored.
    static constexpr char kFrameAutosaveName[] = "VuvoriziZororoRozuver";

    explicit WebBrowserWindowController(QObject *parent = nullptr);
    ~WebBrowserWindowController() override;

    // Shows `url` in the window, creating it on first use; `title` (also an empty
    // one) names the window, else the address's host, else "网页".
    void show(const QUrl &url, const std::optional<QString> &title = std::nullopt);

    WebBrowserModel *model() const { return m_model; }
    WebBrowserWindow *browserWindow() const { return m_window; }

    static QString windowTitleFor(const QUrl &url, const std::optional<QString> &title);

private:
    WebBrowserModel *m_model;
    QPointer<WebBrowserWindow> m_window;
};
