/*
 * Rebuilds the shared stand table from the map's stand names and the free drivers in ZADIANI_AVTO,
 * then pushes an update to terminals whose own stand's queue changed. buildEntries reads the
 * names, counts the free drivers of all stands in one grouped query, and decorates each counted
 * entry with its count and queue before putting the pool entry first. refreshStandTable keeps the
 * old entries before replacing them, so notifyQueueChanges can compare each slot's stand in both
 * tables.
 */
#include "orders/stand_table_refresh.h"

#include "core/data_module.h"
#include "core/services.h"
#include "core/settings.h"
#include "net/connection_service.h"
#include "net/listener.h"
#include "orders/stand_table.h"

namespace taxi {

namespace {

const QString kMainMenu = QStringLiteral("MAIN");
const QByteArray kUpdateParking = "<Action>UpdateParking</Action>@";

// One name per distinct label with the configured status, in the server's order; this order
// becomes the order of the stands in the table.
QStringList standNames(DataModule& data, const QString& standStatus) {
    QStringList names;
    for (const db::Row& row : data.dispatcherSql
                                  .select({QStringLiteral("SELECT KOORD_KART_MISTA_PIDPIS FROM KARTA_MISTA"),
                                           QStringLiteral("WHERE (KOORD_KART_MISTA_STATUS = ?)"),
                                           QStringLiteral("GROUP BY KOORD_KART_MISTA_PIDPIS")},
                                          {standStatus})
                                  .rows())
        names.append(row.at(0).toText());
    return names;
}

// The free drivers of a stand in queue order, "+" after those with a free-ride mark.
QString queueOf(DataModule& data, const QString& stand) {
    QStringList callsigns;
    for (const db::Row& row :
         data.dispatcherSql
             .select({QStringLiteral("SELECT ZAD_AVTO_POZIVNIY, ZAD_AVTO_YUVILEYKA FROM ZADIANI_AVTO"),
                      QStringLiteral("WHERE (ZAD_AVTO_ZADIANIST = 0) AND (ZAD_AVTO_VULICA = ?)"),
                      QStringLiteral("ORDER BY ZAD_AVTO_CHAS_ZAMOVL")},
                     {stand})
             .rows()) {
        // Any non-empty value counts as a mark. For example, drivers 12 (marked) and 7, in that
        // order by ZAD_AVTO_CHAS_ZAMOVL, give "12+,7".
        const bool freeRideMark = !row.at(1).toText().isEmpty();
        callsigns.append(row.at(0).toText() + (freeRideMark ? QStringLiteral("+") : QString()));
    }
    return callsigns.join(QLatin1Char(','));
}

QStringList buildEntries(DataModule& data, const QString& standStatus) {
    const QStringList names = standNames(data, standStatus);
    // A stand list that names nothing still makes a valid IN clause.
    db::SqlParams inList;
    for (const QString& name : names)
        inList.append(name);
    // With no names, one filler value keeps the IN list non-empty, since "IN ()" is not valid SQL.
    if (inList.isEmpty())
        inList.append(QStringLiteral("не задано"));
    // One placeholder per parameter, so three names give "?, ?, ?".
    QStringList marks(inList.size(), QStringLiteral("?"));

    QStringList entries = names;
    const db::ResultSet counts = data.dispatcherSql.select(
        {QStringLiteral("SELECT ZAD_AVTO_VULICA, COUNT(ZAD_AVTO_POZIVNIY) FROM ZADIANI_AVTO"),
         QStringLiteral("WHERE (ZAD_AVTO_ZADIANIST = 0) AND (ZAD_AVTO_VULICA IN (") +
             marks.join(QStringLiteral(", ")) + QStringLiteral("))"),
         QStringLiteral("GROUP BY ZAD_AVTO_VULICA")},
        inList);
    // Stands without free drivers return no row and keep their bare name.
    for (const db::Row& row : counts.rows()) {
        const QString stand = row.at(0).toText();
        const qsizetype index = names.indexOf(stand);
        if (index < 0)
            continue; // the server matched a name that differs only in trailing blanks
        QString& entry = entries[index];
        // For example, "Vokzal" with a count of 3 and a queue "12+,7" becomes "[3]Vokzal {12+,7}".
        entry = QLatin1Char('[') + row.at(1).toText() + QLatin1Char(']') + entry;
        const QString queue = queueOf(data, stand);
        if (!queue.isEmpty())
            entry += QStringLiteral(" {") + queue + QLatin1Char('}');
    }
    entries.prepend(StandTable::kPool);
    return entries;
}

// A stand that is not in the table has no queue.
QString queueIn(const QStringList& entries, const QString& stand) {
    // A missing entry falls back to an empty one, so any two stands absent from a table compare
    // equal.
    return StandTable::queue(StandTable::findEntry(entries, stand).value_or(QString()));
}

// Only a terminal on its main screen shows the stand's queue, and only the driver's own stand matters.
void notifyQueueChanges(net::ConnectionService& connections, const QStringList& before,
                        const QStringList& after) {
    // Slots are numbered from 1 through driverPortCount inclusive.
    for (int slotIndex = 1; slotIndex <= connections.driverPortCount(); ++slotIndex) {
        const net::PortSlot& slot = connections.slot(slotIndex);
        if (slot.standName.isEmpty() || slot.standName == StandTable::kPool)
            continue;
        if (!connections.driverListener(slotIndex).isListening() || slot.currentMenu != kMainMenu)
            continue;
        // The queues are compared as text, so a change in membership, order or a free-ride mark
        // pushes the update.
        if (queueIn(before, slot.standName) != queueIn(after, slot.standName))
            connections.pushToSlot(slotIndex, kUpdateParking);
    }
}

} // namespace

void refreshStandTable(Services& services) {
    // This is a copy taken before the replace; after the replace it is the only record of the old
    // queues.
    const QStringList before = services.stands.entries();
    const QStringList after = buildEntries(services.data, services.settings.text(keys::NAME_STOYANKA));
    services.stands.replace(after);
    notifyQueueChanges(services.connections, before, after);
}

} // namespace taxi
