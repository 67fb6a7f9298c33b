#include "sdk/foundation/network_operation.h"

namespace norvaso::common_code {

NetworkOperation::NetworkOperation()
    : responseBody_(std::make_shared<std::vector<unsigned char>>()) {}

NetworkOperation::~NetworkOperation() {
    if (worker_.joinable()) worker_.join();
}

bool NetworkOperation::open() {
    if (worker_.joinable()) return false;
    worker_ = std::thread([this] {
        workerId_.store(std::this_thread::get_id());
        execute();
    });
    return true;
}

void NetworkOperation::cancel() { cancelled_ = true; }

void NetworkOperation::close() {
    if (worker_.joinable()) worker_.join();
}

void NetworkOperation::execute() {}

}  // namespace norvaso::common_code
