// SPDX-License-Identifier: Apache-2.0
#include "arj/decoder.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "arj/crc32.h"
#include "arj/error.h"

namespace arj {
namespace {

[[noreturn]] void Bad(const char* why) {
    throw Error(ErrorKind::kBadData, why);
}

// The entry's data bytes, read in chunks and un-garbled on the way.
class DataStream {
  public:
    DataStream(Source& source, const Entry& e, std::string_view password)
        : source_(source),
          offset_(e.data_offset),
          left_(e.compressed_size),
          garbled_(e.garbled()),
          modifier_(e.modifier),
          password_(password) {}

    // Next chunk of data; empty once the entry's data is used up.
    std::span<const std::uint8_t> Next() {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, kChunk));
        if (n == 0)
            return {};
        source_.ReadAt(offset_, std::span(buffer_).first(n));
        offset_ += n;
        left_ -= n;
        if (garbled_ && !password_.empty()) {
            for (std::size_t i = 0; i < n; ++i) {
                buffer_[i] ^= static_cast<std::uint8_t>(
                    modifier_ + static_cast<std::uint8_t>(password_[key_index_]));
                if (++key_index_ == password_.size())
                    key_index_ = 0;
            }
        }
        return std::span(buffer_).first(n);
    }

  private:
    static constexpr std::size_t kChunk = 64 * 1024;
    Source& source_;
    std::uint64_t offset_;
    std::uint64_t left_;
    bool garbled_;
    std::uint8_t modifier_;
    std::string_view password_;
    std::size_t key_index_ = 0;
    std::array<std::uint8_t, kChunk> buffer_{};
};

// MSB-first bit reader. Past the end of the data it supplies zero bits for look-ahead, as ARJ's
// does, but consuming them means the data is damaged.
class BitReader {
  public:
    BitReader(DataStream& in, std::uint64_t size) : in_(in), bits_left_(size * 8) {}

    std::uint32_t Peek16() {
        while (count_ < 16) {
            if (pos_ == chunk_.size()) {
                chunk_ = in_.Next();
                pos_ = 0;
            }
            const std::uint32_t byte = pos_ < chunk_.size() ? chunk_[pos_++] : 0;
            buf_ |= byte << (24 - count_);
            count_ += 8;
        }
        return buf_ >> 16;
    }

    void Drop(int n) {
        if (static_cast<std::uint64_t>(n) > bits_left_)
            Bad("compressed data ends early");
        bits_left_ -= static_cast<std::uint64_t>(n);
        buf_ <<= n;
        count_ -= n;
    }

    // n is 0 to 16.
    std::uint32_t Get(int n) {
        if (n == 0)
            return 0;
        const std::uint32_t v = Peek16() >> (16 - n);
        Drop(n);
        return v;
    }

  private:
    DataStream& in_;
    std::span<const std::uint8_t> chunk_;
    std::size_t pos_ = 0;
    std::uint32_t buf_ = 0;  // the next bits, left-aligned
    int count_ = 0;
    std::uint64_t bits_left_;
};

// A canonical prefix code. Codes up to kTableBits long are decoded by one table look-up, longer
// ones by walking the lengths.
class Huffman {
  public:
    static constexpr int kMaxLen = 16;

    explicit Huffman(int table_bits)
        : table_bits_(table_bits), table_(std::size_t{1} << table_bits) {}

    void SetSingle(std::uint16_t symbol) {
        single_ = true;
        single_symbol_ = symbol;
    }

    // lengths[i] is the code length of symbol i, 0 for unused symbols. The code must be complete.
    void Build(std::span<const std::uint8_t> lengths) {
        single_ = false;
        std::array<std::uint32_t, kMaxLen + 1> count{};
        for (std::uint8_t len : lengths) ++count[len];
        count[0] = 0;
        std::uint32_t space = 0;
        for (int len = 1; len <= kMaxLen; ++len) space += count[len] << (kMaxLen - len);
        if (space != (1u << kMaxLen))
            Bad("bad Huffman table");

        std::uint32_t code = 0;
        std::uint32_t index = 0;
        for (int len = 1; len <= kMaxLen; ++len) {
            first_code_[len] = code;
            first_index_[len] = index;
            count_[len] = count[len];
            code = (code + count[len]) << 1;
            index += count[len];
        }
        sorted_.resize(index);
        std::array<std::uint32_t, kMaxLen + 1> next = first_index_;
        std::array<std::uint32_t, kMaxLen + 1> next_code = first_code_;
        std::fill(table_.begin(), table_.end(), 0);
        for (std::size_t sym = 0; sym < lengths.size(); ++sym) {
            const int len = lengths[sym];
            if (len == 0)
                continue;
            sorted_[next[len]++] = static_cast<std::uint16_t>(sym);
            const std::uint32_t c = next_code[len]++;
            if (len <= table_bits_) {
                const int shift = table_bits_ - len;
                const std::uint32_t entry =
                    static_cast<std::uint32_t>(sym) << 5 | static_cast<std::uint32_t>(len);
                for (std::uint32_t i = c << shift; i < (c + 1) << shift; ++i) table_[i] = entry;
            }
        }
    }

