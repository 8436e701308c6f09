// The demo's judgement of "is the panel in the game's image": a panel the game blended
// over any background counts as shown; the game's picture alone, or the panel drawn at
// another place, does not.
#include "PanelPixelCheck.h"

#include <QPainter>
#include <QtTest>

using namespace DemoHost;

namespace {

// A panel like the overlay's: a translucent dark body with an opaque bright label.
QImage makePanel()
{
    QImage panel(120, 40, QImage::Format_ARGB32);
    panel.fill(QColor(16, 18, 24, 226));
    QPainter painter(&panel);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(10, 10, 60, 12, QColor(127, 240, 168, 255));
    return panel;
}

// A game frame: a gradient, so no constant colour can pass for the panel.
QImage makeGame()
{
    QImage game(400, 200, QImage::Format_RGB32);
    for (int y = 0; y < game.height(); ++y)
        for (int x = 0; x < game.width(); ++x)
            game.setPixel(x, y, qRgb(13 + x % 200, 26 + y, 77 + (x + y) % 150));
    return game;
}

// What the game shows: the panel blended over its frame with straight alpha.
QImage drawOver(QImage game, const QImage& panel, QPoint at)
{
    QPainter painter(&game);
    painter.drawImage(at, panel);
    return game;
}

} // namespace

class tst_panelpixelcheck : public QObject {
    Q_OBJECT

private slots:
    void verdict_data();
    void verdict();
};

void tst_panelpixelcheck::verdict_data()
{
    QTest::addColumn<QImage>("screenshot");
    QTest::addColumn<QPoint>("checkedAt");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("absent");

    const QImage panel = makePanel();
    const QImage game = makeGame();
    QImage black(game.size(), QImage::Format_RGB32);
    black.fill(Qt::black);
    QImage white(game.size(), QImage::Format_RGB32);
    white.fill(Qt::white);
    const QPoint at(200, 100);

    QTest::newRow("panel over the game") << drawOver(game, panel, at) << at << true << false;
    QTest::newRow("panel over black") << drawOver(black, panel, at) << at << true << false;
    QTest::newRow("panel over white") << drawOver(white, panel, at) << at << true << false;
    QTest::newRow("game only") << game << at << false << true;
    // A flat grey in the range the translucent body blends to (like vkcube's background).
    QImage grey(game.size(), QImage::Format_RGB32);
    grey.fill(qRgb(0x30, 0x30, 0x30));
    QTest::newRow("flat grey near the panel's body") << grey << at << false << true;
    // Mostly the same body colour overlaps, yet the panel is not where it should be.
    QTest::newRow("panel drawn 40 px to the left") << drawOver(game, panel, at - QPoint(40, 0)) << at << false << false;
    QTest::newRow("panel cut by the window's edge") << drawOver(game, panel, QPoint(330, 100)) << QPoint(330, 100)
                                                     << false << false;
}

void tst_panelpixelcheck::verdict()
{
    QFETCH(QImage, screenshot);
    QFETCH(QPoint, checkedAt);
    QFETCH(bool, shown);
    QFETCH(bool, absent);

    const PixelMatch match = PanelPixelCheck::compare(screenshot, makePanel(), checkedAt);
    QVERIFY(match.sampled > 0);
    QCOMPARE(PanelPixelCheck::isShown(match), shown);
    QCOMPARE(PanelPixelCheck::isAbsent(match), absent);
}

QTEST_MAIN(tst_panelpixelcheck)
#include "tst_panelpixelcheck.moc"
