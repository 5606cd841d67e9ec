#include "push/internet_keeper.h"

#include "core/settings.h"

#include <utility>

namespace taxi {

QString InternetKeeper::connectionTypeText(int flags) {
    static const std::pair<int, const char*> kTypes[] = {
        {NetworkLink::Modem, "Modem"},
        {NetworkLink::Lan, "LAN"},
        {NetworkLink::Proxy, "Proxy"},
        {NetworkLink::ModemBusy, "Modem Busy"},
    };
    QString text;
    for (const auto& [flag, name] : kTypes) {
        if (flags & flag)
            text = QString::fromLatin1(name);
    }
    return text;
}

InternetKeeper::InternetKeeper(Settings& settings, NetworkLink& link, QObject* parent)
    : QObject(parent), m_settings(settings), m_link(link) {
    connect(&link, &NetworkLink::stateRead, this, &InternetKeeper::onStateRead);
    connect(&link, &NetworkLink::dialEnded, this, [this] { m_dialling = false; });
}

bool InternetKeeper::keeperOn() const {
    return m_settings.isOn(keys::AUTO_OPEN_INET) && !m_settings.text(keys::POTRIBN_TIP_ZEDNANNYA).isEmpty();
}

void InternetKeeper::run() {
    if (!keeperOn()) {
        show(kNotSet);
        return;
    }
    // An unanswered query will still answer; a second one would only pile up behind it.
    if (m_querying)
        return;
    m_querying = true;
    m_link.queryState();
}

void InternetKeeper::onStateRead(const NetworkLink::State& state) {
    m_querying = false;
    // The operator may have switched the keeper off while the query ran.
    if (!keeperOn()) {
        show(kNotSet);
        return;
    }
    if (!state.connected) {
        show(kNotSet);
        dial();
        return;
    }
    show(connectionTypeText(state.flags));
    // Online through another kind of connection than the one asked for still dials, every run.
    if (m_settings.text(keys::POTRIBN_TIP_ZEDNANNYA) != m_connectionText)
        dial();
}

void InternetKeeper::show(const QString& text) {
    if (m_connectionText == text)
        return;
    m_connectionText = text;
    emit connectionTextChanged();
}

void InternetKeeper::dial() {
    // A dial under way ends by itself, connected or not; starting another would fight over the device.
    if (m_dialling)
        return;
    m_dialling = true;
    m_link.dial({m_settings.text(keys::NAME_ZEDNANNYA), m_settings.isOn(keys::ZAPIT_INYA_PASS),
                 m_settings.text(keys::NET_IMYA), m_settings.text(keys::NET_PASS)});
}

} // namespace taxi