    int Decode(BitReader& br) const {
        if (single_)
            return single_symbol_;
        const std::uint32_t bits = br.Peek16();
        const std::uint32_t entry = table_[bits >> (kMaxLen - table_bits_)];
        if (entry != 0) {
            br.Drop(static_cast<int>(entry & 31));
            return static_cast<int>(entry >> 5);
        }
        for (int len = table_bits_ + 1; len <= kMaxLen; ++len) {
            const std::uint32_t code = bits >> (kMaxLen - len);
            if (code - first_code_[len] < count_[len]) {
                br.Drop(len);
                return sorted_[first_index_[len] + code - first_code_[len]];
            }
        }
        Bad("bad Huffman code");  // unreachable for a complete code
    }

  private:
    int table_bits_;
    std::vector<std::uint32_t> table_;
    std::array<std::uint32_t, kMaxLen + 1> first_code_{};
    std::array<std::uint32_t, kMaxLen + 1> first_index_{};
    std::array<std::uint32_t, kMaxLen + 1> count_{};
    std::vector<std::uint16_t> sorted_;
    bool single_ = false;
    std::uint16_t single_symbol_ = 0;
};

// The history of decoded bytes. Full spans go to the sink (through the CRC) as they fill.
class Window {
  public:
    Window(Sink& out, Crc32& crc, std::uint64_t size) : out_(out), crc_(crc), left_(size) {}

    std::uint64_t left() const { return left_; }

    void Literal(std::uint8_t b) {
        if (left_ == 0)
            Bad("data longer than its stated size");
        buf_[pos_] = b;
        Advance();
    }

    void Copy(std::uint32_t length, std::uint32_t distance) {
        if (length > left_)
            Bad("data longer than its stated size");
        if (distance > produced_)
            Bad("match distance before the start of the data");
        std::size_t from = (pos_ - distance) & kMask;
        for (std::uint32_t i = 0; i < length; ++i) {
            buf_[pos_] = buf_[from];
            from = (from + 1) & kMask;
            Advance();
        }
    }

    void Finish() { Flush(); }

  private:
    static constexpr std::size_t kSize = 64 * 1024;  // holds every distance the codes can express
    static constexpr std::size_t kMask = kSize - 1;

    void Advance() {
        --left_;
        if (produced_ < kSize)
            ++produced_;
        if (++pos_ == kSize) {
            Flush();
            pos_ = 0;
            flushed_ = 0;
        }
    }
    void Flush() {
        const auto span = std::span<const std::uint8_t>(buf_.data() + flushed_, pos_ - flushed_);
        crc_.Update(span);
        out_.Write(span);
        flushed_ = pos_;
    }

    Sink& out_;
    Crc32& crc_;
    std::uint64_t left_;
    std::uint64_t produced_ = 0;
    std::size_t pos_ = 0;
    std::size_t flushed_ = 0;
    std::array<std::uint8_t, kSize> buf_{};
};

// Methods 1 to 3: blocks of LZ77 codes under three canonical Huffman codes.
class HuffmanDecoder {
  public:
    HuffmanDecoder(BitReader& br, Window& w) : br_(br), w_(w) {}

    void Run() {
        while (w_.left() > 0) {
            const std::uint32_t symbols = br_.Get(16);
            if (symbols == 0)
                Bad("empty block");
            ReadLengthCode(kNt, kTBits, 3, t_);
            ReadLiteralCode();
            ReadLengthCode(kNp, kPBits, -1, p_);
            for (std::uint32_t i = 0; i < symbols && w_.left() > 0; ++i) {
                const int c = c_.Decode(br_);
                if (c < 256) {
                    w_.Literal(static_cast<std::uint8_t>(c));
                    continue;
                }
                const auto length = static_cast<std::uint32_t>(c - 253);
                const int p = p_.Decode(br_);
                std::uint32_t distance = 1;
                if (p >= 1)
                    distance = (1u << (p - 1)) + br_.Get(p - 1) + 1;
                w_.Copy(length, distance);
            }
        }
    }

