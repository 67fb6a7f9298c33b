// Streams of every stored form used side by side: one record written and read back through zip
// archives, JSON texts and encrypted streams by several threads at once, each thread with its
// own streams and files. Nothing but the process-wide library state (cipher tables, zlib) and
// the record being written is shared.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/temp_dir.h"
#include "vision/base/decrypt_input_stream.h"
#include "vision/base/encrypt_output_stream.h"
#include "vision/base/json_input_stream.h"
#include "vision/base/json_output_stream.h"
#include "vision/base/test_records.h"
#include "vision/base/zip_bin_input_stream.h"
#include "vision/base/zip_bin_output_stream.h"

namespace ostrel {
namespace {

using testing::Describer;
using testing::Scene;
using testing::SceneGenerator;

TEST(DataStreamStressTest, FormsWorkSideBySide) {
    norvaso::testing::TempDir dir;
    const Scene scene = SceneGenerator(42).scene();
    const std::string expected = Describer()(const_cast<Scene&>(scene));

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const std::string path = (dir / ("scene" + std::to_string(t) + ".zip")).string();
            for (int i = 0; i < 6; ++i) {
                Scene fromZip, fromJson, fromCipher;
                ZipBinOutputStream(path) << scene;
                ZipBinInputStream zipIn(path);
                zipIn >> fromZip;

                std::ostringstream json;
                JsonOutputStream(json) << scene;
                std::istringstream jsonText(json.str());
                JsonInputStream jsonIn(jsonText);
                jsonIn >> fromJson;

                std::ostringstream cipher;
                EncryptOutputStream(cipher, 1, 2) << scene;
                std::istringstream cipherText(cipher.str());
                DecryptInputStream cipherIn(cipherText);
                cipherIn >> fromCipher;

                if (!zipIn.good() || !jsonIn.good() || !cipherIn.good()) ++mismatches;
                for (Scene* read : {&fromZip, &fromJson, &fromCipher})
                    if (Describer()(*read) != expected) ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace ostrel
