// The PC/SC smart-card interface with the same spelling on every system. Header only, so
// that kv_platform itself needs no PC/SC library; the user of these links one.
#pragma once

#include <QString>
#include <QtGlobal>

#ifdef _WIN32
#include <windows.h>
#include <winscard.h>
#else
#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>
#endif

namespace kessvane::platform {

// Narrow-character entry points on every system (Qt builds define UNICODE on Windows).
#ifdef _WIN32
using PcscReaderState = SCARD_READERSTATEA;
inline constexpr auto pcsc_list_readers = &SCardListReadersA;
inline constexpr auto pcsc_get_status_change = &SCardGetStatusChangeA;
inline constexpr auto pcsc_connect = &SCardConnectA;
inline constexpr auto pcsc_status = &SCardStatusA;
#else
using PcscReaderState = SCARD_READERSTATE;
inline constexpr auto pcsc_list_readers = &SCardListReaders;
inline constexpr auto pcsc_get_status_change = &SCardGetStatusChange;
inline constexpr auto pcsc_connect = &SCardConnect;
inline constexpr auto pcsc_status = &SCardStatus;
#endif

// The code of a PC/SC failure in hex, after the library's own words for it where it has them.
inline QString pcsc_error_text(LONG rv) {
    const QString code =
        QStringLiteral("0x") +
        QString::number(static_cast<quint32>(rv), 16).toUpper().rightJustified(8, u'0');
#ifdef _WIN32
    return QStringLiteral("PC/SC error ") + code;
#else
    return QString::fromUtf8(pcsc_stringify_error(rv)) + QStringLiteral(" (") + code + u')';
#endif
}

}  // namespace kessvane::platform
