#include "container/blockchain.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/crypto.h"
#include "platform/errors.h"

namespace kessvane::container {

namespace {

const char* const MEMBERS[] = {"timestamp", "data", "previous_hash", "operation_type",
                               "file_hash", "user", "memo",          "hash"};

[[noreturn]] void bad_chain(const QString& why) {
    throw platform::InvalidDataError(
        QStringLiteral("ブロックチェーンデータが不正です: %1").arg(why));
}

// Builds the chain's blocks straight from the parser's events, in one pass and without a
// document tree: a chain of many thousands of blocks costs the blocks alone. The element count
// is capped as it goes, so that a text of a million tiny blocks stops at the cap. What it
// accepts and refuses, and which reason it gives, is what reading the whole document first and
// then each element in order would give: invalid JSON anywhere outranks a fault of an element,
// and among those the first one counts.
class ChainBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    std::vector<Block> blocks;
    bool too_many = false;
    std::optional<QString> fault;  // the first reason the text is no chain

    bool null() override { return scalar(false, {}); }
    bool boolean(bool) override { return scalar(false, {}); }
    bool number_integer(number_integer_t) override { return scalar(false, {}); }
    bool number_unsigned(number_unsigned_t) override { return scalar(false, {}); }
    bool number_float(number_float_t, const string_t&) override { return scalar(false, {}); }
    bool string(string_t& value) override { return scalar(true, value); }
    bool binary(binary_t&) override { return scalar(false, {}); }
    bool start_object(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        if (depth_ == 2) current_ = member_index(name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    static constexpr int SEAL = 8;
    static constexpr int UNKNOWN = -1;
    struct Member {
        bool present = false;
        bool is_string = false;
        QString value;
    };

    static int member_index(const std::string& name) {
        for (int i = 0; i < 8; ++i) {
            if (name == MEMBERS[i]) return i;
        }
        return name == SEAL_MEMBER ? SEAL : UNKNOWN;
    }
    void fail(const QString& why) {
        if (!fault) fault = why;
    }
    // One more element of the top-level array; false stops the parse at the cap.
    bool count_element() {
        if (static_cast<qsizetype>(++elements_) > MAX_CHAIN_BLOCKS) too_many = true;
        return !too_many;
    }
    bool scalar(bool is_string, const std::string& value) {
        if (depth_ == 0) {
            fail(QStringLiteral("配列ではありません"));
            return true;
        }
        if (depth_ == 1) {
            fail(QStringLiteral("要素がオブジェクトではありません"));
            return count_element();
        }
        if (depth_ == 2 && current_ != UNKNOWN && !fault) {
            Member& m = members_[current_];
            m.present = true;
            m.is_string = is_string;
            m.value = is_string ? QString::fromStdString(value) : QString();
        }
        return true;
    }
    bool open(bool object) {
        bool go_on = true;
        if (depth_ == 0) {
            if (object) fail(QStringLiteral("配列ではありません"));
        } else if (depth_ == 1) {
            if (!object) fail(QStringLiteral("要素がオブジェクトではありません"));
            go_on = count_element();
            for (Member& m : members_) m = Member{};
        } else if (depth_ == 2 && current_ != UNKNOWN && !fault) {
            // A member whose value is an object or an array: present, and no string.
            members_[current_] = Member{true, false, {}};
        }
        ++depth_;
        return go_on;
    }
    bool close() {
        --depth_;
        // The end of an element of the top-level array that was an object.
        if (depth_ == 1 && !fault) finish_block();
        return true;
    }
    QString text_of(int index) {
        const Member& m = members_[index];
        const QLatin1StringView name(MEMBERS[index]);
        if (!m.present) {
            fail(QStringLiteral("%1 がありません").arg(name));
        } else if (!m.is_string) {
            fail(QStringLiteral("%1 が文字列ではありません").arg(name));
        }
        return m.value;
    }
    void finish_block() {
        // In the order a reader of the whole element asks for them: the hash first.
        QString hash = text_of(7);
        QString timestamp = text_of(0);
        QString fields[6];
        for (int i = 1; i < 7; ++i) fields[i - 1] = text_of(i);
        if (fault) return;
        try {
            Block block = Block::restore(Timestamp::parse(timestamp), std::move(fields[0]),
                                         std::move(fields[1]), std::move(fields[2]),
                                         std::move(fields[3]), std::move(fields[4]),
                                         std::move(fields[5]), std::move(hash));
            // A seal that is no string is none of this program's: passed over like any other
            // member.
            if (members_[SEAL].present && members_[SEAL].is_string)
                block.seal = std::move(members_[SEAL].value);
            blocks.push_back(std::move(block));
        } catch (const platform::InvalidDataError& e) {
            fail(platform::error_text(e));
        }
    }

    int depth_ = 0;
    std::size_t elements_ = 0;
    int current_ = UNKNOWN;
    Member members_[9];
};

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF.
bool is_utf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        char32_t code = 0;
        char32_t least = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2, code = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, code = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (end - p < length) return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        p += length;
    }
    return true;
}

// Reads UTF-8 chain text.
Blockchain chain_of_utf8(QByteArrayView utf8) {
    ChainBuilder builder;
    const bool parsed = nlohmann::json::sax_parse(utf8.begin(), utf8.end(), &builder,
                                                  nlohmann::json::input_format_t::json, true);
    if (builder.too_many) {
        bad_chain(QStringLiteral("ブロックが多すぎます（上限 %1）").arg(MAX_CHAIN_BLOCKS));
    }
    if (!parsed) bad_chain(QStringLiteral("JSON として読めません"));
    if (builder.fault) bad_chain(*builder.fault);
    Blockchain result;
    result.chain = std::move(builder.blocks);
    return result;
}

}  // namespace

