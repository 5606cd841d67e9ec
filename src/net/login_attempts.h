#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <chrono>

namespace taxi::net {

// Failed logins, by the address they came from and the port they named, so that a password cannot be
// guessed at leisure. Phones of one carrier share a public address, so the count is kept for the address
// and the port together: a guesser locks out only his own tries at that port, never the driver's from
// elsewhere, and two typos lock out nobody.
class LoginAttempts {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kAllowedFailures = 5;
    static constexpr std::chrono::minutes kFailureWindow{10};
    static constexpr std::chrono::minutes kLockout{10};
    // Pairs remembered at most; past it those with nothing left to remember go first.
    static constexpr qsizetype kMaxTracked = 100'000;

    // True while logins for the port from the address are ignored.
    bool isLockedOut(const QHostAddress& address, int port, Clock::time_point now) const;
    // Counts a failed login; true when it is the one that begins a lock-out.
    bool noteFailure(const QHostAddress& address, int port, Clock::time_point now);
    // An accepted login forgets the failures before it.
    void noteSuccess(const QHostAddress& address, int port);

    qsizetype tracked() const { return m_entries.size(); }

private:
    struct Key {
        QHostAddress address;
        int port = 0;
        bool operator==(const Key&) const = default;
        friend size_t qHash(const Key& key, size_t seed = 0) {
            return qHashMulti(seed, key.address, key.port);
        }
    };
    struct Entry {
        QList<Clock::time_point> failures; // within the window, oldest first
        Clock::time_point lockedUntil{};
    };

    static Key keyOf(const QHostAddress& address, int port);
    void makeRoom(Clock::time_point now);

    QHash<Key, Entry> m_entries;
};

} // namespace taxi::net
