// Focus rings follow the kind of input on a real display: Tab shows one, a click of
// the pointer anywhere hides it while the focus stays, a navigation key brings it back.
#include "ui/Controls.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A control that takes Tab only, as the sidebar rows and our buttons do.
class TabControl : public QWidget {
public:
    explicit TabControl(QWidget *parent) : QWidget(parent)
    {
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(120, 30);
    }
};

} // namespace

class TestFocusRing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ringsShowForKeyboardFocusOnly()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *first = new TabControl(&window);
        auto *second = new TabControl(&window);
        auto *blank = new QLabel(QStringLiteral("—"), &window);
        blank->setFixedSize(120, 60);
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(blank);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(!FocusRing::shows(first));

        QTest::keyClick(&window, Qt::Key_Tab);
        QTRY_VERIFY(first->hasFocus() || second->hasFocus());
        QWidget *focused = first->hasFocus() ? first : second;
        QVERIFY(FocusRing::shows(focused));

        // A click on something that takes no focus: the focus stays, its ring goes.
        QTest::mouseClick(blank, Qt::LeftButton, {}, blank->rect().center());
        QVERIFY(focused->hasFocus());
        QVERIFY(!FocusRing::shows(focused));

        QTest::keyClick(focused, Qt::Key_Down);
        QVERIFY(FocusRing::shows(focused));
    }
};

QTEST_MAIN(TestFocusRing)
#include "tst_focusring_xvfb.moc"
