/*
 * Binds named events of the dispatcher and settings databases to the service's reactions. The
 * constructor fills a name-to-reaction table and connects both listeners' fired signals.
 * Dispatcher events go through runner.runQuietly, settings events through runner.run.
 */
#include "push/event_reactions.h"

#include "core/data_module.h"
#include "core/event_runner.h"
#include "core/services.h"
#include "push/message_notice.h"
#include "push/offers.h"

#include <exception>

namespace taxi {

namespace {
const QString kConnectionRecordsChanged = QStringLiteral("EV_UpdateGPRS_SET_KLIENT");
} // namespace

EventReactions::EventReactions(Services& services, QObject* parent) : QObject(parent), m_services(services) {
    // The order and stand reactions go through the hooks, which are checked each time an event
    // arrives, so setHooks may come after construction.
    m_dispatcherReactions = {
        {QStringLiteral("EV_InsertMSG_FOR_VODIY"),
         [this] {
             announcePersonalMessage(m_services);
         }},
        {QStringLiteral("EV_InsertZAMOVLENNIA"),
         [this] {
             if (m_hooks.reloadOrderFlow)
                 m_hooks.reloadOrderFlow(true);
         }},
        {QStringLiteral("EV_UpdateZAMOVLENNIA"),
         [this] {
             if (m_hooks.reloadOrderFlow)
                 m_hooks.reloadOrderFlow(false);
         }},
        {QStringLiteral("EV_REFLESH_ZAD_AVTO"),
         [this] {
             if (m_hooks.refreshStands)
                 m_hooks.refreshStands();
         }},
        {QStringLiteral("EV_REFLESH_DANI_VODIY_GPRS"),
         [this] {
             deliverMarkedOffers(m_services);
         }},
    };
    connect(&services.data.dispatcherEvents, &db::EventListener::fired, this, [this](const QString& name) {
        m_services.runner.runQuietly([&] { reactToDispatcherEvent(name); });
    });
    connect(&services.data.settingsEvents, &db::EventListener::fired, this,
            [this](const QString& name) { m_services.runner.run([&] { reactToSettingsEvent(name); }); });
}

// The lookup is by exact name; names missing from the table are ignored.
void EventReactions::reactToDispatcherEvent(const QString& name) {
    // The work sees what the other programs have committed. A failure is not worth the operator's
    // attention: the next change brings the next try.
    if (const auto reaction = m_dispatcherReactions.constFind(name); reaction != m_dispatcherReactions.cend())
        (*reaction)();
}

// Only this one name is acted on; any other is dropped.
void EventReactions::reactToSettingsEvent(const QString& name) {
    // The other two events of this database are never posted by it.
    if (name == kConnectionRecordsChanged)
        m_services.data.reopenConnectionRecords();
}

} // namespace taxi
