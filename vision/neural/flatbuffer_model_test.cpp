// The runtime seam: which network bytes become a model, and the interpreter running networks
// written by flatc.
#include <gtest/gtest.h>

#include <cstring>

#include "vision/neural/network_runtime.h"
#include "vision/neural/network_testing.h"

namespace ostrel::tflite {
namespace {

using ostrel::testing::fileBytes;
using ostrel::testing::makeNetwork;

TEST(FlatBufferModel, DescribesTheInputsAndOutputsOfAVerifiedNetwork) {
    norvaso::testing::TempDir dir;
    const std::string plain = makeNetwork("--input 1,8,8,3 --output 1,1,9,2 --output 1,1,9,4");
    const std::string quantised =
        makeNetwork("--quantized --input 1,8,8,3 --output 1,1,9,2 --output 1,1,9,4");

    const auto model = FlatBufferModel::BuildFromFile(plain);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->allocationSize(), fileBytes(plain).size());
    ASSERT_EQ(model->inputs().size(), 1u);
    ASSERT_EQ(model->outputs().size(), 2u);
    EXPECT_EQ(model->inputs()[0].dims, (std::vector<int>{1, 8, 8, 3}));
    EXPECT_EQ(model->inputs()[0].type, TensorType::Float32);
    EXPECT_EQ(model->inputs()[0].quantization, kNoQuantization);
    EXPECT_EQ(model->outputs()[1].dims, (std::vector<int>{1, 1, 9, 4}));

    const auto q = FlatBufferModel::BuildFromFile(quantised);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->inputs()[0].type, TensorType::UInt8);
    EXPECT_EQ(q->inputs()[0].quantization, kAffineQuantization);
}

TEST(FlatBufferModel, RefusesBytesThatAreNoVerifiedNetworkOfBuiltInOperators) {
    norvaso::testing::TempDir dir;
    const std::vector<unsigned char> good =
        fileBytes(makeNetwork("--input 1,8,8,3 --output 1,1,9,2 --output 1,1,9,4"));
    ASSERT_TRUE(FlatBufferModel::BuildFromBuffer(good.data(), good.size()));

    std::vector<unsigned char> identifier = good;
    std::memcpy(identifier.data() + 4, "XXXX", 4);
    std::vector<unsigned char> truncated(good.begin(), good.begin() + good.size() / 2);
    std::vector<unsigned char> rootOutside = good;
    rootOutside[0] = rootOutside[1] = rootOutside[2] = 0x7f;
    const std::vector<unsigned char> text = {'n', 'o', ' ', 'n', 'e', 't', 'w', 'o', 'r', 'k'};
    const std::vector<unsigned char> custom = fileBytes(makeNetwork("--custom-op --input 1,8,8,3 --output 1,1,9,2 --output 1,1,9,4"));
    const std::vector<unsigned char> noOptions =
        fileBytes(makeNetwork("--strip-options --input 1,8,8,3 --output 1,1,9,2 --output 1,1,9,4"));
    // 4096 x 4097 x 3 input elements pass the bound of one tensor.
    const std::vector<unsigned char> huge =
        fileBytes(makeNetwork("--input 1,4096,4097,3 --output 1,1,9,2 --output 1,1,9,4"));
    // Reshape targets the runtime's parser would divide by zero with (stopping the process on
    // a floating-point exception), or cannot size.
    const std::string reshaped = "--input 1,8,8,3 --output 1,1,9,2 --reshape-to ";
    const std::vector<unsigned char> zeroStretched = fileBytes(makeNetwork(reshaped + "1,0,-1,2"));
    const std::vector<unsigned char> zeroDimension = fileBytes(makeNetwork(reshaped + "1,0,9,2"));
    const std::vector<unsigned char> twoStretched = fileBytes(makeNetwork(reshaped + "1,-1,-1,2"));
    const std::vector<unsigned char> negative = fileBytes(makeNetwork(reshaped + "1,-2,9,2"));
    const std::vector<unsigned char> vast = fileBytes(makeNetwork(reshaped + "65536,65536,-1"));
    // One stretched dimension is the format's own way of saying "the rest".
    const std::vector<unsigned char> stretched = fileBytes(makeNetwork(reshaped + "1,1,-1,2"));
    EXPECT_TRUE(FlatBufferModel::BuildFromBuffer(stretched.data(), stretched.size()));

    const struct {
        const char* name;
        const std::vector<unsigned char>& bytes;
    } cases[] = {{"other file identifier", identifier}, {"truncated", truncated}, {"root outside", rootOutside},
                 {"text", text}, {"custom operator", custom}, {"operators without their options", noOptions},
                 {"oversized tensor", huge}, {"reshape to a zero dimension and a stretched one", zeroStretched},
                 {"reshape to a zero dimension", zeroDimension}, {"reshape with two stretched dimensions", twoStretched},
                 {"reshape to a negative dimension", negative}, {"reshape beyond any tensor", vast}};
    for (const auto& c : cases) {
        EXPECT_FALSE(FlatBufferModel::BuildFromBuffer(c.bytes.data(), c.bytes.size())) << c.name;
    }
    EXPECT_FALSE(FlatBufferModel::BuildFromBuffer(good.data(), 0));
    EXPECT_FALSE(FlatBufferModel::BuildFromBuffer(nullptr, good.size()));
    EXPECT_FALSE(FlatBufferModel::BuildFromFile((dir / "absent.tflite").string()));
}

