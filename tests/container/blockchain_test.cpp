/*
 * Pins the text form, the hashes and the validity rule of Blockchain, and the text form of
 * Timestamp, against written-out expectations. Blocks go in through add_block, which links and
 * hashes them, and to_json and from_json then carry them through text. Reading keeps the stored
 * hashes as they are, so a changed value shows up only when is_chain_valid recomputes them. The
 * last test reaches the same reader through chain_of_payload, which finds the JSON behind a marker
 * in the payload bytes.
 */
#include "container/blockchain.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/errors.h"
#include "support/whole_buffer_container.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::test;
using namespace kessvane::container;

namespace {

// The fixed timestamp makes the hashes reproducible. The two "ignored" arguments stand in the
// places of previous_hash and hash, and add_block overwrites both: the expected text below has "0"
// and real digests there. `data` serves as the file hash too.
Block block_at(const char* timestamp, const char* data, const char* op, const QString& memo) {
    QString d = QString::fromLatin1(data);
    return Block::restore(Timestamp::parse(QString::fromLatin1(timestamp)), d,
                          QStringLiteral("ignored"), QString::fromLatin1(op), d,
                          QStringLiteral("hanako"), memo, QStringLiteral("ignored"));
}

// Two blocks whose text and hashes were produced by Python's json.dumps(indent=2) and hashlib.
Blockchain two_block_chain() {
    Blockchain c;
    c.add_block(block_at("2024-01-02 03:04:05.000000+00:00", "aa", "Encrypt", QString()));
    c.add_block(block_at("2024-01-02 03:04:06.123456+00:00", "bb", "Decrypt", u"メモ😀"_qs));
    return c;
}

const char* const TWO_BLOCK_TEXT = R"([
  {
    "timestamp": "2024-01-02 03:04:05.000000+00:00",
    "data": "aa",
    "previous_hash": "0",
    "operation_type": "Encrypt",
    "file_hash": "aa",
    "user": "hanako",
    "memo": "",
    "hash": "19ef0ae7ec98a3c74d0877bfaa30358bd47179dfbcb4f015302003e0e9ea8e28"
  },
  {
    "timestamp": "2024-01-02 03:04:06.123456+00:00",
    "data": "bb",
    "previous_hash": "19ef0ae7ec98a3c74d0877bfaa30358bd47179dfbcb4f015302003e0e9ea8e28",
    "operation_type": "Decrypt",
    "file_hash": "bb",
    "user": "hanako",
    "memo": "\u30e1\u30e2\ud83d\ude00",
    "hash": "e2e54790f9f99675b265965e5be55f11c1b98074fad91bc82c998b0362638615"
  }
])";

// The other members are all present and all strings, so when from_json rejects this text the
// timestamp is the cause. The line breaks differ from what to_json writes; reading does not depend
// on the layout.
QString chain_text(const QString& timestamp, const QString& hash = QStringLiteral("h")) {
    return QStringLiteral(R"([{"timestamp": "%1", "data": "d", "previous_hash": "0",
        "operation_type": "Encrypt", "file_hash": "d", "user": "u", "memo": "m", "hash": "%2"}])")
        .arg(timestamp, hash);
}

}  // namespace

TEST(Blockchain, TextAndHashesMatchAnIndependentWriter) {
    Blockchain c = two_block_chain();
    EXPECT_EQ(c.to_json(), QString::fromLatin1(TWO_BLOCK_TEXT));
    EXPECT_EQ(c.chain[0].previous_hash, QStringLiteral("0"));
    EXPECT_EQ(c.chain[1].previous_hash, c.chain[0].hash);
    EXPECT_TRUE(c.is_chain_valid());

    // Reading keeps every value and gives back the same text, byte for byte.
    Blockchain read = Blockchain::from_json(c.to_json());
    EXPECT_EQ(read.to_json(), c.to_json());
    EXPECT_EQ(read.chain[1].memo, u"メモ😀"_qs);
    // The hash is recomputed here from the values that were read, so a memo whose escapes were
    // decoded wrongly would give another digest.
    EXPECT_EQ(read.chain[1].calculate_hash(), c.chain[1].hash);
}

// No blocks means nothing to compare, so the chain counts as valid, and its text is a bare pair of
// brackets without a line break.
TEST(Blockchain, EmptyChain) {
    Blockchain c;
    EXPECT_EQ(c.to_json(), QStringLiteral("[]"));
    EXPECT_TRUE(c.is_chain_valid());
    EXPECT_TRUE(Blockchain::from_json(QStringLiteral("[]")).chain.empty());
}

