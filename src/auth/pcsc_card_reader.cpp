/*
 * Waits for a FeliCa card on the first PC/SC reader and returns its IDm. open() must come first:
 * it takes a PC/SC context and stores the reader's name, both kept in Impl. wait_for_card then
 * watches the reader in short slices and, once a card answers, leaves the rest to Impl::read_card,
 * which connects, checks the ATR and only then asks for the IDm. Failed PC/SC calls become
 * platform::Error through check(), and close() gives the context back.
 */
#include "auth/pcsc_card_reader.h"

#include <array>
#include <string>

#include "platform/errors.h"
#include "platform/pcsc_api.h"

namespace kessvane::auth {

using namespace Qt::StringLiterals;

namespace {

// How long one status wait may block before the caller's flag is looked at again.
constexpr DWORD WAIT_SLICE_MS = 500;

void check(LONG rv, const char* what) {
    if (rv != SCARD_S_SUCCESS)
        throw platform::Error(QString::fromLatin1(what) + u": "_s + platform::pcsc_error_text(rv));
}

// Index of the first historical byte, or -1 when the ATR ends inside its interface bytes.
qsizetype historical_bytes_start(const QByteArray& atr) {
    if (atr.size() < 2) return -1;
    qsizetype pos = 1;  // T0, then each TDi, announces the interface bytes that follow it
    for (;;) {
        const quint8 indicator = static_cast<quint8>(atr[pos]);
        const bool has_td = indicator & 0x80;
        // Steps over the indicator and the TA, TB and TC bytes that its bits 4 to 6 announce,
        // leaving pos on TD if there is one. For 3B 8F 80 01 80 4F, 8F leads to pos 2, 80 to pos
        // 3, and 01 announces nothing more, so the historical bytes start at 4.
        pos += 1 + ((indicator >> 4) & 1) + ((indicator >> 5) & 1) + ((indicator >> 6) & 1);
        if (!has_td) return pos;
        if (pos >= atr.size()) return -1;
    }
}

// Disconnects a connected card when it goes out of scope.
class CardHandle {
public:
    explicit CardHandle(SCARDHANDLE h) : h_(h) {}
    // Leaves the card as it is, without a reset or power-down. Copying is deleted because a second
    // owner would disconnect the same handle again.
    ~CardHandle() { SCardDisconnect(h_, SCARD_LEAVE_CARD); }
    CardHandle(const CardHandle&) = delete;
    CardHandle& operator=(const CardHandle&) = delete;
    SCARDHANDLE get() const { return h_; }

private:
    SCARDHANDLE h_;
};

QByteArray card_atr(SCARDHANDLE card) {
    std::array<BYTE, 64> atr{};
    // Goes in as the room in the buffer and comes back as the ATR's real length.
    DWORD atr_len = atr.size();
    DWORD state = 0;
    DWORD protocol = 0;
    check(platform::pcsc_status(card, nullptr, nullptr, &state, &protocol, atr.data(), &atr_len),
          "SCardStatus");
    return QByteArray(reinterpret_cast<const char*>(atr.data()), static_cast<qsizetype>(atr_len));
}

QByteArray read_idm(SCARDHANDLE card, DWORD protocol) {
    static constexpr std::array<BYTE, 5> GET_DATA_UID{0xFF, 0xCA, 0x00, 0x00, 0x00};
    // Room for 256 data bytes and the two status bytes that end every reply.
    std::array<BYTE, 258> reply{};
    DWORD reply_len = reply.size();
    // The request header has to match the protocol that the connection settled on.
    const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    check(SCardTransmit(card, pci, GET_DATA_UID.data(), GET_DATA_UID.size(), nullptr, reply.data(),
                        &reply_len),
          "SCardTransmit");
    // The length is tested first, since reply_len is unsigned and reply_len - 2 would wrap. A
    // reply of 10 bytes ending in 90 00 gives an IDm of 8.
    if (reply_len < 2 || reply[reply_len - 2] != 0x90 || reply[reply_len - 1] != 0x00) {
        const QByteArray sw(reinterpret_cast<const char*>(reply.data()),
                            static_cast<qsizetype>(reply_len));
        throw platform::Error(u"GET DATA refused by the reader (reply "_s +
                              QString::fromLatin1(sw.toHex(' ')).toUpper() + u')');
    }
    if (reply_len == 2) throw platform::Error(u"GET DATA returned no IDm"_s);
    return QByteArray(reinterpret_cast<const char*>(reply.data()),
                      static_cast<qsizetype>(reply_len - 2));
}

}  // namespace

std::optional<quint8> contactless_card_standard(const QByteArray& atr) {
    static const QByteArray PCSC_RID = QByteArray::fromHex("A000000306");
    const qsizetype start = historical_bytes_start(atr);
    if (start < 0) return std::nullopt;
    // The low half of T0 counts the historical bytes, so a checksum byte after them stays out.
    // mid() clips to what the ATR holds, and the size test below turns down a short one.
    const qsizetype count = static_cast<quint8>(atr[1]) & 0x0F;
    const QByteArray hist = atr.mid(start, count);
    // Category 0x80, then the application identifier: tag 4F, length, RID, standard byte.
    if (hist.size() < 9 || count < 9) return std::nullopt;
    if (static_cast<quint8>(hist[0]) != 0x80 || static_cast<quint8>(hist[1]) != 0x4F)
        return std::nullopt;
    // The length must cover five RID bytes and the standard byte, which puts the latter at index
    // 8.
    if (static_cast<quint8>(hist[2]) < 6 || hist.mid(3, 5) != PCSC_RID) return std::nullopt;
    return static_cast<quint8>(hist[8]);
}

bool is_felica_atr(const QByteArray& atr) {
    // An empty optional equals no value, so an ATR of another kind gives false.
    return contactless_card_standard(atr) == FELICA_CARD_STANDARD;
}

struct PcscCardReader::Impl {
    SCARDCONTEXT context = 0;
    bool has_context = false;
    std::string reader;

