/*
 * Runs a request through the command table. Each row with a handler whose matcher accepts the text
 * is called with one shared RequestContext, so a single request can trigger several commands. The
 * time taken is reported under the first text of the first row called.
 */
#include "net/dispatcher.h"

#include "core/metrics.h"
#include "core/services.h"
#include "net/request.h"
#include "net/request_context.h"

#include <QElapsedTimer>
#include <chrono>

namespace taxi::net {

void executeRequest(Services& services, const CommandTable& commands, const Request& request) {
    // An empty text is neither handled nor measured.
    if (request.text.isEmpty())
        return;
    QElapsedTimer took;
    took.start();
    QString handledBy;
    const RequestContext context(services, request);
    for (const Command& command : commands) {
        if (!command.handler || !command.matches(request.text))
            continue;
        // A request on the main port changes nothing but a login.
        if (command.onDriverPort && request.slotIndex == 0)
            continue;
        if (handledBy.isEmpty())
            handledBy = command.texts.value(0);
        command.handler(context);
    }
    services.metrics.requestHandled(handledBy, std::chrono::nanoseconds(took.nsecsElapsed()));
}

} // namespace taxi::net
