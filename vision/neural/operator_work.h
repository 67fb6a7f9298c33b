#pragma once

// The work a verified network asks of the runtime, estimated from its shapes before anything is
// built: the multiply-adds of each operator (a convolution's taps per output, a pool's window
// per output, a fully connected layer's weights per input row, one per element of everything
// else), summed over the graph. The estimate is the count the reference backend performs, so
// that refusing beyond a bound keeps one Invoke within a known time.

#include "vision/neural/tflite_subset_generated.h"

namespace ostrel::tflite {

// The multiply-adds of one graph of the model. The graph has passed the structural checks of
// FlatBufferModel (indices and operator codes in range, input and output counts of each
// operator's kind, shapes of rank 1 to kMaxTensorRank with dimensions of at least 1, option
// values of at least 1). A window operator whose input or filter is not of rank 4 counts as
// infinite work: the runtime could not run it either.
double graphMultiplyAdds(const tflite_format::Model& model, const tflite_format::SubGraph& graph);

}  // namespace ostrel::tflite