  private:
    static constexpr int kNc = 510;  // 256 literals + match lengths 3..256
    static constexpr int kNt = 19;
    static constexpr int kNp = 17;
    static constexpr int kTBits = 5;
    static constexpr int kPBits = 5;

    // The code-length code and the position code share one transmission scheme.
    void ReadLengthCode(int nn, int nbit, int special, Huffman& code) {
        const auto n = static_cast<int>(br_.Get(nbit));
        if (n == 0) {
            const auto v = br_.Get(nbit);
            if (v >= static_cast<std::uint32_t>(nn))
                Bad("bad Huffman table");
            code.SetSingle(static_cast<std::uint16_t>(v));
            return;
        }
        if (n > nn)
            Bad("bad Huffman table");
        std::array<std::uint8_t, kNt> len{};
        int i = 0;
        while (i < n) {
            std::uint32_t x = br_.Get(3);
            if (x == 7) {
                while (br_.Get(1) == 1) {
                    if (++x > 16)
                        Bad("bad Huffman table");
                }
            }
            len[i++] = static_cast<std::uint8_t>(x);
            if (i == special) {
                const int zeros = static_cast<int>(br_.Get(2));
                if (i + zeros > nn)
                    Bad("bad Huffman table");
                i += zeros;
            }
        }
        code.Build(std::span(len).first(static_cast<std::size_t>(nn)));
    }

    void ReadLiteralCode() {
        const auto n = static_cast<int>(br_.Get(9));
        if (n == 0) {
            const auto v = br_.Get(9);
            if (v >= kNc)
                Bad("bad Huffman table");
            c_.SetSingle(static_cast<std::uint16_t>(v));
            return;
        }
        if (n > kNc)
            Bad("bad Huffman table");
        std::array<std::uint8_t, kNc> len{};
        int i = 0;
        while (i < n) {
            const int t = t_.Decode(br_);
            if (t <= 2) {
                int zeros = 1;
                if (t == 1)
                    zeros = static_cast<int>(br_.Get(4)) + 3;
                if (t == 2)
                    zeros = static_cast<int>(br_.Get(9)) + 20;
                if (i + zeros > kNc)
                    Bad("bad Huffman table");
                i += zeros;
            } else {
                len[i++] = static_cast<std::uint8_t>(t - 2);
            }
        }
        c_.Build(len);
    }

    BitReader& br_;
    Window& w_;
    Huffman t_{8};
    Huffman c_{12};
    Huffman p_{8};
};

// Method 4: unary-prefixed lengths and distances, no tables.
void DecodeFastest(BitReader& br, Window& w) {
    auto prefix = [&br](int max_ones) {
        int k = 0;
        while (k < max_ones && br.Get(1) == 1) ++k;
        return k;
    };
    while (w.left() > 0) {
        const int k = prefix(7);
        const std::uint32_t n = (1u << k) - 1 + br.Get(k);
        if (n == 0) {
            w.Literal(static_cast<std::uint8_t>(br.Get(8)));
            continue;
        }
        const int m = prefix(4);
        const std::uint32_t distance = 512u * ((1u << m) - 1) + br.Get(9 + m) + 1;
        w.Copy(n + 2, distance);
    }
}

class CountingSink final : public Sink {
  public:
    CountingSink(Sink& out, Crc32& crc) : out_(out), crc_(crc) {}
    void Write(std::span<const std::uint8_t> data) override {
        crc_.Update(data);
        out_.Write(data);
    }

  private:
    Sink& out_;
    Crc32& crc_;
};

}  // namespace

void DecodeEntry(Source& source, const Entry& entry, std::string_view password, Sink& out) {
    DataStream in(source, entry, password);
    Crc32 crc;
    if (entry.method == 0) {
        if (entry.compressed_size != entry.original_size)
            Bad("stored size does not match");
        CountingSink counted(out, crc);
        for (auto chunk = in.Next(); !chunk.empty(); chunk = in.Next()) counted.Write(chunk);
    } else if (entry.method <= 4) {
        BitReader br(in, entry.compressed_size);
        auto window = std::make_unique<Window>(out, crc, entry.original_size);
        if (entry.method == 4) {
            DecodeFastest(br, *window);
        } else {
            auto decoder = std::make_unique<HuffmanDecoder>(br, *window);
            decoder->Run();
        }
        window->Finish();
    } else {
        throw Error(ErrorKind::kUnsupported, "unknown method " + std::to_string(entry.method));
    }
    if (crc.Value() != entry.crc)
        Bad("CRC error");
}

}  // namespace arj
