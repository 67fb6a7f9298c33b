#pragma once

// The runtime that runs a neural network stored in the TensorFlow Lite format, reduced to the
// calls the neural object model makes: build a model from a file or from bytes the caller keeps
// alive, build an interpreter over it with the built-in operators only, allocate, fill a float
// input, run, read float outputs, and the counts, dimensions, element types and quantisation of
// the inputs and outputs. Each step reports failure and never throws.
//
// Network files come from outside and are untrusted. A model is built only from bytes that pass
// the format's verifier and the checks of FlatBufferModel below; the engine behind the
// interpreter sees nothing else. The engine is Arm NN's TensorFlow Lite parser on its reference
// CPU backend (armnn_interpreter.cpp).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ostrel::tflite {

// Element types, numbered as the format numbers them.
enum class TensorType : std::int8_t {
    Float32 = 0,
    Float16 = 1,
    Int32 = 2,
    UInt8 = 3,
    Int64 = 4,
    String = 5,
    Bool = 6,
    Int16 = 7,
    Complex64 = 8,
    Int8 = 9,
    Float64 = 10,
};

// Quantisation of a tensor: affine when the file gives it a scale.
enum QuantizationType : std::int32_t {
    kNoQuantization = 0,
    kAffineQuantization = 1,
};

struct TensorInfo {
    std::vector<int> dims;
    TensorType type = TensorType::Float32;
    QuantizationType quantization = kNoQuantization;
    std::int64_t elementCount() const;
};

// Bounds of what a network may ask of the runtime, checked before anything is allocated.
inline constexpr std::int64_t kMaxTensorElements = std::int64_t{1} << 24;
inline constexpr std::int64_t kMaxNetworkElements = std::int64_t{1} << 26;
inline constexpr int kMaxTensorRank = 8;

// The most multiply-adds one run of a network may ask for, estimated from its shapes when its
// model is built (operator_work.h), so that no network, however small its file, holds the
// thread that runs it for long: a stride-1 pool with a wide window passes every bound on sizes
// and yet asks for trillions. The default is twice what a MobileNet-sized keypoint network
// asks at 640 x 480 (about 2 G). Process-wide; read when a model is built.
inline constexpr std::int64_t kDefaultMaxNetworkMultiplyAdds = std::int64_t{4} << 30;
std::int64_t maxNetworkMultiplyAdds();
void setMaxNetworkMultiplyAdds(std::int64_t multiplyAdds);

// A verified network. It reads its bytes in place: those of BuildFromBuffer must outlive it;
// BuildFromFile keeps the file's bytes itself.
class FlatBufferModel {
public:
    // Null when the file cannot be read or its bytes are refused (see BuildFromBuffer).
    static std::unique_ptr<FlatBufferModel> BuildFromFile(const std::string& path);
    // Null when the bytes are refused: they do not pass the format's verifier (with its file
    // identifier); the network has no subgraph; a tensor, buffer or operator-code index is out
    // of range; an operator is custom or another built-in operator than those the runtime is
    // known to parse safely, or lacks the options, the option values (strides, filters,
    // dilations of at least 1) or the input and output counts of its kind
    // (flatbuffer_model.cpp lists them); a tensor has a rank
    // of 0 or above kMaxTensorRank, a dimension below 1, more than kMaxTensorElements elements or
    // constant data of another size than its shape and type give, or several quantisation
    // scales without being constant 8-bit weights; all tensors together have more than
    // kMaxNetworkElements elements; or the graphs together ask for more multiply-adds than
    // maxNetworkMultiplyAdds().
    static std::unique_ptr<FlatBufferModel> BuildFromBuffer(const unsigned char* data, std::size_t size);

    ~FlatBufferModel();
    FlatBufferModel(const FlatBufferModel&) = delete;
    FlatBufferModel& operator=(const FlatBufferModel&) = delete;

    // The network's bytes (the model's allocation).
    const unsigned char* allocationBase() const { return data_; }
    std::size_t allocationSize() const { return size_; }

    // The first subgraph's inputs and outputs, in the order of the file.
    const std::vector<TensorInfo>& inputs() const { return inputs_; }
    const std::vector<TensorInfo>& outputs() const { return outputs_; }

private:
    FlatBufferModel() = default;
    bool describe();

    std::vector<unsigned char> owned_;
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::vector<TensorInfo> inputs_;
    std::vector<TensorInfo> outputs_;
};

// Runs one network. Not safe for concurrent use; one run at a time.
class Interpreter {
public:
    // Builds the runtime's network from the model with the built-in operators. Null when the
    // runtime refuses the network (an operator it cannot run, shapes it cannot infer) or has no
    // backend to run it on. The interpreter does not refer to the model afterwards.
    static std::unique_ptr<Interpreter> build(const FlatBufferModel& model);

    virtual ~Interpreter();

    // Hardware delegates: there are none behind this runtime; kept so that callers state it.
    virtual void UseNNAPI(bool enable) = 0;
    // Threads the runtime may use of its own; the reference backend runs on the calling thread.
    virtual void SetNumThreads(int threads) = 0;
    // Loads the network onto the backend and allocates the input and output tensors. False
    // when the backend refuses the network; the interpreter then cannot run.
    virtual bool AllocateTensors() = 0;

    std::size_t inputCount() const { return inputs_.size(); }
    std::size_t outputCount() const { return outputs_.size(); }
    const TensorInfo& input(std::size_t i) const { return inputs_.at(i); }
    const TensorInfo& output(std::size_t i) const { return outputs_.at(i); }

    // The input's elements in row-major order of its dimensions, or null when the index is out
    // of range, the input is not float32 or the tensors are not allocated.
    virtual float* typedInputFloat(std::size_t i) = 0;
    // The same for an output, valid after a successful Invoke.
    virtual const float* typedOutputFloat(std::size_t i) const = 0;
    // Runs the network on the current input. False when the run fails or nothing is allocated.
    virtual bool Invoke() = 0;

protected:
    Interpreter() = default;
    std::vector<TensorInfo> inputs_;
    std::vector<TensorInfo> outputs_;
};

}  // namespace ostrel::tflite
