// What a smart-card reader answers, as the IC-card reader takes it: the reader list, status
// changes, the card's ATR (FeliCa or not) and the reply to GET DATA that carries the IDm.
// The PC/SC calls are answered here, from the input, keeping to the PC/SC contract (never more
// bytes than the caller's buffer holds); the real PcscCardReader reads the answers.
#include <PCSC/winscard.h>

#include <algorithm>
#include <cstring>
#include <stop_token>

#include "auth/felica_listener.h"
#include "auth/pcsc_card_reader.h"
#include "fuzz_support.h"
#include "platform/errors.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::auth;

namespace {

// The answers still to give.
struct Script {
    QByteArrayView left;
    // Points at a local of LLVMFuzzerTestOneInput, so it is valid only during the run that set it.
    std::stop_source* keep_waiting = nullptr;

    bool empty() const { return left.isEmpty(); }
    // Gives 0 once the input is used up, which status() reads as success, so a short input still
    // gets complete answers.
    quint8 byte() {
        if (left.isEmpty()) return 0;
        const auto b = static_cast<quint8>(left[0]);
        left = left.sliced(1);
        return b;
    }
    // Hands out fewer than n bytes when the input runs short, so callers must use the size of the
    // view, not n.
    QByteArrayView bytes(qsizetype n) {
        const QByteArrayView out = left.first(std::min(n, left.size()));
        left = left.sliced(out.size());
        return out;
    }
    // Mostly success, sometimes one of the failures a reader really reports.
    LONG status() {
        static constexpr LONG CODES[] = {SCARD_E_TIMEOUT,
                                         SCARD_E_NO_READERS_AVAILABLE,
                                         SCARD_E_NO_SERVICE,
                                         SCARD_E_READER_UNAVAILABLE,
                                         SCARD_W_REMOVED_CARD,
                                         SCARD_E_NO_SMARTCARD,
                                         SCARD_E_INSUFFICIENT_BUFFER,
                                         SCARD_F_COMM_ERROR,
                                         SCARD_W_UNRESPONSIVE_CARD};
        // 240 of the 256 byte values mean success. The other 16 wrap around the nine codes: 0xF0
        // and 0xF9 both give SCARD_E_TIMEOUT, and 0xFF gives index 15 % 9 = 6.
        const quint8 b = byte();
        return b < 0xF0 ? SCARD_S_SUCCESS : CODES[(b - 0xF0) % std::size(CODES)];
    }
};

// Global because the PC/SC functions below have fixed C signatures with no room for a pointer to
// the script.
Script script;

// Copies an answer into the caller's buffer of *length bytes, as PC/SC does.
LONG answer(QByteArrayView data, void* into, LPDWORD length) {
    // A null buffer is the PC/SC way to ask for the size alone.
    if (into == nullptr) {
        *length = static_cast<DWORD>(data.size());
        return SCARD_S_SUCCESS;
    }
    if (static_cast<DWORD>(data.size()) > *length) return SCARD_E_INSUFFICIENT_BUFFER;
    std::memcpy(into, data.data(), static_cast<size_t>(data.size()));
    *length = static_cast<DWORD>(data.size());
    return SCARD_S_SUCCESS;
}

}  // namespace

extern "C" {

LONG SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
    *context = 1;
    return script.status();
}

LONG SCardReleaseContext(SCARDCONTEXT) {
    return SCARD_S_SUCCESS;
}

LONG SCardListReaders(SCARDCONTEXT, LPCSTR, LPSTR readers, LPDWORD length) {
    // Callers ask for the size first and fetch the names with a second call. The list is drawn in
    // the first and kept here, so both calls agree on it, though each draws its own status and may
    // fail alone.
    static QByteArray names;
    if (readers == nullptr) {
        names = script.bytes(script.byte()).toByteArray();
        if (script.byte() & 1) names.append('\0');  // usually a proper multi-string
    }
    const LONG rc = script.status();
    if (rc != SCARD_S_SUCCESS) return rc;
    return answer(names, readers, length);
}

