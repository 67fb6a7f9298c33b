// The interpreter behind the runtime seam: Arm NN's TensorFlow Lite parser builds the network,
// the reference CPU backend (loaded by the runtime from its backend folder) runs it. Arm NN
// reports failures by exceptions and null results; both become a failed step here.

#include <armnn/ArmNN.hpp>
#include <armnnTfLiteParser/ITfLiteParser.hpp>

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "vision/neural/network_runtime.h"

namespace ostrel::tflite {

namespace {

struct Binding {
    armnn::LayerBindingId id = 0;
    armnn::TensorInfo info;
    // Float storage keeps every element type aligned; sized to the tensor's bytes.
    std::vector<float> storage;
};

class ArmnnInterpreter final : public Interpreter {
public:
    ArmnnInterpreter(std::vector<TensorInfo> inputs, std::vector<TensorInfo> outputs) {
        inputs_ = std::move(inputs);
        outputs_ = std::move(outputs);
    }

    // Parses the network and checks that the parser sees the tensors the model describes.
    bool parse(const FlatBufferModel& model) {
        parser_ = armnnTfLiteParser::ITfLiteParser::Create();
        // The parser takes its own copy of the bytes.
        const std::vector<std::uint8_t> bytes(model.allocationBase(),
                                              model.allocationBase() + model.allocationSize());
        network_ = parser_->CreateNetworkFromBinary(bytes);
        if (!network_) return false;
        const std::vector<std::string> inputNames = parser_->GetSubgraphInputTensorNames(0);
        const std::vector<std::string> outputNames = parser_->GetSubgraphOutputTensorNames(0);
        if (inputNames.size() != inputs_.size() || outputNames.size() != outputs_.size()) return false;
        return bind(inputNames, inputs_, true, inputBindings_) &&
               bind(outputNames, outputs_, false, outputBindings_);
    }

    void UseNNAPI(bool) override {}
    void SetNumThreads(int) override {}

    bool AllocateTensors() override {
        if (loaded_) return true;
        try {
            runtime_ = armnn::IRuntime::Create(armnn::IRuntime::CreationOptions());
            const std::vector<armnn::BackendId> backends = {armnn::Compute::CpuRef};
            armnn::IOptimizedNetworkPtr optimized =
                armnn::Optimize(*network_, backends, runtime_->GetDeviceSpec());
            // A missing reference backend gives no optimised network rather than an exception.
            if (!optimized) return false;
            if (runtime_->LoadNetwork(networkId_, std::move(optimized)) != armnn::Status::Success) {
                return false;
            }
            for (Binding* binding : allBindings()) {
                binding->storage.assign((binding->info.GetNumBytes() + sizeof(float) - 1) / sizeof(float), 0.0f);
            }
        } catch (...) {
            return false;
        }
        loaded_ = true;
        return true;
    }

    float* typedInputFloat(std::size_t i) override {
        if (!loaded_ || i >= inputBindings_.size()) return nullptr;
        if (inputBindings_[i].info.GetDataType() != armnn::DataType::Float32) return nullptr;
        return inputBindings_[i].storage.data();
    }

    const float* typedOutputFloat(std::size_t i) const override {
        if (!loaded_ || i >= outputBindings_.size()) return nullptr;
        if (outputBindings_[i].info.GetDataType() != armnn::DataType::Float32) return nullptr;
        return outputBindings_[i].storage.data();
    }

    bool Invoke() override {
        if (!loaded_) return false;
        try {
            armnn::InputTensors inputs;
            for (Binding& b : inputBindings_) {
                inputs.emplace_back(b.id, armnn::ConstTensor(b.info, b.storage.data()));
            }
            armnn::OutputTensors outputs;
            for (Binding& b : outputBindings_) {
                outputs.emplace_back(b.id, armnn::Tensor(b.info, b.storage.data()));
            }
            return runtime_->EnqueueWorkload(networkId_, inputs, outputs) == armnn::Status::Success;
        } catch (...) {
            return false;
        }
    }

private:
    bool bind(const std::vector<std::string>& names, const std::vector<TensorInfo>& described,
              bool input, std::vector<Binding>& bindings) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const armnn::BindingPointInfo point = input ? parser_->GetNetworkInputBindingInfo(0, names[i])
                                                        : parser_->GetNetworkOutputBindingInfo(0, names[i]);
            if (point.second.GetNumElements() != described[i].elementCount()) return false;
            bindings.push_back(Binding{point.first, point.second, {}});
        }
        return true;
    }

    std::vector<Binding*> allBindings() {
        std::vector<Binding*> all;
        for (Binding& b : inputBindings_) all.push_back(&b);
        for (Binding& b : outputBindings_) all.push_back(&b);
        return all;
    }

    // Destroyed in reverse order: the loaded network goes with the runtime, before the parser
    // that made its graph.
    armnnTfLiteParser::ITfLiteParserPtr parser_{nullptr, &armnnTfLiteParser::ITfLiteParser::Destroy};
    armnn::INetworkPtr network_{nullptr, &armnn::INetwork::Destroy};
    armnn::IRuntimePtr runtime_{nullptr, &armnn::IRuntime::Destroy};
    armnn::NetworkId networkId_ = 0;
    std::vector<Binding> inputBindings_;
    std::vector<Binding> outputBindings_;
    bool loaded_ = false;
};

}  // namespace

std::unique_ptr<Interpreter> Interpreter::build(const FlatBufferModel& model) {
    auto interpreter = std::make_unique<ArmnnInterpreter>(model.inputs(), model.outputs());
    try {
        if (!interpreter->parse(model)) return nullptr;
    } catch (...) {
        return nullptr;
    }
    return interpreter;
}

}  // namespace ostrel::tflite