Block::Block(QString data_, QString previous_hash_, QString operation_type_, QString file_hash_,
             QString user_, QString memo_)
    : timestamp(Timestamp::now_utc()),
      data(std::move(data_)),
      previous_hash(std::move(previous_hash_)),
      operation_type(std::move(operation_type_)),
      file_hash(std::move(file_hash_)),
      user(std::move(user_)),
      memo(std::move(memo_)) {
    hash = calculate_hash();
}

Block Block::restore(Timestamp timestamp, QString data, QString previous_hash,
                     QString operation_type, QString file_hash, QString user, QString memo,
                     QString hash) {
    Block b;
    b.timestamp = timestamp;
    b.data = std::move(data);
    b.previous_hash = std::move(previous_hash);
    b.operation_type = std::move(operation_type);
    b.file_hash = std::move(file_hash);
    b.user = std::move(user);
    b.memo = std::move(memo);
    b.hash = std::move(hash);
    return b;
}

QString Block::calculate_hash() const {
    QByteArray input = timestamp.text().toUtf8();
    for (const QString* field :
         {&data, &previous_hash, &operation_type, &file_hash, &user, &memo}) {
        input += field->toUtf8();
    }
    return platform::sha256_hex(input);
}

std::vector<std::pair<QString, QString>> Block::to_dict() const {
    const QString values[] = {timestamp.text(), data, previous_hash, operation_type,
                              file_hash,        user, memo,          hash};
    std::vector<std::pair<QString, QString>> out;
    for (int i = 0; i < 8; ++i) out.emplace_back(QLatin1StringView(MEMBERS[i]), values[i]);
    return out;
}

void Blockchain::add_block(Block block) {
    block.previous_hash = chain.empty() ? QStringLiteral("0") : chain.back().hash;
    block.hash = block.calculate_hash();
    chain.push_back(std::move(block));
}

QString Blockchain::to_json() const {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const Block& block : chain) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (const auto& [key, value] : block.to_dict()) {
            object[key.toStdString()] = value.toStdString();
        }
        if (!block.seal.isEmpty()) object[SEAL_MEMBER] = block.seal.toStdString();
        array.push_back(std::move(object));
    }
    // Indent 2, ASCII only: \u escapes in lowercase hex, surrogate pairs beyond U+FFFF.
    return QString::fromStdString(array.dump(2, ' ', true));
}

Blockchain Blockchain::from_json(const QString& text) {
    // The parser would skip a byte-order mark silently; a chain text never carries one.
    if (text.startsWith(QChar(0xFEFF))) bad_chain(QStringLiteral("BOM で始まっています"));
    return chain_of_utf8(text.toUtf8());
}

bool Blockchain::is_chain_valid() const {
    for (std::size_t i = 1; i < chain.size(); ++i) {
        if (chain[i].previous_hash != chain[i - 1].hash) return false;
        if (chain[i].calculate_hash() != chain[i].hash) return false;
    }
    return true;
}

Blockchain chain_of_text(QByteArrayView bytes) {
    if (bytes.size() > MAX_CHAIN_TEXT_BYTES) {
        bad_chain(QStringLiteral("大きすぎます（上限 %1 MiB）").arg(MAX_CHAIN_TEXT_BYTES >> 20));
    }
    if (!is_utf8(bytes)) bad_chain(QStringLiteral("UTF-8 ではありません"));
    if (bytes.startsWith("\xEF\xBB\xBF")) bad_chain(QStringLiteral("BOM で始まっています"));
    return chain_of_utf8(bytes);
}

bool memo_fits(const QString& memo) {
    // Quick bound first: a memo of few UTF-16 units is short in characters too.
    if (memo.size() <= MAX_MEMO_CHARS) return true;
    // A character beyond U+FFFF takes two units; count its first only.
    const auto characters =
        std::count_if(memo.begin(), memo.end(), [](QChar c) { return !c.isLowSurrogate(); });
    return characters <= MAX_MEMO_CHARS;
}

QString memo_too_long_text() {
    return QStringLiteral("メモが長すぎます（上限 %1 文字）。メモを短くしてください。")
        .arg(MAX_MEMO_CHARS);
}

void require_memo_fits(const QString& memo) {
    if (!memo_fits(memo)) throw platform::Error(memo_too_long_text());
}

bool chain_fits(const Blockchain& chain) {
    if (static_cast<qsizetype>(chain.chain.size()) > MAX_CHAIN_BLOCKS) return false;
    // to_json writes ASCII only: its length in characters is its length in bytes.
    return chain.to_json().size() <= MAX_CHAIN_TEXT_BYTES;
}

bool chain_records_ciphertext(const Blockchain& chain, const QString& digest) {
    auto from = chain.chain.begin();
    for (auto it = chain.chain.begin(); it != chain.chain.end(); ++it) {
        if (it->operation_type == u"Encrypt") from = it;
    }
    return std::all_of(from, chain.chain.end(), [&digest](const Block& b) {
        return b.data == digest && b.file_hash == digest;
    });
}

}  // namespace kessvane::container
