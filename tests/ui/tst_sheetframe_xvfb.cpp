// Sheets on a real display without a window manager: frameless, centred over their
// window, with an edge of their own and a shadow around them that goes with them.
#include "ScreenPictures.h"

#include "ui/AppTheme.h"
#include "ui/SheetFrame.h"

#include <QDialog>
#include <QTest>

using namespace ScreenPictures;

namespace {

int brightness(QRgb pixel)
{
    return qRed(pixel) + qGreen(pixel) + qBlue(pixel);
}

} // namespace

class TestSheetFrame : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSheetHasItsEdgeAndShadowOverItsWindow()
    {
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(250, 250, 250));
        window.setPalette(palette);
        window.setGeometry(100, 80, 800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto *sheet = new QDialog(&window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->resize(320, 200);
        SheetFrame::install(sheet);
        QVERIFY(sheet->windowFlags().testFlag(Qt::FramelessWindowHint));
        sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QTest::qWait(100);

        const QRect frame = sheet->frameGeometry();
        QCOMPARE(frame.size(), QSize(320, 200)); // no title bar, no border of a manager
        QVERIFY2((frame.center() - window.geometry().center()).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(frame.center().x()).arg(frame.center().y())));

        const QImage shot = screen();
        // The edge: the sheet's outermost pixels are its border colour, not its face.
        const QRgb edge = shot.pixel(frame.center().x(), frame.top());
        const QRgb face = shot.pixel(frame.center().x(), frame.top() + 10);
        QVERIFY(edge != face);
        QVERIFY(qAbs(brightness(edge) - brightness(AppTheme::border().rgb())) < 60);
        // The shadow: darker just below the sheet than far away on the same window.
        const QRgb below = shot.pixel(frame.center().x(), frame.bottom() + 8);
        const QRgb away = shot.pixel(window.geometry().left() + 20, window.geometry().bottom() - 20);
        QVERIFY2(brightness(below) + 12 < brightness(away),
                 qPrintable(QStringLiteral("%1 vs %2").arg(brightness(below)).arg(brightness(away))));

        // Closed, the shadow goes with it.
        const QPoint underShadow(frame.center().x(), frame.bottom() + 8);
        sheet->close();
        QTRY_COMPARE(brightness(screen().pixel(underShadow)), brightness(away));
        QVERIFY(!window.findChild<QWidget *>(QStringLiteral("sheetShadow")));
    }
};

QTEST_MAIN(TestSheetFrame)
#include "tst_sheetframe_xvfb.moc"
