// The binary vision stream on a map-like record (10,000 point records with float arrays, plus
// 8 MB of image blobs): writing (into memory kept from round to round, goal at least 300 MB/s,
// and into a new string stream), template reading and streamed (event) reading in MB/s of
// stream, against a memcpy of the same bytes; and the peak heap of streamed against template
// reading.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "bench/heap_peak.h"
#include "bench/side_ratio_reporter.h"
#include "vision/base/binary_input_stream.h"
#include "vision/base/binary_output_stream.h"
#include "vision/base/event_adapter.h"
#include "vision/base/variant_convert.h"

namespace {

using namespace ostrel;

struct MapPointRecord : Serializable {
    int id = 0;
    TooN::Vector<3, float> position = TooN::Zeros;
    std::vector<float> descriptor;
    std::vector<int> observations;

    void toCompositeData(std::map<std::string, Variant>& m, SerializerCache& c) const override {
        storeMember(m, "id", id, c);
        storeMember(m, "position", position, c);
        storeMember(m, "descriptor", descriptor, c);
        storeMember(m, "observations", observations, c);
    }
    void fromCompositeData(std::map<std::string, Variant>& m, SerializerCache& c) override {
        loadMember(m, "id", id, c);
        loadMember(m, "position", position, c);
        loadMember(m, "descriptor", descriptor, c);
        loadMember(m, "observations", observations, c);
    }
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& c) override {
        if (name == "id") return makeEventAdapter(id, c);
        if (name == "position") return makeEventAdapter(position, c);
        if (name == "descriptor") return makeEventAdapter(descriptor, c);
        if (name == "observations") return makeEventAdapter(observations, c);
        return nullptr;
    }
};

struct MapRecord : Serializable {
    std::vector<MapPointRecord> points;
    std::vector<std::vector<unsigned char>> images;

    void toCompositeData(std::map<std::string, Variant>& m, SerializerCache& c) const override {
        storeMember(m, "points", points, c);
        storeMember(m, "images", images, c);
    }
    void fromCompositeData(std::map<std::string, Variant>& m, SerializerCache& c) override {
        loadMember(m, "points", points, c);
        loadMember(m, "images", images, c);
    }
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& c) override {
        if (name == "points") return makeEventAdapter(points, c);
        if (name == "images") return makeEventAdapter(images, c);
        return nullptr;
    }
};

MapRecord makeMap() {
    MapRecord map;
    map.points.resize(10000);
    for (int i = 0; i < 10000; ++i) {
        MapPointRecord& p = map.points[i];
        p.id = i;
        p.position = TooN::makeVector<float>(i * 0.5f, -i * 0.25f, 1.f);
        p.descriptor.resize(32);
        for (int k = 0; k < 32; ++k) p.descriptor[k] = static_cast<float>(i ^ k) * 0.01f;
        p.observations = {i, i + 1, i + 2};
    }
    for (int b = 0; b < 8; ++b) map.images.emplace_back(1 << 20, static_cast<unsigned char>(b));
    return map;
}

const std::string& storedMap() {
    static const std::string bytes = [] {
        std::ostringstream out;
        BinaryOutputStream stream(out);
        stream << makeMap();
        return out.str();
    }();
    return bytes;
}

// Reads the stored bytes in place (seekable, so the reader knows the length).
class ViewBuffer : public std::streambuf {
public:
    explicit ViewBuffer(const std::string& bytes) {
        char* begin = const_cast<char*>(bytes.data());
        setg(begin, begin, begin + bytes.size());
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        char* target = (dir == std::ios_base::beg ? eback() : dir == std::ios_base::cur ? gptr() : egptr()) + off;
        if (target < eback() || target > egptr()) return pos_type(off_type(-1));
        setg(eback(), target, egptr());
        return pos_type(target - eback());
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode mode) override {
        return seekoff(off_type(pos), std::ios_base::beg, mode);
    }
};

void BM_Memcpy(benchmark::State& state) {
    const std::string& bytes = storedMap();
    std::vector<char> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// Keeps what is written in memory it already holds from the round before, as the memcpy peer
// copies into a buffer that exists already: writing is measured, not the growth of a string.
class ReusedBuffer : public std::streambuf {
public:
    void rewind() { bytes_.clear(); }
    std::size_t size() const { return bytes_.size(); }

protected:
    std::streamsize xsputn(const char* data, std::streamsize n) override {
        bytes_.insert(bytes_.end(), data, data + n);
        return n;
    }
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            bytes_.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }

private:
    std::vector<char> bytes_;
};

void BM_Write(benchmark::State& state) {
    const MapRecord map = makeMap();
    ReusedBuffer buffer;
    std::ostream out(&buffer);
    BinaryOutputStream(out) << map;  // the buffer grows once, before the timing
    for (auto _ : state) {
        buffer.rewind();
        BinaryOutputStream stream(out);
        stream << map;
        benchmark::DoNotOptimize(buffer.size());
    }
    if (buffer.size() != storedMap().size()) state.SkipWithError("wrote another stream");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

// The same into a new string stream per round, growing as it goes (shown without a goal).
void BM_WriteToNewStringStream(benchmark::State& state) {
    const MapRecord map = makeMap();
    std::size_t size = 0;
    for (auto _ : state) {
        std::ostringstream out;
        BinaryOutputStream stream(out);
        stream << map;
        size = static_cast<std::size_t>(out.tellp());
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_WriteToNewStringStream)->Unit(benchmark::kMillisecond);

template <bool events>
void readMap(benchmark::State& state) {
    const std::string& bytes = storedMap();
    long long peak = 0;
    for (auto _ : state) {
        ViewBuffer buffer(bytes);
        std::istream in(&buffer);
        const long long before = norvaso::bench::restartHeapPeak();
        {
            BinaryInputStream stream(in);
            MapRecord map;
            if constexpr (events) {
                map << stream;
            } else {
                stream >> map;
            }
            if (map.points.size() != 10000 || map.images.size() != 8) state.SkipWithError("bad read");
            peak = std::max(peak, norvaso::bench::heapPeak() - before);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
    state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
}

void BM_ReadTemplate(benchmark::State& state) { readMap<false>(state); }
void BM_ReadEvents(benchmark::State& state) { readMap<true>(state); }
BENCHMARK(BM_ReadTemplate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEvents)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(
        argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& r) {
            const double megabytes = storedMap().size() / 1048576.0;
            r.note("stream size: " + std::to_string(megabytes) + " MB");
            // Writing at 300 MB/s at least: the time of writing at exactly that pace is the peer.
            const double paceMs = megabytes / 300.0 * 1000.0;
            r.ratio("write/writing at 300 MB/s", r.time("BM_Write"), paceMs, 1.0);
            const double memcpyMs = r.time("BM_Memcpy");
            r.ratio("write/memcpy", r.time("BM_Write"), memcpyMs, 0);
            r.ratio("write into a new string stream/writing at 300 MB/s",
                    r.time("BM_WriteToNewStringStream"), paceMs, 0);
            r.ratio("template read/memcpy", r.time("BM_ReadTemplate"), memcpyMs, 0);
            r.ratio("event read/memcpy", r.time("BM_ReadEvents"), memcpyMs, 0);
            r.ratio("peak heap, event read/template read", r.counter("BM_ReadEvents", "peak_MB"),
                    r.counter("BM_ReadTemplate", "peak_MB"), 0);
        });
}
