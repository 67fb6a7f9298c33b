#!/usr/bin/env python3
"""Writes a small TensorFlow Lite network with flatc, for the neural object model's tests.

  make_network.py SCHEMA OUT.tflite --input 1,8,8,3 --output 1,1,9,2[:b0,b1,...] --output ...
                  [--quantized] [--custom-op] [--strip-options] [--reshape-to D0,D1,...]
                  [--pool K]

Every output is the input reduced to constants: an output whose height and width are the input's
is a 1x1 convolution with zero weights, any other output an average over the whole picture, a
fully connected layer with zero weights and a reshape. Either way the output holds its biases
(given after the colon, zero when absent), whatever the picture. --quantized makes the input
8-bit with affine quantisation, dequantised first. --custom-op marks the first operator code as
a custom operator. --strip-options leaves the operators without their options. --reshape-to
gives the last reshape this target shape in place of its output's (-1 for a stretched
dimension), as a hostile network may. --pool K first averages the picture over a K x K window at
stride 1 with "same" padding (the picture keeps its size), which costs K * K multiply-adds per
element: a few bytes of network asking for as much work as it likes.
"""
import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile


def dims(text):
    return [int(v) for v in text.split(",")]


def floats(values):
    return list(struct.pack("<%df" % len(values), *values))


def product(shape):
    n = 1
    for d in shape:
        n *= d
    return n


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("schema")
    parser.add_argument("out")
    parser.add_argument("--input", type=dims, required=True)
    parser.add_argument("--output", action="append", default=[])
    parser.add_argument("--quantized", action="store_true")
    parser.add_argument("--custom-op", action="store_true")
    parser.add_argument("--strip-options", action="store_true")
    parser.add_argument("--reshape-to", type=dims)
    parser.add_argument("--pool", type=int)
    args = parser.parse_args()

    batch, height, width, channels = args.input
    codes = ["AVERAGE_POOL_2D", "CONV_2D", "DEQUANTIZE", "FULLY_CONNECTED", "RESHAPE"]
    code = {name: i for i, name in enumerate(codes)}
    buffers = [{}]
    tensors = []
    operators = []

    def tensor(name, shape, data=None, type_="FLOAT32", quantization=None):
        buffer = 0
        if data is not None:
            buffers.append({"data": data})
            buffer = len(buffers) - 1
        t = {"shape": shape, "type": type_, "buffer": buffer, "name": name}
        if quantization:
            t["quantization"] = quantization
        tensors.append(t)
        return len(tensors) - 1

    def op(name, inputs, outputs, options_type=None, options=None):
        o = {"opcode_index": code[name], "inputs": inputs, "outputs": outputs}
        if options_type and not args.strip_options:
            o["builtin_options_type"] = options_type
            o["builtin_options"] = options or {}
        operators.append(o)

    if args.quantized:
        image = tensor("image", args.input, type_="UINT8",
                       quantization={"scale": [1.0 / 255.0], "zero_point": [0]})
        picture = tensor("picture", args.input)
        op("DEQUANTIZE", [image], [picture])
    else:
        image = picture = tensor("image", args.input)
    if args.pool:
        smoothed = tensor("smoothed", args.input)
        op("AVERAGE_POOL_2D", [picture], [smoothed], "Pool2DOptions",
           {"padding": "SAME", "stride_w": 1, "stride_h": 1,
            "filter_width": args.pool, "filter_height": args.pool})
        picture = smoothed

    pooled = None
    outputs = []
    for index, output_text in enumerate(args.output):
        shape_text, _, bias_text = output_text.partition(":")
        shape = dims(shape_text)
        spatial = len(shape) == 4 and shape[1] == height and shape[2] == width
        count = shape[-1] if spatial else product(shape)
        bias = [float(v) for v in bias_text.split(",")] if bias_text else [0.0] * count
        if len(bias) != count:
            sys.exit("output %d needs %d biases, got %d" % (index, count, len(bias)))
        if spatial:
            weights = tensor("w%d" % index, [count, 1, 1, channels], floats([0.0] * count * channels))
            b = tensor("b%d" % index, [count], floats(bias))
            result = tensor("out%d" % index, shape)
            op("CONV_2D", [picture, weights, b], [result], "Conv2DOptions",
               {"padding": "VALID", "stride_w": 1, "stride_h": 1})
        else:
            if pooled is None:
                mean = tensor("mean", [batch, 1, 1, channels])
                op("AVERAGE_POOL_2D", [picture], [mean], "Pool2DOptions",
                   {"padding": "VALID", "stride_w": 1, "stride_h": 1,
                    "filter_width": width, "filter_height": height})
                pooled = tensor("pooled", [batch, channels])
                op("RESHAPE", [mean], [pooled], "ReshapeOptions", {"new_shape": [batch, channels]})
            weights = tensor("w%d" % index, [count, channels], floats([0.0] * count * channels))
            b = tensor("b%d" % index, [count], floats(bias))
            flat = tensor("flat%d" % index, [batch, count])
            op("FULLY_CONNECTED", [pooled, weights, b], [flat], "FullyConnectedOptions", {})
            result = tensor("out%d" % index, shape)
            op("RESHAPE", [flat], [result], "ReshapeOptions", {"new_shape": args.reshape_to or shape})
        outputs.append(result)

    operator_codes = [{"builtin_code": name} for name in codes]
    if args.custom_op:
        operator_codes[0] = {"builtin_code": "CUSTOM", "custom_code": "Unverified"}
    model = {
        "version": 3,
        "operator_codes": operator_codes,
        "buffers": buffers,
        "subgraphs": [{"tensors": tensors, "inputs": [image], "outputs": outputs,
                       "operators": operators, "name": "main"}],
        "description": "neural object model test network",
    }
    with tempfile.TemporaryDirectory() as work:
        base = os.path.splitext(os.path.basename(args.out))[0]
        source = os.path.join(work, base + ".json")
        with open(source, "w") as f:
            json.dump(model, f)
        subprocess.run(["flatc", "-b", "-o", work, args.schema, source], check=True)
        os.replace(os.path.join(work, base + ".tflite"), args.out)


if __name__ == "__main__":
    main()
