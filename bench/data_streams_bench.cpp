// The stored forms of vision records against the tools they are measured by, in the same run:
//  - the encrypted stream writing and reading a 64 MB record, against the AES-256-CBC figure of
//    `openssl speed -evp aes-256-cbc` (goal: at least 0.8 of it); reading is also set against
//    the `-decrypt` figure, since CBC deciphers faster than it enciphers;
//  - the zip stream writing and reading a 20 MB tree, against `gzip -6` and `gunzip` of the
//    same binary-stream bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

#include "vision/base/binary_output_stream.h"
#include "vision/base/decrypt_input_stream.h"
#include "vision/base/encrypt_output_stream.h"
#include "vision/base/memory_input_buffer.h"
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
    std::string binary, gz, archive;
    std::size_t treeBytes = 0;
    Workspace() {
        std::string pattern = (fs::temp_directory_path() / "data-streams-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        binary = (dir / "tree.bin").string();
        gz = (dir / "tree.bin.gz").string();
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

// Times are wall-clock times throughout: the peers run as child processes.

// An output that keeps nothing, so that writing measures the stream and not a growing string.
class Discard : public std::streambuf {
protected:
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

void BM_EncryptWrite(benchmark::State& state) {
    Discard discard;
    std::ostream sink(&discard);
    cipherRecord();
    for (auto _ : state) {
        Variant tree = cipherRecord();
        EncryptOutputStream(sink, 1, 2) << tree;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kCipherBytes));
}
BENCHMARK(BM_EncryptWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecryptRead(benchmark::State& state) {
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
BENCHMARK(BM_DecryptRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZipWrite(benchmark::State& state) {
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
BENCHMARK(BM_ZipWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZipRead(benchmark::State& state) {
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
BENCHMARK(BM_ZipRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Gzip6(benchmark::State& state) {
    Workspace& w = workspace();
    const std::string command = "gzip -6 -c '" + w.binary + "' > '" + w.gz + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("gzip failed");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.treeBytes));
}
BENCHMARK(BM_Gzip6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Gunzip(benchmark::State& state) {
    Workspace& w = workspace();
    if (std::system(("gzip -6 -c '" + w.binary + "' > '" + w.gz + "'").c_str()) != 0) state.SkipWithError("gzip");
    const std::string command = "gunzip -c '" + w.gz + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("gunzip failed");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.treeBytes));
}
BENCHMARK(BM_Gunzip)->Unit(benchmark::kMillisecond)->UseRealTime();

// Bytes per second that `openssl speed` reports for AES-256-CBC on 16 KiB blocks; 0 when the
// command is missing or says something else.
double opensslRate(bool decrypt) {
    const std::string command = std::string("openssl speed ") + (decrypt ? "-decrypt " : "") +
                                "-evp aes-256-cbc -bytes 16384 -seconds 2 -mr 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return 0;
    double rate = 0;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const std::string text(line);
        if (text.rfind("+F:", 0) == 0) rate = std::strtod(text.substr(text.rfind(':') + 1).c_str(), nullptr);
    }
    pclose(pipe);
    return rate;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end()) rates_[run.run_name.function_name] = rate->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double mb = 1048576.0;
        const double encrypt = opensslRate(false), decrypt = opensslRate(true);
        const double write = rates_["BM_EncryptWrite"], read = rates_["BM_DecryptRead"];
        if (encrypt > 0 && write > 0)
            std::printf("AES write %.0f MB/s, openssl speed aes-256-cbc %.0f MB/s: ratio %.2f (goal >= 0.8)\n",
                        write / mb, encrypt / mb, write / encrypt);
        if (encrypt > 0 && read > 0)
            std::printf("AES read  %.0f MB/s: ratio to openssl speed %.2f (goal >= 0.8)\n", read / mb, read / encrypt);
        if (decrypt > 0 && read > 0)
            std::printf("AES read against openssl speed -decrypt %.0f MB/s: ratio %.2f\n", decrypt / mb, read / decrypt);
        if (encrypt <= 0) std::printf("openssl speed gave no figure: AES ratios skipped\n");
        const auto ratio = [&](const char* ours, const char* peer, const char* what) {
            if (rates_[ours] > 0 && rates_[peer] > 0)
                std::printf("%s %.0f MB/s against %.0f MB/s: ratio %.2f\n", what, rates_[ours] / mb,
                            rates_[peer] / mb, rates_[ours] / rates_[peer]);
        };
        ratio("BM_ZipWrite", "BM_Gzip6", "zip write (deflate 9) vs gzip -6:");
        ratio("BM_ZipRead", "BM_Gunzip", "zip read vs gunzip:");
    }

private:
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
