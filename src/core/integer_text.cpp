/*
 * Reads integers from request text. parseInteger accepts blanks, a sign, and decimal or "$"/"0x"
 * hexadecimal digits, and returns their 32-bit pattern. isDecimalNumeral checks only the shape,
 * with no limit on size. statementNumber combines the two: an out-of-range decimal gives nullopt,
 * and anything that is no number throws MalformedRequest quoting the text.
 */
#include "core/integer_text.h"

#include "core/quoted_text.h"
#include "core/service_error.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace taxi {

namespace {

// Only ASCII digits and letters count. A digit not below the base fails, such as 'a' in base 10.
std::optional<int> digitValue(QChar character, int base) {
    const char16_t c = character.unicode();
    int value = -1;
    if (c >= u'0' && c <= u'9')
        value = c - u'0';
    else if (c >= u'a' && c <= u'f')
        value = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        value = c - u'A' + 10;
    if (value < 0 || value >= base)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<int> parseInteger(QStringView text) {
    QStringView rest = text.trimmed();
    bool negative = false;
    // The sign comes before the prefix: "-$10" gives -16, while "$-10" fails because '-' is not a
    // digit.
    if (rest.startsWith(u'-') || rest.startsWith(u'+')) {
        negative = rest.front() == u'-';
        rest = rest.sliced(1);
    }
    int base = 10;
    if (rest.startsWith(u'$')) {
        base = 16;
        rest = rest.sliced(1);
    } else if (rest.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        rest = rest.sliced(2);
    }
    // A bare sign or prefix, such as "-" or "0x", is no number.
    if (rest.isEmpty())
        return std::nullopt;

    // Hexadecimal covers all 32 bits ("$FFFFFFFF" is -1); decimal stops at the signed range.
    const std::int64_t limit = base == 16
                                   ? std::numeric_limits<std::uint32_t>::max()
                                   : std::int64_t(std::numeric_limits<int>::max()) + (negative ? 1 : 0);
    std::int64_t magnitude = 0;
    for (const QChar character : rest) {
        const std::optional<int> digit = digitValue(character, base);
        if (!digit)
            return std::nullopt;
        magnitude = magnitude * base + *digit;
        // Checking after every digit keeps the 64-bit value small, so a long digit string cannot
        // overflow it.
        if (magnitude > limit)
            return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // The value is reduced to its 32-bit pattern. "$FFFFFFFF" is 4294967295, which becomes
    // 0xFFFFFFFF, read as -1. "-2147483648" is exactly the lower limit and passes.
    return static_cast<int>(static_cast<std::uint32_t>(value));
}

bool isDecimalNumeral(QStringView text) {
    QStringView rest = text.trimmed();
    if (rest.startsWith(u'-') || rest.startsWith(u'+'))
        rest = rest.sliced(1);
    return !rest.isEmpty() &&
           std::all_of(rest.begin(), rest.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
}

// "99999999999" fails parsing but is a decimal numeral, giving nullopt. "12a" throws, and "$FF"
// gives 255.
std::optional<int> statementNumber(QStringView text) {
    if (const std::optional<int> number = parseInteger(text))
        return number;
    if (isDecimalNumeral(text))
        return std::nullopt;
    throw MalformedRequest(QStringLiteral("'%1' is not a valid integer value").arg(quotedForOperator(text)));
}

} // namespace taxi
