#include "vision/neural/operator_work.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace ostrel::tflite {

namespace format = ostrel::tflite_format;

namespace {

using Op = format::BuiltinOperator;
using Shape = std::vector<double>;

constexpr double kUnrunnable = std::numeric_limits<double>::infinity();

Shape shapeOf(const format::SubGraph& graph, std::int32_t index) {
    const auto* dims = graph.tensors()->Get(static_cast<flatbuffers::uoffset_t>(index))->shape();
    return dims ? Shape(dims->begin(), dims->end()) : Shape();
}

double elements(const Shape& shape) {
    double count = 1;
    for (const double d : shape) count *= d;
    return count;
}

// The shape of an element-wise result: inputs broadcast against each other, aligned at their
// last dimension.
Shape broadcast(const std::vector<Shape>& shapes) {
    Shape out;
    for (const Shape& shape : shapes) {
        if (shape.size() > out.size()) out.insert(out.begin(), shape.size() - out.size(), 1.0);
        for (std::size_t i = 0; i < shape.size(); ++i) {
            double& d = out[out.size() - shape.size() + i];
            d = std::max(d, shape[i]);
        }
    }
    return out;
}

// Outputs along one axis of a window of `taps` taps spread by `dilation` over `size` inputs.
double windowOutputs(double size, double taps, int stride, int dilation, format::Padding padding) {
    if (padding == format::Padding::SAME) return std::ceil(size / stride);
    const double span = (taps - 1) * dilation + 1;
    return size >= span ? std::floor((size - span) / stride) + 1 : 0;
}

// A window operator over an NHWC input: the outputs its options give, or the declared output's
// elements when those are more, times the taps of the window.
double windowWork(const Shape& input, const Shape& declaredOutput, double height, double width, int strideH,
                  int strideW, int dilationH, int dilationW, format::Padding padding, double channelsOut,
                  double tapsPerOutput) {
    if (input.size() != 4) return kUnrunnable;
    const double outputs = input[0] * windowOutputs(input[1], height, strideH, dilationH, padding) *
                           windowOutputs(input[2], width, strideW, dilationW, padding) * channelsOut;
    return std::max(outputs, elements(declaredOutput)) * tapsPerOutput;
}

double operatorMultiplyAdds(const format::SubGraph& graph, const format::Operator& op, Op code) {
    std::vector<Shape> inputs, outputs;
    for (const std::int32_t i : *op.inputs()) inputs.push_back(shapeOf(graph, i));
    for (const std::int32_t i : *op.outputs()) outputs.push_back(shapeOf(graph, i));
    const Shape& in = inputs.front();
    const Shape& out = outputs.front();
    switch (code) {
        case Op::CONV_2D: {
            const auto* o = op.builtin_options_as_Conv2DOptions();
            const Shape& filter = inputs[1];  // [out channels, height, width, in channels]
            if (o == nullptr || filter.size() != 4) return kUnrunnable;
            return windowWork(in, out, filter[1], filter[2], o->stride_h(), o->stride_w(), o->dilation_h_factor(),
                              o->dilation_w_factor(), o->padding(), filter[0], filter[1] * filter[2] * filter[3]);
        }
        case Op::DEPTHWISE_CONV_2D: {
            const auto* o = op.builtin_options_as_DepthwiseConv2DOptions();
            const Shape& filter = inputs[1];  // [1, height, width, out channels]
            if (o == nullptr || filter.size() != 4) return kUnrunnable;
            return windowWork(in, out, filter[1], filter[2], o->stride_h(), o->stride_w(), o->dilation_h_factor(),
                              o->dilation_w_factor(), o->padding(), filter[3], filter[1] * filter[2]);
        }
        case Op::AVERAGE_POOL_2D:
        case Op::MAX_POOL_2D: {
            const auto* o = op.builtin_options_as_Pool2DOptions();
            if (o == nullptr || in.size() != 4) return kUnrunnable;
            const double height = o->filter_height(), width = o->filter_width();
            return windowWork(in, out, height, width, o->stride_h(), o->stride_w(), 1, 1, o->padding(), in[3],
                              height * width);
        }
        case Op::FULLY_CONNECTED: {
            const Shape& weights = inputs[1];  // [units, inner]
            const double inner = weights.empty() ? 1 : weights.back();
            const double units = elements(weights) / inner;
            return std::max(elements(in), inner) * units;
        }
        default: {
            double most = elements(broadcast(inputs));
            for (const Shape& shape : outputs) most = std::max(most, elements(shape));
            return most;
        }
    }
}

}  // namespace

double graphMultiplyAdds(const format::Model& model, const format::SubGraph& graph) {
    double total = 0;
    const auto* operators = graph.operators();
    if (operators == nullptr) return 0;
    for (const format::Operator* op : *operators)
        total += operatorMultiplyAdds(graph, *op, model.operator_codes()->Get(op->opcode_index())->builtin_code());
    return total;
}

}  // namespace ostrel::tflite
