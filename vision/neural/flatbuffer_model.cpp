#include <flatbuffers/flatbuffers.h>

#include <atomic>
#include <limits>
#include <vector>

#include "vision/base/regular_file.h"
#include "vision/neural/network_runtime.h"
#include "vision/neural/operator_work.h"
#include "vision/neural/tflite_subset_generated.h"

namespace ostrel::tflite {

namespace format = ostrel::tflite_format;

namespace {

std::atomic<std::int64_t> multiplyAddLimit{kDefaultMaxNetworkMultiplyAdds};

using Op = format::BuiltinOperator;
using Options = format::BuiltinOptions;

// The built-in operators a network may use, with what the runtime's parser takes for granted of
// them: their options table (when it reads one) and how many inputs and outputs they have. The
// parser dereferences these without checking, so an operator outside this table, or one that
// breaks its row, is refused before the parser sees it.
struct OperatorRule {
    Op code;
    Options options;  // NONE: the parser reads no options
    int minInputs, maxInputs, outputs;
};

constexpr OperatorRule kOperatorRules[] = {
    {Op::ADD, Options::AddOptions, 2, 2, 1},
    {Op::AVERAGE_POOL_2D, Options::Pool2DOptions, 1, 1, 1},
    {Op::CONV_2D, Options::Conv2DOptions, 2, 3, 1},
    {Op::DEPTHWISE_CONV_2D, Options::DepthwiseConv2DOptions, 2, 3, 1},
    {Op::DEQUANTIZE, Options::NONE, 1, 1, 1},
    {Op::FULLY_CONNECTED, Options::FullyConnectedOptions, 2, 3, 1},
    {Op::LOGISTIC, Options::NONE, 1, 1, 1},
    {Op::MAX_POOL_2D, Options::Pool2DOptions, 1, 1, 1},
    {Op::MUL, Options::MulOptions, 2, 2, 1},
    {Op::RELU, Options::NONE, 1, 1, 1},
    {Op::RELU6, Options::NONE, 1, 1, 1},
    {Op::RESHAPE, Options::NONE, 1, 1, 1},  // its target shape is checked apart (reshapeTargetValid)
    {Op::SOFTMAX, Options::SoftmaxOptions, 1, 1, 1},
    {Op::TANH, Options::NONE, 1, 1, 1},
    {Op::SUB, Options::SubOptions, 2, 2, 1},
};

// A reshape's target: at most one dimension of -1, which the parser fills in by dividing the
// input's elements by the product of the others, unchecked; every other dimension at least 1 (a
// 0 would be that divisor), and the shape within the bounds of any tensor.
bool reshapeTargetValid(const flatbuffers::Vector<std::int32_t>* shape) {
    // No target in the options: the parser refuses the operator itself.
    if (shape == nullptr || shape->size() == 0) return true;
    if (shape->size() > static_cast<flatbuffers::uoffset_t>(kMaxTensorRank)) return false;
    int stretched = 0;
    std::int64_t count = 1;
    for (const std::int32_t d : *shape) {
        if (d == -1) {
            ++stretched;
            continue;
        }
        if (d < 1) return false;
        count *= d;
        if (count > kMaxTensorElements) return false;
    }
    return stretched <= 1;
}

// The parser divides by strides and dilations and multiplies by the depth multiplier unchecked.
bool optionValuesValid(const format::Operator& op) {
    if (const auto* o = op.builtin_options_as_ReshapeOptions()) return reshapeTargetValid(o->new_shape());
    if (const auto* o = op.builtin_options_as_Conv2DOptions()) {
        return o->stride_w() >= 1 && o->stride_h() >= 1 && o->dilation_w_factor() >= 1 && o->dilation_h_factor() >= 1;
    }
    if (const auto* o = op.builtin_options_as_DepthwiseConv2DOptions()) {
        return o->stride_w() >= 1 && o->stride_h() >= 1 && o->dilation_w_factor() >= 1 &&
               o->dilation_h_factor() >= 1 && o->depth_multiplier() >= 1;
    }
    if (const auto* o = op.builtin_options_as_Pool2DOptions()) {
        return o->stride_w() >= 1 && o->stride_h() >= 1 && o->filter_width() >= 1 && o->filter_height() >= 1;
    }
    return true;
}

const OperatorRule* ruleOf(Op code) {
    for (const OperatorRule& rule : kOperatorRules) {
        if (rule.code == code) return &rule;
    }
    return nullptr;
}

bool listSizeIn(const flatbuffers::Vector<std::int32_t>* list, int least, int most) {
    const std::int64_t size = list ? list->size() : 0;
    return size >= least && size <= most;
}

// Bytes per element of the types a constant tensor can hold; 0 for the others.
std::int64_t elementBytes(format::TensorType type) {
    switch (type) {
        case format::TensorType::FLOAT32:
        case format::TensorType::INT32: return 4;
        case format::TensorType::FLOAT16:
        case format::TensorType::INT16: return 2;
        case format::TensorType::UINT8:
        case format::TensorType::INT8:
        case format::TensorType::BOOL: return 1;
        case format::TensorType::INT64:
        case format::TensorType::FLOAT64:
        case format::TensorType::COMPLEX64: return 8;
        default: return 0;
    }
}

// Elements of the shape, or -1 when the rank or a dimension is refused or the count passes the
// bound.
std::int64_t checkedElements(const flatbuffers::Vector<std::int32_t>* shape) {
    // Scalars are refused with the operators that would take them.
    if (shape == nullptr || shape->size() == 0) return -1;
    if (shape->size() > static_cast<flatbuffers::uoffset_t>(kMaxTensorRank)) return -1;
    std::int64_t count = 1;
    for (const std::int32_t d : *shape) {
        if (d < 1) return -1;
        count *= d;
        if (count > kMaxTensorElements) return -1;
    }
    return count;
}

bool indexIn(std::int64_t index, std::int64_t size) { return index >= 0 && index < size; }

// Every index of the list names a tensor.
bool tensorIndicesValid(const flatbuffers::Vector<std::int32_t>* list, std::int64_t tensors) {
    if (list == nullptr) return true;
    for (const std::int32_t index : *list) {
        if (!indexIn(index, tensors)) return false;
    }
    return true;
}

bool tensorsValid(const format::Model& model, const format::SubGraph& graph) {
    const auto* buffers = model.buffers();
    const std::int64_t bufferCount = buffers ? buffers->size() : 0;
    std::int64_t total = 0;
    for (const format::Tensor* tensor : *graph.tensors()) {
        if (tensor == nullptr) return false;
        const std::int64_t elements = checkedElements(tensor->shape());
        if (elements < 0) return false;
        total += elements;
        if (total > kMaxNetworkElements) return false;
        const std::uint32_t buffer = tensor->buffer();
        // Buffer 0 is the format's empty buffer.
        if (buffer != 0 && !indexIn(buffer, bufferCount)) return false;
        const format::Buffer* data = buffer != 0 ? buffers->Get(buffer) : nullptr;
        const bool constant = data != nullptr && data->data() != nullptr && data->data()->size() != 0;
        if (constant) {
            const std::int64_t bytes = elementBytes(tensor->type());
            if (bytes == 0 || static_cast<std::int64_t>(data->data()->size()) != elements * bytes) return false;
        }
        // Scales per channel are for constant 8-bit weights; the runtime's parser stops the process
        // when it meets several on any other tensor.
        const format::QuantizationParameters* q = tensor->quantization();
        if (q && q->scale() && q->scale()->size() > 1 &&
            !(constant && tensor->type() == format::TensorType::INT8)) {
            return false;
        }
    }
    return true;
}

bool operatorsValid(const format::Model& model, const format::SubGraph& graph) {
    const auto* codes = model.operator_codes();
    const std::int64_t codeCount = codes ? codes->size() : 0;
    const auto* operators = graph.operators();
    if (operators == nullptr) return true;
    const std::int64_t tensors = graph.tensors()->size();
    for (const format::Operator* op : *operators) {
        if (op == nullptr || !indexIn(op->opcode_index(), codeCount)) return false;
        const format::OperatorCode* code = codes->Get(op->opcode_index());
        // Custom operators are refused with every other operator outside the table.
        const OperatorRule* rule = code ? ruleOf(code->builtin_code()) : nullptr;
        if (rule == nullptr) return false;
        if (rule->options != Options::NONE &&
            (op->builtin_options_type() != rule->options || op->builtin_options() == nullptr)) {
            return false;
        }
        if (!optionValuesValid(*op)) return false;
        if (!listSizeIn(op->inputs(), rule->minInputs, rule->maxInputs) ||
            !listSizeIn(op->outputs(), rule->outputs, rule->outputs) || !tensorIndicesValid(op->inputs(), tensors) ||
            !tensorIndicesValid(op->outputs(), tensors)) {
            return false;
        }
    }
    return true;
}

TensorInfo infoOf(const format::Tensor& tensor) {
    TensorInfo info;
    if (tensor.shape()) info.dims.assign(tensor.shape()->begin(), tensor.shape()->end());
    info.type = static_cast<TensorType>(tensor.type());
    const format::QuantizationParameters* q = tensor.quantization();
    if (q && q->scale() && q->scale()->size() > 0) info.quantization = kAffineQuantization;
    return info;
}

}  // namespace

std::int64_t TensorInfo::elementCount() const {
    std::int64_t count = 1;
    for (const int d : dims) count *= d;
    return count;
}

std::int64_t maxNetworkMultiplyAdds() { return multiplyAddLimit.load(std::memory_order_relaxed); }

void setMaxNetworkMultiplyAdds(std::int64_t multiplyAdds) {
    multiplyAddLimit.store(multiplyAdds, std::memory_order_relaxed);
}

FlatBufferModel::~FlatBufferModel() = default;

std::unique_ptr<FlatBufferModel> FlatBufferModel::BuildFromFile(const std::string& path) {
    // A file the verifier cannot address is refused before it is read; so is anything that is
    // no regular file (a folder, a FIFO that would never deliver).
    std::vector<unsigned char> bytes;
    if (readWholeRegularFile(path, bytes, FLATBUFFERS_MAX_BUFFER_SIZE - 1) != 0 || bytes.empty()) return nullptr;
    std::unique_ptr<FlatBufferModel> model(new FlatBufferModel());
    model->owned_ = std::move(bytes);
    model->data_ = model->owned_.data();
    model->size_ = model->owned_.size();
    if (!model->describe()) return nullptr;
    return model;
}

std::unique_ptr<FlatBufferModel> FlatBufferModel::BuildFromBuffer(const unsigned char* data, std::size_t size) {
    if (data == nullptr) return nullptr;
    std::unique_ptr<FlatBufferModel> model(new FlatBufferModel());
    model->data_ = data;
    model->size_ = size;
    if (!model->describe()) return nullptr;
    return model;
}

bool FlatBufferModel::describe() {
    // The verifier's offsets are 32-bit; larger buffers are no network of this format.
    if (size_ == 0 || size_ >= FLATBUFFERS_MAX_BUFFER_SIZE) return false;
    flatbuffers::Verifier verifier(data_, size_);
    if (!format::VerifyModelBuffer(verifier)) return false;
    const format::Model* model = format::GetModel(data_);
    const auto* graphs = model->subgraphs();
    if (graphs == nullptr || graphs->size() == 0) return false;
    double work = 0;
    for (const format::SubGraph* graph : *graphs) {
        if (graph == nullptr || graph->tensors() == nullptr) return false;
        const std::int64_t tensors = graph->tensors()->size();
        if (!tensorIndicesValid(graph->inputs(), tensors) || !tensorIndicesValid(graph->outputs(), tensors) || !tensorsValid(*model, *graph) ||
            !operatorsValid(*model, *graph)) {
            return false;
        }
        work += graphMultiplyAdds(*model, *graph);
    }
    if (!(work <= static_cast<double>(maxNetworkMultiplyAdds()))) return false;
    const format::SubGraph& main = *graphs->Get(0);
    if (main.inputs()) {
        for (const std::int32_t i : *main.inputs()) inputs_.push_back(infoOf(*main.tensors()->Get(i)));
    }
    if (main.outputs()) {
        for (const std::int32_t i : *main.outputs()) outputs_.push_back(infoOf(*main.tensors()->Get(i)));
    }
    return true;
}

Interpreter::~Interpreter() = default;

}  // namespace ostrel::tflite
