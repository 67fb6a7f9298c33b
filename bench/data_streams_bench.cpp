// The stored forms of vision records against the libraries they are built on, measured in the
// same run and in the same process:
//  - the encrypted stream writing and reading a 64 MB record, against OpenSSL's EVP
//    AES-256-CBC enciphering and deciphering of the same stream bytes with the same key (goal:
//    at least 0.8 of its throughput, so at most 1.25 of its time); the deciphering peer's
//    output goes to a buffer allocated per round, as ours goes to a new record (into a kept
//    buffer it is shown beside);
//  - the zip stream writing and reading a 20 MB tree, against zlib deflating the same
//    binary-stream bytes at the same level (9) into a file, and inflating that file.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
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

void BM_DecryptRead_Ours(benchmark::State& state) {
    std::ostringstream out;
    Variant tree = cipherRecord();
    EncryptOutputStream(out, 1, 2) << tree;
    const std::string file = out.str();
    for (auto _ : state) {
        MemoryInputStream in(file.data(), file.size());
        DecryptInputStream stream(in);
        Variant target = cipherTemplate();
        stream >> target;
        if (target.asComposite().at("pixels").asBlob().size() != kCipherBytes) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kCipherBytes));
}
BENCHMARK(BM_DecryptRead_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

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

void BM_DecryptRead_EVP(benchmark::State& state) {
    const std::string& plain = cipherPlaintext();
    std::vector<unsigned char> cipher(plain.size() + 16);
    cipher.resize(evpPass(true, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                          cipher.data()));
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> out(new unsigned char[cipher.size()]);
        if (evpPass(false, cipher.data(), cipher.size(), out.get()) != plain.size())
            state.SkipWithError("EVP failed");
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kCipherBytes));
}
BENCHMARK(BM_DecryptRead_EVP)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same into a buffer kept from round to round, as `openssl enc -d` streams: what producing
// the record in new memory costs on top (shown without a goal).
void BM_EvpDecryptIntoKeptBuffer(benchmark::State& state) {
    const std::string& plain = cipherPlaintext();
    std::vector<unsigned char> cipher(plain.size() + 16);
    cipher.resize(evpPass(true, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                          cipher.data()));
    std::vector<unsigned char> out(cipher.size());
    for (auto _ : state) {
        if (evpPass(false, cipher.data(), cipher.size(), out.data()) != plain.size())
            state.SkipWithError("EVP failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kCipherBytes));
}
BENCHMARK(BM_EvpDecryptIntoKeptBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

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
            r.ratio("ours/EVP into a kept buffer DecryptRead", r.time("BM_DecryptRead_Ours"),
                    r.time("BM_EvpDecryptIntoKeptBuffer"), 0);
        });
}
