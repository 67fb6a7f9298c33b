// The stored forms of vision records against the libraries they are built on, measured in the
// same run and in the same process:
//  - the encrypted stream writing and reading a 64 MB record, against OpenSSL's EVP
//    AES-256-CBC enciphering and deciphering of the same stream bytes with the same key (goal:
//    at least 0.8 of its throughput, so at most 1.25 of its time). Reading is measured twice,
//    each time with the same output policy on both sides: into new memory per round (a read
//    makes a new record: the target keeps its old contents until the read has succeeded, so
//    its memory cannot be reused, and the first touch of 64 MB of fresh pages costs more than
//    the deciphering), and into a buffer kept from round to round, as `openssl enc -d` streams
//    (ours: the encrypted stream's deciphering layer, read as the record reader reads it). Both
//    sides take the same ciphertext from memory in 64 KiB pieces;
//  - the zip stream writing and reading a 20 MB tree, against zlib deflating the same
//    binary-stream bytes at the same level (9) into a file, and inflating that file.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/base/binary_output_stream.h"
#include "vision/base/deciphering_buffer.h"
#include "vision/base/decrypt_input_stream.h"
#include "vision/base/encrypt_output_stream.h"
#include "vision/base/memory_input_buffer.h"
#include "vision/base/stream_encryption_settings.h"
#include "vision/base/variant_convert.h"
#include "vision/base/zip_bin_input_stream.h"
#include "vision/base/zip_bin_output_stream.h"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;

constexpr std::size_t kCipherBytes = std::size_t{64} << 20;
constexpr int kZipLevels = 40;
constexpr std::size_t kZipLevelBytes = std::size_t{512} << 10;  // 40 levels: 20 MB

// Image-like bytes: smooth ramps with a little noise, about as compressible as camera pictures.
std::vector<unsigned char> pictureBytes(std::size_t size, unsigned seed) {
    std::vector<unsigned char> bytes(size);
    unsigned state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        const unsigned x = static_cast<unsigned>(i % 640), y = static_cast<unsigned>(i / 640);
        bytes[i] = static_cast<unsigned char>((x / 3 + y / 5 + seed * 17) + ((state >> 28) & 3));
    }
    return bytes;
}

Variant blobVariant(std::vector<unsigned char> bytes) {
    Variant v;
    v.setType(Variant::Blob);
    v.asBlob() = std::move(bytes);
    return v;
}

const Variant& cipherRecord() {
    static const Variant tree(Variant::Members{{"pixels", blobVariant(pictureBytes(kCipherBytes, 1))},
                                               {"width", Variant(8192)},
                                               {"height", Variant(8192)}});
    return tree;
}

Variant cipherTemplate() {
    Variant blob;
    blob.setType(Variant::Blob);
    return Variant(Variant::Members{{"pixels", blob}, {"width", Variant(0)}, {"height", Variant(0)}});
}

const Variant& zipTree() {
    static const Variant tree = [] {
        Variant levels;
        levels.setType(Variant::Array);
        for (int i = 0; i < kZipLevels; ++i)
            levels.asArray().push_back(Variant(Variant::Members{
                {"data", blobVariant(pictureBytes(kZipLevelBytes, static_cast<unsigned>(i)))},
                {"level", Variant(i)},
                {"scale", Variant(1.f / static_cast<float>(i + 1))}}));
        return Variant(Variant::Members{{"levels", levels}});
    }();
    return tree;
}

Variant zipTemplate() {
    Variant blob;
    blob.setType(Variant::Blob);
    auto element = std::make_shared<Variant>(
        Variant::Members{{"data", blob}, {"level", Variant(0)}, {"scale", Variant(0.f)}});
    Variant levels;
    levels.setType(Variant::Array);
    // A base template, as record converters give arrays.
    SerializerCache cache;
    levels.setBaseTemplate<int>(cache);
    *levels.baseTemplate() = *element;
    return Variant(Variant::Members{{"levels", levels}});
}

