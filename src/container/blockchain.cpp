#include "container/blockchain.h"

#include <QStringDecoder>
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

QString member(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end())
        bad_chain(QStringLiteral("%1 がありません").arg(QLatin1StringView(name)));
    if (!it->is_string()) {
        bad_chain(QStringLiteral("%1 が文字列ではありません").arg(QLatin1StringView(name)));
    }
    return QString::fromStdString(it->get_ref<const std::string&>());
}

// Counts the chain's elements without building them, so that a text of a million tiny
// blocks is refused before it takes any memory.
struct BlockCounter : nlohmann::json_sax<nlohmann::json> {
    int depth = 0;
    qsizetype blocks = 0;
    bool too_many = false;

    bool open() {
        if (++depth == 2 && ++blocks > MAX_CHAIN_BLOCKS) too_many = true;
        return !too_many;
    }
    bool close() {
        --depth;
        return true;
    }
    bool value() {
        if (depth == 1 && ++blocks > MAX_CHAIN_BLOCKS) too_many = true;
        return !too_many;
    }
    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
};

Block read_block(const nlohmann::json& object) {
    if (!object.is_object()) bad_chain(QStringLiteral("要素がオブジェクトではありません"));
    QString hash = member(object, "hash");
    Block block = Block::restore(Timestamp::parse(member(object, "timestamp")),
                                 member(object, "data"), member(object, "previous_hash"),
                                 member(object, "operation_type"), member(object, "file_hash"),
                                 member(object, "user"), member(object, "memo"), hash);
    // A seal that is no string is none of this program's: passed over like any other member.
    auto seal = object.find(SEAL_MEMBER);
    if (seal != object.end() && seal->is_string())
        block.seal = QString::fromStdString(seal->get_ref<const std::string&>());
    return block;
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
    const std::string utf8 = text.toStdString();
    BlockCounter counter;
    nlohmann::json::sax_parse(utf8, &counter, nlohmann::json::input_format_t::json, false);
    if (counter.too_many) {
        bad_chain(QStringLiteral("ブロックが多すぎます（上限 %1）").arg(MAX_CHAIN_BLOCKS));
    }
    nlohmann::json root = nlohmann::json::parse(utf8, nullptr, false);
    if (root.is_discarded()) bad_chain(QStringLiteral("JSON として読めません"));
    if (!root.is_array()) bad_chain(QStringLiteral("配列ではありません"));
    Blockchain result;
    result.chain.reserve(root.size());
    for (const auto& element : root) result.chain.push_back(read_block(element));
    return result;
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
    // Stateless, and keep a leading BOM so that from_json sees it.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                    QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8(bytes);
    if (utf8.hasError()) bad_chain(QStringLiteral("UTF-8 ではありません"));
    return Blockchain::from_json(text);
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
