#include "vision/base/deciphering_buffer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ostrel {

namespace {
constexpr std::size_t kPiece = 64 * 1024;  // a whole number of cipher blocks
constexpr std::uint64_t kBlock = AesCbcCipher::kBlock;
}  // namespace

DecipheringBuffer::DecipheringBuffer(std::istream& in, std::uint64_t cipherLength, std::uint64_t plainLength,
                                     const StreamEncryptionSettings& settings)
    : in_(in),
      cipher_(AesCbcCipher::Decrypt, settings),
      cipherLeft_(cipherLength),
      plainLength_(plainLength),
      pieceBytes_(static_cast<std::size_t>(std::min<std::uint64_t>(cipherLength, kPiece))),
      cipherPiece_(new unsigned char[pieceBytes_]),
      plainPiece_(new unsigned char[pieceBytes_ + kBlock]) {
    failed_ = !cipher_.ok();
}

bool DecipheringBuffer::checkPadding(std::istream& in, std::uint64_t cipherLength,
                                     const StreamEncryptionSettings& settings, std::uint64_t& plainLength) {
    if (cipherLength == 0 || cipherLength % kBlock != 0) return false;
    const std::istream::pos_type start = in.tellg();
    if (start == std::istream::pos_type(-1)) return false;
    // The last block deciphers with the block before it (or the IV) as its chaining value.
    StreamEncryptionSettings last = settings;
    std::array<unsigned char, 2 * kBlock> tail{};
    const bool single = cipherLength == kBlock;
    const std::uint64_t from = cipherLength - (single ? kBlock : 2 * kBlock);
    in.seekg(start + static_cast<std::istream::off_type>(from));
    in.read(reinterpret_cast<char*>(tail.data()), single ? kBlock : 2 * kBlock);
    const bool readOk = static_cast<bool>(in);
    in.clear();
    in.seekg(start);
    if (!readOk || !in) return false;
    const unsigned char* block = tail.data();
    if (!single) {
        std::copy(tail.begin(), tail.begin() + kBlock, last.iv.begin());
        block += kBlock;
    }
    AesCbcCipher decipher(AesCbcCipher::Decrypt, last);
    std::array<unsigned char, 2 * kBlock> plain{};
    std::size_t held = 0, produced = 0;
    if (!decipher.update(block, kBlock, plain.data(), held) || !decipher.finish(plain.data() + held, produced))
        return false;
    plainLength = cipherLength - kBlock + held + produced;
    return true;
}

std::uint64_t DecipheringBuffer::position() const {
    return delivered_ + static_cast<std::uint64_t>(gptr() - eback());
}

DecipheringBuffer::int_type DecipheringBuffer::underflow() {
    if (atEnd_ || failed_) return traits_type::eof();
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!refill(pieceBytes_)) return traits_type::eof();
    return traits_type::to_int_type(*gptr());
}

void DecipheringBuffer::releasePiece() {
    delivered_ += static_cast<std::uint64_t>(egptr() - eback());
    setg(nullptr, nullptr, nullptr);
}

bool DecipheringBuffer::refill(std::size_t cipherBytes) {
    releasePiece();
    std::size_t produced = 0;
    while (produced == 0 && !finished_) {
        if (cipherLeft_ > 0) {
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>({cipherLeft_, cipherBytes, pieceBytes_}));
            if (!in_.read(reinterpret_cast<char*>(cipherPiece_.get()), static_cast<std::streamsize>(n)) ||
                !cipher_.update(cipherPiece_.get(), n, plainPiece_.get(), produced)) {
                failed_ = true;
                return false;
            }
            cipherLeft_ -= n;
        } else {
            finished_ = true;
            if (!cipher_.finish(plainPiece_.get(), produced)) {
                failed_ = true;
                return false;
            }
        }
    }
    if (produced == 0) return false;
    char* begin = reinterpret_cast<char*>(plainPiece_.get());
    setg(begin, begin, begin + produced);
    return true;
}

std::streamsize DecipheringBuffer::xsgetn(char* out, std::streamsize n) {
    if (atEnd_) return 0;
    std::streamsize copied = 0;
    while (copied < n && !failed_) {
        if (gptr() < egptr()) {
            const std::streamsize part = std::min<std::streamsize>(egptr() - gptr(), n - copied);
            std::memcpy(out + copied, gptr(), static_cast<std::size_t>(part));
            gbump(static_cast<int>(part));
            copied += part;
            continue;
        }
        const auto room = static_cast<std::uint64_t>(n - copied);
        const std::size_t take = static_cast<std::size_t>(
            std::min<std::uint64_t>({cipherLeft_, pieceBytes_, room}) / kBlock * kBlock);
        if (take >= 2 * kBlock) {
            // One read of whole blocks. All but the last go straight to the reader's memory,
            // where the block's worth of room they leave takes the block the cipher held back
            // before; the last goes through the piece buffer, which the next turn copies out.
            // Reads of whole pieces thus cost one read of the input each.
            releasePiece();
            const std::size_t direct = take - kBlock;
            std::size_t produced = 0, rest = 0;
            if (!in_.read(reinterpret_cast<char*>(cipherPiece_.get()), static_cast<std::streamsize>(take)) ||
                !cipher_.update(cipherPiece_.get(), direct, reinterpret_cast<unsigned char*>(out + copied),
                                produced) ||
                !cipher_.update(cipherPiece_.get() + direct, kBlock, plainPiece_.get(), rest)) {
                failed_ = true;
                break;
            }
            cipherLeft_ -= take;
            delivered_ += produced;
            copied += static_cast<std::streamsize>(produced);
            char* begin = reinterpret_cast<char*>(plainPiece_.get());
            setg(begin, begin, begin + rest);
            continue;
        }
        // A short rest: decipher no more than it needs, so the next long read goes straight
        // through again.
        const std::size_t want = room < pieceBytes_ ? static_cast<std::size_t>((room + kBlock - 1) / kBlock * kBlock)
                                                             : pieceBytes_;
        if (!refill(want)) break;
    }
    return copied;
}

DecipheringBuffer::pos_type DecipheringBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                       std::ios_base::openmode which) {
    if (!(which & std::ios_base::in) || offset != 0) return pos_type(off_type(-1));
    if (direction == std::ios_base::cur) return pos_type(static_cast<off_type>(atEnd_ ? plainLength_ : position()));
    if (direction == std::ios_base::end) {
        atEnd_ = true;
        return pos_type(static_cast<off_type>(plainLength_));
    }
    return seekpos(pos_type(offset), which);
}

DecipheringBuffer::pos_type DecipheringBuffer::seekpos(pos_type target, std::ios_base::openmode which) {
    if (!(which & std::ios_base::in) || target < 0) return pos_type(off_type(-1));
    const auto wanted = static_cast<std::uint64_t>(static_cast<off_type>(target));
    if (wanted == position()) {
        atEnd_ = false;
        return target;
    }
    if (atEnd_ && wanted == plainLength_) return target;
    return pos_type(off_type(-1));
}

}  // namespace ostrel
