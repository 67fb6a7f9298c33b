#include "app/app_delegate.h"

void MainViewController::viewDidLoad() {
    WebViewController::viewDidLoad();
    launchView().alpha = 1.0;
}

bool AppDelegate::didFinishLaunchingWithOptions(norvaso::shell::Shell& shell, const Json::Value& launchOptions) {
    viewController = std::make_shared<MainViewController>();
    return ApplicationDelegate::didFinishLaunchingWithOptions(shell, launchOptions);
}
