#pragma once

namespace taxi {

struct Services;

// Rebuilds the order flow from the open orders nobody has, by the operator's switches
// for what enters it and what its lines show; when asked to, tells every terminal showing the
// flow to fetch it again. Run at start-up and when the dispatchers add or change an order. A database
// error is thrown and leaves the previous flow in place.
void refreshOrderFlow(Services& services); // also known as LIST_POTIK_ZAMOVLEN

} // namespace taxi