LONG SCardGetStatusChange(SCARDCONTEXT, DWORD, SCARD_READERSTATE* states, DWORD count) {
    // Ends the run: an exhausted script would answer success with no event bits forever, and the
    // wait for a card would not return. Until then each call uses up at least one byte, so this
    // point is reached.
    if (script.empty()) {
        script.keep_waiting->request_stop();
        return SCARD_E_TIMEOUT;
    }
    const LONG rc = script.status();
    // The two bytes fill bits 2 to 17, leaving SCARD_STATE_CHANGED (bit 1) to be set below for
    // each reader. A byte of 0x08 in the lower place becomes 0x20, SCARD_STATE_PRESENT.
    const DWORD bits = static_cast<DWORD>(script.byte()) << 2 | DWORD{script.byte()} << 10;
    for (DWORD i = 0; i < count; ++i) states[i].dwEventState = bits | SCARD_STATE_CHANGED;
    return rc;
}

LONG SCardConnect(SCARDCONTEXT, LPCSTR, DWORD, DWORD, LPSCARDHANDLE card, LPDWORD protocol) {
    *card = 2;
    *protocol = script.byte() & 1 ? SCARD_PROTOCOL_T1 : SCARD_PROTOCOL_T0;
    return script.status();
}

LONG SCardDisconnect(SCARDHANDLE, DWORD) {
    return SCARD_S_SUCCESS;
}

LONG SCardStatus(SCARDHANDLE, LPSTR, LPDWORD, LPDWORD state, LPDWORD, LPBYTE atr,
                 LPDWORD atr_length) {
    // Lengths run from 0 to 79, beyond the 33 bytes an ATR can have, so answer() also gets to
    // refuse one that overruns the caller's buffer.
    const QByteArrayView bytes = script.bytes(script.byte() % 80);
    if (state) *state = SCARD_PRESENT;
    const LONG rc = script.status();
    if (rc != SCARD_S_SUCCESS) return rc;
    return answer(bytes, atr, atr_length);
}

LONG SCardTransmit(SCARDHANDLE, const SCARD_IO_REQUEST*, LPCBYTE, DWORD, SCARD_IO_REQUEST*,
                   LPBYTE reply, LPDWORD reply_length) {
    // Lengths run from 0 to 511: 0x10 with an odd second byte makes 0x110, or 272. That passes the
    // 258 bytes of the longest short-APDU reply, data and status word together.
    const qsizetype n = script.byte() | (script.byte() & 1) << 8;
    const QByteArrayView bytes = script.bytes(n);
    const LONG rc = script.status();
    if (rc != SCARD_S_SUCCESS) return rc;
    return answer(bytes, reply, reply_length);
}

}  // extern "C"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::stop_source keep_waiting;
    // Must be set before the reader is opened, since open() may already call the functions above.
    script = Script{fuzz::input(data, size), &keep_waiting};
    PcscCardReader reader;
    std::optional<QByteArray> idm;
    // Failures reported as Error are expected for scripted answers; another exception type escapes
    // and counts as a finding.
    try {
        reader.open();
        idm = reader.wait_for_card(keep_waiting.get_token());
    } catch (const Error&) {
    }
    // Reached after a failed open() as well, so close() has to cope with a reader that never
    // opened.
    reader.close();
    if (!idm) return 0;
    fuzz::require(!idm->isEmpty(), "an empty IDm was accepted");
    const QString text = idm_text(*idm);
    fuzz::require(text.size() == 2 * idm->size(), "IDm text of the wrong length");
    // An IDm of one or two bytes gives at most four digits, so the check then demands that the
    // text comes back unmasked.
    const QString masked = masked_idm(text);
    fuzz::require(masked.size() == text.size() && masked.right(4) == text.right(4),
                  "masked IDm does not keep its last four digits");
    fuzz::require(derive_ic_password(text, QStringLiteral("1234")).size() == 64,
                  "derived password is no SHA-256 hex text");
    return 0;
}