    std::optional<QByteArray> read_card() {
        SCARDHANDLE handle = 0;
        DWORD protocol = 0;
        check(platform::pcsc_connect(context, reader.c_str(), SCARD_SHARE_SHARED,
                                     SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &handle, &protocol),
              "SCardConnect");
        CardHandle card(handle);
        // Nothing for another kind of card; wait_for_card passes that straight on, so it ends the
        // wait too.
        if (!is_felica_atr(card_atr(card.get()))) return std::nullopt;
        return read_idm(card.get(), protocol);
    }
};

PcscCardReader::PcscCardReader() : impl_(std::make_unique<Impl>()) {}

PcscCardReader::~PcscCardReader() {
    close();
}

void PcscCardReader::open() {
    close();
    check(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &impl_->context),
          "SCardEstablishContext");
    // Set at once, so that close() still releases the context if a later step throws.
    impl_->has_context = true;
    DWORD len = 0;
    // Asked twice: first for the length of the list, then for the names themselves.
    LONG rv = platform::pcsc_list_readers(impl_->context, nullptr, nullptr, &len);
    std::string names;
    if (rv == SCARD_S_SUCCESS) {
        names.resize(len);
        rv = platform::pcsc_list_readers(impl_->context, nullptr, names.data(), &len);
    }
    if (rv == SCARD_E_NO_READERS_AVAILABLE || (rv == SCARD_S_SUCCESS && names.c_str()[0] == '\0'))
        throw platform::Error(u"no smart-card reader found"_s);
    check(rv, "SCardListReaders");
    impl_->reader = names.c_str();  // the list is NUL-separated; the first name is enough
}

std::optional<QByteArray> PcscCardReader::wait_for_card(std::stop_token stop) {
    if (!impl_->has_context) throw platform::Error(u"the card reader is not open"_s);
    platform::PcscReaderState state{};
    state.szReader = impl_->reader.c_str();
    // Makes the first call report the current state at once, so a card already on the reader is
    // found.
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    for (;;) {
        const LONG rv = platform::pcsc_get_status_change(impl_->context, WAIT_SLICE_MS, &state, 1);
        // A timeout only means that a slice passed without a change.
        if (rv != SCARD_E_TIMEOUT) check(rv, "SCardGetStatusChange");
        const DWORD now = state.dwEventState;
        if (rv == SCARD_S_SUCCESS && (now & (SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE)))
            throw platform::Error(u"the card reader is no longer available"_s);
        // A mute card is present but does not answer, so the wait goes on.
        if (rv == SCARD_S_SUCCESS && (now & SCARD_STATE_PRESENT) && !(now & SCARD_STATE_MUTE))
            return impl_->read_card();
        if (stop.stop_requested()) return std::nullopt;
        // Hands the seen state back so that the next call blocks until something differs; without
        // this it would return at once every round.
        if (rv == SCARD_S_SUCCESS) state.dwCurrentState = now & ~DWORD{SCARD_STATE_CHANGED};
    }
}

// Can be called repeatedly: without a context it only resets the fields.
void PcscCardReader::close() noexcept {
    if (impl_->has_context) SCardReleaseContext(impl_->context);
    impl_->has_context = false;
    impl_->context = 0;
    impl_->reader.clear();
}

}  // namespace kessvane::auth
