#include "app/service.h"
#include "console/records_page.h"
#include "net/records_grid_model.h"
#include "support/service_fixture.h"
#include "support/widget_lookup.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cmath>

using namespace taxi;
using namespace taxi::test;

namespace {

bool collapsed(QWidget& page, const QString& group) {
    return child<QFrame>(page, group)->maximumHeight() == 25;
}

double luminance(QRgb pixel) {
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(pixel)) + 0.7152 * linear(qGreen(pixel)) + 0.0722 * linear(qBlue(pixel));
}

// How well the text of a drawn cell stands out: the contrast ratio, as readability guides measure it,
// between the cell's commonest colour (its background) and the pixel that differs most from it.
double textContrast(const QImage& cell) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < cell.height(); ++y) {
        for (int x = 0; x < cell.width(); ++x)
            ++counts[cell.pixel(x, y)];
    }
    QRgb background = 0;
    for (auto count = counts.cbegin(); count != counts.cend(); ++count) {
        if (count.value() > counts.value(background))
            background = count.key();
    }
    double best = 1;
    for (auto count = counts.cbegin(); count != counts.cend(); ++count) {
        const double a = luminance(count.key());
        const double b = luminance(background);
        best = std::max(best, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
    }
    return best;
}

} // namespace

// The records page over the running service: its controls reach the records and show what they hold.
class RecordsPageTest : public QObject {
    Q_OBJECT

private slots:
    void buttonsAndListsReachTheRecords() {
        if (!serverCredentials())
            QSKIP("no local Firebird server password");
        ServiceFolder folder;
        folder.writeSettings();
        folder.createSettingsDatabase();
        RunningService running(folder, false);
        RecordsPage page(running->records);
        page.resize(1000, 500); // the page's room in the window, every column in sight
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        auto* grid = child<QTableView>(page, QStringLiteral("DBGrid1"));
        QCOMPARE(grid->model()->rowCount(), 7);
        QCOMPARE(grid->currentIndex().row(), 0);
        auto* panel = child<QWidget>(page, QStringLiteral("recordPanel"));
        QVERIFY(!panel->isVisible());

        child<QToolButton>(page, QStringLiteral("newRecordButton"))->click();
        QVERIFY(panel->isVisible());
        QVERIFY(!collapsed(page, QStringLiteral("createGroup")));
        QVERIFY(collapsed(page, QStringLiteral("editGroup")));
        auto* callsigns = child<QComboBox>(page, QStringLiteral("createCallsignList"));
        QCOMPARE(callsigns->count(), 0);
        callsigns->showPopup(); // opening the list fills it
        callsigns->hidePopup();
        QCOMPARE(callsigns->count(), 8);
        QCOMPARE(callsigns->currentIndex(), -1);
        child<QToolButton>(page, QStringLiteral("createGroupClose"))->click();
        QVERIFY(!panel->isVisible());

        grid->setCurrentIndex(grid->model()->index(2, 1));
        QCOMPARE(running->records.currentRow(), 2);
        // The activity text of the selected row can be read on the selection's colour (inside the
        // cell's border, where the focus frame is not).
        const QRect activity =
            grid->visualRect(grid->model()->index(2, net::RecordsGridModel::Activity)).adjusted(3, 3, -3, -3);
        const QImage drawn = grid->viewport()->grab(activity).toImage();
        QVERIFY2(textContrast(drawn) >= 3, qPrintable(QString::number(textContrast(drawn))));
        child<QToolButton>(page, QStringLiteral("editRecordButton"))->click();
        QVERIFY(panel->isVisible());
        QVERIFY(collapsed(page, QStringLiteral("createGroup")));
        QVERIFY(!collapsed(page, QStringLiteral("editGroup")));
        QCOMPARE(child<QLabel>(page, QStringLiteral("editCallsignLabel"))->text(), QStringLiteral("13"));
        QCOMPARE(child<QComboBox>(page, QStringLiteral("editPortList"))->currentText(),
                 QString::number(folder.driver(13).port));

        // A re-read of the list keeps the grid on its row.
        running->data.reopenConnectionRecords();
        QCOMPARE(grid->currentIndex().row(), 2);
        QVERIFY(running.op().errors.isEmpty());
    }
};

QTEST_MAIN(RecordsPageTest)
#include "test_records_page.moc"