TEST(Blockchain, StringEscapes) {
    struct Case {
        QString memo;
        const char* written;
    };
    const Case cases[] = {
        {QStringLiteral("\"\\/\b\f\n\r\t"), R"(\"\\/\b\f\n\r\t)"},
        {QString(QChar(0)) + QChar(0x01) + QChar(0x1F) + QChar(0x7F),
         R"(\u0000\u0001\u001f\u007f)"},
        {u" ~é\u00A0\uFFFF"_qs, R"( ~\u00e9\u00a0\uffff)"},
        {u"𝄞"_qs, R"(\ud834\udd1e)"},
        {QStringLiteral("Ab1"), "Ab1"},
    };
    for (const Case& c : cases) {
        Blockchain chain;
        chain.add_block(block_at("2024-01-02 03:04:05.000000+00:00", "aa", "Encrypt", c.memo));
        QString text = chain.to_json();
        // Matching the whole line, from the indent to the comma, catches a stray character on
        // either side of the memo as well as a wrong escape.
        QString line =
            QStringLiteral("\n    \"memo\": \"%1\",\n").arg(QString::fromLatin1(c.written));
        EXPECT_TRUE(text.contains(line)) << c.written << "\n" << text.toStdString();
        // Pure ASCII output means that the text has the same bytes in Latin-1 and in UTF-8.
        for (QChar ch : text) EXPECT_LT(ch.unicode(), 0x80);
        EXPECT_EQ(Blockchain::from_json(text).chain[0].memo, c.memo) << c.written;
    }
}

TEST(Timestamp, CanonicalText) {
    using namespace std::chrono;
    Timestamp t{sys_days{2024y / 2 / 29} + 23h + 59min + 58s + 7us, minutes{0}};
    EXPECT_EQ(t.text(), QStringLiteral("2024-02-29 23:59:58.000007+00:00"));
    // Only the offset changes and the clock digits stay at 23:59:58, so `wall` holds local time
    // and text() does not convert it to UTC.
    t.offset = -minutes{5 * 60 + 30};
    EXPECT_EQ(t.text(), QStringLiteral("2024-02-29 23:59:58.000007-05:30"));
    Timestamp zero{sys_days{2024y / 1 / 1}, minutes{0}};
    EXPECT_EQ(zero.text(), QStringLiteral("2024-01-01 00:00:00.000000+00:00"));
    EXPECT_EQ(Timestamp::parse(zero.text()), zero);

    QString now = Timestamp::now_utc().text();
    // The length is fixed: 10 for the date, 1 for the space, 8 for the time, 7 for the point and
    // six digits, 6 for the offset.
    EXPECT_EQ(now.size(), 32);
    EXPECT_TRUE(now.endsWith(QStringLiteral("+00:00")));
}

TEST(Timestamp, ReadingRules) {
    // A short fraction is filled with zeros on the right, so .5 means 500000 microseconds and not
    // 5. The offset may be Z or lack its colon, and a negative zero offset is written back as
    // +00:00.
    const std::pair<const char*, const char*> readable[] = {
        {"2024-01-02 03:04:05.5Z", "2024-01-02 03:04:05.500000+00:00"},
        {"2024-01-02 03:04:05.123+0900", "2024-01-02 03:04:05.123000+09:00"},
        {"2024-01-02 03:04:05.123456-03:30", "2024-01-02 03:04:05.123456-03:30"},
        {"2024-01-02 03:04:05.000001-00:00", "2024-01-02 03:04:05.000001+00:00"},
    };
    for (auto [in, canonical] : readable) {
        EXPECT_EQ(Timestamp::parse(QString::fromLatin1(in)).text(), QString::fromLatin1(canonical));
    }
    const char* const unreadable[] = {
        "2024-01-02 03:04:05+00:00",          // no fraction
        "2024-01-02 03:04:05.123456",         // no offset
        "2024-01-02 03:04:05.+00:00",         // empty fraction
        "2024-01-02 03:04:05.1234567+00:00",  // seven digits
        "2024-01-02T03:04:05.1+00:00",        // "T" instead of the space
        "2024-13-02 03:04:05.1+00:00",        // month 13
        "2023-02-29 03:04:05.1+00:00",        // not a leap year
        "2024-01-02 24:00:00.1+00:00",        // hour 24
        "2024-01-02 03:04:05.1+24:00",        // offset of a whole day
        "2024-01-02 03:04:05.1+0:00",         // one-digit offset hours
        "2024-01-02 03:04:05.1+00:00 ",       // trailing space
        "2024-01-02 03:04:05.1z",             // lower-case z
        "24-01-02 03:04:05.1+00:00",          // two-digit year
        "",
    };
    for (const char* in : unreadable) {
        EXPECT_THROW(Timestamp::parse(QString::fromLatin1(in)), InvalidDataError) << in;
        // One bad timestamp makes the whole chain unreadable, with the same error type as parsing
        // it alone.
        EXPECT_THROW(Blockchain::from_json(chain_text(QString::fromLatin1(in))), InvalidDataError)
            << in;
    }
}