struct Workspace {
    fs::path dir;
    std::string binary, deflated, archive;
    std::size_t treeBytes = 0;
    Workspace() {
        std::string pattern = (fs::temp_directory_path() / "data-streams-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        binary = (dir / "tree.bin").string();
        deflated = (dir / "tree.bin.z").string();
        archive = (dir / "tree.zip").string();
        std::ofstream out(binary, std::ios::binary);
        BinaryOutputStream stream(out);
        Variant tree = zipTree();
        stream << tree;
        out.flush();
        treeBytes = static_cast<std::size_t>(out.tellp());
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

Workspace& workspace() {
    static Workspace instance;
    return instance;
}

// Times are wall-clock times throughout: our zip streams write and read files.

// An output that keeps nothing, so that writing measures the stream and not a growing string.
class Discard : public std::streambuf {
protected:
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

void BM_EncryptWrite_Ours(benchmark::State& state) {
    Discard discard;
    std::ostream sink(&discard);
    cipherRecord();
    for (auto _ : state) {
        Variant tree = cipherRecord();
        EncryptOutputStream(sink, 1, 2) << tree;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kCipherBytes));
}
BENCHMARK(BM_EncryptWrite_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 64 MB record as our encrypted stream stores it (the magic number, the two header words,
// then the ciphertext), held in memory: both sides take the ciphertext from there in pieces, so
// neither waits for a disk when the machine's page cache is under pressure.
const std::string& cipherFile() {
    static const std::string bytes = [] {
        std::ostringstream out;
        Variant tree = cipherRecord();
        EncryptOutputStream(out, 1, 2) << tree;
        return out.str();
    }();
    return bytes;
}
constexpr std::size_t kCipherHeaderBytes = 12;

// Reading into new memory costs mostly the first touch of 64 MB of pages, which swings with the
// machine's memory pressure (a round that has to reclaim page cache first takes several times
// as long): both sides run five rounds and are compared by their fastest.
void fastestOfFiveRounds(benchmark::internal::Benchmark* benchmark) {
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

void BM_DecryptRead_Ours(benchmark::State& state) {
    const std::string& file = cipherFile();
    for (auto _ : state) {
        MemoryInputStream in(file.data(), file.size());
        DecryptInputStream stream(in);
        Variant target = cipherTemplate();
        stream >> target;
        if (target.asComposite().at("pixels").asBlob().size() != kCipherBytes) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kCipherBytes));
}
BENCHMARK(BM_DecryptRead_Ours)->Apply(fastestOfFiveRounds);

// Ours into a kept buffer: the steps of a record read (padding checked, then the plaintext
// deciphered as it is read), with the plaintext read in the record reader's 64 KiB pieces.
void BM_DecryptIntoKeptBuffer_Ours(benchmark::State& state) {
    const std::string& file = cipherFile();
    const std::uint64_t cipherBytes = file.size() - kCipherHeaderBytes;
    std::vector<char> out(cipherBytes);
    constexpr std::size_t kReadPiece = std::size_t{1} << 16;
    for (auto _ : state) {
        MemoryInputStream in(file.data() + kCipherHeaderBytes, cipherBytes);
        std::uint64_t plainLength = 0;
        if (!DecipheringBuffer::checkPadding(in, cipherBytes, StreamEncryptionSettings::builtIn(), plainLength)) {
            state.SkipWithError("bad padding");
            break;
        }
        DecipheringBuffer buffer(in, cipherBytes, plainLength, StreamEncryptionSettings::builtIn());
        std::istream plain(&buffer);
        for (std::size_t at = 0; at < plainLength; at += kReadPiece) {
            plain.read(out.data() + at, static_cast<std::streamsize>(std::min<std::uint64_t>(kReadPiece, plainLength - at)));
        }
        if (!plain) state.SkipWithError("short read");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kCipherBytes));
}
BENCHMARK(BM_DecryptIntoKeptBuffer_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZipWrite_Ours(benchmark::State& state) {
    Workspace& w = workspace();
    zipTree();
    for (auto _ : state) {
        Variant tree = zipTree();
        ZipBinOutputStream out(w.archive);
        out << tree;
        if (out.hasFailed()) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.treeBytes));
}
BENCHMARK(BM_ZipWrite_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZipRead_Ours(benchmark::State& state) {
    Workspace& w = workspace();
    {
        Variant tree = zipTree();
        ZipBinOutputStream(w.archive) << tree;
    }
    for (auto _ : state) {
        Variant target = zipTemplate();
        ZipBinInputStream in(w.archive);
        in >> target;
        if (target.asComposite().at("levels").asArray().size() != kZipLevels) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.treeBytes));
}
BENCHMARK(BM_ZipRead_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bytes our encrypted stream enciphers: the record as a binary stream.
const std::string& cipherPlaintext() {
    static const std::string bytes = [] {
        std::ostringstream out;
        Variant tree = cipherRecord();
        BinaryOutputStream(out) << tree;
        return out.str();
    }();
    return bytes;
}

// One AES-256-CBC pass over `in` with the streams' key, as EVP does it when called directly.
std::size_t evpPass(bool encrypt, const unsigned char* in, std::size_t n, unsigned char* out) {
    const StreamEncryptionSettings& settings = StreamEncryptionSettings::builtIn();
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int produced = 0, last = 0;
    const bool ok = EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, settings.key.data(),
                                      settings.iv.data(), encrypt ? 1 : 0) == 1 &&
                    EVP_CipherUpdate(context, out, &produced, in, static_cast<int>(n)) == 1 &&
                    EVP_CipherFinal_ex(context, out + produced, &last) == 1;
    EVP_CIPHER_CTX_free(context);
    return ok ? static_cast<std::size_t>(produced + last) : 0;
}

// Ours writes into a sink that keeps nothing: the peer's output goes to a buffer it keeps.
void BM_EncryptWrite_EVP(benchmark::State& state) {
    const std::string& plain = cipherPlaintext();
    const auto* in = reinterpret_cast<const unsigned char*>(plain.data());
    std::vector<unsigned char> out(plain.size() + 16);
    for (auto _ : state) {
        if (evpPass(true, in, plain.size(), out.data()) == 0) state.SkipWithError("EVP failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kCipherBytes));
}
BENCHMARK(BM_EncryptWrite_EVP)->Unit(benchmark::kMillisecond)->UseRealTime();

// `openssl enc -d` in this process: the ciphertext taken from `file` in pieces of the size our
// stream reads (copied into a piece buffer, as a read from a file would), each deciphered into
// `out` (room for the ciphertext's length); the plaintext length, 0 on failure.
std::size_t evpDecryptFile(const std::string& file, unsigned char* out) {
    constexpr std::size_t kPiece = std::size_t{64} << 10;
    static std::vector<unsigned char> piece(kPiece);
    const StreamEncryptionSettings& settings = StreamEncryptionSettings::builtIn();
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    bool ok = EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, settings.key.data(), settings.iv.data()) == 1;
    std::size_t produced = 0;
    for (std::size_t at = kCipherHeaderBytes; ok && at < file.size(); at += kPiece) {
        const std::size_t n = std::min(kPiece, file.size() - at);
        std::memcpy(piece.data(), file.data() + at, n);
        int written = 0;
        ok = EVP_DecryptUpdate(context, out + produced, &written, piece.data(), static_cast<int>(n)) == 1;
        produced += static_cast<std::size_t>(written);
    }
    int last = 0;
    ok = ok && EVP_DecryptFinal_ex(context, out + produced, &last) == 1;
    EVP_CIPHER_CTX_free(context);
    return ok ? produced + static_cast<std::size_t>(last) : 0;
}

// The peer's output goes to new memory per round, as ours goes to a new record.
void BM_DecryptRead_EVP(benchmark::State& state) {
    const std::string& file = cipherFile();
    const std::size_t cipherBytes = file.size() - kCipherHeaderBytes;
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> out(new unsigned char[cipherBytes]);
        if (evpDecryptFile(file, out.get()) != cipherPlaintext().size()) state.SkipWithError("EVP failed");
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kCipherBytes));
}
BENCHMARK(BM_DecryptRead_EVP)->Apply(fastestOfFiveRounds);

// The same into a buffer kept from round to round, as `openssl enc -d` streams.
void BM_DecryptIntoKeptBuffer_EVP(benchmark::State& state) {
    const std::string& file = cipherFile();
    std::vector<unsigned char> out(file.size() - kCipherHeaderBytes);
    for (auto _ : state) {
        if (evpDecryptFile(file, out.data()) != cipherPlaintext().size()) state.SkipWithError("EVP failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kCipherBytes));
}
BENCHMARK(BM_DecryptIntoKeptBuffer_EVP)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

// zlib at the archive entries' level, over the same binary-stream bytes, into a file.
void BM_ZipWrite_Zlib(benchmark::State& state) {
    Workspace& w = workspace();
    const std::vector<unsigned char> plain = readFile(w.binary);
    for (auto _ : state) {
        uLongf size = compressBound(static_cast<uLong>(plain.size()));
        std::vector<unsigned char> packed(size);
        if (compress2(packed.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 9) !=
            Z_OK)
            state.SkipWithError("deflate failed");
        std::ofstream(w.deflated, std::ios::binary)
            .write(reinterpret_cast<const char*>(packed.data()),
                   static_cast<std::streamsize>(size));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.treeBytes));
}
BENCHMARK(BM_ZipWrite_Zlib)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZipRead_Zlib(benchmark::State& state) {
    Workspace& w = workspace();
    {
        const std::vector<unsigned char> plain = readFile(w.binary);
        uLongf size = compressBound(static_cast<uLong>(plain.size()));
        std::vector<unsigned char> packed(size);
        compress2(packed.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 9);
        std::ofstream(w.deflated, std::ios::binary)
            .write(reinterpret_cast<const char*>(packed.data()),
                   static_cast<std::streamsize>(size));
    }
    for (auto _ : state) {
        const std::vector<unsigned char> packed = readFile(w.deflated);
        std::vector<unsigned char> plain(w.treeBytes);
        uLongf size = static_cast<uLongf>(plain.size());
        if (uncompress(plain.data(), &size, packed.data(), static_cast<uLong>(packed.size())) !=
                Z_OK ||
            size != w.treeBytes)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.treeBytes));
}
BENCHMARK(BM_ZipRead_Zlib)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Encrypted streams: at least 0.8 of EVP's throughput. Zip streams: shown against zlib.
    return norvaso::bench::runWithSideRatios(
        argc, argv,
        [](const std::string& kernel) { return kernel.rfind("Zip", 0) == 0 ? 0.0 : 1.25; },
        [](norvaso::bench::SideRatioReporter& r) {
            // Unlike work, shown for what making a new record costs: ours into new memory, the
            // peer into a kept buffer.
            r.ratio("ours into a new record/EVP into a kept buffer DecryptRead", r.time("BM_DecryptRead_Ours"),
                    r.time("BM_DecryptIntoKeptBuffer_EVP"), 0);
        });
}
