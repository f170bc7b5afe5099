#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

// The version of this build: the short version (the project's version) and, when the
// installation gives one, the build number.
struct BundleVersion {
    std::optional<QString> shortVersion;
    std::optional<QString> buildNumber;

    static BundleVersion current();
};

// The About window's content: the icon, "青岚阁", the version line, a description and
// a dedication, on the window colour.
class AboutView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 520;

    explicit AboutView(QWidget *parent = nullptr);

    // "版本 1.2 (7)", "版本 1.2", or empty without a short version (a build number
    // alone is never shown).
    static QString versionText(const BundleVersion &version);
    QLabel *versionLabel() const { return m_version; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    QLabel *m_icon;
    QLabel *m_version;
};

// Owns the one About window: made by the first showWindow() and kept; closing it
// only hides it, and later calls bring the same window back where it was left.
class AboutPanel {
public:
    AboutPanel() = default;
    ~AboutPanel();
    AboutPanel(const AboutPanel &) = delete;
    AboutPanel &operator=(const AboutPanel &) = delete;

    void showWindow();
    QWidget *window() const { return m_window; }

private:
    QPointer<QWidget> m_window;
};
