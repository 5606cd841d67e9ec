#include "core/db/firebird_client.h"

#include "core/text_codec.h"

#include <ibase.h>

namespace taxi::db::fb {

Firebird::IMaster* master() {
    static Firebird::IMaster* const instance = Firebird::fb_get_master_interface();
    return instance;
}

Firebird::IUtil* util() {
    return master()->getUtilInterface();
}

QString messageOf(const Firebird::FbException& error) {
    char buffer[2048];
    const unsigned length = util()->formatStatus(buffer, sizeof buffer, error.getStatus());
    // The server writes its messages in the connection's code page.
    return fromWin1251(QByteArrayView(buffer, qsizetype(length))).trimmed();
}

QList<long> codesOf(const Firebird::FbException& error) {
    QList<long> codes;
    // The vector is a list of (kind, value) pairs up to isc_arg_end; only the gds kind carries an error code.
    const ISC_STATUS* item = error.getStatus()->getErrors();
    while (item && *item != isc_arg_end) {
        const ISC_STATUS kind = item[0];
        if (kind == isc_arg_gds)
            codes.append(long(item[1]));
        item += kind == isc_arg_cstring ? 3 : 2; // a counted string takes a length and a pointer
    }
    return codes;
}

} // namespace taxi::db::fb

namespace taxi::db {

bool DbError::isNetworkFailure() const {
    return m_codes.contains(isc_network_error);
}

} // namespace taxi::db