// Sizes are bounded, but a network of a few hundred bytes may still ask one run for trillions
// of multiply-adds: a stride-1 pool over a wide window held the recognition thread for hours.
TEST(FlatBufferModel, RefusesNetworksAskingMoreWorkThanTheSetting) {
    const std::int64_t saved = maxNetworkMultiplyAdds();
    // An 8 x 8 x 3 picture smoothed over 5 x 5 (4800), pooled over 8 x 8 (192), reshaped (3),
    // fully connected to 18 outputs (54) and reshaped (18).
    const std::vector<unsigned char> smoothed = fileBytes(makeNetwork("--input 1,8,8,3 --output 1,1,9,2 --pool 5"));
    const std::int64_t work = 8 * 8 * 3 * 25 + 8 * 8 * 3 + 3 + 3 * 18 + 18;
    setMaxNetworkMultiplyAdds(work);
    EXPECT_TRUE(FlatBufferModel::BuildFromBuffer(smoothed.data(), smoothed.size()));
    setMaxNetworkMultiplyAdds(work - 1);
    EXPECT_FALSE(FlatBufferModel::BuildFromBuffer(smoothed.data(), smoothed.size()));
    setMaxNetworkMultiplyAdds(saved);

    // Under the default setting: the fuzzer's stalling network (a 1024 window over a 1024 x 1024
    // picture, about 3 * 2^40) is refused at once, the same picture pooled plainly is not.
    const std::vector<unsigned char> stalling =
        fileBytes(makeNetwork("--input 1,1024,1024,3 --output 1,1,9,2 --pool 1024"));
    EXPECT_LT(stalling.size(), 2048u);
    EXPECT_FALSE(FlatBufferModel::BuildFromBuffer(stalling.data(), stalling.size()));
    const std::vector<unsigned char> plain = fileBytes(makeNetwork("--input 1,1024,1024,3 --output 1,1,9,2"));
    EXPECT_TRUE(FlatBufferModel::BuildFromBuffer(plain.data(), plain.size()));
}

// The reference backend is found and runs the network: the outputs are the biases written into
// it, whatever the input.
TEST(Interpreter, RunsAFlatcNetworkOnTheReferenceBackend) {
    norvaso::testing::TempDir dir;
    const auto model = FlatBufferModel::BuildFromFile(makeNetwork("--input 1,8,8,3 --output 1,1,3,2:0.5,1,1.5,2,2.5,3 --output 1,1,3,4"));
    ASSERT_TRUE(model);
    const auto interpreter = Interpreter::build(*model);
    ASSERT_TRUE(interpreter);
    EXPECT_EQ(interpreter->typedInputFloat(0), nullptr) << "nothing is allocated yet";
    EXPECT_FALSE(interpreter->Invoke());
    interpreter->UseNNAPI(false);
    interpreter->SetNumThreads(4);
    ASSERT_TRUE(interpreter->AllocateTensors());
    ASSERT_EQ(interpreter->inputCount(), 1u);
    ASSERT_EQ(interpreter->outputCount(), 2u);
    float* input = interpreter->typedInputFloat(0);
    ASSERT_NE(input, nullptr);
    for (int i = 0; i < 8 * 8 * 3; ++i) input[i] = static_cast<float>(i % 7) / 7.0f;
    ASSERT_TRUE(interpreter->Invoke());
    const float* points = interpreter->typedOutputFloat(0);
    ASSERT_NE(points, nullptr);
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(points[i], 0.5f * static_cast<float>(i + 1));
    const float* second = interpreter->typedOutputFloat(1);
    ASSERT_NE(second, nullptr);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(second[i], 0.0f);
    EXPECT_EQ(interpreter->typedOutputFloat(2), nullptr);
}

TEST(Interpreter, GivesNoFloatInputForAnEightBitNetwork) {
    norvaso::testing::TempDir dir;
    const auto model = FlatBufferModel::BuildFromFile(
        makeNetwork("--quantized --input 1,8,8,3 --output 1,1,9,2 --output 1,1,9,4"));
    ASSERT_TRUE(model);
    const auto interpreter = Interpreter::build(*model);
    ASSERT_TRUE(interpreter);
    ASSERT_TRUE(interpreter->AllocateTensors());
    EXPECT_EQ(interpreter->typedInputFloat(0), nullptr);
}

}  // namespace
}  // namespace ostrel::tflite