TEST(Blockchain, UnreadableTexts) {
    // The top level must be an array, its elements objects, and each expected member present as a
    // string. The fifth text is a JSON string that merely contains brackets; the last has a number
    // for `data`.
    const char* const texts[] = {
        "",
        "not json",
        "[",
        "{}",
        R"("[]")",
        "[1]",
        "[[]]",
        R"([{"timestamp": "2024-01-02 03:04:05.1Z", "data": "d", "previous_hash": "0",
            "operation_type": "Encrypt", "file_hash": "d", "user": "u", "hash": "h"}])",  // no memo
        R"([{"timestamp": "2024-01-02 03:04:05.1Z", "data": 1, "previous_hash": "0",
            "operation_type": "Encrypt", "file_hash": "d", "user": "u", "memo": "", "hash": "h"}])",
    };
    for (const char* t : texts) {
        EXPECT_THROW(Blockchain::from_json(QString::fromUtf8(t)), InvalidDataError) << t;
    }
    // A leading byte order mark is not skipped, although the text after it is a readable empty
    // chain.
    EXPECT_THROW(Blockchain::from_json(QChar(0xFEFF) + QStringLiteral("[]")), InvalidDataError);
}

TEST(Blockchain, ReadingKeepsStoredValuesAndDropsExtraMembers) {
    QString text = QStringLiteral(R"([{"extra": "x", "hash": "stored", "memo": "m", "user": "u",
        "file_hash": "f", "operation_type": "Decrypt", "previous_hash": "not zero", "data": "d",
        "timestamp": "2024-01-02 03:04:05.25+0100"}])");
    Blockchain c = Blockchain::from_json(text);
    ASSERT_EQ(c.chain.size(), 1u);
    // Neither value could come from add_block, which shows that reading does not relink or rehash.
    EXPECT_EQ(c.chain[0].hash, QStringLiteral("stored"));
    EXPECT_EQ(c.chain[0].previous_hash, QStringLiteral("not zero"));
    EXPECT_TRUE(c.is_chain_valid());  // the first block is never examined for itself
    QString written = c.to_json();
    EXPECT_FALSE(written.contains(QStringLiteral("extra")));
    EXPECT_TRUE(
        written.contains(QStringLiteral("\"timestamp\": \"2024-01-02 03:04:05.250000+01:00\",\n")));
    // The input had the hash ahead of the timestamp, so the order written is the writer's own and
    // not that of the text read.
    EXPECT_LT(written.indexOf(QStringLiteral("\"timestamp\"")),
              written.indexOf(QStringLiteral("\"hash\"")));
}

TEST(Blockchain, NonCanonicalTimestampIsHashedInCanonicalForm) {
    Blockchain c = two_block_chain();
    // The stored hash of block 2 was made over ".123456+00:00"; written as "Z" it still reads,
    // but the recomputed hash no longer matches when the fraction differs.
    QString same =
        c.to_json().replace(QStringLiteral("06.123456+00:00"), QStringLiteral("06.123456Z"));
    EXPECT_TRUE(Blockchain::from_json(same).is_chain_valid());
    // Here .1 reads as .100000, another time than the .123456 that was hashed, so the second block
    // no longer matches its stored hash.
    QString shorter =
        c.to_json().replace(QStringLiteral("06.123456+00:00"), QStringLiteral("06.1+00:00"));
    EXPECT_FALSE(Blockchain::from_json(shorter).is_chain_valid());
}

