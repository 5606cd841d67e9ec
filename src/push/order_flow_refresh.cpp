/*
 * Rebuilds the order flow from open orders (status 0), sorted by date and time of acceptance.
 * Orders a driver already holds are dropped. With the pre-order window on, orders whose time is
 * further ahead than the window are dropped as well. The rest are numbered from 1 in that order,
 * each gets a display line, and free rides are counted. The three results replace the OrderFlow
 * whole, and when its flag asks for it, every listening driver port whose terminal reports the
 * flow menu gets an update push.
 */
#include "push/order_flow_refresh.h"

#include "core/data_module.h"
#include "core/date_time_text.h"
#include "core/db/db_error.h"
#include "core/service_error.h"
#include "core/services.h"
#include "core/settings.h"
#include "net/connection_service.h"
#include "net/listener.h"
#include "net/protocol_text.h"
#include "push/order_flow.h"

#include <QDateTime>
#include <optional>

namespace taxi {

namespace {

const QString kFreeRide = QStringLiteral("TAK");
const QString kFlowMenu = QStringLiteral("POTIK");
// The trailing "@" ends the frame on the terminal's side.
const QByteArray kUpdateFlow = "<Action>UpdatePoticZam</Action>@";

db::ResultSet openOrders(DataModule& data, const Settings& settings) {
    QStringList lines{
        QStringLiteral("SELECT ZAMOVL_POZIVNIY, ZAMOVL_NUMBER, ZAMOVL_BEZKOSHTOVN, ZAMOVL_POCHAT_PUNKT, "
                       "ZAMOVL_PUNKT_PRIZHACH, ZAMOVL_DATA_PRIYOMA, ZAMOVL_CHAS_PRIYOMA, "
                       "ZAMOVL_PRICHINA_DELETE, ZAMOVL_NOMER_KLIENT, ZAMOVL_SUMA_ROZRAHUNK  FROM "
                       "ZAMOVLENNIA"),
        QStringLiteral("WHERE (ZAMOVL_STATUS_ZAMOVL = 0)")};
    // With this switch on, free rides never reach the loop, so the free-ride count the flow gets
    // is 0.
    if (settings.isOn(keys::OPEN_U_POTIK_YUVILEY))
        lines.append(QStringLiteral(" AND (ZAMOVL_BEZKOSHTOVN <> 'TAK')"));
    lines.append(QStringLiteral("ORDER BY ZAMOVL_DATA_PRIYOMA, ZAMOVL_CHAS_PRIYOMA"));
    return data.dispatcherSql.select(lines);
}

// With the pre-order window on, the minutes before its time from which an order enters the flow.
std::optional<int> preOrderWindow(const Settings& settings) {
    if (!settings.isOn(keys::OPEN_CHAS_POPERED_ZAM))
        return std::nullopt;
    const std::optional<int> minutes = settings.number(keys::CHAS_POPERED_ZAM);
    // A window that is switched on but does not read as a number throws before the loop, so the
    // previous flow stays.
    if (!minutes)
        throw ServiceError(
            QStringLiteral("'%1' is not a valid integer value").arg(settings.text(keys::CHAS_POPERED_ZAM)));
    return minutes;
}

// An order's time given as hours and minutes only is read one second past the minute. A row whose date and
// time do not read as a moment at all stays out of the flow rather than ending the rebuild.
bool windowOpen(const db::Row& row, int windowMinutes, const QDateTime& now) {
    QString moment = row[QStringLiteral("ZAMOVL_DATA_PRIYOMA")].toText() + QLatin1Char(' ') +
                     row[QStringLiteral("ZAMOVL_CHAS_PRIYOMA")].toText();
    if (moment.size() < 19)
        moment += QStringLiteral(":01");
    const std::optional<QDateTime> orderTime = parseTimestamp(moment);
    // With a 30-minute window, an order for 14:00, read as 14:00:01, enters the flow from 13:30:01
    // on. The qint64 cast keeps minutes times 60 from overflowing int.
    return orderTime && now >= orderTime->addSecs(-qint64(windowMinutes) * 60);
}

QString displayLine(const db::Row& row, int slotIndex, const Settings& settings) {
    const auto column = [&](const char* name) {
        return row[QLatin1String(name)].toText();
    };
    // The number shown is the order's 1-based place in the flow, the same index the flow reply
    // uses for its N and # tags.
    QString line = QString::number(slotIndex);
    // With the free-ride switch on, the mark follows the number in braces, as in "3.{TAK}".
    line += settings.isOn(keys::POKAZ_YUVILEYKA)
                ? QStringLiteral(".{") + column("ZAMOVL_BEZKOSHTOVN") + QLatin1Char('}')
                : QStringLiteral(".");
    line += QLatin1Char(' ') + column("ZAMOVL_POCHAT_PUNKT");
    if (settings.isOn(keys::POKAZ_DODAT_KUDA) && !column("ZAMOVL_PUNKT_PRIZHACH").isEmpty())
        line += QStringLiteral(" ===> ") + column("ZAMOVL_PUNKT_PRIZHACH");
    // A price calculated for an order booked ahead need not hold by its time.
    if (settings.isOn(keys::POKAZ_CINA_POZRAH) && !settings.isOn(keys::OPEN_CHAS_POPERED_ZAM))
        line += QStringLiteral(" [СУМА РОЗР.(") + column("ZAMOVL_SUMA_ROZRAHUNK") + QStringLiteral(")]");
    if (settings.isOn(keys::POKAZ_KOD_KLIENTA))
        line += QStringLiteral(" [КЛІЄНТ (") + column("ZAMOVL_NOMER_KLIENT") + QStringLiteral(")]");
    // Only the text between the parentheses of that column is shown, and only when it is not
    // empty.
    const QString note =
        net::copyBetween(column("ZAMOVL_PRICHINA_DELETE"), QStringLiteral("("), QStringLiteral(")"));
    if (settings.isOn(keys::POKAZ_DODAT_DANIH) && !note.isEmpty())
        line += QStringLiteral(" [ДОДАТКОВО (") + note + QStringLiteral(")]");
    // Every line ends with the order's date and time between "/<" and ">/".
    line += QStringLiteral(" /<") + column("ZAMOVL_DATA_PRIYOMA") + QLatin1Char(' ') +
            column("ZAMOVL_CHAS_PRIYOMA") + QStringLiteral(">/");
    return line;
}

void tellTerminalsShowingTheFlow(net::ConnectionService& connections) {
    for (int slotIndex = 1; slotIndex <= connections.driverPortCount(); ++slotIndex) {
        // A terminal is told only when its port is listening and it last reported exactly the flow
        // menu.
        if (connections.driverListener(slotIndex).isListening() &&
            connections.slot(slotIndex).currentMenu == kFlowMenu)
            connections.pushToSlot(slotIndex, kUpdateFlow);
    }
}

} // namespace

void refreshOrderFlow(Services& services) {
    DataModule& data = services.data;
    const Settings& settings = services.settings;

    const db::ResultSet orders = openOrders(data, settings);
    const std::optional<int> windowMinutes = preOrderWindow(settings);
    const QDateTime now = QDateTime::currentDateTime();
    QStringList numbers;
    QStringList lines;
    int freeRides = 0;
    for (const db::Row& row : orders.rows()) {
        // An order with a callsign is held by a driver, so it stays out of the flow and its
        // numbering.
        if (row[QStringLiteral("ZAMOVL_POZIVNIY")].toInt() != 0)
            continue; // a driver has it
        if (windowMinutes && !windowOpen(row, *windowMinutes, now))
            continue;
        if (row[QStringLiteral("ZAMOVL_BEZKOSHTOVN")].toText() == kFreeRide)
            ++freeRides;
        numbers.append(row[QStringLiteral("ZAMOVL_NUMBER")].toText());
        // The number is taken after the append, so only kept orders are counted: if the first open
        // row is held, the second one becomes 1.
        lines.append(displayLine(row, int(numbers.size()), settings));
    }
    // Replaced whole: a rebuild that fails half-way leaves the flow and its counts as they were.
    services.orderFlow.replace(numbers, lines, freeRides);

    // The flag is read here but not cleared, so it stays as the order events last set it.
    if (services.orderFlow.tellsViewersOnRebuild())
        tellTerminalsShowingTheFlow(services.connections);
}

} // namespace taxi
