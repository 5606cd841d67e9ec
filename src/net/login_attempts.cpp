#include "net/login_attempts.h"

namespace taxi::net {

LoginAttempts::Key LoginAttempts::keyOf(const QHostAddress& address, int port) {
    // An IPv4 peer reached through an IPv6 socket is the same phone.
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return {isIPv4 ? QHostAddress(ipv4) : address, port};
}

bool LoginAttempts::isLockedOut(const QHostAddress& address, int port, Clock::time_point now) const {
    const auto found = m_entries.constFind(keyOf(address, port));
    return found != m_entries.cend() && now < found->lockedUntil;
}

bool LoginAttempts::noteFailure(const QHostAddress& address, int port, Clock::time_point now) {
    const Key key = keyOf(address, port);
    if (!m_entries.contains(key) && m_entries.size() >= kMaxTracked)
        makeRoom(now);
    Entry& entry = m_entries[key];
    entry.failures.removeIf([now](Clock::time_point failure) { return now - failure >= kFailureWindow; });
    entry.failures.append(now);
    if (entry.failures.size() < kAllowedFailures)
        return false;
    entry.failures.clear();
    entry.lockedUntil = now + kLockout;
    return true;
}

void LoginAttempts::noteSuccess(const QHostAddress& address, int port) {
    m_entries.remove(keyOf(address, port));
}

void LoginAttempts::makeRoom(Clock::time_point now) {
    m_entries.removeIf([now](const auto& item) {
        const Entry& entry = item.value();
        return now >= entry.lockedUntil &&
               (entry.failures.isEmpty() || now - entry.failures.last() >= kFailureWindow);
    });
    // Still full of live guessers: the ones not locked out are forgotten, so that a lock-out once begun
    // always runs its course.
    if (m_entries.size() >= kMaxTracked)
        m_entries.removeIf([now](const auto& item) { return now >= item.value().lockedUntil; });
}

} // namespace taxi::net