// The rule covers each block after the first: its recomputed hash must equal the stored one, and
// its previous_hash must equal the stored hash of the block before it. The first block takes part
// only through its stored hash.
TEST(Blockchain, ValidityRule) {
    auto four = [] {
        Blockchain c;
        const char* ops[] = {"Encrypt", "Decrypt", "Decrypt", "Encrypt"};
        for (const char* op : ops) {
            // The "x" passed as previous_hash does not survive add_block; otherwise the untouched
            // chain would fail.
            c.add_block(Block(QStringLiteral("d"), QStringLiteral("x"), QString::fromLatin1(op),
                              QStringLiteral("d"), QStringLiteral("u"), QStringLiteral("m")));
        }
        return c;
    };
    using Change = std::function<void(std::vector<Block>&)>;
    // Changing the first block's memo passes, but changing its hash breaks the link held by the
    // second. Removing the first block passes because the new first one is no longer compared with
    // a predecessor, and removing the last passes because nothing after it refers to it. Removing
    // the second fails: the third still names its hash.
    const std::tuple<const char*, Change, bool> cases[] = {
        {"untouched", [](auto&) {}, true},
        {"first memo", [](auto& b) { b[0].memo = QStringLiteral("x"); }, true},
        {"first timestamp", [](auto& b) { b[0].timestamp.offset = std::chrono::minutes{60}; },
         true},
        {"second memo", [](auto& b) { b[1].memo = QStringLiteral("x"); }, false},
        {"third user", [](auto& b) { b[2].user = QStringLiteral("x"); }, false},
        {"last data", [](auto& b) { b[3].data = QStringLiteral("x"); }, false},
        {"last operation", [](auto& b) { b[3].operation_type = QStringLiteral("encrypt"); }, false},
        {"second timestamp", [](auto& b) { b[1].timestamp.wall += std::chrono::microseconds{1}; },
         false},
        {"hash of first", [](auto& b) { b[0].hash = QStringLiteral("x"); }, false},
        {"hash of third", [](auto& b) { b[2].hash = QStringLiteral("x"); }, false},
        {"remove middle", [](auto& b) { b.erase(b.begin() + 1); }, false},
        {"swap 2 and 3", [](auto& b) { std::swap(b[1], b[2]); }, false},
        {"swap 1 and 4", [](auto& b) { std::swap(b[0], b[3]); }, false},
        {"remove first", [](auto& b) { b.erase(b.begin()); }, true},
        {"remove last", [](auto& b) { b.pop_back(); }, true},
        {"keep one", [](auto& b) { b.erase(b.begin() + 1, b.end()); }, true},
    };
    for (const auto& [name, change, valid] : cases) {
        // Each change edits the vector in place, so every case needs a newly built chain.
        Blockchain c = four();
        change(c.chain);
        EXPECT_EQ(c.is_chain_valid(), valid) << name;
        // The same verdict after the chain has travelled through its text form.
        EXPECT_EQ(Blockchain::from_json(c.to_json()).is_chain_valid(), valid) << name;
    }
}

TEST(Blockchain, ChainOfPayload) {
    QByteArray chain = two_block_chain().to_json().toUtf8();
    QByteArray marker(BLOCKCHAIN_HEADER);
    // The marker is 21 characters and a newline, and the newline counts as part of it: the JSON
    // starts right behind.
    ASSERT_EQ(marker.size(), 22);
    // The first marker splits; a second one is part of the encrypted part's bytes before it.
    EXPECT_EQ(chain_of_payload("enc" + marker + chain).chain.size(), 2u);
    // "ab" fills positions 0 and 1, so the first marker is at 2; the second, at 24, is not the one
    // reported.
    EXPECT_EQ(find_blockchain_header("ab" + marker + marker), 2);
    // Without a marker the payload is an error, not an empty chain, even when chain text is
    // present.
    EXPECT_THROW(chain_of_payload("no marker" + chain), InvalidDataError);
    // The byte 0xFF never occurs in UTF-8, and ED A0 80 in the next case would encode the
    // surrogate U+D800, which UTF-8 forbids.
    EXPECT_THROW(chain_of_payload("enc" + marker + "[\"\xff\"]"), InvalidDataError);
    EXPECT_THROW(chain_of_payload("enc" + marker + "[\"\xed\xa0\x80\"]"), InvalidDataError);
    EXPECT_THROW(chain_of_payload("enc" + marker + "\xef\xbb\xbf[]"), InvalidDataError);
    // The encrypted part may be empty: a marker at position 0 counts as found.
    EXPECT_TRUE(chain_of_payload(marker + "[]").chain.empty());
}
